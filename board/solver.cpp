// The board model's turn and the breadth-first search over packed states.
#include "board/solver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace wb::solver {

char DirLetter(Dir d) {
  switch (d) {
    case Dir::Left: return 'L';
    case Dir::Right: return 'R';
    case Dir::Up: return 'U';
    case Dir::Down: return 'D';
  }
  return '?';
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Wall: return "wall";
    case Kind::Void: return "void";
    case Kind::Skeleton: return "skeleton";
    case Kind::Pillar: return "pillar";
    case Kind::Stone: return "stone";
    case Kind::Chain: return "chain";
  }
  return "?";
}

bool Level::Area::Contains(int cell) const { return std::find(cells.begin(), cells.end(), cell) != cells.end(); }

int Level::Cell(int x, int y) const {
  x -= originX;
  y -= originY;
  if (x < 0 || y < 0 || x >= width || y >= height) return -1;
  return x + y * width;
}

std::string Solution::MovesText(const std::vector<Dir>& moves) {
  std::string s;
  s.reserve(moves.size());
  for (Dir d : moves) s += DirLetter(d);
  return s;
}
std::string Solution::MovesText() const { return MovesText(moves); }

std::string Solution::StopText(const SolveOptions& options) const {
  const unsigned long long states = stored;
  const double mib = double(options.maxBytes) / double(1 << 20);
  char text[160];
  switch (stop) {
    case Stop::None: return "";
    case Stop::States:
      std::snprintf(text, sizeof text, "the search stopped at the state budget of %llu states", states);
      break;
    case Stop::Memory:
      // A whole number of MiB as given; a finer budget (the tests') with its fraction.
      std::snprintf(text, sizeof text, "the search stopped at the memory budget of %.*f MiB after %llu states",
                    options.maxBytes % (1 << 20) ? 2 : 0, mib, states);
      break;
  }
  return text;
}

// Rules -------------------------------------------------------------------------------------

Rules::Rules(const Level& level) : level_(level) {}

State Rules::Initial(bool* won, bool* died) const {
  const Level& L = level_;
  State s;
  s.player = L.player;
  s.will = L.will;
  s.keyMaster = L.keyMaster;
  s.armored = L.armored;
  for (const auto& p : L.pieces) {
    s.piece.push_back(p.cell);
    s.hits.push_back(p.kind == Kind::Chain ? p.hits : 0);
  }
  for (const auto& t : L.traps) s.trapUp.push_back(t.up);
  for (const auto& b : L.boxes) s.boxOpen.push_back(b.open);
  s.keyTaken.assign(L.keys.size(), false);
  s.armorTaken.assign(L.armors.size(), false);
  for (const auto& w : L.waves) s.waveUp.push_back(w.up);
  // An igniter standing on a wave spike as the scene starts sets it off in the first physics step.
  if (L.enterAtStart)
    for (size_t i = 0; i < L.pieces.size(); ++i)
      if (L.pieces[i].ignites) RaiseWaves(s, L.pieces[i].cell);
  bool w = false, d = false;
  if (L.enterAtStart) Contacts(s, -1, s.player, &w, &d);
  d = d || InBeam(s);
  if (won) *won = !d && (w || (!L.enterAtStart && L.goal.Contains(s.player)));
  if (died) *died = d;
  return s;
}

// Whether a beam reaches the player's tile: nothing on the kill ray's layer stands between.
bool Rules::InBeam(const State& s) const {
  const Level& L = level_;
  for (const Level::Laser& l : L.lasers) {
    for (int x = L.X(l.cell), y = L.Y(l.cell);; x += l.dx, y += l.dy) {
      const int c = L.Cell(x, y);
      if (c < 0 || (!L.beamStop.empty() && L.beamStop[c])) break;
      bool stopped = false;
      for (size_t i = 0; i < s.piece.size() && !stopped; ++i)
        stopped = L.pieces[i].stopsBeam && s.piece[i] == c && (L.pieces[i].kind != Kind::Chain || s.hits[i] > 0);
      for (int f : L.followers) stopped = stopped || c == f + s.player / L.width * L.width;
      if (stopped) break;
      if (c == s.player) return true;
    }
  }
  return false;
}

int Rules::BlockerAt(const State& s, int cell, Kind* kind) const {
  const Level& L = level_;
  for (size_t i = 0; i < s.piece.size(); ++i) {
    if (s.piece[i] != cell) continue;
    if (L.pieces[i].kind == Kind::Chain && s.hits[i] <= 0) continue;  // broken: collider off
    *kind = L.pieces[i].kind;
    return static_cast<int>(i);
  }
  for (size_t b = 0; b < L.boxes.size(); ++b) {
    if (L.boxes[b].cell == cell && !s.boxOpen[b]) {
      *kind = L.boxes[b].kind;
      return -2;
    }
  }
  if (L.fixed[cell] >= 0) {
    *kind = static_cast<Kind>(L.fixed[cell]);
    return -2;
  }
  return -1;
}

void Rules::RaiseWaves(State& s, int cell) const {
  for (size_t w = 0; w < level_.waves.size(); ++w)
    if (level_.waves[w].cell == cell) s.waveUp[w] = true;
}

bool Rules::ClosedBoxAt(const State& s, int cell) const {
  const Level& L = level_;
  for (size_t b = 0; b < L.boxes.size(); ++b)
    if (L.boxes[b].cell == cell && !s.boxOpen[b]) return true;
  return false;
}

// The player's trigger contacts for a step from `from` to `to` (from -1: the scene's start).
// A box she leaves locks again; one she enters while holding a key opens, and so does every
// box around her the moment she takes a key. Neither depends on the order the physics step
// reports the triggers in.
void Rules::Contacts(State& s, int from, int to, bool* won, bool* died) const {
  const Level& L = level_;
  auto enters = [&](const Level::Area& a) { return a.Contains(to) && (from < 0 || !a.Contains(from)); };
  if (from >= 0)
    for (size_t b = 0; b < L.boxes.size(); ++b)
      if (L.boxes[b].area.Contains(from) && !L.boxes[b].area.Contains(to)) s.boxOpen[b] = false;
  bool tookKey = false;
  for (size_t k = 0; k < L.keys.size(); ++k) {
    if (!s.keyTaken[k] && enters(L.keys[k])) {
      s.keyTaken[k] = true;
      s.keyMaster = true;
      tookKey = true;
    }
  }
  for (size_t b = 0; b < L.boxes.size(); ++b) {
    const Level::Area& a = L.boxes[b].area;
    if (s.keyMaster && (enters(a) || (tookKey && a.Contains(to)))) s.boxOpen[b] = true;
  }
  for (size_t a = 0; a < L.armors.size(); ++a) {
    if (!s.armorTaken[a] && !s.armored && enters(L.armors[a])) {
      s.armorTaken[a] = true;
      s.armored = true;
    }
  }
  for (const auto& d : L.deadly)
    if (enters(d)) *died = true;
  for (size_t w = 0; w < L.waves.size(); ++w)
    if (s.waveUp[w] && enters(L.waves[w].area)) *died = true;
  for (const auto& k : L.skulls) {
    if (!enters(k)) continue;
    // The short immunity after an armour break is left out: a solution must not hang on how
    // fast it is played.
    if (s.armored)
      s.armored = false;
    else
      *died = true;
  }
  if (enters(L.goal)) *won = true;
}

