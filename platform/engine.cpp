// The engine's world, scenes, services and frame loop.
#include "platform/engine.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/asset_files.hpp"
#include "platform/folders.hpp"
#include "platform/input.hpp"
#include "platform/scene_io.hpp"
#include "platform/template_pool.hpp"

namespace wb {

namespace {
Engine*& CurrentEngine() {
  static Engine* e = nullptr;
  return e;
}

// Makes an engine the current one while it runs game code, so that engines living side by
// side each reach their own time, input and random numbers through Engine::Current().
class AsCurrent {
 public:
  explicit AsCurrent(Engine* e) : saved_(CurrentEngine()) { CurrentEngine() = e; }
  ~AsCurrent() { CurrentEngine() = saved_; }
  AsCurrent(const AsCurrent&) = delete;
  AsCurrent& operator=(const AsCurrent&) = delete;

 private:
  Engine* saved_;
};

// The desktop's per-user data folder ($XDG_DATA_HOME/willbound on Linux). Earlier versions
// kept the files one folder further down, under an organisation of the same name.
std::string DefaultDataDir(Engine& e) {
  char* p = SDL_GetPrefPath("", "willbound");
  if (!p) return ".";
  std::string s = p;
  SDL_free(p);
  if (!s.empty() && s.back() == '/') s.pop_back();
  for (const std::string& line : MoveOldPlayerFiles(s + "/willbound", s)) e.Log(line);
  return s;
}
}  // namespace

std::vector<SystemRegistration>& SystemRegistry() {
  static std::vector<SystemRegistration> r;
  return r;
}

void Log(std::string line) {
  if (Engine* e = Engine::CurrentOrNull())
    e->Log(std::move(line));
  else
    SDL_Log("%s", line.c_str());
}

// Random ------------------------------------------------------------------------------------

int Random::Range(int a, int b) {
  if (b <= a) return a;
  return std::uniform_int_distribution<int>(a, b - 1)(gen_);
}

float Random::Range(float a, float b) {
  if (b <= a) return a;
  // Inclusive of both ends, as the game expects of a float range.
  double u = static_cast<double>(gen_() >> 11) * (1.0 / 9007199254740991.0);
  return static_cast<float>(a + (b - a) * u);
}

Vec3 Random::InsideUnitSphere() {
  for (;;) {
    Vec3 p{Range(-1.f, 1.f), Range(-1.f, 1.f), Range(-1.f, 1.f)};
    if (p.SqrMagnitude() <= 1.f) return p;
  }
}

// World --------------------------------------------------------------------------------------

World::World(Engine& engine) : engine_(engine), pools_(std::make_unique<TemplatePools>(*this)) {}

World::~World() { Clear(false); }

GameObject* World::CreateObject(std::string name, GameObject* parent) {
  auto o = std::make_unique<GameObject>(*this, std::move(name));
  GameObject* raw = o.get();
  objects_.push_back(std::move(o));
  if (parent) {
    raw->parent_ = parent;
    parent->children_.push_back(raw);
    raw->activeInHierarchy_ = parent->activeInHierarchy_ && raw->activeSelf_;
  }
  return raw;
}

void World::Register(Behaviour* b) {
  behaviours_.push_back(b);
  unstarted_.push_back(b);
  if (!b->Type().updates) return;
  updaters_.push_back(b);
  const int order = b->Type().frameOrder;
  auto at = std::lower_bound(frameOrders_.begin(), frameOrders_.end(), order);
  if (at == frameOrders_.end() || *at != order) frameOrders_.insert(at, order);
}

void World::Awaken(GameObject* root) {
  if (!root || root->destroyed_) return;
  root->inScene_ = true;
  if (root->activeInHierarchy_) {
    // Index loop: Awake may add components or objects.
    for (size_t i = 0; i < root->components_.size(); ++i) {
      Behaviour* c = root->components_[i].get();
      if (c->awoken_ || c->destroyed_) continue;
      c->awoken_ = true;
      c->Awake();
      if (c->enabled_ && root->activeInHierarchy_ && !c->destroyed_) c->OnEnable();
    }
  }
  for (size_t i = 0; i < root->children_.size(); ++i) Awaken(root->children_[i]);
}

GameObject* World::Instantiate(const TemplateRef& t, Vec3 position, float rotation, GameObject* parent) {
  return Copy(t, parent, [&](GameObject* o) {
    o->transform.SetPosition(position);
    o->transform.SetRotation(rotation);
  });
}

GameObject* World::Instantiate(const TemplateRef& t, GameObject* parent) { return Copy(t, parent, nullptr); }

GameObject* World::InstantiateAt(const TemplateRef& t, Vec3 position, GameObject* parent) {
  return Copy(t, parent, [&](GameObject* o) { o->transform.SetPosition(position); });
}

GameObject* World::Copy(const TemplateRef& t, GameObject* parent, const std::function<void(GameObject*)>& place) {
  json copy;
  const json* source = nullptr;
  std::string file;
  try {
    if (!t.path.empty()) {
      if (GameObject* o = pools_->Take(t.path, parent)) {
        if (place) place(o);
        Awaken(o);
        return o;
      }
      file = t.path;
      source = &engine_.jsons().Get(t.path);
    } else if (GameObject* o = t.object.get()) {
      file = "copy of '" + o->Path() + "'";
      copy = WriteObject(*o, WriteMode::Copy);
      source = &copy;
    } else {
      return nullptr;  // an optional template left empty
    }
    const size_t firstObject = objects_.size();
    const uint64_t logged = engine_.linesLogged();
    SceneBuilder b(*this, file);
    GameObject* o = b.Build(*source, parent, "object");
    b.Link();
    if (!t.path.empty()) pools_->Adopt(t.path, o, firstObject, engine_.linesLogged() == logged);
    if (place) place(o);  // placed before it wakes, so its colliders start where it stands
    Awaken(o);
    return o;
  } catch (const SceneError& e) {
    engine_.Log(e.what());
    return nullptr;
  }
}

void World::Destroy(GameObject* object, float delay) {
  if (!object || object->destroyed_) return;
  if (delay > 0) {
    delayed_.push_back({ObjectRef(object), engine_.time().time + delay});
    return;
  }
  pendingDestroy_.push_back(object);
}

void World::DueDelayedDestroys() {
  double now = engine_.time().time;
  for (size_t i = 0; i < delayed_.size();) {
    if (delayed_[i].at <= now + 1e-9) {
      if (GameObject* o = delayed_[i].object.get()) pendingDestroy_.push_back(o);
      delayed_[i] = delayed_.back();
      delayed_.pop_back();
    } else {
      ++i;
    }
  }
}

void World::DestroyNow(GameObject* o) {
  if (o->destroyed_) return;
  // Children first, so every behaviour is told before its parent goes.
  while (!o->children_.empty()) DestroyNow(o->children_.back());
  engine_.routines().StopAllOn(*o);
  for (auto& c : o->components_) {
    if (c->destroyed_) continue;
    if (c->awoken_ && c->enabled_ && o->activeInHierarchy_) c->OnDisable();
    if (c->awoken_) c->OnDestroy();
    c->destroyed_ = true;
  }
  for (System* s : engine_.systems_) s->ObjectDestroyed(*o);
  o->destroyed_ = true;
  ++destroys_;
  if (o->parent_) {
    std::erase(o->parent_->children_, o);
    o->parent_ = nullptr;
  }
  needsCompact_ = true;
}

void World::FlushDestroyed() {
  // A behaviour's OnDestroy may destroy more; keep going until nothing is pending. The two
  // lists trade buffers, so a steady game's destroys never reach the heap; a flush from inside
  // a destroy uses a list of its own.
  const bool outer = !flushing_;
  flushing_ = true;
  while (!pendingDestroy_.empty()) {
    std::vector<GameObject*> now;
    if (outer) now.swap(destroying_);
    now.clear();
    now.swap(pendingDestroy_);
    for (GameObject* o : now)
      if (!o->destroyed_) DestroyNow(o);
    if (outer) {
      now.clear();
      destroying_.swap(now);
    }
  }
  if (outer) flushing_ = false;
  if (!needsCompact_) return;
  needsCompact_ = false;
  std::erase_if(behaviours_, [](Behaviour* b) { return b->object_->destroyed_; });
  std::erase_if(unstarted_, [](Behaviour* b) { return b->object_->destroyed_; });
  std::erase_if(updaters_, [](Behaviour* b) { return b->object_->destroyed_; });
  // The list closes up as std::erase_if would, each object let go at the moment erase_if would
  // delete it, so that handles are freed, and so reused, in the same order as without pools.
  auto gone = [&](std::unique_ptr<GameObject>& o) {
    if (o && o->pooled_)
      pools_->Park(std::move(o));
    else
      o.reset();
  };
  auto out = std::find_if(objects_.begin(), objects_.end(), [](auto& o) { return o->destroyed_; });
  if (out == objects_.end()) return;
  for (auto in = out + 1; in != objects_.end(); ++in)
    if (!(*in)->destroyed_) {
      gone(*out);
      *out++ = std::move(*in);
    }
  for (auto it = out; it != objects_.end(); ++it) gone(*it);
  objects_.erase(out, objects_.end());
}

void World::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  while (object->parent_) object = object->parent_;  // survival is for whole trees
  object->survivor_ = true;
}

