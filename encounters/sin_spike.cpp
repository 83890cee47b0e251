// The spike wall's advance: itself a tile, the next collider two, the top row three, the rows' flags and the collider's rearm.
#include "encounters/sin_spike.hpp"

#include "board/kinds.hpp"
#include "board/level_check.hpp"
#include "platform/animation.hpp"
#include "platform/physics.hpp"

namespace wb {

WB_REGISTER(sinSpikeScript)

namespace {

void Lower(GameObject* o, float by) {
  if (!o) return;
  const Vec3 p = o->transform.position();
  o->transform.SetPosition(Vec3(p.x, p.y - by, p.z));
}

// Short arrays are the scene's fault (the level check says so); the entries missing do nothing.
void Ascending(const std::vector<Ref<Animator>>& rows, int i, bool on) {
  if (size_t(i) < rows.size())
    if (Animator* a = rows[i].get()) a->SetBool("ascending", on);
}

GameObject* ObjectAt(const std::vector<ObjectRef>& v, int i) { return size_t(i) < v.size() ? v[i].get() : nullptr; }

}  // namespace

void sinSpikeScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("spikeCollider", spikeCollider);
  v("spikeTransform", spikeTransform);
  v("spikeAnimator", spikeAnimator);
  v("killer", killer);
  v("opener", opener);
  v("closer", closer);
}

void sinSpikeScript::Start() {
  Ascending(spikeAnimator, 1, true);
  Ascending(spikeAnimator, 2, true);
}

void sinSpikeScript::OnTriggerEnter2D(Collider2D& other) {
  if (KindOf(other.gameObject()) != BoardKind::ChainPacer) return;
  StartRoutine(SpikeChange());
}

Routine sinSpikeScript::SpikeChange() {
  Lower(&gameObject(), 1);
  // The collider taken away here is the one that comes back, whatever beat came in between.
  const int k = killer;
  GameObject* c = ObjectAt(spikeCollider, k);
  if (c) c->SetActive(false);
  Lower(c, 2);
  Lower(ObjectAt(spikeTransform, closer), 3);
  opener = closer;
  closer = (closer + 1) % 3;
  Ascending(spikeAnimator, opener, true);
  Ascending(spikeAnimator, closer, false);
  co_await Wait(kRearm);
  if (GameObject* again = ObjectAt(spikeCollider, k)) again->SetActive(true);
  killer = k == 0 ? 1 : 0;
}

namespace {

void CheckWalls(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  std::vector<sinSpikeScript*> all;
  in.engine.world().FindObjectsOfType(all, true);
  for (sinSpikeScript* s : all) {
    const std::string where = "object '" + s->gameObject().Path() + "', sinSpikeScript.";
    if (s->spikeCollider.size() != 2) out.push_back({true, where + "spikeCollider: needs two colliders"});
    if (s->spikeTransform.size() != 3) out.push_back({true, where + "spikeTransform: needs three rows"});
    if (s->spikeAnimator.size() != 3) out.push_back({true, where + "spikeAnimator: needs one controller per row"});
  }
}

}  // namespace

WB_LEVEL_CHECK(spike_walls, "spike walls", CheckWalls)

}  // namespace wb