TurnResult Rules::Play(State& s, Dir d) const {
  const Level& L = level_;
  if (s.will <= 0) return TurnResult::Died;  // a move with no will left kills
  const int dx = d == Dir::Left ? -1 : d == Dir::Right ? 1 : 0;
  const int dy = d == Dir::Down ? -1 : d == Dir::Up ? 1 : 0;
  const int px = L.X(s.player), py = L.Y(s.player);
  const int target = L.Cell(px + dx, py + dy);
  if (target < 0) return TurnResult::Free;  // past the board's edge: never useful, not modelled

  bool won = false, died = false, puzzleDone = false;
  Kind kind{};
  const int blocker = BlockerAt(s, target, &kind);
  if (blocker == -1) {
    const int from = s.player;
    s.player = target;
    Contacts(s, from, target, &won, &died);
  } else {
    switch (kind) {
      case Kind::Void: return TurnResult::Free;
      case Kind::Wall: break;
      case Kind::Chain:
        if (blocker >= 0) --s.hits[blocker];
        break;
      case Kind::Skeleton:
      case Kind::Pillar:
      case Kind::Stone: {
        if (blocker < 0) break;  // a fixed blocker of a sliding kind does not move
        const int beyond = L.Cell(px + 2 * dx, py + 2 * dy);
        if (beyond < 0) {
          s.piece[blocker] = -1;  // slides off the modelled board, where nothing can reach it
          break;
        }
        Kind k2{};
        // A piece inside a box that locked over it starts its cast inside the box: blocked.
        const bool free = BlockerAt(s, beyond, &k2) == -1 && !ClosedBoxAt(s, target);
        if (free) {
          s.piece[blocker] = beyond;
          if (L.pieces[blocker].ignites) RaiseWaves(s, beyond);
        } else if (kind != Kind::Stone) {
          s.piece[blocker] = -1;  // breaks against what stops it
          if (L.pieces[blocker].puzzlePillar) {
            int broken = 0;
            for (size_t i = 0; i < s.piece.size(); ++i) broken += L.pieces[i].puzzlePillar && s.piece[i] < 0;
            // The last one switches the lasers off at once and brings the goal to her.
            if (broken == L.pillarsToWin) puzzleDone = true;
          }
        }
        break;
      }
    }
  }
  if (died) return TurnResult::Died;

  // Every trap advances; the ones that are up afterwards by rising or staying up hurt.
  int hurts = 0;
  for (size_t t = 0; t < L.traps.size(); ++t) {
    bool hurt;
    if (!s.trapUp[t]) {
      s.trapUp[t] = true;
      hurt = true;
    } else if (!L.traps[t].isStatic) {
      s.trapUp[t] = false;
      hurt = false;
    } else {
      hurt = true;
    }
    if (!hurt) continue;
    const int cell = L.traps[t].cell;
    if (s.player == cell) {
      ++hurts;
      continue;
    }
    for (size_t i = 0; i < s.piece.size(); ++i)
      if (s.piece[i] == cell && L.pieces[i].kind == Kind::Skeleton) s.piece[i] = -1;
  }
  // A beam she walked into, or one that a kick or a trap let through to her, kills; the
  // lasers a won puzzle switched off do not.
  if (!puzzleDone && InBeam(s)) return TurnResult::Died;
  // The turn's point and each hit, as the player spends them.
  s.will = SpendWill(s.will, 1 + hurts);
  return won || puzzleDone ? TurnResult::Won : TurnResult::Played;
}

// Search ------------------------------------------------------------------------------------
//
// The search plays its turns on packed boards directly, with the level's static facts (each
// tile's neighbours, the areas and traps on it) worked out once. The turn below is the same
// turn as Rules::Play; the tests hold the two to the same solutions.

