// The level check of movers placed off the board plane, registered with the other level checks.
#include "board/level_check.hpp"
#include "board/moving.hpp"

namespace wb {

namespace {
void CheckMoversOnThePlane(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  // The game puts such a mover on the plane and plays on; the author still has to fix the file.
  std::vector<Moving*> movers;
  in.engine.world().FindObjectsOfType(movers, true);
  for (Moving* m : movers)
    if (std::string problem = m->PlaneProblem(); !problem.empty()) out.push_back({true, std::move(problem)});
}
}  // namespace

WB_LEVEL_CHECK(movers_on_the_plane, "board plane", CheckMoversOnThePlane)

}  // namespace wb
