// Scene objects, their transform, behaviours, behaviour types and typed references.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fields.hpp"
#include "platform/handle.hpp"
#include "platform/math.hpp"
#include "platform/routine.hpp"

namespace wb {

class Behaviour;
class Collider2D;
class GameObject;
class World;
class TemplatePools;
struct PooledCopy;

// Argument of an operation called by name (animation event, button, host message).
struct OpArgs {
  int i = 0;
  float f = 0;
  std::string s;
};

enum class OpKind { None, Int, Float, Text };

struct Operation {
  OpKind kind = OpKind::None;
  std::function<void(Behaviour&, const OpArgs&)> call;
};

// What the engine knows of a behaviour type: its name, its base, how to make one, its operations.
struct TypeInfo {
  std::string name;
  const TypeInfo* base = nullptr;
  std::function<std::unique_ptr<Behaviour>()> create;
  // Copy and copy-assign, for template copies reset in place; null when the type cannot be copied.
  std::unique_ptr<Behaviour> (*clone)(const Behaviour&) = nullptr;
  void (*assign)(Behaviour& to, const Behaviour& from) = nullptr;
  std::map<std::string, Operation, std::less<>> operations;
  bool updates = true;  // false when the type keeps Behaviour's empty Update
  // Frame steps run by this value, lowest first, and in creation order within one value: a
  // type that must see a frame's input before another acts on it declares `kFrameOrder` below 0.
  int frameOrder = 0;
  const Operation* FindOperation(std::string_view op) const;
  // Walks the base chain by pointer: type checks never compare names or use RTTI.
  bool IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->base)
      if (t == &other) return true;
    return false;
  }
};

class TypeRegistry {
 public:
  static TypeRegistry& Get();
  void Add(const TypeInfo* info);
  const TypeInfo* Find(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, const TypeInfo*, std::less<>> types_;
};

// Operation table of one behaviour type: `static void Operations(Ops<T>& ops)` on T fills it.
template <class T>
class Ops {
 public:
  explicit Ops(TypeInfo& info) : info_(info) {}
  Ops& Add(const char* name, void (T::*fn)()) {
    info_.operations[name] = {OpKind::None, [fn](Behaviour& b, const OpArgs&) { (static_cast<T&>(b).*fn)(); }};
    return *this;
  }
  Ops& Add(const char* name, void (T::*fn)(int)) {
    info_.operations[name] = {OpKind::Int, [fn](Behaviour& b, const OpArgs& a) { (static_cast<T&>(b).*fn)(a.i); }};
    return *this;
  }
  Ops& Add(const char* name, void (T::*fn)(float)) {
    info_.operations[name] = {OpKind::Float, [fn](Behaviour& b, const OpArgs& a) { (static_cast<T&>(b).*fn)(a.f); }};
    return *this;
  }
  Ops& Add(const char* name, void (T::*fn)(const std::string&)) {
    info_.operations[name] = {OpKind::Text, [fn](Behaviour& b, const OpArgs& a) { (static_cast<T&>(b).*fn)(a.s); }};
    return *this;
  }

 private:
  TypeInfo& info_;
};

// Declares a behaviour type inside its class; WB_REGISTER(T) in one .cpp registers it.
#define WB_BEHAVIOUR(T, BaseT)                                             \
 public:                                                                   \
  using Super = BaseT;                                                     \
  using WbSelf = T;                                                        \
  static const ::wb::TypeInfo& StaticType();                              \
  const ::wb::TypeInfo& Type() const override { return StaticType(); }    \
                                                                           \
 private:

#define WB_REGISTER(T)                                                     \
  const ::wb::TypeInfo& T::StaticType() {                                 \
    static const ::wb::TypeInfo& info = ::wb::MakeTypeInfo<T>(#T);        \
    return info;                                                           \
  }                                                                        \
  static const bool wb_registered_##T = (::wb::TypeRegistry::Get().Add(&T::StaticType()), true);

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(owner) {}
  Vec3 localPosition;
  float localRotation = 0;  // degrees about z
  Vec3 localScale{1, 1, 1};

  Vec3 position() const;
  void SetPosition(Vec3 world);
  float rotation() const;  // degrees about z, in the world
  void SetRotation(float worldDegrees);
  Vec3 lossyScale() const;
  // Maps a point from this transform's local space to the world and back.
  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  GameObject& gameObject() const { return owner_; }

 private:
  GameObject& owner_;
};

class Behaviour {
 public:
  virtual ~Behaviour() = default;
  virtual const TypeInfo& Type() const = 0;
  static const TypeInfo& StaticType();

  // Scene values, by the names the game gives them. Overrides call their base first.
  virtual void Fields(FieldVisitor& v);
  // What is wrong with the values a scene gave, once they are all read ("orthographicSize: must
  // be above 0"); empty when they make sense together. The loader refuses the file with it.
  virtual std::string FieldProblem() const { return {}; }

  // Engine calls: created, enabled, disabled, started (before the first frame step),
  // every frame, trigger contacts (delivered after the physics step), destroyed.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnTriggerEnter2D(Collider2D&) {}
  virtual void OnTriggerExit2D(Collider2D&) {}
  virtual void OnDestroy() {}

  GameObject& gameObject() const { return *object_; }
  Transform& transform() const;
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;

  // Runs the routine's first step at once; later steps run once per frame on this object.
  RoutineHandle StartRoutine(Routine r);
  void StopRoutine(RoutineHandle h);
  void StopAllRoutines();

