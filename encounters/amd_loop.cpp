// The machine boss's attack steps: opening and hits, lasers, hands, bombs on grid cells, cannons and the close.
#include "encounters/amd_loop.hpp"

#include "dialogue/goal_sprite.hpp"
#include "encounters/amd_body.hpp"
#include "encounters/laser_beam.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "platform/physics.hpp"

namespace wb {

// Each trigger area carries one step of the fight: when a collider tagged skull enters, type picks
// a single action. The steps do not call each other; they meet through the animators, lasers, body
// script and goal sprite they are wired to. The goal sprite's started flag decides whether an
// opening step begins the fight or plays a hit. Animators, objects and scripts are tested at each
// use, so an unset one skips only its own effect.
WB_REGISTER(AMDLoop)

void AMDLoop::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("type", type);
  v("activation", activation);
  v("laserScripts", laserScripts);
  v("laserShots", laserShots);
  v("attack", attack);
  v("amdAnimator", amdAnimator);
  v("amdTransform", amdTransform);
  v("AMDBodyScript", AMDBodyScript);
  v("bombs", bombs);
  v("bombard", bombard);
  v("bombSound", bombSound);
  v("rightTurret", rightTurret);
  v("leftTurret", leftTurret);
  v("pomps", pomps);
  v("rightPomp", rightPomp);
  v("leftPomp", leftPomp);
  v("goalSprite", goalSprite);
  v("hpBar1", hpBar1);
  v("hpBar2", hpBar2);
  v("hpBar3", hpBar3);
  v("hpLeft", hpLeft);
  v("fullHpBar", fullHpBar);
}

namespace {

void Fire(const Ref<Animator>& a, const char* trigger) {
  if (Animator* an = a.get()) an->SetTrigger(trigger);
}

void Show(const ObjectRef& o, bool on) {
  if (GameObject* g = o.get()) g->SetActive(on);
}

}  // namespace

// Each row starts at x -0.5 and ends at 6.5, so cell 12 gives 12 - 9.5 = 2.5 on the middle row, y
// 0.5. The range is not checked: 25 would land at x 7.5, past the bottom row's end.
Vec3 AMDLoop::CellPosition(int n) {
  if (n >= 17) return Vec3(n - 17.5f, -0.5f, 0);
  if (n >= 9) return Vec3(n - 9.5f, 0.5f, 0);
  return Vec3(n - 1.5f, 1.5f, 0);
}

void AMDLoop::OnTriggerEnter2D(Collider2D& other) {
  if (other.gameObject().tag != "skull") return;
  switch (type) {
    case 0: Open(); break;
    case 1: Lasers(); break;
    case 2: Hand(); break;
    case 3: Bombard(); break;
    case 4: Cannons(); break;
    case 5: Close(); break;
    default: break;
  }
}

// A shot past the end of laserScripts is the scene's fault; it is told once in the log and skipped.
LaserBeam* AMDLoop::Shot(int shot) const {
  if (shot < 0 || size_t(shot) >= laserScripts.size()) {
    Engine::Current().Log("object '" + gameObject().name + "', AMDLoop.laserShots: " + std::to_string(shot) +
                          " is not an index of laserScripts (" + std::to_string(laserScripts.size()) + " lasers)");
    return nullptr;
  }
  return laserScripts[shot].get();
}

void AMDLoop::Arm(int shot) {
  if (LaserBeam* l = Shot(shot)) l->Activate();
}

void AMDLoop::Open() {
  if (Manager* m = Manager::instance()) m->LoopAMD();
  Show(fullHpBar, true);
  // The tests add up: hpLeft 2 hides the third bar, hpLeft 1 the third and the second. Nothing
  // here shows a single bar again.
  if (hpLeft <= 2) Show(hpBar3, false);
  if (hpLeft <= 1) Show(hpBar2, false);
  Fire(rightPomp, "active");
  Fire(leftPomp, "active");
  GoalSprite* g = goalSprite.get();
  // Once the fight is on in this scene life, the same step is the body's hit reaction.
  if (g && g->started) {
    Fire(amdAnimator, "dmg");
    return;
  }
  Fire(amdAnimator, "start");
  // The flag is what turns the next opening step into a hit. Without a goal sprite nothing
  // remembers the start, and each pass opens the fight anew.
  if (g) g->started = true;
  for (int k : laserShots) Arm(k);
  if (activation) {
    Fire(rightTurret, "fastActive");
    Fire(leftTurret, "fastActive");
  }
}

void AMDLoop::Lasers() {
  for (int k : laserShots) {
    // With activation the listed lasers are brought up through Activate; otherwise they only get
    // the trigger for one shot.
    if (activation) {
      Arm(k);
    } else if (LaserBeam* l = Shot(k)) {
      l->ShotCommand();
    }
  }
}

void AMDLoop::Hand() {
  Fire(amdAnimator, attack.c_str());
  if (AMDBody* b = AMDBodyScript.get()) b->igniterNumber = attack == "right" ? 0 : attack == "left" ? 1 : 2;
}

void AMDLoop::Bombard() {
  // The sound waits in its own routine, so the bombs below appear at once and only the clip comes
  // 0.6 seconds later.
  StartRoutine(BombSound());
  World& w = gameObject().world();
  const float rot = transform().rotation();
  for (int n : bombs) w.Instantiate(bombard, CellPosition(n), rot);
}

Routine AMDLoop::BombSound() {
  co_await Wait(kBombSoundDelay);
  if (Manager* m = Manager::instance()) m->RandomizeSfx(true, bombSound);
}

void AMDLoop::Cannons() {
  if (activation) {
    Fire(rightTurret, "active");
    Fire(leftTurret, "active");
    gameObject().world().Destroy(&gameObject());  // raising the cannons happens once
    return;
  }
  Fire(rightTurret, "bombard");
  Fire(leftTurret, "bombard");
}

// Goes through the whole of laserScripts, not just the laserShots of this step, so lasers armed by
// other steps from the same list go off too.
void AMDLoop::Close() {
  Show(fullHpBar, false);
  Fire(amdAnimator, "skip");
  for (const Ref<LaserBeam>& l : laserScripts)
    if (LaserBeam* laser = l.get()) laser->Deactivate();
  Fire(rightPomp, "destroy");
  Fire(leftPomp, "destroy");
  if (GoalSprite* g = goalSprite.get()) g->AfterAMD();
}

}  // namespace wb
