// Scene and template files to objects and back; the field visitors for JSON.
#include "platform/scene_io.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <set>

#include "platform/asset_files.hpp"
#include "platform/camera.hpp"

namespace wb {

namespace {

// Turns scene and template JSON into live objects and writes objects back as JSON. Reader and
// Writer both walk a behaviour's Fields, so one list of fields serves both directions. While
// SceneBuilder creates objects, references by id or slot are only noted as pending; Link points
// them at their objects afterwards, and BuildScene leaves that call to its caller. Bad input is
// thrown as a SceneError that names the file and the place. Templates and base scenes come from
// JsonCache, which checks nesting depth before it parses.
struct LayerEntry {
  int number;
  const char* name;
};
constexpr LayerEntry kLayers[] = {
    {0, "default"}, {5, "ui"}, {8, "blockingLayer"}, {9, "beamStop"}, {10, "killRay"},
};

}  // namespace

// Worded to follow "expected ..., got" in the error messages. The default covers signed, unsigned
// and floating numbers alike.
std::string DescribeJson(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a bool";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "a number";
  }
}

// Writes c only on success. Alpha starts at 255, so "#FF8000" gives 255, 128, 0, 255, while nine
// characters bring a fourth pair that replaces it.
bool ParseHexColor(const std::string& s, Color& c) {
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  int v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
    auto r = std::from_chars(s.data() + 1 + i * 2, s.data() + 3 + i * 2, v[i], 16);
    // The end pointer must be checked too: for the pair "1G" from_chars stops after one digit and
    // reports no error.
    if (r.ec != std::errc() || r.ptr != s.data() + 3 + i * 2) return false;
  }
  c = Color::FromBytes(v[0], v[1], v[2], v[3]);
  return true;
}

// Returns an empty text on success and the complaint otherwise, leaving out untouched then. The
// range is tested as a double because casting a value such as 1e39, past FLT_MAX, to float is
// undefined.
std::string ReadFloat(const json& j, float& out) {
  if (!j.is_number()) return "expected a number, got " + DescribeJson(j);
  const double d = j.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return j.dump() + " is beyond the range of a number here";
  out = static_cast<float>(d);
  return "";
}

// Returns an empty text on success, else the complaint with out unchanged. The unsigned branch
// does not compare with lo, so lo must not be above 0; the callers in this file pass INT32_MIN or
// 0.
std::string ReadWhole(const json& j, int64_t lo, int64_t hi, int64_t& out) {
  auto outside = [&] { return j.dump() + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")"; };
  // Unsigned comes first because is_number_integer is true for unsigned values as well, and
  // reading one above the int64_t range as signed would turn it negative and slip past the upper
  // bound.
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    if (hi < 0 || u > static_cast<uint64_t>(hi)) return outside();
    out = static_cast<int64_t>(u);
    return "";
  }
  if (j.is_number_integer()) {
    const int64_t v = j.get<int64_t>();
    if (v < lo || v > hi) return outside();
    out = v;
    return "";
  }
  if (j.is_number_float()) {
    const double d = j.get<double>();
    // A float that holds a whole number is accepted: 3.0 reads as 3, while 3.5 is refused.
    if (d != std::floor(d)) return "expected a whole number, got " + j.dump();  // NaN too
    // Compared as doubles before any cast: a cast of 1e300 to an integer is undefined.
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) return outside();
    out = static_cast<int64_t>(d);
    return "";
  }
  return "expected a whole number, got " + DescribeJson(j);
}

