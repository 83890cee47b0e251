// The laboratory: pillars breaking one by one, the hand-over to the hologram and the dialogue, core hits and the skip.
#include "encounters/lab_script.hpp"

#include <string>

#include "board/asset.hpp"
#include "board/player.hpp"
#include "dialogue/goal_sprite.hpp"
#include "encounters/laser_beam.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "platform/ui.hpp"

namespace wb {

// Runs the laboratory in two halves. First PillarBrk counts the pillars down and, at zero, shuts
// off the lasers gathered in Start and hands over to the hologram and dialogue. Then AMDhit moves
// the fight through phases kept in the manager, which Awake reads to resume after a reload.
// GearsAI stands apart and only counts turns.
WB_REGISTER(LabScript)
WB_REGISTER(GearsAI)

void LabScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("pillarCount", pillarCount);
  v("dialogue", dialogue);
  v("holoPro", holoPro);
  v("laserParent", laserParent);
  v("skullParent", skullParent);
  v("lasers", lasers);
  v("skulls", skulls);
  v("secs", secs);
  v("msecs", msecs);
  v("timeLimit", timeLimit);
  v("playerScript", playerScript);
  v("cogitators", cogitators);
  v("aparatus", aparatus);
  v("bossMusic", bossMusic);
  v("holoSound", holoSound);
  v("genSfx", genSfx);
  v("AMDloopAnimator", AMDloopAnimator);
  v("AMDcoreScript", AMDcoreScript);
}

void LabScript::Operations(Ops<LabScript>& ops) {
  ops.Add("PillarBrk", &LabScript::PillarBrk).Add("AMDhit", &LabScript::AMDhit).Add("Skip", &LabScript::Skip);
}

void LabScript::StartPhase(int phase) {
  if (Animator* a = AMDloopAnimator.get()) a->SetTrigger("start" + std::to_string(phase));
}

// A reload during the fight (she died) picks the fight up at the phase the manager kept. The
// loop's controller must be awake by now: the scene places it before this object.
void LabScript::Awake() {
  Manager* m = Manager::instance();
  // Phase 0 means no core hit has been counted yet, so the scene stays as placed.
  if (!m || m->AMDphase == 0) return;
  if (Asset* core = AMDcoreScript.get()) core->gameObject().SetActive(false);
  StartPhase(m->AMDphase);
}

void LabScript::Start() {
  std::vector<LaserBeam*> found;
  if (GameObject* parent = laserParent.get()) parent->GetComponentsInChildren<LaserBeam>(found);
  // Replaces any list loaded with the scene. Without laserParent it ends up empty, and PillarBrk
  // has no laser to switch off.
  lasers.assign(found.begin(), found.end());
}

void LabScript::PillarBrk() {
  --pillarCount;
  Manager* m = Manager::instance();
  if (m) m->PlayAMD(genSfx);
  // Only the call that lands exactly on zero goes on: with three pillars, the third. Further calls
  // take the count below zero and just play the sound.
  if (pillarCount != 0) return;
  for (const Ref<LaserBeam>& l : lasers)
    if (LaserBeam* laser = l.get()) laser->Deactivate();
  for (const Ref<Animator>& c : cogitators)
    if (Animator* a = c.get()) a->SetTrigger("off");
  for (const Ref<Animator>& c : aparatus)
    if (Animator* a = c.get()) a->SetEnabled(false);
  if (Animator* h = holoPro.get()) h->SetTrigger("start");
  if (GoalSprite* g = dialogue.get()) g->StartRoutine(g->BrokenPillars(kDialogueDelay));
  StartRoutine(HoloSound());
}

Routine LabScript::HoloSound() {
  co_await Wait(kHoloDelay);
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&holoSound});
}

void LabScript::AMDhit() {
  // AMDLoop::Open tests this same flag; if it is wired to this sprite, its step plays the hit
  // instead of the start.
  if (GoalSprite* g = dialogue.get()) g->started = true;
  Manager* m = Manager::instance();
  if (!m) return;
  if (m->AMDphase == 0) m->StartSongChange(bossMusic);
  // The first three hits raise the phase to 1, 2 and 3, each firing its own trigger, such as
  // start2. The fourth finds 3 and sends kill, leaving the phase unchanged.
  if (m->AMDphase == 3) {
    if (Animator* a = AMDloopAnimator.get()) a->SetTrigger("kill");
    return;
  }
  ++m->AMDphase;
  StartPhase(m->AMDphase);
}

void LabScript::Skip() {
  if (Animator* a = AMDloopAnimator.get()) a->SetTrigger("end");
  if (Asset* core = AMDcoreScript.get()) core->gameObject().SetActive(false);
}

void GearsAI::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("currentSpin", currentSpin);
  v("spinner", spinner);
}

void GearsAI::Operations(Ops<GearsAI>& ops) { ops.Add("SpinCounter", &GearsAI::SpinCounter); }

void GearsAI::SpinCounter() {
  ++currentSpin;
  // Equality makes the trigger fire once, on the step from 74 to 75; later turns only count.
  if (currentSpin == kFinishTurn)
    if (Animator* a = spinner.get()) a->SetTrigger("finish");
}

}  // namespace wb
