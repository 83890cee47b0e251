// The board rules as a compact turn-by-turn model, and a breadth-first search for the win that leaves the most will.
//
// The model plays a turn the way the engine does: the player's move or kick, the kicked piece's
// slide, the trigger contacts of the player's new tile (pickups, lock boxes, hazards, the goal),
// then every spike trap advances and the turn's will point is spent. Nothing here touches the
// engine; board/solver_scene.hpp builds a Level from a loaded scene.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/will_budget.hpp"

namespace wb::solver {

// What a blocking object does when the player runs into it: a board kind (board/kinds.hpp)
// narrowed to what the turn tells apart, by ModelKind in board/solver_scene.hpp.
enum class Kind : uint8_t {
  Wall,      // shudders, the kick is a full turn
  Void,      // a void, or a blocker with nothing to kick: the bump costs nothing
  Skeleton,  // slides, breaks when blocked or when a trap rises under it
  Pillar,    // slides, breaks when blocked; traps leave it alone
  Stone,     // stones and any other kickable kind: slides, shudders when blocked
  Chain,     // a giant chain: stays, takes hits until its break points run out
};
const char* KindName(Kind k);  // for messages: "skeleton"

enum class Dir : uint8_t { Left, Right, Up, Down };
char DirLetter(Dir d);  // the runner's --moves letters L R U D

// A level: the board's tiles in a rectangle, cells numbered x + y * width from the bottom left.
struct Level {
  int width = 0, height = 0;
  int originX = 0, originY = 0;  // world tile of cell 0

  std::vector<int8_t> fixed;  // per cell: -1 free, else a Kind that never changes (walls, void)
  struct Piece {
    Kind kind;
    int cell;
    int hits = 0;  // chains: break points left
    bool stopsBeam = false;      // carries a collider on the kill ray's layer
    bool puzzlePillar = false;   // its break counts down the laboratory's pillar puzzle
    bool ignites = false;        // a spike igniter: raises the wave spike it slides onto
  };
  std::vector<Piece> pieces;  // everything that can move or break
  struct Trap {
    int cell;
    bool up, isStatic;
  };
  std::vector<Trap> traps;  // in the order the player advances them
  struct Area {
    std::vector<int> cells;  // tiles on which the player's collider is inside the trigger
    bool Contains(int cell) const;
  };
  std::vector<Area> keys, armors, skulls, deadly;
  struct LockBox {
    int cell;
    Kind kind;  // what bumping the closed box does
    Area area;
    bool open = false;  // authored off the blocking layer
  };
  std::vector<LockBox> boxes;
  // Wave spikes that stay up once an igniter has slid onto their tile; a risen one kills her as
  // she enters its area. Spikes that fall again keep time and are not listed.
  struct Wave {
    int cell;
    Area area;
    bool up = false;
  };
  std::vector<Wave> waves;
  Area goal;
  // Lasers that kill on every frame: a beam from `cell` along (dx, dy) over the tiles up to the
  // first one holding something on the kill ray's layer, a fixed stop or a piece that stops beams.
  struct Laser {
    int cell, dx, dy;
  };
  std::vector<Laser> lasers;
  std::vector<uint8_t> beamStop;  // per cell: 1 where a fixed stop covers the centre (empty: none)
  // Row followers that stop kill rays: each keeps its column (0 to width - 1) and takes her row,
  // so it stands in her row's beam wherever she goes and shields her own tile when she is on it.
  std::vector<int> followers;
  // Pillars that end the puzzle: breaking this many of the puzzle's pillars wins (0: no puzzle).
  int pillarsToWin = 0;

  int player = 0;
  int will = 0;
  bool keyMaster = false, armored = false;
  // True for a scene about to start: its first physics step lets the player enter every
  // trigger she stands in. False for a board read in the middle of play, where she is inside
  // them already.
  bool enterAtStart = true;

  int Cell(int x, int y) const;  // -1 outside the rectangle
  int X(int cell) const { return cell % width + originX; }
  int Y(int cell) const { return cell / width + originY; }
};

using wb::kUnlimitedWill;

// One board state, unpacked; what the search stores is its packed form.
struct State {
  int player = 0;
  int will = 0;
  bool keyMaster = false, armored = false;
  std::vector<int> piece;  // cell per piece, -1 once broken; chains keep theirs
  std::vector<int> hits;   // chains: break points left (0 broken)
  std::vector<uint8_t> trapUp, boxOpen, keyTaken, armorTaken, waveUp;  // 0 or 1, one byte each to copy fast
};

enum class TurnResult : uint8_t {
  Free,     // nothing happened and no turn was spent (a void bump, the board's edge)
  Played,   // a full turn
  Won,      // the player entered the goal, or broke the puzzle's last pillar; the turn was still spent
  Died,     // the move killed the player (no will left, a lethal contact, a beam)
};

class Rules {
 public:
  explicit Rules(const Level& level);
  const Level& level() const { return level_; }

