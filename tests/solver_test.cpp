// Tests of the board model against the engine, the search's answers, and engine replays of solutions.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "platform/runner.hpp"
#include "tests/solver_support.hpp"

using namespace wb::solver;

namespace {

using wbtest::ParseMoves;
using wbtest::SolverBoard;
using wbtest::SolverScene;

size_t Standing(const Level& L, const State& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.piece.size(); ++i) n += s.piece[i] >= 0 && (L.pieces[i].kind != Kind::Chain || s.hits[i] > 0);
  return n;
}

struct RuleCase {
  const char* name;
  std::vector<std::string> rows;
  int will;
  const char* moves;
  int willLeft;
  int pieces;  // pieces still standing
};

// Each board shows one rule; the model's state after the moves must equal what the engine did.
const RuleCase kRules[] = {
    {"stone slides one tile", {"######", "#Po..#", "######"}, 5, "R", 4, 1},
    {"stone shudders against a wall", {"####", "#Po#", "####"}, 5, "RR", 3, 1},
    {"skeleton slides, then breaks against the wall", {"#####", "#Ps.#", "#####"}, 5, "RRRR", 1, 0},
    {"skeleton breaks against a stone", {"######", "#Pso.#", "######"}, 5, "R", 4, 1},
    {"a wall kick is a full turn", {"###", "#P#", "###"}, 5, "RRU", 2, 0},
    {"a void bump costs nothing", {"#####", "#Pv.#", "#####"}, 5, "RRD", 4, 0},
    {"a lowered trap rises under the player: two points", {"#####", "#P^.#", "#####"}, 5, "R", 3, 0},
    {"a raised trap lowers as the player steps on", {"#####", "#Pu.#", "#####"}, 5, "RR", 3, 0},
    {"a static trap hurts every turn", {"####", "#P=#", "####"}, 7, "RRR", 1, 0},
    {"a rising trap breaks a skeleton kicked onto it", {"######", "#Ps^.#", "######"}, 5, "RRR", 1, 0},
    {"a stone on a rising trap stays", {"######", "#Po^.#", "######"}, 5, "R", 4, 1},
    {"a spike hit at one will leaves zero", {"#####", "#P^.#", "#####"}, 1, "R", 0, 0},
    {"key, then the lock box opens and closes behind", {"#########", "#Pk.L..G#", "#########"}, 9, "RRRRRL", 3, 0},
    {"no key: bumping the lock box is free", {"#######", "#P.L.G#", "#######"}, 9, "RRR", 8, 0},
    {"a key taken beside a lock box opens it", {"#########", "#..Lk..P#", "#########"}, 20, "LLLLL", 15, 0},
    {"leaving one box's area for another's locks the first", {"##########", "#Pk.L..L.#", "##########"}, 20, "RRRRR", 15, 0},
    {"armour takes a skull's hit", {"######", "#PaKG#", "######"}, 9, "RRR", 6, 0},
    {"a giant chain takes its hits, then lets her by", {"#####", "#Pg.#", "#####"}, 5, "RRR", 2, 0},
    {"a giant chain with no break points left gives way to one kick", {"#####", "#Ph.#", "#####"}, 5, "RR", 3, 0},
    {"a pillar rides a rising trap unharmed, then breaks against a wall", {"#####", "#Pp^#", "#####"}, 6, "RRR", 3, 0},
    {"a skeleton on a trap from the start breaks when it rises", {"#####", "#P.S#", "#####"}, 5, "R", 4, 0},
    {"a shuddering stone beside a trap does not steal it", {"#####", "#P=o#", "#####"}, 9, "RRRR", 1, 1},
    {"pushing a stone over a key does not take it", {"######", "#Pok.#", "######"}, 5, "RRR", 2, 1},
    {"an igniter kicked over a wave spike leaves it up behind", {"#######", "#PIW..#", "#######"}, 5, "RRR", 2, 1},
    {"a stone kicked over a wave spike leaves it down: she walks over", {"#######", "#PoW..#", "#######"}, 9, "RRRRR", 4, 1},
    {"a wave spike that falls again is not held up: she walks over", {"#######", "#PIV..#", "#######"}, 9, "RRRR", 5, 1},
    {"an igniter kicked round a wave spike never raises it", {"######", "#P.W.#", "#.I..#", "######"}, 9, "DRURRR", 3, 1},
};

