// Pools of template file copies, reset in place on reuse.
#include "platform/template_pool.hpp"

#include <algorithm>

#include "platform/scene_io.hpp"

namespace wb {

namespace {

// Walks the reference fields of a behaviour in visiting order, numbering them; the other
// fields are passed over untouched.
class RefWalker final : public FieldVisitor {
 public:
  // Each reference: its number and the object it names (null when empty). Returns the object
  // to set it to, or null to leave it.
  using Each = GameObject* (*)(void* ctx, uint32_t ordinal, GameObject* target, bool set);
  RefWalker(Each each, void* ctx) : each_(each), ctx_(ctx) {}
  bool Reading() const override { return false; }
  void Value(const char*, int&) override {}
  void Value(const char*, float&) override {}
  void Value(const char*, bool&) override {}
  void Value(const char*, std::string&) override {}
  void Value(const char*, Vec2&) override {}
  void Value(const char*, Vec3&) override {}
  void Value(const char*, Color&) override {}
  void Asset(const char*, std::string&, AssetKind) override {}
  void Value(const char*, ObjectRef& v) override {
    if (GameObject* o = each_(ctx_, ordinal_++, v.get(), v.IsSet())) v = ObjectRef(o);
  }
  void Value(const char*, RefBase& v, RefBinder bind, RefTypeName) override {
    if (GameObject* o = each_(ctx_, ordinal_++, v.object(), v.IsSet())) bind(v, o);
  }
  void Value(const char*, TemplateRef& v) override {
    if (GameObject* o = each_(ctx_, ordinal_++, v.object.get(), v.object.IsSet())) v.object = ObjectRef(o);
  }
  bool BeginArray(const char*, size_t&) override { return true; }
  void EndArray() override {}
  bool BeginRecord(const char*) override { return true; }
  void EndRecord() override {}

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
}

void TemplatePools::Park(std::unique_ptr<GameObject> object) {
  GameObject* o = object.get();
  PooledCopy* copy = o->pooled_;
  const ObjectState& s = copy->templ->objects[o->poolIndex_];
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
