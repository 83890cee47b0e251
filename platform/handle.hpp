// Generational handles: references to scene objects that read as empty once the object is gone.
#pragma once
#include <cstdint>
#include <vector>

namespace wb {

class GameObject;

// One process-wide slot table, so a handle can be resolved without an engine pointer.
class HandleTable {
 public:
  struct Slot {
    GameObject* object = nullptr;
    uint32_t generation = 1;
  };
  static HandleTable& Get();
  uint32_t Acquire(GameObject* object);  // returns the slot index
  void Release(uint32_t index);
  GameObject* Resolve(uint32_t index, uint32_t generation) const {
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    return s.generation == generation ? s.object : nullptr;
  }
  uint32_t GenerationOf(uint32_t index) const { return slots_[index].generation; }

 private:
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

// A reference to a scene object; empty once the object is destroyed.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(const GameObject* object);  // NOLINT: a raw object converts to its handle
  GameObject* get() const { return index_ == kNone ? nullptr : HandleTable::Get().Resolve(index_, generation_); }
  GameObject* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const ObjectRef& o) const { return get() == o.get(); }
  bool IsSet() const { return index_ != kNone; }  // assigned, even if since destroyed
  void Reset() { index_ = kNone; generation_ = 0; }

 private:
  static constexpr uint32_t kNone = 0xffffffffu;
  uint32_t index_ = kNone;
  uint32_t generation_ = 0;
};

}  // namespace wb
