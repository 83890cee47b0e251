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
  // With a null buffer and the largest capacity this becomes a counter: the room check in Put then
  // has no practical limit and size() ends as the exact number of bytes the same calls would
  // write.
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
  // The copy takes the RefBase part alone, so sizeof(RefBase) bytes go in whatever typed reference
  // was passed. ByteReader takes the same number back and assigns through RefBase.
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
  // The length goes first so the reader knows where the text ends. With an 8-byte size_t, "abc"
  // takes 11 bytes and an empty string still takes 8.
  void Text(const std::string& s) {
    const size_t n = s.size();
    Put(&n, sizeof n);
    Put(s.data(), n);
  }
  // size_ never passes cap_, so the subtraction cannot wrap as size_ + n could. After one refusal
  // ok_ stays false, so a smaller field cannot slip in behind a missing one and shift what the
  // reader finds.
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
  // Read into a copy first, so that when the bytes run out the reference keeps the value it had.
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
  // The length is checked against the bytes left after it has been read itself; if it claims more,
  // the string is left unchanged.
  void Text(std::string& s) {
    size_t n = 0;
    if (!Get(&n, sizeof n) || n > size_ - pos_) return;
    s.assign(reinterpret_cast<const char*>(at_ + pos_), n);
    pos_ += n;
  }
  // All or nothing: when fewer than n bytes remain, neither the target nor the position changes.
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

// The order here, animator and then body, is the order RestoreFields reads them in; change both
// together. A behaviour that is neither adds no bytes.
void WriteBeside(Behaviour& b, ByteWriter& w) {
  if (auto* a = BehaviourCast<Animator>(&b)) w.Raw(a->Save());
  if (auto* rb = BehaviourCast<Rigidbody2D>(&b)) w.Raw(BodySpeeds{rb->velocity(), rb->angularVelocity()});
}

}  // namespace

// The limits are stored in their own members because a vector's reserve may give more room than
// asked, and Take must refuse at the size requested. With zero bytes there is no buffer, and any
// field written then fails the capacity check.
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

// Walks the world just as Take does, so the result fits exactly while nothing changes. A component
// marked destroyed counts as a component, since Take keeps a slot for it, but adds no bytes.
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

// Clearing a vector keeps its capacity, and bytes_ stays allocated, so the next Take can reuse the
// storage from Reserve.
void WorldSnapshot::Clear() {
  objects_.clear();
  components_.clear();
  used_ = 0;
  base_ = nullptr;
  baseEnd_ = 0;
  taken_ = false;
}

// Works on the record Take has just pushed, while base_ is set. Where the components and bytes
// start differs between the two snapshots, so only counts, types, lengths and contents are
// compared, never the offsets.
bool WorldSnapshot::SameAsBase(const ObjectState& b) const {
  const ObjectState& s = objects_.back();
  if (s.active != b.active || s.layer != b.layer || s.components != b.components) return false;
  // Bits, not values: a put back -0 or NaN must be the one recorded.
  if (std::memcmp(&s.position, &b.position, sizeof s.position) || std::memcmp(&s.scale, &b.scale, sizeof s.scale) ||
      std::memcmp(&s.rotation, &b.rotation, sizeof s.rotation))
    return false;
  for (uint32_t i = 0; i < s.components; ++i) {
    const ComponentState& c = components_[s.firstComponent + i];
    const ComponentState& bc = base_->components_[b.firstComponent + i];
    const size_t n = c.end - c.begin;
    if (c.type != bc.type || n != bc.end - bc.begin) return false;
    if (n && std::memcmp(bytes_.get() + c.begin, base_->bytes_.get() + bc.begin, n)) return false;
  }
  return true;
}