// Reads "@12.3" as slot 12, generation 3; the shortest valid form has four characters. The outputs
// count only when the result is true, since "@12.x" has already set slot by the time it fails.
bool ParseSlotRef(std::string_view t, uint32_t& slot, uint32_t& generation) {
  if (t.size() < 4 || t[0] != '@') return false;
  const size_t dot = t.find('.');
  if (dot == std::string_view::npos) return false;
  auto whole = [](std::string_view s, uint32_t& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole piece must be digits. "@12.3.4" splits at its first dot, and the rest, "3.4", is
    // refused because parsing stops at the second dot.
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  return whole(t.substr(1, dot - 1), slot) && whole(t.substr(dot + 1), generation);
}

// Does not complain about a wrong type, so it can label an object before that object is checked. A
// name that is not a text gives the fallback here and its error when the key itself is read.
std::string NameOf(const json& object, const std::string& fallback) {
  if (!object.is_object()) return fallback;
  auto n = object.find("name");
  return n != object.end() && n->is_string() ? n->get<std::string>() : fallback;
}

namespace {

// Reads fields from JSON. Keys it never visits are unknown fields: an error.
class Reader final : public FieldVisitor {
 public:
  // The root frame has an empty where, which makes Where and CheckUnknown fall back to where_.
  // Frames point into the JSON, so root has to outlive the reader.
  Reader(const json& root, SceneBuilder& builder, GameObject* owner, std::string where)
      : builder_(builder), owner_(owner), where_(std::move(where)) {
    frames_.push_back({&root, false, 0, {}, ""});
  }

  // The root is not closed by EndRecord, so its unknown keys are caught only if this is called
  // after the behaviour's Fields.
  void Finish() { CheckUnknown(frames_.back()); }

  bool Reading() const override { return true; }

  // A missing key leaves v as it was, which is how defaults survive and how an override changes
  // only the fields it names. The other Value methods follow the same rule. Fail throws, so v is
  // not assigned from a bad number.
  void Value(const char* name, int& v) override {
    if (auto* j = Child(name)) {
      int64_t w = 0;
      std::string bad = ReadWhole(*j, INT32_MIN, INT32_MAX, w);
      if (!bad.empty()) builder_.Fail(Where(name), bad);
      v = static_cast<int>(w);
    }
  }
  void Value(const char* name, float& v) override {
    if (auto* j = Child(name)) {
      std::string bad = ReadFloat(*j, v);
      if (!bad.empty()) builder_.Fail(Where(name), bad);
    }
  }
  void Value(const char* name, bool& v) override {
    if (auto* j = Child(name)) {
      if (!j->is_boolean()) Bad(name, "true or false", *j);
      v = j->get<bool>();
    }
  }
  void Value(const char* name, std::string& v) override {
    if (auto* j = Child(name)) {
      if (!j->is_string()) Bad(name, "a text", *j);
      v = j->get<std::string>();
    }
  }
  void Value(const char* name, Vec2& v) override {
    if (auto* j = Child(name)) {
      float f[3] = {0, 0, 0};
      Numbers(name, *j, f, 2, 2);
      v = {f[0], f[1]};
    }
  }
  void Value(const char* name, Vec3& v) override {
    if (auto* j = Child(name)) {
      float f[3] = {0, 0, 0};
      // Two numbers are enough: [4, 2] reads as 4, 2, 0, because the unfilled entry keeps its
      // starting zero.
      Numbers(name, *j, f, 2, 3);
      v = {f[0], f[1], f[2]};
    }
  }
  void Value(const char* name, Color& v) override {
    if (auto* j = Child(name)) {
      if (j->is_string()) {
        if (!ParseHexColor(j->get<std::string>(), v)) Bad(name, "a colour like \"#RRGGBB\" or [r, g, b, a]", *j);
        return;
      }
      float f[4] = {1, 1, 1, 1};
      // With three numbers alpha stays at the 1 set above.
      Numbers(name, *j, f, 3, 4);
      v = {f[0], f[1], f[2], f[3]};
    }
  }
  void Value(const char* name, ObjectRef& v) override {
    if (auto* j = Child(name)) {
      std::string t = RefText(name, *j);
      v.Reset();
      // The pending entry keeps the address of v, and Link writes through it. Whatever holds the
      // field must therefore not move or be freed before Link has run.
      if (!t.empty()) builder_.AddPending({owner_, Where(name), t, &v});
    }
  }
  void Value(const char* name, RefBase& v, RefBinder bind, RefTypeName type) override {
    if (auto* j = Child(name)) {
      std::string t = RefText(name, *j);
      v.Reset();
      if (!t.empty()) builder_.AddPending({owner_, Where(name), t, nullptr, &v, bind, type});
    }
  }
  void Value(const char* name, TemplateRef& v) override {
    if (auto* j = Child(name)) {
      v = {};
      if (j->is_null()) return;
      if (!j->is_string()) Bad(name, "a template path or \"#id\"", *j);
      std::string s = j->get<std::string>();
      if (s.empty()) return;
      // A template is given either as a live object, linked later like other references, or as a
      // file path. Only the path form is looked up now, and only to log a missing file.
      if (s[0] == '#' || s[0] == '@') {
        CheckSlotRef(name, s);
        builder_.AddPending({owner_, Where(name), s, nullptr, nullptr, nullptr, nullptr, &v});
      } else {
        CheckExists(name, s, "template");
        v.path = s;
      }
    }
  }
  void Asset(const char* name, std::string& path, AssetKind kind) override {
    if (auto* j = Child(name)) {
      if (j->is_null()) {
        path.clear();
        return;
      }
      if (!j->is_string()) Bad(name, std::string("a ") + AssetKindName(kind) + " path", *j);
      path = j->get<std::string>();
      if (!path.empty()) CheckExists(name, path, AssetKindName(kind));
    }
  }
  // Hands the element count to the behaviour; a missing key returns false and leaves count alone.
  // Where is worked out before the push, so it still names the array inside its parent.
  bool BeginArray(const char* name, size_t& count) override {
    const json* j = Child(name);
    if (!j) return false;
    if (!j->is_array()) Bad(name, "an array", *j);
    count = j->size();
    frames_.push_back({j, true, 0, {}, Where(name)});
    return true;
  }
  void EndArray() override { frames_.pop_back(); }
  bool BeginRecord(const char* name) override {
    const json* j = Child(name);
    if (!j) return false;
    if (!j->is_object()) Bad(name, "an object", *j);
    frames_.push_back({j, false, 0, {}, Where(name)});
    return true;
  }
  // Records are checked for unknown keys as they close, while their frame still holds the keys
  // that were visited.
  void EndRecord() override {
    CheckUnknown(frames_.back());
    frames_.pop_back();
  }

 private:
  // One open array or object. Arrays use index, the next element to hand out; objects use seen,
  // the keys that were asked for and found. An empty where marks the root.
  struct Frame {
    const json* node;
    bool array;
    size_t index;
    std::set<std::string> seen;
    std::string where;
  };

  // In an array the name is ignored and each call takes the next element, so the order of calls is
  // the order of elements. Past the end it returns null, and the field keeps its value.
  const json* Child(const char* name) {
    Frame& f = frames_.back();
    if (f.array) {
      // index moves on at once, so the position is kept for messages: a fault in element 2 must
      // read "[2]", not "[3]". Where is therefore right only after Child on the same frame.
      lastIndex_ = f.index;
      return f.index < f.node->size() ? &(*f.node)[f.index++] : nullptr;
    }
    auto it = f.node->find(name);
    if (it == f.node->end()) return nullptr;
    f.seen.insert(name);
    return &*it;
  }

  // Builds the path for messages step by step: a field "wait" of the third record in "steps" ends
  // in ".steps[2].wait".
  std::string Where(const char* name) const {
    const Frame& f = frames_.back();
    std::string base = f.where.empty() ? where_ : f.where;
    if (f.array) return base + "[" + std::to_string(lastIndex_) + "]";
    return base + "." + name;
  }

  void CheckUnknown(const Frame& f) {
    if (f.array) return;
    for (auto& [k, _] : f.node->items()) {
      // ApplyComponents passes the component's whole entry, so the key that names its type sits
      // among the fields at the root. In a nested record the same key has to be a real field.
      if ((k == "type" || k == "behaviour") && frames_.size() == 1) continue;
      if (!f.seen.count(k)) builder_.Fail(f.where.empty() ? where_ : f.where, "unknown field '" + k + "'");
    }
  }

  // Callers read the value straight after the check without a return of their own, so this must
  // not come back.
  [[noreturn]] void Bad(const char* name, const std::string& want, const json& got) {
    builder_.Fail(Where(name), "expected " + want + ", got " + DescribeJson(got));
  }

  // Fills only as many entries of out as the array has; the rest keep the caller's defaults.
  // Entries are written one by one, so a failure can leave out half filled, and callers pass a
  // scratch array.
  void Numbers(const char* name, const json& j, float* out, size_t min, size_t max) {
    if (j.is_array() && j.size() >= min && j.size() <= max) {
      for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) Bad(name, "numbers", j);
        std::string bad = ReadFloat(j[i], out[i]);
        if (!bad.empty()) builder_.Fail(Where(name) + "[" + std::to_string(i) + "]", bad);
      }
      return;
    }
    Bad(name, "an array of " + std::to_string(min) + (min == max ? "" : " or " + std::to_string(max)) + " numbers", j);
  }

  // Returns an empty text for null or "", meaning no reference; anything else it returns starts
  // with '#' or '@'.
  std::string RefText(const char* name, const json& j) {
    if (j.is_null()) return "";
    if (!j.is_string()) Bad(name, "a reference like \"#id\"", j);
    std::string s = j.get<std::string>();
    if (!s.empty() && s[0] != '#' && s[0] != '@') Bad(name, "a reference like \"#id\"", j);
    CheckSlotRef(name, s);
    return s;
  }

  // A malformed slot is refused while the field is being read, so the message can explain the form
  // instead of saying later that no such object exists.
  void CheckSlotRef(const char* name, const std::string& s) {
    uint32_t slot = 0, gen = 0;
    if (!s.empty() && s[0] == '@' && !ParseSlotRef(s, slot, gen))
      builder_.Fail(Where(name), "'" + s + "' is not a live object's reference like \"@12.3\"");
  }

  // A missing file is only logged: loading goes on and the field keeps the path.
  void CheckExists(const char* name, const std::string& path, const char* kind) {
    Engine& e = builder_.world().engine();
    if (!e.assets().Exists(path))
      e.Log(builder_.file() + ": " + Where(name) + ": missing " + kind + " '" + path + "'");
  }

  SceneBuilder& builder_;
  GameObject* owner_;
  std::string where_;
  std::vector<Frame> frames_;
  size_t lastIndex_ = 0;
};

