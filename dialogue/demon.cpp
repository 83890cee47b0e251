// The demons' dispelling show and the characters' arrival.
#include "dialogue/demon.hpp"

#include <algorithm>

#include "platform/animation.hpp"
#include "platform/render.hpp"

namespace wb {

// Plays two timed shows on dialogue figures. Demon::Get starts GetVfx, which makes the build-up
// effects, triggers the figure's own animation, waits it out, makes three bursts and destroys the
// figure. D_charaScript needs no call: its Start launches SmoothShowup for the slide and fade, and
// SlaveSummon when a slave is set, so both routines run side by side on one transform.
WB_REGISTER(Demon)
WB_REGISTER(D_charaScript)

void Demon::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("sign", sign);
  v("lovePlosion", lovePlosion);
  v("softGlow", softGlow);
  v("heartPlosion", heartPlosion);
  v("starPlosion", starPlosion);
  v("starBuildup", starBuildup);
}

void Demon::Operations(Ops<Demon>& ops) { ops.Add("Get", &Demon::Get); }

void Demon::Get() { StartRoutine(GetVfx()); }

Routine Demon::GetVfx() {
  World& world = gameObject().world();
  // The bursts rise a little above the figure's feet.
  auto point = [this] { return transform().position() + Vec3(0, 0.2f, 0); };
  world.Instantiate(starBuildup, point(), transform().rotation());
  world.Instantiate(softGlow, point(), transform().rotation(), &gameObject());
  co_await Wait(0.5);
  animator = GetComponent<Animator>();
  float length = 0;
  if (Animator* a = animator.get()) {
    a->SetTrigger("demonDestroy");
    length = a->CurrentStateLength();
  }
  // Ends just before the animation does: a length of 1.2 waits 1.19 s. Without an Animator the
  // length stays 0, and the max keeps the wait from going negative.
  co_await Wait(std::max(0.f, length - 0.01f));
  world.Instantiate(lovePlosion, point(), Engine::Current().random().Range(-180.f, 180.f));
  world.Instantiate(heartPlosion, point(), transform().rotation());
  world.Instantiate(starPlosion, point(), transform().rotation());
  // Comes last because the bursts above still read this object's transform.
  world.Destroy(&gameObject());
}

void D_charaScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("slave", slave);
  v("maid", maid);
}

void D_charaScript::Start() {
  charaSprite = GetComponent<SpriteRenderer>();
  StartRoutine(SmoothShowup());
  if (slave.IsSet()) StartRoutine(SlaveSummon());
  if (maid.IsSet()) {
    const Vec3 p = transform().position();
    gameObject().world().Instantiate(maid, Vec3(p.x - 4.75f, p.y, 0), transform().rotation(), &gameObject());
  }
}

Routine D_charaScript::SmoothShowup() {
  const Vec3 start = transform().position();
  const Vec3 target(start.x - 2, start.y, start.z);
  Color targetColor = charaSprite.get() ? charaSprite.get()->color : Color::White();
  targetColor.a = 1;
  float remaining = (target - start).SqrMagnitude();
  while (remaining > 0.0002f) {
    // At 60 frames a second each frame covers 0.2 of the way left, and the clamp keeps a long
    // frame from overshooting. The squared distance falls from 4 to 0.0002 in about 23 such
    // frames.
    const float k = Time::deltaTime() * 0.2f * 60.f;
    const float t = std::clamp(k, 0.f, 1.f);
    const float c = std::clamp(k * 0.5f, 0.f, 1.f);
    const Vec3 p = transform().position();
    transform().SetPosition(p + (target - p) * t);
    if (SpriteRenderer* s = charaSprite.get()) {
      Color& col = s->color;
      col = Color(col.r + (targetColor.r - col.r) * c, col.g + (targetColor.g - col.g) * c,
                  col.b + (targetColor.b - col.b) * c, col.a + (targetColor.a - col.a) * c);
    }
    remaining = (target - transform().position()).SqrMagnitude();
    co_await NextFrame();
  }
  transform().SetPosition(target);
  // Colour moves at half the rate and is still about 9% short when the slide ends, so this closes
  // the gap.
  if (SpriteRenderer* s = charaSprite.get()) s->color = targetColor;
}

Routine D_charaScript::SlaveSummon() {
  World& world = gameObject().world();
  auto beside = [this](float dx) {
    const Vec3 p = transform().position();
    return Vec3(p.x + dx, p.y, 0);
  };
  co_await Wait(3.2);
  // The position is read now: the slide is normally over by 3.2 s, so the offsets count from the
  // resting place.
  world.Instantiate(slave, beside(-2), transform().rotation(), &gameObject());
  co_await Wait(0.2);
  world.Instantiate(slave, beside(6), transform().rotation(), &gameObject());
  co_await Wait(2.16);
  if (Animator* a = GetComponent<Animator>()) a->SetEnabled(false);
}

}  // namespace wb
