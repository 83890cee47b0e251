// What the pause menu's skip calls on a stage that skips in its own way (the laboratory's boss).
#pragma once
#include "platform/engine.hpp"

namespace wb {

// A stage whose puzzle the skip cannot pass by moving the goal: it derives from this and the
// level sets it as the pause menu's `bossHPscript`; the skip entry then takes its own label and
// calls Skip instead.
class Skippable : public Behaviour {
  WB_BEHAVIOUR(Skippable, Behaviour)
 public:
  virtual void Skip() = 0;
};

}  // namespace wb
