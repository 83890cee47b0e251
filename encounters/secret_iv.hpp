// The inscription stage's secret: flames lit by a pushed stone or a step in with will to spare, then an up press slides the inscription aside.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class Player;

class secret_IV : public Behaviour {
  WB_BEHAVIOUR(secret_IV, Behaviour)
 public:
  // Reads the up press and the turn before the player's own frame step takes them as a move.
  static constexpr int kFrameOrder = -1;
  static constexpr float kSlide = 20;  // the inscription goes this far to the right

  Ref<Player> player;
  ObjectRef inscription;
  ObjectRef flames;

  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;
  void Update() override;

  bool armed() const { return active; }

 private:
  void Arm();
  bool active = false;
};

}  // namespace wb
