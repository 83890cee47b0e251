// Level checks: loading, references, solving, and the registry of checks from other parts.
#include "board/level_check.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "board/solution_hint.hpp"
#include "board/solver_scene.hpp"
#include "board/will_budget.hpp"
#include "menus/pause_menu.hpp"
#include "platform/scene_io.hpp"

namespace wb::levels {

namespace {

std::vector<NamedCheck>& Registry() {
  static std::vector<NamedCheck> checks;
  return checks;
}

// Every file a behaviour's scene values name, with where it is named.
class ReferenceFinder final : public FieldSkimmer {
 public:
  struct Found {
    std::string path;
    AssetKind kind;
    bool isTemplate;
    std::string where;
  };
  std::vector<Found> found;

  void Visit(const GameObject& o, Behaviour& b) {
    object_ = "object '" + o.Path() + "', " + b.Type().name;
    names_.clear();
    b.Fields(*this);
  }

  using FieldSkimmer::Value;
  void Value(const char* name, TemplateRef& v) override {
    if (!v.path.empty()) found.push_back({v.path, AssetKind::Text, true, Where(name)});
  }
  void Asset(const char* name, std::string& path, AssetKind kind) override {
    if (!path.empty()) found.push_back({path, kind, false, Where(name)});
  }
  bool BeginArray(const char* name, size_t&) override {
    names_.push_back(name ? name : "[]");
    return true;
  }
  void EndArray() override { names_.pop_back(); }
  bool BeginRecord(const char* name) override {
    names_.push_back(name ? name : "[]");
    return true;
  }
  void EndRecord() override { names_.pop_back(); }

