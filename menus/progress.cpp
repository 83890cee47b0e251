// Saved progress: recorded as the story's levels load, read by the title and the chapter select.
#include "menus/progress.hpp"

#include <algorithm>

#include "board/player.hpp"

namespace wb {

WB_SYSTEM(Progress, 6)

Progress::Progress(Engine& e)
    : Store(e, "progress.json", Words{"progress", "no saved progress"}), engine_(e) {}

Progress& Progress::Get() { return Engine::Current().Service<Progress>(); }

void Progress::SceneLoaded() {
  const int index = engine_.ActiveSceneIndex();
  if (index < 1) return;  // the title, or a scene file run on its own
  if (engine_.IsStandIn(index)) return;  // a passage on to the next level, not one to come back to
  // A level is a board she walks on her will; the title and the intermission give her none.
  const Player* p = engine_.world().FindObjectOfType<Player>();
  if (!p || p->cutscene || p->will <= 0) return;
  SetInts({{"scene", index}, {"furthest", std::max(index, furthest())}});
}

int Progress::ContinueTarget() const {
  const int s = scene();
  return s >= 1 && s < static_cast<int>(engine_.buildList().size()) && !engine_.IsStandIn(s) ? s : -1;
}

}  // namespace wb
