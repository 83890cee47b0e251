// The search against a plain one over Rules::Play and whole States, on random boards of every kind of tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "board/solver.hpp"

using namespace wb::solver;

namespace {

// The search written as plainly as it goes: breadth first over unpacked States, a board kept
// again only with more will, and after a win only boards that could still leave more. Gives
// up (nullopt) past `maxStates`.
std::optional<Solution> PlainSolve(const Level& level, size_t maxStates) {
  Rules rules(level);
  Solution out;
  bool won = false, died = false;
  const State start = rules.Initial(&won, &died);
  auto distance = [&](int cell) {
    int best = -1;
    for (int g : level.goal.cells) {
      const int d = std::abs(level.X(g) - level.X(cell)) + std::abs(level.Y(g) - level.Y(cell));
      if (best < 0 || d < best) best = d;
    }
    return best;
  };
  out.closestDistance = distance(start.player);
  if (won || died) {
    out.solved = won;
    out.willLeft = start.will;
    return out;
  }
  auto board = [](const State& s) {
    std::vector<int> b{s.player, s.keyMaster, s.armored};
    b.insert(b.end(), s.piece.begin(), s.piece.end());
    b.insert(b.end(), s.hits.begin(), s.hits.end());
    for (auto* v : {&s.trapUp, &s.boxOpen, &s.keyTaken, &s.armorTaken, &s.waveUp}) b.insert(b.end(), v->begin(), v->end());
    return b;
  };
  struct Node {
    State state;
    size_t parent;
    Dir move;
    bool stale;
  };
  std::vector<Node> nodes{{start, SIZE_MAX, Dir::Left, false}};
  std::map<std::vector<int>, size_t> seen{{board(start), 0}};
  auto path = [&](size_t n) {
    std::vector<Dir> moves;
    for (; nodes[n].parent != SIZE_MAX; n = nodes[n].parent) moves.push_back(nodes[n].move);
    return std::vector<Dir>(moves.rbegin(), moves.rend());
  };
  size_t closest = 0;
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].stale) continue;
    const State s = nodes[n].state;
    if (out.solved && (s.will >= kUnlimitedWill ? s.will : s.will - 1) <= out.willLeft) continue;
    ++out.explored;
    if (s.will <= 0) continue;
    for (Dir d : {Dir::Left, Dir::Right, Dir::Up, Dir::Down}) {
      State next = s;
      const TurnResult r = rules.Play(next, d);
      if (r == TurnResult::Free || r == TurnResult::Died) continue;
      if (r == TurnResult::Won) {
        if (!out.solved || next.will > out.willLeft) {
          out.solved = true;
          out.willLeft = next.will;
          out.moves = path(n);
          out.moves.push_back(d);
        }
        continue;
      }
      auto [it, fresh] = seen.try_emplace(board(next), nodes.size());
      if (!fresh) {
        if (nodes[it->second].state.will >= next.will) continue;
        nodes[it->second].stale = true;
        it->second = nodes.size();
      }
      nodes.push_back({next, n, d, false});
      if (nodes.size() > maxStates) return std::nullopt;
      const int dist = distance(next.player);
      if (dist >= 0 && dist < out.closestDistance) {
        out.closestDistance = dist;
        closest = nodes.size() - 1;
      }
    }
  }
  if (out.solved)
    out.closestDistance = 0;
  else
    out.closestMoves = path(closest);
  out.stored = nodes.size();
  return out;
}

