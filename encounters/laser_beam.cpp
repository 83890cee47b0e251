// Laser emitters: the drawn beam, the kill ray, the puzzle start and the firing pattern.
#include "encounters/laser_beam.hpp"

#include <cmath>

#include "board/level_check.hpp"
#include "board/player.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "platform/physics.hpp"
#include "platform/render.hpp"

namespace wb {

// Casts two rays from the same origin, one with layerMask to draw the beam and one with layerMask2
// to kill. In mode 0 Update runs both every frame; in the other modes it only draws, and hitRay
// has to be called for each shot. Start picks the routine from mode: a puzzle laser turns live, a
// pattern laser loops over laserLoop. Activate takes a laser over for the boss, after which it
// fires only on command.
WB_REGISTER(LaserBeam)

void LaserBeam::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("mode", mode);
  v("animator", animator);
  v("spriteTransform", spriteTransform);
  v("orbTransform", orbTransform);
  v("lineRender", lineRender);
  v("lineRenderB", lineRenderB);
  v("lineRenderA", lineRenderA);
  v("layerMask", layerMask);
  v("layerMask2", layerMask2);
  v("playerScript", playerScript);
  v("orb", orb);
  v("orbB", orbB);
  // A bool vector hands out proxies, so its entries go through the visitor one by one.
  size_t n = laserLoop.size();
  if (v.BeginArray("laserLoop", n)) {
    if (v.Reading()) laserLoop.resize(n);
    for (size_t i = 0; i < n; ++i) {
      bool b = laserLoop[i];
      v.Value(nullptr, b);
      laserLoop[i] = b;
    }
    v.EndArray();
  }
  v("laserSound1", laserSound1);
  v("laserSound2", laserSound2);
  v("laserSound3", laserSound3);
  v("laserSound4", laserSound4);
  v("audible", audible);
  v("boss", boss);
}

void LaserBeam::Operations(Ops<LaserBeam>& ops) {
  ops.Add("Activate", &LaserBeam::Activate)
      .Add("ShotCommand", &LaserBeam::ShotCommand)
      .Add("Deactivate", &LaserBeam::Deactivate)
      .Add("hitRay", &LaserBeam::hitRay);
}

void LaserBeam::Start() {
  if (mode == 2)
    StartRoutine(Active());
  else if (mode == 1)
    StartRoutine(Puzzle());
}

Vec2 LaserBeam::RayOrigin() const {
  const GameObject* o = orbTransform.get();
  return (o ? o->transform : transform()).position().xy();
}

Vec2 LaserBeam::RayDirection() const {
  const GameObject* o = orbTransform.get();
  const float deg = (o ? o->transform : transform()).rotation();
  const float rad = deg * kPi / 180.f;
  // Whole quarter turns come out exact, so a beam along the grid stays on its row or column.
  const float s = std::round(std::sin(rad) * 1e6f) / 1e6f, c = std::round(std::cos(rad) * 1e6f) / 1e6f;
  // Zero degrees gives (0, 1), straight up; at 90 the cosine rounds to 0 and the result is (-1,
  // 0), to the left.
  return Vec2(-s, c);
}

void LaserBeam::DrawTo(LineRenderer* line, Vec3 end) {
  if (!line) return;
  line->SetPosition(0, Vec3(0, 0, 0));
  line->SetPosition(1, end);
}

void LaserBeam::Update() {
  Physics2D* physics = Physics2D::Of(gameObject().world());
  if (!physics) return;
  // When nothing is hit the lines keep their last end points.
  if (RaycastHit2D hit = physics->Raycast(RayOrigin(), RayDirection(), layerMask)) {
    const GameObject* s = spriteTransform.get();
    const Vec3 sp = (s ? s->transform : transform()).position();
    // The line's points are offsets from the sprite, with the end lowered by 0.3: a hit at (4, 2)
    // with the sprite at (1, 2) gives (3, -0.3).
    const Vec3 end(hit.point.x - sp.x, hit.point.y - sp.y - 0.3f, 0);
    DrawTo(lineRender.get(), end);
    DrawTo(lineRenderB.get(), end);
    if (mode != 0) DrawTo(lineRenderA.get(), end);
  }
  // Outside the test above, because the kill ray has its own mask and must run even when the drawn
  // beam meets nothing.
  if (mode == 0) hitRay();
}

