// Scene objects, transforms, behaviours and the behaviour type registry.
#include "platform/object.hpp"

#include <cmath>

#include "platform/engine.hpp"

namespace wb {

namespace {
// Runs the scene tree. Transforms hold values relative to the parent, and world values are worked
// out by walking up the parents on each call, so moving a parent needs no update of its children.
// Activity is cached instead: UpdateActive carries a change down the tree and calls Awake,
// OnEnable and OnDisable on the way. Components join through Attach, which sets their owner and
// registers them with the world, and messages find their operations by name along the chain of
// base types.
const TypeInfo& BehaviourTypeInfo() {
  static const TypeInfo info = [] {
    TypeInfo t;
    t.name = "Behaviour";
    return t;
  }();
  return info;
}

// Local-to-parent affine map of one transform: translate * rotate * scale.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx; y' = b x + d y + ty
  // The inner map applies to a point first, then this one, so a parent's map belongs on the left.
  Affine Then(const Affine& inner) const {           // this * inner
    return {a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d,
            b * inner.c + d * inner.d, a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
  }
};

// With a rotation of 90 degrees and a scale of (2, 1), a is 0, b is 2, c is -1 and d is 0 (within
// rounding), so the point (1, 0) lands at (0, 2) from the object's position.
Affine LocalAffine(const Transform& t) {
  float r = t.localRotation * kPi / 180.f;
  // Most objects never turn: cos and sin of a zero angle (of either sign) are known exactly.
  float cs = 1, sn = r;
  if (r != 0) {
    cs = std::cos(r);
    sn = std::sin(r);
  }
  return {cs * t.localScale.x, sn * t.localScale.x, -sn * t.localScale.y, cs * t.localScale.y, t.localPosition.x,
          t.localPosition.y};
}

// Recurses up to the root. A null object gives the identity, which ends the recursion and lets
// position() pass the missing parent of a root.
Affine WorldAffine(const GameObject* o) {
  if (!o) return {};
  return WorldAffine(o->parent()).Then(LocalAffine(o->transform));
}

// Depth stays outside the 2D map: the z offsets of the ancestors simply add up, untouched by scale
// or rotation.
float ParentZ(const GameObject* o) {
  float z = 0;
  for (auto* p = o->parent(); p; p = p->parent()) z += p->transform.localPosition.z;
  return z;
}
}  // namespace

const char* AssetKindName(AssetKind kind) {
  switch (kind) {
    case AssetKind::Clip: return "sound clip";
    case AssetKind::Picture: return "picture";
    case AssetKind::Controller: return "animation controller";
    case AssetKind::Font: return "font";
    case AssetKind::Text: return "text file";
  }
  return "asset";
}

// The search starts at the type itself, so an operation of a derived type hides one of the same
// name in its base.
const Operation* TypeInfo::FindOperation(std::string_view op) const {
  for (const TypeInfo* t = this; t; t = t->base) {
    auto it = t->operations.find(op);
    if (it != t->operations.end()) return &it->second;
  }
  return nullptr;
}

TypeRegistry& TypeRegistry::Get() {
  static TypeRegistry r;
  return r;
}

// Keeps the pointer, not a copy, so the info must outlive its use through the registry. A second
// type of the same name replaces the first.
void TypeRegistry::Add(const TypeInfo* info) { types_[info->name] = info; }

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second;
}

std::vector<std::string> TypeRegistry::Names() const {
  std::vector<std::string> out;
  for (auto& [n, _] : types_) out.push_back(n);
  return out;
}

// Transform ------------------------------------------------------------------------------

Vec3 Transform::position() const {
  Affine m = WorldAffine(owner_.parent());
  const Vec3& p = localPosition;
  return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty, p.z + ParentZ(&owner_)};
}

void Transform::SetPosition(Vec3 world) {
  if (!owner_.parent()) {
    localPosition = world;
    return;
  }
  Vec3 local = owner_.parent()->transform.InverseTransformPoint(world);
  localPosition = local;
}

// A plain sum in degrees, not wrapped: 350 under a parent at 20 gives 370.
float Transform::rotation() const {
  float r = localRotation;
  for (auto* p = owner_.parent(); p; p = p->parent()) r += p->transform.localRotation;
  return r;
}

void Transform::SetRotation(float worldDegrees) {
  float parent = owner_.parent() ? owner_.parent()->transform.rotation() : 0;
  localRotation = worldDegrees - parent;
}

// Multiplies the scales axis by axis and ignores rotation, so it is not the exact extent under a
// turned parent with uneven scale.
Vec3 Transform::lossyScale() const {
  Vec3 s = localScale;
  for (auto* p = owner_.parent(); p; p = p->parent())
    s = {s.x * p->transform.localScale.x, s.y * p->transform.localScale.y, s.z * p->transform.localScale.z};
  return s;
}

Vec3 Transform::TransformPoint(Vec3 p) const {
  Affine m = WorldAffine(&owner_);
  return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty, p.z + localPosition.z + ParentZ(&owner_)};
}

