// The machine boss's body: its animation events play the voice and hands, shake the camera, throw sparks and end the loop.
#pragma once
#include <vector>

#include "platform/audio.hpp"
#include "platform/engine.hpp"

namespace wb {

class Animator;
class CameraShake;

class AMDBody : public Behaviour {
  WB_BEHAVIOUR(AMDBody, Behaviour)
 public:
  Ref<CameraShake> cam;
  std::vector<Ref<Animator>> igniterAnim;  // right hand, left hand, the third attack
  int igniterNumber = 0;                   // the hand the next ShakeSpawn fires
  ClipRef hitSound1;                       // never played: assigned, the hand hit's pitch varies
  ClipRef hitSound2, hitSound3, hitSound4;
  ClipRef hitSoundMAX, hitSoundULTIMATE, laughSound;
  ClipRef explosionSound;  // read by nothing here
  ObjectRef heart;
  Ref<Animator> loopAnimator;
  TemplateRef sparks;
  ObjectRef spikers;
  Ref<Animator> pomp1, pomp2;
  ClipRef bossStart, bossDeath, bossFullDeath;
  std::vector<ClipRef> bossHit;  // read by nothing here
  ClipRef erasergunSound, erasergunSoundGreat;

  static constexpr float kHandShake = 0.14f;
  static constexpr float kEraserShake = 0.15f;
  static constexpr float kShakeAmount = 0.1f;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<AMDBody>& ops);
  void Start() override;

  void ShakeSpawn();
  void HandSound();
  void UltimateHandSound();
  void Laugh();
  void Raise() {}
  void EraserShake();
  void EraserShakeHARD(float volume);
  void WeakSpot();
  void End();
  void SparkSplash(int final);
  void EraserGunSounder();
  void ScreenSparkSplash();
  void Death();
  void Overdrive();

  bool handsAudible() const { return audibleHands; }

 private:
  void Shake(float dur);
  void Sparks(Vec3 a, Vec3 b);
  bool audibleHands = true;
};

}  // namespace wb
