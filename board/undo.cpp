// Undo's ring of snapshots, taken as turns start and put back one at a time.
#include "board/undo.hpp"

#include <algorithm>

#include "board/player.hpp"
#include "board/solution_hint.hpp"
#include "manager/manager.hpp"

namespace wb {

namespace {
// The most the whole ring may take: a board of thousands of tiles keeps fewer turns.
constexpr size_t kBudgetBytes = size_t(32) << 20;

// Room for what play adds to a board (effects, markers, longer texts) over what it loads with.
WorldSnapshot::Size Roomy(WorldSnapshot::Size s) {
  return {s.objects * 3 / 2 + 64, s.components * 3 / 2 + 128, s.bytes * 3 / 2 + 8192};
}
}  // namespace

WB_SYSTEM(UndoHistory, 50)

UndoHistory* UndoHistory::Of(const World& world) { return world.engine().ServiceOrNull<UndoHistory>(); }

void UndoHistory::SceneLoaded() {
  count_ = next_ = 0;
  outgrown_ = false;
  Player* p = engine_.world().FindObjectOfType<Player>(true);
  player_.Set(p);
  on_ = p && engine_.ActiveSceneUndoable();
  base_ = WorldSnapshot();
  if (!on_) {
    ring_.clear();
    ring_.shrink_to_fit();
    return;
  }
  const WorldSnapshot::Size size = Roomy(WorldSnapshot::Measure(engine_.world()));
  // Every turn kept costs her a point of will, so her will bounds the turns worth keeping;
  // from 50 up it is unlimited.
  const size_t affordable = p->will < 50 ? size_t(std::max(p->will, 1)) : kTurns;
  const size_t fit = kBudgetBytes / WorldSnapshot::Cost(size);
  ring_.resize(std::clamp<size_t>(fit > 1 ? fit - 1 : 1, 1, affordable));  // one is the base's
  base_.Reserve(size);
  for (WorldSnapshot& s : ring_) s.Reserve(size);
}

WorldSnapshot::Size UndoHistory::capacity() const {
  WorldSnapshot::Size total;
  for (const WorldSnapshot& s : ring_) {
    const WorldSnapshot::Size c = s.capacity();
    total.objects += c.objects;
    total.components += c.components;
    total.bytes += c.bytes;
  }
  return total;
}

void UndoHistory::Late(float) {
  if (count_ == 0) return;
  const Player* p = player_.get();
  if (!p || p->frozen) Clear();
}

void UndoHistory::TurnStarts() {
  if (!on_) return;
  World& world = engine_.world();
  if (base_.empty()) base_.Take(world);  // one that does not fit leaves the turns whole
  if (!ring_[next_].Take(world, &base_)) {
    // Play made the world bigger than the ring was sized for: the turns before are let go
    // rather than the storage grown in the middle of a turn.
    Clear();
    if (!outgrown_) engine_.Log("undo: the board outgrew the history made for it at load; earlier turns are let go");
    outgrown_ = true;
    return;
  }
  next_ = (next_ + 1) % ring_.size();
  if (count_ < ring_.size()) ++count_;
}

void UndoHistory::TurnRefused() {
  // On a full ring the bump's snapshot took the oldest turn's slot, which stays lost: a ring
  // sized by her will is never full while she can still move.
  if (!on_ || count_ == 0) return;
  next_ = (next_ + ring_.size() - 1) % ring_.size();
  --count_;
}

bool UndoHistory::BetweenTurns() const {
  const Player* p = player_.get();
  const Manager* m = Manager::instance();
  return p && m && m->playerTurn && !p->inMovement && !p->frozen && !p->inMenu;
}

bool UndoHistory::Undo() {
  if (!on_ || count_ == 0 || !BetweenTurns()) return false;
  next_ = (next_ + ring_.size() - 1) % ring_.size();
  --count_;
  World& world = engine_.world();
  ring_[next_].Restore(world);
  // A drawn hint keeps its plan beside its fields: it is solved again for the board put back.
  std::vector<SolutionHint*> hints;
  world.FindObjectsOfType(hints);
  for (SolutionHint* h : hints)
    if (h->showing) h->Refresh();
  return true;
}

}  // namespace wb
