// Level checks and the two level tools: what passes, what fails and what the author is told.
#include <gtest/gtest.h>

#include <cstdio>

#include "board/level_check.hpp"
#include "tests/solver_support.hpp"

using namespace wb;

namespace {

struct Result {
  int code;
  std::string output;
};

Result RunTool(const std::string& tool, const std::string& args) {
  std::string cmd = tool + " " + args + " 2>/dev/null";
  Result r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const std::string kAssets = WB_SOURCE_ASSETS;
const std::string kCrypt = std::string(WB_TEST_FIXTURES) + "/solver/levels/crypt.json";

bool Mentions(const levels::Report& r, const std::string& text, bool error) {
  for (const auto& p : r.problems)
    if (p.error == error && p.text.find(text) != std::string::npos) return true;
  return false;
}

class LevelCheck : public ::testing::Test {
 protected:
  wbtest::TempDir dir;
  levels::Report Check(const std::string& file) {
    Jsons().Clear();
    levels::Options o;
    o.dataDir = dir.path();
    return levels::CheckScene(file, o);
  }
  std::string Board(const std::vector<std::string>& rows, int will, const nlohmann::json& extra = nlohmann::json::array()) {
    return dir.Write("level.json", wbtest::SolverScene(rows, will, extra).dump());
  }
};

TEST_F(LevelCheck, ASolvableBoardPassesWithItsSlack) {
  levels::Report r = Check(kCrypt);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.board && r.goal);
  ASSERT_TRUE(r.solution && r.solution->solved);
  EXPECT_EQ(r.slack(), 1);
  EXPECT_FALSE(Mentions(r, "spare points", false));

  // Generous budgets pass with a note; unlimited will has no slack to speak of.
  r = Check(Board({"#######", "#P.s.G#", "#######"}, 12));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.slack(), 5);
  EXPECT_TRUE(Mentions(r, "5 spare points of will", false));
  r = Check(Board({"#######", "#P.s.G#", "#######"}, 60));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.slack(), std::nullopt);
}

TEST_F(LevelCheck, ABoardThatCannotBeWonFails) {
  levels::Report r = Check(Board({"#######", "#P.s.G#", "#######"}, 3));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Mentions(r, "no solution within 3 will", true));
  EXPECT_TRUE(Mentions(r, "tiles from the goal", true));

  // A budget too small to finish the search is a failure too, not a pass.
  levels::Options o;
  o.dataDir = dir.path();
  o.solve.maxStates = 10;
  r = levels::CheckScene(kCrypt, o);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Mentions(r, "the search stopped", true));
}

TEST_F(LevelCheck, BrokenScenesAndMissingFilesAreNamed) {
  levels::Report r = Check(dir.Write("broken.json", "{ \"objects\": [ "));
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.loaded);
  EXPECT_TRUE(Mentions(r, "broken.json", true));

  r = Check(dir.Write("ref.json", R"({ "objects": [ { "name": "A", "components": [
      { "type": "Asset", "boneSplash": "#Nobody" } ] } ] })"));
  EXPECT_FALSE(r.loaded);
  EXPECT_TRUE(Mentions(r, "no object '#Nobody'", true));

  // Files named by scene values are looked for, and templates are built to check them too.
  r = Check(Board({"#####", "#PG.#", "#####"}, 5,
                  nlohmann::json::array({{{"name", "Decor"},
                                          {"components", {{{"type", "SpriteRenderer"}, {"sprite", "art/board/none.svg"}},
                                                          {{"type", "Asset"},
                                                           {"boneSplash", "templates/fx/none.json"},
                                                           {"hitVfx", {"templates/fx/hit.json", "scenes/test_board.json"}},
                                                           {"kickedSound2", "sfx/none.ogg"}}}}}})));
  EXPECT_TRUE(r.loaded);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Mentions(r, "object 'Decor', SpriteRenderer field 'sprite': picture 'art/board/none.svg' does not exist", true));
  EXPECT_TRUE(Mentions(r, "field 'boneSplash': template 'templates/fx/none.json' does not exist", true));
  EXPECT_TRUE(Mentions(r, "field 'kickedSound2': sound clip 'sfx/none.ogg' does not exist", true));
  EXPECT_TRUE(Mentions(r, "field 'hitVfx': template 'scenes/test_board.json'", true));
  EXPECT_FALSE(Mentions(r, "hit.json", true)) << "a good template passes";
}

TEST_F(LevelCheck, ChecksOfOtherPartsRunOnEveryScene) {
  // A check registered the way another part adds one: it sees the loaded scene.
  static const bool registered = levels::RegisterCheck("test marks", [](const levels::CheckInput& in, std::vector<levels::Problem>& out) {
    if (in.scene.value("name", "") != "Marked") return;
    out.push_back({true, "line 7 of the marked file is missing"});
    out.push_back({false, std::to_string(in.engine.world().objects().size()) + " objects seen"});
  });
  ASSERT_TRUE(registered);
  nlohmann::json scene = wbtest::SolverScene({"#####", "#PG.#", "#####"}, 5);
  scene["name"] = "Marked";
  levels::Report r = Check(dir.Write("marked.json", scene.dump()));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Mentions(r, "test marks: line 7 of the marked file is missing", true));
  EXPECT_TRUE(Mentions(r, "test marks: ", false));
  EXPECT_TRUE(Check(kCrypt).ok()) << "other scenes are left alone";
}

TEST_F(LevelCheck, TheToolsReportLikeThis) {
  const std::string unsolvable = Board({"#######", "#P.s.G#", "#######"}, 3);
  Result r = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " " + kCrypt + " " + unsolvable);
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("ok   " + kCrypt + ": 28 turns, slack 1 of 32 will"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("FAIL " + unsolvable + ": cannot be won"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 scene(s) checked, 2 with a board, 1 failure(s)"), std::string::npos) << r.output;
  EXPECT_EQ(RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " " + kCrypt).code, 0);
  EXPECT_EQ(RunTool(WB_CHECK_LEVELS, "--frobnicate").code, 2);

  r = RunTool(WB_SOLVE, "--assets " + kAssets + " " + kCrypt);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("solution: RRRRRRDRRUDDDDLLLLLLDDLLLLLL\nturns: 28\nwill left: 1 of 32\nstates explored: "),
            std::string::npos)
      << r.output;
  r = RunTool(WB_SOLVE, "--assets " + kAssets + " " + unsolvable);
  EXPECT_EQ(r.code, 3) << r.output;
  EXPECT_NE(r.output.find("no solution within 3 will"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("furthest progress: "), std::string::npos) << r.output;
  r = RunTool(WB_SOLVE, "--assets " + kAssets + " " + dir.Write("broken.json", "[1,"));
  EXPECT_EQ(r.code, 1);
}

}  // namespace
