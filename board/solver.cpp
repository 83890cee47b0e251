// The board model's turn and the breadth-first search over packed states.
#include "board/solver.hpp"

#include <algorithm>
#include <cstring>
#include <deque>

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
  bool w = false, d = false;
  if (L.enterAtStart) Contacts(s, -1, s.player, &w, &d);
  if (won) *won = !d && (w || (!L.enterAtStart && L.goal.Contains(s.player)));
  if (died) *died = d;
  return s;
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

  bool won = false, died = false;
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
        if (free)
          s.piece[blocker] = beyond;
        else if (kind != Kind::Stone)
          s.piece[blocker] = -1;  // breaks against what stops it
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
  // The turn's point and each hit, never below 0; from kUnlimitedWill up nothing is spent.
  if (s.will < kUnlimitedWill) s.will = std::max(0, s.will - 1 - hurts);
  return won ? TurnResult::Won : TurnResult::Played;
}

// Search ------------------------------------------------------------------------------------

namespace {

// Packs a state's board (everything but its will) into a fixed number of bytes.
class Packer {
 public:
  explicit Packer(const Level& L)
      : pieces_(L.pieces.size()),
        traps_(L.traps.size()),
        boxes_(L.boxes.size()),
        keys_(L.keys.size()),
        armors_(L.armors.size()) {
    bits_ = traps_ + boxes_ + keys_ + armors_;
    size_ = 3 + 2 * pieces_ + (bits_ + 7) / 8;
    for (size_t i = 0; i < pieces_; ++i) chain_.push_back(L.pieces[i].kind == Kind::Chain);
  }
  size_t size() const { return size_; }

  void Pack(const State& s, uint8_t* out) const {
    std::memset(out, 0, size_);
    out[0] = static_cast<uint8_t>(s.player);
    out[1] = static_cast<uint8_t>(s.player >> 8);
    out[2] = static_cast<uint8_t>(s.keyMaster | (s.armored << 1));
    uint8_t* p = out + 3;
    for (size_t i = 0; i < pieces_; ++i) {
      const int v = chain_[i] ? s.hits[i] : s.piece[i] + 1;
      p[2 * i] = static_cast<uint8_t>(v);
      p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint8_t* bits = p + 2 * pieces_;
    size_t b = 0;
    auto put = [&](const std::vector<uint8_t>& v) {
      for (uint8_t x : v) {
        if (x) bits[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
        ++b;
      }
    };
    put(s.trapUp);
    put(s.boxOpen);
    put(s.keyTaken);
    put(s.armorTaken);
  }

  void Unpack(const uint8_t* in, int will, const Level& L, State& s) const {
    s.player = in[0] | (in[1] << 8);
    s.keyMaster = in[2] & 1;
    s.armored = (in[2] >> 1) & 1;
    s.will = will;
    const uint8_t* p = in + 3;
    s.piece.resize(pieces_);
    s.hits.resize(pieces_);
    for (size_t i = 0; i < pieces_; ++i) {
      const int v = p[2 * i] | (p[2 * i + 1] << 8);
      if (chain_[i]) {
        s.piece[i] = L.pieces[i].cell;
        s.hits[i] = v;
      } else {
        s.piece[i] = v - 1;
        s.hits[i] = 0;
      }
    }
    const uint8_t* bits = p + 2 * pieces_;
    size_t b = 0;
    auto get = [&](std::vector<uint8_t>& v, size_t n) {
      v.resize(n);
      for (size_t i = 0; i < n; ++i, ++b) v[i] = (bits[b >> 3] >> (b & 7)) & 1;
    };
    get(s.trapUp, traps_);
    get(s.boxOpen, boxes_);
    get(s.keyTaken, keys_);
    get(s.armorTaken, armors_);
  }

 private:
  size_t pieces_, traps_, boxes_, keys_, armors_, bits_ = 0, size_ = 0;
  std::vector<uint8_t> chain_;
};

uint64_t HashBytes(const uint8_t* p, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 29;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 32);
}

// Every state kept: its packed board in one arena, its will, and how it was reached.
struct Nodes {
  size_t stride;
  std::vector<uint8_t> arena;
  std::vector<uint32_t> parent;
  std::vector<uint8_t> move;
  std::vector<int16_t> will;
  std::vector<uint8_t> stale;  // the same board was reached again with more will

