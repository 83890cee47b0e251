// The memory of read lines, cleared when another scene than the last one loads.
#include "dialogue/read_lines.hpp"

namespace wb {

WB_SYSTEM(ReadLines, 60)

void ReadLines::SceneLoaded() {
  const std::string& now = engine_.ActiveSceneFile();
  if (now == scene_) return;  // the level restarted
  scene_ = now;
  steps_.clear();
}

}  // namespace wb
