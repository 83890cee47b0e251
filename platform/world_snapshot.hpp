// World snapshots: every live object's state, taken into storage sized beforehand and put back.
//
// What a snapshot holds, for each object alive when it is taken:
//   - its active flag, layer and local transform;
//   - every behaviour's declared fields (Behaviour::Fields, the list that scene files, copies
//     and the dump read), "enabled" among them;
//   - beside the fields, what lives in the services: an animator's state, time and parameters,
//     and a body's velocities.
// Putting it back restores each recorded object that is still alive, through the setters that
// tell the services (SetActive, SetEnabled), and destroys the objects made since it was taken.
// An object woken again runs its OnEnable as any activation does (a playOnAwake source sounds);
// an animator's recorded moment then wins over its waking afresh.
// An object destroyed since cannot come back: what a snapshot should bring back must leave play
// by being deactivated. Names, tags and parents are not kept; play does not change them.
//
// Taken against a base (an earlier full snapshot of the same world, which must outlive it and
// stay as it is), a snapshot keeps only the objects whose state differs from the base's record
// of them, and the objects made since; the rest is put back from the base. A board changes a few
// objects a turn, so a history of turns costs a small part of one full snapshot each.
// Taking a snapshot never reaches the heap: each one writes into the storage Reserve made and
// refuses (keeping nothing) when the world has outgrown it. Putting one back may allocate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class WorldSnapshot {
 public:
  // What a world of this size needs; Reserve with it scaled by the room for growth.
  struct Size {
    size_t objects = 0, components = 0, bytes = 0;
  };
  // The storage for one snapshot; drops what it held.
  void Reserve(Size size);
  Size capacity() const { return {objectCap_, componentCap_, byteCap_}; }
  // What taking one of `world` would need now (for sizing, at load time; it allocates nothing).
  static Size Measure(World& world);
  // Bytes of storage one snapshot of that size takes.
  static size_t Cost(Size size);

  // The state of every live object; false, holding nothing, when it does not fit. With a base,
  // only what differs from it is written.
  bool Take(World& world, const WorldSnapshot* base = nullptr);
  // Puts the recorded objects back as they were and destroys the objects made since.
  void Restore(World& world) const;
  bool empty() const { return !taken_; }
  void Clear();
  Size used() const { return {objects_.size(), components_.size(), used_}; }

 private:
  struct ObjectState {
    ObjectRef object;
    bool active;
    int layer;
    Vec3 position, scale;
    float rotation;
    uint32_t firstComponent, components;
    // Taken against a base: the base's records passed over before this one (its own record in
    // the base, if it has one, is the last of them).
    uint32_t baseBefore = 0;
    bool inBase = false;
  };
  // Its fields in bytes_, then what its service keeps: an animator's moment, a body's speeds.
  struct ComponentState {
    const TypeInfo* type;
    size_t begin, end;
  };
  // Whether the object just written at the back equals the base's record `b` of it.
  bool SameAsBase(const ObjectState& b) const;
  // Every record this moment is put back from, its own and the base's, in the world's order.
  template <class Fn>
  void EachRecord(Fn&& fn) const;
  void RestoreFields(GameObject& o, const ObjectState& s) const;
  std::vector<ObjectState> objects_;
  std::vector<ComponentState> components_;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t used_ = 0;
  const WorldSnapshot* base_ = nullptr;
  size_t baseEnd_ = 0;  // the base's records up to here are this moment's
  bool taken_ = false;
  size_t objectCap_ = 0, componentCap_ = 0, byteCap_ = 0;
};

}  // namespace wb
