// Reading the board model out of a loaded scene, and loading a level file headless to read it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "board/kinds.hpp"
#include "board/solver.hpp"
#include "platform/engine.hpp"

namespace wb::solver {

// What bumping a kickable blocker of kind `k` does in the model. A blocker with nothing to kick
// (no Asset) is a free bump, a Void, whatever its kind.
Kind ModelKind(BoardKind k);

// The level's goals: every active object with a GoalSprite (a level may keep a second one
// off the board for a dialogue to hand over to), else those of the goal's kind, else those named
// "Goal". Entering the trigger on any of them ends the search; triggers on their children do not
// count, since the goal hears only its own.
std::vector<const GameObject*> FindGoals(const World& world);

struct Extracted {
  std::optional<Level> level;  // none when the scene has no player
  std::string error;           // why there is no level
  std::vector<std::string> notes;  // what the model leaves out or had to guess
  std::string timed;               // why the win depends on time, which the search cannot prove; empty when it does not
  // Notes of parts that run on time while the search plays them as standing still: the board is
  // won as searched, but how hard it plays depends on time too.
  std::vector<std::string> keepsTime;
};

// The board as it stands in `world` now. `atSceneStart`: the scene has not run its first
// frame, so the player is still to enter the triggers she stands in; otherwise the board is
// read in the middle of play, at rest between turns.
Extracted ExtractLevel(const World& world, bool atSceneStart = true);

// Loads `sceneFile` in its own headless engine and reads its board. `error` names the file and
// the place when the scene does not load.
// The settings of an engine that loads a scene without a window or a sound device, to read it;
// an empty folder keeps the engine's default.
EngineConfig HeadlessConfig(const std::string& assetsRoot, const std::string& dataDir);

Extracted LoadLevelFile(const std::string& sceneFile, const std::string& assetsRoot = {},
                        const std::string& dataDir = {});

// A state in world tiles: where she stands, her will, key and armour, every standing piece,
// every trap, box, untaken pickup and wave spike. Two reads of the same board, even over different
// rectangles, give equal signatures exactly when they are the same position of play.
std::vector<int> Signature(const Level& level, const State& state);

// Plays `moves` from the level's start through the model and returns the will left, or none
// when a move is not a full turn or the player dies on the way.
std::optional<int> ReplayInModel(const Level& level, const std::vector<Dir>& moves, bool* won = nullptr);

}  // namespace wb::solver
