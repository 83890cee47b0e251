// The memory of the level she is in, cleared when another scene than the last one loads.
#include "dialogue/level_memory.hpp"

namespace wb {

WB_SYSTEM(LevelMemory, 60)

void LevelMemory::SceneLoaded() {
  const std::string& now = engine_.ActiveSceneFile();
  restarted_ = now == scene_;
  if (restarted_) return;
  scene_ = now;
  steps_.clear();
}

}  // namespace wb