// A random board: a playable patch of free tiles with walls, voids, pieces, traps, pickups,
// hazards, lock boxes, wave spikes with their igniters and a goal, inside a rectangle that may
// be much larger (so that tiles need two bytes) and may hold a sealed store of pieces that only
// make the board longer. With no wall round the patch the player can walk, and kick, off the edge.
Level RandomLevel(std::mt19937& rng, int patchW, int patchH, int width, int height, int sealedPieces) {
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  Level L;
  L.width = width;
  L.height = height;
  L.originX = pick(5) - 2;
  L.originY = pick(5) - 2;
  L.fixed.assign(width * height, static_cast<int8_t>(Kind::Wall));
  const int px0 = pick(width - patchW + 1), py0 = pick(height - patchH + 1);
  std::vector<int> patch;
  for (int y = py0; y < py0 + patchH; ++y)
    for (int x = px0; x < px0 + patchW; ++x) patch.push_back(x + y * width);
  for (int c : patch) L.fixed[c] = -1;
  const bool open = width * height <= 64 && pick(3) == 0;
  if (open) L.fixed.assign(width * height, -1);  // no border: the whole rectangle is played
  std::vector<int> used(width * height, 0);
  auto freeTile = [&]() {
    for (int tries = 0; tries < 50; ++tries) {
      const int c = patch[pick(static_cast<int>(patch.size()))];
      if (!used[c] && L.fixed[c] < 0) return c;
    }
    return -1;
  };
  auto area = [&](int c) {
    Level::Area a{{c}};
    // Now and then a wider trigger: the tile beside it too.
    const int n = c + (pick(2) ? 1 : width);
    if (pick(4) == 0 && n < width * height) a.cells.push_back(n);
    return a;
  };
  L.player = freeTile();
  used[L.player] = 1;
  for (int c : patch) {
    if (c == L.player) continue;
    switch (pick(26)) {
      case 0: case 1: L.fixed[c] = static_cast<int8_t>(Kind::Wall); break;
      case 2: L.fixed[c] = static_cast<int8_t>(Kind::Void); break;
      case 3: case 4: L.pieces.push_back({Kind::Skeleton, c, 0}); break;
      case 5: case 6: L.pieces.push_back({Kind::Stone, c, 0}); break;
      case 7: L.pieces.push_back({Kind::Pillar, c, 0}); break;
      case 8: L.pieces.push_back({Kind::Chain, c, 1 + pick(3)}); break;
      case 9: case 10: L.traps.push_back({c, pick(2) == 0, pick(4) == 0}); break;
      case 11:  // two traps on one tile, and a skeleton standing on them
        L.traps.push_back({c, false, false});
        L.traps.push_back({c, true, pick(2) == 0});
        if (pick(2)) L.pieces.push_back({Kind::Skeleton, c, 0});
        break;
      case 12: L.keys.push_back(area(c)); break;
      case 13: L.armors.push_back(area(c)); break;
      case 14: L.skulls.push_back(area(c)); break;
      case 15: if (pick(2)) L.deadly.push_back(area(c)); break;
      case 16: case 17: {
        // A lock's trigger reaches the eight tiles round the box, as the game's does; now and
        // then only the box's own tile.
        Level::LockBox b{c, pick(4) ? Kind::Wall : Kind::Void, {{c}}, pick(4) == 0};
        if (pick(4)) {
          b.area.cells.clear();
          for (int y = c / width - 1; y <= c / width + 1; ++y)
            for (int x = c % width - 1; x <= c % width + 1; ++x)
              if (x >= 0 && y >= 0 && x < width && y < height) b.area.cells.push_back(x + y * width);
        }
        L.boxes.push_back(b);
        break;
      }
      case 18: L.traps.push_back({c, false, false}); L.pieces.push_back({Kind::Stone, c, 0}); break;
      case 19:  // two pieces on one tile: the first listed is the one she meets
        L.pieces.push_back({pick(2) ? Kind::Stone : Kind::Skeleton, c, 0});
        L.pieces.push_back({pick(2) ? Kind::Pillar : Kind::Chain, c, 1});
        break;
      case 20: L.keys.push_back(area(c)); break;
      case 21:  // something fixed on the kill ray's layer, a wall or not
        if (L.beamStop.empty()) L.beamStop.assign(width * height, 0);
        L.beamStop[c] = 1;
        if (pick(2)) L.fixed[c] = static_cast<int8_t>(Kind::Wall);
        break;
      case 22: L.pieces.push_back({pick(2) ? Kind::Stone : Kind::Skeleton, c, 0, true}); break;
      case 23: L.pieces.push_back({Kind::Pillar, c, 0, pick(2) == 0, true}); break;
      case 24: L.waves.push_back({c, area(c), pick(4) == 0}); break;  // a wave spike, now and then risen already
      case 25:  // a spike igniter, now and then standing on a wave spike of its own
        L.pieces.push_back({pick(3) ? Kind::Stone : Kind::Skeleton, c, 0, false, false, true});
        if (pick(3) == 0) L.waves.push_back({c, area(c), false});
        break;
      default: break;
    }
    used[c] = 1;
  }
  // Beams from anywhere on the patch, any way along the grid; a puzzle over its pillars.
  for (int n = pick(3); n > 0; --n) {
    const int c = patch[pick(static_cast<int>(patch.size()))];
    const int d = pick(4);
    L.lasers.push_back({c, d == 0 ? -1 : d == 1 ? 1 : 0, d == 2 ? -1 : d == 3 ? 1 : 0});
  }
  if (!L.lasers.empty() && pick(2)) L.followers.push_back(pick(width));  // a page shade's column
  int puzzle = 0;
  for (const auto& p : L.pieces) puzzle += p.puzzlePillar;
  if (puzzle) L.pillarsToWin = 1 + pick(puzzle + 1);
  for (int g = pick(3); g > 0; --g) {  // no goal at all now and then: nothing to win
    const int c = patch[pick(static_cast<int>(patch.size()))];
    if (c != L.player || pick(8) == 0) L.goal.cells.push_back(c);
  }
  // The sealed store: pieces on tiles of the rectangle outside the patch, behind walls.
  for (int i = 0, c = 0; !open && i < sealedPieces && c < width * height; ++c) {
    if (L.fixed[c] < 0 || std::find(patch.begin(), patch.end(), c) != patch.end()) continue;
    L.fixed[c] = -1;
    L.pieces.push_back({i % 3 ? Kind::Stone : Kind::Chain, c, 2});
    ++i;
  }
  L.will = pick(6) == 0 ? kUnlimitedWill + pick(3) : 3 + pick(12);
  L.keyMaster = pick(6) == 0;
  L.armored = pick(6) == 0;
  L.enterAtStart = pick(4) != 0;
  return L;
}

