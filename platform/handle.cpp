// The slot table behind object handles.
#include "platform/handle.hpp"

#include "platform/engine.hpp"

namespace wb {

uint32_t HandleTable::Acquire(GameObject* object) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.push_back({});
  }
  slots_[index].object = object;
  return index;
}

void HandleTable::Release(uint32_t index) {
  Slot& s = slots_[index];
  s.object = nullptr;
  ++s.generation;  // every handle to the old occupant now reads empty
  free_.push_back(index);
}

ObjectRef::ObjectRef(const GameObject* object) {
  if (!object) return;
  table_ = &object->world().handles();
  index_ = object->id();
  generation_ = table_->GenerationOf(index_);
}

}  // namespace wb