void World::Clear(bool keepSurvivors) {
  for (auto& o : objects_)
    if (!o->destroyed_ && !o->parent_ && !(keepSurvivors && o->survivor_)) pendingDestroy_.push_back(o.get());
  FlushDestroyed();
  if (!keepSurvivors) pools_->Reset();  // the end of the world: parked copies go while the services live
}

GameObject* World::Find(std::string_view path) const {
  std::string_view first = path.substr(0, path.find('/'));
  std::string_view rest = first.size() < path.size() ? path.substr(first.size() + 1) : std::string_view{};
  for (auto& o : objects_) {
    if (o->destroyed_ || !o->activeInHierarchy_) continue;
    if (rest.empty() ? o->name == first : (!o->parent_ && o->name == first)) {
      if (rest.empty()) return o.get();
      GameObject* c = o->FindChild(rest);
      if (c && c->activeInHierarchy_) return c;
    }
  }
  return nullptr;
}

std::vector<GameObject*> World::Roots() const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (!o->destroyed_ && !o->parent_) out.push_back(o.get());
  return out;
}

void World::RunStarts() {
  // Only the behaviours not started yet are walked, so a settled scene pays nothing here.
  // Behaviours woken during a Start get theirs in the same pass.
  bool any = false;
  for (size_t i = 0; i < unstarted_.size(); ++i) {
    Behaviour* b = unstarted_[i];
    if (b->started_ || b->destroyed_ || !b->awoken_ || !b->enabled_ || !b->object_->activeInHierarchy_) continue;
    b->started_ = true;
    any = true;
    b->Start();
  }
  if (any) std::erase_if(unstarted_, [](Behaviour* b) { return b->started_; });
}