  const uint8_t* Key(uint32_t i) const { return arena.data() + size_t(i) * stride; }
  uint32_t Add(const uint8_t* key, int w, uint32_t from, Dir d) {
    arena.insert(arena.end(), key, key + stride);
    parent.push_back(from);
    move.push_back(static_cast<uint8_t>(d));
    will.push_back(static_cast<int16_t>(w));
    stale.push_back(0);
    return static_cast<uint32_t>(parent.size() - 1);
  }
  std::vector<Dir> Path(uint32_t i) const {
    std::vector<Dir> out;
    while (parent[i] != UINT32_MAX) {
      out.push_back(static_cast<Dir>(move[i]));
      i = parent[i];
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
};

// Open addressing from packed board to the node holding the most will seen for it. Each slot
// keeps the key's hash beside the node, so that most probes compare no bytes.
class Table {
 public:
  explicit Table(const Nodes& nodes) : nodes_(nodes) { slots_.assign(1 << 12, 0); }
  // The slot for `key`: 0 when the board is new, else its node + 1 in the low half.
  uint64_t& Find(const uint8_t* key, uint64_t h) {
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = h & 0xffffffff00000000ull;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint64_t v = slots_[i];
      if (v == 0) {
        hashOfNew_ = tag;
        return slots_[i];
      }
      if ((v & 0xffffffff00000000ull) == tag && std::memcmp(nodes_.Key(Node(v)), key, nodes_.stride) == 0)
        return slots_[i];
    }
  }
  static uint32_t Node(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }
  // The value to store for `node` in the slot Find returned.
  uint64_t Value(uint64_t slot, uint32_t node) const {
    return (slot ? slot & 0xffffffff00000000ull : hashOfNew_) | (uint64_t(node) + 1);
  }
  void Added() {
    if (++used_ * 2 < slots_.size()) return;
    std::vector<uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint64_t v : old) {
      if (!v) continue;
      size_t i = HashBytes(nodes_.Key(Node(v)), nodes_.stride) & mask;
      while (slots_[i]) i = (i + 1) & mask;
      slots_[i] = v;
    }
  }

 private:
  const Nodes& nodes_;
  std::vector<uint64_t> slots_;
  size_t used_ = 0;
  uint64_t hashOfNew_ = 0;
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

Solution Solve(const Level& level, const SolveOptions& options) {
  Solution out;
  Rules rules(level);
  Packer packer(level);
  Nodes nodes{packer.size(), {}, {}, {}, {}, {}};
  Table table(nodes);

  bool wonAtStart = false, diedAtStart = false;
  State start = rules.Initial(&wonAtStart, &diedAtStart);
  out.closestDistance = GoalDistance(level, start.player);
  if (wonAtStart || diedAtStart) {
    out.solved = wonAtStart;
    out.willLeft = start.will;
    return out;
  }
  std::vector<uint8_t> key(packer.size());
  packer.Pack(start, key.data());
  uint32_t root = nodes.Add(key.data(), start.will, UINT32_MAX, Dir::Left);
  uint64_t& rootSlot = table.Find(key.data(), HashBytes(key.data(), key.size()));
  rootSlot = table.Value(rootSlot, root);
  table.Added();
  uint32_t closestNode = root;

  std::deque<uint32_t> queue{root};
  State s, next;
  int bestWill = -1;
  std::vector<Dir> bestMoves;
  // The budget is will, not turns: a longer way round that spares a spike or waits out a trap
  // can leave more. So the search runs on past the first win, in turn order, and keeps the win
  // with the most will left (the first found of those is the one with the fewest turns).
  while (!queue.empty()) {
    const uint32_t n = queue.front();
    queue.pop_front();
    if (nodes.stale[n]) continue;  // the same board, reached again with more will, went instead
    const int will = nodes.will[n];
    // A win from here spends at least a point, unless will is unlimited and stays put.
    if (bestWill >= 0 && (will >= kUnlimitedWill ? will : will - 1) <= bestWill) continue;
    ++out.explored;
    packer.Unpack(nodes.Key(n), will, level, s);
    if (s.will <= 0) continue;  // every move from here is a death
    for (Dir d : {Dir::Left, Dir::Right, Dir::Up, Dir::Down}) {
      next = s;
      TurnResult r = rules.Play(next, d);
      if (r == TurnResult::Free || r == TurnResult::Died) continue;
      if (r == TurnResult::Won) {
        if (next.will > bestWill) {
          bestWill = next.will;
          bestMoves = nodes.Path(n);
          bestMoves.push_back(d);
        }
        continue;
      }
      packer.Pack(next, key.data());
      uint64_t& slot = table.Find(key.data(), HashBytes(key.data(), key.size()));
      // A board seen before is worth exploring again only with more will left.
      if (slot && nodes.will[Table::Node(slot)] >= next.will) continue;
      const bool fresh = slot == 0;
      if (!fresh) nodes.stale[Table::Node(slot)] = 1;
      const uint32_t id = nodes.Add(key.data(), next.will, n, d);
      slot = table.Value(slot, id);
      if (fresh) table.Added();
      queue.push_back(id);
      const int dist = GoalDistance(level, next.player);
      if (dist >= 0 && dist < out.closestDistance) {
        out.closestDistance = dist;
        closestNode = id;
      }
      if (nodes.parent.size() >= options.maxStates) {
        out.exhausted = false;
        queue.clear();
        break;
      }
    }
  }
  out.stored = nodes.parent.size();
  if (bestWill >= 0) {
    out.solved = true;
    out.moves = std::move(bestMoves);
    out.willLeft = bestWill;
    out.closestDistance = 0;
  } else {
    out.closestMoves = nodes.Path(closestNode);
  }
  return out;
}

}  // namespace wb::solver
