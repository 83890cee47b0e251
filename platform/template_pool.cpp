// Pools of template file copies, reset in place on reuse.
#include "platform/template_pool.hpp"

#include <algorithm>

#include "platform/scene_io.hpp"

namespace wb {

namespace {

// Walks the reference fields of a behaviour in visiting order, numbering them; the other
// fields are passed over untouched.
class RefWalker final : public FieldSkimmer {
 public:
  // Each reference: its number and the object it names (null when empty). Returns the object
  // to set it to, or null to leave it.
  using Each = GameObject* (*)(void* ctx, uint32_t ordinal, GameObject* target, bool set);
  RefWalker(Each each, void* ctx) : each_(each), ctx_(ctx) {}
  using FieldSkimmer::Value;
  void Value(const char*, ObjectRef& v) override {
    if (GameObject* o = each_(ctx_, ordinal_++, v.get(), v.IsSet())) v = ObjectRef(o);
  }
  void Value(const char*, RefBase& v, RefBinder bind, RefTypeName) override {
    if (GameObject* o = each_(ctx_, ordinal_++, v.object(), v.IsSet())) bind(v, o);
  }
  void Value(const char*, TemplateRef& v) override {
    if (GameObject* o = each_(ctx_, ordinal_++, v.object.get(), v.object.IsSet())) v.object = ObjectRef(o);
  }