void World::RunUpdates() {
  // Behaviours with nothing to do each frame are not visited. Those made during this pass
  // start next frame. One pass per frame order the world has seen; with one, a single walk.
  const size_t n = updaters_.size();
  // An Update may make a behaviour of an order not seen yet: the next order is looked up each
  // time, so the list can grow under the walk.
  const bool one = frameOrders_.size() == 1;
  for (auto next = frameOrders_.begin(); next != frameOrders_.end();) {
    const int order = *next;
    for (size_t i = 0; i < n; ++i) {
      Behaviour* b = updaters_[i];
      if (!one && b->Type().frameOrder != order) continue;
      if (!b->started_ || b->destroyed_ || !b->enabled_ || !b->object_->activeInHierarchy_) continue;
      b->Update();
    }
    next = std::upper_bound(frameOrders_.begin(), frameOrders_.end(), order);
  }
}

// Engine -------------------------------------------------------------------------------------

namespace {
// Pictures are rasterised on several threads, and glibc keeps what each thread's arena freed:
// a fixed threshold gives large pixel buffers back to the system when they are let go, which is
// about 6 MiB of a drawn run's peak. Steady frames allocate nothing, so nothing else pays for it.
void KeepLargeBuffersOutOfArenas() {
#if defined(__GLIBC__)
  static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1; }();
  (void)once;
#endif
}
}  // namespace

