// Spike traps: rise and fall with the turns, and hurt the last mover that stepped on them.
#pragma once
#include "platform/engine.hpp"
#include "platform/physics.hpp"

namespace wb {

class Animator;

class Spikes : public Behaviour {
  WB_BEHAVIOUR(Spikes, Behaviour)
 public:
  Ref<Animator> animator;
  Ref<BoxCollider2D> trigger;
  ObjectRef victim;  // the last mover that entered; never cleared
  bool spikeUp = false;
  bool spikeStatic = false;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  // Advances the trap by one turn.
  void Spike();
  Routine Hurt();
};

}  // namespace wb