// Writes fields as JSON.
class Writer final : public FieldVisitor {
 public:
  // local maps the objects being written to the ids they get in this output. Where it is null,
  // references are written as paths or slots. The object at the bottom of stack_ collects the
  // top-level fields.
  Writer(WriteMode mode, const std::unordered_map<const GameObject*, std::string>* local)
      : mode_(mode), local_(local) {
    stack_.push_back(json::object());
  }
  // Moves the result out, so call it once, after every array and record has been closed.
  json Take() { return std::move(stack_.back()); }
  bool Reading() const override { return false; }

  void Value(const char* n, int& v) override { Put(n, v); }
  void Value(const char* n, float& v) override { Put(n, v); }
  void Value(const char* n, bool& v) override { Put(n, v); }
  void Value(const char* n, std::string& v) override { Put(n, v); }
  void Value(const char* n, Vec2& v) override { Put(n, json::array({v.x, v.y})); }
  void Value(const char* n, Vec3& v) override { Put(n, json::array({v.x, v.y, v.z})); }
  void Value(const char* n, Color& v) override { Put(n, json::array({v.r, v.g, v.b, v.a})); }
  void Value(const char* n, ObjectRef& v) override { Put(n, RefJson(v.get(), v.IsSet())); }
  void Value(const char* n, RefBase& v, RefBinder, RefTypeName) override { Put(n, RefJson(v.object(), v.IsSet())); }
  void Value(const char* n, TemplateRef& v) override {
    if (!v.path.empty())
      Put(n, v.path);
    else
      Put(n, RefJson(v.object.get(), v.object.IsSet()));
  }
  // An empty path is written as null, which the reader's Asset turns back into an empty path.
  void Asset(const char* n, std::string& path, AssetKind) override { Put(n, path.empty() ? json() : json(path)); }
  bool BeginArray(const char* n, size_t&) override {
    // names_ has one entry for each container above the root, so it stays one shorter than stack_.
    // A null name is replaced because a std::string cannot be made from one.
    names_.push_back(n ? n : "");
    stack_.push_back(json::array());
    return true;
  }
  void EndArray() override { Pop(); }
  bool BeginRecord(const char* n) override {
    names_.push_back(n ? n : "");
    stack_.push_back(json::object());
    return true;
  }
  void EndRecord() override { Pop(); }

 private:
  // Inside an array the name is dropped and the value appended, which mirrors how the reader hands
  // out elements.
  void Put(const char* n, json v) {
    json& top = stack_.back();
    if (top.is_array())
      top.push_back(std::move(v));
    else
      top[n] = std::move(v);
  }
  // A container joins its parent only when it closes. It has to leave the stack first, so that Put
  // finds the parent on top.
  void Pop() {
    json v = std::move(stack_.back());
    stack_.pop_back();
    std::string n = names_.back();
    names_.pop_back();
    Put(n.c_str(), std::move(v));
  }
  // A dump gets readable paths, and "<destroyed>" for a reference that was set but has lost its
  // object. Other modes write null for that, "#id" for an object in the same output, and "@12.3"
  // for slot 12, generation 3, outside it.
  json RefJson(const GameObject* o, bool set) const {
    if (!o) return set && mode_ == WriteMode::Dump ? json("<destroyed>") : json();
    if (mode_ == WriteMode::Dump) return o->Path();
    if (local_) {
      auto it = local_->find(o);
      if (it != local_->end()) return "#" + it->second;
    }
    return "@" + std::to_string(o->id()) + "." + std::to_string(o->world().handles().GenerationOf(o->id()));
  }

  WriteMode mode_;
  const std::unordered_map<const GameObject*, std::string>* local_;
  std::vector<json> stack_;
  std::vector<std::string> names_;
};

// Numbers the tree from the top down. It must skip the same children as WriteObjectWith, which
// looks up each object it writes with at() and would throw on one missing here.
void Collect(const GameObject& o, std::unordered_map<const GameObject*, std::string>& ids) {
  // The right side of an assignment is evaluated first, so size() does not yet count this object:
  // the root gets "~0" and its first child "~1".
  ids[&o] = "~" + std::to_string(ids.size());
  for (auto* c : o.children())
    if (!c->destroyed()) Collect(*c, ids);
}