Engine::Engine(EngineConfig config) : config_(std::move(config)) {
  KeepLargeBuffersOutOfArenas();
  previous_ = CurrentEngine();
  CurrentEngine() = this;
  if (config_.assetsRoot.empty() || config_.generatedRoot.empty()) {
    const FolderSource::Roots found = FolderSource::DefaultRoots();
    if (config_.assetsRoot.empty()) config_.assetsRoot = found.assets;
    if (config_.generatedRoot.empty()) config_.generatedRoot = found.generated;
  }
  if (!config_.assets)
    config_.assets = std::make_shared<FolderSource>(std::vector<std::string>{config_.assetsRoot, config_.generatedRoot});
  assets_ = std::make_unique<AssetFiles>(config_.assets);
  jsons_ = std::make_unique<JsonCache>(*assets_);
  // A headless run without a folder of its own never reaches into the player's home.
  if (!config_.dataDir.empty())
    dataDir_ = config_.dataDir;
  else if (keepsPlayerFiles())
    dataDir_ = DefaultDataDir(*this);
  random_.Seed(config_.seed);
  auto regs = SystemRegistry();
  std::stable_sort(regs.begin(), regs.end(), [](auto& a, auto& b) { return a.order < b.order; });
  for (auto& r : regs) {
    auto s = r.create(*this);
    services_[r.type] = s.get();
    systems_.push_back(s.get());
    systemStore_.push_back(std::move(s));
  }
}

Engine::~Engine() {
  {
    AsCurrent running(this);  // the behaviours' OnDestroy may reach for their engine
    world_.Clear(false);
    routines_.Clear();
    // Services go in reverse order of making, each out of reach before it goes.
    while (!systemStore_.empty()) {
      std::erase_if(services_, [&](auto& s) { return s.second == systemStore_.back().get(); });
      std::erase(systems_, systemStore_.back().get());
      systemStore_.pop_back();
    }
  }
  // Engines nest (a test may make one while another lives); unlink this one wherever it is.
  if (CurrentEngine() == this) CurrentEngine() = previous_;
  for (Engine* e = CurrentEngine(); e; e = e->previous_)
    if (e->previous_ == this) e->previous_ = previous_;
}

Engine& Engine::Current() {
  Engine* e = CurrentEngine();
  if (!e) throw std::logic_error("no engine is running");
  return *e;
}

Engine* Engine::CurrentOrNull() { return CurrentEngine(); }

std::string Engine::AssetPath(std::string_view relative) const {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return config_.assetsRoot + "/" + std::string(relative);
}

std::string Engine::AssetName(const std::string& path) const { return NameUnderRoot(path, config_.assetsRoot); }

namespace {
// Lets the oldest records go once there are a quarter more than `limit`, so a long run keeps a
// bounded tail at an amortised constant cost. Records are copied, not assigned: a sound record
// holds references.
template <class T>
void KeepNewest(std::vector<T>& records, size_t limit, uint64_t& dropped) {
  if (records.size() <= limit + limit / 4) return;
  std::vector<T> kept;
  kept.reserve(limit + limit / 4 + 1);
  for (size_t i = records.size() - limit; i < records.size(); ++i) kept.push_back(records[i]);
  dropped += records.size() - limit;
  records.swap(kept);
}
}  // namespace

void Engine::Log(std::string line) {
  SDL_Log("%s", line.c_str());
  if (config_.recordLimit == 0) return;
  log_.push_back({time_.frameCount, std::move(line)});
  KeepNewest(log_, config_.recordLimit, logDropped_);
}

void Engine::RecordSound(const GameObject& source, std::string_view clip, float pitch, float volume) {
  if (config_.recordLimit == 0) return;
  auto intern = [&](std::string_view text) -> const std::string& {
    auto it = soundTexts_.find(text);
    return it != soundTexts_.end() ? *it : *soundTexts_.emplace(text).first;
  };
  pathBuffer_.clear();
  source.AppendPath(pathBuffer_);
  const std::string& path = intern(pathBuffer_);
  sounds_.push_back({time_.frameCount, path, intern(clip), pitch, volume});
  KeepNewest(sounds_, config_.recordLimit, soundsDropped_);
}

void Engine::SetBuildList(std::vector<std::string> scenes, const std::vector<int>& standIns) {
  buildList_ = std::move(scenes);
  standIns_.assign(buildList_.size(), false);
  for (int i : standIns)
    if (i >= 0 && i < static_cast<int>(standIns_.size())) standIns_[i] = true;
}

bool Engine::IsStandIn(int buildIndex) const {
  return buildIndex >= 0 && buildIndex < static_cast<int>(standIns_.size()) && standIns_[buildIndex];
}

