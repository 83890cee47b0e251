// Fades a death effect's sprite by a fixed step every frame.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class SpriteRenderer;

class DeathFade : public Behaviour {
  WB_BEHAVIOUR(DeathFade, Behaviour)
 public:
  void Start() override;
  void Update() override;

 private:
  Ref<SpriteRenderer> sprite;
};

}  // namespace wb
