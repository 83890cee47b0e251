// Achievement unlocks: the guarded call every site uses, and the trigger placed in levels.
#pragma once
#include <string>

#include "platform/engine.hpp"

namespace wb {

// Unlocks `id` when the manager's steam flag is set and the service is ready; then stores.
void UnlockAchievement(const std::string& id);

// A trigger that unlocks its achievement whenever the player walks in.
class Achiever : public Behaviour {
  WB_BEHAVIOUR(Achiever, Behaviour)
 public:
  std::string achievement;
  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;
};

}  // namespace wb
