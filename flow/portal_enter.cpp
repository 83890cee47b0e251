// Leaving a level through its exit portal.
#include "flow/portal_enter.hpp"

#include "board/kinds.hpp"
#include "board/player.hpp"
#include "manager/manager.hpp"
#include "platform/physics.hpp"
#include "platform/render.hpp"

namespace wb {

// Handles the exit in one trigger call: the player is frozen, the music gets an empty clip and the
// mask turns opaque, then a routine waits before loading the scene at the next build index.
WB_REGISTER(portalEnter)

void portalEnter::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("playerScript", playerScript);
  v("blackoutMask", blackoutMask);
}

void portalEnter::OnTriggerEnter2D(Collider2D& other) {
  if (KindOf(other.gameObject()) != BoardKind::Player) return;
  // Each reference is checked on its own, so an unset one skips only its own effect and the
  // routine still starts.
  if (Player* p = playerScript.get()) {
    p->frozen = true;
    p->unMenuable = true;
  }
  if (Manager* m = Manager::instance())
    if (AudioSource* music = m->musicSource.get()) music->SetClip(ClipRef{});
  if (SpriteRenderer* mask = blackoutMask.get()) mask->color.a = 1;
  StartRoutine(NextLvl());
}

Routine portalEnter::NextLvl() {
  co_await Wait(2.0);
  Engine& e = Engine::Current();
  e.LoadSceneWithin(e.ActiveSceneIndex() + 1, "the exit portal '" + gameObject().Path() + "'");
}

}  // namespace wb