  // The state the level starts in; at a scene's start, with the contacts of its first physics
  // step applied. `won`: she already stands in the goal; `died`: she starts on something lethal.
  State Initial(bool* won = nullptr, bool* died = nullptr) const;
  // Plays one turn in place.
  TurnResult Play(State& s, Dir d) const;

 private:
  // What stops a slide or a step into `cell`: a piece index, or -2 fixed/box, -1 nothing.
  int BlockerAt(const State& s, int cell, Kind* kind) const;
  bool ClosedBoxAt(const State& s, int cell) const;
  void RaiseWaves(State& s, int cell) const;  // an igniter arrived on `cell`
  void Contacts(State& s, int from, int to, bool* won, bool* died) const;
  bool InBeam(const State& s) const;
  const Level& level_;
};

// The search's own turn on packed boards, unpacked again after each turn: for tests that hold it
// to Rules::Play turn by turn. The level must outlive it.
class PackedTurns {
 public:
  enum class Slots { Fitting, Wide };  // Wide: two-byte slots even where one byte would do
  explicit PackedTurns(const Level& level, Slots slots = Slots::Fitting);
  ~PackedTurns();
  PackedTurns(const PackedTurns&) = delete;
  PackedTurns& operator=(const PackedTurns&) = delete;

  // Packs `s`, plays the turn as the search does and unpacks the board into `s`. The search
  // drops the board of a Free or Died turn, so then `s` is left as it was.
  TurnResult Play(State& s, Dir d);
  // `s` packed and unpacked, untouched by any turn.
  State RoundTrip(const State& s);
  bool wide() const { return wide_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  bool wide_ = false;
};

struct SolveOptions {
  uint64_t maxStates = 50'000'000;
  // The search's own memory: the stored states (which are also its queue), the table of boards
  // seen and the level's tables. The default leaves room within 2 GiB for the rest of a tool.
  uint64_t maxBytes = uint64_t(1536) << 20;
  // Keeps every board the will reaches, not only those that could still beat the best win:
  // the count of them then measures the board, not how well the search prunes.
  bool countAll = false;
};

// Why a search ended before it had seen every board it could reach.
enum class Stop : uint8_t { None, States, Memory };

struct Solution {
  bool solved = false;
  std::vector<Dir> moves;  // the most will left; among those, the fewest turns
  int willLeft = 0;
  uint64_t explored = 0;  // states taken off the queue
  uint64_t stored = 0;    // states kept, counting a board again when it came back with more will
  uint64_t distinct = 0;  // distinct boards kept
  bool exhausted = true;  // false when a budget stopped the search
  Stop stop = Stop::None;
  uint64_t peakBytes = 0;  // the most memory the search held at once, as counted against maxBytes
  // Without a solution: the play that got closest to the goal.
  int closestDistance = -1;  // tiles (Manhattan) from the goal
  std::vector<Dir> closestMoves;

  std::string MovesText() const;
  static std::string MovesText(const std::vector<Dir>& moves);
  // "the search stopped at the memory budget of 64 MiB after 1200000 states", or "" when it
  // was not stopped; `options` are the ones it ran with.
  std::string StopText(const SolveOptions& options) const;
};

// A search set up on a level, ready to run: the level's tables are worked out here, so that
// the search alone can be timed. The level must outlive it.
class Solver {
 public:
  explicit Solver(const Level& level, const SolveOptions& options = {});
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;
  Solution Run();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

Solution Solve(const Level& level, const SolveOptions& options = {});

// Turns the player needs at least to reach the goal from each tile: steps into tiles no fixed
// blocker holds, whatever the pieces and boxes do. kFar where no such way exists.
constexpr int kFar = 1 << 20;  // the goal distance of a tile from which the goal cannot be walked to
std::vector<int> WalkingDistances(const Level& level);

// A --max-memory argument: a whole number of MiB, at least 1, into bytes. False when it is not.
bool ParseMiB(const char* text, uint64_t* bytes);

}  // namespace wb::solver
