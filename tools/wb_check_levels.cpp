// wb_check_levels: every scene of the build list loads and resolves, every board can be won within its will, and the list keeps its rules.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "board/level_check.hpp"
#include "board/solver.hpp"
#include "menus/build_list_check.hpp"
#include "platform/engine.hpp"
#include "tools/scratch_dir.hpp"

namespace {

// Parses the options, gathers the scenes from the build list or the command line, checks them one
// at a time and prints a verdict with details for each. A short-lived engine first supplies the
// assets root and the list's entries; CheckScene then does the work per scene, on a copy of the
// options so that a floor can be set for that scene alone. With --floors, the measured state
// counts also carry over from one board to a later one. Exit is 0 when nothing failed, 1 when
// something did or the list could not be read, and 2 for bad usage.
int Usage() {
  std::fprintf(stderr,
               "usage: wb_check_levels [--assets DIR] [--build LIST] [--max-states N] [--max-memory MIB]\n"
               "                       [--max-slack N] [--difficulty] [--floors] [SCENE_FILE...]\n"
               "  checks the scenes of LIST (a file, or one in the assets: default build.json) and its rules\n"
               "  (stand-ins lead on, fixed indexes hold their scenes, the last leads to the title),\n"
               "  or the files given;\n"
               "  each search stops after N states (default 50000000) or past MIB MiB of memory\n"
               "  (default 1536); --max-slack fails a board that leaves more than N spare points of will;\n"
               "  --difficulty reports how hard each board is: the board states its will reaches, the share of\n"
               "  random plays that win, the will to spare, whether greedy play wins; --floors also fails the\n"
               "  boards of the list from chapter I on that are too easy for their place, or chapters that\n"
               "  reach no more board states than the chapter before them;\n"
               "  every board whose pause menu offers the hint must be solved by the hint's own search\n"
               "  within the hint's own budget;\n"
               "  exit 0 when every one passes, 1 when one fails\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets, list = "build.json";
  std::vector<std::string> files;
  wb::levels::Options options;
  bool floors = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that lacks its value fails the i + 1 test here, falls through to the dash branch
    // and ends in the usage text, so it is not taken for a scene file.
    if (a == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (a == "--build" && i + 1 < argc) {
      list = argv[++i];
    } else if (a == "--max-states" && i + 1 < argc) {
      char* end = nullptr;
      options.solve.maxStates = std::strtoull(argv[++i], &end, 10);
      // strtoull returns 0 when it finds no digits, so the zero test refuses an empty argument as
      // well as a plain 0.
      if (!end || *end || options.solve.maxStates == 0) return Usage();
    } else if (a == "--max-memory" && i + 1 < argc) {
      if (!wb::solver::ParseMiB(argv[++i], &options.solve.maxBytes)) return Usage();
    } else if (a == "--max-slack" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (!end || *end || n < 0) return Usage();
      options.maxSlack = int(n);
    } else if (a == "--difficulty") {
      options.difficulty = true;
    } else if (a == "--floors") {
      // The floors are applied only to boards that have a difficulty measurement, so asking for
      // them switches the measuring on too.
      options.difficulty = floors = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  // Declared before the engine, so the folder outlives it; the destructor removes the folder on
  // every return below.
  wbtools::ScratchDir scratch("wb_check_levels");
  wb::EngineConfig cfg;
  cfg.headless = true;
  cfg.dataDir = scratch.path.string();
  if (!assets.empty()) cfg.assetsRoot = assets;
  std::vector<std::string> labels, entries;
  const bool wholeList = files.empty();  // then the list's own rules are checked too
  std::vector<std::string> listProblems;
  {
    wb::Engine probe(cfg);
    // Read back from the engine, so the scene paths use the root it settled on, also when --assets
    // was not given.
    options.assetsRoot = probe.config().assetsRoot;
    if (wholeList) {
      // A list of the assets by its name there, or any list file on disk.
      const std::string path = std::filesystem::is_regular_file(list) ? list : probe.AssetPath(list);
      // A file on disk took precedence above, so a build.json in the working directory is read
      // before the one in the assets.
      if (!probe.LoadBuildList(path)) {
        std::fprintf(stderr, "%s: the build list could not be read\n", path.c_str());
        return 1;
      }
      // files, entries and labels grow together, so one index reaches the same scene in all three.
      // entries keeps the name as the list has it, without the root, because FloorFor is given
      // that form.
      for (size_t i = 0; i < probe.buildList().size(); ++i) {
        files.push_back(options.assetsRoot + "/" + probe.buildList()[i]);
        entries.push_back(probe.buildList()[i]);
        labels.push_back("[" + std::to_string(i) + "] " + probe.buildList()[i] +
                         (probe.IsStandIn(int(i)) ? " (stand-in)" : ""));
      }
      listProblems = wb::CheckBuildList(probe, list);
    } else {
      labels = files;
    }
  }
  options.dataDir = scratch.path.string();

  // entries is filled only from a build list, and the loop below indexes it when floors is on, so
  // this refusal also keeps that access in range.
  if (floors && !wholeList) {
    std::fprintf(stderr, "--floors holds the boards of a build list to their places in it, so it takes no scene files\n");
    return 2;
  }
  int failures = 0, boards = 0;
  std::vector<std::string> exempt, waived;
  std::optional<wb::levels::Rung> lastRung;  // the measured board the next one must rise over
  for (size_t i = 0; i < files.size(); ++i) {
    wb::levels::Options here = options;
    if (floors) here.floor = wb::levels::FloorFor(int(i), entries[i]);
    wb::levels::Report r = wb::levels::CheckScene(files[i], here);
    const char* label = labels[i].c_str();
    // Boards without a measurement, or whose floor does not ask for a rise, leave lastRung as it
    // was, so the next rising board is compared across them.
    if (r.difficulty && here.floor && here.floor->rises) {
      const wb::levels::Rung rung{labels[i], r.difficulty->states};
      const auto& w = here.floor->waived;
      // The first rising board has nothing to be compared with. If three boards reach 100, 80 and
      // 120 states and the second waives "states", the second is held against 100, and the third
      // against 100 too, not 80.
      if (lastRung)
        if (auto p = wb::levels::HoldToRise(*lastRung, rung, *here.floor)) r.problems.push_back({p->error, "difficulty: " + p->text});
      // A board whose states are waived is not yet where it belongs, so it sets no step for the next.
      if (std::find(w.begin(), w.end(), "states") == w.end()) lastRung = rung;
    }
    boards += r.board;
    std::string summary;
    if (!r.loaded) {
      summary = "does not load";
    } else if (r.timed) {
      summary = "not searched: its timed parts are not modelled, so the story test plays it to prove it";
    } else if (r.solution && r.solution->solved) {
      const wb::solver::Solution& s = *r.solution;
      // An empty slack means there is no will limit to measure against, hence the separate wording
      // below.
      auto spare = r.slack();
      summary = std::to_string(s.moves.size()) + " turns, " +
                (spare ? "slack " + std::to_string(*spare) + " of " + std::to_string(r.will) + " will"
                       : std::string("unlimited will")) +
                ", " + std::to_string(s.explored) + " states: " + s.MovesText();
    } else if (r.solution && !r.solution->exhausted) {
      // This case is caught before the goal branch, so a search that merely ran out of budget is
      // not reported as "cannot be won".
      summary = "not solved within the search's budget";
    } else if (r.goal) {
      summary = "cannot be won";
    } else {
      summary = r.board ? "loads" : "loads; no board";
    }
    std::printf("%s %s: %s\n", r.ok() ? "ok  " : "FAIL", label, summary.c_str());
    if (r.difficulty) {
      const wb::levels::Difficulty& d = *r.difficulty;
      const auto spare = r.slack();
      // A count that stopped early is only a lower bound, hence "at least". RandomShare is a
      // fraction, so a share of 0.005 prints as 0.500%.
      std::printf("     difficulty: %llu board states%s, %d of %d random plays win (%.3f%%), %d will to spare, greedy play %s%s\n",
                  (unsigned long long)d.states, d.stopped.empty() ? "" : " at least", d.randomWins, d.plays,
                  100.0 * d.RandomShare(), spare ? *spare : 0, d.greedyWins ? "wins" : "loses",
                  here.floor ? ("; held to " + here.floor->Text()).c_str() : "");
      if (!d.stopped.empty()) std::printf("     difficulty: the count stopped: %s\n", d.stopped.c_str());
    } else if (!r.exempt.empty()) {
      std::printf("     difficulty: exempt, %s\n", r.exempt.c_str());
      exempt.push_back(std::string(label) + ": " + r.exempt);
    }
    if (r.difficulty && here.floor && !here.floor->waived.empty()) {
      std::string parts;
      for (const std::string& w : here.floor->waived) parts += (parts.empty() ? "" : ", ") + w;
      waived.push_back(std::string(label) + ": " + parts);
    }
    if (r.hint && r.hint->solved)
      std::printf("     hint: solved from the start in %llu of its %llu states\n", (unsigned long long)r.hint->explored,
                  (unsigned long long)r.hint->maxStates);
    for (const auto& p : r.problems) std::printf("     %s: %s\n", p.error ? "error" : "note", p.text.c_str());
    // Counts scenes, not problems: a scene with three errors adds one at most. The list's own
    // rules add one more at most, below.
    failures += !r.ok();
  }
  if (wholeList) {
    std::printf("%s %s: %s\n", listProblems.empty() ? "ok  " : "FAIL", list.c_str(),
                listProblems.empty() ? "stand-ins lead on, fixed indexes hold their scenes, the last leads to the title"
                                     : "breaks the build list's rules");
    for (const auto& p : listProblems) std::printf("     error: %s\n", p.c_str());
    failures += !listProblems.empty();
  }
  if (!exempt.empty()) {
    std::printf("exempt from the difficulty report:\n");
    for (const std::string& e : exempt) std::printf("     %s\n", e.c_str());
  }
  if (!waived.empty()) {
    std::printf("below their floors for now (board/level_check.cpp), waived:\n");
    for (const std::string& w : waived) std::printf("     %s\n", w.c_str());
  }
  std::printf("%zu scene(s) checked, %d with a board, %d failure(s)\n", files.size(), boards, failures);
  // Reduced to 0 or 1 because POSIX systems keep only the low eight bits of an exit status: 256
  // failures returned as they are would read as success.
  return failures ? 1 : 0;
}