namespace {

// The turn is played four times a board, in a loop that must not call out for each.
#if defined(__GNUC__)
#define Inline [[gnu::always_inline]] inline
#else
#define Inline inline
#endif

template <class V>
uint64_t VectorBytes(const V& v) {
  return v.capacity() * sizeof(v[0]);
}

// For each tile, the indices of the areas (or traps, or boxes) on it, in index order.
class PerTile {
 public:
  PerTile() = default;
  // `on`: (index, tile) pairs in index order; tiles outside the board are left out, and an
  // area listing a tile twice counts once.
  PerTile(int cells, const std::vector<std::pair<int, int>>& on) : start_(cells + 1, 0) {
    std::vector<int> last(cells, -1);
    auto counts = [&](int i, int c) {
      if (c < 0 || c >= cells || last[c] == i) return false;
      last[c] = i;
      return true;
    };
    for (auto [i, c] : on)
      if (counts(i, c)) ++start_[c + 1];
    for (int c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    items_.resize(start_[cells]);
    std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
    last.assign(cells, -1);
    for (auto [i, c] : on)
      if (counts(i, c)) items_[fill[c]++] = i;
  }
  const int* begin(int cell) const { return items_.data() + start_[cell]; }
  const int* end(int cell) const { return items_.data() + start_[cell + 1]; }
  bool Any(int cell) const { return start_[cell] != start_[cell + 1]; }
  uint64_t Bytes() const { return start_.capacity() * sizeof(uint32_t) + items_.capacity() * sizeof(int); }
  bool Has(int cell, int index) const {
    for (const int* i = begin(cell); i != end(cell); ++i)
      if (*i == index) return true;
    return false;
  }

 private:
  std::vector<uint32_t> start_;
  std::vector<int> items_;
};

PerTile ForAreas(int cells, const std::vector<Level::Area>& areas) {
  std::vector<std::pair<int, int>> on;
  for (size_t i = 0; i < areas.size(); ++i)
    for (int c : areas[i].cells) on.push_back({static_cast<int>(i), c});
  return PerTile(cells, on);
}

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The level's turn on packed boards. A board packs, in this order: one slot per piece (its tile
// + 1, 0 once broken; a chain's is 0 once its break points are gone), the break points left
// per chain, the player's tile, her key and armour, and one bit per trap up, box open, key taken,
// armour taken and wave spike up. Slots are T wide: a byte on boards of fewer than 255 tiles.
template <class T>
class Model {
 public:
  // A step's contacts: lists of area indices, each list in index order.
  enum { kLeaveBoxes, kEnterKeys, kBoxesThere, kEnterBoxes, kEnterArmors, kEnterDeadly, kEnterSkulls, kLists };
  struct StepContacts {
    uint32_t first[kLists] = {};  // where each list starts in contactItems_
    uint16_t count[kLists] = {};
    uint8_t lists = 0;  // bit n: list n has items
    bool won = false;
  };
  explicit Model(const Level& L) : L_(L), cells_(L.width * L.height) {
    for (size_t i = 0; i < L.pieces.size(); ++i) {
      const Level::Piece& p = L.pieces[i];
      kind_.push_back(p.kind);
      chainOf_.push_back(p.kind == Kind::Chain ? static_cast<int>(chainCell_.size()) : -1);
      if (p.kind == Kind::Chain) chainCell_.push_back(p.cell);
      if (p.kind == Kind::Skeleton) skeletons_.push_back(static_cast<int>(i));
    }
    pieces_ = L.pieces.size();
    doomed_.reserve(skeletons_.size());  // From never grows it, so the search's budget counts it whole
    hitsAt_ = pieces_ * sizeof(T);
    playerAt_ = hitsAt_ + chainCell_.size() * sizeof(T);
    flagsAt_ = playerAt_ + 2;
    bitsAt_ = flagsAt_ + 1;
    boxBit_ = L.traps.size();
    keyBit_ = boxBit_ + L.boxes.size();
    armorBit_ = keyBit_ + L.keys.size();
    waveBit_ = armorBit_ + L.armors.size();
    const size_t bits = waveBit_ + L.waves.size();
    words_ = (bitsAt_ + (bits + 7) / 8 + 7) / 8;

    step_.assign(cells_ * 4, -1);
    jump_.assign(cells_ * 4, -1);
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int c = 0; c < cells_; ++c)
      for (int d = 0; d < 4; ++d) {
        step_[c * 4 + d] = L.Cell(L.X(c) + dx[d], L.Y(c) + dy[d]);
        jump_[c * 4 + d] = L.Cell(L.X(c) + 2 * dx[d], L.Y(c) + 2 * dy[d]);
      }
    // The areas a step enters and leaves: needed only to work out each step's contacts below.
    const PerTile keys = ForAreas(cells_, L.keys), armors = ForAreas(cells_, L.armors);
    const PerTile skulls = ForAreas(cells_, L.skulls), deadly = ForAreas(cells_, L.deadly);
    std::vector<Level::Area> boxAreas, boxTiles, trapTiles;
    for (const auto& b : L.boxes) {
      boxAreas.push_back(b.area);
      boxTiles.push_back({{b.cell}});
    }
    for (const auto& t : L.traps) trapTiles.push_back({{t.cell}});
    std::vector<Level::Area> waveAreas, waveTiles;
    for (const auto& w : L.waves) {
      waveAreas.push_back(w.area);
      waveTiles.push_back({{w.cell}});
    }
    waveAreas_ = ForAreas(cells_, waveAreas);
    waveTiles_ = ForAreas(cells_, waveTiles);
    for (const auto& p : L.pieces) ignites_.push_back(p.ignites);
    const PerTile boxAreasOn = ForAreas(cells_, boxAreas);
    boxes_ = ForAreas(cells_, boxTiles);
    trapTiles_ = ForAreas(cells_, trapTiles);
    boxAt_.assign(cells_, -1);
    for (int c = 0; c < cells_; ++c)
      if (boxes_.Any(c)) boxAt_[c] = boxes_.end(c) - boxes_.begin(c) == 1 ? *boxes_.begin(c) : kManyBoxes;
    fixed_ = L.fixed;
    trapAt_.assign(cells_, -1);
    for (int c = 0; c < cells_; ++c)
      if (trapTiles_.Any(c)) trapAt_[c] = trapTiles_.end(c) - trapTiles_.begin(c) == 1 ? *trapTiles_.begin(c) : kManyTraps;
    occupant_.assign(cells_ + 1, {0, 0});
    trapBySlot_.assign(1, -1);  // slot 0: a broken piece
    trapBySlot_.insert(trapBySlot_.end(), trapAt_.begin(), trapAt_.end());
    std::vector<uint8_t> goal(cells_, 0), contact(cells_, 0);
    for (int c : L.goal.cells)
      if (c >= 0 && c < cells_) goal[c] = 1;
    for (int c = 0; c < cells_; ++c)
      contact[c] = keys.Any(c) || armors.Any(c) || skulls.Any(c) || deadly.Any(c) || boxAreasOn.Any(c) || goal[c];
    // What each step into a free tile enters and leaves, worked out once per tile and direction.
    stepContacts_.assign(cells_ * 4, -1);
    for (int c = 0; c < cells_; ++c)
      for (int d = 0; d < 4; ++d) {
        const int to = step_[c * 4 + d];
        if (to < 0 || !(contact[c] || contact[to])) continue;
        StepContacts sc;
        // List `n`: the areas of `on` at `cell`, less those also at `other` when `notAlsoAt`.
        auto list = [&](int n, const PerTile& on, int cell, int other, bool notAlsoAt) {
          sc.first[n] = static_cast<uint32_t>(contactItems_.size());
          for (const int* i = on.begin(cell); i != on.end(cell); ++i)
            if (!notAlsoAt || !on.Has(other, *i)) contactItems_.push_back(*i);
          sc.count[n] = static_cast<uint16_t>(contactItems_.size() - sc.first[n]);
          if (sc.count[n]) sc.lists |= static_cast<uint8_t>(1u << n);
        };
        list(kLeaveBoxes, boxAreasOn, c, to, true);
        list(kEnterKeys, keys, to, c, true);
        list(kBoxesThere, boxAreasOn, to, c, false);
        list(kEnterBoxes, boxAreasOn, to, c, true);
        list(kEnterArmors, armors, to, c, true);
        list(kEnterDeadly, deadly, to, c, true);
        list(kEnterSkulls, skulls, to, c, true);
        sc.won = goal[to] && !goal[c];
        stepContacts_[c * 4 + d] = static_cast<int>(steps_.size());
        steps_.push_back(sc);
      }
    // Every trap advances each turn: a lowered one rises, a raised one falls unless static.
    trapBytes_ = (L.traps.size() + 7) / 8;
    trapMask_.assign(trapBytes_, 0);
    staticMask_.assign(trapBytes_, 0);
    for (size_t t = 0; t < L.traps.size(); ++t) {
      trapMask_[t >> 3] |= static_cast<uint8_t>(1u << (t & 7));
      if (L.traps[t].isStatic) staticMask_[t >> 3] |= static_cast<uint8_t>(1u << (t & 7));
    }
    // Each beam's tiles up to its first fixed stop, numbered from the orb: a piece that stops
    // beams shields the tiles past its own number.
    lit_.assign(cells_, 0);
    if (!L.lasers.empty()) ray_.assign(L.lasers.size() * cells_, -1);
    for (size_t l = 0; l < L.lasers.size(); ++l) {
      const Level::Laser& b = L.lasers[l];
      int n = 0;
      for (int x = L.X(b.cell), y = L.Y(b.cell);; x += b.dx, y += b.dy, ++n) {
        const int c = L.Cell(x, y);
        if (c < 0 || (!L.beamStop.empty() && L.beamStop[c])) break;
        ray_[l * cells_ + c] = n;
        lit_[c] = 1;
      }
    }
    puzzle_.assign(pieces_, 0);
    for (size_t i = 0; i < pieces_; ++i) {
      if (L.pieces[i].stopsBeam) stoppers_.push_back(static_cast<int>(i));
      if (L.pieces[i].puzzlePillar) {
        pillars_.push_back(static_cast<int>(i));
        puzzle_[i] = 1;
      }
    }
  }

  // Whether a board of this level fits slots of T.
  static bool Fits(const Level& L) {
    if (L.width * L.height + 1 > std::numeric_limits<T>::max()) return false;
    for (const auto& p : L.pieces)
      if (p.kind == Kind::Chain && p.hits > std::numeric_limits<T>::max()) return false;
    return true;
  }

  size_t words() const { return words_; }
  // What its tables hold, for the search's memory budget.
  uint64_t Bytes() const {
    uint64_t n = sizeof(*this);
    for (const PerTile* p : {&boxes_, &trapTiles_, &waveAreas_, &waveTiles_}) n += p->Bytes();
    return n + VectorBytes(kind_) + VectorBytes(chainOf_) + VectorBytes(chainCell_) + VectorBytes(skeletons_) +
           VectorBytes(step_) + VectorBytes(jump_) + VectorBytes(trapAt_) + VectorBytes(trapBySlot_) +
           VectorBytes(boxAt_) + VectorBytes(fixed_) +
           VectorBytes(occupant_) + VectorBytes(doomed_) +
           VectorBytes(stepContacts_) + VectorBytes(steps_) + VectorBytes(contactItems_) +
           VectorBytes(trapMask_) + VectorBytes(staticMask_) + VectorBytes(ray_) + VectorBytes(lit_) +
           VectorBytes(stoppers_) + VectorBytes(pillars_) + VectorBytes(puzzle_) + VectorBytes(ignites_);
  }
  int Player(const uint8_t* k) const { return Load16(k + playerAt_); }

