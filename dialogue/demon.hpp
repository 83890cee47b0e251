// Demon figures dispelled at a won dialogue, and characters that slide in with attendants.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class Animator;
class SpriteRenderer;

class Demon : public Behaviour {
  WB_BEHAVIOUR(Demon, Behaviour)
 public:
  ObjectRef sign;  // marker beside the demon; the goal hides it when its screen has opened
  TemplateRef lovePlosion, softGlow, heartPlosion, starPlosion, starBuildup;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<Demon>& ops);
  // Starts the dispelling show on the demon.
  void Get();
  // The dispelling show: build-up, its own destruction animation, bursts, then gone.
  Routine GetVfx();

 private:
  Ref<Animator> animator;
};

class D_charaScript : public Behaviour {
  WB_BEHAVIOUR(D_charaScript, Behaviour)
 public:
  TemplateRef slave;  // attendant made twice beside the character
  TemplateRef maid;   // companion made once to its left

  void Fields(FieldVisitor& v) override;
  void Start() override;

 private:
  Routine SmoothShowup();
  Routine SlaveSummon();
  Ref<SpriteRenderer> charaSprite;
};

}  // namespace wb
