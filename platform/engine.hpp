// The engine: the world of scene objects, services, time, scenes and the frame loop.
//
// Frame order, the one place it is written down (Engine::Frame):
//   1. time: frame time (scaled) and game time advance; scripted and device input are sampled
//   2. delayed destroys that have come due
//   3. physics: one step, then trigger enter/leave delivered to both objects' behaviours
//   4. frame steps: Start for behaviours that have not started, then Update for every
//      active, enabled behaviour, by its type's frame order (TypeInfo::frameOrder, lowest
//      first), in creation order within one
//   5. routines: every routine whose wait is over resumes, in the order they were started;
//      conditions (WaitUntil) are asked here, and a routine waiting in a child it awaits
//      resumes in that child (platform/routine.hpp)
//   6. animation: controllers advance, their tracks apply and their events fire
//   7. late services (audio bookkeeping), then drawing
//   8. a requested scene load happens here, at the end of the frame
// Destroyed objects are removed after each of steps 3 to 7, so a destroy takes effect after
// the call that asked for it and never while a behaviour of the object is running.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/object.hpp"

namespace wb {

class Engine;
class AssetFiles;
class AssetSource;
class JsonCache;

// A platform service with hooks in the frame loop (physics, animation, audio, drawing).
class System {
 public:
  virtual ~System() = default;
  virtual void Physics(float /*dt*/) {}
  virtual void Animate(float /*dt*/) {}
  virtual void Late(float /*dt*/) {}
  virtual void Render() {}
  virtual void ObjectDestroyed(GameObject&) {}
  virtual void SceneLoaded() {}
};

// Registers a service type; every engine makes one of each, in order of `order`.
struct SystemRegistration {
  int order;
  std::type_index type;
  std::function<std::unique_ptr<System>(Engine&)> create;
};
std::vector<SystemRegistration>& SystemRegistry();
#define WB_SYSTEM(T, ORDER)                                                                   \
  static const bool wb_system_##T = (::wb::SystemRegistry().push_back(                       \
                                         {ORDER, std::type_index(typeid(T)),                  \
                                          [](::wb::Engine& e) { return std::unique_ptr<::wb::System>(new T(e)); }}), \
                                     true);

struct EngineConfig {
  bool headless = true;
  std::string assetsRoot;     // packaged files; empty means the default
  std::string generatedRoot;  // files made at build time (sounds, music); empty means the default
  // Where packaged files are read from; null means the assets root, then the generated root.
  std::shared_ptr<AssetSource> assets;
  std::string dataDir;     // per-user data (settings); empty means the platform's pref path
  uint64_t seed = 0;
  int width = 1280, height = 720;
  bool touchControls = false;
  // Sounds played and log lines kept for a dump, each: the newest this many (at most a quarter
  // more between trims). 0 keeps none, as a window without a dump needs none.
  size_t recordLimit = 20000;
};

struct TimeState {
  double time = 0;               // game time, follows the time scale
  double unscaledTime = 0;
  float deltaTime = 0;           // scaled frame time
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  uint64_t frameCount = 0;
  int targetFrameRate = -1;
  int vSyncCount = 1;
};

// Hash of text keys that also finds them by string_view, so a lookup builds no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// One sound started. Its texts are kept once per engine (they repeat all game long), so
// recording a sound makes no string of its own.
struct SoundRecord {
  uint64_t frame;
  const std::string& source;  // path of the object that played it
  const std::string& clip;
  float pitch, volume;
};

struct LogRecord {
  uint64_t frame;
  std::string line;
};

class Random {
 public:
  void Seed(uint64_t seed) { gen_.seed(seed); }
  int Range(int a, int b);        // [a, b); a when b <= a
  float Range(float a, float b);  // [a, b]
  Vec3 InsideUnitSphere();

 private:
  std::mt19937_64 gen_{0};
};

class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class World {
 public:
  explicit World(Engine& engine);
  ~World();
  Engine& engine() const { return engine_; }

  // Makes an object; its behaviours are woken by Awaken (loaders) or at once by Instantiate.
  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  void Awaken(GameObject* root);  // Awake and OnEnable on the subtree, in order

  // A copy of a template file or scene object, woken at once. Null (and a log line) on failure.
  GameObject* Instantiate(const TemplateRef& t, Vec3 position, float rotation = 0, GameObject* parent = nullptr);
  GameObject* Instantiate(const TemplateRef& t, GameObject* parent);  // at the template's own place
  // At `position`, keeping the template's own rotation.
  GameObject* InstantiateAt(const TemplateRef& t, Vec3 position, GameObject* parent = nullptr);

  void Destroy(GameObject* object, float delay = 0);
  void DontDestroyOnLoad(GameObject* object);

