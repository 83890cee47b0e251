// Level checks: a scene loads, what it refers to exists, its board can be won within its will.
//
// Other parts of the game add their own checks with WB_LEVEL_CHECK; every check runs on every
// scene that wb_check_levels loads, after the board checks. The goals' dialogue registers
// its check this way (dialogue/dialogue_check.cpp):
//
//   void CheckGoalDialogues(const wb::levels::CheckInput& in, std::vector<wb::levels::Problem>& out);
//   WB_LEVEL_CHECK(goal_dialogues, "dialogue", CheckGoalDialogues)
//
// The registering file must sit in an object library linked whole into the tool, or its
// static initialiser never runs.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "board/solver.hpp"
#include "platform/engine.hpp"

namespace wb::levels {

struct Problem {
  bool error = true;  // false: a note for the author, the level still passes
  std::string text;   // names the object and field where it can
};

// What a check is given: the scene loaded in its own headless engine, before its first frame.
struct CheckInput {
  Engine& engine;
  const std::string& sceneFile;
  const nlohmann::json& scene;  // the scene file as written
};

using Check = std::function<void(const CheckInput& in, std::vector<Problem>& out)>;

// Adds a check under `name`; returns true so that it can run from a static initialiser.
bool RegisterCheck(std::string name, Check check);
struct NamedCheck {
  std::string name;
  Check check;
};
const std::vector<NamedCheck>& Checks();

#define WB_LEVEL_CHECK(ID, NAME, FN) \
  static const bool wb_level_check_##ID = ::wb::levels::RegisterCheck(NAME, FN);

// The slack most authors want: this many spare points of will or fewer.
constexpr int kWantedSlack = 2;

// How hard a board is, measured apart from how well the search prunes.
struct Difficulty {
  uint64_t states = 0;  // distinct boards reachable within the will
  std::string stopped;  // why the count stopped short of all of them, or ""
  int plays = 0, randomWins = 0;
  bool greedyWins = false;
  double RandomShare() const { return plays ? double(randomWins) / plays : 0.0; }
};

constexpr int kRandomPlays = 100'000;
constexpr uint64_t kRandomSeed = 0x57b11b0d;

// Counts the boards reachable within the will, plays `plays` random games from `seed` and
// one greedy game.
Difficulty MeasureDifficulty(const solver::Level& level, const solver::SolveOptions& options,
                             int plays = kRandomPlays, uint64_t seed = kRandomSeed);
// Games of moves drawn uniformly, each turn among the moves that spend a turn: the wins among
// `plays`. The same seed gives the same games on every machine.
int RandomWins(const solver::Level& level, int plays, uint64_t seed);
// Each turn the move onto the neighbour nearest the goal on foot, if it is nearer than her own
// tile, kicking whatever stands there (of neighbours as near, the first of left, right, up, down);
// true when that wins. `moves`: the turns it played.
bool GreedyWins(const solver::Level& level, std::vector<solver::Dir>* moves = nullptr);

// What a board must reach to be worth solving; its place in the build list sets it.
struct Floor {
  uint64_t minStates = 0;
  double maxRandomShare = 1.0;
  bool greedyLoses = false;
  std::string why;     // "chapter IV on"
  std::string exempt;  // why the board at this place is not held to a floor, or ""
  // Parts of the floor ("states", "random", "greedy") the board is known to miss for now: they are
  // noted, not failed, and held to the floor again once it meets it.
  std::vector<std::string> waived;
  bool rises = false;  // the board must reach more states than the last such board before it
  // "the floor of chapter I boards: at least 300 board states, greedy play loses", for the report.
  std::string Text() const;
};
// The floor of the scene `entry` (as the build list names it) at `buildIndex`; none before chapter I.
std::optional<Floor> FloorFor(int buildIndex, const std::string& entry);
// What `d` makes of the floor: errors for the parts it misses, notes for the waived ones it
// misses still, errors for the waived ones it meets.
std::vector<Problem> HoldToFloor(const Difficulty& d, const Floor& floor);

// A measured board of the list, as the next one that rises over it names it.
struct Rung {
  std::string board;  // "[5] scenes/chapter4.json"
  uint64_t states = 0;
};
// An error when `here` reaches no more states than `before`; a note instead while the floor of
// `here` waives its states.
std::optional<Problem> HoldToRise(const Rung& before, const Rung& here, const Floor& floor);

// The pause menu's hint on a board that offers it, searched as the hint searches from the start.
struct HintSearch {
  uint64_t maxStates = 0;  // the hint's own budget
  uint64_t explored = 0;
  bool solved = false;
  std::string stopped;  // what budget stopped it, or ""
};

struct Report {
  std::string file;
  bool loaded = false;
  bool board = false;  // the scene draws a board
  bool goal = false;   // and has a goal to reach
  bool timed = false;  // its win runs on time, so it is not searched (it is proved by playing it)
  int will = 0;
  std::optional<solver::Solution> solution;  // for boards with a goal
  std::vector<Problem> problems;
  std::optional<Difficulty> difficulty;  // when measured
  std::string exempt;                    // why it was not measured, when it has a goal
  std::optional<HintSearch> hint;        // when the board offers the hint

  bool ok() const;
  // Spare will of the shortest solution; none without one or with unlimited will.
  std::optional<int> slack() const;
};

struct Options {
  std::string assetsRoot;  // empty: the engine's default
  std::string dataDir;     // settings of the check's engines; empty: the engine's default
  solver::SolveOptions solve;
  std::optional<int> maxSlack;  // more spare will than this fails the level; unset only notes it
  bool difficulty = false;      // measure the board's difficulty
  std::optional<Floor> floor;   // and fail it below this
  int randomPlays = kRandomPlays;
};

// Loads `sceneFile`, reads and solves its board, and runs every registered check.
Report CheckScene(const std::string& sceneFile, const Options& options);

// The built-in check of what the scene's behaviours refer to: template files that do not
// build, and pictures, sounds, controllers, fonts and text files that are missing.
void CheckAssetReferences(const CheckInput& in, std::vector<Problem>& out);

}  // namespace wb::levels
