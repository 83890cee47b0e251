// Scene and template files: JSON to objects and back, through the behaviours' field visitors.
//
// A scene file:
//   { "name": "Level", "base": "levels/level.json", "override": { ... }, "pieces": { ... },
//     "objects": [ OBJECT, ... ], "board": BOARD }      (base, override and pieces: see below)
// An OBJECT:
//   { "id": "door", "name": "Door", "tag": "player", "layer": 8 | "blockingLayer",
//     "active": true, "position": [x, y, z], "rotation": degrees, "scale": [x, y, z],
//     "template": "templates/wall.json",                // start from a template file
//     "override": { "Player": { "will": 7 }, "Child/Path:Sprite": { ... } },
//     "components": [ { "type": "Player", "will": 10, "door": "#door" } ],
//     "children": [ OBJECT, ... ] }
//   A behaviour with a field named "type" is given as { "behaviour": "AMDLoop", "type": 3 }.
// An OBJECT of a scene's "objects" or legend may also say "parent": "#Spikes" (placed under that
// object) and "piece": "NAME" (the kit's piece it starts from).
// A BOARD draws the grid as rows of characters, the top row first:
//   { "origin": [x, y], "rows": ["#####", "#P.S#"], "parent": "#Board",
//     "floor": "templates/floor.json" or a list of variants,
//     "legend": { "#": "templates/wall.json", "P": { "template": "...", "id": "player", ... OBJECT keys,
//                 "parent": "#Spikes" } } }
//   '.' and ' ' are empty tiles; the tile of column c and row r stands at
//   (origin.x + c, origin.y + rows - 1 - r). Floor tiles go under every tile but spaces.
// References: "#id" names an object of the same file by its id (or its name when it has no
// id); "@slot.generation" is a live object (template copies use it); null or "" is none.
// Asset paths are relative to the assets root. A template file holds one OBJECT.
//
// A level kit: a scene may start from a base scene, { "base": "levels/level.json", ... }, a path
// in the assets. The base's objects are built first, in the same scene, so the level's own
// objects refer to them by id ("#Camera", "#Dialogue/BgMask"), and the base's pieces to the
// level's objects ("#Player").
// A base may itself have a base; a base that leads back to itself is an error. A base's name is
// not used. Errors name the file they are in: a base's own, or the level's.
//   "override": { "Camera": { "CameraShake": { "levelTrack": "music/title.ogg" } } }
//     changes objects of the base without copying them: keyed by a base object's id, each value
//     is what that object's own "override" takes. An id the base lacks is an error.
//   "pieces": { "templates/wall.json": { "override": { "Asset": { "cam": "#Camera" } } },
//               "goal with three answers": { "template": "templates/goal.json", ... } }
//     are the kit's settings for the objects a scene places from a template, in "objects" or
//     the board's legend: the piece keyed by the object's template, or the one it names with
//     "piece": "goal with three answers". The object's own keys go on top, objects merged key by
//     key (a JSON merge patch: a null takes a piece's value away). A file's pieces replace its
//     base's pieces of the same key.
//   "board": the base's board keys ("parent", "floor", ...) are defaults for the level's board;
//     a board is built when the level has one (or the keys put together have "rows").
// A level then holds only what is its own: its board, will, lines, music and cast.
// "undo": false marks a scene whose play cannot be stepped back (its state lives in routines
// and time); a base's word holds unless the level says otherwise.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/asset_files.hpp"
#include "platform/engine.hpp"