  void Pack(const State& s, uint8_t* k) const {
    std::memset(k, 0, words_ * 8);
    for (size_t i = 0; i < pieces_; ++i) {
      const int chain = chainOf_[i];
      if (chain >= 0) {
        const int hits = std::clamp(s.hits[i], 0, int(std::numeric_limits<T>::max()));
        SetHits(k, chain, hits);
        SetSlot(k, i, hits > 0 ? chainCell_[chain] + 1 : 0);
      } else {
        SetSlot(k, i, s.piece[i] + 1);
      }
    }
    Store16(k + playerAt_, static_cast<uint16_t>(s.player));
    k[flagsAt_] = static_cast<uint8_t>(s.keyMaster | (s.armored << 1));
    for (size_t t = 0; t < s.trapUp.size(); ++t) Put(k, t, s.trapUp[t]);
    for (size_t b = 0; b < s.boxOpen.size(); ++b) Put(k, boxBit_ + b, s.boxOpen[b]);
    for (size_t i = 0; i < s.keyTaken.size(); ++i) Put(k, keyBit_ + i, s.keyTaken[i]);
    for (size_t i = 0; i < s.armorTaken.size(); ++i) Put(k, armorBit_ + i, s.armorTaken[i]);
    for (size_t i = 0; i < s.waveUp.size(); ++i) Put(k, waveBit_ + i, s.waveUp[i]);
  }

  // Pack undone; `s` keeps its will, which the board does not hold.
  void Unpack(const uint8_t* k, State& s) const {
    s.piece.assign(pieces_, -1);
    s.hits.assign(pieces_, 0);
    for (size_t i = 0; i < pieces_; ++i) {
      const int chain = chainOf_[i];
      if (chain >= 0) {
        s.piece[i] = chainCell_[chain];  // a chain keeps its tile, broken or not
        s.hits[i] = Hits(k, chain);
      } else {
        s.piece[i] = Slot(k, i) - 1;
      }
    }
    s.player = Player(k);
    s.keyMaster = k[flagsAt_] & 1;
    s.armored = (k[flagsAt_] >> 1) & 1;
    auto bits = [&](std::vector<uint8_t>& v, size_t n, size_t first) {
      v.resize(n);
      for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(Bit(k, first + i));
    };
    bits(s.trapUp, L_.traps.size(), 0);
    bits(s.boxOpen, L_.boxes.size(), boxBit_);
    bits(s.keyTaken, L_.keys.size(), keyBit_);
    bits(s.armorTaken, L_.armors.size(), armorBit_);
    bits(s.waveUp, L_.waves.size(), waveBit_);
  }

  // Turns are played from one board at a time. From(base), given a copy of it, works out what all
  // four share: where each piece stands, so that finding what is on a tile is one look-up, the
  // skeletons the traps break, and in `base` the board with its traps advanced, which each turn
  // starts from.
  Inline void From(uint8_t* base) {
    const uint8_t* board = base;  // its pieces; only the trap bits change below
    if (++stamp_ == 0) {  // wrapped: every old mark must go
      for (auto& o : occupant_) o = {0, 0};
      stamp_ = 1;
    }
    for (size_t i = pieces_; i-- > 0;) occupant_[Slot(board, i)] = {stamp_, static_cast<uint32_t>(i)};  // the first piece on a tile wins
    if (!trapBytes_) return;
    uint8_t* bits = base + bitsAt_;
    for (size_t j = 0; j < trapBytes_; ++j)
      bits[j] = static_cast<uint8_t>((bits[j] & ~trapMask_[j]) | ((~bits[j] & trapMask_[j]) | staticMask_[j]));
    doomed_.clear();
    for (int i : skeletons_) {
      const int slot = Slot(board, i);
      if (trapBySlot_[slot] != -1 && UpAt(base, slot - 1)) doomed_.push_back({i, slot});
    }
  }

  // The four turns from `base`, the board From made: turn d on next + d * words, a copy of it,
  // each spending from its own will. One call for all four, as the search plays them.
  template <size_t W>
  void PlayAll(const uint64_t* base, uint64_t* next, size_t words, int will, TurnResult* result, int* nextWill) const {
    if constexpr (W != 0) words = W;
    for (int d = 0; d < 4; ++d) {
      uint64_t* k = next + d * words;
      for (size_t i = 0; i < words; ++i) k[i] = base[i];
      nextWill[d] = will;
      result[d] = Play(reinterpret_cast<uint8_t*>(k), nextWill[d], d);
    }
  }

  // One turn on `k`, a copy of the base From made, spending from `will`: what Rules::Play does
  // to a State. The traps rose and fell already; they are the only part of the board nothing
  // else in a turn looks at.
  Inline TurnResult Play(uint8_t* k, int& will, int d) const {
    if (will <= 0) return TurnResult::Died;
    const int player = Player(k);
    const int target = step_[player * 4 + d];
    if (target < 0) return TurnResult::Free;

    bool won = false, died = false, puzzleDone = false;
    int slid = -1;  // the piece that moved to another tile
    Kind kind{};
    const int blocker = BlockerAt(k, target, &kind);
    if (blocker == -1) {
      Store16(k + playerAt_, static_cast<uint16_t>(target));
      const int contacts = stepContacts_[player * 4 + d];
      if (contacts >= 0) Contacts(k, steps_[contacts], &won, &died);
      for (const int* w = waveAreas_.begin(target); w != waveAreas_.end(target); ++w)
        if (Bit(k, waveBit_ + *w) && !waveAreas_.Has(player, *w)) died = true;
    } else {
      switch (kind) {
        case Kind::Void: return TurnResult::Free;
        case Kind::Wall: break;
        case Kind::Chain:
          if (blocker >= 0) {
            const int chain = chainOf_[blocker];
            const int hits = Hits(k, chain) - 1;
            SetHits(k, chain, hits);
            if (hits <= 0) SetSlot(k, blocker, 0);
          }
          break;
        case Kind::Skeleton:
        case Kind::Pillar:
        case Kind::Stone: {
          if (blocker < 0) break;
          const int beyond = jump_[player * 4 + d];
          if (beyond < 0) {
            SetSlot(k, blocker, 0);
            break;
          }
          Kind k2{};
          if (BlockerAt(k, beyond, &k2) == -1 && ClosedBoxAt(k, target) < 0) {
            SetSlot(k, blocker, beyond + 1);
            slid = blocker;
            if (ignites_[blocker])
              for (const int* w = waveTiles_.begin(beyond); w != waveTiles_.end(beyond); ++w) Put(k, waveBit_ + *w, true);
          } else if (kind != Kind::Stone) {
            SetSlot(k, blocker, 0);
            if (puzzle_[blocker]) {
              int broken = 0;
              for (int i : pillars_) broken += Slot(k, i) == 0;
              puzzleDone = broken == L_.pillarsToWin;
            }
          }
          break;
        }
      }
    }
    if (died) return TurnResult::Died;

    // The traps up after advancing hurt her, or break a skeleton on them.
    int hurts = 0;
    if (trapBytes_) {
      const int at = Player(k);
      if (trapAt_[at] != -1) hurts = UpAt(k, at);
      for (const Doomed& s : doomed_)
        if (Slot(k, s.piece) == s.slot && s.slot - 1 != at) SetSlot(k, s.piece, 0);
      if (slid >= 0 && kind_[slid] == Kind::Skeleton) {
        const int slot = Slot(k, slid);
        if (trapBySlot_[slot] != -1 && slot - 1 != at && UpAt(k, slot - 1)) SetSlot(k, slid, 0);
      }
    }
    if (!puzzleDone && lit_[Player(k)] && InBeam(k)) return TurnResult::Died;
    will = SpendWill(will, 1 + hurts);
    return won || puzzleDone ? TurnResult::Won : TurnResult::Played;
  }