// False when the board is too big for the plain search to finish on.
bool ExpectSameAnswer(const Level& level, const std::string& what) {
  const std::optional<Solution> plain = PlainSolve(level, 20'000);
  if (!plain) return false;
  const Solution& want = *plain;
  const Solution got = Solve(level);
  EXPECT_EQ(got.solved, want.solved) << what;
  EXPECT_EQ(got.MovesText(), want.MovesText()) << what;
  EXPECT_EQ(got.willLeft, want.willLeft) << what;
  EXPECT_EQ(got.closestDistance, want.closestDistance) << what;
  EXPECT_EQ(Solution::MovesText(got.closestMoves), Solution::MovesText(want.closestMoves)) << what;
  EXPECT_TRUE(got.exhausted) << what;
  // Cutting off boards that cannot beat the best win may only ever save work.
  EXPECT_LE(got.explored, want.explored) << what;
  return true;
}

struct Shape {
  const char* name;
  int patchW, patchH, width, height, sealedPieces, boards;
};

// Small rectangles; rectangles of more than 255 tiles; boards long enough to need more than
// four words; and both at once.
const Shape kShapes[] = {
    {"small", 5, 4, 7, 6, 0, 300},
    {"wide", 5, 4, 19, 15, 0, 60},
    {"many pieces", 4, 4, 9, 9, 40, 60},
    {"wide with many pieces", 4, 4, 20, 16, 30, 80},
};

// CTest shows the parameter of each case: its name, not its bytes.
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

class SearchAgreement : public ::testing::TestWithParam<Shape> {};

TEST_P(SearchAgreement, SameSolutionsAsThePlainSearch) {
  const Shape& shape = GetParam();
  std::mt19937 rng(4127 + shape.width * 31 + shape.sealedPieces);
  int compared = 0, solved = 0;
  for (int b = 0; b < shape.boards; ++b) {
    const Level level = RandomLevel(rng, shape.patchW, shape.patchH, shape.width, shape.height, shape.sealedPieces);
    if (!ExpectSameAnswer(level, std::string(shape.name) + " board " + std::to_string(b))) continue;
    ++compared;
    solved += Solve(level).solved;
  }
  // The boards are worth comparing only if most of them could be and a fair share can be won.
  EXPECT_GT(compared, shape.boards * 3 / 4) << shape.name;
  EXPECT_GT(solved, compared / 5) << shape.name;
}

// A board as text, enough to rebuild it: the rows top first in the letters of the rule table's
// boards (what stands on top of a tile shows), then everything on it in index order.
std::string Describe(const Level& L) {
  auto at = [&](int c) { return "(" + std::to_string(L.X(c)) + "," + std::to_string(L.Y(c)) + ")"; };
  std::vector<std::string> rows(L.height, std::string(L.width, '.'));
  auto mark = [&](int c, char ch) {
    if (c >= 0 && c < L.width * L.height) rows[L.height - 1 - c / L.width][c % L.width] = ch;
  };
  for (int c : L.goal.cells) mark(c, 'G');
  for (auto [areas, ch] : {std::pair{&L.deadly, '!'}, {&L.skulls, 'K'}, {&L.armors, 'a'}, {&L.keys, 'k'}})
    for (const auto& a : *areas)
      for (int c : a.cells) mark(c, ch);
  for (const auto& t : L.traps) mark(t.cell, t.isStatic ? '=' : t.up ? 'u' : '^');
  for (const auto& b : L.boxes) mark(b.cell, b.open ? 'l' : 'L');
  for (const auto& w : L.waves) mark(w.cell, w.up ? 'W' : 'w');
  for (int c = 0; c < L.width * L.height; ++c)
    if (L.fixed[c] >= 0) mark(c, static_cast<Kind>(L.fixed[c]) == Kind::Void ? 'v' : '#');
  for (size_t i = L.pieces.size(); i-- > 0;) {  // the first piece on a tile is the one she meets
    const Kind k = L.pieces[i].kind;
    mark(L.pieces[i].cell, k == Kind::Skeleton ? 's' : k == Kind::Stone ? 'o' : k == Kind::Pillar ? 'p' : 'g');
  }
  mark(L.player, 'P');
  std::ostringstream os;
  for (const std::string& r : rows) os << "  " << r << "\n";
  os << "  cell 0 at (" << L.originX << "," << L.originY << "), will " << L.will << ", key " << L.keyMaster
     << ", armour " << L.armored << (L.enterAtStart ? ", at a scene's start" : ", in the middle of play") << "\n";
  os << "  pieces:";
  for (size_t i = 0; i < L.pieces.size(); ++i) {
    os << " " << i << " " << KindName(L.pieces[i].kind) << " " << at(L.pieces[i].cell);
    if (L.pieces[i].kind == Kind::Chain) os << " " << L.pieces[i].hits << " hits";
    if (L.pieces[i].stopsBeam) os << " stops beams";
    if (L.pieces[i].puzzlePillar) os << " puzzle";
    if (L.pieces[i].ignites) os << " ignites";
    os << ";";
  }
  os << "\n  traps:";
  for (size_t t = 0; t < L.traps.size(); ++t)
    os << " " << t << " " << at(L.traps[t].cell) << (L.traps[t].up ? " up" : " down") << (L.traps[t].isStatic ? " static" : "") << ";";
  os << "\n  lock boxes:";
  for (size_t b = 0; b < L.boxes.size(); ++b)
    os << " " << b << " " << at(L.boxes[b].cell) << " " << KindName(L.boxes[b].kind) << (L.boxes[b].open ? " open" : "")
       << ", area of " << L.boxes[b].area.cells.size() << ";";
  for (auto [areas, name] : {std::pair{&L.keys, "keys"}, {&L.armors, "armour"}, {&L.skulls, "skulls"}, {&L.deadly, "deadly"}}) {
    os << "\n  " << name << ":";
    for (size_t i = 0; i < areas->size(); ++i) {
      os << " " << i;
      for (int c : (*areas)[i].cells) os << " " << at(c);
      os << ";";
    }
  }
  os << "\n  wave spikes:";
  for (size_t w = 0; w < L.waves.size(); ++w)
    os << " " << w << " " << at(L.waves[w].cell) << (L.waves[w].up ? " up" : " down") << ", area of " << L.waves[w].area.cells.size() << ";";
  os << "\n  lasers:";
  for (const auto& l : L.lasers) os << " " << at(l.cell) << " toward (" << l.dx << "," << l.dy << ");";
  os << "\n  beam stops:";
  for (int c = 0; c < int(L.beamStop.size()); ++c)
    if (L.beamStop[c]) os << " " << at(c);
  os << "\n  page shades in columns:";
  for (int f : L.followers) os << " " << f;
  if (L.pillarsToWin) os << "\n  the puzzle ends at " << L.pillarsToWin << " pillars broken";
  os << "\n  goal:";
  for (int c : L.goal.cells) os << " " << at(c);
  return os.str();
}

// The first field in which two states of `L` differ, or "" when they are the same.
std::string FirstDifference(const Level& L, const State& rules, const State& packed) {
  auto at = [&](int c) { return "(" + std::to_string(L.X(c)) + "," + std::to_string(L.Y(c)) + ")"; };
  auto differs = [](const std::string& field, const std::string& a, const std::string& b) {
    return field + ": " + a + " by the rules, " + b + " in the packed model";
  };
  auto yes = [](bool v, const char* on, const char* off) { return std::string(v ? on : off); };
  if (rules.player != packed.player) return differs("the player's tile", at(rules.player), at(packed.player));
  if (rules.will != packed.will) return differs("will", std::to_string(rules.will), std::to_string(packed.will));
  if (rules.keyMaster != packed.keyMaster) return differs("her key", yes(rules.keyMaster, "held", "none"), yes(packed.keyMaster, "held", "none"));
  if (rules.armored != packed.armored) return differs("her armour", yes(rules.armored, "worn", "none"), yes(packed.armored, "worn", "none"));
  if (rules.piece.size() != packed.piece.size() || rules.hits.size() != packed.hits.size())
    return differs("the number of pieces", std::to_string(rules.piece.size()), std::to_string(packed.piece.size()));
  auto place = [&](int c) { return c < 0 ? std::string("broken") : at(c); };
  for (size_t i = 0; i < rules.piece.size(); ++i) {
    const std::string piece = "piece " + std::to_string(i) + " (" + KindName(L.pieces[i].kind) + " from " + at(L.pieces[i].cell) + ")";
    if (rules.piece[i] != packed.piece[i]) return differs(piece + "'s place", place(rules.piece[i]), place(packed.piece[i]));
    if (rules.hits[i] != packed.hits[i])
      return differs(piece + "'s break points", std::to_string(rules.hits[i]), std::to_string(packed.hits[i]));
  }
  struct Flags {
    const char* what;
    const std::vector<uint8_t>& a;
    const std::vector<uint8_t>& b;
    const char *on, *off;
  };
  for (const Flags& f : {Flags{"trap", rules.trapUp, packed.trapUp, "up", "down"},
                         Flags{"lock box", rules.boxOpen, packed.boxOpen, "open", "closed"},
                         Flags{"key", rules.keyTaken, packed.keyTaken, "taken", "there"},
                         Flags{"armour", rules.armorTaken, packed.armorTaken, "taken", "there"},
                         Flags{"wave spike", rules.waveUp, packed.waveUp, "up", "down"}}) {
    if (f.a.size() != f.b.size())
      return differs(std::string("the number of ") + f.what + " flags", std::to_string(f.a.size()), std::to_string(f.b.size()));
    for (size_t i = 0; i < f.a.size(); ++i)
      if (f.a[i] != f.b[i]) return differs(std::string(f.what) + " " + std::to_string(i), yes(f.a[i], f.on, f.off), yes(f.b[i], f.on, f.off));
  }
  return "";
}

const char* ResultName(TurnResult r) {
  switch (r) {
    case TurnResult::Free: return "free";
    case TurnResult::Played: return "played";
    case TurnResult::Won: return "won";
    case TurnResult::Died: return "died";
  }
  return "?";
}

// The search's own turn on packed boards against Rules::Play, one turn at a time along random
// plays of random boards, in one-byte and two-byte slots: the final answers can agree while a
// turn in between does not.
TEST_P(SearchAgreement, EveryTurnPlaysTheSameInThePackedModel) {
  const Shape& shape = GetParam();
  int played = 0;
  for (int b = 0; b < shape.boards; ++b) {
    const unsigned seed = 7717u + 1000u * static_cast<unsigned>(shape.width + shape.sealedPieces) + static_cast<unsigned>(b);
    std::mt19937 rng(seed);
    const Level level = RandomLevel(rng, shape.patchW, shape.patchH, shape.width, shape.height, shape.sealedPieces);
    Rules rules(level);
    const State start = rules.Initial();
    for (PackedTurns::Slots slots : {PackedTurns::Slots::Fitting, PackedTurns::Slots::Wide}) {
      PackedTurns packed(level, slots);
      if (slots == PackedTurns::Slots::Wide && PackedTurns(level).wide()) continue;  // played wide already
      const std::string board = std::string(shape.name) + " board " + std::to_string(b) + ", seed " + std::to_string(seed) +
                                (packed.wide() ? ", two-byte slots" : ", one-byte slots") + ":\n" + Describe(level) + "\n";
      ASSERT_EQ(FirstDifference(level, start, packed.RoundTrip(start)), "") << board << "packed and unpacked at the start";
      for (int play = 0; play < 4; ++play) {
        State want = start, got = start;
        std::string moves;
        for (int turn = 1; turn <= 40; ++turn) {
          const Dir d = static_cast<Dir>(rng() % 4);
          moves += DirLetter(d);
          const TurnResult r = rules.Play(want, d);
          ASSERT_STREQ(ResultName(packed.Play(got, d)), ResultName(r)) << board << "turn " << turn << " of " << moves;
          if (r == TurnResult::Free) continue;
          if (r == TurnResult::Died) break;
          ++played;
          ASSERT_EQ(FirstDifference(level, want, got), "") << board << "turn " << turn << " of " << moves;
          if (r == TurnResult::Won) break;
        }
      }
    }
  }
  // Random plays end early on deaths and wins; enough turns must still be compared to mean something.
  EXPECT_GT(played, shape.boards * 20) << shape.name;
}

// A search takes over the tables and blocks of boards an earlier one left behind: nothing they
// held may reach its answer. Boards of every shape, solved in turn and then again in the
// opposite order, each time after others of other sizes.
TEST(SearchAfterSearch, ABoardSolvedAgainAfterOthersGetsTheSameAnswer) {
  std::mt19937 rng(2719);
  std::vector<Level> levels;
  for (const Shape& shape : kShapes)
    for (int b = 0; b < 8; ++b)
      levels.push_back(RandomLevel(rng, shape.patchW, shape.patchH, shape.width, shape.height, shape.sealedPieces));
  std::vector<Solution> first;
  uint64_t most = 0;
  for (const Level& level : levels) {
    first.push_back(Solve(level));
    most = std::max(most, first.back().stored);
  }
  for (size_t i = levels.size(); i-- > 0;) {
    const Solution again = Solve(levels[i]);
    std::string what = "board " + std::to_string(i) + ":\n";
    what += Describe(levels[i]);
    EXPECT_EQ(again.MovesText(), first[i].MovesText()) << what;
    EXPECT_EQ(again.willLeft, first[i].willLeft) << what;
    EXPECT_EQ(Solution::MovesText(again.closestMoves), Solution::MovesText(first[i].closestMoves)) << what;
    EXPECT_EQ(again.explored, first[i].explored) << what;
    EXPECT_EQ(again.stored, first[i].stored) << what;
  }
  // Some board must outgrow the first table, so that grown ones are handed on too.
  EXPECT_GT(most, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Boards, SearchAgreement, ::testing::ValuesIn(kShapes), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == ' ') c = '_';
  return n;
});

}  // namespace