// CTest shows the parameter of each case: its name, not its bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleTest : public SolverBoard, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleTest, ModelAgreesWithTheEngine) {
  const RuleCase& c = GetParam();
  LoadScene(c.rows, c.will);
  Rules rules(level);
  State s = rules.Initial();
  for (Dir d : ParseMoves(c.moves)) {
    TurnResult r = rules.Play(s, d);
    ASSERT_NE(r, TurnResult::Died) << c.name;
  }
  EXPECT_EQ(s.will, c.willLeft) << c.name;
  EXPECT_EQ(int(Standing(level, s)), c.pieces) << c.name;
  PlayInEngine(c.moves);
  EXPECT_EQ(WorldSignature(), Signature(level, s)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Board, RuleTest, ::testing::ValuesIn(kRules), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST_F(SolverBoard, LockBoxTurnsAreTheOnesTheEngineTakes) {
  // Through the open box, out of its area (it closes), back in (it opens again).
  LoadScene({"#########", "#Pk.L...#", "#########"}, 20);
  Rules rules(level);
  State s = rules.Initial();
  std::vector<bool> openAfter;
  for (Dir d : ParseMoves("RRRRRL")) {
    rules.Play(s, d);
    openAfter.push_back(s.boxOpen[0]);
  }
  EXPECT_EQ(openAfter, (std::vector<bool>{false, true, true, true, false, true}));
  PlayInEngine("RRRRRL");
  EXPECT_EQ(WorldSignature(), Signature(level, s));
}

TEST_F(SolverBoard, ModelDeathsMatchTheEngine) {
  // A move with no will left, and a skull without armour, both kill.
  LoadScene({"#####", "#P..#", "#####"}, 1);
  Rules rules(level);
  State s = rules.Initial();
  EXPECT_EQ(rules.Play(s, Dir::Right), TurnResult::Played);
  EXPECT_EQ(s.will, 0);
  EXPECT_EQ(rules.Play(s, Dir::Left), TurnResult::Died);
  PlayInEngine("RL");
  EXPECT_TRUE(player()->frozen);

  LoadScene({"#####", "#PK.#", "#####"}, 5);
  Rules skull(level);
  State t = skull.Initial();
  EXPECT_EQ(skull.Play(t, Dir::Right), TurnResult::Died);
  PlayInEngine("R");
  EXPECT_TRUE(player()->frozen);

  // A wave spike an igniter was kicked over stays up: she dies stepping onto it, turns later.
  LoadScene({"########", "#PIW...#", "########"}, 9);
  Rules wave(level);
  State w = wave.Initial();
  for (Dir d : ParseMoves("RRR")) ASSERT_EQ(wave.Play(w, d), TurnResult::Played);
  EXPECT_EQ(wave.Play(w, Dir::Right), TurnResult::Died);
  PlayInEngine("RRRR");
  EXPECT_TRUE(player()->frozen);
}

TEST_F(SolverBoard, ABoardReadInPlayTakesWhatSheStandsInAsEnteredAlready) {
  // She survived the skull on her armour and stands in it: read in play, the next step is
  // safe; read as a scene about to start, the skull would take her again.
  LoadScene({"#######", "#PaK.G#", "#######"}, 9);
  PlayInEngine("RR");
  ASSERT_FALSE(player()->frozen);
  Extracted now = ExtractLevel(engine->world(), false);
  ASSERT_TRUE(now.level) << now.error;
  bool died = true;
  Rules rules(*now.level);
  State s = rules.Initial(nullptr, &died);
  EXPECT_FALSE(died);
  EXPECT_FALSE(s.armored);
  EXPECT_EQ(Solve(*now.level).MovesText(), "RR");

  Extracted fresh = ExtractLevel(engine->world(), true);
  ASSERT_TRUE(fresh.level);
  Rules(*fresh.level).Initial(nullptr, &died);
  EXPECT_TRUE(died);
  EXPECT_FALSE(Solve(*fresh.level).solved);
}

// Unlimited budgets (50 to 199, 300 up) keep their count; a raised one (200 to 299) counts down
// to 199 and stops there, a spike's point included, in the model as in the engine.
TEST_F(SolverBoard, WillIsSpentOnlyOutsideTheUnlimitedBands) {
  struct Case {
    int will, after;
  };
  // R onto the trap, R off it, L back onto it: three turns and two hits, five points.
  const Case cases[] = {{50, 50}, {199, 199}, {200, 199}, {201, 199}, {204, 199}, {205, 200}, {299, 294}, {300, 300}, {666, 666}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.will);
    LoadScene({"#####", "#P^.#", "#####"}, c.will);
    Rules rules(level);
    State s = rules.Initial();
    for (Dir d : ParseMoves("RRL")) rules.Play(s, d);
    EXPECT_EQ(s.will, c.after);
    PlayInEngine("RRL");
    EXPECT_EQ(player()->will, c.after);
    EXPECT_EQ(WorldSignature(), Signature(level, s));
  }
}

