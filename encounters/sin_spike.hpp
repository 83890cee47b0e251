// The chain stage's spike wall: at each beat it moves down a tile, its top row sinking to become the new front.
#pragma once
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class Animator;

class sinSpikeScript : public Behaviour {
  WB_BEHAVIOUR(sinSpikeScript, Behaviour)
 public:
  std::vector<ObjectRef> spikeCollider;   // two killing colliders, leapfrogging
  std::vector<ObjectRef> spikeTransform;  // three spike rows
  std::vector<Ref<Animator>> spikeAnimator;  // same order as the rows

  static constexpr double kRearm = 0.3;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnTriggerEnter2D(Collider2D& other) override;
  Routine SpikeChange();

  int killerIndex() const { return killer; }
  int openerIndex() const { return opener; }
  int closerIndex() const { return closer; }

 private:
  int killer = 0;  // the collider to move next
  int opener = 0;  // the row last moved down
  int closer = 0;  // the row to move next
};

}  // namespace wb
