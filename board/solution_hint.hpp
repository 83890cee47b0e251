// The hint: once moved onto the player, the way to the goal from where she stands, drawn on the board.
#pragma once
#include <string>
#include <vector>

#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "platform/engine.hpp"

namespace wb {

class LineRenderer;
class Player;

// The hint object of a level. The pause menu's reward moves it onto the player; from then on
// it draws the path of her next turns (a line along the tiles she will walk and a marker on
// every kick), solved from the board as it stands at that moment. While she follows it, each
// turn takes one step off the drawing; once she strays, it solves again from where she is.
// With no way left within her will it shows the stuck marker instead; a board too big to
// search within `maxStates` or `maxMemoryMiB` gets no hint at all, and a line in the log.
class SolutionHint : public Behaviour {
  WB_BEHAVIOUR(SolutionHint, Behaviour)
 public:
  Ref<Player> player;       // the scene's player when left empty
  Ref<LineRenderer> line;   // the path; this object's own line when left empty
  TemplateRef kickMarker;   // on each kick within the drawn turns, pointing the kick's way
  TemplateRef stuckMarker;  // above her when the goal is out of reach
  int turns = 8;            // how many of the next turns are drawn
  int maxStates = 500'000;  // budget of one search; past it no hint is shown
  int maxMemoryMiB = 256;   // the same in memory: it runs within a frame of the game
  bool showing = false;     // a path or the stuck marker is on the board
  std::string moves;        // the rest of the solution, next turn first ("" when stuck)

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

  // Solves from the board as it stands (between turns) and draws the next turns.
  void Refresh();
  // Takes the drawing off the board.
  void Clear();
  // What one of its searches may spend; the level check holds the shipped boards to it.
  solver::SolveOptions Budget() const;

 private:
  void Refresh(solver::Extracted ex);  // on a board read this frame
  bool AtRest() const;
  void Draw();
  void ClearMarkers();
  Vec3 lastPosition;
  bool arrived = false;     // moved onto her; solve at the next rest
  bool turnTaken = false;   // a turn started since the drawing
  solver::Level plan;       // the board as read at the last solve
  solver::State now;        // the model's state at the start of the drawn path
  std::vector<solver::Dir> rest;
  std::vector<ObjectRef> markers;
};

}  // namespace wb
