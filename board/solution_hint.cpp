// The hint's solving, following and drawing.
#include "board/solution_hint.hpp"

#include <algorithm>
#include <cmath>

#include "board/asset.hpp"
#include "board/player.hpp"
#include "board/solver_scene.hpp"
#include "manager/manager.hpp"
#include "platform/render.hpp"

namespace wb {

WB_REGISTER(SolutionHint)

void SolutionHint::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
  v("line", line);
  v("kickMarker", kickMarker);
  v("stuckMarker", stuckMarker);
  v("turns", turns);
  v("maxStates", maxStates);
  v("maxMemoryMiB", maxMemoryMiB);
  v("showing", showing);
  v("moves", moves);
}

void SolutionHint::Start() {
  if (!player) player = gameObject().world().FindObjectOfType<Player>();
  if (!line) line = GetComponent<LineRenderer>();
  if (LineRenderer* l = line.get()) l->SetPositionCount(0);
  lastPosition = transform().position();
}

bool SolutionHint::AtRest() const {
  const Player* p = player.get();
  const Manager* m = Manager::instance();
  if (!p || !m || !m->playerTurn || p->inMovement) return false;
  std::vector<Asset*> assets;
  gameObject().world().FindObjectsOfType(assets);
  for (const Asset* a : assets)
    if (a->inMovement || a->shakeLeft() > 0) return false;
  return true;
}

void SolutionHint::Update() {
  Player* p = player.get();
  if (!p) return;
  const Vec3 here = transform().position();
  const Vec3 at = p->transform().position();
  // The reward puts the marker on her: that arrival, not its being there, asks for a hint. She
  // may have glided up to a tile on since it was put there.
  if (!(here == lastPosition) && std::fabs(here.x - at.x) <= 1.01f && std::fabs(here.y - at.y) <= 1.01f) arrived = true;
  lastPosition = here;
  if (p->frozen) {  // the goal's dialogue, a death or a restart: nothing left to show
    if (showing) Clear();
    arrived = false;
    return;
  }
  const Manager* m = Manager::instance();
  if (showing && m && !m->playerTurn) turnTaken = true;
  if (!(arrived || (showing && turnTaken)) || !AtRest()) return;
  if (arrived) {
    arrived = false;
    Refresh();
    return;
  }
  turnTaken = false;
  if (rest.empty()) return;  // stuck: will only ever falls, so the goal stays out of reach
  // She played a turn: if the board is where the path's next step leads, take that step off.
  solver::Extracted ex = solver::ExtractLevel(gameObject().world(), false);
  if (ex.level) {
    solver::Rules rules(plan);
    solver::State next = this->now;
    const solver::TurnResult r = rules.Play(next, rest.front());
    solver::Rules seen(*ex.level);
    if (r != solver::TurnResult::Died && solver::Signature(plan, next) == solver::Signature(*ex.level, seen.Initial())) {
      this->now = next;
      rest.erase(rest.begin());
      moves.erase(0, 1);
      Draw();
      return;
    }
  }
  Refresh(std::move(ex));  // she strayed: solve again from the board just read
}

void SolutionHint::Refresh() { Refresh(solver::ExtractLevel(gameObject().world(), false)); }

void SolutionHint::Refresh(solver::Extracted ex) {
  turnTaken = false;
  if (!ex.level || ex.level->goal.cells.empty()) {
    Clear();
    return;
  }
  plan = std::move(*ex.level);
  const solver::SolveOptions o = Budget();
  solver::Solution s = solver::Solve(plan, o);
  if (!s.solved && !s.exhausted) {  // cut off by the budget: better no hint than a wrong one
    Log("hint: " + s.StopText(o) + ", so no hint is shown");
    Clear();
    return;
  }
  this->now = solver::Rules(plan).Initial();
  rest = s.solved ? s.moves : std::vector<solver::Dir>{};
  moves = s.MovesText();
  showing = true;
  if (s.solved) {
    Draw();
    return;
  }
  // No way left: no path, only the marker above her, carried along as she goes.
  ClearMarkers();
  if (LineRenderer* l = line.get()) l->SetPositionCount(0);
  if (Player* p = player.get()) {
    const Vec3 above = p->transform().position() + Vec3(0, 0.6f, 0);
    if (GameObject* mark = gameObject().world().Instantiate(stuckMarker, above, 0, &p->gameObject()))
      markers.push_back(ObjectRef(mark));
  }
}

solver::SolveOptions SolutionHint::Budget() const {
  solver::SolveOptions o;
  o.maxStates = static_cast<uint64_t>(std::max(1, maxStates));
  o.maxBytes = static_cast<uint64_t>(std::max(1, maxMemoryMiB)) << 20;
  return o;
}

void SolutionHint::Draw() {
  ClearMarkers();
  solver::Rules rules(plan);
  solver::State s = this->now;
  std::vector<Vec3> path{Vec3(float(plan.X(s.player)), float(plan.Y(s.player)), 0)};
  const size_t n = std::min(rest.size(), static_cast<size_t>(std::max(0, turns)));
  for (size_t i = 0; i < n; ++i) {
    const solver::Dir d = rest[i];
    const int from = s.player;
    rules.Play(s, d);
    if (s.player != from) {
      path.push_back(Vec3(float(plan.X(s.player)), float(plan.Y(s.player)), 0));
      continue;
    }
    // A kick: the marker sits on the edge she kicks across, pointing the kick's way.
    const float dx = d == solver::Dir::Left ? -1.f : d == solver::Dir::Right ? 1.f : 0.f;
    const float dy = d == solver::Dir::Down ? -1.f : d == solver::Dir::Up ? 1.f : 0.f;
    const float angle = d == solver::Dir::Right ? 0.f : d == solver::Dir::Up ? 90.f : d == solver::Dir::Left ? 180.f : 270.f;
    const Vec3 edge(float(plan.X(from)) + dx * 0.5f, float(plan.Y(from)) + dy * 0.5f, 0);
    if (GameObject* mark = gameObject().world().Instantiate(kickMarker, edge, angle, &gameObject()))
      markers.push_back(ObjectRef(mark));
  }
  if (LineRenderer* l = line.get()) {
    l->useWorldSpace = true;
    l->SetPositionCount(path.size() >= 2 ? static_cast<int>(path.size()) : 0);
    if (path.size() >= 2)
      for (size_t i = 0; i < path.size(); ++i) l->SetPosition(static_cast<int>(i), path[i]);
  }
}

void SolutionHint::ClearMarkers() {
  for (ObjectRef& m : markers)
    if (GameObject* o = m.get()) gameObject().world().Destroy(o);
  markers.clear();
}

void SolutionHint::Clear() {
  ClearMarkers();
  if (LineRenderer* l = line.get()) l->SetPositionCount(0);
  showing = false;
  moves.clear();
  rest.clear();
  turnTaken = false;
}

}  // namespace wb
