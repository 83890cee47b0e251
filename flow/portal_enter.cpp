// Leaving a level through its exit portal.
#include "flow/portal_enter.hpp"

#include <string>

#include "board/player.hpp"
#include "manager/manager.hpp"
#include "platform/physics.hpp"
#include "platform/render.hpp"

namespace wb {

WB_REGISTER(portalEnter)

void portalEnter::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("playerScript", playerScript);
  v("blackoutMask", blackoutMask);
}

void portalEnter::OnTriggerEnter2D(Collider2D& other) {
  if (other.gameObject().tag != "player") return;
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
  const int next = e.ActiveSceneIndex() + 1;
  const int count = static_cast<int>(e.buildList().size());
  if (next < count) {
    e.LoadScene(next);
    co_return;
  }
  // Past the last scene there is nothing to load; rather than leave the player frozen in the
  // dark, the way on is the title (or, with no build list at all, this scene again).
  Log(e.ActiveSceneFile() + ": the exit portal '" + gameObject().Path() +
      "' leads past the last scene of the build list (" + std::to_string(count) +
      (count == 1 ? " scene" : " scenes") + "); " + (count > 0 ? "back to the title" : "the scene starts again"));
  if (count > 0)
    e.LoadScene(0);
  else
    e.LoadSceneFile(e.ActiveSceneFile());
}

}  // namespace wb
