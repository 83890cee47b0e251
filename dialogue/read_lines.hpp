// The lines read since the level loaded, kept across its restarts and let go on a new level.
#pragma once
#include <string>
#include <unordered_set>

#include "platform/engine.hpp"

namespace wb {

// One per engine. A restart loads the same scene file again and keeps the memory; any other
// scene clears it.
class ReadLines : public System {
 public:
  explicit ReadLines(Engine& engine) : engine_(engine) {}
  static ReadLines* Of(Engine& engine) { return engine.ServiceOrNull<ReadLines>(); }

  // Marks a step read and says whether it had been read before.
  bool Read(const std::string& step) { return !steps_.insert(step).second; }
  bool WasRead(const std::string& step) const { return steps_.count(step) != 0; }
  void SceneLoaded() override;

 private:
  Engine& engine_;
  std::string scene_;
  std::unordered_set<std::string> steps_;
};

}  // namespace wb