json WriteObjectWith(const GameObject& o, WriteMode mode, const std::unordered_map<const GameObject*, std::string>* ids) {
  json j;
  if (ids) j["id"] = ids->at(&o);
  j["name"] = o.name;
  j["tag"] = o.tag;
  j["layer"] = o.layer;
  j["active"] = o.activeSelf();
  const Transform& t = o.transform;
  j["position"] = {t.localPosition.x, t.localPosition.y, t.localPosition.z};
  j["rotation"] = t.localRotation;
  j["scale"] = {t.localScale.x, t.localScale.y, t.localScale.z};
  json comps = json::array();
  for (auto& c : o.components()) {
    Writer w(mode, ids);
    c->Fields(w);
    json f = w.Take();
    // A behaviour with a field of its own named "type" is named under "behaviour".
    f[f.contains("type") ? "behaviour" : "type"] = c->Type().name;
    comps.push_back(std::move(f));
  }
  j["components"] = std::move(comps);
  json kids = json::array();
  for (auto* c : o.children())
    if (!c->destroyed()) kids.push_back(WriteObjectWith(*c, mode, ids));
  // Left out when there are none, unlike "components", which is written even when empty.
  if (!kids.empty()) j["children"] = std::move(kids);
  return j;
}

}  // namespace

// Gives -1 for an unknown name, which ApplyObjectKeys reports as a bad layer.
int LayerFromName(std::string_view name) {
  for (auto& l : kLayers)
    if (name == l.name) return l.number;
  return -1;
}

// Layers without an entry in the table, such as 1, give an empty text.
const char* LayerName(int layer) {
  for (auto& l : kLayers)
    if (layer == l.number) return l.name;
  return "";
}

// Outside a dump the ids are collected in a pass of their own, because a field may refer to an
// object that is written only later in the tree.
json WriteObject(const GameObject& o, WriteMode mode) {
  if (mode == WriteMode::Dump) return WriteObjectWith(o, mode, nullptr);
  std::unordered_map<const GameObject*, std::string> ids;
  Collect(o, ids);
  return WriteObjectWith(o, mode, &ids);
}

// No id map is passed, so outside a dump a reference to a live object comes out in the
// "@slot.generation" form.
json WriteFields(Behaviour& b, WriteMode mode) {
  Writer w(mode, nullptr);
  b.Fields(w);
  return w.Take();
}

// The behaviour must already be attached, as its object is taken as the owner of the references.
// FieldProblem comes last, when all fields are read, but references to objects are still waiting
// for Link then.
void ReadFields(Behaviour& b, const json& j, SceneBuilder& builder, const std::string& where) {
  if (!j.is_object()) builder.Fail(where, "expected an object of fields, got " + DescribeJson(j));
  Reader r(j, builder, &b.gameObject(), where);
  b.Fields(r);
  r.Finish();
  if (std::string problem = b.FieldProblem(); !problem.empty()) builder.Fail(where, problem);
}

// SceneBuilder ------------------------------------------------------------------------------

void SceneBuilder::Fail(const std::string& where, const std::string& what) const {
  // Always throws, so the code after a failed check can rely on what was checked.
  throw SceneError(file_ + ": " + where + ": " + what);
}

GameObject* SceneBuilder::Build(const json& j, GameObject* parent, const std::string& where) {
  try {
    return BuildObject(j, parent, where);
  } catch (const json::exception& e) {
    // Every value is checked before it is read; this is the net for one that slipped through.
    Fail(where, e.what());
  }
}

// Makes the object, plain or from its template, then applies its own keys, registers its id, and
// adds components, overrides and children in that order. Children recurse with the same builder
// and so share its ids; a template gets a builder of its own.
GameObject* SceneBuilder::BuildObject(const json& j, GameObject* parent, const std::string& whereIn) {
  if (!j.is_object()) Fail(whereIn, "expected an object, got " + DescribeJson(j));
  // The destructor lowers the depth on every way out, including a thrown error, so siblings start
  // from the same count.
  struct Deeper {
    int& depth;
    ~Deeper() { --depth; }
  } deeper{++depth_};
  if (depth_ > kMaxNesting)
    Fail(whereIn, "objects nested deeper than " + std::to_string(kMaxNesting) + " levels (children and templates)");
  GameObject* o = nullptr;
  std::string where = whereIn;
  if (auto t = j.find("template"); t != j.end()) {
    if (!t->is_string()) Fail(where, "expected a template path, got " + DescribeJson(*t));
    std::string path = t->get<std::string>();
    // The files now being built, outermost first, ending with this builder's own. A template that
    // names any of them would never finish.
    std::vector<std::string> chain = templates_;
    chain.push_back(file_);
    for (const std::string& f : chain)
      if (AssetFiles::Normalize(f) == AssetFiles::Normalize(path)) {
        std::string loop;
        // Only the part from the repeated file on is shown: when b.json, used by a.json, asks for
        // a.json, the message reads "a.json -> b.json -> a.json".
        for (auto it = std::find(chain.begin(), chain.end(), f); it != chain.end(); ++it) loop += *it + " -> ";
        Fail(where, "template '" + path + "' leads back to itself: " + loop + path);
      }
    Engine& e = world_.engine();
    const json* tj = nullptr;
    try {
      tj = &e.jsons().Get(path);
    } catch (const SceneError& err) {
      Fail(where, std::string("template '") + path + "': " + err.what());
    }
    // The template's own ids are its own: build it with a builder of its own file.
    SceneBuilder inner(world_, path);
    inner.templates_ = std::move(chain);
    // The depth carries over, so templates inside templates count towards the same limit as nested
    // children.
    inner.depth_ = depth_;
    o = inner.Build(*tj, parent, "object '" + NameOf(*tj, "?") + "'");
    // Linked before this file's override is applied, so a reference set by the override replaces
    // the template's own instead of being overwritten by it.
    inner.Link();
    std::string name = NameOf(j, o->name);
    where = "object '" + name + "'";
    ApplyObjectKeys(o, j, where);
  } else {
    std::string name = "Object";
    if (auto n = j.find("name"); n != j.end()) {
      if (!n->is_string()) Fail(where, "field 'name': expected a text");
      name = n->get<std::string>();
    }
    where = "object '" + name + "'";
    o = world_.CreateObject(name, parent);
    ApplyObjectKeys(o, j, where);
  }
  // Only objects without a parent are noted as roots; children are reached through them.
  if (!parent) roots_.push_back(o);

  std::string id = o->name;
  bool explicitId = false;
  if (auto i = j.find("id"); i != j.end()) {
    if (!i->is_string()) Fail(where, "field 'id': expected a text");
    id = i->get<std::string>();
    explicitId = true;
  }
  // The first object to use an id or name takes the entry. Two objects both named "Wall" without
  // ids leave null there, so "#Wall" is refused as ambiguous, though having both is no error. A
  // name does not displace an explicit id.
  auto [it, fresh] = ids_.try_emplace(id, o);
  if (!fresh) {
    const bool heldExplicitly = explicit_.count(id) != 0;
    if (explicitId && heldExplicitly) Fail(where, "id '" + id + "' is used twice");
    if (explicitId)
      it->second = o;  // an id wins over a name
    else if (!heldExplicitly)
      it->second = nullptr;  // two objects share the name: a reference to it is an error
  }
  if (explicitId) explicit_.insert(id);

  if (auto c = j.find("components"); c != j.end()) ApplyComponents(o, *c, where);
  // Runs after the template's children exist and before the children listed here are built, so an
  // override can reach the former but not the latter.
  if (auto over = j.find("override"); over != j.end()) ApplyOverride(o, *over, where);
  if (auto k = j.find("children"); k != j.end()) {
    if (!k->is_array()) Fail(where, "field 'children': expected an array");
    for (auto& child : *k) BuildObject(child, o, where + "/child");
  }
  return o;
}

