// Level checks and the two level tools: what passes, what fails and what the author is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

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
// The pause menu's hint searches the board in play within its own budget: every board that offers
// it must be solved so from the start, or the player pays for a hint that never shows.
TEST_F(LevelCheck, TheHintSolvesEachBoardThatOffersItWithinItsOwnBudget) {
  std::ifstream in(kAssets + "/scenes/chapter2.json");
  nlohmann::json scene = nlohmann::json::parse(in);
  struct Case {
    const char* what;
    int maxStates;
    bool dlc;
    bool checked, solved;
  };
  const Case cases[] = {
      {"the shipped budget", 500'000, false, true, true},
      {"a budget its search outgrows", 200, false, true, false},
      {"the bonus chapter's menu, which hides the hint", 200, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene["override"]["Hint"]["SolutionHint"]["maxStates"] = c.maxStates;
    scene["override"]["PauseMenu"]["pauseMenu"]["DLC"] = c.dlc;
    const levels::Report r = Check(dir.Write("hinted.json", scene.dump()));
    ASSERT_TRUE(r.solution && r.solution->solved) << "the board itself stays winnable";
    ASSERT_EQ(bool(r.hint), c.checked);
    EXPECT_EQ(r.ok(), !c.checked || c.solved);
    if (!r.hint) continue;
    EXPECT_EQ(r.hint->maxStates, uint64_t(c.maxStates));
    EXPECT_EQ(r.hint->solved, c.solved);
    EXPECT_EQ(Mentions(r, "hint: its own search finds no way from the start: the search stopped at the state budget of 200 states", true),
              !c.solved);
  }
  // The tool prints what the hint spent, and fails the board it cannot solve.
  scene["override"]["PauseMenu"]["pauseMenu"]["DLC"] = false;
  scene["override"]["Hint"]["SolutionHint"]["maxStates"] = 500'000;
  Result t = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " " + dir.Write("hinted.json", scene.dump()));
  EXPECT_EQ(t.code, 0) << t.output;
  EXPECT_NE(t.output.find("     hint: solved from the start in "), std::string::npos) << t.output;
  EXPECT_NE(t.output.find(" of its 500000 states"), std::string::npos) << t.output;
  scene["override"]["Hint"]["SolutionHint"]["maxStates"] = 200;
  t = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " " + dir.Write("hinted.json", scene.dump()));
  EXPECT_EQ(t.code, 1) << t.output;
  EXPECT_NE(t.output.find("error: hint: its own search finds no way from the start"), std::string::npos) << t.output;
}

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

// The difficulty report -------------------------------------------------------------------------

class Difficulty : public LevelCheck {
 protected:
  solver::Level Level(const std::vector<std::string>& rows, int will) {
    solver::Extracted ex = solver::LoadLevelFile(Board(rows, will), {}, dir.path());
    EXPECT_TRUE(ex.level) << ex.error;
    return ex.level ? *ex.level : solver::Level{};
  }
  static uint64_t Count(const solver::Level& level) {
    solver::SolveOptions o;
    o.countAll = true;
    return solver::Solve(level, o).distinct;
  }
};

// Each distinct board once, however often it is reached, and only those the will gets to.
TEST_F(Difficulty, TheCountOfBoardsIsTheBoardsTheWillReaches) {
  struct Case {
    std::vector<std::string> rows;
    int will;
    uint64_t boards;  // counted by hand: the tiles she can stand on off the goal
  };
  const Case cases[] = {
      {{"#######", "#P...G#", "#######"}, 4, 4},  // the corridor, every tile up to the goal
      {{"#######", "#P...G#", "#######"}, 9, 4},  // more will reaches no new board
      {{"#######", "#....G#", "#.#P#.#", "#######"}, 9, 6},
      {{"#####", "#P..#", "#...#", "#..G#", "#####"}, 6, 8},  // an open room, walked round and back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows[1] + " will " + std::to_string(c.will));
    const solver::Level level = Level(c.rows, c.will);
    EXPECT_EQ(Count(level), c.boards);
  }
  // A corridor where the pruned search passes over boards the count keeps: the count is the board's,
  // not the search's.
  const solver::Level room = Level({"#########", "#.....PG#", "#########"}, 9);
  const solver::Solution pruned = solver::Solve(room);
  EXPECT_EQ(Count(room), 6u);
  EXPECT_LT(pruned.stored, 6u);
  solver::SolveOptions counting;
  counting.countAll = true;
  EXPECT_EQ(solver::Solve(room, counting).MovesText(), pruned.MovesText()) << "counting finds the same best win";
}