namespace wb {

using json = nlohmann::json;

// "a number", "a text", ... for messages about a value of the wrong kind.
std::string DescribeJson(const json& j);
// "#RRGGBB" or "#RRGGBBAA".
bool ParseHexColor(const std::string& s, Color& c);

// A JSON number as a float, or what is wrong with it ("" when it is good): not a number, or
// beyond a float's range, where it would become infinity.
std::string ReadFloat(const json& j, float& out);
// A JSON whole number from lo to hi, or what is wrong with it ("" when it is good). A value out
// of range is told, never cast: a cast would wrap it or be undefined.
std::string ReadWhole(const json& j, int64_t lo, int64_t hi, int64_t& out);
// "@slot.generation", a live object's handle as copies write it; false when malformed.
bool ParseSlotRef(std::string_view text, uint32_t& slot, uint32_t& generation);
// The "name" of an OBJECT when it is a text, else `fallback` (Build tells what is wrong).
std::string NameOf(const json& object, const std::string& fallback);

// Layer numbers by name, for scene files and the dump.
int LayerFromName(std::string_view name);  // -1 when unknown
const char* LayerName(int layer);            // "" when it has none

// Builds objects from JSON; collects references and resolves them once everything exists.
// The most rows, and tiles in a row, a scene's board may have.
inline constexpr size_t kMaxBoardSide = 320;

class SceneBuilder {
 public:
  SceneBuilder(World& world, std::string file) : world_(world), file_(std::move(file)) {}
  // Builds one OBJECT (and its children) under parent; throws SceneError.
  GameObject* Build(const json& object, GameObject* parent, const std::string& where);
  void BuildBoard(const json& board);
  // Builds a whole scene file (its base first, see above); throws SceneError.
  void BuildScene(const json& scene);
  // Resolves references; throws SceneError naming the file, object and field.
  void Link();
  const std::vector<GameObject*>& roots() const { return roots_; }
  // False when the scene (or its base) says "undo": false.
  bool undo() const { return undo_; }

  struct PendingRef {
    GameObject* owner;
    std::string where;  // "object 'X', Player.door"
    std::string target;
    ObjectRef* object = nullptr;
    RefBase* ref = nullptr;
    RefBinder bind = nullptr;
    RefTypeName type = nullptr;
    TemplateRef* templ = nullptr;
  };
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const;
  const std::string& file() const { return file_; }
  World& world() const { return world_; }
  void AddPending(PendingRef p) {
    pending_.push_back(std::move(p));
    pendingFiles_.push_back(file_);
  }

 private:
  // Far more than any scene needs; a deeper tree is a mistake (or a loop) and would exhaust the stack.
  static constexpr int kMaxNesting = 64;
  GameObject* BuildObject(const json& object, GameObject* parent, const std::string& where);
  void BuildLayers(const json& scene);
  void ApplyObjectKeys(GameObject* o, const json& j, const std::string& where);
  void ApplyComponents(GameObject* o, const json& list, const std::string& where);
  void ApplyOverride(GameObject* o, const json& over, const std::string& where);
  GameObject* Resolve(const std::string& target) const;
  // An object or legend entry with the kit's piece for it merged underneath.
  json Placed(const json& entry, const std::string& where) const;
  // Places an entry that may name its parent ("parent": "#Spikes") under it, else under `under`.
  GameObject* Place(json obj, GameObject* under, const std::string& where);

  World& world_;
  std::string file_;
  std::vector<GameObject*> roots_;
  std::unordered_map<std::string, GameObject*> ids_;
  std::set<std::string> explicit_;
  std::vector<PendingRef> pending_;
  std::vector<std::string> pendingFiles_;  // the file that made each reference
  json pieces_ = json::object();
  std::vector<std::string> templates_;  // the files of the templates being built around this one
  int depth_ = 0;                       // objects nested around the one being built
  bool undo_ = true;
};

// Packaged JSON files (scenes, templates, controllers), read through the engine's assets once
// and kept for the engine's life (Engine::jsons).
class JsonCache {
 public:
  explicit JsonCache(AssetFiles& assets) : assets_(assets) {}
  // By packaged name. Throws SceneError naming the file when it is missing, and with the
  // parser's position when it does not parse.
  const json& Get(std::string_view name);
  bool Holds(std::string_view name) const { return files_.count(AssetFiles::Normalize(name)) != 0; }
  // For tests that write a file again under the same name.
  void Clear() {
    files_.clear();
    ++generation_;
  }
  uint64_t generation() const { return generation_; }  // changes when the files are read anew

 private:
  AssetFiles& assets_;
  uint64_t generation_ = 0;
  std::unordered_map<std::string, std::unique_ptr<json>> files_;
};

// Writes an object subtree as OBJECT JSON: for copies (references inside the subtree become
// local ids) or for the dump (references as object paths).
enum class WriteMode { Copy, Dump };
json WriteObject(const GameObject& o, WriteMode mode);
json WriteFields(Behaviour& b, WriteMode mode);

// Reads a behaviour's fields from one component JSON object; throws SceneError.
void ReadFields(Behaviour& b, const json& j, SceneBuilder& builder, const std::string& where);

}  // namespace wb