void LaserBeam::hitRay() {
  Physics2D* physics = Physics2D::Of(gameObject().world());
  RaycastHit2D hit;
  if (physics) hit = physics->Raycast(RayOrigin(), RayDirection(), layerMask2);
  // A live beam gets here every frame and would start a clip each time, so only single shots
  // sound. They do so before the hit is judged, so a miss is heard too.
  if (mode != 0 && audible)
    if (Manager* m = Manager::instance()) m->RandomizeSfx(laserSound1.IsSet(), {&laserSound2, &laserSound3, &laserSound4});
  // Only the first collider on layerMask2 counts; one with another tag in front of her stops the
  // ray.
  if (!hit || hit.tag != "player") return;
  Player* p = playerScript.get();
  if (p && !p->protection) p->LaserDeath();
}

void LaserBeam::Activate() {
  // Must be set before Active starts, which otherwise goes on into the pattern loop. Mode 1 also
  // keeps a pattern already running from firing.
  boss = true;
  mode = 1;
  StartRoutine(Active());
}

void LaserBeam::ShotCommand() {
  if (Animator* a = animator.get()) a->SetTrigger("shot");
}

void LaserBeam::Deactivate() {
  // Mode 1 ends the kill ray cast from Update and makes a running pattern skip its shots, though
  // its loop keeps counting steps.
  mode = 1;
  if (Animator* a = animator.get()) a->SetTrigger("deactivate");
}

Routine LaserBeam::Puzzle() {
  // The beam is live from here on, before the second orb appears.
  mode = 0;
  if (Animator* a = animator.get()) a->SetTrigger("puzzle");
  if (GameObject* o = orb.get()) o->SetActive(true);
  co_await Wait(kOrbDelay);
  if (GameObject* o = orbB.get()) o->SetActive(true);
}

Routine LaserBeam::Active() {
  if (Animator* a = animator.get()) a->SetTrigger("activate");
  if (GameObject* o = orb.get()) o->SetActive(true);
  co_await Wait(kOrbDelay);
  if (GameObject* o = orbB.get()) o->SetActive(true);
  if (boss) co_return;
  if (laserLoop.empty()) co_return;  // nothing to fire
  for (size_t step = 0;;) {
    co_await Wait(kStep);
    // The wait comes before each step, so the pattern true, false, false first fires 0.88 seconds
    // after the second orb and then every 2.64.
    if (laserLoop[step] && mode != 1) ShotCommand();
    if (++step < laserLoop.size()) continue;
    // boss is looked at again only here, so a laser taken over midway counts its pass to the end,
    // silently because of mode 1.
    if (boss) co_return;
    step = 0;
  }
}

namespace {

// A laser that cannot reach the player kills no one, and an empty pattern never fires: both
// look alive on screen, so the author hears of them.
void CheckLasers(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  std::vector<LaserBeam*> lasers;
  in.engine.world().FindObjectsOfType(lasers, true);
  for (LaserBeam* l : lasers) {
    const std::string where = "object '" + l->gameObject().Path() + "', LaserBeam";
    if (!l->playerScript.IsSet()) out.push_back({true, where + ".playerScript: not set, so the laser never kills"});
    // Only mode 2 is tested, since Start sends no other mode into the pattern loop.
    if (l->mode == 2 && l->laserLoop.empty()) out.push_back({false, where + ".laserLoop: empty, so the pattern never fires"});
  }
}

}  // namespace

WB_LEVEL_CHECK(lasers, "lasers", CheckLasers)

}  // namespace wb
