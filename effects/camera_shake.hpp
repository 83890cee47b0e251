// The camera's shake, and each scene's housekeeping of music, sound gate and frame rate.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class CameraShake : public Behaviour {
  WB_BEHAVIOUR(CameraShake, Behaviour)
 public:
  ObjectRef camTransform;  // the camera's own object, set when it wakes
  ClipRef levelTrack;
  bool mainMenu = false;
  bool AMD = false;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<CameraShake>& ops);
  void Awake() override;
  void Start() override;
  void Update() override;

  // Shakes the camera for `dur` seconds of game time, starting at radius `am`.
  void Shakedown(float dur, float am);
  Routine Shake();

  float shakeDurationLeft() const { return shakeDuration; }
  Vec3 restPosition() const { return originalPos; }

 private:
  void HardShake(float dur) { Shakedown(dur, 0.1f); }
  float shakeDuration = 0;
  float shakeDurationInitial = 0;
  float shakeAmount = 0;
  Vec3 originalPos;
  RoutineSlot currentShake;
  int target = 60;
};

}  // namespace wb
