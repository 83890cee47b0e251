// The chain stage's animation events: a short shake when operational, its sound always.
#include "encounters/sin_shaker.hpp"

#include "effects/camera_shake.hpp"
#include "manager/manager.hpp"

namespace wb {

WB_REGISTER(sinShaker)

void sinShaker::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("cam", cam);
  v("operational", operational);
  v("sound", sound);
}

void sinShaker::Operations(Ops<sinShaker>& ops) { ops.Add("CamShaker", &sinShaker::CamShaker).Add("SoundPlay", &sinShaker::SoundPlay); }

void sinShaker::CamShaker() {
  if (!operational) return;
  if (CameraShake* c = cam.get()) c->Shakedown(0.2f, 0.1f);
}

void sinShaker::SoundPlay() {
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&sound});
}

}  // namespace wb