TEST_F(SolverBoard, RandomBoardsPlayTheSameInTheModelAndTheEngine) {
  // Small boards of every kind of tile, walked at random: after every turn the model's board
  // must be the engine's, and a death in one must be a death in the other.
  std::mt19937 rng(20261222);
  const std::string tiles = "......sso^^u=kLaKvpgS";
  for (int b = 0; b < 40; ++b) {
    std::vector<std::string> rows(7, std::string(9, '#'));
    for (int y = 1; y < 6; ++y)
      for (int x = 1; x < 8; ++x) rows[y][x] = rng() % 5 == 0 ? '#' : tiles[rng() % tiles.size()];
    rows[1 + rng() % 5][1 + rng() % 7] = 'P';
    std::string board;
    for (auto& r : rows) board += "\n" + r;
    LoadScene(rows, 14);
    Rules rules(level);
    State s = rules.Initial();
    Step(40);
    std::string moves;
    for (int m = 0; m < 20; ++m) {
      const char c = "LRUD"[rng() % 4];
      moves += c;
      const TurnResult r = rules.Play(s, ParseMoves(std::string(1, c))[0]);
      Play(c);
      Settle();
      ASSERT_EQ(player()->frozen, r == TurnResult::Died) << "after " << moves << " on" << board;
      if (r == TurnResult::Died) break;
      ASSERT_EQ(WorldSignature(), Signature(level, s)) << "after " << moves << " on" << board;
    }
  }
}

// Search --------------------------------------------------------------------------------------

Level Load(const std::vector<std::string>& rows, int will, wbtest::TempDir& dir) {
  const std::string file = dir.Write("level.json", SolverScene(rows, will).dump());
  Extracted ex = LoadLevelFile(file, {}, dir.path());
  EXPECT_TRUE(ex.level) << ex.error;
  return ex.level ? *ex.level : Level{};
}

// Straight through the skeleton is 7 turns; around the wall is 8.
const std::vector<std::string> kDetour = {
    "#######",
    "#P.s.G#",
    "#.###.#",
    "#.....#",
    "#######",
};

TEST(Solver, FindsTheShortestSolution) {
  wbtest::TempDir dir;
  Solution s = Solve(Load(kDetour, 9, dir));
  ASSERT_TRUE(s.solved);
  EXPECT_EQ(s.MovesText(), "RRRRRRR");
  EXPECT_EQ(s.willLeft, 2);
  EXPECT_GT(s.explored, 0u);
}

TEST(Solver, ReportsNoSolutionWithTheClosestApproach) {
  wbtest::TempDir dir;
  Level L = Load(kDetour, 6, dir);
  Solution s = Solve(L);
  EXPECT_FALSE(s.solved);
  EXPECT_TRUE(s.exhausted);
  EXPECT_EQ(s.closestDistance, 1);
  auto left = ReplayInModel(L, s.closestMoves);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(s.closestMoves.size(), 5u);
}