 private:
  std::string Where(const char* name) const {
    std::string field;
    for (const std::string& n : names_) field += (field.empty() || n == "[]" ? "" : ".") + n;
    if (name) field += (field.empty() ? "" : ".") + std::string(name);
    return object_ + " field '" + field + "'";
  }
  std::string object_;
  std::vector<std::string> names_;
};

void FindReferences(const GameObject& root, ReferenceFinder& finder) {
  for (auto& c : root.components())
    if (c) finder.Visit(root, *c);
}

std::string LastLog(const Engine& e, size_t since) {
  const auto& log = e.logRecords();
  return log.size() > since ? log.back().line : std::string("it could not be built");
}

// A small generator of our own, so that a seed plays the same games with every standard library.
struct SplitMix {
  uint64_t x;
  uint64_t Next() {
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
};

// Unlimited will never runs out, so games there end after this many turns as losses.
constexpr int kMaxTurns = 10'000;

}  // namespace

int RandomWins(const solver::Level& level, int plays, uint64_t seed) {
  const solver::Rules rules(level);
  bool wonAtStart = false, diedAtStart = false;
  const solver::State start = rules.Initial(&wonAtStart, &diedAtStart);
  if (wonAtStart || diedAtStart) return wonAtStart ? plays : 0;
  SplitMix rng{seed};
  int wins = 0;
  for (int p = 0; p < plays; ++p) {
    solver::State s = start;
    for (int turn = 0; turn < kMaxTurns; ++turn) {
      // A move that spends no turn changes nothing, so it is drawn again among those left.
      solver::TurnResult r = solver::TurnResult::Free;
      int left[4] = {0, 1, 2, 3}, n = 4;
      while (n > 0 && r == solver::TurnResult::Free) {
        const int pick = int(rng.Next() % uint64_t(n));
        r = rules.Play(s, solver::Dir(left[pick]));
        left[pick] = left[--n];
      }
      if (r == solver::TurnResult::Won) ++wins;
      if (r != solver::TurnResult::Played) break;
    }
  }
  return wins;
}

bool GreedyWins(const solver::Level& level, std::vector<solver::Dir>* moves) {
  const solver::Rules rules(level);
  bool won = false, died = false;
  solver::State s = rules.Initial(&won, &died);
  if (won || died) return won;
  const std::vector<int> walk = solver::WalkingDistances(level);
  for (int turn = 0; turn < kMaxTurns; ++turn) {
    const int x = level.X(s.player), y = level.Y(s.player);
    const int next[4] = {level.Cell(x - 1, y), level.Cell(x + 1, y), level.Cell(x, y + 1), level.Cell(x, y - 1)};
    int best = -1;
    for (int d = 0; d < 4; ++d) {
      const int c = next[d];
      if (c < 0 || level.fixed[c] >= 0 || walk[c] >= walk[s.player]) continue;
      if (best < 0 || walk[c] < walk[next[best]]) best = d;
    }
    if (best < 0) return false;  // no tile nearer the goal: greedy play is stuck
    if (moves) moves->push_back(solver::Dir(best));
    const solver::TurnResult r = rules.Play(s, solver::Dir(best));
    if (r == solver::TurnResult::Won) return true;
    if (r != solver::TurnResult::Played) return false;
  }
  return false;
}

Difficulty MeasureDifficulty(const solver::Level& level, const solver::SolveOptions& options, int plays, uint64_t seed) {
  Difficulty d;
  solver::SolveOptions all = options;
  all.countAll = true;
  const solver::Solution count = solver::Solve(level, all);
  d.states = count.distinct;
  d.stopped = count.StopText(all);
  d.plays = plays;
  d.randomWins = RandomWins(level, plays, seed);
  d.greedyWins = GreedyWins(level);
  return d;
}

namespace {

// The boards of the list that miss a part of their floor for now, by build list entry: the one
// place where the floors are waived, each entry to go when its board is re-tuned.
const std::vector<std::pair<std::string, std::vector<std::string>>> kBelowFloor = {
};

}  // namespace

std::optional<Floor> FloorFor(int buildIndex, const std::string& entry) {
  Floor f;
  if (buildIndex >= 20) {
    f = Floor{20'000, 0.01, true, "the bonus chapter's", "", {}};
  } else if (buildIndex >= 2 && buildIndex <= 4) {
    // Chapters I to III climb to chapter IV's floor, each over the one before, and none is won by
    // walking straight at the goal.
    static const char* const kNames[] = {"chapter I", "chapter II", "chapter III"};
    static const uint64_t kStates[] = {300, 1'000, 2'500};
    f = Floor{kStates[buildIndex - 2], 1.0, true, kNames[buildIndex - 2], "", {}, true};
  } else if (buildIndex >= 5) {
    // The chapters themselves rise one over another, I to VIII at 2 to 9 and IX at 15, where the
    // chapter select leads. The stages between (the chain loop, the ritual, the secrets) keep the
    // floor but set no step.
    const bool chapter = buildIndex <= 9 || buildIndex == 15;
    f = Floor{5'000, 0.01, true, "chapter IV on", "", {}, chapter};
  } else {
    return std::nullopt;
  }
  // The secret stages' will runs to special values (200, 199), and the hidden ending is the
  // endless stair's last step.
  if (buildIndex >= 12 && buildIndex <= 14) f.exempt = "a secret stage, whose will runs to special values";
  if (buildIndex == 19) f.exempt = "the last step of the endless stair, a secret stage";
  for (const auto& [scene, parts] : kBelowFloor)
    if (scene == entry) f.waived = parts;
  return f;
}

std::string Floor::Text() const {
  std::string t = "the floor of " + why + " boards: at least " + std::to_string(minStates) + " board states";
  if (maxRandomShare < 1.0) {
    char share[64];
    std::snprintf(share, sizeof share, ", at most %.2f%% random wins", 100.0 * maxRandomShare);
    t += share;
  }
  if (greedyLoses) t += ", greedy play loses";
  if (rises) t += ", more states than the chapter before";
  return t;
}

std::vector<Problem> HoldToFloor(const Difficulty& d, const Floor& floor) {
  std::vector<Problem> out;
  const std::string of = " (the floor of " + floor.why + " boards)";
  auto hold = [&](const std::string& part, bool met, const std::string& text) {
    const bool waived = std::find(floor.waived.begin(), floor.waived.end(), part) != floor.waived.end();
    if (!met && !waived) out.push_back({true, text + of});
    if (!met && waived) out.push_back({false, text + of + "; waived for now, until the board is re-tuned"});
    if (met && waived)
      out.push_back({true, "the board meets its floor's '" + part + "' now: take it off the boards below their floors"});
  };
  hold("states", d.states >= floor.minStates,
       std::to_string(d.states) + " board states within its will; at least " + std::to_string(floor.minStates) +
           " wanted");
  char text[160];
  std::snprintf(text, sizeof text, "%.2f%% of random plays win; at most %.2f%% wanted", 100.0 * d.RandomShare(),
                100.0 * floor.maxRandomShare);
  hold("random", d.RandomShare() <= floor.maxRandomShare, text);
  if (floor.greedyLoses) hold("greedy", !d.greedyWins, "greedy play wins it");
  return out;
}

std::optional<Problem> HoldToRise(const Rung& before, const Rung& here, const Floor& floor) {
  if (here.states > before.states) return std::nullopt;
  const bool waived = std::find(floor.waived.begin(), floor.waived.end(), "states") != floor.waived.end();
  std::string text = here.board + " reaches " + std::to_string(here.states) + " board states, no more than the " +
                     std::to_string(before.states) + " of " + before.board + " before it; each board of " +
                     floor.why + " reaches more than the one before";
  if (waived) text += "; waived for now, until the board is re-tuned";
  return Problem{!waived, text};
}

bool RegisterCheck(std::string name, Check check) {
  Registry().push_back({std::move(name), std::move(check)});
  return true;
}

const std::vector<NamedCheck>& Checks() { return Registry(); }

bool Report::ok() const {
  for (const Problem& p : problems)
    if (p.error) return false;
  return loaded && (!goal || timed || (solution && solution->solved));
}

std::optional<int> Report::slack() const {
  if (!solution || !solution->solved || !WillSpends(will)) return std::nullopt;
  return solution->willLeft;
}

void CheckAssetReferences(const CheckInput& in, std::vector<Problem>& out) {
  World& world = in.engine.world();
  ReferenceFinder finder;
  std::vector<GameObject*> scene;
  for (auto& o : world.objects())
    if (!o->destroyed()) scene.push_back(o.get());
  for (GameObject* o : scene) FindReferences(*o, finder);

  // Templates are built once each, off the board, so that what they name is checked too.
  std::set<std::string> seen;
  for (size_t i = 0; i < finder.found.size(); ++i) {
    const ReferenceFinder::Found f = finder.found[i];
    if (!seen.insert((f.isTemplate ? "t:" : "a:") + f.path).second) continue;
    if (!in.engine.assets().Exists(f.path)) {
      out.push_back({true, f.where + ": " + (f.isTemplate ? std::string("template") : AssetKindName(f.kind)) +
                               " '" + f.path + "' does not exist"});
      continue;
    }
    if (!f.isTemplate) continue;
    const size_t logBefore = in.engine.logRecords().size();
    GameObject* copy = world.Instantiate(TemplateRef{f.path, {}}, Vec3(-10000, -10000, 0));
    if (!copy) {
      out.push_back({true, f.where + ": template '" + f.path + "': " + LastLog(in.engine, logBefore)});
      continue;
    }
    std::vector<GameObject*> stack{copy};
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      FindReferences(*o, finder);
      for (GameObject* c : o->children()) stack.push_back(c);
    }
    world.Destroy(copy);
  }
}

WB_LEVEL_CHECK(asset_references, "asset references", CheckAssetReferences)

namespace {

// The difficulty of a solved board, or why it is exempt, and its floor.
void Measure(const solver::Level& level, const std::vector<std::string>& keepsTime, const Options& options, Report& r) {
  if (!keepsTime.empty()) {
    r.exempt = "its play depends on time: " + keepsTime.front();
  } else if (r.will >= kUnlimitedWill) {
    // Unlimited and raised counters belong to the secret stages, whose will is a story of its own.
    r.exempt = "its will of " + std::to_string(r.will) + " is one of the special values";
  } else if (r.solution->moves.empty()) {
    r.exempt = "won where she starts: the scene leads on, it sets no puzzle";
  } else if (options.floor && !options.floor->exempt.empty()) {
    r.exempt = options.floor->exempt;
  } else {
    r.difficulty = MeasureDifficulty(level, options.solve, options.randomPlays);
    if (options.floor)
      for (Problem& p : HoldToFloor(*r.difficulty, *options.floor)) r.problems.push_back({p.error, "difficulty: " + p.text});
  }
}

// The hint the board's pause menu offers, or none.
const SolutionHint* OfferedHint(World& world) {
  const SolutionHint* hint = world.FindObjectOfType<SolutionHint>(true);
  const pauseMenu* menu = world.FindObjectOfType<pauseMenu>(true);
  return hint && menu && menu->OffersHint() ? hint : nullptr;
}

// A hint that gives up on the board as it starts is a hint the player pays for and never sees.
// Boards that keep time are left out: the search does not model what their time does.
void SearchAsTheHint(const solver::Level& level, const SolutionHint& hint, Report& r) {
  const solver::SolveOptions budget = hint.Budget();
  const solver::Solution s = solver::Solve(level, budget);
  r.hint = HintSearch{budget.maxStates, s.explored, s.solved, s.StopText(budget)};
  if (!s.solved)
    r.problems.push_back({true, "hint: its own search finds no way from the start" +
                                    (r.hint->stopped.empty() ? std::string() : ": " + r.hint->stopped) +
                                    ", so the pause menu's hint would show nothing"});
}

}  // namespace

Report CheckScene(const std::string& sceneFile, const Options& options) {
  Report r;
  r.file = sceneFile;
  Engine engine(solver::HeadlessConfig(options.assetsRoot, options.dataDir));
  const nlohmann::json* scene = nullptr;
  try {
    engine.LoadSceneFileNow(sceneFile);
    scene = &engine.jsons().Get(engine.AssetName(sceneFile));  // read by the load
  } catch (const SceneError& e) {
    r.problems.push_back({true, e.what()});
    if (const nlohmann::json* j = engine.jsons().Holds(engine.AssetName(sceneFile))
                                      ? &engine.jsons().Get(engine.AssetName(sceneFile))
                                      : nullptr)
      r.board = j->is_object() && j->contains("board");
    return r;
  }
  r.board = scene->is_object() && scene->contains("board");
  r.loaded = true;

  if (r.board) {
    solver::Extracted ex = solver::ExtractLevel(engine.world());
    for (const std::string& n : ex.notes) r.problems.push_back({false, n});
    if (!ex.level) {
      r.problems.push_back({true, sceneFile + ": " + ex.error});
    } else if (!ex.timed.empty()) {
      r.goal = !ex.level->goal.cells.empty();
      r.timed = true;
      r.will = ex.level->will;
      r.exempt = "its play depends on time: " + ex.timed;
    } else if (ex.level->goal.cells.empty()) {
      r.problems.push_back({false, "no goal on the board, so it is not solved"});
    } else {
      r.goal = true;
      r.will = ex.level->will;
      r.solution = solver::Solve(*ex.level, options.solve);
      const solver::Solution& s = *r.solution;
      if (!s.solved && !s.exhausted) {
        r.problems.push_back({true, s.StopText(options.solve) + " without a solution"});
      } else if (!s.solved) {
        r.problems.push_back({true, "no solution within " + std::to_string(r.will) + " will; the closest play ends " +
                                        std::to_string(s.closestDistance) + " tiles from the goal after " +
                                        std::to_string(s.closestMoves.size()) + " turns: " +
                                        solver::Solution::MovesText(s.closestMoves)});
      } else if (auto spare = r.slack(); spare && options.maxSlack && *spare > *options.maxSlack) {
        r.problems.push_back({true, std::to_string(*spare) + " spare points of will; at most " +
                                        std::to_string(*options.maxSlack) + " are allowed"});
      } else if (spare && *spare > kWantedSlack) {
        r.problems.push_back({false, std::to_string(*spare) + " spare points of will; authors usually leave 0 to " +
                                         std::to_string(kWantedSlack)});
      }
      if (options.difficulty && s.solved) Measure(*ex.level, ex.keepsTime, options, r);
      if (const SolutionHint* hint = OfferedHint(engine.world()); hint && s.solved && !s.moves.empty() && ex.keepsTime.empty())
        SearchAsTheHint(*ex.level, *hint, r);
    }
  }

  const CheckInput in{engine, sceneFile, *scene};
  for (const NamedCheck& c : Checks()) {
    std::vector<Problem> found;
    c.check(in, found);
    for (Problem& p : found) r.problems.push_back({p.error, c.name + ": " + p.text});
  }
  return r;
}

}  // namespace wb::levels
