// Camera shakes and sounds that the chain stage's animations call at their beats.
#pragma once
#include "platform/audio.hpp"
#include "platform/engine.hpp"

namespace wb {

class CameraShake;

class sinShaker : public Behaviour {
  WB_BEHAVIOUR(sinShaker, Behaviour)
 public:
  Ref<CameraShake> cam;
  bool operational = false;
  ClipRef sound;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<sinShaker>& ops);
  void CamShaker();
  void SoundPlay();
};

}  // namespace wb