bool Engine::LoadBuildList(const std::string& path) {
  try {
    const json& j = jsons_->Get(AssetName(path));
    if (!j.is_array()) {
      Log(path + ": expected an array of scene files");
      return false;
    }
    std::vector<std::string> list;
    std::vector<int> standIns;
    for (size_t i = 0; i < j.size(); ++i) {
      const std::string where = path + ": entry " + std::to_string(i);
      const json& entry = j[i];
      const json* scene = &entry;
      if (entry.is_object()) {
        for (const auto& [key, value] : entry.items()) {
          if (key == "standIn" && !value.is_boolean()) {
            Log(where + ": \"standIn\" is true or false, not " + value.dump());
            return false;
          }
          if (key != "scene" && key != "standIn") {
            Log(where + ": unknown key \"" + key + "\" (an entry holds \"scene\" and \"standIn\")");
            return false;
          }
        }
        if (!entry.contains("scene")) {
          Log(where + ": names no \"scene\"");
          return false;
        }
        scene = &entry["scene"];
        if (entry.value("standIn", false)) standIns.push_back(static_cast<int>(i));
      }
      if (!scene->is_string()) {
        Log(where + " is not a scene file path nor {\"scene\": path, \"standIn\": true}");
        return false;
      }
      if (scene->get_ref<const std::string&>().empty()) {
        Log(where + " names no scene file");
        return false;
      }
      list.push_back(scene->get<std::string>());
    }
    SetBuildList(std::move(list), standIns);
    return true;
  } catch (const SceneError& e) {
    Log(e.what());
    return false;
  }
}

void Engine::LoadScene(int buildIndex) {
  pendingLoad_ = true;
  pendingIndex_ = buildIndex;
  pendingFile_.clear();
}

void Engine::LoadSceneFile(const std::string& path) {
  pendingLoad_ = true;
  pendingIndex_ = -1;
  pendingFile_ = path;
}

void Engine::LoadSceneWithin(int buildIndex, const std::string& who) {
  const int count = static_cast<int>(buildList_.size());
  if (buildIndex >= 0 && buildIndex < count) {
    LoadScene(buildIndex);
    return;
  }
  Log(ActiveSceneFile() + ": " + who + " leads to build index " + std::to_string(buildIndex) + ", " +
      (buildIndex < 0 ? "before the first scene" : "past the last scene") + " of the build list (" +
      std::to_string(count) + (count == 1 ? " scene" : " scenes") + "); " +
      (count > 0 ? "back to the first scene" : "the scene starts again"));
  if (count > 0)
    LoadScene(0);
  else
    LoadSceneFile(ActiveSceneFile());
}

void Engine::LoadSceneNow(int index) {
  if (index < 0 || index >= static_cast<int>(buildList_.size()))
    throw SceneError("build index " + std::to_string(index) + " is not in the build list (it has " +
                     std::to_string(buildList_.size()) + " scenes)");
  AsCurrent running(this);
  LoadParsed(buildList_[index], AssetFiles::Normalize(buildList_[index]), index);
}

void Engine::LoadSceneFileNow(const std::string& path) {
  AsCurrent running(this);
  // A scene file that is also in the build list keeps its index.
  const std::string name = AssetName(path);
  int index = -1;
  for (size_t i = 0; i < buildList_.size(); ++i)
    if (AssetFiles::Normalize(buildList_[i]) == name) index = static_cast<int>(i);
  LoadParsed(path, name, index);
}

void Engine::LoadParsed(const std::string& file, const std::string& name, int index) {
  ++scenesLoaded_;
  assets_->BeginLoad();
  // Messages name a packaged scene by its name, one outside the assets by its path.
  const std::string& shown = name.rfind("..", 0) == 0 ? file : name;
  const json* parsed = nullptr;
  try {
    parsed = &jsons_->Get(name);
  } catch (const SceneError& e) {
    std::string what = e.what();
    if (&shown == &name || what.rfind(name, 0) != 0) throw;
    throw SceneError(file + what.substr(name.size()));
  }
  const json& j = *parsed;
  if (!j.is_object()) throw SceneError(shown + ": a scene file holds an object");
  world_.Clear(true);  // survivors keep their routines
  SceneBuilder b(world_, shown);
  try {
    b.BuildScene(j);
    b.Link();
  } catch (...) {
    world_.Clear(true);  // never leave half a scene behind
    throw;
  }
  sceneIndex_ = index;
  sceneFile_ = file;
  sceneUndo_ = b.undo();
  sceneName_ = j.value("name", std::filesystem::path(name).stem().string());
  for (GameObject* r : b.roots()) world_.Awaken(r);
  for (System* s : systems_) s->SceneLoaded();
  world_.FlushDestroyed();
}