// Held to a plain breadth-first walk of Rules::Play on a chapter-sized board with pieces, traps,
// a key and a lock box: every distinct board once, a board reached again with more will not twice.
TEST_F(Difficulty, TheCountMatchesAPlainWalkOfTheRules) {
  solver::Extracted ex = solver::LoadLevelFile(kCrypt, {}, dir.path());
  ASSERT_TRUE(ex.level) << ex.error;
  const solver::Rules rules(*ex.level);
  auto key = [&](const solver::State& s) {
    std::vector<int> k = solver::Signature(*ex.level, s);
    k.erase(k.begin() + 2);  // the will
    return k;
  };
  std::map<std::vector<int>, int> best;
  std::vector<solver::State> queue{rules.Initial()};
  best[key(queue[0])] = queue[0].will;
  bool againWithMore = false;
  for (size_t q = 0; q < queue.size(); ++q) {
    if (queue[q].will <= 0) continue;
    for (int d = 0; d < 4; ++d) {
      solver::State next = queue[q];
      if (rules.Play(next, solver::Dir(d)) != solver::TurnResult::Played) continue;
      auto [it, fresh] = best.emplace(key(next), next.will);
      if (!fresh && it->second >= next.will) continue;
      againWithMore |= !fresh;
      it->second = next.will;
      queue.push_back(next);
    }
  }
  EXPECT_TRUE(againWithMore) << "the board should reach some board again with more will";
  solver::SolveOptions o;
  o.countAll = true;
  const solver::Solution counted = solver::Solve(*ex.level, o);
  EXPECT_EQ(counted.distinct, best.size());
  EXPECT_GT(counted.stored, counted.distinct);
  EXPECT_TRUE(counted.exhausted);

  // Stopped by the budget, the count says so.
  o.maxStates = 50;
  const solver::Solution stopped = solver::Solve(*ex.level, o);
  EXPECT_FALSE(stopped.exhausted);
  EXPECT_NE(stopped.StopText(o).find("state budget of 50 states"), std::string::npos) << stopped.StopText(o);
}