  GameObject* Find(std::string_view nameOrPath) const;  // active objects only
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const;
  template <class T>
  void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false) const;
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  std::vector<GameObject*> Roots() const;
  // The slots behind this world's object handles.
  HandleTable& handles() { return handles_; }
  const HandleTable& handles() const { return handles_; }
  // Counts the objects given a new parent, for services that cache what hangs below what.
  uint64_t treeChanges() const { return treeChanges_; }
  uint64_t destroys() const { return destroys_; }  // counts the objects destroyed
  TemplatePools& pools() { return *pools_; }

 private:
  friend class Engine;
  friend class GameObject;
  friend class Behaviour;
  friend class TemplatePools;
  void Register(Behaviour* b);
  GameObject* Copy(const TemplateRef& t, GameObject* parent, const std::function<void(GameObject*)>& place);
  void FlushDestroyed();
  void DestroyNow(GameObject* object);
  void RunStarts();
  void RunUpdates();
  void DueDelayedDestroys();
  void Clear(bool keepSurvivors);

  Engine& engine_;
  HandleTable handles_;  // before the objects: it outlives them
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Behaviour*> behaviours_;  // creation order; null once removed
  std::vector<Behaviour*> unstarted_;   // the same order, those not started yet
  std::vector<Behaviour*> updaters_;    // the same order, those whose type has an Update
  std::vector<int> frameOrders_;        // every frame order an updater has had, ascending
  std::vector<GameObject*> pendingDestroy_;
  std::vector<GameObject*> destroying_;  // the buffer the flush swaps in, kept for its capacity
  bool flushing_ = false;
  struct Delayed {
    ObjectRef object;
    double at;
  };
  std::vector<Delayed> delayed_;
  bool needsCompact_ = false;
  uint64_t treeChanges_ = 0;
  uint64_t destroys_ = 0;
  std::unique_ptr<TemplatePools> pools_;  // destroyed template copies, kept to be reused
};

class RoutineScheduler {
 public:
  explicit RoutineScheduler(Engine& engine) : engine_(engine) {}
  ~RoutineScheduler();
  RoutineHandle Start(GameObject& host, Routine r);
  void Stop(RoutineHandle h);
  void StopAllOn(const GameObject& host);  // routines run on it, or members of its behaviours
  void StopOwnedBy(const Behaviour& b);
  void ResumeDue();
  bool IsRunning(RoutineHandle h) const;  // started and neither ended nor stopped
  size_t Running() const;
  // Every live routine in start order, with its host's slot and the wait of the routine in it
  // that now waits: the state hash of a frame reads them.
  void VisitWaits(const std::function<void(uint32_t host, const Routine::promise_type& wait)>& f) const;
  void Clear();

 private:
  struct Entry {
    Routine::Handle h;
    ObjectRef host;
    uint32_t generation = 1;
    bool running = false;  // inside resume
    bool stopRequested = false;
    bool alive = false;
  };
  void Resume(uint32_t index);
  void Finish(uint32_t index);
  // One log line naming the object and behaviour the routine failed in.
  void Failed(uint32_t index, ObjectRef where, const TypeInfo* type, std::exception_ptr error);
  Engine& engine_;
  std::vector<Entry> entries_;
  std::vector<RoutineHandle> order_;  // in start order
  std::vector<uint32_t> free_;
  std::vector<RoutineHandle> scratch_;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& Current();
  static Engine* CurrentOrNull();

  const EngineConfig& config() const { return config_; }
  // Packaged files, and the JSON ones among them parsed once (scenes, templates, controllers).
  AssetFiles& assets() { return *assets_; }
  JsonCache& jsons() { return *jsons_; }
  World& world() { return world_; }
  RoutineScheduler& routines() { return routines_; }
  TimeState& time() { return time_; }
  Random& random() { return random_; }

  template <class S>
  S& Service() {
    auto it = services_.find(std::type_index(typeid(S)));
    if (it == services_.end()) throw std::logic_error("service not registered");
    return static_cast<S&>(*it->second);
  }
  template <class S>
  S* ServiceOrNull() {
    auto it = services_.find(std::type_index(typeid(S)));
    return it == services_.end() ? nullptr : static_cast<S*>(it->second);
  }

  // Scenes: a build list maps build index to scene file, each named as a packaged file.
  // LoadBuildList and the LoadSceneFile pair take a path on disk (AssetPath, the command line,
  // a test's folder) and read it through assets() by its name under the assets root.
  // An entry of the file is the scene's name, or {"scene": name, "standIn": true}: a stand-in
  // holds the index of a scene not built yet, so that the fixed indexes after it keep their
  // place; the chapter select and the saved progress pass over it.
  void SetBuildList(std::vector<std::string> scenes, const std::vector<int>& standIns = {});
  bool LoadBuildList(const std::string& path);  // logs on failure and keeps the list it had
  const std::vector<std::string>& buildList() const { return buildList_; }
  bool IsStandIn(int buildIndex) const;
  void LoadScene(int buildIndex);              // at the end of the frame
  void LoadSceneFile(const std::string& path);  // at the end of the frame, index -1
  // A way on to `buildIndex` (at the end of the frame). One the build list lacks would leave
  // the game stranded, so it goes to index 0 instead, or starts this scene again when there is
  // no list, with one log line naming the scene and `who` leads there.
  void LoadSceneWithin(int buildIndex, const std::string& who);
  // Loads at once (before the first frame); throws SceneError with a clear message.
  void LoadSceneNow(int buildIndex);
  void LoadSceneFileNow(const std::string& path);
  int ActiveSceneIndex() const { return sceneIndex_; }
  // Scene loads begun since the engine was made, a restart included: lets a measure of frames
  // tell the frames that loaded a scene from the steady ones.
  uint64_t scenesLoaded() const { return scenesLoaded_; }
  const std::string& ActiveSceneName() const { return sceneName_; }
  const std::string& ActiveSceneFile() const { return sceneFile_; }
  // False when the scene says its play cannot be stepped back ("undo": false).
  bool ActiveSceneUndoable() const { return sceneUndo_; }
  // The first scene change of the run that failed, with its message; empty when none did. The
  // engine then went back to the scene it had been in (or to the title), never to a blank world.
  const std::string& loadFailure() const { return loadFailure_; }
  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  // One frame of the loop; dt is the unscaled frame time.
  void Frame(float dt);

