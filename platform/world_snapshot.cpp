// World snapshots: the objects' fields as bytes through the field visitor, and put back.
#include "platform/world_snapshot.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/animation.hpp"
#include "platform/physics.hpp"

namespace wb {

namespace {

// Kept as their bytes: handles and typed references are a slot, a generation and a pointer.
static_assert(std::is_trivially_copyable_v<ObjectRef>);
static_assert(std::is_trivially_copyable_v<RefBase>);

// Writes every field as its bytes; with no buffer it only counts them.
class ByteWriter final : public FieldVisitor {
 public:
  ByteWriter(uint8_t* at, size_t capacity) : at_(at), cap_(capacity) {}
  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  template <class T>
  void Raw(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Put(&v, sizeof v);
  }

  void Value(const char*, int& v) override { Put(&v, sizeof v); }
  void Value(const char*, float& v) override { Put(&v, sizeof v); }
  void Value(const char*, bool& v) override { Put(&v, sizeof v); }
  void Value(const char*, std::string& v) override { Text(v); }
  void Value(const char*, Vec2& v) override { Put(&v, sizeof v); }
  void Value(const char*, Vec3& v) override { Put(&v, sizeof v); }
  void Value(const char*, Color& v) override { Put(&v, sizeof v); }
  void Value(const char*, ObjectRef& v) override { Put(&v, sizeof v); }
  void Value(const char*, RefBase& v, RefBinder, RefTypeName) override {
    const RefBase copy = v;
    Put(&copy, sizeof copy);
  }
  void Value(const char*, TemplateRef& v) override {
    Text(v.path);
    Put(&v.object, sizeof v.object);
  }
  void Asset(const char*, std::string& path, AssetKind) override { Text(path); }
  bool BeginArray(const char*, size_t& count) override {
    Put(&count, sizeof count);
    return true;
  }
  void EndArray() override {}
  bool BeginRecord(const char*) override { return true; }
  void EndRecord() override {}
  bool Reading() const override { return false; }

 private:
  void Text(const std::string& s) {
    const size_t n = s.size();
    Put(&n, sizeof n);
    Put(s.data(), n);
  }
  void Put(const void* p, size_t n) {
    if (!ok_ || n > cap_ - size_) {
      ok_ = false;
      return;
    }
    if (at_ && n) std::memcpy(at_ + size_, p, n);
    size_ += n;
  }
  uint8_t* at_;
  size_t cap_, size_ = 0;
  bool ok_ = true;
};

// Reads the fields back in the order the same Fields wrote them.
class ByteReader final : public FieldVisitor {
 public:
  ByteReader(const uint8_t* at, size_t size) : at_(at), size_(size) {}
  template <class T>
  bool Raw(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Get(&v, sizeof v);
  }

  void Value(const char*, int& v) override { Get(&v, sizeof v); }
  void Value(const char*, float& v) override { Get(&v, sizeof v); }
  void Value(const char*, bool& v) override { Get(&v, sizeof v); }
  void Value(const char*, std::string& v) override { Text(v); }
  void Value(const char*, Vec2& v) override { Get(&v, sizeof v); }
  void Value(const char*, Vec3& v) override { Get(&v, sizeof v); }
  void Value(const char*, Color& v) override { Get(&v, sizeof v); }
  void Value(const char*, ObjectRef& v) override { Get(&v, sizeof v); }
  void Value(const char*, RefBase& v, RefBinder, RefTypeName) override {
    RefBase copy;
    if (Get(&copy, sizeof copy)) v = copy;
  }
  void Value(const char*, TemplateRef& v) override {
    Text(v.path);
    Get(&v.object, sizeof v.object);
  }
  void Asset(const char*, std::string& path, AssetKind) override { Text(path); }
  bool BeginArray(const char*, size_t& count) override { return Get(&count, sizeof count); }
  void EndArray() override {}
  bool BeginRecord(const char*) override { return true; }
  void EndRecord() override {}
  bool Reading() const override { return true; }

