// Camera shake and scene start housekeeping.
#include "effects/camera_shake.hpp"

#include "manager/manager.hpp"
#include "menus/options.hpp"
#include "platform/settings.hpp"

namespace wb {

WB_REGISTER(CameraShake)

void CameraShake::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("camTransform", camTransform);
  v("shakeDuration", shakeDuration);
  v("shakeDurationInitial", shakeDurationInitial);
  v("shakeAmount", shakeAmount);
  v("originalPos", originalPos);
  v("levelTrack", levelTrack);
  v("target", target);
  v("mainMenu", mainMenu);
  v("AMD", AMD);
}

void CameraShake::Operations(Ops<CameraShake>& ops) { ops.Add("HardShake", &CameraShake::HardShake); }

void CameraShake::Awake() {
  Time::SetVSyncCount(0);
  Time::SetTargetFrameRate(target);
  camTransform = ObjectRef(&gameObject());
  if (mainMenu) {
    if (Manager* m = Manager::instance()) {
      m->AMDphase = 0;
      m->LoopMute();
    }
  }
}

void CameraShake::Start() {
  Manager* m = Manager::instance();
  if (!m) return;
  if (m->mute == 0.1f) {  // a quiet goal dialogue ran in an earlier scene
    m->mute = 1.0f;
    m->VolumeChange(0, Settings::Get().GetLevel("musicVol", 2));
  }
  AudioSource* music = m->musicSource.get();
  if (!music || !(music->clip == levelTrack)) {
    // The boss stage stays silent until its fight has begun.
    m->StartSongChange(AMD && m->AMDphase == 0 ? ClipRef{} : levelTrack);
  }
  m->deadSound = false;
}

void CameraShake::Update() {
  if (Engine::Current().time().targetFrameRate != target) Time::SetTargetFrameRate(target);
}

void CameraShake::Shakedown(float dur, float am) {
  // A new shake replaces the one running, from the rest position it left the camera.
  if (shakeDuration > 0) transform().localPosition = originalPos;
  originalPos = transform().localPosition;
  shakeAmount = am;
  shakeDuration = dur;
  shakeDurationInitial = dur;
  currentShake.Start(*this, Shake());
}

Routine CameraShake::Shake() {
  Random& rng = Engine::Current().random();
  const Options* options = Options::Of(gameObject().world().engine());
  while (shakeDuration > 0) {
    const float dt = Time::deltaTime();
    // With the shake off the draws still happen, so the rest of the game's random numbers stay as they were.
    const Vec3 offset = rng.InsideUnitSphere() * shakeAmount;
    transform().localPosition = options && !options->shake() ? originalPos : originalPos + offset;
    shakeDuration -= dt;
    shakeAmount -= shakeAmount * dt / shakeDurationInitial;
    co_await Wait(dt);
    if (shakeDuration <= 0) transform().localPosition = originalPos;
  }
}

}  // namespace wb