Vec3 Transform::InverseTransformPoint(Vec3 w) const {
  Affine m = WorldAffine(&owner_);
  float det = m.a * m.d - m.b * m.c;
  // A zero x or y scale here or on an ancestor flattens the map, which then has no inverse; the
  // result is the zero vector rather than a division by zero.
  if (det == 0) return {};
  float x = w.x - m.tx, y = w.y - m.ty;
  return {(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det, w.z - localPosition.z - ParentZ(&owner_)};
}

// Behaviour ------------------------------------------------------------------------------

const TypeInfo& Behaviour::StaticType() { return BehaviourTypeInfo(); }

void Behaviour::Fields(FieldVisitor& v) { v("enabled", enabled_); }

Transform& Behaviour::transform() const { return object_->transform; }

bool Behaviour::isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy() && !destroyed_; }

// Before Awake, or while the object is inactive, only the flag changes; OnEnable then waits until
// the object becomes active.
void Behaviour::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (!object_->activeInHierarchy() || !awoken_) return;
  if (on)
    OnEnable();
  else
    OnDisable();
}

RoutineHandle Behaviour::StartRoutine(Routine r) { return object_->StartRoutine(std::move(r)); }

void Behaviour::StopRoutine(RoutineHandle h) { object_->world().engine_.routines().Stop(h); }

void Behaviour::StopAllRoutines() { object_->world().engine_.routines().StopOwnedBy(*this); }

// GameObject -----------------------------------------------------------------------------

GameObject::GameObject(World& world, std::string n) : name(std::move(n)), world_(world) {
  slot_ = world.handles().Acquire(this);
}

GameObject::~GameObject() {
  // Releasing bumps the slot's generation, so remaining ObjectRefs read empty. A slot must not be
  // released twice, or its index would be handed out to two objects.
  if (slot_ != kNoSlot) world_.handles().Release(slot_);
}

void GameObject::SetActive(bool on) {
  if (on == activeSelf_) return;
  activeSelf_ = on;
  UpdateActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::UpdateActive(bool parentActive) {
  bool now = parentActive && activeSelf_;
  // Children depend on this object only through this value, so when it stays the same the whole
  // subtree can be skipped.
  if (now == activeInHierarchy_) {
    return;
  }
  activeInHierarchy_ = now;
  Engine& e = world_.engine_;
  if (!now) {
    // Deactivation stops the routines run on this object for good.
    e.routines().StopAllOn(*this);
    for (auto& c : components_)
      if (c->awoken_ && c->enabled_ && !c->destroyed_) c->OnDisable();
  } else if (inScene_) {
    for (auto& c : components_) {
      if (c->destroyed_) continue;
      if (!c->awoken_) {
        c->awoken_ = true;
        c->Awake();
      }
      // Tested after Awake, which may have disabled the component or deactivated the object.
      if (c->enabled_ && activeInHierarchy_) c->OnEnable();
    }
  }
  // Children follow after this object's own callbacks and get the current state, which those
  // callbacks may have changed again.
  for (auto* child : children_) child->UpdateActive(activeInHierarchy_);
}

void GameObject::SetParent(GameObject* p, bool keepWorldPosition) {
  if (p == parent_ || p == this) return;
  for (auto* a = p; a; a = a->parent_)
    if (a == this) return;  // would make a cycle
  // The world pose must be read before parent_ changes, as it is computed through the old parent.
  // Scale is not preserved.
  Vec3 world = transform.position();
  float rot = transform.rotation();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = p;
  ++world_.treeChanges_;
  if (p) p->children_.push_back(this);
  if (keepWorldPosition) {
    transform.SetPosition(world);
    transform.SetRotation(rot);
  }
  UpdateActive(p ? p->activeInHierarchy_ : true);
}

// An empty path gives this object itself. Each part takes the first living child of that name and
// never backtracks: with two children "a" of which only the second holds "b", "a/b" finds nothing.
GameObject* GameObject::FindChild(std::string_view path) const {
  const GameObject* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (auto* c : cur->children_)
      if (!c->destroyed_ && c->name == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<GameObject*>(cur);
}

std::string GameObject::Path() const {
  std::string out;
  AppendPath(out);
  return out;
}

void GameObject::AppendPath(std::string& out) const {
  if (parent_) {
    parent_->AppendPath(out);
    out += '/';
  }
  out += name;
}

void GameObject::Attach(std::unique_ptr<Behaviour> b) {
  // The owner is set before the world learns of the behaviour, since its methods reach the scene
  // through object_.
  b->object_ = this;
  Behaviour* raw = b.get();
  components_.push_back(std::move(b));
  world_.Register(raw);
}

Behaviour* GameObject::AddComponent(const TypeInfo& type) {
  if (!type.create) return nullptr;
  auto b = type.create();
  Behaviour* raw = b.get();
  Attach(std::move(b));
  // On an object not yet in the scene or inactive, Awake is left to UpdateActive.
  if (inScene_ && activeInHierarchy_) {
    raw->awoken_ = true;
    raw->Awake();
    if (raw->enabled_ && activeInHierarchy_ && !raw->destroyed_) raw->OnEnable();
  }
  return raw;
}

bool GameObject::SendMessage(std::string_view op, const OpArgs& args) {
  bool any = false;
  // Index loop: an operation may add components.
  for (size_t i = 0; i < components_.size(); ++i) {
    // The component is held by pointer, so it stays put when an operation adds another and the
    // vector reallocates.
    Behaviour* c = components_[i].get();
    if (c->destroyed_) continue;
    if (const Operation* o = c->Type().FindOperation(op)) {
      any = true;
      o->call(*c, args);
    }
  }
  return any;
}

RoutineHandle GameObject::StartRoutine(Routine r) { return world_.engine_.routines().Start(*this, std::move(r)); }

}  // namespace wb