  // The path on disk of a packaged file in the assets folder (a leading slash means the same
  // folder): for the loaders above and for messages. It is only text: reads go through assets().
  std::string AssetPath(std::string_view relative) const;
  // The packaged name of a file given by its path on disk.
  std::string AssetName(const std::string& path) const;
  // The folder of the player's files; empty when keepsPlayerFiles() is false.
  const std::string& dataDir() const { return dataDir_; }
  // Whether this run keeps the player's files (settings, progress, options) on disk. A headless
  // run without its own data folder keeps them in memory: tests and authors' runs never read or
  // write the player's real ones, and replay alike on every machine.
  bool keepsPlayerFiles() const { return !(config_.headless && config_.dataDir.empty()); }

  void Log(std::string line);
  void RecordSound(const GameObject& source, std::string_view clip, float pitch, float volume);
  const std::vector<LogRecord>& logRecords() const { return log_; }
  const std::vector<SoundRecord>& soundRecords() const { return sounds_; }
  // How many of the oldest records were let go to keep within recordLimit.
  uint64_t logDropped() const { return logDropped_; }
  // Every line logged so far, kept or let go: unlike the kept records' count, it never falls.
  uint64_t linesLogged() const { return log_.size() + logDropped_; }
  uint64_t soundsDropped() const { return soundsDropped_; }
  nlohmann::json Dump();

 private:
  friend class World;
  friend class TemplatePools;
  void DoLoad();
  void LoadParsed(const std::string& file, const std::string& name, int index);
  EngineConfig config_;
  std::string dataDir_;
  std::unique_ptr<AssetFiles> assets_;  // before the world: objects may read files to the end
  std::unique_ptr<JsonCache> jsons_;
  World world_{*this};
  RoutineScheduler routines_{*this};
  TimeState time_;
  Random random_;
  std::vector<std::unique_ptr<System>> systemStore_;
  std::vector<System*> systems_;
  std::unordered_map<std::type_index, System*> services_;
  std::vector<std::string> buildList_;
  std::vector<bool> standIns_;  // one per entry of buildList_
  int sceneIndex_ = -1;
  uint64_t scenesLoaded_ = 0;
  std::string sceneName_, sceneFile_;
  bool sceneUndo_ = true;
  std::string loadFailure_;
  int pendingIndex_ = -1;
  std::string pendingFile_;
  bool pendingLoad_ = false;
  bool quitRequested_ = false;
  std::vector<LogRecord> log_;
  std::vector<SoundRecord> sounds_;
  uint64_t logDropped_ = 0, soundsDropped_ = 0;
  TextSet soundTexts_;     // what the records refer to
  std::string pathBuffer_;  // an object's path is written here to be looked up
  Engine* previous_ = nullptr;
};

// Short forms for behaviour code.
namespace Time {
inline float deltaTime() { return Engine::Current().time().deltaTime; }
inline float timeScale() { return Engine::Current().time().timeScale; }
inline void SetTimeScale(float s) { Engine::Current().time().timeScale = s < 0 ? 0 : s; }
inline double time() { return Engine::Current().time().time; }
inline uint64_t frameCount() { return Engine::Current().time().frameCount; }
inline void SetTargetFrameRate(int fps) { Engine::Current().time().targetFrameRate = fps; }
inline void SetVSyncCount(int n) { Engine::Current().time().vSyncCount = n; }
}  // namespace Time

void Log(std::string line);

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
  for (auto& o : objects_) {
    if (o->destroyed() || (!includeInactive && !o->activeInHierarchy())) continue;
    if (auto* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

template <class T>
void World::FindObjectsOfType(std::vector<T*>& out, bool includeInactive) const {
  for (auto& o : objects_) {
    if (o->destroyed() || (!includeInactive && !o->activeInHierarchy())) continue;
    for (auto& c : o->components())
      if (auto* t = BehaviourCast<T>(c.get())) out.push_back(t);
  }
}

}  // namespace wb
