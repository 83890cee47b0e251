// Saved progress: the furthest scene of the story reached and the one she is in, in progress.json.
#pragma once
#include "platform/engine.hpp"
#include "platform/settings.hpp"

namespace wb {

// Each level of the story records itself when it loads (a scene of the build list past the
// title, not a stand-in, with a player who has will to walk): `scene` is the build index she is in, `furthest` the highest
// reached. The title offers to continue at `scene`; the chapter select marks what is reached.
class Progress : public System, public Store {
 public:
  explicit Progress(Engine& e);
  static Progress& Get();
  void SceneLoaded() override;

  int furthest() const { return GetInt("furthest", 0); }
  int scene() const { return GetInt("scene", 0); }
  // The build index a Continue loads, or -1 when there is nothing to continue (or the stored
  // index is no longer in the build list, or holds a stand-in now).
  int ContinueTarget() const;
  // A stand-in passed on the way is not a level reached: the chapter select shows no star on it.
  bool Reached(int buildIndex) const {
    return buildIndex >= 1 && buildIndex <= furthest() && !engine_.IsStandIn(buildIndex);
  }

 private:
  Engine& engine_;
};

}  // namespace wb
