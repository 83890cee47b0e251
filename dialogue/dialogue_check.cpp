// The level check of every goal's dialogue, registered with the other level checks.
#include "dialogue/dialogue_check.hpp"

#include "dialogue/goal_sprite.hpp"

namespace wb {

void CheckGoalDialogues(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  // Goals that wake later in the level (a second speaker, an epilogue) are checked too.
  std::vector<GoalSprite*> goals;
  in.engine.world().FindObjectsOfType(goals, true);
  for (GoalSprite* g : goals) {
    // The check runs before the first frame, so the goal has not read its lines yet.
    g->LoadLines();
    for (std::string& problem : g->CheckDialogue()) out.push_back({true, std::move(problem)});
  }
}

WB_LEVEL_CHECK(goal_dialogues, "dialogue", CheckGoalDialogues)

}  // namespace wb
