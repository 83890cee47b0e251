// The death effects' per-frame fade.
#include "flow/death_fade.hpp"

#include "platform/render.hpp"

namespace wb {

WB_REGISTER(DeathFade)

void DeathFade::Start() { sprite = GetComponent<SpriteRenderer>(); }

void DeathFade::Update() {
  // A step per frame, not per second; past zero the sprite is simply invisible.
  if (SpriteRenderer* s = sprite.get()) s->color.a -= 0.05f;
}

}  // namespace wb