// Serves new objects and those from a template; a key that is absent leaves the template's value.
// Keys such as "id" and "components" are accepted here but handled by BuildObject.
void SceneBuilder::ApplyObjectKeys(GameObject* o, const json& j, const std::string& where) {
  static const std::set<std::string> known = {"id",    "name",     "tag",       "layer",    "active",
                                               "position", "rotation", "scale",  "template", "override",
                                               "components", "children"};
  for (auto& item : j.items()) {
    // Named, not bound: the lambdas below capture them, which clang 14 refuses for bindings.
    const std::string& k = item.key();
    const json& v = item.value();
    if (!known.count(k)) Fail(where, "unknown key '" + k + "'");
    auto num = [&](const json& e, float& out) {
      std::string bad = ReadFloat(e, out);
      if (!bad.empty()) Fail(where, "field '" + k + "': " + bad);
    };
    auto num3 = [&](Vec3& out) {
      if (!v.is_array() || v.size() < 2 || v.size() > 3) Fail(where, "field '" + k + "': expected [x, y] or [x, y, z]");
      for (auto& e : v)
        if (!e.is_number()) Fail(where, "field '" + k + "': expected numbers");
      // A missing z is 0 for a position but 1 for a scale, so [2, 2] does not flatten the object.
      // It also replaces a z that came from a template.
      Vec3 got{0, 0, k == "scale" ? 1.f : 0.f};
      num(v[0], got.x);
      num(v[1], got.y);
      if (v.size() > 2) num(v[2], got.z);
      out = got;
    };
    if (k == "name") {
      if (!v.is_string()) Fail(where, "field 'name': expected a text");
      o->name = v.get<std::string>();
    } else if (k == "tag") {
      if (!v.is_string()) Fail(where, "field 'tag': expected a text");
      o->tag = v.get<std::string>();
    } else if (k == "layer") {
      // Stays -1 for a wrong type, an unknown name or a number out of range, so one check below
      // reports them all.
      int64_t layer = -1;
      if (v.is_number())
        ReadWhole(v, 0, 31, layer);  // a number out of range stays -1
      else if (v.is_string())
        layer = LayerFromName(v.get<std::string>());
      if (layer < 0 || layer > 31) Fail(where, "field 'layer': expected a layer number 0 to 31 or a layer name");
      o->layer = static_cast<int>(layer);
    } else if (k == "active") {
      if (!v.is_boolean()) Fail(where, "field 'active': expected true or false");
      o->SetActive(v.get<bool>());
    } else if (k == "position") {
      num3(o->transform.localPosition);
    } else if (k == "scale") {
      num3(o->transform.localScale);
    } else if (k == "rotation") {
      num(v, o->transform.localRotation);
    }
  }
}

void SceneBuilder::ApplyComponents(GameObject* o, const json& list, const std::string& where) {
  if (!list.is_array()) Fail(where, "field 'components': expected an array");
  for (auto& c : list) {
    // "behaviour" names the type of a behaviour that has a field called "type" (the boss's steps).
    const char* key = c.is_object() && c.contains("behaviour") ? "behaviour" : "type";
    if (!c.is_object() || !c.contains(key) || !c[key].is_string())
      Fail(where, "a component needs a \"type\"");
    std::string type = c[key].get<std::string>();
    const TypeInfo* info = TypeRegistry::Get().Find(type);
    if (!info) Fail(where, "unknown behaviour '" + type + "'");
    // The registry also lists types without a create function; they can be named by an override
    // but not placed.
    if (!info->create) Fail(where, "behaviour '" + type + "' cannot be placed (it is abstract)");
    auto b = info->create();
    Behaviour* raw = b.get();
    // Attached before its fields are read, because ReadFields asks the behaviour for its object.
    // raw is kept because b gives up ownership here.
    o->Attach(std::move(b));
    ReadFields(*raw, c, *this, where + ", " + type);
  }
}

// A key is a behaviour type, with a child path in front if wanted: "Arm/Hand:Grip" means the Grip
// on child Arm/Hand, and plain "Grip" the one on the object itself. Fields that are not named keep
// their values.
void SceneBuilder::ApplyOverride(GameObject* o, const json& over, const std::string& where) {
  if (!over.is_object()) Fail(where, "field 'override': expected an object");
  for (auto& [key, fields] : over.items()) {
    std::string path, type = key;
    // The last colon splits the key, so a child's name may hold colons itself.
    if (auto colon = key.rfind(':'); colon != std::string::npos) {
      path = key.substr(0, colon);
      type = key.substr(colon + 1);
    }
    GameObject* target = path.empty() ? o : o->FindChild(path);
    if (!target) Fail(where, "override '" + key + "': no child '" + path + "'");
    const TypeInfo* info = TypeRegistry::Get().Find(type);
    if (!info) Fail(where, "override '" + key + "': unknown behaviour '" + type + "'");
    Behaviour* b = nullptr;
    // A derived behaviour matches the name of its base type too. Only the first match is changed,
    // so a second one of the same type cannot be reached this way.
    for (auto& c : target->components())
      if (c->Type().IsA(*info)) {
        b = c.get();
        break;
      }
    if (!b) Fail(where, "override '" + key + "': the object has no " + type);
    ReadFields(*b, fields, *this, where + ", " + key);
  }
}