 private:
  void Text(std::string& s) {
    size_t n = 0;
    if (!Get(&n, sizeof n) || n > size_ - pos_) return;
    s.assign(reinterpret_cast<const char*>(at_ + pos_), n);
    pos_ += n;
  }
  bool Get(void* p, size_t n) {
    if (n > size_ - pos_) return false;  // never past what was written
    std::memcpy(p, at_ + pos_, n);
    pos_ += n;
    return true;
  }
  const uint8_t* at_;
  size_t size_, pos_ = 0;
};

// What a service keeps of a behaviour beside its fields, written after them.
struct BodySpeeds {
  Vec2 velocity;
  float angular;
};

void WriteBeside(Behaviour& b, ByteWriter& w) {
  if (auto* a = BehaviourCast<Animator>(&b)) w.Raw(a->Save());
  if (auto* rb = BehaviourCast<Rigidbody2D>(&b)) w.Raw(BodySpeeds{rb->velocity(), rb->angularVelocity()});
}

}  // namespace

void WorldSnapshot::Reserve(Size size) {
  Clear();
  objects_ = {};
  components_ = {};
  objects_.reserve(size.objects);
  components_.reserve(size.components);
  bytes_.reset(size.bytes ? new uint8_t[size.bytes] : nullptr);
  objectCap_ = size.objects;
  componentCap_ = size.components;
  byteCap_ = size.bytes;
}

WorldSnapshot::Size WorldSnapshot::Measure(World& world) {
  Size s;
  ByteWriter counter(nullptr, std::numeric_limits<size_t>::max());
  for (auto& o : world.objects()) {
    if (o->destroyed()) continue;
    ++s.objects;
    s.components += o->components().size();
    for (auto& c : o->components())
      if (!c->destroyed_) {
        c->Fields(counter);
        WriteBeside(*c, counter);
      }
  }
  s.bytes = counter.size();
  return s;
}

size_t WorldSnapshot::Cost(Size s) {
  return s.objects * sizeof(ObjectState) + s.components * sizeof(ComponentState) + s.bytes;
}

void WorldSnapshot::Clear() {
  objects_.clear();
  components_.clear();
  used_ = 0;
}

bool WorldSnapshot::Take(World& world) {
  Clear();
  for (auto& up : world.objects()) {
    GameObject& o = *up;
    if (o.destroyed()) continue;
    if (objects_.size() == objectCap_ || componentCap_ - components_.size() < o.components().size()) {
      Clear();
      return false;
    }
    const Transform& t = o.transform;
    objects_.push_back({ObjectRef(&o), o.activeSelf(), o.layer, t.localPosition, t.localScale, t.localRotation,
                        uint32_t(components_.size()), uint32_t(o.components().size())});
    for (auto& c : o.components()) {
      ComponentState s{&c->Type(), used_, used_};
      if (!c->destroyed_) {
        ByteWriter w(bytes_.get() + used_, byteCap_ - used_);
        c->Fields(w);
        WriteBeside(*c, w);
        if (!w.ok()) {
          Clear();
          return false;
        }
        used_ += w.size();
        s.end = used_;
      }
      components_.push_back(s);
    }
  }
  return true;
}

void WorldSnapshot::Restore(World& world) const {
  // Activation first, so that what waking does (an animator starting afresh) is then
  // overwritten by the recorded state.
  for (const ObjectState& s : objects_)
    if (GameObject* o = s.object.get(); o && !o->destroyed() && o->activeSelf() != s.active) o->SetActive(s.active);
  std::vector<const GameObject*> kept;
  kept.reserve(objects_.size());
  for (const ObjectState& s : objects_) {
    GameObject* o = s.object.get();
    if (!o || o->destroyed()) continue;
    kept.push_back(o);
    o->layer = s.layer;
    o->transform.localPosition = s.position;
    o->transform.localScale = s.scale;
    o->transform.localRotation = s.rotation;
    const auto& comps = o->components();
    for (uint32_t i = 0; i < s.components && i < comps.size(); ++i) {
      const ComponentState& cs = components_[s.firstComponent + i];
      Behaviour* b = comps[i].get();
      if (&b->Type() != cs.type || b->destroyed_ || cs.end == cs.begin) continue;
      ByteReader r(bytes_.get() + cs.begin, cs.end - cs.begin);
      const bool was = b->enabled_;
      b->Fields(r);
      const bool want = b->enabled_;
      b->enabled_ = was;
      b->SetEnabled(want);  // the services hear of it
      Animator::Moment moment;
      if (auto* a = BehaviourCast<Animator>(b); a && r.Raw(moment)) a->Restore(moment);
      BodySpeeds speeds;
      if (auto* rb = BehaviourCast<Rigidbody2D>(b); rb && r.Raw(speeds)) {
        rb->moveQueued_ = false;
        if (!(rb->velocity() == speeds.velocity)) rb->SetVelocity(speeds.velocity);
        if (rb->angularVelocity() != speeds.angular) rb->SetAngularVelocity(speeds.angular);
      }
    }
  }
  std::sort(kept.begin(), kept.end());
  for (auto& up : world.objects())
    if (!up->destroyed() && !std::binary_search(kept.begin(), kept.end(), up.get())) world.Destroy(up.get());
}

}  // namespace wb
