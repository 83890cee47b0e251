// The will budget's one rule, shared by the player's turn and the solver: which counters a point is spent from.
#pragma once
#include <algorithm>

namespace wb {

// From kUnlimitedWill up a level's budget is unlimited and the counter keeps its text; the
// band from kRaisedWill up to kRaisedWillEnd holds the counters that the secret stages raise,
// and those count down again, so that 200 or 201 can come down to the 199 their endings wait for.
constexpr int kUnlimitedWill = 50;
constexpr int kRaisedWill = 200;
constexpr int kRaisedWillEnd = 300;

constexpr bool WillSpends(int will) { return will < kUnlimitedWill || (will >= kRaisedWill && will < kRaisedWillEnd); }

// `points` spent one by one, each only while the counter still spends, never below 0.
constexpr int SpendWill(int will, int points) {
  for (; points > 0 && will > 0 && WillSpends(will); --points) --will;
  return will;
}

// The most will that is left after `turns` more turns at best: a raised counter stops at 199.
constexpr int WillAfterTurns(int will, int turns) {
  if (!WillSpends(will)) return will;
  if (will >= kRaisedWill) return std::max(kRaisedWill - 1, will - turns);
  return will - turns;
}

}  // namespace wb