 private:
  int Slot(const uint8_t* k, size_t i) const {
    if constexpr (sizeof(T) == 1) return k[i];
    else return Load16(k + 2 * i);
  }
  void SetSlot(uint8_t* k, size_t i, int v) const {
    if constexpr (sizeof(T) == 1) k[i] = static_cast<uint8_t>(v);
    else Store16(k + 2 * i, static_cast<uint16_t>(v));
  }
  int Hits(const uint8_t* k, int chain) const {
    if constexpr (sizeof(T) == 1) return k[hitsAt_ + chain];
    else return Load16(k + hitsAt_ + 2 * chain);
  }
  void SetHits(uint8_t* k, int chain, int v) const {
    if constexpr (sizeof(T) == 1) k[hitsAt_ + chain] = static_cast<uint8_t>(v);
    else Store16(k + hitsAt_ + 2 * chain, static_cast<uint16_t>(v));
  }
  int Bit(const uint8_t* k, size_t b) const { return (k[bitsAt_ + (b >> 3)] >> (b & 7)) & 1; }
  void Put(uint8_t* k, size_t b, bool on) const {
    uint8_t& byte = k[bitsAt_ + (b >> 3)];
    const uint8_t m = static_cast<uint8_t>(1u << (b & 7));
    byte = on ? byte | m : byte & ~m;
  }

  // How many of the traps on a tile are up on board `k`.
  int UpAt(const uint8_t* k, int cell) const {
    const int t = trapAt_[cell];
    if (t >= 0) return Bit(k, t);
    int n = 0;
    for (const int* i = trapTiles_.begin(cell); i != trapTiles_.end(cell); ++i) n += Bit(k, *i);
    return n;
  }

  // As Rules::InBeam: a beam crosses her tile with no piece that stops beams before it.
  bool InBeam(const uint8_t* k) const {
    const int at = Player(k);
    for (size_t l = 0; l < L_.lasers.size(); ++l) {
      const int* ray = ray_.data() + l * cells_;
      const int n = ray[at];
      if (n < 0) continue;
      bool shielded = false;
      for (int f : L_.followers) {
        const int fc = f + at / L_.width * L_.width;
        if (ray[fc] >= 0 && ray[fc] <= n) shielded = true;
      }
      for (int i : stoppers_) {
        if (shielded) break;
        const int slot = Slot(k, i);
        if (slot != 0 && ray[slot - 1] >= 0 && ray[slot - 1] < n) {
          shielded = true;
          break;
        }
      }
      if (!shielded) return true;
    }
    return false;
  }

  // The closed box on the tile, -1 none.
  Inline int ClosedBoxAt(const uint8_t* k, int cell) const {
    const int b = boxAt_[cell];
    if (b >= 0) return Bit(k, boxBit_ + b) ? -1 : b;
    if (b == kManyBoxes)
      for (const int* i = boxes_.begin(cell); i != boxes_.end(cell); ++i)
        if (!Bit(k, boxBit_ + *i)) return *i;
    return -1;
  }
  // As Rules::BlockerAt: the first piece on the tile, else a closed box, else a fixed blocker.
  // Every look-up comes before the turn moves or breaks anything, so the board From was given
  // is the one to ask.
  Inline int BlockerAt(const uint8_t* k, int cell, Kind* kind) const {
    const Occupant& o = occupant_[cell + 1];
    if (o.stamp == stamp_) {
      *kind = kind_[o.piece];
      return static_cast<int>(o.piece);
    }
    if (boxAt_[cell] != -1) {
      const int b = ClosedBoxAt(k, cell);
      if (b >= 0) {
        *kind = L_.boxes[b].kind;
        return -2;
      }
    }
    if (fixed_[cell] >= 0) {
      *kind = static_cast<Kind>(fixed_[cell]);
      return -2;
    }
    return -1;
  }

  // As Rules::Contacts for a step, with what it enters and leaves looked up already.
  Inline void Contacts(uint8_t* k, const StepContacts& sc, bool* won, bool* died) const {
    auto items = [&](int n) { return std::pair{contactItems_.data() + sc.first[n], contactItems_.data() + sc.first[n] + sc.count[n]}; };
    if (sc.lists & (1u << kLeaveBoxes))
      for (auto [b, e] = items(kLeaveBoxes); b != e; ++b) Put(k, boxBit_ + *b, false);
    uint8_t& flags = k[flagsAt_];
    bool tookKey = false;
    if (sc.lists & (1u << kEnterKeys)) {
      for (auto [i, e] = items(kEnterKeys); i != e; ++i) {
        if (!Bit(k, keyBit_ + *i)) {
          Put(k, keyBit_ + *i, true);
          flags |= 1;
          tookKey = true;
        }
      }
    }
    if ((flags & 1) && (sc.lists & (1u << kBoxesThere)))
      for (auto [b, e] = items(tookKey ? kBoxesThere : kEnterBoxes); b != e; ++b) Put(k, boxBit_ + *b, true);
    if (sc.lists & (1u << kEnterArmors)) {
      for (auto [a, e] = items(kEnterArmors); a != e; ++a) {
        if (!Bit(k, armorBit_ + *a) && !(flags & 2)) {
          Put(k, armorBit_ + *a, true);
          flags |= 2;
        }
      }
    }
    if (sc.count[kEnterDeadly]) *died = true;
    for (int n = sc.count[kEnterSkulls]; n > 0; --n) {
      if (flags & 2)
        flags &= ~2;
      else
        *died = true;
    }
    if (sc.won) *won = true;
  }

  const Level& L_;
  int cells_;
  size_t pieces_, hitsAt_, playerAt_, flagsAt_, bitsAt_, boxBit_, keyBit_, armorBit_, waveBit_, words_, trapBytes_;
  std::vector<Kind> kind_;
  std::vector<int> chainOf_, chainCell_, skeletons_;
  std::vector<int> step_, jump_;  // per tile and direction: the tile one and two along, or -1
  static constexpr int kManyTraps = -2;
  std::vector<int> trapAt_;  // per tile: its one trap, -1 none, kManyTraps
  static constexpr int kManyBoxes = -2;
  std::vector<int> boxAt_;  // per tile: its one lock box, -1 none, kManyBoxes
  std::vector<int8_t> fixed_;  // the level's fixed blockers, held here for the turn's look-ups
  std::vector<int> trapBySlot_;  // the same by slot value, tile + 1
  // What From worked out for the board turns are played from.
  struct Occupant {
    uint32_t stamp, piece;  // the piece there, if stamp is the board's
  };
  std::vector<Occupant> occupant_;  // by slot value
  uint32_t stamp_ = 0;
  struct Doomed {
    int piece, slot;
  };
  std::vector<Doomed> doomed_;   // skeletons those traps break, unless kicked off first
  PerTile boxes_, trapTiles_;
  PerTile waveAreas_, waveTiles_;  // wave spikes by the areas that kill once risen, and by their tiles
  std::vector<uint8_t> ignites_;   // per piece: a spike igniter
  std::vector<int> stepContacts_;  // per tile and direction: its StepContacts, -1 where there are none
  std::vector<StepContacts> steps_;
  std::vector<int> contactItems_;
  std::vector<uint8_t> trapMask_, staticMask_;
  std::vector<int> ray_;           // per laser and tile: its place along the beam, -1 off it
  std::vector<uint8_t> lit_;       // per tile: some beam may cross it
  std::vector<int> stoppers_, pillars_;  // pieces that stop beams; the puzzle's pillars
  std::vector<uint8_t> puzzle_;    // per piece: one of the puzzle's pillars
};

// Boards are a few words long; with the length fixed at compile time these loops unroll.
void CopyWords(uint64_t* to, const uint64_t* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}
bool SameWords(const uint64_t* a, const uint64_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A hint that `p` is wanted soon; a no-op where the compiler has no way to say it.
void FetchSoon(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

template <size_t W>
uint64_t HashWords(const uint64_t* k, size_t n) {
  // The usual boards of one or two words take their products side by side, not one after another.
  uint64_t h;
  if constexpr (W == 1 || W == 2) {
    h = k[0] * 0x9e3779b97f4a7c15ull;
    if constexpr (W == 2) h ^= ((k[1] << 32) | (k[1] >> 32)) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  } else {
    h = 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < (W ? W : n); ++i) {
      h = (h ^ k[i]) * 0xff51afd7ed558ccdull;
      h ^= h >> 32;
    }
  }
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

// The search's memory, counted against its byte budget: every buffer is asked for here before
// it is made, and a growing one for its old and new size at once, so the peak stays within.
class Budget {
 public:
  explicit Budget(uint64_t limit) : limit_(limit) {}
  bool Take(uint64_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    return true;
  }
  void Give(uint64_t bytes) { used_ -= bytes; }
  uint64_t limit() const { return limit_; }
  uint64_t peak() const { return peak_; }

 private:
  uint64_t limit_, used_ = 0, peak_ = 0;
};

// Buffers a finished search leaves to the next one on the same thread: the hint solves again
// after every turn she strays and the level check one board after another, and a fresh page
// costs a fault on first touch, often more than the search spends on it. Held between searches,
// so only a few MiB of them.
class Spare {
 public:
  using Buffer = std::unique_ptr<uint64_t[]>;
  // A buffer of `words` left by an earlier search, its contents whatever that one wrote; null
  // when there is none.
  static Buffer Take(size_t words) {
    auto& list = Held();
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].words != words) continue;
      Buffer b = std::move(list[i].buffer);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      Bytes() -= words * sizeof(uint64_t);
      return b;
    }
    return nullptr;
  }
  // Keeps `b` for a later search while there is room, else frees it.
  static void Give(Buffer b, size_t words) {
    if (!b || Bytes() + words * sizeof(uint64_t) > kHeld) return;
    Bytes() += words * sizeof(uint64_t);
    Held().push_back({words, std::move(b)});
  }