TEST(Solver, AmongTheShortestKeepsTheMostWill) {
  // Three turns either way; only the way round the trap avoids its bite.
  wbtest::TempDir dir;
  Solution s = Solve(Load({"#####", "#P^.#", "#..G#", "#####"}, 5, dir));
  ASSERT_TRUE(s.solved);
  EXPECT_EQ(s.moves.size(), 3u);
  EXPECT_EQ(s.MovesText(), "DRR");
  EXPECT_EQ(s.willLeft, 2);
}

// The short way over five static traps costs 12 will; the long way round costs 11.
const std::vector<std::string> kTrapRow = {
    "#######G#",
    "#P=====.#",
    "#.#####.#",
    "#.......#",
    "#########",
};

TEST(Solver, ALaterArrivalWithMoreWillIsKept) {
  wbtest::TempDir dir;
  Level L = Load(kTrapRow, 11, dir);
  Solution s = Solve(L);
  ASSERT_TRUE(s.solved);
  EXPECT_EQ(s.MovesText(), "DDRRRRRRUUU");
  EXPECT_EQ(s.willLeft, 0);
  bool won = false;
  EXPECT_EQ(ReplayInModel(L, s.moves, &won), 0);
  EXPECT_TRUE(won);
}

// The budget is will: with plenty of it the solver still takes the way that spends least,
// even when that way takes more turns (round the traps, or a kick against a wall to wait a beat).
TEST(Solver, SparesWillBeforeTurns) {
  struct Case {
    std::vector<std::string> rows;
    int will;
    std::string moves;
    int left;
  };
  const std::vector<Case> cases = {
      {kTrapRow, 20, "DDRRRRRRUUU", 9},
      {{"#######", "#P^uG.#", "#######"}, 10, "LRRR", 6},
  };
  for (const Case& c : cases) {
    wbtest::TempDir dir;
    Level L = Load(c.rows, c.will, dir);
    Solution s = Solve(L);
    ASSERT_TRUE(s.solved) << c.moves;
    EXPECT_EQ(s.MovesText(), c.moves);
    EXPECT_EQ(s.willLeft, c.left) << c.moves;
    bool won = false;
    EXPECT_EQ(ReplayInModel(L, s.moves, &won), c.left);
    EXPECT_TRUE(won);
  }
}

TEST(Solver, AStateBudgetStopsTheSearch) {
  wbtest::TempDir dir;
  SolveOptions o;
  o.maxStates = 5;
  Solution s = Solve(Load(kDetour, 9, dir), o);
  EXPECT_FALSE(s.solved);
  EXPECT_FALSE(s.exhausted);
  EXPECT_EQ(s.stop, Stop::States);
  EXPECT_EQ(s.stored, 5u);
  EXPECT_EQ(s.StopText(o), "the search stopped at the state budget of 5 states");
}

// An open 40 x 40 floor strewn with stones and skeletons, the goal walled off: far more boards
// than a few MiB hold, each of them some 600 bytes long.
Level StrewnField() {
  Level L;
  L.width = L.height = 40;
  L.fixed.assign(L.width * L.height, -1);
  std::mt19937 rng(3);
  for (int c = 0; c < L.width * L.height; ++c) {
    const int x = c % L.width, y = c / L.width;
    if (x == 0 || y == 0 || x == L.width - 1 || y == L.height - 1 || (x >= 36 && y >= 36 && (x == 36 || y == 36)))
      L.fixed[c] = static_cast<int8_t>(Kind::Wall);
    else if (c != L.Cell(1, 1) && x < 36 && rng() % 5 == 0)
      L.pieces.push_back({rng() % 2 ? Kind::Stone : Kind::Skeleton, c, 0});
  }
  L.player = L.Cell(1, 1);
  L.goal.cells = {L.Cell(38, 38)};
  L.will = 40;
  return L;
}

