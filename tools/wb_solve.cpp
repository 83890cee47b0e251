// wb_solve: the solution of a level's scene file that leaves the most will, as a --moves string for the runner.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "tools/scratch_dir.hpp"

namespace {

// Loads one scene file into a solver level, turns away those the search cannot judge, runs Solve
// and prints either the moves or how far it got. The order of the checks matters: no level ends
// with 1, timed parts with 3, an empty goal with 1, and only then does the search start. Exit code
// 0 means a solution was printed, even if the search stopped early; 2 means bad usage.
int Usage() {
  std::fprintf(stderr,
               "usage: wb_solve [--assets DIR] [--max-states N] [--max-memory MIB] SCENE_FILE\n"
               "  prints the solution that leaves the most will as a --moves string, its turns,\n"
               "  the will left and the states explored; exit 0 solved, 3 no solution, 1 the scene\n"
               "  did not load; the search stops after N states (default 50000000) or when it\n"
               "  would hold more than MIB MiB of memory (default 1536)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets, file;
  wb::solver::SolveOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (a == "--max-states" && i + 1 < argc) {
      char* end = nullptr;
      options.maxStates = std::strtoull(argv[++i], &end, 10);
      if (!end || *end || options.maxStates == 0) return Usage();
    } else if (a == "--max-memory" && i + 1 < argc) {
      if (!wb::solver::ParseMiB(argv[++i], &options.maxBytes)) return Usage();
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (file.empty()) {
      file = a;
    } else {
      // A second scene file is refused rather than replacing the first.
      return Usage();
    }
  }
  if (file.empty()) return Usage();

  wbtools::ScratchDir scratch("wb_solve");
  wb::solver::Extracted ex = wb::solver::LoadLevelFile(file, assets, scratch.path.string());
  if (!ex.level) {
    std::fprintf(stderr, "%s\n", ex.error.c_str());
    return 1;
  }
  for (const auto& n : ex.notes) std::printf("note: %s\n", n.c_str());
  // Refers into ex, so ex has to stay alive until the search and the printing are done.
  const wb::solver::Level& level = *ex.level;
  if (!ex.timed.empty()) {
    std::printf("not solved: the win depends on time, which the search does not model; play the level to prove it\n");
    return 3;
  }
  if (level.goal.cells.empty()) {
    std::fprintf(stderr, "%s: no goal on the board, nothing to solve\n", file.c_str());
    return 1;
  }
  const wb::solver::Solution s = wb::solver::Solve(level, options);
  if (s.solved) {
    std::printf("solution: %s\n", s.MovesText().c_str());
    std::printf("turns: %zu\n", s.moves.size());
    std::printf("will left: %d of %d\n", s.willLeft, level.will);
    std::printf("states explored: %llu\n", static_cast<unsigned long long>(s.explored));
    // Solved but not exhausted means a limit cut the search short after a winning way was found:
    // the moves stand, but the will left may not be the most possible.
    if (!s.exhausted) std::printf("note: %s; a way that leaves more will may be missed\n", s.StopText(options).c_str());
    return 0;
  }
  // Only an exhausted search proves that no solution exists within the will; otherwise the message
  // gives the reason for the stop.
  if (!s.exhausted)
    std::printf("no solution found: %s\n", s.StopText(options).c_str());
  else
    std::printf("no solution within %d will\n", level.will);
  std::printf("states explored: %llu\n", static_cast<unsigned long long>(s.explored));
  // A negative distance means there is no closest position to show, so the line is left out.
  if (s.closestDistance >= 0)
    std::printf("furthest progress: %d tiles from the goal after %zu turns: %s\n", s.closestDistance,
                s.closestMoves.size(), wb::solver::Solution::MovesText(s.closestMoves).c_str());
  return 3;
}