 private:
  static constexpr uint64_t kHeld = uint64_t(16) << 20;
  struct Entry {
    size_t words;
    Buffer buffer;
  };
  static std::vector<Entry>& Held() {
    thread_local std::vector<Entry> list;
    return list;
  }
  static uint64_t& Bytes() {
    thread_local uint64_t bytes = 0;
    return bytes;
  }
};

// Every state kept, in the order found, which is also the order of the breadth-first queue:
// its packed board and then one word of will, stale mark, move and parent. Records sit in
// blocks that never move, so growing costs no copies. W: the board's words when known at compile
// time (the usual short boards, whose copies then unroll), else 0.
template <size_t W>
class Nodes {
 public:
  Nodes(size_t keyWords, Budget& budget, uint64_t maxStates)
      : keyWords_(W ? W : keyWords), stride_(keyWords_ + 1), budget_(budget) {
    // Blocks small against the budget, so that little of it is left unused at the end, and
    // never more than a MiB.
    const uint64_t target = std::clamp<uint64_t>(budget.limit() / 64, 4096, uint64_t(1) << 20);
    while (blockBits_ < 20 && (Stride() * 8) << (blockBits_ + 1) <= target) ++blockBits_;
    blockMask_ = (size_t(1) << blockBits_) - 1;
    const uint64_t most = std::min<uint64_t>({maxStates, budget.limit() / (Stride() * 8), UINT32_MAX - 1});
    maxBlocks_ = (most >> blockBits_) + 1;
  }
  ~Nodes() {
    for (auto& b : blocks_) Spare::Give(std::move(b), Stride() << blockBits_);
    budget_.Give(taken_);
  }
  Nodes(const Nodes&) = delete;
  Nodes& operator=(const Nodes&) = delete;
  // Sets aside the list of blocks; false when not even that fits.
  bool Start() {
    if (!budget_.Take(maxBlocks_ * sizeof(blocks_[0]))) return false;
    taken_ += maxBlocks_ * sizeof(blocks_[0]);
    blocks_.reserve(maxBlocks_);
    return true;
  }
  size_t size() const { return size_; }
  size_t Words() const { return W ? W : keyWords_; }
  // State i's record: its board, then its word of the rest, read by the calls below.
  uint64_t* Record(uint32_t i) const { return blocks_[i >> blockBits_].get() + (i & blockMask_) * Stride(); }
  int Will(const uint64_t* r) const { return static_cast<int16_t>(r[Words()] & 0xffff); }
  bool Stale(const uint64_t* r) const { return (r[Words()] >> 16) & 1; }
  void MarkStale(uint64_t* r) const { r[Words()] |= uint64_t(1) << 16; }
  uint32_t Parent(uint32_t i) const { return static_cast<uint32_t>(Record(i)[Words()] >> 32); }
  Dir Move(uint32_t i) const { return static_cast<Dir>((Record(i)[Words()] >> 24) & 0xff); }

