// The idle timer: seconds counted while nothing enters its area; at the limit a bubble goes to her and the health display hides.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class MoveDetector : public Behaviour {
  WB_BEHAVIOUR(MoveDetector, Behaviour)
 public:
  static constexpr int kIdleLimit = 20, kUtilityLimit = 15;

  int count = 0;  // one count for every countdown running
  ObjectRef talkSprite1, talkSprite2, playerSprite;
  ObjectRef healthBar;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnTriggerEnter2D(Collider2D& other) override;
  Routine Countdown(int number, ObjectRef talkSprite);
};

}  // namespace wb
