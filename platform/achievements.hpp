// A desktop storefront's achievement service, as the game sees it: ready or not, set, store.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

// Without a storefront client (this build, headless runs) the service is never initialised
// and the writes go nowhere. Tests switch on the recording backend to see what was asked.
class AchievementService : public System {
 public:
  explicit AchievementService(Engine&) {}
  bool IsInitialized();
  void SetAchievement(const std::string& id);
  void StoreStats();

  // Test backend: reports initialised and records every call.
  void UseRecorder(bool initialized) {
    recording_ = true;
    initialized_ = initialized;
  }
  const std::vector<std::string>& calls() const { return calls_; }
  static AchievementService& Get();

 private:
  bool recording_ = false, initialized_ = false;
  std::vector<std::string> calls_;
};

}  // namespace wb
