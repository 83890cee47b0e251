// Level checks: loading, references, solving, and the registry of checks from other parts.
#include "board/level_check.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "board/solver_scene.hpp"
#include "board/will_budget.hpp"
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

}  // namespace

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