// However small the budget, the search stops within it, says so, and has stored the states
// that memory held: a board, a record word and a table slot each at the least.
TEST(Solver, AMemoryBudgetStopsTheSearchWithinIt) {
  const Level L = StrewnField();
  ASSERT_GT(L.pieces.size(), 250u);
  const uint64_t boardBytes = 2 * L.pieces.size();
  struct Case {
    uint64_t maxBytes;
    const char* says;
  };
  const Case cases[] = {
      {uint64_t(1) << 20, "the search stopped at the memory budget of 1 MiB after "},
      {uint64_t(5) << 19, "the search stopped at the memory budget of 2.50 MiB after "},
      {uint64_t(3) << 20, "the search stopped at the memory budget of 3 MiB after "},
  };
  uint64_t last = 0;  // the budgets rise
  for (const Case& c : cases) {
    SolveOptions o;
    o.maxBytes = c.maxBytes;
    o.maxStates = 1'000'000;  // far past what the memory holds
    const Solution s = Solve(L, o);
    EXPECT_FALSE(s.solved) << c.says;
    EXPECT_FALSE(s.exhausted) << c.says;
    EXPECT_EQ(s.stop, Stop::Memory) << c.says;
    EXPECT_LE(s.peakBytes, c.maxBytes) << c.says;
    EXPECT_GE(s.peakBytes, s.stored * (boardBytes + 16)) << c.says;
    EXPECT_GT(s.peakBytes, c.maxBytes / 2) << c.says << ": most of the budget goes to states";
    EXPECT_EQ(s.StopText(o), c.says + std::to_string(s.stored) + " states");
    EXPECT_FALSE(s.closestMoves.empty()) << c.says << ": what came closest is still told";
    EXPECT_GT(s.stored, last) << c.says << ": a larger budget holds more";
    last = s.stored;
  }
}

// A budget too small for even the level's tables stops before the first turn.
TEST(Solver, ABudgetBelowTheLevelsTablesExploresNothing) {
  SolveOptions o;
  o.maxBytes = 1024;
  const Solution s = Solve(StrewnField(), o);
  EXPECT_EQ(s.stop, Stop::Memory);
  EXPECT_EQ(s.explored, 0u);
  EXPECT_EQ(s.stored, 0u);
  EXPECT_LE(s.peakBytes, o.maxBytes);
}