 private:
  Each each_;
  void* ctx_;
  uint32_t ordinal_ = 0;
};

}  // namespace

TemplatePools::~TemplatePools() { Reset(); }

size_t TemplatePools::Parked() const {
  size_t n = 0;
  for (auto& [_, t] : templates_)
    for (auto& c : t.copies) n += c->parkedCount;
  return n;
}

void TemplatePools::Reset() {
  for (auto& [_, t] : templates_)
    while (!t.copies.empty()) Forget(t.copies.back().get());
  templates_.clear();
}

void TemplatePools::Forget(PooledCopy* copy) {
  for (GameObject* o : copy->members) o->pooled_ = nullptr;
  copy->parked.clear();  // their handles went when they were parked
  Template& t = *copy->templ;
  std::erase(t.free, copy);
  std::erase_if(t.copies, [&](const std::unique_ptr<PooledCopy>& c) { return c.get() == copy; });
}

bool TemplatePools::Snapshot(Template& t, const std::vector<GameObject*>& members) {
  t.objects.resize(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    GameObject* o = members[i];
    ObjectState& s = t.objects[i];
    s.parent = -1;
    if (i > 0) {
      auto at = std::find(members.begin(), members.begin() + i, o->parent_);
      if (at == members.begin() + i) return false;  // not below the root: not a copy of one tree
      s.parent = static_cast<int>(at - members.begin());
    }
    s.name = o->name;
    s.tag = o->tag;
    s.layer = o->layer;
    s.activeSelf = o->activeSelf_;
    s.position = o->transform.localPosition;
    s.rotation = o->transform.localRotation;
    s.scale = o->transform.localScale;
    for (uint32_t k = 0; k < o->components_.size(); ++k) {
      Behaviour& b = *o->components_[k];
      if (!b.Type().clone || !b.Type().assign) return false;
      s.components.push_back(b.Type().clone(b));
      // References to objects of the copy are set again on reuse; one to anything else would
      // be resolved anew by a fresh build, so such a template is not pooled.
      struct Ctx {
        const std::vector<GameObject*>* members;
        Template* t;
        uint32_t object, component;
        bool outside = false;
      } ctx{&members, &t, static_cast<uint32_t>(i), k};
      RefWalker walk(
          [](void* p, uint32_t ordinal, GameObject* target, bool set) -> GameObject* {
            auto& c = *static_cast<Ctx*>(p);
            if (!set) return nullptr;
            auto at = std::find(c.members->begin(), c.members->end(), target);
            if (!target || at == c.members->end()) {
              c.outside = true;
              return nullptr;
            }
            c.t->refs.push_back({c.object, c.component, ordinal, static_cast<uint32_t>(at - c.members->begin())});
            return nullptr;
          },
          &ctx);
      b.Fields(walk);
      if (ctx.outside) return false;
    }
  }
  return true;
}

void TemplatePools::Adopt(std::string_view path, GameObject* root, size_t firstObject, bool clean) {
  if (uint64_t g = world_.engine_.jsons().generation(); g != generation_) {
    Reset();
    generation_ = g;
  }
  auto& list = world_.objects_;
  if (firstObject >= list.size() || list[firstObject].get() != root) return;
  std::vector<GameObject*> members;
  for (size_t i = firstObject; i < list.size(); ++i) members.push_back(list[i].get());
  auto it = templates_.find(path);
  if (it == templates_.end()) {
    it = templates_.emplace(std::string(path), Template{}).first;
    Template& t = it->second;
    t.poolable = clean && Snapshot(t, members);
    if (!t.poolable) {
      t.objects.clear();
      t.refs.clear();
    }
  }
  Template& t = it->second;
  if (!t.poolable || t.objects.size() != members.size()) return;
  for (auto* o : members)
    if (o->pooled_) return;
  auto copy = std::make_unique<PooledCopy>();
  copy->templ = &t;
  copy->members = std::move(members);
  copy->parked.resize(copy->members.size());
  for (uint32_t i = 0; i < copy->members.size(); ++i) {
    copy->members[i]->pooled_ = copy.get();
    copy->members[i]->poolIndex_ = i;
  }
  t.copies.push_back(std::move(copy));
  Want(t);  // it is in play, and none is left
}

void TemplatePools::Want(Template& t) {
  if (!t.free.empty()) return;
  if (!t.wanted) ++wanted_;
  t.wanted = true;
  t.emptiedFrame = world_.engine_.time().frameCount;
}

void TemplatePools::Grow() {
  if (!wanted_) return;
  const uint64_t frame = world_.engine_.time().frameCount;
  for (auto& [path, t] : templates_)
    if (t.wanted && t.emptiedFrame < frame) {
      t.wanted = false;
      --wanted_;
      if (t.free.empty()) Spare(path);
    }
}

bool TemplatePools::Spare(std::string_view path) {
  World& w = world_;
  Engine& e = w.engine_;
  if (uint64_t g = e.jsons().generation(); g != generation_) {
    Reset();
    generation_ = g;
  }
  const size_t objects = w.objects_.size(), behaviours = w.behaviours_.size();
  const size_t unstarted = w.unstarted_.size(), updaters = w.updaters_.size();
  const uint64_t logged = e.linesLogged();
  GameObject* root = nullptr;
  try {
    const json& j = e.jsons().Get(path);
    SceneBuilder b(w, std::string(path));
    root = b.Build(j, nullptr, "object");
    b.Link();
  } catch (const SceneError&) {
    root = nullptr;  // a copy made in play says what is wrong, as before
  }
  // What the trial copy said is not the game's to keep: the newest lines, as many of them as the
  // record limit left (a trim may have let older lines go meanwhile, so the kept count can fall).
  const uint64_t said = e.linesLogged() - logged;
  const bool clean = root && said == 0;
  e.log_.erase(e.log_.end() - static_cast<std::ptrdiff_t>(std::min<uint64_t>(said, e.log_.size())), e.log_.end());
  auto it = templates_.find(path);
  if (it == templates_.end()) {
    it = templates_.emplace(std::string(path), Template{}).first;
    Template& t = it->second;
    std::vector<GameObject*> members;
    for (size_t i = objects; i < w.objects_.size(); ++i) members.push_back(w.objects_[i].get());
    t.poolable = clean && Snapshot(t, members);
    if (!t.poolable) {
      t.objects.clear();
      t.refs.clear();
    }
  }
  Template& t = it->second;
  // Out of the world again, as if never made.
  w.behaviours_.resize(behaviours);
  w.unstarted_.resize(unstarted);
  w.updaters_.resize(updaters);
  std::vector<std::unique_ptr<GameObject>> made;
  for (size_t i = objects; i < w.objects_.size(); ++i) made.push_back(std::move(w.objects_[i]));
  w.objects_.resize(objects);
  for (size_t i = made.size(); i-- > 0;) {
    w.handles_.Release(made[i]->slot_);
    made[i]->slot_ = GameObject::kNoSlot;
  }
  if (!clean || !t.poolable || made.size() != t.objects.size()) return false;
  auto copy = std::make_unique<PooledCopy>();
  copy->templ = &t;
  copy->parked = std::move(made);
  copy->parkedCount = copy->parked.size();
  for (uint32_t i = 0; i < copy->parked.size(); ++i) {
    GameObject* o = copy->parked[i].get();
    copy->members.push_back(o);
    o->pooled_ = copy.get();
    o->poolIndex_ = i;
  }
  t.free.push_back(copy.get());
  t.copies.push_back(std::move(copy));
  return true;
}

void TemplatePools::Prewarm() {
  std::vector<std::string> paths;
  struct Collect final : FieldSkimmer {
    std::vector<std::string>* paths;
    using FieldSkimmer::Value;
    void Value(const char*, TemplateRef& v) override {
      if (!v.path.empty()) paths->push_back(v.path);
    }
  } collect;
  collect.paths = &paths;
  for (Behaviour* b : world_.behaviours_)
    if (!b->destroyed_) b->Fields(collect);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (const std::string& p : paths) {
    auto it = templates_.find(p);
    if (it == templates_.end() || (it->second.poolable && it->second.free.empty())) Spare(p);
  }
}

namespace {
// Grows the pools between frames and fills them when a scene loads.
class TemplatePoolService final : public System {
 public:
  explicit TemplatePoolService(Engine& engine) : engine_(engine) {}
  void Late(float) override { engine_.world().pools().Grow(); }
  void SceneLoaded() override { engine_.world().pools().Prewarm(); }