  // Whether one more state fits: its block is made here when it is the first of one.
  bool Room() {
    if ((size_ & blockMask_) != 0) return true;
    const uint64_t bytes = (Stride() * 8) << blockBits_;
    if (blocks_.size() == maxBlocks_ || !budget_.Take(bytes)) return false;
    taken_ += bytes;
    const size_t words = Stride() << blockBits_;
    Spare::Buffer block = Spare::Take(words);
    blocks_.push_back(block ? std::move(block) : std::make_unique_for_overwrite<uint64_t[]>(words));
    tail_ = blocks_.back().get();
    return true;
  }
  // Room() must have said yes.
  uint32_t Add(const uint64_t* key, int will, uint32_t parent, Dir d) {
    uint64_t* r = tail_;
    tail_ += Stride();
    CopyWords(r, key, Words());
    r[Words()] = uint64_t(static_cast<uint16_t>(will)) | uint64_t(static_cast<uint8_t>(d)) << 24 | uint64_t(parent) << 32;
    return static_cast<uint32_t>(size_++);
  }
  std::vector<Dir> Path(uint32_t i) const {
    std::vector<Dir> out;
    for (; Parent(i) != UINT32_MAX; i = Parent(i)) out.push_back(Move(i));
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  size_t Stride() const { return W ? W + 1 : stride_; }
  size_t keyWords_, stride_, size_ = 0;
  int blockBits_ = 0;
  size_t blockMask_ = 0;
  uint64_t* tail_ = nullptr;  // where the next record goes
  size_t maxBlocks_ = 0;
  Budget& budget_;
  uint64_t taken_ = 0;
  std::vector<std::unique_ptr<uint64_t[]>> blocks_;
};

// Open addressing from packed board to the node holding the most will seen for it. A slot is
// the top half of the board's hash over the node + 1, so most probes compare no boards, and the
// slot alone says where it goes in a larger table. It grows at half full; when the budget has
// no room for that, it fills on to three quarters and then has no room left.
template <size_t W>
class Table {
 public:
  Table(const Nodes<W>& nodes, Budget& budget) : nodes_(nodes), budget_(budget) {}
  ~Table() {
    Spare::Give(std::move(slots_), size_);
    budget_.Give(Bytes());
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  bool Start() { return Resize(10); }  // small: clearing it is a good part of a small board's search
  // The slot for `key`: its node + 1 in the low half when the board is known, else 0. `known`:
  // that node's record, or null.
  uint64_t* Find(const uint64_t* key, uint64_t h, uint64_t** known) {
    for (size_t i = h >> shift_;; i = (i + 1) & mask_) {
      const uint64_t v = slots_[i];
      if (v == 0) {
        hash_ = h;
        *known = nullptr;
        return &slots_[i];
      }
      if (((v ^ h) & kHigh) == 0) {
        uint64_t* r = nodes_.Record(Node(v));
        if (SameWords(r, key, nodes_.Words())) {
          *known = r;
          return &slots_[i];
        }
      }
    }
  }
  void Prefetch(uint64_t h) const { FetchSoon(&slots_[h >> shift_]); }
  static uint32_t Node(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
  // Points the slot Find returned at `node`; a new board may grow the table. False once the
  // table is as full as it may get.
  bool Set(uint64_t* slot, uint32_t node) {
    const bool fresh = *slot == 0;
    *slot = ((fresh ? hash_ : *slot) & kHigh) | (uint64_t(node) + 1);
    if (!fresh) return true;
    ++used_;
    if (used_ * 2 >= size_ && Grow()) return true;
    return used_ * 4 < size_ * 3;
  }

 private:
  static constexpr uint64_t kHigh = 0xffffffff00000000ull;
  uint64_t Bytes() const { return size_ * sizeof(uint64_t); }
  // Frees the table it replaces only once the new one is filled, so both count meanwhile.
  bool Resize(int bits) {
    const size_t size = size_t(1) << bits;
    if (!budget_.Take(size * sizeof(uint64_t))) return false;
    std::unique_ptr<uint64_t[]> old = std::move(slots_);
    const size_t oldSize = size_;
    slots_ = Spare::Take(size);
    if (slots_)
      std::fill_n(slots_.get(), size, 0);
    else
      slots_ = std::make_unique<uint64_t[]>(size);
    size_ = size;
    mask_ = size - 1;
    shift_ = 64 - bits;
    for (size_t j = 0; j < oldSize; ++j) {
      const uint64_t v = old[j];
      if (!v) continue;
      size_t i = v >> shift_;
      while (slots_[i]) i = (i + 1) & mask_;
      slots_[i] = v;
    }
    Spare::Give(std::move(old), oldSize);
    budget_.Give(oldSize * sizeof(uint64_t));
    return true;
  }
  // Slots find their place by the board's hash in their top half, which runs out at 2^32. A
  // small table grows fourfold: every fresh page costs a fault, and a chain of doublings
  // touches twice the final table; past 32 MiB, or where the budget has no room for four, twice.
  bool Grow() {
    const int bits = 64 - shift_;
    if (bits >= 32) return false;
    return (bits < 22 && Resize(bits + 2)) || Resize(bits + 1);
  }
  const Nodes<W>& nodes_;
  Budget& budget_;
  std::unique_ptr<uint64_t[]> slots_;
  size_t size_ = 0, mask_ = 0, used_ = 0;
  int shift_ = 0;
  uint64_t hash_ = 0;
};

int GoalDistance(const Level& L, int cell) {
  int best = -1;
  for (int g : L.goal.cells) {
    int d = std::abs(L.X(g) - L.X(cell)) + std::abs(L.Y(g) - L.Y(cell));
    if (best < 0 || d < best) best = d;
  }
  return best;
}

}  // namespace

std::vector<int> WalkingDistances(const Level& L) {
  const int cells = L.width * L.height;
  std::vector<int> dist(cells, kFar);
  std::vector<int> queue;
  for (int g : L.goal.cells)
    if (g >= 0 && g < cells && dist[g] == kFar) {
      dist[g] = 0;
      queue.push_back(g);
    }
  for (size_t q = 0; q < queue.size(); ++q) {
    const int c = queue[q];
    if (L.fixed[c] >= 0) continue;  // never entered, so no step ends here
    for (int n : {L.Cell(L.X(c) - 1, L.Y(c)), L.Cell(L.X(c) + 1, L.Y(c)), L.Cell(L.X(c), L.Y(c) - 1),
                  L.Cell(L.X(c), L.Y(c) + 1)}) {
      if (n < 0 || dist[n] != kFar) continue;
      dist[n] = dist[c] + 1;
      queue.push_back(n);
    }
  }
  return dist;
}

namespace {

// What a search needs of its level before it starts: the model and the goal distances.
template <class T>
struct Ready {
  explicit Ready(const Level& level)
      : model(level), manhattan(level.width * level.height), walk(WalkingDistances(level)) {
    for (size_t c = 0; c < manhattan.size(); ++c) manhattan[c] = GoalDistance(level, static_cast<int>(c));
    // A pillar puzzle can be won from anywhere a kick reaches: one turn is all a bound may count.
    if (level.pillarsToWin > 0) std::fill(walk.begin(), walk.end(), 1);
  }
  uint64_t Bytes() const { return model.Bytes() + VectorBytes(manhattan) + VectorBytes(walk); }
  Model<T> model;
  std::vector<int> manhattan;  // per tile
  std::vector<int> walk;       // per tile, as WalkingDistances
};

template <class T, size_t W>
class BreadthFirst {
 public:
  BreadthFirst(Ready<T>& ready, const SolveOptions& options, Solution& out)
      : model_(ready.model), walk_(ready.walk), manhattan_(ready.manhattan), options_(options), out_(out),
        words_(W ? W : model_.words()), budget_(options.maxBytes), nodes_(words_, budget_, options.maxStates),
        table_(nodes_, budget_) {}

  void Run(const State& start) {
    fixed_ = readyBytes_ + (kAhead * 4 + 2) * words_ * sizeof(uint64_t) + sizeof(ahead_);
    if (Begin(start)) Loop();
    out_.stored = nodes_.size();
    out_.distinct = nodes_.size() - stale_;
    if (bestWill_ >= 0) {
      out_.solved = true;
      out_.moves = std::move(bestMoves_);
      out_.willLeft = bestWill_;
      out_.closestDistance = 0;
    } else if (nodes_.size()) {
      out_.closestMoves = nodes_.Path(closestNode_);
    }
  }
  void SetReadyBytes(uint64_t bytes) { readyBytes_ = bytes; }
  uint64_t Peak() const { return budget_.peak(); }

 private:
  // Boards played this far ahead of the one whose turns are being looked up, so that their
  // slots are on their way from memory by then. (Fetching the boards those point at as well
  // measured slower: the search waits on its branches more than on memory.)
  static constexpr size_t kAhead = 4;

  bool Begin(const State& start) {
    boards_.resize(kAhead * 4 * words_);
    key_.resize(words_);
    base_.resize(words_);
    if (!budget_.Take(fixed_) || !nodes_.Start() || !table_.Start() || !nodes_.Room()) return Stop(Stop::Memory);
    model_.Pack(start, Bytes(key_.data()));
    const uint32_t root = nodes_.Add(key_.data(), start.will, UINT32_MAX, Dir::Left);
    uint64_t* known;
    table_.Set(table_.Find(key_.data(), HashWords<W>(key_.data(), words_), &known), root);
    return true;
  }
  bool Stop(Stop why) {
    out_.exhausted = false;
    out_.stop = why;
    return false;
  }
  static uint8_t* Bytes(uint64_t* w) { return reinterpret_cast<uint8_t*>(w); }
  static const uint8_t* Bytes(const uint64_t* w) { return reinterpret_cast<const uint8_t*>(w); }

  // The most will any win from this board can leave: every turn costs a point and moves her at
  // most one tile, unless will is unlimited. It never rises along a turn, so a board that cannot
  // beat the best win so far leads to none that can.
  int Bound(int will, int cell) const { return WillAfterTurns(will, std::max(1, walk_[cell])); }
  bool Beaten(int will, int cell) const {
    return !options_.countAll && bestWill_ >= 0 && Bound(will, cell) <= bestWill_;
  }
  // Whether the node is passed over: superseded, or unable to beat the best win. Both only
  // ever become true, so what holds when its turns are played ahead still holds later.
  bool Passed(const uint64_t* record) const {
    if (nodes_.Stale(record)) return true;  // the same board, reached again with more will, went instead
    return Beaten(nodes_.Will(record), model_.Player(Bytes(record)));
  }

  struct Ahead {
    bool played;
    TurnResult result[4];
    int nextWill[4];
    uint64_t hash[4];
  };
  uint64_t* Board(size_t n, int d) { return boards_.data() + ((n % kAhead) * 4 + d) * Words(); }
  size_t Words() const { return W ? W : words_; }