TEST(Solver, MaxMemoryArgumentsAreWholeMiB) {
  const struct {
    const char* text;
    bool ok;
    uint64_t bytes;
  } cases[] = {{"1", true, 1u << 20}, {"1536", true, uint64_t(1536) << 20}, {"0", false, 0}, {"-4", false, 0},
               {"2x", false, 0},      {"", false, 0},                       {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    uint64_t bytes = 7;
    EXPECT_EQ(ParseMiB(c.text, &bytes), c.ok) << c.text;
    EXPECT_EQ(bytes, c.ok ? c.bytes : 7) << c.text;
  }
}

TEST(SolverScene, BadScenesAreReportedWithTheirFile) {
  wbtest::TempDir dir;
  const std::string broken = dir.Write("broken.json", "{ \"objects\": [ { \"template\": \"templates/none.json\" } ] }");
  Extracted ex = LoadLevelFile(broken, {}, dir.path());
  EXPECT_FALSE(ex.level);
  EXPECT_NE(ex.error.find("none.json"), std::string::npos) << ex.error;

  const std::string empty = dir.Write("empty.json", "{ \"objects\": [] }");
  ex = LoadLevelFile(empty, {}, dir.path());
  EXPECT_FALSE(ex.level);
  EXPECT_NE(ex.error.find("empty.json"), std::string::npos) << ex.error;
  EXPECT_NE(ex.error.find("no player"), std::string::npos) << ex.error;
}

// Engine replays ------------------------------------------------------------------------------

struct Replay {
  std::string error;
  int x = 0, y = 0, will = -1;
  bool goalCame = false;  // a goal stands on her: a solved pillar puzzle brought it
};

// Runs the moves the way `willbound --headless --moves` does and reads where the player ended.
Replay RunInEngine(const std::string& file, const std::string& moves, const std::string& dataDir) {
  Replay r;
  bool player = false;
  r.error = wbtest::RunScript(file, 0, moves, dataDir, {}, [&](wb::Engine& e) {
    const wb::Player* p = e.world().FindObjectOfType<wb::Player>();
    if (!(player = p != nullptr)) return;
    r.x = int(std::lround(p->transform().position().x));
    r.y = int(std::lround(p->transform().position().y));
    r.will = p->will;
    for (const wb::GameObject* g : FindGoals(e.world()))
      r.goalCame = r.goalCame || (g->transform.position() - p->transform().position()).Magnitude() < 0.01f;
  });
  if (!player) r.error += " no player at the end";
  return r;
}

void ExpectEngineAgrees(const std::string& file, const std::string& dataDir) {
  Extracted ex = LoadLevelFile(file, {}, dataDir);
  ASSERT_TRUE(ex.level) << ex.error;
  ASSERT_FALSE(ex.level->goal.cells.empty()) << file;
  Solution s = Solve(*ex.level);
  ASSERT_TRUE(s.solved) << file;
  Replay r = RunInEngine(file, s.MovesText(), dataDir);
  ASSERT_EQ(r.error, "") << file;
  const Level& L = *ex.level;
  const bool reached = L.goal.Contains(L.Cell(r.x, r.y));
  EXPECT_TRUE(reached || (L.pillarsToWin > 0 && r.goalCame))
      << file << ": the player ended at " << r.x << "," << r.y << " after " << s.MovesText();
  EXPECT_EQ(r.will, s.willLeft) << file << " after " << s.MovesText();
}

TEST(SolverReplay, EveryShippedBoardIsWonInTheEngineWithThePredictedWill) {
  wbtest::TempDir dir;
  wb::EngineConfig cfg;
  cfg.dataDir = dir.path();
  wb::Engine probe(cfg);
  ASSERT_TRUE(probe.LoadBuildList(probe.AssetPath("build.json")));
  // The build list, and the scenes shipped beside it for trying things out.
  const std::string root = probe.config().assetsRoot;
  std::set<std::string> names(probe.buildList().begin(), probe.buildList().end());
  for (const auto& e : std::filesystem::directory_iterator(root + "/scenes"))
    if (e.path().extension() == ".json") names.insert("scenes/" + e.path().filename().string());
  int boards = 0;
  for (const std::string& name : names) {
    const std::string file = root + "/" + name;
    nlohmann::json j = wbtest::PackagedJson(root, name);
    if (!j.contains("board")) continue;
    Extracted ex = LoadLevelFile(file, {}, dir.path());
    if (!ex.level || ex.level->goal.cells.empty() || !ex.timed.empty()) continue;  // a fight on time is played in the story test
    ++boards;
    SCOPED_TRACE(file);
    ExpectEngineAgrees(file, dir.path());
  }
  EXPECT_GE(boards, 1);
  // The test board has no goal of its own yet: play it with one added in its far room.
  nlohmann::json board = wbtest::PackagedJson(probe.config().assetsRoot, "scenes/test_board.json");
  board["objects"].push_back({{"name", "Goal"},
                              {"tag", "goal"},
                              {"position", {11, 7, 0}},
                              {"components", {{{"type", "BoxCollider2D"}, {"isTrigger", true}}}}});
  ExpectEngineAgrees(dir.Write("test_board_goal.json", board.dump()), dir.path());
}

TEST(SolverReplay, FixtureSolutionsPlayTheSameInTheEngine) {
  const std::vector<std::pair<std::vector<std::string>, int>> levels = {
      {kDetour, 9},
      {kTrapRow, 11},
      {{"##########", "#P.s^..k.#", "#.o..#####", "#..#.L.uG#", "##########"}, 30},
      {{"#######", "#Pa.KG#", "#######"}, 6},
  };
  for (auto& [rows, will] : levels) {
    wbtest::TempDir dir;
    ExpectEngineAgrees(dir.Write("level.json", SolverScene(rows, will).dump()), dir.path());
  }
  // Whole levels as an author writes them: floors, camera, every kind of piece and pickup.
  wbtest::TempDir dir;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(WB_TEST_FIXTURES) + "/solver/levels")) {
    ++files;
    ExpectEngineAgrees(e.path().string(), dir.path());
  }
  EXPECT_GE(files, 3);
}

}  // namespace
