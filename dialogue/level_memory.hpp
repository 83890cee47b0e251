// What the game remembers of the level she is in: the lines read since it loaded, kept across
// its restarts and let go on a new level, and whether this load is such a restart.
#pragma once
#include <string>
#include <unordered_set>

#include "platform/engine.hpp"

namespace wb {

// One per engine. A restart loads the same scene file again and keeps the memory; any other
// scene clears it.
class LevelMemory : public System {
 public:
  explicit LevelMemory(Engine& engine) : engine_(engine) {}
  static LevelMemory* Of(Engine& engine) { return engine.ServiceOrNull<LevelMemory>(); }

  // Marks a step read and says whether it had been read before.
  bool Read(const std::string& step) { return !steps_.insert(step).second; }
  bool WasRead(const std::string& step) const { return steps_.count(step) != 0; }
  // The scene loaded last is the one loaded before it: the level started again.
  bool restarted() const { return restarted_; }
  void SceneLoaded() override;

 private:
  Engine& engine_;
  std::string scene_;
  bool restarted_ = false;
  std::unordered_set<std::string> steps_;
};

}  // namespace wb
