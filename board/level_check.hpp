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

struct Report {
  std::string file;
  bool loaded = false;
  bool board = false;  // the scene draws a board
  bool goal = false;   // and has a goal to reach
  bool timed = false;  // its win runs on time, so it is not searched (it is proved by playing it)
  int will = 0;
  std::optional<solver::Solution> solution;  // for boards with a goal
  std::vector<Problem> problems;

  bool ok() const;
  // Spare will of the shortest solution; none without one or with unlimited will.
  std::optional<int> slack() const;
};

struct Options {
  std::string assetsRoot;  // empty: the engine's default
  std::string dataDir;     // settings of the check's engines; empty: the engine's default
  solver::SolveOptions solve;
  std::optional<int> maxSlack;  // more spare will than this fails the level; unset only notes it
};

// Loads `sceneFile`, reads and solves its board, and runs every registered check.
Report CheckScene(const std::string& sceneFile, const Options& options);

// The built-in check of what the scene's behaviours refer to: template files that do not
// build, and pictures, sounds, controllers, fonts and text files that are missing.
void CheckAssetReferences(const CheckInput& in, std::vector<Problem>& out);

}  // namespace wb::levels