void Engine::DoLoad() {
  pendingLoad_ = false;
  const std::string from = sceneFile_;
  const int fromIndex = sceneIndex_;
  try {
    if (pendingFile_.empty())
      LoadSceneNow(pendingIndex_);
    else
      LoadSceneFileNow(pendingFile_);
    return;
  } catch (const SceneError& e) {
    Log(std::string("scene not loaded: ") + e.what());
    if (loadFailure_.empty()) loadFailure_ = e.what();
  }
  // The world was cleared for the scene that failed: start the one she was in again, or the
  // title, rather than leave her on an empty screen.
  auto back = [&](auto load, const std::string& what) {
    try {
      load();
      Log("back in '" + sceneName_ + "' after the failed scene change");
      return true;
    } catch (const SceneError& e) {
      Log("scene not loaded: " + what + ": " + e.what());
      return false;
    }
  };
  if (fromIndex >= 0 && back([&] { LoadSceneNow(fromIndex); }, "the scene before")) return;
  if (fromIndex < 0 && !from.empty() && back([&] { LoadSceneFileNow(from); }, "the scene before")) return;
  if (!buildList_.empty()) back([&] { LoadSceneNow(0); }, "the title");
}

void Engine::Frame(float dt) {
  AsCurrent running(this);
  time_.unscaledDeltaTime = dt;
  time_.deltaTime = dt * time_.timeScale;
  time_.time += time_.deltaTime;
  time_.unscaledTime += dt;
  ++time_.frameCount;
  if (auto* in = ServiceOrNull<Input>()) in->Sample(dt);

  world_.DueDelayedDestroys();
  world_.FlushDestroyed();
  // Objects start before their first contact: a trigger that a scene opens on must find its
  // behaviours started. Those made by the contacts start after them.
  world_.RunStarts();
  for (System* s : systems_) s->Physics(time_.deltaTime);
  world_.FlushDestroyed();
  world_.RunStarts();
  world_.RunUpdates();
  world_.FlushDestroyed();
  routines_.ResumeDue();
  world_.FlushDestroyed();
  for (System* s : systems_) s->Animate(time_.deltaTime);
  world_.FlushDestroyed();
  for (System* s : systems_) s->Late(time_.deltaTime);
  world_.FlushDestroyed();
  for (System* s : systems_) s->Render();
  if (pendingLoad_) DoLoad();
}

json Engine::Dump() {
  json j;
  j["frame"] = time_.frameCount;
  j["time"] = time_.time;
  j["scene"] = {{"index", sceneIndex_}, {"name", sceneName_}};
  json objs = json::array();
  for (auto& o : world_.objects()) {
    if (o->destroyed()) continue;
    json e;
    e["name"] = o->name;
    e["path"] = o->Path();
    e["tag"] = o->tag;
    e["layer"] = o->layer;
    e["active"] = o->activeInHierarchy();
    Vec3 p = o->transform.position();
    e["position"] = {p.x, p.y, p.z};
    const Vec3& s = o->transform.localScale;
    e["scale"] = {s.x, s.y, s.z};
    json comps = json::object();
    for (auto& c : o->components()) {
      std::string key = c->Type().name;
      for (int n = 2; comps.contains(key); ++n) key = c->Type().name + "#" + std::to_string(n);
      comps[key] = WriteFields(*c, WriteMode::Dump);
    }
    e["components"] = std::move(comps);
    objs.push_back(std::move(e));
  }
  j["objects"] = std::move(objs);
  json snd = json::array();
  for (auto& s : sounds_)
    snd.push_back({{"frame", s.frame}, {"source", s.source}, {"clip", s.clip}, {"pitch", s.pitch}, {"volume", s.volume}});
  j["sounds"] = std::move(snd);
  json lg = json::array();
  for (auto& l : log_) lg.push_back({{"frame", l.frame}, {"line", l.line}});
  j["log"] = std::move(lg);
  // Only a run long enough to lose its oldest records says so; others dump as they always have.
  if (soundsDropped_) j["soundsDropped"] = soundsDropped_;
  if (logDropped_) j["logDropped"] = logDropped_;
  return j;
}

}  // namespace wb
