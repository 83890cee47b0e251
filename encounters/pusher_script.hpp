// The row follower: keeps its own column and takes the player's row every frame.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class pusherScript : public Behaviour {
  WB_BEHAVIOUR(pusherScript, Behaviour)
 public:
  ObjectRef player;

  void Fields(FieldVisitor& v) override;
  void Update() override;
};

}  // namespace wb
