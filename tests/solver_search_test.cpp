// The search against a plain one over Rules::Play and whole States, on random boards of every kind of tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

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
    for (auto* v : {&s.trapUp, &s.boxOpen, &s.keyTaken, &s.armorTaken}) b.insert(b.end(), v->begin(), v->end());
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
// hazards, lock boxes and a goal, inside a rectangle that may be much larger (so that tiles
// need two bytes) and may hold a sealed store of pieces that only make the board longer. With
// no wall round the patch the player can walk, and kick, off the edge.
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
      default: break;
    }
    used[c] = 1;
  }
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
    {"wide with many pieces", 4, 4, 20, 16, 30, 30},
};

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

INSTANTIATE_TEST_SUITE_P(Boards, SearchAgreement, ::testing::ValuesIn(kShapes), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == ' ') c = '_';
  return n;
});

}  // namespace