// Walks the world and the base's records side by side in one pass. With base A, B, C and a world
// of A, C, D after B was destroyed, A matches record 0, C skips the dead B and matches record 2,
// and D finds no record left and is new with cursor 3.
bool WorldSnapshot::Take(World& world, const WorldSnapshot* base) {
  // Clearing comes before the base is examined, so a snapshot passed as its own base is already
  // empty and is taken in full.
  Clear();
  if (base && (base->empty() || base->base_)) base = nullptr;  // only a full snapshot is a base
  base_ = base;
  size_t cursor = 0;  // the base's next record to match: objects keep their order in the world
  for (auto& up : world.objects()) {
    GameObject& o = *up;
    if (o.destroyed()) continue;
    // Checked before anything is pushed, which keeps the vectors inside their reserved capacity.
    // Every object is written before it is compared, so even one that matches the base needs free
    // room for a moment.
    if (objects_.size() == objectCap_ || componentCap_ - components_.size() < o.components().size()) {
      Clear();
      return false;
    }
    bool inBase = false;
    if (base) {
      for (; cursor < base->objects_.size(); ++cursor) {
        const GameObject* b = base->objects_[cursor].object.get();
        if (b == &o) {
          inBase = true;
          break;
        }
        if (b && !b->destroyed()) break;  // still alive further on: this object is new since the base
      }
    }
    const size_t componentsBefore = components_.size(), usedBefore = used_;
    const Transform& t = o.transform;
    // The cursor is stored before it steps past this object's own base record, so for an object in
    // the base it is the index of that record, and for a new one the index of the next record
    // still to come.
    objects_.push_back({ObjectRef(&o), o.activeSelf(), o.layer, t.localPosition, t.localScale, t.localRotation,
                        uint32_t(components_.size()), uint32_t(o.components().size()), uint32_t(cursor), inBase});
    for (auto& c : o.components()) {
      // A destroyed component keeps its slot with an empty range, so that slot i goes on meaning
      // the object's component i; RestoreFields skips empty ranges.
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
    if (inBase && SameAsBase(base->objects_[cursor])) {
      objects_.pop_back();  // the base's record puts it back
      components_.erase(components_.begin() + std::ptrdiff_t(componentsBefore), components_.end());
      used_ = usedBefore;
    }
    // Steps on whether the record was kept or dropped, since this base record has now found its
    // object.
    if (inBase) ++cursor;
  }
  baseEnd_ = cursor;
  taken_ = true;
  return true;
}

// Merges two ordered lists. With base A, B, C, D, a changed B (baseBefore 1) and a new N
// (baseBefore 4), fn gets A from the base, B from here, C and D from the base, then N. It is
// handed the owning snapshot too, because a record's component and byte positions only make sense
// there.
template <class Fn>
void WorldSnapshot::EachRecord(Fn&& fn) const {
  // The base's records between this one's, in the order the world held them. Past baseEnd_
  // the base holds nothing of this moment: those objects were gone, or are recorded here.
  size_t next = 0;
  auto baseUpTo = [&](size_t end) {
    for (; next < end; ++next) fn(*base_, base_->objects_[next]);
  };
  for (const ObjectState& s : objects_) {
    if (base_) {
      baseUpTo(s.baseBefore);
      // Passes over the base's older record of the same object, so that it is not put back as
      // well.
      if (s.inBase) ++next;
    }
    fn(*this, s);
  }
  if (base_) baseUpTo(baseEnd_);
}

// Must be called on the snapshot that owns `s`. The active flag is not handled here, as Restore
// has already set it.
void WorldSnapshot::RestoreFields(GameObject& o, const ObjectState& s) const {
  o.layer = s.layer;
  o.transform.localPosition = s.position;
  o.transform.localScale = s.scale;
  o.transform.localRotation = s.rotation;
  const auto& comps = o.components();
  // Components are matched by position and type. One added after the snapshot lies past
  // s.components and is left alone.
  for (uint32_t i = 0; i < s.components && i < comps.size(); ++i) {
    const ComponentState& cs = components_[s.firstComponent + i];
    Behaviour* b = comps[i].get();
    if (&b->Type() != cs.type || b->destroyed_ || cs.end == cs.begin) continue;
    ByteReader r(bytes_.get() + cs.begin, cs.end - cs.begin);
    // Reading the fields writes enabled_ directly. The old value is put back first so that
    // SetEnabled sees a real change from old to recorded.
    const bool was = b->enabled_;
    b->Fields(r);
    const bool want = b->enabled_;
    b->enabled_ = was;
    b->SetEnabled(want);  // the services hear of it
    // The reader now stands just behind the declared fields, where WriteBeside began. Coming after
    // SetEnabled, the recorded moment has the last word over what enabling does.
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

void WorldSnapshot::Restore(World& world) const {
  // Activation first, so that what waking does (an animator starting afresh) is then
  // overwritten by the recorded state.
  EachRecord([](const WorldSnapshot&, const ObjectState& s) {
    if (GameObject* o = s.object.get(); o && !o->destroyed() && o->activeSelf() != s.active) o->SetActive(s.active);
  });
  // Collects each recorded object that is still alive; a live object missing from this list was
  // made after the snapshot.
  std::vector<const GameObject*> kept;
  kept.reserve(objects_.size() + (base_ ? base_->objects_.size() : 0));
  EachRecord([&](const WorldSnapshot& from, const ObjectState& s) {
    GameObject* o = s.object.get();
    if (!o || o->destroyed()) return;
    kept.push_back(o);
    from.RestoreFields(*o, s);
  });
  // Sorted by address purely for the binary search below; the order of restoring is already past.
  std::sort(kept.begin(), kept.end());
  for (auto& up : world.objects())
    if (!up->destroyed() && !std::binary_search(kept.begin(), kept.end(), up.get())) world.Destroy(up.get());
}

}  // namespace wb
