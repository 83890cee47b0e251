// A pass through the loop's groups at each beat, the ritual steps that hand on to the next, and torches lit by whatever passes.
#include "encounters/chain_loop.hpp"

#include "board/kinds.hpp"
#include "board/level_check.hpp"
#include "platform/animation.hpp"
#include "platform/physics.hpp"

namespace wb {

// Three separate trigger behaviours. A chain pacer entering the summoner starts a routine that
// takes the groups in order, spawns one group's chains together and waits before the next. A
// ritual step answers only to the player, and the torches to whatever enters.
WB_REGISTER(chainLoopSummon)
WB_REGISTER(ritualScript)
WB_REGISTER(fireIgniter)

void chainLoopSummon::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("chn", chn);
  v("chainVer", chainVer);
  v("chainHor", chainHor);
  v("reverse", reverse);
  v("allSummons", allSummons);
  v("delay", delay);
}

void chainLoopSummon::OnTriggerEnter2D(Collider2D& other) {
  // Each entry starts its own pass. With three groups and a delay of 1 a pass lasts 3.1 seconds,
  // and a pacer back sooner makes two overlap.
  if (KindOf(other.gameObject()) == BoardKind::ChainPacer) StartRoutine(Loop());
}

Routine chainLoopSummon::Loop() {
  co_await Wait(kLead);
  for (const chainLoop& group : chn) {
    // There is no wait inside this loop, so overlapping passes do not mix within one group's use
    // of scratch_.
    for (float c : ChainsOf(group.summons, reverse, allSummons, scratch_)) Summon(c);
    co_await Wait(delay);
  }
}

void chainLoopSummon::Summon(float cord) {
  // The sign picks the template: 3 uses chainVer, while -2 and also 0 use chainHor.
  gameObject().world().InstantiateAt(cord > 0 ? chainVer : chainHor, ChainPlace(transform().position(), cord, kRowX));
}

void ritualScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("next", next);
  v("parent", parent);
}

void ritualScript::OnTriggerEnter2D(Collider2D& other) {
  if (KindOf(other.gameObject()) != BoardKind::Player) return;
  // The next step goes on before parent, the group this step belongs to, goes off.
  if (GameObject* n = next.get()) n->SetActive(true);
  if (GameObject* p = parent.get()) p->SetActive(false);
}

void fireIgniter::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("torch0", torch0);
  v("torch1", torch1);
}

void fireIgniter::OnTriggerEnter2D(Collider2D&) {
  if (Animator* a = torch0.get()) a->SetBool("lit", true);
  if (Animator* a = torch1.get()) a->SetBool("lit", true);
}

namespace {

void CheckLoops(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  std::vector<chainLoopSummon*> all;
  in.engine.world().FindObjectsOfType(all, true);
  for (chainLoopSummon* s : all) {
    const std::string where = "object '" + s->gameObject().Path() + "', chainLoopSummon.";
    if (s->reverse)
      for (size_t i = 0; i < s->chn.size(); ++i)
        if (s->chn[i].summons.size() < 2)
          out.push_back({true, where + "chn[" + std::to_string(i) + "]: reverse mode needs the two coordinates left free"});
    if (!s->chainVer.IsSet() || !s->chainHor.IsSet())
      out.push_back({true, where + "chainVer / chainHor: both chain templates are needed"});
  }
}

}  // namespace

WB_LEVEL_CHECK(chain_loops, "chain loops", CheckLoops)

}  // namespace wb