 private:
  friend class GameObject;
  friend class World;
  friend class TemplatePools;
  friend class WorldSnapshot;  // puts "enabled" back through SetEnabled
  GameObject* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
};

class GameObject {
 public:
  GameObject(World& world, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag = "Untagged";
  int layer = 0;  // 0 to 31
  Transform transform{*this};

  ObjectRef handle() const { return ObjectRef(this); }
  uint32_t id() const { return slot_; }  // unique among live objects
  World& world() const { return world_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool on);

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  void SetParent(GameObject* parent, bool keepWorldPosition = true);
  GameObject* FindChild(std::string_view path) const;  // "a/b/c" below this object
  std::string Path() const;                            // "root/child/this"
  void AppendPath(std::string& out) const;             // the same, added to `out`

  const std::vector<std::unique_ptr<Behaviour>>& components() const { return components_; }
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;  // this object first
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  template <class T>
  T* AddComponent();
  Behaviour* AddComponent(const TypeInfo& type);

  // Calls the named operation on every behaviour of this object that has it; false if none.
  bool SendMessage(std::string_view op, const OpArgs& args = {});

  RoutineHandle StartRoutine(Routine r);
  bool destroyed() const { return destroyed_; }

 private:
  friend class World;
  friend class Behaviour;
  friend class SceneBuilder;
  friend class RoutineScheduler;
  friend class TemplatePools;
  static constexpr uint32_t kNoSlot = UINT32_MAX;  // parked in a template pool: no handle
  void UpdateActive(bool parentActive);
  void Attach(std::unique_ptr<Behaviour> b);
  World& world_;
  uint32_t slot_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
  bool survivor_ = false;
  bool inScene_ = false;  // awoken with its scene
  uint32_t routines_ = 0;  // live routines run on it, so that stopping none costs nothing
  PooledCopy* pooled_ = nullptr;  // the template copy it belongs to, taken back when destroyed
  uint32_t poolIndex_ = 0;        // its place among that copy's objects
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Behaviour>> components_;
};

// Typed behaviour reference, settable from scene files by the object's id.
template <class T>
class Ref : public RefBase {
 public:
  Ref() = default;
  Ref(T* b) { Set(b); }  // NOLINT: a behaviour converts to its reference
  T* get() const { return static_cast<T*>(behaviour()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  void Set(T* b) {
    if (!b) {
      Reset();
      return;
    }
    object_ = ObjectRef(&b->gameObject());
    behaviour_ = b;
  }
  static bool Bind(RefBase& ref, GameObject* object) {
    if (!object) {
      ref.Reset();
      return true;
    }
    T* b = object->GetComponent<T>();
    if (!b) return false;
    static_cast<Ref&>(ref).Set(b);
    return true;
  }
  static const char* TypeName() { return T::StaticType().name.c_str(); }
};

template <class T>
const TypeInfo& MakeTypeInfo(const char* name) {
  static TypeInfo info;
  info.name = name;
  info.base = &T::Super::StaticType();
  if constexpr (!std::is_abstract_v<T>) info.create = [] { return std::unique_ptr<Behaviour>(new T()); };
  if constexpr (!std::is_abstract_v<T> && std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>) {
    info.clone = [](const Behaviour& b) { return std::unique_ptr<Behaviour>(new T(static_cast<const T&>(b))); };
    info.assign = [](Behaviour& to, const Behaviour& from) { static_cast<T&>(to) = static_cast<const T&>(from); };
  }
  // &T::Update names Behaviour's own unless T or a base between overrides it.
  info.updates = !std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>;
  if constexpr (requires { T::kFrameOrder; }) info.frameOrder = T::kFrameOrder;
  if constexpr (requires(Ops<T>& o) { T::Operations(o); }) {
    Ops<T> ops(info);
    T::Operations(ops);
  }
  return info;
}

// The behaviour as a T when its registered type is T or derives from it, else null.
template <class T>
T* BehaviourCast(Behaviour* b) {
  if constexpr (std::is_same_v<T, Behaviour>) {
    return b;
  } else {
    // A class without its own WB_BEHAVIOUR would answer with its base's type.
    static_assert(std::is_same_v<typename T::WbSelf, T>, "the behaviour type lacks WB_BEHAVIOUR");
    return b && b->Type().IsA(T::StaticType()) ? static_cast<T*>(b) : nullptr;
  }
}

template <class T>
const T* BehaviourCast(const Behaviour* b) {
  return BehaviourCast<T>(const_cast<Behaviour*>(b));
}

template <class T>
T* GameObject::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = BehaviourCast<T>(c.get()); t && !c->destroyed_) return t;
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (auto* t = GetComponent<T>()) return t;
  for (auto* c : children_)
    if (auto* t = c->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  for (auto& c : components_)
    if (auto* t = BehaviourCast<T>(c.get()); t && !c->destroyed_) out.push_back(t);
  for (auto* c : children_) c->GetComponentsInChildren<T>(out, includeInactive);
}

template <class T>
T* GameObject::AddComponent() {
  return static_cast<T*>(AddComponent(T::StaticType()));
}

template <class T>
T* Behaviour::GetComponent() const {
  return object_->GetComponent<T>();
}

template <class Self, class... Args>
  requires std::is_base_of_v<Behaviour, std::remove_cvref_t<Self>>
Routine::promise_type::promise_type(Self& s, Args&...) : self(&s.gameObject()), type(&s.Type()) {}

}  // namespace wb