// Turns rows of text into objects, one character a tile. Floors are built in a first pass and the
// legend's tiles in a second; the camera is framed last, from the board's size.
void SceneBuilder::BuildBoard(const json& board) {
  const std::string where = "board";
  if (!board.is_object()) Fail(where, "expected an object");
  for (auto& [k, _] : board.items())
    if (k != "origin" && k != "rows" && k != "legend" && k != "parent" && k != "floor")
      Fail(where, "unknown key '" + k + "'");
  auto rows = board.find("rows");
  auto legend = board.find("legend");
  if (rows == board.end() || !rows->is_array()) Fail(where, "needs \"rows\", an array of texts");
  if (legend == board.end() || !legend->is_object()) Fail(where, "needs \"legend\", an object");
  // A board far past any level's size would take minutes and gigabytes to build: say so first.
  size_t widest = 0;
  for (auto& row : *rows)
    if (row.is_string()) widest = std::max(widest, row.get_ref<const std::string&>().size());
  if (rows->size() > kMaxBoardSide || widest > kMaxBoardSide)
    Fail(where, std::to_string(rows->size()) + " rows of up to " + std::to_string(widest) +
                    " tiles; a board is at most " + std::to_string(kMaxBoardSide) + " x " + std::to_string(kMaxBoardSide));
  float ox = 0, oy = 0;
  if (auto o = board.find("origin"); o != board.end()) {
    if (!o->is_array() || o->size() != 2 || !(*o)[0].is_number() || !(*o)[1].is_number())
      Fail(where, "\"origin\" must be [x, y]");
    for (int i = 0; i < 2; ++i) {
      std::string bad = ReadFloat((*o)[i], i == 0 ? ox : oy);
      if (!bad.empty()) Fail(where, "\"origin\": " + bad);
    }
  }
  GameObject* parent = nullptr;
  if (auto p = board.find("parent"); p != board.end()) {
    if (!p->is_string()) Fail(where, "\"parent\" must be a reference like \"#Board\"");
    // Looked up at once rather than by Link, so the parent must already be built. BuildLayers
    // makes all objects before the board for this reason.
    parent = Resolve(p->get<std::string>());
    if (!parent) Fail(where, "\"parent\": no object '" + p->get<std::string>() + "'");
  }
  // Floor tiles go under every drawn tile, '.' included; several variants alternate by place.
  std::vector<std::string> floors;
  if (auto f = board.find("floor"); f != board.end()) {
    if (f->is_string()) floors.push_back(f->get<std::string>());
    else if (f->is_array())
      for (auto& e : *f) {
        if (!e.is_string()) Fail(where, "\"floor\" must be a template path or a list of them");
        floors.push_back(e.get<std::string>());
      }
    else
      Fail(where, "\"floor\" must be a template path or a list of them");
  }
  const size_t n = rows->size();
  if (!floors.empty())
    for (size_t r = 0; r < n; ++r) {
      // Skipped here only; the second pass stops at such a row with an error.
      if (!(*rows)[r].is_string()) continue;
      const std::string text = (*rows)[r].get<std::string>();
      for (size_t c = 0; c < text.size(); ++c) {
        if (text[c] == ' ') continue;
        // The variant depends on the place alone, so the same board gets the same floor each time.
        // With three variants, column 2 of row 1, both from zero, gives 14 + 13 + 2 = 29, which
        // picks variant 2.
        size_t pick = (c * 7 + r * 13 + (c * r) % 5) % floors.size();
        GameObject* o = Build(json{{"template", floors[pick]}}, parent,
                              "board row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1));
        // The first row is the top one: with three rows and an origin of 0, row 0 lies at y 2 and
        // row 2 at y 0. Setting the position after Build overrides one from the template.
        o->transform.SetPosition({ox + static_cast<float>(c), oy + static_cast<float>(n - 1 - r), 0});
      }
    }
  for (size_t r = 0; r < n; ++r) {
    const json& row = (*rows)[r];
    if (!row.is_string()) Fail(where, "row " + std::to_string(r + 1) + " is not a text");
    const std::string text = row.get<std::string>();
    for (size_t c = 0; c < text.size(); ++c) {
      char ch = text[c];
      // Both add nothing in this pass, but '.' got a floor tile above while a space stays empty.
      if (ch == '.' || ch == ' ') continue;
      // Tiles are single bytes, so a legend key longer than one byte is never matched.
      std::string key(1, ch);
      auto entry = legend->find(key);
      std::string at = "board row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
      if (entry == legend->end()) Fail(at, "'" + key + "' is not in the legend");
      Vec3 pos{ox + static_cast<float>(c), oy + static_cast<float>(n - 1 - r), 0};
      auto place = [&](const json& e) {
        if (!e.is_string() && !e.is_object()) Fail(at, "legend '" + key + "' must be a template path or an object");
        GameObject* o = Place(Placed(e, at), parent, at + ", legend '" + key + "'");
        o->transform.SetPosition(pos);
      };
      // An array puts several objects on the same tile, built in the order listed.
      if (entry->is_array())
        for (auto& e : *entry) place(e);
      else
        place(*entry);
    }
  }
  // The camera frames the board's tiles unless the scene gave it a frame of its own.
  if (Camera* cam = Camera::Main(world_); cam && n > 0 && widest > 0 && !(cam->frameMax.x > cam->frameMin.x)) {
    const Vec3 at = cam->transform().position();
    // The frame is relative to the camera, and tiles are centred on their positions, so the edges
    // lie half a tile further out. Ten columns from 0 with the camera at x 4.5 give -5 to 5.
    cam->frameMin = {ox - 0.5f - at.x, oy - 0.5f - at.y};
    cam->frameMax = {ox + float(widest) - 0.5f - at.x, oy + float(n) - 0.5f - at.y};
  }
}

// Takes the entry by value, so removing a key leaves the caller's JSON alone. A named parent must
// already be built, because it is resolved on the spot.
GameObject* SceneBuilder::Place(json obj, GameObject* under, const std::string& where) {
  if (auto p = obj.find("parent"); p != obj.end()) {
    if (!p->is_string()) Fail(where, "\"parent\" must be a reference like \"#Spikes\"");
    under = Resolve(p->get<std::string>());
    if (!under) Fail(where, "\"parent\": no object '" + p->get<std::string>() + "'");
    // Has to go before Build, whose key check does not know "parent" and would refuse it.
    obj.erase("parent");
  }
  return Build(obj, under, where);
}

// Fills an entry with the defaults of its piece, found by "piece" or else by the template path. A
// plain text is short for an object with only "template". Entries without a matching piece come
// back unchanged.
json SceneBuilder::Placed(const json& entry, const std::string& where) const {
  json obj = entry.is_string() ? json{{"template", entry}} : entry;
  if (!obj.is_object()) return obj;  // Build names what is wrong with it
  std::string key;
  if (auto p = obj.find("piece"); p != obj.end()) {
    if (!p->is_string()) Fail(where, "\"piece\" must name a piece of the kit");
    key = p->get<std::string>();
    if (!pieces_.contains(key)) Fail(where, "no piece '" + key + "' in the kit");
    obj.erase("piece");
  } else if (auto t = obj.find("template"); t != obj.end() && t->is_string()) {
    key = t->get<std::string>();
  }
  auto piece = pieces_.find(key);
  if (piece == pieces_.end()) return obj;
  json merged = *piece;
  // The entry wins over the piece: a piece's tag "a" gives way to the entry's tag "b". Nested
  // objects merge key by key, arrays are replaced whole, and a null in the entry removes the
  // piece's key.
  merged.merge_patch(obj);
  return merged;
}

void SceneBuilder::BuildScene(const json& scene) {
  try {
    BuildLayers(scene);
  } catch (const json::exception& e) {
    throw SceneError(file_ + ": " + e.what());
  }
}

// Collects the chain of base scenes first, then goes through it step by step: undo, pieces,
// objects, overrides, board. The order matters, since objects need the pieces, while overrides and
// the board need the objects.
void SceneBuilder::BuildLayers(const json& scene) {
  const std::string own = file_;
  // The chain of bases, the deepest first, the scene itself last.
  struct Layer {
    std::string file;
    const json* j;
  };
  std::vector<Layer> layers{{own, &scene}};
  for (;;) {
    const Layer& top = layers.front();
    if (!top.j->is_object()) throw SceneError(top.file + ": a scene file holds an object");
    for (auto& [k, _] : top.j->items())
      if (k != "name" && k != "base" && k != "objects" && k != "board" && k != "override" && k != "pieces" &&
          k != "undo")
        throw SceneError(top.file + ": unknown key '" + k + "'");
    if (auto n = top.j->find("name"); n != top.j->end() && !n->is_string())
      throw SceneError(top.file + ": \"name\" must be a text, got " + DescribeJson(*n));
    if (auto u = top.j->find("undo"); u != top.j->end() && !u->is_boolean())
      throw SceneError(top.file + ": \"undo\" must be true or false, got " + DescribeJson(*u));
    auto b = top.j->find("base");
    if (b == top.j->end()) break;
    if (!b->is_string() || b->get<std::string>().empty())
      throw SceneError(top.file + ": \"base\" must be a scene path like \"levels/level.json\"");
    const std::string path = b->get<std::string>();
    for (const Layer& l : layers)
      if (l.file == path) {
        std::string loop = path;
        // layers runs from the deepest base to the scene, and each file is put in front, so the
        // message reads in the order the files were followed: "a.json -> b.json -> a.json".
        for (const Layer& m : layers) loop = m.file + " -> " + loop;
        throw SceneError(top.file + ": base '" + path + "' leads back to itself: " + loop);
      }
    const json* base = nullptr;
    try {
      base = &world_.engine().jsons().Get(path);
    } catch (const SceneError& err) {
      throw SceneError(top.file + ": base '" + path + "': " + err.what());
    }
    // Inserting at the front shifts the layers and invalidates top, so this has to stay the last
    // step of the loop.
    layers.insert(layers.begin(), {path, base});
  }

  for (const Layer& l : layers)  // the level's own word over its base's
    if (auto u = l.j->find("undo"); u != l.j->end()) undo_ = u->get<bool>();
  for (const Layer& l : layers) {
    auto p = l.j->find("pieces");
    if (p == l.j->end()) continue;
    if (!p->is_object()) throw SceneError(l.file + ": \"pieces\" must be an object of pieces by template or name");
    for (auto& [k, v] : p->items()) {
      if (!v.is_object()) throw SceneError(l.file + ": piece '" + k + "': expected an object, got " + DescribeJson(v));
      // A later layer replaces a piece of the same name as a whole; the two are not merged.
      pieces_[k] = v;
    }
  }

  // Objects of each layer, the base's first; what each layer's ids name, for the overrides.
  std::vector<std::unordered_map<std::string, GameObject*>> named(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    // Errors name the file held here, so it follows the layer being built and is set back to the
    // scene's own before the board.
    file_ = layers[i].file;
    auto o = layers[i].j->find("objects");
    if (o == layers[i].j->end()) continue;
    if (!o->is_array()) Fail("objects", "expected an array");
    for (auto& entry : *o) {
      GameObject* built = Place(Placed(entry, "object"), nullptr, "object");
      // The key for overrides is the entry's own id, else its name, else the name the built object
      // ended up with.
      std::string id = built->name;
      if (entry.is_object()) {
        auto i = entry.find("id");
        id = i != entry.end() && i->is_string() ? i->get<std::string>() : NameOf(entry, id);
      }
      // The first object with a given id or name keeps the entry, so an override by a shared name
      // reaches the first one built.
      named[i].emplace(id, built);
    }
  }
  // Runs once all objects exist, the deepest layer first, so the scene's own overrides have the
  // last word.
  for (size_t i = 0; i < layers.size(); ++i) {
    auto over = layers[i].j->find("override");
    if (over == layers[i].j->end()) continue;
    file_ = layers[i].file;
    if (i == 0) Fail("override", "a scene without a \"base\" has nothing to override");
    if (!over->is_object()) Fail("override", "expected an object of overrides by the base's ids");
    for (auto& [id, fields] : over->items()) {
      GameObject* target = nullptr;
      // Only the layers below this one are searched, so a scene cannot override objects that it
      // adds itself.
      for (size_t k = 0; k < i && !target; ++k)
        if (auto it = named[k].find(id); it != named[k].end()) target = it->second;
      if (!target) Fail("override '" + id + "'", "the base has no object '" + id + "'");
      ApplyOverride(target, fields, "override '" + id + "'");
    }
  }

  // The board: the bases' keys are defaults under the scene's own.
  file_ = own;
  json board = json::object();
  for (const Layer& l : layers) {
    auto b = l.j->find("board");
    if (b == l.j->end()) continue;
    if (!b->is_object()) {
      file_ = l.file;
      Fail("board", "expected an object");
    }
    // Each key is replaced whole. A scene that gives only "rows" keeps the base's legend, but one
    // that gives its own "legend" loses every entry of the base's.
    for (auto& [k, v] : b->items()) board[k] = v;
  }
  // A base may offer a legend without rows: no board is built then unless the scene itself has a
  // "board" key, in which case missing rows are an error.
  if (scene.contains("board") || board.contains("rows")) BuildBoard(board);
}

// An '@' target goes to the world's handle table, the rest to this builder's ids: "#Boss/Arm/Hand"
// finds Boss, then its child Arm/Hand. Null means not found, and also a name that several objects
// share.
GameObject* SceneBuilder::Resolve(const std::string& target) const {
  if (target.empty()) return nullptr;
  if (target[0] == '@') {
    uint32_t slot = 0, gen = 0;
    if (!ParseSlotRef(target, slot, gen)) return nullptr;  // never slot 0 for a malformed one
    return world_.handles().Resolve(slot, gen);
  }
  std::string body = target.substr(1);
  std::string rest;
  if (auto slash = body.find('/'); slash != std::string::npos) {
    rest = body.substr(slash + 1);
    body = body.substr(0, slash);
  }
  auto it = ids_.find(body);
  if (it == ids_.end() || !it->second) return nullptr;
  return rest.empty() ? it->second : it->second->FindChild(rest);
}

// Runs after the objects are built, which lets a reference name an object that comes later in the
// file. pending_ and pendingFiles_ are read by the same index and have to stay in step.
void SceneBuilder::Link() {
  for (size_t i = 0; i < pending_.size(); ++i) {
    const PendingRef& p = pending_[i];
    // Named in the file that made the reference: a based scene's references come from several.
    auto fail = [&](const std::string& what) { throw SceneError(pendingFiles_[i] + ": " + p.where + ": " + what); };
    GameObject* o = Resolve(p.target);
    if (!o) {
      // Resolve gives null for both cases, so the entry is looked up again: one that is present
      // but holds null is a shared name, not a missing object.
      auto it = p.target.size() > 1 ? ids_.find(p.target.substr(1)) : ids_.end();
      if (it != ids_.end() && !it->second)
        fail("'" + p.target + "' is ambiguous: several objects have that name; give one an \"id\"");
      fail("no object '" + p.target + "'");
    }
    if (p.object) {
      *p.object = ObjectRef(o);
    } else if (p.ref) {
      // bind sets the typed reference and reports false when the object has no behaviour of the
      // wanted type.
      if (!p.bind(*p.ref, o)) fail("object '" + o->name + "' has no " + p.type());
    } else if (p.templ) {
      p.templ->object = ObjectRef(o);
    }
  }
  // Cleared so that a later Link does not write through these addresses again.
  pending_.clear();
  pendingFiles_.clear();
}

// JsonCache ----------------------------------------------------------------------------------

namespace {

// Deeper files are refused before parsing: copying or building such a tree would recurse
// past the stack long before any real scene needs it.
constexpr int kMaxJsonDepth = 256;

// Scans the characters without parsing and returns an empty text when the depth is fine: 256 open
// brackets pass, the 257th is refused. Other mistakes in the text are left for the parser to
// report.
std::string TooDeep(std::string_view text) {
  int depth = 0, line = 1;
  bool inText = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (inText) {
      // Skips the escaped character, so that \" does not end the text and brackets after it are
      // not counted.
      if (c == '\\') ++i;
      else if (c == '"') inText = false;
    } else if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return "line " + std::to_string(line) + ": nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return "";
}

// " at line N" for the first place the text quoted in a parser's message stands, else "".
std::string QuotedLine(std::string_view text, std::string_view message) {
  const size_t open = message.find('\'');
  const size_t close = open == std::string_view::npos ? open : message.find('\'', open + 1);
  if (close == std::string_view::npos || close == open + 1) return "";
  const size_t at = text.find(message.substr(open + 1, close - open - 1));
  if (at == std::string_view::npos) return "";
  return " at line " + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n'));
}

}  // namespace

// Files are kept under their normalized name, so two spellings of a path share one entry. A failed
// read or parse is not kept, and the next call tries again.
const json& JsonCache::Get(std::string_view nameIn) {
  std::string name = AssetFiles::Normalize(nameIn);
  auto it = files_.find(name);
  if (it != files_.end()) return *it->second;
  std::optional<std::string> text = assets_.Read(name);
  if (!text) throw SceneError(name + ": cannot be opened (" + assets_.Where(name) + ")");
  if (std::string deep = TooDeep(*text); !deep.empty()) throw SceneError(name + ": " + deep);
  auto j = std::make_unique<json>();
  try {
    *j = json::parse(*text);
  } catch (const json::parse_error& e) {
    // The parser's message carries the line and column.
    throw SceneError(name + ": not valid JSON: " + e.what());
  } catch (const json::exception& e) {
    // A number beyond a double's range ("1e400"); the message quotes it, so find its line.
    throw SceneError(name + ": not valid JSON" + QuotedLine(*text, e.what()) + ": " + e.what());
  }
  // The map holds pointers, so a reference handed out stays valid while more files are added.
  // BuildObject and BuildLayers rely on that when they load further files in the middle of a
  // build.
  return *files_.emplace(std::move(name), std::move(j)).first->second;
}

}  // namespace wb
