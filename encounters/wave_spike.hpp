// A spike of a wave: it rises when a moving igniter passes over it.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class Animator;
class BoxCollider2D;
class Player;

class WaveSpike : public Behaviour {
  WB_BEHAVIOUR(WaveSpike, Behaviour)
 public:
  // Kept for the stage's authors; what the risen spike does to her is her contact handling's.
  bool harm = false;
  bool danger = false;
  Ref<BoxCollider2D> box;
  Ref<Animator> animator;
  Ref<Player> playerScript;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnTriggerEnter2D(Collider2D& other) override;
};

}  // namespace wb
