// wb_check_levels: every board scene of the build list loads, resolves, and can be won within its will.
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "platform/engine.hpp"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: wb_check_levels [--assets DIR] [--build LIST]\n"
               "  LIST defaults to build.json in the assets; exit 0 when every board passes\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets, list = "build.json";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc)
      assets = argv[++i];
    else if (a == "--build" && i + 1 < argc)
      list = argv[++i];
    else
      return Usage();
  }
  wb::EngineConfig cfg;
  cfg.headless = true;
  if (!assets.empty()) cfg.assetsRoot = assets;
  std::vector<std::string> scenes;
  std::string root;
  {
    wb::Engine probe(cfg);
    root = probe.config().assetsRoot;
    const std::string path = probe.AssetPath(list);
    if (!probe.LoadBuildList(path)) {
      std::fprintf(stderr, "%s: the build list could not be read\n", path.c_str());
      return 1;
    }
    scenes = probe.buildList();
  }

  int failures = 0, boards = 0;
  for (size_t i = 0; i < scenes.size(); ++i) {
    const std::string file = root + "/" + scenes[i];
    const std::string label = "[" + std::to_string(i) + "] " + scenes[i];
    nlohmann::json j;
    try {
      std::ifstream in(file);
      if (!in) throw std::runtime_error("cannot be opened");
      j = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
      std::printf("FAIL %s: %s\n", label.c_str(), e.what());
      ++failures;
      continue;
    }
    if (!j.is_object() || !j.contains("board")) {
      std::printf("skip %s: no board\n", label.c_str());
      continue;
    }
    ++boards;
    wb::solver::Extracted ex = wb::solver::LoadLevelFile(file, root);
    if (!ex.level) {
      std::printf("FAIL %s: %s\n", label.c_str(), ex.error.c_str());
      ++failures;
      continue;
    }
    for (const auto& n : ex.notes) std::printf("     %s: note: %s\n", label.c_str(), n.c_str());
    const wb::solver::Level& level = *ex.level;
    if (level.goal.cells.empty()) {
      std::printf("ok   %s: loads; no goal, so not solved\n", label.c_str());
      continue;
    }
    const wb::solver::Solution s = wb::solver::Solve(level);
    if (!s.solved) {
      std::printf("FAIL %s: no solution within %d will (%llu states); closest %d tiles from the goal after %s\n",
                  label.c_str(), level.will, static_cast<unsigned long long>(s.explored), s.closestDistance,
                  wb::solver::Solution::MovesText(s.closestMoves).c_str());
      ++failures;
      continue;
    }
    std::printf("ok   %s: %zu turns, slack %d of %d will, %llu states: %s\n", label.c_str(), s.moves.size(),
                s.willLeft, level.will, static_cast<unsigned long long>(s.explored), s.MovesText().c_str());
  }
  std::printf("%d board scene(s) checked, %d failure(s)\n", boards, failures);
  return failures ? 1 : 0;
}
