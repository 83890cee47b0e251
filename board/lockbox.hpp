// How a lock box looks: its picture follows whether it blocks.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class SpriteRenderer;

// The box opens by leaving the blocking layer; this shows it, so a player can see which
// boxes a held key has opened.
class LockboxLook : public Behaviour {
  WB_BEHAVIOUR(LockboxLook, Behaviour)
 public:
  PictureRef closedSprite, openSprite;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

 private:
  Ref<SpriteRenderer> sprite;
};

}  // namespace wb
