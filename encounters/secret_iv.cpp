// The inscription stage's secret: arming by the flames and the slide on an up press during her turn.
#include "encounters/secret_iv.hpp"

#include "board/player.hpp"
#include "manager/manager.hpp"
#include "platform/input.hpp"
#include "platform/physics.hpp"

namespace wb {

WB_REGISTER(secret_IV)

void secret_IV::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
  v("inscription", inscription);
  v("flames", flames);
  v("active", active);
}

void secret_IV::Arm() {
  if (GameObject* f = flames.get()) f->SetActive(true);
  active = true;
}

void secret_IV::OnTriggerEnter2D(Collider2D& other) {
  const Player* p = player.get();
  if (!p) return;
  const std::string& tag = other.gameObject().tag;
  // A stone pushed in costs her the kick's point still to come; a step in costs the step and the
  // press after it, so she needs one more.
  if (tag == "unBreakable" && p->will >= 2) Arm();
  if (tag == "player" && p->will >= 3) Arm();
}

void secret_IV::Update() {
  const Player* p = player.get();
  Manager* m = Manager::instance();
  if (!p || !m || p->will < 1 || !active) return;
  if (Input::Get().GetAxisRaw(Axis::Vertical) <= 0 || !m->playerTurn) return;
  active = false;
  if (GameObject* i = inscription.get()) {
    Vec3 at = i->transform.position();
    at.x += kSlide;
    i->transform.SetPosition(at);
  }
}

}  // namespace wb
