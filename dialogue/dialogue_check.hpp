// The level check of every goal's dialogue: the same faults the goal tells at load, as errors.
#pragma once
#include <vector>

#include "board/level_check.hpp"

namespace wb {

// Reads each goal's line file, active or not, and reports every authoring fault of its dialogue.
void CheckGoalDialogues(const levels::CheckInput& in, std::vector<levels::Problem>& out);

}  // namespace wb
