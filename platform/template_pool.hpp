// Pools of template file copies: a destroyed copy is kept and made new again in place, so that
// instantiating during play reaches the heap only while a pool grows.
//
// A copy is taken back once all its objects are destroyed. Taking it resets every object to the
// template's state as the first build left it (names, tags, layers, transforms, the tree) and
// every behaviour by copy-assignment from a pristine clone, then registers them in creation
// order, as a fresh build would. A template is pooled only when all its behaviour types can be
// copied, its build logged nothing and its references stay inside the copy; other templates are
// built from their file every time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

struct PooledCopy;

class TemplatePools {
 public:
  explicit TemplatePools(World& world) : world_(world) {}
  ~TemplatePools();
  // A parked copy of the template file made new under `parent`, not yet woken; null when none.
  GameObject* Take(std::string_view path, GameObject* parent);
  // Takes a fresh copy of `path` into its pool: the objects made since `firstObject` in the
  // world's list, `clean` when its build logged nothing.
  void Adopt(std::string_view path, GameObject* root, size_t firstObject, bool clean);
  // A destroyed object of a copy, handed over instead of being deleted.
  void Park(std::unique_ptr<GameObject> object);
  // The copy's objects become ordinary ones; its parked objects are deleted.
  void Forget(PooledCopy* copy);
  void Reset();  // forgets every copy and template
  size_t Parked() const;  // objects waiting to be reused
  // Builds a spare copy straight into the pool, never woken; false when the template is not
  // pooled. Its handles are given back in reverse, so the objects made after it get the
  // handles they would have had without it.
  bool Spare(std::string_view path);
  // A spare for every pool emptied before this frame: the frame that empties one does not pay.
  void Grow();
  // A spare for every template file the scene's behaviours may instantiate and the pools lack.
  void Prewarm();

 private:
  struct ObjectState {
    std::string name, tag;
    int layer = 0;
    bool activeSelf = true;
    Vec3 position, scale;
    float rotation = 0;
    int parent = -1;  // index among the copy's objects; -1 for the root
    std::vector<std::unique_ptr<Behaviour>> components;  // pristine clones
  };
  // A reference field that names an object of the copy itself: set again on every reuse.
  struct InnerRef {
    uint32_t object, component, ordinal, target;
  };
 public:
  struct Template {
    bool poolable = false;
    std::vector<ObjectState> objects;
    std::vector<InnerRef> refs;
    std::vector<std::unique_ptr<PooledCopy>> copies;
    std::vector<PooledCopy*> free;
    bool wanted = false;  // emptied: a spare is due
    uint64_t emptiedFrame = 0;
  };

 private:
  bool Snapshot(Template& t, const std::vector<GameObject*>& members);
  void Want(Template& t);
  size_t wanted_ = 0;
  World& world_;
  uint64_t generation_ = 0;  // of the engine's parsed files
  std::unordered_map<std::string, Template, TextHash, std::equal_to<>> templates_;
};

struct PooledCopy {
  TemplatePools::Template* templ = nullptr;
  std::vector<GameObject*> members;                // creation order, the root first
  std::vector<std::unique_ptr<GameObject>> parked;  // owned here while destroyed
  size_t parkedCount = 0;
};

}  // namespace wb
