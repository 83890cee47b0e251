// Generational handles: references to scene objects that read as empty once the object is gone.
#pragma once
#include <cstdint>
#include <vector>

namespace wb {

class GameObject;

// The slot table of one world's objects (World::handles). Each engine has its own, so the
// objects of two engines in one process never answer each other's handles.
class HandleTable {
 public:
  struct Slot {
    GameObject* object = nullptr;
    uint32_t generation = 1;
  };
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

// A reference to a scene object; empty once the object is destroyed. It carries the table of
// the world it was made in, so it resolves there whichever engine is running; like the
// objects themselves, it must not be read after its engine is gone.
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(const GameObject* object);  // NOLINT: a raw object converts to its handle
  GameObject* get() const { return table_ ? table_->Resolve(index_, generation_) : nullptr; }
  GameObject* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const ObjectRef& o) const { return get() == o.get(); }
  bool IsSet() const { return table_ != nullptr; }  // assigned, even if since destroyed
  void Reset() { *this = ObjectRef(); }

 private:
  const HandleTable* table_ = nullptr;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace wb