 private:
  Engine& engine_;
};
}  // namespace

WB_SYSTEM(TemplatePoolService, 950)

void TemplatePools::Park(std::unique_ptr<GameObject> object) {
  GameObject* o = object.get();
  PooledCopy* copy = o->pooled_;
  const ObjectState& s = copy->templ->objects[o->poolIndex_];
  // A component added in play would come back with it; a routine still counted would be lost.
  if (o->routines_ != 0 || o->components_.size() != s.components.size()) {
    Forget(copy);
    return;  // deleted here, its handle with it
  }
  // Its handle goes now, as its deletion would have let it go.
  world_.handles_.Release(o->slot_);
  o->slot_ = GameObject::kNoSlot;
  copy->parked[o->poolIndex_] = std::move(object);
  if (++copy->parkedCount == copy->members.size()) copy->templ->free.push_back(copy);
}

GameObject* TemplatePools::Take(std::string_view path, GameObject* parent) {
  if (uint64_t g = world_.engine_.jsons().generation(); g != generation_) {
    Reset();  // the files were read anew: the copies may be of old contents
    generation_ = g;
  }
  auto it = templates_.find(path);
  if (it == templates_.end() || it->second.free.empty()) return nullptr;
  Template& t = it->second;
  PooledCopy* copy = t.free.back();
  t.free.pop_back();
  if (t.free.empty()) Want(t);
  copy->parkedCount = 0;
  // In creation order, as a fresh build makes them: handles, the world's list, registration.
  for (size_t i = 0; i < copy->members.size(); ++i) {
    GameObject* o = copy->members[i];
    const ObjectState& s = t.objects[i];
    o->name = s.name;
    o->tag = s.tag;
    o->layer = s.layer;
    o->activeSelf_ = s.activeSelf;
    o->transform.localPosition = s.position;
    o->transform.localRotation = s.rotation;
    o->transform.localScale = s.scale;
    o->destroyed_ = o->survivor_ = o->inScene_ = false;
    o->children_.clear();
    GameObject* p = s.parent < 0 ? parent : copy->members[s.parent];
    o->parent_ = p;
    if (p) p->children_.push_back(o);
    o->activeInHierarchy_ = (p ? p->activeInHierarchy_ : true) && o->activeSelf_;
    o->slot_ = world_.handles_.Acquire(o);
    world_.objects_.push_back(std::move(copy->parked[i]));
    for (size_t k = 0; k < o->components_.size(); ++k) {
      Behaviour* b = o->components_[k].get();
      b->Type().assign(*b, *s.components[k]);
      b->object_ = o;
      b->awoken_ = b->started_ = b->destroyed_ = false;
      world_.Register(b);
    }
  }
  for (const InnerRef& r : t.refs) {
    struct Ctx {
      uint32_t ordinal;
      GameObject* to;
    } ctx{r.ordinal, copy->members[r.target]};
    RefWalker walk(
        [](void* p, uint32_t ordinal, GameObject*, bool) -> GameObject* {
          auto& c = *static_cast<Ctx*>(p);
          return ordinal == c.ordinal ? c.to : nullptr;
        },
        &ctx);
    copy->members[r.object]->components_[r.component]->Fields(walk);
  }
  return copy->members[0];
}

}  // namespace wb
