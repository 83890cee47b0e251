// The exit tile: the player stepping on it blacks out the level and moves on to the next scene.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class Player;
class SpriteRenderer;

class portalEnter : public Behaviour {
  WB_BEHAVIOUR(portalEnter, Behaviour)
 public:
  Ref<Player> playerScript;
  Ref<SpriteRenderer> blackoutMask;  // full-screen black, transparent until the exit

  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;

 private:
  Routine NextLvl();
};

}  // namespace wb