  // The four turns from node `n`, with the table's slots for them fetched.
  void PlayAhead(uint32_t n) {
    Ahead& a = ahead_[n % kAhead];
    const uint64_t* record = nodes_.Record(n);
    const int will = nodes_.Will(record);
    a.played = will > 0 && !Passed(record);
    if (!a.played) return;
    CopyWords(base_.data(), record, Words());
    model_.From(Bytes(base_.data()));
    uint64_t* boards = Board(n, 0);
    model_.template PlayAll<W>(base_.data(), boards, Words(), will, a.result, a.nextWill);
    for (int d = 0; d < 4; ++d) {
      if (a.result[d] != TurnResult::Played) continue;
      a.hash[d] = HashWords<W>(boards + d * Words(), Words());
      table_.Prefetch(a.hash[d]);
    }
  }

  // The budget is will, not turns: a longer way round that spares a spike or waits out a trap
  // can leave more. So the search runs on past the first win, in turn order, and keeps the win
  // with the most will left (the first found of those is the one with the fewest turns).
  void Loop() {
    size_t played = 0;
    for (uint32_t n = 0; n < nodes_.size(); ++n) {
      for (; played < nodes_.size() && played < size_t(n) + kAhead; ++played) {
        PlayAhead(static_cast<uint32_t>(played));
      }
      const uint64_t* record = nodes_.Record(n);
      if (Passed(record)) continue;
      ++out_.explored;
      if (nodes_.Will(record) <= 0) continue;  // every move from here is a death
      if (!Expand(n)) return;
    }
  }

  // Looks up and keeps the boards the turns from `n` lead to; false when the search stops.
  bool Expand(uint32_t n) {
    const Ahead& a = ahead_[n % kAhead];
    for (int d = 0; d < 4; ++d) {
      const TurnResult r = a.result[d];
      if (r == TurnResult::Free || r == TurnResult::Died) continue;
      const int will = a.nextWill[d];
      if (r == TurnResult::Won) {
        if (will > bestWill_) {
          bestWill_ = will;
          bestMoves_ = nodes_.Path(n);
          bestMoves_.push_back(static_cast<Dir>(d));
        }
        continue;
      }
      const uint64_t* next = Board(n, d);
      const int cell = model_.Player(Bytes(next));
      if (Beaten(will, cell)) continue;
      uint64_t* known;
      uint64_t* slot = table_.Find(next, a.hash[d], &known);
      // A board seen before is worth exploring again only with more will left.
      if (known && nodes_.Will(known) >= will) continue;
      if (!nodes_.Room()) return Stop(Stop::Memory);
      if (known) {
        nodes_.MarkStale(known);
        ++stale_;
      }
      const uint32_t id = nodes_.Add(next, will, n, static_cast<Dir>(d));
      const bool room = table_.Set(slot, id);
      const int dist = manhattan_[cell];
      if (dist >= 0 && dist < out_.closestDistance) {
        out_.closestDistance = dist;
        closestNode_ = id;
      }
      if (nodes_.size() >= options_.maxStates) return Stop(Stop::States);
      if (!room) return Stop(Stop::Memory);
    }
    return true;
  }

  Model<T>& model_;
  const std::vector<int>& walk_;
  const std::vector<int>& manhattan_;
  const SolveOptions& options_;
  Solution& out_;
  size_t words_;
  uint64_t readyBytes_ = 0, fixed_ = 0;
  Budget budget_;
  Nodes<W> nodes_;
  Table<W> table_;
  std::vector<uint64_t> key_, base_, boards_;
  Ahead ahead_[kAhead];
  uint32_t closestNode_ = 0;
  uint64_t stale_ = 0;
  int bestWill_ = -1;
  std::vector<Dir> bestMoves_;
};

}  // namespace

// Solver ---------------------------------------------------------------------------------------

struct Solver::Impl {
  Impl(const Level& l, const SolveOptions& o) : level(l), options(o) {}
  virtual ~Impl() = default;
  virtual void Search(const State& start, Solution& out) = 0;
  const Level& level;
  SolveOptions options;
};

namespace {

template <class T>
class ReadyImpl : public Solver::Impl {
 public:
  ReadyImpl(const Level& level, const SolveOptions& options) : Impl(level, options), ready_(level) {}
  void Search(const State& start, Solution& out) override {
    switch (ready_.model.words()) {
      case 1: return Run<1>(start, out);
      case 2: return Run<2>(start, out);
      case 3: return Run<3>(start, out);
      case 4: return Run<4>(start, out);
      default: return Run<0>(start, out);
    }
  }

 private:
  template <size_t W>
  void Run(const State& start, Solution& out) {
    BreadthFirst<T, W> search(ready_, options, out);
    search.SetReadyBytes(ready_.Bytes());
    search.Run(start);
    out.peakBytes = search.Peak();
  }
  Ready<T> ready_;
};

}  // namespace

// PackedTurns --------------------------------------------------------------------------------

struct PackedTurns::Impl {
  virtual ~Impl() = default;
  virtual TurnResult Play(State& s, Dir d) = 0;
  virtual State RoundTrip(const State& s) = 0;
};

namespace {

template <class T>
class PackedTurnsOf : public PackedTurns::Impl {
 public:
  explicit PackedTurnsOf(const Level& L) : model_(L), board_(model_.words()), base_(model_.words()), next_(model_.words()) {}
  TurnResult Play(State& s, Dir d) override {
    model_.Pack(s, Bytes(board_));
    // As the search does: what the four turns share first, then this one from a copy.
    base_ = board_;
    model_.From(Bytes(base_));
    next_ = base_;
    int will = s.will;
    const TurnResult r = model_.Play(Bytes(next_), will, static_cast<int>(d));
    if (r == TurnResult::Free || r == TurnResult::Died) return r;
    model_.Unpack(Bytes(next_), s);
    s.will = will;
    return r;
  }
  State RoundTrip(const State& s) override {
    model_.Pack(s, Bytes(board_));
    State out;
    out.will = s.will;
    model_.Unpack(Bytes(board_), out);
    return out;
  }

 private:
  static uint8_t* Bytes(std::vector<uint64_t>& v) { return reinterpret_cast<uint8_t*>(v.data()); }
  Model<T> model_;
  std::vector<uint64_t> board_, base_, next_;
};

}  // namespace

PackedTurns::PackedTurns(const Level& level, Slots slots)
    : wide_(slots == Slots::Wide || !Model<uint8_t>::Fits(level)) {
  if (wide_)
    impl_ = std::make_unique<PackedTurnsOf<uint16_t>>(level);
  else
    impl_ = std::make_unique<PackedTurnsOf<uint8_t>>(level);
}
PackedTurns::~PackedTurns() = default;
TurnResult PackedTurns::Play(State& s, Dir d) { return impl_->Play(s, d); }
State PackedTurns::RoundTrip(const State& s) { return impl_->RoundTrip(s); }

Solver::Solver(const Level& level, const SolveOptions& options) {
  if (Model<uint8_t>::Fits(level))
    impl_ = std::make_unique<ReadyImpl<uint8_t>>(level, options);
  else
    impl_ = std::make_unique<ReadyImpl<uint16_t>>(level, options);
}
Solver::~Solver() = default;

Solution Solver::Run() {
  const Level& level = impl_->level;
  Solution out;
  Rules rules(level);
  bool wonAtStart = false, diedAtStart = false;
  const State start = rules.Initial(&wonAtStart, &diedAtStart);
  out.closestDistance = GoalDistance(level, start.player);
  if (wonAtStart || diedAtStart) {
    out.solved = wonAtStart;
    out.willLeft = start.will;
    return out;
  }
  impl_->Search(start, out);
  return out;
}

Solution Solve(const Level& level, const SolveOptions& options) { return Solver(level, options).Run(); }

bool ParseMiB(const char* text, uint64_t* bytes) {
  char* end = nullptr;
  const unsigned long long mib = std::strtoull(text, &end, 10);
  if (!end || end == text || *end || text[0] == '-' || mib == 0 || mib > (UINT64_MAX >> 20)) return false;
  *bytes = uint64_t(mib) << 20;
  return true;
}

}  // namespace wb::solver
