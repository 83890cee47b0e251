// The achievement service: no storefront client in this build; a recorder for tests.
#include "platform/achievements.hpp"

namespace wb {

WB_SYSTEM(AchievementService, 90)

AchievementService& AchievementService::Get() { return Engine::Current().Service<AchievementService>(); }

bool AchievementService::IsInitialized() {
  if (recording_) calls_.push_back("IsInitialized");
  return initialized_;
}

void AchievementService::SetAchievement(const std::string& id) {
  if (recording_) calls_.push_back("SetAchievement " + id);
}

void AchievementService::StoreStats() {
  if (recording_) calls_.push_back("StoreStats");
}

}  // namespace wb