TEST_F(Difficulty, GreedyPlayWalksStraightAtTheGoalAndKicksWhatIsInTheWay) {
  struct Case {
    std::vector<std::string> rows;
    int will;
    bool wins;
    std::string moves;
  };
  const Case cases[] = {
      {{"#######", "#P...G#", "#######"}, 6, true, "RRRR"},
      // Skeletons kicked out of the way: the first breaks on the second, which slides onto the
      // goal and breaks there against the wall on the next kick.
      {{"########", "#P.ss.G#", "########"}, 12, true, "RRRRRRRRR"},
      // Two stones: the first shudders against the second every turn, while the way below is open;
      // the ninth kick finds no will left.
      {{"#######", "#P.ooG#", "#.....#", "#######"}, 8, false, "RRRRRRRRR"},
      // Right and down are as near: the first of left, right, up and down is taken, and the stone
      // kicked to the wall stops greedy play there, a clear way down beside it.
      {{"#####", "#Po.#", "#...#", "#..G#", "#####"}, 6, false, "RRRRRRR"},
      // The distance is walked, round the walls, not measured straight.
      {{"#######", "#P.#..#", "#.##G.#", "#.....#", "#######"}, 8, true, "DDRRRU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows[1]);
    const solver::Level level = Level(c.rows, c.will);
    ASSERT_TRUE(solver::Solve(level).solved);
    std::vector<solver::Dir> moves;
    EXPECT_EQ(levels::GreedyWins(level, &moves), c.wins);
    EXPECT_EQ(solver::Solution::MovesText(moves), c.moves);
  }
}

TEST_F(Difficulty, RandomPlaysAreUniformAndTheSameForASeed) {
  // Walls take a turn when kicked, so in a closed corridor two rights in a row win: 1 in 16.
  const solver::Level walled = Level({"#####", "#P.G#", "#####"}, 2);
  const int wins = levels::RandomWins(walled, 100'000, 7);
  EXPECT_NEAR(wins / 100'000.0, 1.0 / 16, 0.004);
  EXPECT_EQ(levels::RandomWins(walled, 100'000, 7), wins);
  EXPECT_NE(levels::RandomWins(walled, 100'000, 8), wins) << "another seed plays other games";
  // Bumping a void spends nothing, so the move is drawn again among the others: 1 in 4.
  const solver::Level voids = Level({"#vvv#", "#P.G#", "#vvv#"}, 2);
  EXPECT_NEAR(levels::RandomWins(voids, 100'000, 7) / 100'000.0, 1.0 / 4, 0.008);
  // The report plays the fixed seed.
  const levels::Difficulty d = levels::MeasureDifficulty(walled, {}, 1000);
  EXPECT_EQ(d.randomWins, levels::RandomWins(walled, 1000, levels::kRandomSeed));
  EXPECT_EQ(d.plays, 1000);
}

TEST_F(Difficulty, FloorsFailTooEasyBoardsAndWaiversGoOnceMet) {
  EXPECT_FALSE(levels::FloorFor(1, "scenes/prologue.json")) << "the prologue has no floor";
  // Chapters I to III climb to chapter IV's floor, and greedy play wins none of them.
  struct Ramp {
    int index;
    uint64_t states;
    const char* name;
  };
  for (const Ramp& c : {Ramp{2, 300, "chapter I"}, Ramp{3, 1'000, "chapter II"}, Ramp{4, 2'500, "chapter III"}}) {
    SCOPED_TRACE(c.name);
    const std::optional<levels::Floor> f = levels::FloorFor(c.index, "scenes/chapter.json");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->minStates, c.states);
    EXPECT_TRUE(f->greedyLoses && f->rises);
    EXPECT_EQ(f->exempt, "");
    EXPECT_EQ(f->Text().rfind("the floor of " + std::string(c.name) + " boards: at least " + std::to_string(c.states) +
                                  " board states, greedy play loses",
                              0),
              0u)
        << f->Text();
  }
  ASSERT_TRUE(levels::FloorFor(5, "scenes/chapter4.json"));
  EXPECT_EQ(levels::FloorFor(5, "scenes/chapter4.json")->minStates, 5'000u);
  EXPECT_EQ(levels::FloorFor(21, "scenes/bonus1.json")->minStates, 20'000u);
  EXPECT_NE(levels::FloorFor(13, "scenes/secret_last_point.json")->exempt, "");
  EXPECT_EQ(levels::FloorFor(15, "scenes/chapter9.json")->exempt, "");

  levels::Floor floor{5'000, 0.01, true, "chapter IV on", "", {}};
  struct Case {
    uint64_t states;
    int randomWins;  // of 1000
    bool greedyWins;
    std::vector<std::string> waived;
    std::vector<std::string> errors, notes;
  };
  const Case cases[] = {
      {5'000, 10, false, {}, {}, {}},
      {4'999, 11, true, {}, {"4999 board states", "1.10% of random plays win", "greedy play wins it"}, {}},
      {4'999, 0, false, {"states"}, {}, {"4999 board states"}},
      {6'000, 0, false, {"states"}, {"meets its floor's 'states' now"}, {}},
      {6'000, 0, true, {"states", "greedy"}, {"meets its floor's 'states' now"}, {"greedy play wins it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.states) + " states, " + std::to_string(c.randomWins) + " random wins");
    floor.waived = c.waived;
    levels::Difficulty d;
    d.states = c.states;
    d.plays = 1000;
    d.randomWins = c.randomWins;
    d.greedyWins = c.greedyWins;
    const std::vector<levels::Problem> got = levels::HoldToFloor(d, floor);
    size_t errors = 0, notes = 0;
    for (const levels::Problem& p : got) (p.error ? errors : notes)++;
    EXPECT_EQ(errors, c.errors.size());
    EXPECT_EQ(notes, c.notes.size());
    levels::Report r;
    r.problems = got;
    for (const std::string& e : c.errors) EXPECT_TRUE(Mentions(r, e, true)) << e;
    for (const std::string& n : c.notes) EXPECT_TRUE(Mentions(r, n, false)) << n;
  }
}

TEST_F(Difficulty, TheToolReportsItAndHoldsTheListToItsFloors) {
  Result r = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " --difficulty " + kCrypt);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("     difficulty: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("of 100000 random plays win"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 will to spare, greedy play loses"), std::string::npos) << r.output;
  EXPECT_EQ(RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " --floors " + kCrypt).code, 2)
      << "floors go by the place in a list";

  // A list whose chapter IV is a corridor that greedy play walks.
  nlohmann::json list = nlohmann::json::array();
  const std::string easy = std::filesystem::relative(Board({"#######", "#P...G#", "#######"}, 6), kAssets).string();
  for (const char* s : {"scenes/title.json", "scenes/prologue.json", "scenes/chapter1.json", "scenes/chapter2.json",
                        "scenes/chapter3.json"})
    list.push_back(s);
  list.push_back(easy);
  list.push_back("scenes/intermission.json");
  const std::string listFile = dir.Write("build.json", list.dump());
  r = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " --build " + listFile + " --floors");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("error: difficulty: 4 board states within its will; at least 5000 wanted"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("error: difficulty: greedy play wins it"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[6] scenes/intermission.json: won where she starts"), std::string::npos) << r.output;
  // The shipped chapters I to III meet their own floors and say which they are held to.
  for (const char* held : {"[2] scenes/chapter1.json", "[3] scenes/chapter2.json", "[4] scenes/chapter3.json"})
    EXPECT_NE(r.output.find(std::string("ok   ") + held), std::string::npos) << held << "\n" << r.output;
  EXPECT_NE(r.output.find("held to the floor of chapter II boards: at least 1000 board states"), std::string::npos)
      << r.output;

  // A chapter I that falls short of its floor fails in its place, and chapter II after it still
  // has to rise over it.
  nlohmann::json shortList = nlohmann::json::array({"scenes/title.json", "scenes/prologue.json"});
  const std::string room =
      std::filesystem::relative(dir.Write("room.json", wbtest::SolverScene({"#####", "#P..#", "#...#", "#..G#", "#####"}, 6).dump()),
                                kAssets)
          .string();
  shortList.push_back(room);
  shortList.push_back("scenes/intermission.json");
  r = RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " --build " + dir.Write("short.json", shortList.dump()) + " --floors");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("FAIL [2] " + room), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("error: difficulty: 8 board states within its will; at least 300 wanted (the floor of "
                          "chapter I boards)"),
            std::string::npos)
      << r.output;
}

// Each board from chapter IV on reaches more boards than the measured one before it; a board whose
// states are waived is only noted.
TEST_F(Difficulty, BoardsRiseFromChapterToChapter) {
  EXPECT_TRUE(levels::FloorFor(6, "scenes/chapter5.json")->rises);
  EXPECT_FALSE(levels::FloorFor(21, "scenes/bonus1.json")->rises) << "the bonus chapter keeps its own floor";
  EXPECT_TRUE(levels::FloorFor(15, "scenes/chapter9.json")->rises) << "chapter IX rises over VIII";
  EXPECT_FALSE(levels::FloorFor(11, "scenes/ritual.json")->rises) << "a stage between chapters sets no step";
  EXPECT_EQ(levels::FloorFor(11, "scenes/ritual.json")->minStates, 5'000u) << "but keeps its floor";
  levels::Floor floor = *levels::FloorFor(6, "scenes/chapter5.json");
  const levels::Rung before{"[5] scenes/a.json", 10'000};
  struct Case {
    uint64_t states;
    bool waived;
    bool problem, error;
  };
  const Case cases[] = {{10'001, false, false, false}, {10'000, false, true, true}, {9'000, false, true, true},
                        {9'000, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.states) + (c.waived ? " waived" : ""));
    floor.waived = c.waived ? std::vector<std::string>{"states"} : std::vector<std::string>{};
    const std::optional<levels::Problem> p = levels::HoldToRise(before, {"[6] scenes/b.json", c.states}, floor);
    ASSERT_EQ(bool(p), c.problem);
    if (!p) continue;
    EXPECT_EQ(p->error, c.error);
    EXPECT_NE(p->text.find("[6] scenes/b.json reaches " + std::to_string(c.states) +
                           " board states, no more than the 10000 of [5] scenes/a.json"),
              std::string::npos)
        << p->text;
  }

  // Through the tool: two boards of chapter IV on with a timed one between them, which sets no step.
  const std::string room =
      std::filesystem::relative(dir.Write("room.json", wbtest::SolverScene({"#####", "#P..#", "#...#", "#..G#", "#####"}, 6).dump()),
                                kAssets)
          .string();
  const std::string corridor =
      std::filesystem::relative(dir.Write("corridor.json", wbtest::SolverScene({"#######", "#P...G#", "#######"}, 6).dump()),
                                kAssets)
          .string();
  auto run = [&](const std::string& first, const std::string& last) {
    // Stand-ins at I to III, which would otherwise set the step the made-up boards rise over.
    nlohmann::json list = nlohmann::json::array();
    for (const char* s : {"scenes/title.json", "scenes/prologue.json", "scenes/stand_in.json", "scenes/stand_in.json",
                          "scenes/stand_in.json"})
      list.push_back(s);
    list.push_back(first);
    list.push_back("scenes/sample_chain.json");
    list.push_back(last);
    list.push_back("scenes/intermission.json");
    return RunTool(WB_CHECK_LEVELS, "--assets " + kAssets + " --build " + dir.Write("build.json", list.dump()) + " --floors");
  };
  const Result wrong = run(room, corridor);
  EXPECT_EQ(wrong.code, 1) << wrong.output;
  EXPECT_NE(wrong.output.find("error: difficulty: [7] " + corridor + " reaches 4 board states, no more than the 8 of [5] " +
                              room + " before it"),
            std::string::npos)
      << wrong.output;
  const Result right = run(corridor, room);
  EXPECT_EQ(right.output.find("no more than the"), std::string::npos) << right.output;
  EXPECT_NE(right.output.find("[7] " + room), std::string::npos) << right.output;
}

TEST_F(Difficulty, BoardsThatPlayOnTimeOrSpecialWillAreExempt) {
  struct Case {
    std::string file;
    const char* why;
  };
  const Case cases[] = {
      {kAssets + "/scenes/sample_chain.json", "its play depends on time: "},
      {dir.Write("unlimited.json", wbtest::SolverScene({"#######", "#P...G#", "#######"}, 60).dump()),
       "its will of 60 is one of the special values"},
      {dir.Write("raised.json", wbtest::SolverScene({"#######", "#P...G#", "#######"}, 205).dump()),
       "its will of 205 is one of the special values"},
      {kAssets + "/scenes/intermission.json", "won where she starts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    levels::Options o;
    o.dataDir = dir.path();
    o.difficulty = true;
    o.floor = levels::FloorFor(5, "scenes/chapter4.json");
    const levels::Report r = levels::CheckScene(c.file, o);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.difficulty);
    EXPECT_NE(r.exempt.find(c.why), std::string::npos) << r.exempt;
  }
  levels::Options o;
  o.dataDir = dir.path();
  o.difficulty = true;
  o.floor = levels::FloorFor(5, "scenes/chapter4.json");
  const levels::Report measured = levels::CheckScene(Board({"#######", "#P...G#", "#######"}, 6), o);
  ASSERT_TRUE(measured.difficulty);
  EXPECT_EQ(measured.difficulty->states, 4u);
  EXPECT_FALSE(measured.ok()) << "too easy for chapter IV";
}
