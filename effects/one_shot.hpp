// Self-removing effects (animated one-shots, thrown bones, sparks, blood) and animation sounds.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class ParticleSystem;

// Removes its object just before its one-shot animation would end.
class AnimDestroy : public Behaviour {
  WB_BEHAVIOUR(AnimDestroy, Behaviour)
 public:
  void Start() override;
};

// Sounds for animation events, through the manager's pool.
class AnimSound : public Behaviour {
  WB_BEHAVIOUR(AnimSound, Behaviour)
 public:
  ClipRef singleClip, singleClip2, singleClip3;
  ClipRef fourClip1, fourClip2, fourClip3, fourClip4;
  ClipRef twoClips1, twoClips2;
  bool operational = true;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<AnimSound>& ops);
  void singlePlay(int i);
  void twoPlay();
  void fourPlay();
  void sinMachineOn();
  void sinMachineOff();
};

// Throws its object with a random push; sparks also remove themselves.
class BoneScatter : public Behaviour {
  WB_BEHAVIOUR(BoneScatter, Behaviour)
 public:
  bool spark = false;
  void Fields(FieldVisitor& v) override;
  void Start() override;
};

class BoneScatterDestroy : public Behaviour {
  WB_BEHAVIOUR(BoneScatterDestroy, Behaviour)
 public:
  void Start() override;
};

// Removes its object once its particles are spent.
class bloodSplash : public Behaviour {
  WB_BEHAVIOUR(bloodSplash, Behaviour)
 public:
  void Start() override;
  void Update() override;

 private:
  Ref<ParticleSystem> ps;
};

}  // namespace wb
