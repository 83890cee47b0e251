// The machine boss's body: hands, voice, shakes, sparks, weak spot, pumps and the end of its loop.
#include "encounters/amd_body.hpp"

#include "effects/camera_shake.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"

namespace wb {

// Answers named operations with the boss's sounds, camera shakes, sparks and animator triggers.
// Hand and voice clips go through the manager's PlayHands and the start and death clips through
// PlayAMD, while the manager's AMDphase chooses between some of them. Most steps check their own
// reference and skip it when it is missing, so without a manager the sounds drop out but shakes
// and triggers still happen.
WB_REGISTER(AMDBody)

void AMDBody::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("cam", cam);
  v("igniterAnim", igniterAnim);
  v("igniterNumber", igniterNumber);
  v("hitSound1", hitSound1);
  v("hitSound2", hitSound2);
  v("hitSound3", hitSound3);
  v("hitSound4", hitSound4);
  v("hitSoundMAX", hitSoundMAX);
  v("hitSoundULTIMATE", hitSoundULTIMATE);
  v("laughSound", laughSound);
  v("explosionSound", explosionSound);
  v("heart", heart);
  v("loopAnimator", loopAnimator);
  v("sparks", sparks);
  v("spikers", spikers);
  v("pomp1", pomp1);
  v("pomp2", pomp2);
  v("bossStart", bossStart);
  v("bossDeath", bossDeath);
  v("bossFullDeath", bossFullDeath);
  v("bossHit", bossHit);
  v("erasergunSound", erasergunSound);
  v("erasergunSoundGreat", erasergunSoundGreat);
}

void AMDBody::Operations(Ops<AMDBody>& ops) {
  ops.Add("ShakeSpawn", &AMDBody::ShakeSpawn)
      .Add("HandSound", &AMDBody::HandSound)
      .Add("UltimateHandSound", &AMDBody::UltimateHandSound)
      .Add("Laugh", &AMDBody::Laugh)
      .Add("Raise", &AMDBody::Raise)
      .Add("EraserShake", &AMDBody::EraserShake)
      .Add("EraserShakeHARD", &AMDBody::EraserShakeHARD)
      .Add("WeakSpot", &AMDBody::WeakSpot)
      .Add("End", &AMDBody::End)
      .Add("SparkSplash", &AMDBody::SparkSplash)
      .Add("EraserGunSounder", &AMDBody::EraserGunSounder)
      .Add("ScreenSparkSplash", &AMDBody::ScreenSparkSplash)
      .Add("Death", &AMDBody::Death)
      .Add("Overdrive", &AMDBody::Overdrive);
}

// A hands clip left over from an earlier fight must not play on into this one.
void AMDBody::Start() {
  if (Manager* m = Manager::instance()) m->PlayHands(ClipRef{});
}

void AMDBody::Shake(float dur) {
  // Shakedown replaces a running shake, so calls close together do not add up: the latest duration
  // counts from its own start.
  if (CameraShake* c = cam.get()) c->Shakedown(dur, kShakeAmount);
}

void AMDBody::Sparks(Vec3 a, Vec3 b) {
  // The points are handed on unchanged, with nothing added from this object's own position.
  World& w = gameObject().world();
  w.InstantiateAt(sparks, a);
  w.InstantiateAt(sparks, b);
}

void AMDBody::ShakeSpawn() {
  // The third attack is silent: its own animation carries its sound.
  if (igniterNumber != 2)
    if (Manager* m = Manager::instance()) m->RandomizeSfx(hitSound1.IsSet(), {&hitSound2, &hitSound3, &hitSound4});
  // An igniterNumber outside the array skips only the trigger; the sound and the shake still
  // happen. Number 2 is the reverse: no sound, but its igniter is triggered if the array holds
  // one.
  if (igniterNumber >= 0 && size_t(igniterNumber) < igniterAnim.size())
    if (Animator* a = igniterAnim[igniterNumber].get()) a->SetTrigger("activate");
  Shake(kHandShake);
}

void AMDBody::HandSound() {
  // Plays on every second call: a set flag plays and clears, a cleared flag only sets itself
  // again. Two events in a row therefore give one sound.
  if (audibleHands) {
    if (Manager* m = Manager::instance()) m->PlayHands(hitSoundMAX);
    audibleHands = false;
  } else {
    audibleHands = true;
  }
}

void AMDBody::UltimateHandSound() {
  if (Manager* m = Manager::instance()) m->PlayHands(hitSoundULTIMATE);
}

void AMDBody::Laugh() {
  if (Manager* m = Manager::instance()) m->PlayHands(laughSound);
}

void AMDBody::EraserShake() { Shake(kEraserShake); }

// volume is the shake's length in seconds, not its strength: 1.5 shakes for 1.5 s at the fixed
// kShakeAmount.
void AMDBody::EraserShakeHARD(float volume) { Shake(volume); }

void AMDBody::WeakSpot() {
  if (GameObject* h = heart.get()) h->SetActive(true);
}

void AMDBody::End() {
  if (Animator* a = loopAnimator.get()) a->SetTrigger("end");
}

void AMDBody::SparkSplash(int final) {
  Sparks(Vec3(2, 4, 0), Vec3(4, 5, 0));
  Manager* m = Manager::instance();
  if (!m) return;
  // Phase 1 is tested first, so it plays bossStart even when final is 1. In other phases a final
  // other than 1 gives sparks without a sound.
  if (m->AMDphase == 1)
    m->PlayAMD(bossStart);
  else if (final == 1)
    m->PlayAMD(bossFullDeath);
}

void AMDBody::EraserGunSounder() {
  if (Manager* m = Manager::instance()) m->PlayHands(m->AMDphase == 3 ? erasergunSoundGreat : erasergunSound);
}

void AMDBody::ScreenSparkSplash() { Sparks(Vec3(1, 7, 0), Vec3(5, 8, 0)); }

void AMDBody::Death() {
  Manager* m = Manager::instance();
  if (m) {
    m->PlayAMD(bossDeath);
    m->LoopMute();
  }
  // Kept outside the manager check, so the spikers are switched off even when there is no manager.
  if (GameObject* s = spikers.get()) s->SetActive(false);
  // The empty clip cuts off a hands clip still playing, as in Start, so that it does not run on
  // past the death.
  if (m) m->PlayHands(ClipRef{});
}

void AMDBody::Overdrive() {
  // Each pump is checked by itself, so one missing animator does not hold back the other or the
  // sparks.
  if (Animator* a = pomp1.get()) a->SetTrigger("hyperActive");
  if (Animator* a = pomp2.get()) a->SetTrigger("hyperActive");
  Sparks(Vec3(-4, 1, 0), Vec3(10, 0, 0));
}

}  // namespace wb
