// The endless stair: the release on any contact, the darkening at 199 and the finishers that keep coming.
#include "encounters/secret_vi.hpp"

#include "board/player.hpp"
#include "encounters/secret_v.hpp"
#include "platform/physics.hpp"
#include "platform/render.hpp"
#include "platform/ui.hpp"

namespace wb {

WB_REGISTER(secret_VI)

void secret_VI::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
  v("playerTransf", playerTransf);
  v("willTxt", willTxt);
  v("chapterTxt", chapterTxt);
  v("frames", frames);
  v("menu", menu);
  v("statue1", statue1);
  v("statue2", statue2);
  v("blackout", blackout);
  v("shadow", shadow);
  v("textAlph", textAlph);
  v("txt", txt);
  v("finisher", finisher);
  v("finisherMove", finisherMove);
}

void secret_VI::Start() { SecretInterface::ReadLines(txt); }

void secret_VI::OnTriggerEnter2D(Collider2D& /*other*/) {
  // Whatever touches the stair, a kicked stone as much as she, lets her go on.
  if (Player* p = player.get()) {
    p->frozen = false;
    p->will = kRaisedTo;
  }
  if (GameObject* m = menu.get()) m->SetActive(false);
}

Vec3 secret_VI::PlayerAt() const {
  const GameObject* t = playerTransf.get();
  return t ? t->transform.position() : transform().position();
}

void secret_VI::Update() {
  if (GameObject* f = finisherMove.get()) f->transform.SetPosition(PlayerAt());
  if (SecretInterface::Due(player.get(), frames)) {
    SecretInterface::Darken(willTxt, chapterTxt, frames, statue1, statue2, blackout, shadow);
    StartRoutine(Ending());
  }
}

Routine secret_VI::Ending() {
  for (;;) {
    co_await Wait(kBeforeFinisher);
    const Vec3 at = PlayerAt();
    finisherMove = ObjectRef(gameObject().world().InstantiateAt(finisher, Vec3(at.x, at.y, 0)));
    co_await Wait(kAfterFinisher);
  }
}

}  // namespace wb
