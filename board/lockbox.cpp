// How a lock box looks.
#include "board/lockbox.hpp"

#include "board/moving.hpp"
#include "platform/render.hpp"

namespace wb {

// Each frame this picks the box's picture from its object's layer, closed on the blocking layer
// and open on another, so opening code need only change the layer.
WB_REGISTER(LockboxLook)

void LockboxLook::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("closedSprite", closedSprite);
  v("openSprite", openSprite);
}

void LockboxLook::Start() {
  sprite = GetComponent<SpriteRenderer>();
  Update();
}

void LockboxLook::Update() {
  if (SpriteRenderer* s = sprite.get()) s->sprite = gameObject().layer == kBlockingLayer ? closedSprite : openSprite;
}

}  // namespace wb
