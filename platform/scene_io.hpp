// Scene and template files: JSON to objects and back, through the behaviours' field visitors.
//
// A scene file:
//   { "name": "Level", "objects": [ OBJECT, ... ], "board": BOARD }
// An OBJECT:
//   { "id": "door", "name": "Door", "tag": "player", "layer": 8 | "blockingLayer",
//     "active": true, "position": [x, y, z], "rotation": degrees, "scale": [x, y, z],
//     "template": "templates/wall.json",                // start from a template file
//     "override": { "Player": { "will": 7 }, "Child/Path:Sprite": { ... } },
//     "components": [ { "type": "Player", "will": 10, "door": "#door" } ],
//     "children": [ OBJECT, ... ] }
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
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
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

// Layer numbers by name, for scene files and the dump.
int LayerFromName(std::string_view name);  // -1 when unknown
const char* LayerName(int layer);            // "" when it has none

// Builds objects from JSON; collects references and resolves them once everything exists.
class SceneBuilder {
 public:
  SceneBuilder(World& world, std::string file) : world_(world), file_(std::move(file)) {}
  // Builds one OBJECT (and its children) under parent; throws SceneError.
  GameObject* Build(const json& object, GameObject* parent, const std::string& where);
  void BuildBoard(const json& board);
  // Resolves references; throws SceneError naming the file, object and field.
  void Link();
  const std::vector<GameObject*>& roots() const { return roots_; }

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
  void AddPending(PendingRef p) { pending_.push_back(std::move(p)); }

 private:
  void ApplyObjectKeys(GameObject* o, const json& j, const std::string& where);
  void ApplyComponents(GameObject* o, const json& list, const std::string& where);
  void ApplyOverride(GameObject* o, const json& over, const std::string& where);
  GameObject* Resolve(const std::string& target) const;

  World& world_;
  std::string file_;
  std::vector<GameObject*> roots_;
  std::unordered_map<std::string, GameObject*> ids_;
  std::set<std::string> explicit_;
  std::vector<PendingRef> pending_;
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
  void Clear() { files_.clear(); }

 private:
  AssetFiles& assets_;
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
