// Skulls of the boss stage and the bombs' dust: a touch sound, an explosion that takes the skull away, three puffs per impact.
#include "encounters/skull_script.hpp"

#include "encounters/lab_script.hpp"
#include "manager/manager.hpp"
#include "platform/physics.hpp"

namespace wb {

// Answers touches and named operations with sounds and spawned effects. A skull sounds when the
// player touches it and leaves an effect in its place on Explode, while Impact scatters randomly
// picked dust around its object. Both operations are registered under the strings given in
// Operations.
WB_REGISTER(SkullScript)
WB_REGISTER(BombardParticles)

void SkullScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("skullSound", skullSound);
  v("breakVfx", breakVfx);
  v("labScript", labScript);
}

void SkullScript::Operations(Ops<SkullScript>& ops) { ops.Add("Explode", &SkullScript::Explode); }

void SkullScript::OnTriggerEnter2D(Collider2D& other) {
  if (other.gameObject().tag != "player") return;
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&skullSound});
}

void SkullScript::Explode() {
  gameObject().world().Instantiate(breakVfx, transform().position(), transform().rotation());
  // Switched off rather than destroyed, once its position and rotation have placed the effect.
  gameObject().SetActive(false);
}

void BombardParticles::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("dust", dust);
}

void BombardParticles::Operations(Ops<BombardParticles>& ops) { ops.Add("Impact", &BombardParticles::Impact); }

void BombardParticles::Impact() {
  // An empty list has no valid index, so this must return before the picks below.
  if (dust.empty()) {
    Engine::Current().Log("object '" + gameObject().name + "', BombardParticles.dust: empty, no dust to throw");
    return;
  }
  Random& rng = Engine::Current().random();
  World& w = gameObject().world();
  const Vec3 at = transform().position();
  for (int i = 0; i < kBursts; ++i) {
    randomIndex = rng.Range(0, int(dust.size()));
    // Offsets are in tenths: a = -5 and b = 2 put the puff 0.5 left and 0.2 up.
    const int a = rng.Range(-5, 5), b = rng.Range(-5, 5);
    w.InstantiateAt(dust[randomIndex], Vec3(at.x + 0.1f * a, at.y + 0.1f * b, 0));
  }
}

}  // namespace wb
