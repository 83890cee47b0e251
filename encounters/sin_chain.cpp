// Chain summoners and chains: where a coordinate puts a chain, one-shot and looping summons, the hand-over, the giant chains' rise and the strike.
#include "encounters/sin_chain.hpp"

#include "board/kinds.hpp"
#include "board/level_check.hpp"
#include "board/player.hpp"
#include "dialogue/goal_sprite.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "platform/physics.hpp"

namespace wb {

WB_REGISTER(sinChainSummon)
WB_REGISTER(sinChainScript)

Vec3 ChainPlace(Vec3 at, float cord, float rowX) {
  if (cord > 0) return Vec3(cord - 1, at.y + 2, 0);
  return Vec3(at.x + rowX, at.y + cord + 5, 0);
}

const std::vector<float>& ChainsOf(const std::vector<float>& group, bool reverse, const std::vector<float>& all,
                                   std::vector<float>& scratch) {
  if (!reverse) return group;
  // A group shorter than two leaves fewer free; the level check tells its author.
  scratch.clear();
  for (float c : all) {
    const bool free = (group.size() > 0 && c == group[0]) || (group.size() > 1 && c == group[1]);
    if (!free) scratch.push_back(c);
  }
  return scratch;
}

void sinChainSummon::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("summons", summons);
  v("chainVer", chainVer);
  v("chainHor", chainHor);
  v("summoned", summoned);
  v("reverse", reverse);
  v("allSummons", allSummons);
  v("gigachains", gigachains);
  v("giganimators", giganimators);
  v("chainRoot", chainRoot);
  v("final", final);
  v("bossHP", bossHP);
  v("looping", looping);
  v("chn", chn);
  v("delay", delay);
  v("delayInit", delayInit);
  v("dialogue", dialogue);
  v("nextLoop", nextLoop);
  v("chainblinkSound1", chainblinkSound1);
  v("chainblinkSound2", chainblinkSound2);
  v("chainblinkSound3", chainblinkSound3);
  v("chainblinkSound4", chainblinkSound4);
  v("gigachainSound1", gigachainSound1);
  v("gigachainSound2", gigachainSound2);
}

void sinChainSummon::OnTriggerEnter2D(Collider2D& other) {
  if (KindOf(other.gameObject()) != BoardKind::ChainPacer) return;
  if (looping) {
    StartRoutine(Loop());
  } else if (summoned) {
    gameObject().world().Destroy(&gameObject());
  } else {
    summoned = true;
    StartRoutine(ChainBlink());
    SummonAll(summons);
  }
  if (final) RaiseGiants();
}

void sinChainSummon::RaiseGiants() {
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&gigachainSound1, &gigachainSound2});
  if (GameObject* bar = bossHP.get()) bar->SetActive(true);
  for (size_t i = 0; i < gigachains.size(); ++i) {
    if (GameObject* g = gigachains[i].get(); g && i < chainRoot.size()) g->transform.SetPosition(chainRoot[i]);
    if (i < giganimators.size())
      if (Animator* a = giganimators[i].get()) a->SetTrigger("chain_hit");
  }
}

void sinChainSummon::SummonAll(const std::vector<float>& group) {
  for (float c : ChainsOf(group, reverse, allSummons, scratch_)) Summon(c);
}

void sinChainSummon::Summon(float cord) {
  const Vec3 at = ChainPlace(transform().position(), cord, kRowX);
  gameObject().world().InstantiateAt(cord > 0 ? chainVer : chainHor, at);
}

Routine sinChainSummon::ChainBlink() {
  co_await Wait(kBlinkDelay);
  if (Manager* m = Manager::instance())
    m->RandomizeSfx(chainblinkSound1.IsSet(), {&chainblinkSound2, &chainblinkSound3, &chainblinkSound4});
}

Routine sinChainSummon::Loop() {
  co_await Wait(delayInit);
  if (summoned) co_return;
  for (;;) {
    for (const chainLoop& group : chn) {
      StartRoutine(ChainBlink());
      SummonAll(group.summons);
      co_await Wait(delay);
    }
    if (GameObject* next = nextLoop.get()) {
      next->transform.SetPosition(transform().position());
      gameObject().SetActive(false);
      co_return;
    }
    // Nothing to repeat would spin without a wait; the level check tells its author.
    if (summoned || chn.empty()) co_return;
  }
}

void sinChainScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("chainCollider", chainCollider);
  v("chainTransform", chainTransform);
  v("isHorizontal", isHorizontal);
  v("real", real);
}

void sinChainScript::Start() {
  if (isHorizontal)
    if (GameObject* t = chainTransform.get()) {
      const Vec3 p = t->transform.position();
      t->transform.SetPosition(Vec3(p.x, p.y + 0.2f, p.z));
    }
  StartRoutine(Spike());
}

namespace {

// She cannot dodge while she reads a dialogue or falls, so a chain then passes through: a level
// won at the goal is not lost to the loop still running behind the dialogue.
bool SheCanDodge(const World& w) {
  const Player* p = w.FindObjectOfType<Player>();
  return !p || !p->frozen;
}

}  // namespace

Routine sinChainScript::Spike() {
  World& w = gameObject().world();
  if (!real) {
    co_await Wait(kDecoy);
    w.Destroy(&gameObject());
    co_return;
  }
  co_await Wait(kWarning);
  if (GameObject* c = chainCollider.get(); c && SheCanDodge(w)) c->SetActive(true);
  co_await Wait(kStrike);
  if (GameObject* c = chainCollider.get()) c->SetActive(false);
  co_await Wait(kAfter);
  w.Destroy(&gameObject());
}

namespace {

// Data the summoner cannot play as written: a reverse group that leaves fewer than two free,
// a loop with nothing to repeat, giant chains without a place or a controller.
void CheckSummoners(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  std::vector<sinChainSummon*> all;
  in.engine.world().FindObjectsOfType(all, true);
  for (sinChainSummon* s : all) {
    const std::string where = "object '" + s->gameObject().Path() + "', sinChainSummon.";
    if (s->reverse && !s->looping && s->summons.size() < 2)
      out.push_back({true, where + "summons: reverse mode needs the two coordinates left free"});
    if (s->reverse && s->looping)
      for (size_t i = 0; i < s->chn.size(); ++i)
        if (s->chn[i].summons.size() < 2)
          out.push_back({true, where + "chn[" + std::to_string(i) + "]: reverse mode needs the two coordinates left free"});
    if (s->looping && s->chn.empty() && !s->nextLoop.IsSet())
      out.push_back({true, where + "chn: a loop with no group and no nextLoop does nothing"});
    if (s->chainRoot.size() < s->gigachains.size())
      out.push_back({true, where + "chainRoot: fewer places than gigachains"});
    if (s->giganimators.size() < s->gigachains.size())
      out.push_back({true, where + "giganimators: fewer controllers than gigachains"});
    if (!s->chainVer.IsSet() || !s->chainHor.IsSet())
      out.push_back({true, where + "chainVer / chainHor: both chain templates are needed"});
  }
}

}  // namespace

WB_LEVEL_CHECK(chain_summoners, "chain summoners", CheckSummoners)

}  // namespace wb
