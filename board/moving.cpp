// The grid mover's cast, glide and spike registration.
#include "board/moving.hpp"

#include <algorithm>
#include <cstdio>

#include "board/asset.hpp"
#include "board/kinds.hpp"
#include "board/spikes.hpp"
#include "effects/camera_shake.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"

namespace wb {

// AttemptMove asks Move to cast one tile ahead; a free tile starts the SmoothMovement glide, and a
// blocked one is handed to OnCantMove, which the derived class supplies. The glide runs as a
// routine over several frames, with inMovement set until the mover is placed on its target. Start
// has to come first, as it finds the collider that the cast switches off and the body that the
// glide moves.
WB_REGISTER(Moving)

void Moving::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("blockingLayer", blockingLayer);
  v("lastMove", lastMove);
  v("animator", animator);
  v("cam", cam);
  v("hitVfx", hitVfx);
  v("smallHitVfx", smallHitVfx);
  v("dustVfx", dustVfx);
  v("movemntSound1", movemntSound1);
  v("movemntSound2", movemntSound2);
  v("movemntSound3", movemntSound3);
  v("boxCollider", boxCollider);
  v("rb2D", rb2D);
  v("facing", facing);
  v("inMovement", inMovement);
}

void Moving::Start() {
  animator = GetComponent<Animator>();
  boxCollider = GetComponent<BoxCollider2D>();
  rb2D = GetComponent<Rigidbody2D>();
  // Told once, then put on the plane, where every glide and shudder ends.
  if (std::string problem = PlaneProblem(); !problem.empty()) {
    gameObject().world().engine().Log(problem);
    const Vec3 p = transform().position();
    transform().SetPosition(Vec3(p.x, p.y, 0));
  }
}

std::string Moving::PlaneProblem() const {
  const float z = transform().position().z;
  if (z == 0) return "";
  char value[32];
  // %g drops trailing zeros, so a height of one half reads 0.5 in the message.
  std::snprintf(value, sizeof value, "%g", z);
  const std::string& scene = gameObject().world().engine().ActiveSceneFile();
  return (scene.empty() ? std::string() : scene + ": ") + "object '" + gameObject().Path() + "': position: z is " +
         value + ", off the board plane; a mover stands at z = 0 and is put there";
}

Vec3 Moving::BodyPosition() const {
  if (Rigidbody2D* rb = rb2D.get()) return Vec3(rb->position());
  return transform().position();
}

void Moving::PlaceBody(Vec3 p) {
  if (Rigidbody2D* rb = rb2D.get())
    rb->MovePosition(p.xy());
  else
    transform().SetPosition(p);
}

void Moving::SetFacing(face f) {
  facing = f;
  // The whole scale is replaced, not just its sign, so a mover stands at unit size whichever way
  // it faces.
  transform().localScale = f == face::left ? Vec3(-1, 1, 1) : Vec3(1, 1, 1);
}

bool Moving::Move(int xDir, int yDir, RaycastHit2D& hit) {
  const Vec3 start = transform().position();
  // The target is counted from where the transform stands now and is not rounded to a tile. A move
  // begun in mid-glide would end between tiles, so callers must wait for inMovement to clear, as
  // Player::Update does.
  const Vec3 end(start.x + static_cast<float>(xDir), start.y + static_cast<float>(yDir), 0);
  // The mover's own collider must not stop its own cast.
  BoxCollider2D* own = boxCollider.get();
  if (own) own->SetEnabled(false);
  Physics2D* physics = Physics2D::Of(gameObject().world());
  hit = physics ? physics->Linecast(start.xy(), end.xy(), blockingLayer) : RaycastHit2D{};
  if (own) own->SetEnabled(true);
  if (!hit.object.get()) {
    StartRoutine(SmoothMovement(end));
    return true;
  }
  return false;
}

Routine Moving::SmoothMovement(Vec3 end) {
  inMovement = true;
  if (Manager* m = Manager::instance()) {
    m->RandomizeVfx(dustVfx, transform().position(), false);
    m->RandomizeSfx(movemntSound1.IsSet(), {&movemntSound2, &movemntSound3});
  }
  // Arrival is judged on the board plane alone: a height the glide never changes must not
  // keep it going for ever.
  float sqrRemaining = (transform().position().xy() - end.xy()).SqrMagnitude();
  // The distance is squared, so the loop stops within a tenth of a tile and the last PlaceBody
  // covers the rest.
  while (sqrRemaining > 0.01f) {
    const Vec3 p = BodyPosition();
    // A share of what is left, so the glide slows as it nears. A frame of 1/60 s covers half; one
    // of 0.05 s would give 1.5, and the cap at 1 keeps it from overshooting.
    const float t = std::min(30.f * Time::deltaTime(), 1.f);
    PlaceBody(p + (end - p) * t);
    sqrRemaining = (transform().position().xy() - end.xy()).SqrMagnitude();
    co_await NextFrame();
  }
  PlaceBody(end);
  inMovement = false;
}

void Moving::AttemptMove(int xDir, int yDir) {
  RaycastHit2D hit;
  lastMove = Move(xDir, yDir, hit);
  GameObject* blocker = hit.object.get();
  if (!blocker) return;
  Asset* kicked = blocker->GetComponent<Asset>();
  if (!lastMove) OnCantMove(kicked, xDir, yDir);
}

void Moving::OnTriggerEnter2D(Collider2D& other) {
  if (KindOf(other.gameObject()) != BoardKind::Trap) return;
  if (Spikes* trap = other.gameObject().GetComponent<Spikes>()) trap->victim = ObjectRef(&gameObject());
}

}  // namespace wb
