// Lifetimes and sounds of the one-shot effects.
#include "effects/one_shot.hpp"

#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "platform/particles.hpp"
#include "platform/physics.hpp"

namespace wb {

// Gives short-lived effect objects their push and their end, and plays clips for animation events
// through the manager. Lifetimes are set once in Start, from the animation's length, a random draw
// or a fixed second; the blood effect instead polls its particles each frame. The sound operations
// are reached by the names registered in Operations and do nothing without a manager.
WB_REGISTER(AnimDestroy)
WB_REGISTER(AnimSound)
WB_REGISTER(BoneScatter)
WB_REGISTER(BoneScatterDestroy)
WB_REGISTER(bloodSplash)

void AnimDestroy::Start() {
  Animator* a = GetComponent<Animator>();
  float length = a ? a->CurrentStateLength() : 0.f;
  // A 0.5 s state is removed after 0.48 s. With no Animator, or a state shorter than 0.02 s, the
  // delay is clamped to 0.
  gameObject().world().Destroy(&gameObject(), std::max(0.f, length - 0.02f));
}

void AnimSound::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("singleClip", singleClip);
  v("singleClip2", singleClip2);
  v("singleClip3", singleClip3);
  v("fourClip1", fourClip1);
  v("fourClip2", fourClip2);
  v("fourClip3", fourClip3);
  v("fourClip4", fourClip4);
  v("twoClips1", twoClips1);
  v("twoClips2", twoClips2);
  v("operational", operational);
}

void AnimSound::Operations(Ops<AnimSound>& ops) {
  ops.Add("singlePlay", &AnimSound::singlePlay)
      .Add("twoPlay", &AnimSound::twoPlay)
      .Add("fourPlay", &AnimSound::fourPlay)
      .Add("sinMachineOn", &AnimSound::sinMachineOn)
      .Add("sinMachineOff", &AnimSound::sinMachineOff);
}

void AnimSound::singlePlay(int i) {
  // The index skips 1: 0, 2 and 3 pick the three clips, and any other value plays nothing.
  const ClipRef* clip = i == 0 ? &singleClip : i == 2 ? &singleClip2 : i == 3 ? &singleClip3 : nullptr;
  if (clip)
    if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {clip});
}

void AnimSound::twoPlay() {
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&twoClips1, &twoClips2});
}

void AnimSound::fourPlay() {
  // fourClip1 is not in the list of clips; only whether it is set is passed on, as the first
  // argument.
  if (Manager* m = Manager::instance()) m->RandomizeSfx(fourClip1.IsSet(), {&fourClip2, &fourClip3, &fourClip4});
}

void AnimSound::sinMachineOn() {
  // operational gates this pair of operations only; the other play methods ignore it.
  if (operational)
    if (Manager* m = Manager::instance()) m->PlaySin(fourClip1);
}

void AnimSound::sinMachineOff() {
  if (operational)
    if (Manager* m = Manager::instance()) m->PlaySin(fourClip2);
}

void BoneScatter::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("spark", spark);
}

void BoneScatter::Start() {
  Random& rng = Engine::Current().random();
  // Drawn before the body is looked at, so the count of random draws does not depend on it: three
  // for a spark, two for a bone.
  const float horizontal = rng.Range(-40.f, 40.f);
  Rigidbody2D* rb = GetComponent<Rigidbody2D>();
  if (spark) {
    const float up = rng.Range(30.f, 90.f);
    if (rb) rb->AddForce(Vec2(horizontal, up));
    gameObject().world().Destroy(&gameObject(), rng.Range(0.4f, 0.6f));
  } else {
    const float up = rng.Range(40.f, 120.f);
    if (rb) {
      rb->AddForce(Vec2(horizontal, up));
      rb->AddTorque(300);
    }
  }
}

void BoneScatterDestroy::Start() { gameObject().world().Destroy(&gameObject(), 1.f); }

void bloodSplash::Start() { ps = GetComponent<ParticleSystem>(); }

void bloodSplash::Update() {
  // The component found in Start is tested first: without one, this never removes the object.
  if (ParticleSystem* p = ps.get(); p && !p->IsAlive()) gameObject().world().Destroy(&gameObject());
}

}  // namespace wb
