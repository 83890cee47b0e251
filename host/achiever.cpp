// Achievement unlocks behind the manager's flag and the service's ready state.
#include "host/achiever.hpp"

#include "board/kinds.hpp"
#include "manager/manager.hpp"
#include "platform/achievements.hpp"
#include "platform/physics.hpp"

namespace wb {

WB_REGISTER(Achiever)

void UnlockAchievement(const std::string& id) {
  Manager* m = Manager::instance();
  if (!m || !m->steam) return;  // the service is not even asked
  AchievementService& s = AchievementService::Get();
  if (!s.IsInitialized()) return;
  s.SetAchievement(id);
  s.StoreStats();
}

void Achiever::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("achievement", achievement);
}

void Achiever::OnTriggerEnter2D(Collider2D& other) {
  if (KindOf(other.gameObject()) == BoardKind::Player) UnlockAchievement(achievement);
}

}  // namespace wb
