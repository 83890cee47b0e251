// Undo: the board as it stood before each of her last turns, stepped back one turn at a time.
//
// As a turn starts (her move accepted, just before the turn lock is taken) the world is
// snapshot (platform/world_snapshot.hpp) into one of kTurns snapshots made when the level
// loads (no more than her will can pay for, nor than fit in 32 MiB); once all are used the
// oldest goes. The first turn of a scene also takes the whole world as the base the turns'
// snapshots are taken against, so that each keeps only the objects play has changed. A bump that gives the turn straight back keeps none.
// Undo is taken only between turns: the lock hers, no glide running, no menu open, and she not
// frozen. Being frozen (a dialogue, a death, a way out of the level) ends the history, so a
// dialogue is never stepped back. A scene marked "undo": false, or one without a player, keeps
// none: stages whose state lives in routines and time cannot be put back from their fields.
// The sounds of an undone turn are not played again; what is still ringing of them stops.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/world_snapshot.hpp"

namespace wb {

class Player;

class UndoHistory : public System {
 public:
  static constexpr size_t kTurns = 64;

  explicit UndoHistory(Engine& engine) : engine_(engine) {}
  static UndoHistory* Of(const World& world);

  void SceneLoaded() override;
  void Late(float dt) override;

  bool on() const { return on_; }
  size_t depth() const { return count_; }   // turns that can be stepped back now
  size_t turns() const { return ring_.size(); }  // the most it keeps
  // Storage of the ring, made at load; it never grows during play.
  WorldSnapshot::Size capacity() const;

  // The state before the turn she starts now.
  void TurnStarts();
  // The turn came straight back with nothing done (a bump): its snapshot goes.
  void TurnRefused();
  // One turn back; false when none is kept, undo is off or a turn is running.
  bool Undo();
  void Clear() { count_ = 0; }

 private:
  bool BetweenTurns() const;
  Engine& engine_;
  Ref<Player> player_;
  WorldSnapshot base_;  // the world before the scene's first turn
  std::vector<WorldSnapshot> ring_;
  size_t next_ = 0, count_ = 0;  // next_: the slot the coming turn writes
  bool on_ = false;
  bool outgrown_ = false;  // said once per scene
};

}  // namespace wb
