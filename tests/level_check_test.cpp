// Level checks and the two level tools: what passes, what fails and what the author is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "board/level_check.hpp"
#include "tests/solver_support.hpp"

using namespace wb;

namespace {

using Result = wbtest::CommandResult;

Result RunTool(const std::string& tool, const std::string& args) {
  return wbtest::RunCommand(tool + " " + args + " 2>/dev/null");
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
  levels::Report Check(const std::string& file, std::optional<int> maxSlack = {}) {
    levels::Options o;
    o.dataDir = dir.path();
    o.maxSlack = maxSlack;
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

// The shipped levels are held to a budget of spare will: more fails, up to it passes.
TEST_F(LevelCheck, ABudgetOfSpareWillFailsGenerousLevels) {
  const std::string level = Board({"#######", "#P.s.G#", "#######"}, 9);  // 7 turns: 2 to spare
  EXPECT_TRUE(Check(level, 2).ok());
  levels::Report r = Check(level, 1);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Mentions(r, "2 spare points of will; at most 1 are allowed", true));
  EXPECT_TRUE(Check(Board({"#######", "#P.s.G#", "#######"}, 60), 0).ok()) << "unlimited will has no slack";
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

// A board whose goal says `elements` from a line file of three lines (nullptr: a file that
// is not there); `second` adds a goal that sleeps until later in the level.
class DialogueLevelCheck : public LevelCheck {
 protected:
  std::string DialogueBoard(const nlohmann::json& elements, const char* lines,
                            const nlohmann::json& second = nullptr, const std::string& name = "talk.json") {
    using nlohmann::json;
    auto lineFile = [&](const std::string& file, const char* text) {
      if (!text) return std::string("local/none/") + file;
      return std::filesystem::relative(dir.Write(file, text), kAssets).string();
    };
    txtDir = lineFile("lines.json", lines);
    json scene = wbtest::SolverScene({"#####", "#PG.#", "#####"}, 5);
    scene["board"]["legend"]["G"] = {{"template", "templates/goal.json"},
                                     {"id", "Goal"},
                                     {"override", {{"GoalSprite", {{"txtDir", txtDir}, {"dialogueArray", elements}}}}}};
    if (!second.is_null())
      scene["objects"].push_back({{"template", "templates/goal.json"},
                                  {"id", "Later"},
                                  {"name", "Later"},
                                  {"active", false},
                                  {"position", {40, 0, 0}},
                                  {"override", {{"GoalSprite", {{"txtDir", lineFile("later.json", nullptr)},
                                                                {"dialogueArray", second}}}}}});
    return dir.Write(name, scene.dump());
  }
  static nlohmann::json Says(std::vector<nlohmann::json> steps) { return steps; }
  static nlohmann::json Say(std::vector<int> talk, int name, int outcome) {
    return {{"talkText", talk}, {"name", name}, {"outcome", {outcome}}};
  }
  std::string txtDir;
  static constexpr const char* kThree = "Ada\nHello\nGoodbye\n";
};

TEST_F(DialogueLevelCheck, AGoodDialoguePasses) {
  levels::Report r = Check(DialogueBoard(Says({Say({1}, 0, 1), Say({2}, -1, 200)}), kThree));
  EXPECT_TRUE(r.ok()) << (r.problems.empty() ? "" : r.problems[0].text);
  EXPECT_TRUE(r.goal);
  EXPECT_FALSE(Mentions(r, "dialogue: ", true));
  EXPECT_FALSE(Mentions(r, "dialogue: ", false));
}

TEST_F(DialogueLevelCheck, FaultsOfTheDialogueFailTheLevel) {
  struct Case {
    nlohmann::json elements;
    const char* lines;
    const char* message;
  };
  const Case cases[] = {
      {Says({Say({1}, 0, 1), Say({1, 3}, 0, 200)}), kThree, "element 1: talkText line 3 is outside the file (the file has 3 lines)"},
      {Says({Say({1}, 7, 200)}), kThree, "element 0: name line 7 is outside the file"},
      {Says({Say({1}, 0, 200)}), nullptr, "text file is missing"},
      {Says({Say({1}, 0, 4)}), kThree, "element 0: outcome 4 is neither a code nor an element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string file = DialogueBoard(c.elements, c.lines);
    levels::Report r = Check(file);
    EXPECT_TRUE(r.loaded);
    ASSERT_TRUE(r.solution && r.solution->solved) << "only the dialogue is wrong";
    EXPECT_FALSE(r.ok());
    // The scene, the goal, its line file and the element are named.
    EXPECT_TRUE(Mentions(r, "dialogue: " + file + ": goal 'Goal' (" + txtDir + ")", true));
    EXPECT_TRUE(Mentions(r, c.message, true));
  }
}

TEST_F(DialogueLevelCheck, TheCheckSaysWhatTheGoalTellsAtLoad) {
  const std::string file = DialogueBoard(Says({Say({1}, 0, 1), Say({5}, 0, 200)}), kThree);
  levels::Report r = Check(file);
  std::vector<std::string> found;
  for (const auto& p : r.problems)
    if (p.text.rfind("dialogue: ", 0) == 0) found.push_back(p.text.substr(10));
  ASSERT_EQ(found.size(), 1u);

  EngineConfig cfg;
  cfg.dataDir = dir.path();
  Engine e(cfg);
  e.LoadSceneFileNow(file);
  wbtest::Frames(e, 2);
  std::vector<std::string> told;
  for (const auto& l : e.logRecords())
    if (l.line.find("goal 'Goal'") != std::string::npos) told.push_back(l.line);
  EXPECT_EQ(told, found);
}

TEST_F(DialogueLevelCheck, AGoalThatWakesLaterIsCheckedToo) {
  levels::Report r = Check(DialogueBoard(Says({Say({1}, 0, 200)}), kThree, Says({Say({0}, 0, 200)})));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Mentions(r, "goal 'Later' (local/none/later.json): text file is missing", true));
  EXPECT_FALSE(Mentions(r, "goal 'Goal'", true));
}

TEST_F(DialogueLevelCheck, TheToolFailsALevelWithABadLine) {
  const std::string good = DialogueBoard(Says({Say({1}, 0, 200)}), kThree);
  Result r = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " " + good);
  EXPECT_EQ(r.code, 0) << r.output;

  const std::string bad = DialogueBoard(Says({Say({1, 9}, 0, 200)}), kThree, nullptr, "bad.json");
  r = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " " + bad);
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("FAIL " + bad + ": "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("error: dialogue: " + bad + ": goal 'Goal' (" + txtDir +
                          "), element 0: talkText line 9 is outside the file (the file has 3 lines)"),
            std::string::npos)
      << r.output;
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

// A board whose win runs on the machine's clock is not searched: the check passes it and says
// its timed parts are not modelled, and wb_solve says so instead of a solution. The same board
// without the fight's step is searched, and fails, since its goal is walled off.
TEST_F(LevelCheck, AFightOnTimeIsNotSearchedAndSaysSo) {
  const std::vector<std::string> rows = {"#####", "#P#G#", "#####"};
  const nlohmann::json step = nlohmann::json::array(
      {{{"template", "templates/boss/step.json"}, {"name", "Opening"}, {"position", {40, 40, 0}}}});
  const std::string fight = dir.Write("fight.json", wbtest::SolverScene(rows, 99, step).dump());
  const std::string walled = dir.Write("walled.json", wbtest::SolverScene(rows, 99).dump());
  levels::Report r = Check(fight);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.timed && r.goal);
  EXPECT_FALSE(r.solution) << "no search was run";
  EXPECT_TRUE(Mentions(r, "object 'Opening': the machine boss's fight runs on time", false));
  EXPECT_FALSE(Check(walled).ok());

  Result t = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " " + fight);
  EXPECT_EQ(t.code, 0) << t.output;
  EXPECT_NE(t.output.find("ok   " + fight + ": not searched: its timed parts are not modelled"), std::string::npos) << t.output;
  t = RunTool(WB_SOLVE, "--assets " + kAssets + " " + fight);
  EXPECT_EQ(t.code, 3) << t.output;
  EXPECT_NE(t.output.find("not solved: the win depends on time, which the search does not model"), std::string::npos) << t.output;
  EXPECT_EQ(t.output.find("solution:"), std::string::npos) << t.output;
}

}  // namespace
