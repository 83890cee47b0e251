// Animation controllers: parsing controller files, playing their states, and the service that advances animators.
#include "platform/animation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/scene_io.hpp"

namespace wb {

namespace anim {

namespace {

// ParseTrack casts a name's position in this table straight to Property, so the order here has to
// follow that enum. A name added in the middle would shift the meaning of those after it.
constexpr const char* kProperties[] = {"position", "scale", "rotation", "color", "alpha", "float", "picture", "active"};

// Writes four components on success and leaves `out` alone on failure. Whether the fourth one
// counts is decided by the caller, from the length of the text.
bool HexColor(const std::string& s, float out[4]) {
  Color c;
  if (!ParseHexColor(s, c)) return false;
  out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
  return true;
}

// Turns one controller file into a Controller with its names resolved to indexes, so playing needs
// no name lookup for states, clips or parameters. The first mistake ends the parse with a
// SceneError naming the file and the place in it. A clip file gets a Parser of its own, which
// makes its errors name that file instead.
class Parser {
 public:
  Parser(Engine& engine, std::string file) : engine_(engine), file_(std::move(file)) {}

  // The order of the sections matters: clips come before the states that refer to them, and
  // parameters and states before the transitions, whose names are looked up in what has been read
  // so far. The keys' order in the file plays no part in this.
  std::shared_ptr<Controller> Run(const json& root) {
    auto c = std::make_shared<Controller>();
    c->file = file_;
    Object(root, "", {"parameters", "default", "states", "clips", "transitions"});

    if (auto p = root.find("parameters"); p != root.end()) {
      if (!p->is_object()) Bad("parameters", "an object of name: \"trigger\" or true / false", *p);
      for (auto& [name, v] : p->items()) {
        Parameter par;
        par.name = name;
        if (v.is_string() && v.get<std::string>() == "trigger")
          par.trigger = true;
        else if (v.is_boolean())
          par.value = v.get<bool>();
        else
          Bad("parameters." + name, "\"trigger\" or a flag's default true / false", v);
        c->parameters.push_back(std::move(par));
      }
    }

    // Named clips first, so states can refer to them.
    std::vector<std::string> clipNames;
    // Nothing else has been added to `clips` yet, so a name's position in clipNames is also its
    // clip's index. Inline clips and clip files are appended later and leave those indexes as they
    // are.
    if (auto cl = root.find("clips"); cl != root.end()) {
      if (!cl->is_object()) Bad("clips", "an object of name: clip", *cl);
      for (auto& [name, v] : cl->items()) {
        c->clips.push_back(ParseClip(v, "clips." + name, name));
        clipNames.push_back(name);
      }
    }

    auto st = root.find("states");
    if (st == root.end()) Fail("states", "a controller needs at least one state");
    if (!st->is_object() || st->empty()) Bad("states", "an object of name: state, with at least one state", *st);
    for (auto& [name, v] : st->items()) {
      const std::string at = "states." + name;
      // ParseTransition reads "any" in a transition's "from" as every state, so a state of that
      // name could not be told apart from it.
      if (name == "any") Fail(at, "'any' names every state in transitions; call this state something else");
      if (!v.is_object()) Bad(at, "an object", v);
      Object(v, at, {"clip", "speed"});
      State s;
      s.name = name;
      if (auto sp = v.find("speed"); sp != v.end()) {
        s.speed = Number(*sp, at + ".speed");
        // Time in a state runs forward or stands still: the search for exits and events looks
        // ahead from the current time. A speed of 0 is allowed and holds the state where it is.
        if (s.speed < 0) Bad(at + ".speed", "a number of 0 or more", *sp);
      }
      // A state may go without a clip, by leaving the key out or by giving null.
      if (auto cp = v.find("clip"); cp != v.end() && !cp->is_null()) {
        if (cp->is_object()) {
          c->clips.push_back(ParseClip(*cp, at + ".clip", name));
          s.clip = int(c->clips.size()) - 1;
        } else if (cp->is_string()) {
          std::string ref = cp->get<std::string>();
          auto named = std::find(clipNames.begin(), clipNames.end(), ref);
          // A name from "clips" wins, even one that ends in .json; what is left is taken as a file
          // if it ends that way. Two states that name the same file each get their own copy of the
          // clip.
          if (named != clipNames.end()) {
            s.clip = int(named - clipNames.begin());
          } else if (ref.size() > 5 && ref.compare(ref.size() - 5, 5, ".json") == 0) {
            s.clip = ClipFile(*c, ref, at + ".clip");
          } else {
            Fail(at + ".clip", "no clip '" + ref + "' in \"clips\" (a clip file's path ends in .json)");
          }
        } else {
          Bad(at + ".clip", "a clip name, a clip file or a clip object", *cp);
        }
      }
      c->states.push_back(std::move(s));
    }

    if (auto d = root.find("default"); d != root.end()) {
      if (!d->is_string()) Bad("default", "a state name", *d);
      c->defaultState = c->FindState(d->get<std::string>());
      if (c->defaultState < 0) Fail("default", "no state '" + d->get<std::string>() + "'");
    } else if (c->states.size() > 1) {
      // With a single state there is nothing to choose, so "default" may be left out.
      Fail("default", "several states and no \"default\" to start in");
    }

    // Sized before the transitions are read, since the loop indexes it by the state each one
    // leaves.
    c->fromState.resize(c->states.size());
    if (auto tr = root.find("transitions"); tr != root.end()) {
      if (!tr->is_array()) Bad("transitions", "an array", *tr);
      for (size_t i = 0; i < tr->size(); ++i) {
        // The lists keep the file's order, which is the order Pick tries them in, so of two
        // transitions that could both be taken the earlier one wins. With 0 from "any" and 1 and 2
        // from state A, fromAny holds 0 and A's list holds 1, 2.
        c->transitions.push_back(ParseTransition(*c, (*tr)[i], "transitions[" + std::to_string(i) + "]"));
        const Transition& t = c->transitions.back();
        (t.from < 0 ? c->fromAny : c->fromState[t.from]).push_back(int(i));
      }
    }

    // Runs last, when no more clips can be added. An Animator sizes its one set of bindings by the
    // largest clip and its warning marks by the count of all tracks: clips of 2 and 3 tracks give
    // a maximum of 3 and five indexes that run on from one clip to the next.
    for (auto& clip : c->clips) {
      c->maxTracksPerClip = std::max(c->maxTracksPerClip, clip.tracks.size());
      for (auto& t : clip.tracks) t.index = c->trackCount++;
    }
    return c;
  }

 private:
  // Throws in every case, so the code after a failed check may rely on what was checked. An empty
  // `where` means the top level, and then the message has just the file in front.
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw SceneError(file_ + ": " + (where.empty() ? std::string() : where + ": ") + what);
  }
  [[noreturn]] void Bad(const std::string& where, const std::string& want, const json& got) const {
    Fail(where, "expected " + want + ", got " + DescribeJson(got));
  }

  // Refuses a key that is not listed, so a misspelt one is reported instead of being silently
  // without effect. At the top level, where there is no place to name, the key itself stands in
  // for it.
  void Object(const json& j, const std::string& where, std::initializer_list<const char*> keys) const {
    if (!j.is_object()) Bad(where.empty() ? "top level" : where, "an object", j);
    for (auto& [k, _] : j.items()) {
      bool known = false;
      for (const char* key : keys) known = known || k == key;
      if (!known) Fail(where.empty() ? k : where, "unknown key '" + k + "'");
    }
  }

  // ReadFloat hands back its complaint as text, empty when the number was read; here that text
  // becomes an error with its place.
  float Number(const json& j, const std::string& where) const {
    float f = 0;
    if (std::string bad = ReadFloat(j, f); !bad.empty()) Fail(where, bad);
    return f;
  }

  // Appends the clip and returns its index. The file holds a bare clip, not a controller, and its
  // path serves as the clip's name in messages.
  int ClipFile(Controller& c, const std::string& path, const std::string& where) {
    for (const auto& seen : clipStack_)
      if (seen == path) Fail(where, "clip file '" + path + "' refers to itself");
    const json* j = nullptr;
    try {
      j = &engine_.jsons().Get(path);
    } catch (const SceneError& e) {
      // Thrown again with the place of the reference in front, so the message shows both which
      // state asked for the file and what was wrong with it.
      Fail(where, std::string("clip file: ") + e.what());
    }
    // Places inside a clip file are named in that file.
    Parser inner(engine_, path);
    inner.clipStack_ = clipStack_;
    inner.clipStack_.push_back(path);
    c.clips.push_back(inner.ParseClip(*j, "", path));
    return int(c.clips.size()) - 1;
  }

  // `last` gathers the latest key or event time on the way. It becomes the length when none is
  // given, and otherwise checks the one that is.
  Clip ParseClip(const json& j, const std::string& at, const std::string& name) const {
    Object(j, at, {"length", "loop", "tracks", "events"});
    const std::string pre = at.empty() ? "" : at + ".";
    Clip clip;
    clip.name = name;
    float last = 0;
    if (auto l = j.find("loop"); l != j.end()) {
      if (!l->is_boolean()) Bad(pre + "loop", "true or false", *l);
      clip.loop = l->get<bool>();
    }
    if (auto tr = j.find("tracks"); tr != j.end()) {
      if (!tr->is_array()) Bad(pre + "tracks", "an array", *tr);
      for (size_t i = 0; i < tr->size(); ++i) {
        clip.tracks.push_back(ParseTrack((*tr)[i], pre + "tracks[" + std::to_string(i) + "]"));
        // ParseTrack refuses a track without keys and key times that go back, so the last key
        // exists and is the latest.
        last = std::max(last, clip.tracks.back().keys.back().time);
      }
    }
    if (auto ev = j.find("events"); ev != j.end()) {
      if (!ev->is_array()) Bad(pre + "events", "an array", *ev);
      for (size_t i = 0; i < ev->size(); ++i) {
        const std::string e = pre + "events[" + std::to_string(i) + "]";
        const json& ej = (*ev)[i];
        Object(ej, e, {"time", "op", "int", "float", "text"});
        Event event;
        auto t = ej.find("time");
        if (t == ej.end()) Fail(e, "an event needs a \"time\"");
        event.time = Number(*t, e + ".time");
        if (event.time < 0) Fail(e + ".time", "a time of 0 or more");
        auto op = ej.find("op");
        if (op == ej.end() || !op->is_string() || op->get<std::string>().empty())
          Fail(e + ".op", "an event needs the name of the operation it calls");
        event.op = op->get<std::string>();
        int args = 0;
        if (auto a = ej.find("int"); a != ej.end()) {
          int64_t i = 0;
          if (std::string bad = ReadWhole(*a, INT32_MIN, INT32_MAX, i); !bad.empty()) Fail(e + ".int", bad);
          event.args.i = static_cast<int>(i);
          ++args;
        }
        if (auto a = ej.find("float"); a != ej.end()) {
          event.args.f = Number(*a, e + ".float");
          ++args;
        }
        if (auto a = ej.find("text"); a != ej.end()) {
          if (!a->is_string()) Bad(e + ".text", "a text", *a);
          event.args.s = a->get<std::string>();
          ++args;
        }
        // An operation takes one argument at most, so two kinds given together would leave it open
        // which one is meant.
        if (args > 1) Fail(e, "an event passes at most one of \"int\", \"float\" and \"text\"");
        last = std::max(last, event.time);
        clip.events.push_back(std::move(event));
      }
      // FireEvents calls events in this order. The stable sort lets events at the same time fire
      // in the order the file lists them.
      std::stable_sort(clip.events.begin(), clip.events.end(),
                       [](const Event& a, const Event& b) { return a.time < b.time; });
    }
    // A length may reach past the last key, which holds the last value until the end or the next
    // loop. With a last key at 0.5 s, no "length" gives 0.5, a length of 1 holds for half a second
    // more, and 0.4 is refused. The small margin lets through times that differ by rounding alone.
    if (auto l = j.find("length"); l != j.end()) {
      clip.length = Number(*l, pre + "length");
      if (clip.length < 0) Fail(pre + "length", "a length of 0 or more seconds");
      if (last > clip.length + 1e-6f)
        Fail(pre + "length", "a key or event at " + std::to_string(last) + " s lies past the clip's length of " +
                                 std::to_string(clip.length) + " s");
    } else {
      clip.length = last;
    }
    return clip;
  }

  // The property decides which other keys are allowed and what shape a key's value has. The object
  // and the component's field cannot be looked up yet; Animator::Resolve does that when a state is
  // first posed.
  Track ParseTrack(const json& j, const std::string& at) const {
    Object(j, at, {"path", "property", "component", "field", "keys"});
    Track t;
    // Kept for Animator::Warn, so that a track which finds no target while playing can still be
    // traced to its place in the file.
    t.where = at;
    auto str = [&](const char* key, std::string& out) {
      if (auto it = j.find(key); it != j.end()) {
        if (!it->is_string()) Bad(at + "." + key, "a text", *it);
        out = it->get<std::string>();
      }
    };
    str("path", t.path);
    str("component", t.component);
    str("field", t.field);
    std::string prop;
    str("property", prop);
    auto found = std::find_if(std::begin(kProperties), std::end(kProperties), [&](const char* p) { return prop == p; });
    if (found == std::end(kProperties))
      Fail(at + ".property", prop.empty() ? std::string("a track needs a \"property\"")
                                          : "unknown property '" + prop +
                                                "' (position, scale, rotation, color, alpha, float, picture, active)");
    t.property = Property(found - std::begin(kProperties));
    const bool onField = t.property == Property::Color || t.property == Property::Alpha ||
                         t.property == Property::Float || t.property == Property::Picture;
    // The type's name is checked at load. A "field" may be missing on colour, alpha and picture
    // tracks: the first two then use the field named "color", the last the first picture field
    // found. A float track has no such fallback.
    if (onField) {
      if (t.component.empty()) Fail(at, "a " + prop + " track needs the \"component\" that holds the field");
      if (!TypeRegistry::Get().Find(t.component)) Fail(at + ".component", "unknown behaviour type '" + t.component + "'");
      if (t.property == Property::Float && t.field.empty()) Fail(at, "a float track needs a \"field\"");
    } else if (!t.component.empty() || !t.field.empty()) {
      Fail(at, "a " + prop + " track works on the object; it takes no \"component\" or \"field\"");
    }

    auto keys = j.find("keys");
    if (keys == j.end() || !keys->is_array() || keys->empty())
      Fail(at + ".keys", "a track needs keys: [[time, value], ...]");
    t.dims = 0;
    for (size_t i = 0; i < keys->size(); ++i) {
      const std::string k = at + ".keys[" + std::to_string(i) + "]";
      const json& kj = (*keys)[i];
      if (!kj.is_array() || kj.size() != 2) Bad(k, "[time, value]", kj);
      Key key;
      key.time = Number(kj[0], k);
      if (key.time < 0) Fail(k, "a time of 0 or more");
      // Equal times are allowed and make a jump. With the keys (0, 0), (0.5, 1), (0.5, 3), (1, 3)
      // the value climbs towards 1 and is 3 from 0.5 s on.
      if (!t.keys.empty() && key.time < t.keys.back().time) Fail(k, "key times must not go back");
      const json& v = kj[1];
      int dims = 1;
      switch (t.property) {
        case Property::Position:
        case Property::Scale:
          // Two values leave the object's z as it is; ApplyPose writes z for a track of three.
          if (!v.is_array() || v.size() < 2 || v.size() > 3) Bad(k, "[x, y] or [x, y, z]", v);
          dims = int(v.size());
          for (int d = 0; d < dims; ++d) key.v[d] = Number(v[d], k);
          break;
        case Property::Color:
          if (v.is_string()) {
            if (!HexColor(v.get<std::string>(), key.v)) Bad(k, "a colour like \"#RRGGBB\" or [r, g, b, a]", v);
            // "#RRGGBBAA" is nine characters long and animates alpha too. The shorter form counts
            // as three values, so the field keeps its own alpha.
            dims = v.get<std::string>().size() == 9 ? 4 : 3;
            break;
          }
          if (!v.is_array() || v.size() < 3 || v.size() > 4) Bad(k, "[r, g, b] or [r, g, b, a]", v);
          dims = int(v.size());
          for (int d = 0; d < dims; ++d) key.v[d] = Number(v[d], k);
          break;
        case Property::Rotation:
        case Property::Alpha:
        case Property::Float:
          key.v[0] = Number(v, k);
          break;
        case Property::Picture:
          if (!v.is_string()) Bad(k, "a picture path", v);
          // Pictures cannot be blended, so a key carries the index of its path in t.pictures. The
          // size is read before the path is added: the first key gets 0, the second 1.
          key.v[0] = float(t.pictures.size());
          t.pictures.push_back(v.get<std::string>());
          break;
        case Property::Active:
          if (!v.is_boolean()) Bad(k, "true or false", v);
          key.v[0] = v.get<bool>() ? 1.f : 0.f;
          break;
      }
      // 0 means that no key has been read yet. Mixed sizes are refused because Sample blends keys
      // component by component, and a shorter key has nothing given for the last one.
      if (t.dims != 0 && dims != t.dims) Fail(k, "every key of a track has the same number of values");
      t.dims = dims;
      t.keys.push_back(key);
    }
    return t;
  }

  // Reads one transition against the states and parameters already in `c`. All the conditions it
  // names must hold together before it is taken.
  Transition ParseTransition(const Controller& c, const json& j, const std::string& at) const {
    Object(j, at, {"from", "to", "trigger", "flag", "value", "flags", "exitTime", "toSelf"});
    Transition t;
    // Looks the key up without testing that it is there, so a caller has to make sure of that
    // first, as both uses below do.
    auto stateOf = [&](const char* key) {
      auto it = j.find(key);
      if (!it->is_string()) Bad(at + "." + key, "a state name", *it);
      int s = c.FindState(it->get<std::string>());
      if (s < 0) Fail(at + "." + key, "no state '" + it->get<std::string>() + "'");
      return s;
    };
    // Without a "from", or with "any", the index stays negative, which Run takes as the sign to
    // file the transition under fromAny.
    if (auto f = j.find("from"); f != j.end() && !(f->is_string() && f->get<std::string>() == "any"))
      t.from = stateOf("from");
    if (!j.contains("to")) Fail(at, "a transition needs a \"to\" state");
    t.to = stateOf("to");
    // The kind has to fit the use: a trigger is cleared when its transition is taken, while a flag
    // keeps its value until it is set again.
    auto param = [&](const json& name, const std::string& where, bool trigger) {
      if (!name.is_string()) Bad(where, "a parameter name", name);
      int p = c.FindParameter(name.get<std::string>());
      if (p < 0) Fail(where, "no parameter '" + name.get<std::string>() + "'");
      if (c.parameters[p].trigger != trigger)
        Fail(where, "'" + name.get<std::string>() + "' is a " + (trigger ? "flag, not a trigger" : "trigger, not a flag"));
      return p;
    };
    if (auto tr = j.find("trigger"); tr != j.end()) t.trigger = param(*tr, at + ".trigger", true);
    // "flag" with "value" is the short form for one flag, wanted true unless "value" says
    // otherwise. "flags" below adds to the same list, so the two may be used together.
    if (auto f = j.find("flag"); f != j.end()) {
      bool value = true;
      if (auto v = j.find("value"); v != j.end()) {
        if (!v->is_boolean()) Bad(at + ".value", "true or false", *v);
        value = v->get<bool>();
      }
      t.flags.emplace_back(param(*f, at + ".flag", false), value);
    } else if (j.contains("value")) {
      Fail(at + ".value", "\"value\" goes with a \"flag\"");
    }
    if (auto fs = j.find("flags"); fs != j.end()) {
      if (!fs->is_object()) Bad(at + ".flags", "an object of flag: true / false", *fs);
      for (auto& [name, v] : fs->items()) {
        if (!v.is_boolean()) Bad(at + ".flags." + name, "true or false", v);
        t.flags.emplace_back(param(json(name), at + ".flags." + name, false), v.get<bool>());
      }
    }
    if (auto e = j.find("exitTime"); e != j.end()) {
      // true asks for an exit time and leaves it at the Transition's default; false asks for none.
      // A number counts in clip lengths: 0.5 is halfway through the clip, 2 is after two lengths.
      if (e->is_boolean()) {
        t.hasExitTime = e->get<bool>();
      } else {
        t.exitTime = Number(*e, at + ".exitTime");
        if (t.exitTime < 0) Fail(at + ".exitTime", "a normalized time of 0 or more");
        t.hasExitTime = true;
      }
    }
    if (auto s = j.find("toSelf"); s != j.end()) {
      if (!s->is_boolean()) Bad(at + ".toSelf", "true or false", *s);
      t.toSelf = s->get<bool>();
    }
    // With no condition at all the transition would be taken as soon as its state was entered.
    if (t.trigger < 0 && t.flags.empty() && !t.hasExitTime)
      Fail(at, "a transition needs a condition: a \"trigger\", a \"flag\" or an \"exitTime\"");
    return t;
  }

  Engine& engine_;
  std::string file_;
  std::vector<std::string> clipStack_;
};

// Finds one field of a behaviour by name and kind through its field visitor, and keeps its address.
class FieldFinder final : public FieldSkimmer {
 public:
  // The kind of field looked for. A field of another kind is passed over even when its name fits,
  // so the untyped address in `found` can be cast back by the kind that was asked for.
  enum class Want { Color, Float, Picture };
  FieldFinder(const std::string& name, Want want) : name_(name), want_(want) {}
  // Points into the visited behaviour, which goes on owning the field; null when nothing matched.
  void* found = nullptr;

  using FieldSkimmer::Value;
  void Value(const char* n, float& v) override {
    if (want_ == Want::Float) Match(n, &v);
  }
  void Value(const char* n, Color& v) override {
    if (want_ == Want::Color) Match(n, &v);
  }
  void Asset(const char* n, std::string& path, AssetKind kind) override {
    if (want_ == Want::Picture && kind == AssetKind::Picture) Match(n, &path);
  }
  // Only the behaviour's own top-level fields can be animated.
  bool BeginArray(const char*, size_t&) override { return false; }
  bool BeginRecord(const char*) override { return false; }

 private:
  void Match(const char* n, void* p) {
    if (found || !n) return;
    // An empty name takes the first field of the kind.
    if (name_.empty() || name_ == n) found = p;
  }
  // A reference, not a copy: the string given to the constructor has to outlive the finder.
  // Resolve passes either its static default name or the track's own field, and a temporary would
  // not do.
  const std::string& name_;
  Want want_;
};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Samples a track at a time: the two keys around it and the fraction between them.
void Sample(const Track& t, float time, float out[4]) {
  const auto& k = t.keys;
  // Outside its keys a track holds the nearest one, so a track with a single key is constant. The
  // parser ensures there is at least one.
  if (time <= k.front().time) {
    std::copy(k.front().v, k.front().v + 4, out);
    return;
  }
  if (time >= k.back().time) {
    std::copy(k.back().v, k.back().v + 4, out);
    return;
  }
  // The time now lies strictly between the first and the last key, so `hi` is neither the
  // beginning nor the end and `lo` exists. Of keys at the same time, `lo` is the last.
  auto hi = std::upper_bound(k.begin(), k.end(), time, [](float x, const Key& key) { return x < key.time; });
  auto lo = hi - 1;
  // These values are an index and a yes or no, so they hold until the next key: a blend of two
  // indexes could name a picture that neither key chose.
  if (t.property == Property::Picture || t.property == Property::Active) {
    std::copy(lo->v, lo->v + 4, out);
    return;
  }
  float span = hi->time - lo->time;
  float f = span > 0 ? (time - lo->time) / span : 1.f;
  // Keys of 10 at 1 s and 20 at 3 s give, at 1.5 s, a fraction of 0.25 and a value of 12.5. All
  // four components are worked out; ApplyPose uses those the track has.
  for (int d = 0; d < 4; ++d) out[d] = Lerp(lo->v[d], hi->v[d], f);
}

}  // namespace

int Controller::FindParameter(std::string_view name) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return int(i);
  return -1;
}

int Controller::FindState(std::string_view name) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return int(i);
  return -1;
}

// True the first time a key is seen. The set belongs to the controller, which animators share
// through the system's cache, so a mistake in one file is logged once and not once for each object
// using it. The letter callers put in front keeps parameters, states and events of the same name
// apart.
bool Controller::WarnOnce(std::string_view key) const {
  if (warned.find(key) != warned.end()) return false;
  warned.emplace(key);
  return true;
}

// Callers have one kind of error to catch: what the JSON library throws is turned into a
// SceneError with the file's name.
std::shared_ptr<const Controller> ParseController(Engine& engine, const std::string& file, const json& root) {
  try {
    return Parser(engine, file).Run(root);
  } catch (const json::exception& e) {
    throw SceneError(file + ": " + e.what());  // the net for a value read unchecked
  }
}

}  // namespace anim

// Animator --------------------------------------------------------------------------------

namespace {
// Serials start at 1 and are not reused. AnimationSystem sorts by them, so animators advance in
// the order they were created, whatever order they wake in.
uint64_t NextAnimatorSerial() {
  static uint64_t n = 0;
  return ++n;
}
constexpr int kMaxHopsPerFrame = 8;  // guards against a ring of empty states with exit times
// The most loop passes FireEvents looks back over in one step, so that a long step over a very
// short clip cannot take arbitrarily long.
constexpr int kMaxLoopsPerStep = 1000;
// Pick accepts an exit this much early and NextExitAt ignores one this close. Using the same
// margin in both keeps an exit that was just reached from being found again as the next stop.
constexpr double kTimeEps = 1e-6;
}  // namespace

Animator::Animator() : serial_(NextAnimatorSerial()) {}

// A controller path that is set through the visitor is not bound here; Advance notices that it
// differs from boundPath_ and binds it then.
void Animator::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("controller", controller);
  v("speed", speed);
  v("unscaledTime", unscaledTime);
  // Shown in the dump; a value read from a file is ignored (the default state starts).
  std::string state = v.Reading() ? std::string() : CurrentStateName();
  v("state", state);
}

void Animator::Operations(Ops<Animator>& ops) {
  ops.Add("SetTrigger", &Animator::SetTriggerOp);
  ops.Add("ResetTrigger", &Animator::ResetTriggerOp);
  ops.Add("Play", &Animator::PlayOp);
  ops.Add("Rebind", &Animator::Rebind);
}

void Animator::Awake() {
  // Has to come before Bind, which gets the controller from the system. In an engine without the
  // service the animator stays idle.
  system_ = gameObject().world().engine().ServiceOrNull<AnimationSystem>();
  if (system_) system_->Add(this);
  Bind();
}

void Animator::OnEnable() {
  if (resetOnEnable_) {
    resetOnEnable_ = false;
    Rebind();
  }
}

void Animator::OnDisable() {
  // The object going inactive ends the run; the component being disabled only freezes it.
  if (!gameObject().activeInHierarchy()) resetOnEnable_ = true;
}

void Animator::OnDestroy() {
  // The system holds plain pointers, so this one has to be taken out before the animator is gone.
  if (system_) system_->Remove(this);
  system_ = nullptr;
}

// The old controller and state are dropped first, so a path that is empty or fails to load leaves
// the animator idle. The path is noted even then, which keeps Advance from trying it again every
// frame.
void Animator::Bind() {
  boundPath_ = controller.path;
  ctrl_.reset();
  state_ = -1;
  if (!boundPath_.empty() && system_) ctrl_ = system_->Controller(boundPath_, &gameObject());
  if (!ctrl_) return;
  // Large enough for any clip of the controller, so a change of state reuses the same slots.
  bindings_.assign(ctrl_->maxTracksPerClip, Binding{});
  warnedTracks_.assign(size_t(ctrl_->trackCount), 0);
  Rebind();
}

// Starts over: triggers are cleared, flags go back to the controller's defaults and the default
// state is entered from its beginning.
void Animator::Rebind() {
  if (!ctrl_) return;
  values_.resize(ctrl_->parameters.size());
  for (size_t i = 0; i < values_.size(); ++i) {
    const auto& p = ctrl_->parameters[i];
    values_[i] = !p.trigger && p.value;
  }
  Enter(ctrl_->defaultState);
}

// Packs the parameters into bits, parameter i in bit i: with the first and the third set, `values`
// is 5. The word has room for the first 64.
Animator::Moment Animator::Save() const {
  Moment m{state_, time_, fresh_, resetOnEnable_, 0};
  for (size_t i = 0; i < values_.size() && i < 64; ++i)
    if (values_[i]) m.values |= uint64_t(1) << i;
  return m;
}

// Binds first, because the saved state and bits are indexes into the controller's lists. A state
// outside the list leaves the current run going. The time and the fresh mark are set after Enter,
// which would otherwise reset them.
void Animator::Restore(const Moment& m) {
  if (controller.path != boundPath_) Bind();
  resetOnEnable_ = m.resetOnEnable;
  if (!ctrl_ || m.state < 0 || m.state >= int(ctrl_->states.size())) return;
  for (size_t i = 0; i < values_.size() && i < 64; ++i) values_[i] = (m.values >> i) & 1;
  Enter(m.state);
  time_ = m.time;
  fresh_ = m.fresh;
}

void Animator::SetController(const ControllerRef& c) {
  controller = c;
  Bind();
}

// The one place where a state begins. It marks the state fresh, so that an event at time 0 fires,
// and drops the bindings, which belong to the old state's clip. The entry count goes up even when
// a state is entered again, which is how FireEvents notices that a call restarted it.
void Animator::Enter(int state) {
  state_ = state;
  time_ = 0;
  fresh_ = true;
  resolved_ = false;
  ++entry_;
}

// Returns the parameter's index, or -1 when it is missing or of the wrong kind, in which case the
// caller does nothing. The key leaves out the operation, so a wrong name is logged for the first
// operation that uses it and not again.
int Animator::Param(std::string_view name, Want want, const char* op) const {
  if (!ctrl_) return -1;
  int p = ctrl_->FindParameter(name);
  const char* problem = nullptr;
  if (p < 0)
    problem = want == Want::Trigger ? "no trigger" : (want == Want::Flag ? "no flag" : "no parameter");
  else if (want == Want::Trigger && !ctrl_->parameters[p].trigger)
    problem = "is a flag, not a trigger:";
  else if (want == Want::Flag && ctrl_->parameters[p].trigger)
    problem = "is a trigger, not a flag:";
  if (!problem) return p;
  // Short keys stay within the string's own buffer for the usual names.
  std::string key(1, 'p');
  key += name;
  if (ctrl_->WarnOnce(key))
    Log(ctrl_->file + ": " + (p < 0 ? std::string(problem) + " '" + std::string(name) + "'"
                                    : "'" + std::string(name) + "' " + problem) +
        " " + op + " on '" + gameObject().Path() + "' does nothing");
  return -1;
}

// The trigger stays set until a transition that names it is taken, or until ResetTrigger or Rebind
// clears it. It can therefore be set some time before a state that waits for it is reached.
void Animator::SetTrigger(std::string_view name) {
  if (int p = Param(name, Want::Trigger, "SetTrigger"); p >= 0) values_[p] = 1;
}

void Animator::ResetTrigger(std::string_view name) {
  if (int p = Param(name, Want::Trigger, "ResetTrigger"); p >= 0) values_[p] = 0;
}

void Animator::SetBool(std::string_view name, bool value) {
  if (int p = Param(name, Want::Flag, "SetBool"); p >= 0) values_[p] = value;
}

bool Animator::GetBool(std::string_view name) const {
  int p = Param(name, Want::Either, "GetBool");
  return p >= 0 && values_[p];
}

// Enters the state at once, whatever the transitions' conditions, and starts it again if it is
// already playing. The pose follows with the next Advance.
void Animator::Play(std::string_view state) {
  if (!ctrl_) return;
  int s = ctrl_->FindState(state);
  if (s < 0) {
    std::string key(1, 's');
    key += state;
    if (ctrl_->WarnOnce(key))
      Log(ctrl_->file + ": no state '" + std::string(state) + "': Play on '" + gameObject().Path() + "' does nothing");
    return;
  }
  Enter(s);
}

float Animator::ClipLength() const {
  const anim::Clip* c = ctrl_ ? ctrl_->ClipOf(state_) : nullptr;
  return c ? c->length : 0.f;
}

// Clip seconds per second of play: a speed of 2 on a state of speed 0.5 gives 1. A negative speed
// counts as 0, so the animator stands still.
float Animator::Rate() const {
  if (idle()) return 0;
  return std::max(speed, 0.f) * ctrl_->states[state_].speed;
}

// The time one pass takes at the current rate: a 3 s clip at a rate of 1.5 takes 2 s. When
// standing still it gives the clip's own length, which avoids a division by zero.
float Animator::CurrentStateLength() const {
  if (idle()) return 0;
  float len = ClipLength(), rate = Rate();
  return rate > 0 ? len / rate : len;
}

const std::string& Animator::CurrentStateName() const {
  static const std::string kNone;
  return idle() ? kNone : ctrl_->states[state_].name;
}

// Not wrapped or capped: a 2 s clip reads 1.25 after 2.5 s, looping or not. A state with no clip,
// or one of no length, counts as finished.
float Animator::normalizedTime() const {
  if (idle()) return 0;
  float len = ClipLength();
  return len > 0 ? float(time_ / len) : 1.f;
}

// Exit times are left to the callers: Pick asks whether one has passed, NextExitAt when it will
// come.
bool Animator::ConditionsHold(const anim::Transition& t) const {
  if (t.trigger >= 0 && !values_[t.trigger]) return false;
  for (auto& [flag, want] : t.flags)
    if (bool(values_[flag]) != want) return false;
  return true;
}

// The first transition that holds wins, with those from any state tried before the current state's
// own. An exit time of 0.9 on a 2 s clip holds from 1.8 s on; on a state without length it holds
// at once.
const anim::Transition* Animator::Pick() const {
  const double len = ClipLength();
  auto holds = [&](const anim::Transition& t) {
    if (!ConditionsHold(t)) return false;
    return !t.hasExitTime || time_ >= double(t.exitTime) * len - kTimeEps;
  };
  for (int i : ctrl_->fromAny) {
    const auto& t = ctrl_->transitions[i];
    // Without this a transition from any state on a flag would enter its target anew for as long
    // as the flag stays set.
    if (t.to == state_ && !t.toSelf) continue;
    if (holds(t)) return &t;
  }
  for (int i : ctrl_->fromState[state_]) {
    const auto& t = ctrl_->transitions[i];
    if (holds(t)) return &t;
  }
  return nullptr;
}

// The nearest exit still ahead whose other conditions hold now, or infinity when there is none.
// Advance stops there, so a long frame does not carry a state past the point where it should end.
double Animator::NextExitAt() const {
  const double len = ClipLength();
  double next = std::numeric_limits<double>::infinity();
  auto consider = [&](const anim::Transition& t) {
    if (!t.hasExitTime || !ConditionsHold(t)) return;
    double at = double(t.exitTime) * len;
    if (at > time_ + kTimeEps) next = std::min(next, at);
  };
  for (int i : ctrl_->fromAny)
    if (ctrl_->transitions[i].to != state_ || ctrl_->transitions[i].toSelf) consider(ctrl_->transitions[i]);
  for (int i : ctrl_->fromState[state_]) consider(ctrl_->transitions[i]);
  return next;
}

// Plays `dt` seconds, which may lead through several states. Each hop takes a transition if one is
// due, fires the events up to the next exit or the end of the step, then moves the time on. The
// budget is in seconds of play, while the times inside a state are in clip seconds.
void Animator::Advance(float dt) {
  if (controller.path != boundPath_) Bind();
  if (idle()) return;
  // A callback may switch controllers; the clips being played stay alive until this step ends.
  std::shared_ptr<const anim::Controller> keep = ctrl_;
  double budget = dt > 0 ? dt : 0;
  for (int hop = 0; hop < kMaxHopsPerFrame; ++hop) {
    if (const anim::Transition* t = Pick()) {
      // Just the trigger of the transition taken is used up; others that are set wait for their
      // own.
      if (t->trigger >= 0) values_[t->trigger] = 0;
      Enter(t->to);
    }
    const double rate = Rate();
    // With no time to spend or a rate of 0 the loop ends only here, after Pick, so transitions are
    // still taken and the pose is still written.
    if (budget <= 0 || rate <= 0) break;
    const double want = budget * rate;
    const double next = NextExitAt();
    // At a rate of 2 with 0.5 s left, time 1.4 and an exit at 1.8, the step wants 1.0 and hits the
    // exit. The 0.4 clip seconds cost 0.2 s, and 0.3 s go on to the next state. An infinite `next`
    // is never hit.
    const bool hit = next - time_ <= want;
    const double to = hit ? next : time_ + want;
    // On false a callback has changed or ended this run, so the state and time it left must not be
    // overwritten below.
    if (!FireEvents(time_, to, fresh_)) return;
    budget = hit ? budget - (to - time_) / rate : 0;
    time_ = to;
    fresh_ = false;
    if (!hit) break;
    // The state ends here: its last pose stands before the next one takes over.
    if (!ApplyPose()) return;
  }
  ApplyPose();
}

// Calls the events after `from` and up to `to`, so one on the border of two steps fires once.
// `inclusive` adds the start itself, for an event at time 0 of a state just entered. Returns false
// when the step must be given up.
bool Animator::FireEvents(double from, double to, bool inclusive) {
  const anim::Clip* clip = ctrl_->ClipOf(state_);
  if (!clip || clip->events.empty()) return true;
  const double len = clip->length;
  auto due = [&](double u) { return (u > from || (inclusive && u >= from)) && u <= to; };
  auto fire = [&](const anim::Event& e, double at) {
    GameObject& self = gameObject();
    // The call may do anything, even destroy this object. The handle, the entry count and the
    // controller are kept in locals so that the checks after it can tell what changed without
    // first touching a member.
    const ObjectRef handle(&self);
    const uint32_t entry = entry_;
    const std::shared_ptr<const anim::Controller> ctrl = ctrl_;
    const bool any = self.SendMessage(e.op, e.args);
    if (!handle.get()) return false;  // the object is gone, and this animator with it
    if (!any) {
      std::string key(1, 'e');
      key += e.op;
      if (ctrl->WarnOnce(key))
        Log(ctrl->file + ": clip '" + clip->name + "': event '" + e.op + "' at " + std::to_string(e.time) +
            " s: no behaviour on '" + self.Path() + "' has that operation");
    }
    // The call moved this animator to another state, restarted this one or changed the controller:
    // the events left belong to a run that is over.
    if (entry != entry_ || ctrl != ctrl_) return false;
    if (isActiveAndEnabled()) return true;
    // Disabled by the call: hold here, so the events already fired do not come again.
    time_ = at;
    fresh_ = false;
    return false;
  };
  // Without looping the time runs on past the clip's end, so each event is passed once. A loop of
  // no length goes this way too, since the code below divides by the length.
  if (!clip->loop || len <= 0) {
    for (const auto& e : clip->events)
      if (due(e.time) && !fire(e, e.time)) return false;
    return true;
  }
  // Every pass of the loop that the interval touches; one step earlier for rounding at the seam.
  int64_t k0 = std::max<int64_t>(0, int64_t(std::floor(from / len)) - 1);
  // For a 2 s loop stepping from 3.5 to 4.5, passes 0 to 2 are tried. An event at 0.25 falls at
  // 0.25, 2.25 and 4.25, and `due` lets through the last one alone.
  const int64_t k1 = int64_t(std::floor(to / len));
  k0 = std::max(k0, k1 - kMaxLoopsPerStep);
  for (int64_t k = k0; k <= k1; ++k)
    for (const auto& e : clip->events)
      if (const double u = double(k) * len + e.time; due(u) && !fire(e, u)) return false;
  return true;
}

// Logs a track's problem once for this animator; the marks are cleared when a controller is bound.
// Without them a state entered over and over would fill the log.
void Animator::Warn(const anim::Track& t, const std::string& what) {
  if (size_t(t.index) >= warnedTracks_.size() || warnedTracks_[t.index]) return;
  warnedTracks_[t.index] = 1;
  Log(ctrl_->file + ": " + t.where + ": " + what + " (Animator on '" + gameObject().Path() + "'); the track is skipped");
}

// Finds the object, and where needed the component's field, for each track of the current clip.
// ApplyPose calls it once after each Enter, so objects added or renamed during a state are not
// looked for until a state is entered again. A track that finds no target is skipped and the
// others play on.
void Animator::Resolve() {
  resolved_ = true;
  const anim::Clip* clip = ctrl_->ClipOf(state_);
  if (!clip) return;
  static const std::string kColor = "color";
  for (size_t i = 0; i < clip->tracks.size(); ++i) {
    const anim::Track& t = clip->tracks[i];
    Binding& b = bindings_[i];
    b = Binding{};
    GameObject* o = t.path.empty() ? &gameObject() : gameObject().FindChild(t.path);
    if (!o) {
      Warn(t, "no object '" + t.path + "' below '" + gameObject().Path() + "'");
      continue;
    }
    b.target = ObjectRef(o);
    using P = anim::Property;
    if (t.property == P::Color || t.property == P::Alpha || t.property == P::Float || t.property == P::Picture) {
      const TypeInfo* type = TypeRegistry::Get().Find(t.component);
      Behaviour* comp = nullptr;
      // Takes the first component of the named type or of one derived from it.
      for (auto& c : o->components())
        if (type && c->Type().IsA(*type)) {
          comp = c.get();
          break;
        }
      if (!comp) {
        Warn(t, "'" + o->Path() + "' has no " + t.component);
        continue;
      }
      using W = anim::FieldFinder::Want;
      W want = t.property == P::Float ? W::Float : (t.property == P::Picture ? W::Picture : W::Color);
      anim::FieldFinder finder(t.field.empty() && want == W::Color ? kColor : t.field, want);
      // The visitor that lists a behaviour's fields is used here to get at their addresses, so a
      // field can be animated only if its behaviour passes it to the visitor.
      comp->Fields(finder);
      if (!finder.found) {
        const char* kind = want == W::Float ? "number" : (want == W::Picture ? "picture" : "colour");
        Warn(t, t.component + " on '" + o->Path() + "' has no " + kind + " field" +
                    (t.field.empty() && want == W::Picture ? std::string() : " '" + (t.field.empty() ? kColor : t.field) + "'"));
        continue;
      }
      b.field = finder.found;
    }
    // Set last, so that each `continue` above leaves the track switched off.
    b.ok = true;
  }
}

// Writes the current clip's values into the bound objects and fields. Returns false when doing so
// ended this animator's run, and the caller must then leave its state alone.
bool Animator::ApplyPose() {
  if (!resolved_) Resolve();
  const anim::Clip* clip = ctrl_->ClipOf(state_);
  // A state without a clip writes nothing, so what the state before it wrote stays.
  if (!clip) return true;
  const double len = clip->length;
  // After 2.5 s a 2 s clip is sampled at 0.5 if it loops and at its end, 2, if it does not.
  const float local = float(clip->loop && len > 0 ? std::fmod(time_, len) : std::min(time_, len));
  const ObjectRef self(&gameObject());
  for (size_t i = 0; i < clip->tracks.size(); ++i) {
    const Binding& b = bindings_[i];
    if (!b.ok) continue;
    GameObject* o = b.target.get();
    // An object that has gone since the state was entered is passed over without a message.
    if (!o || o->destroyed()) continue;
    const anim::Track& t = clip->tracks[i];
    float v[4];
    anim::Sample(t, local, v);
    using P = anim::Property;
    switch (t.property) {
      case P::Position:
      case P::Scale: {
        Vec3& p = t.property == P::Position ? o->transform.localPosition : o->transform.localScale;
        p.x = v[0];
        p.y = v[1];
        if (t.dims == 3) p.z = v[2];
        break;
      }
      case P::Rotation: o->transform.localRotation = v[0]; break;
      case P::Color: {
        Color& c = *static_cast<Color*>(b.field);
        c.r = v[0];
        c.g = v[1];
        c.b = v[2];
        if (t.dims == 4) c.a = v[3];
        break;
      }
      case P::Alpha: static_cast<Color*>(b.field)->a = v[0]; break;
      case P::Float: *static_cast<float*>(b.field) = v[0]; break;
      case P::Picture: {
        auto& path = *static_cast<std::string*>(b.field);
        // Sample does not blend this property, so the value is exactly the index the parser
        // stored.
        const std::string& want = t.pictures[size_t(v[0])];
        if (path != want) path = want;
        break;
      }
      case P::Active:
        o->SetActive(v[0] > 0.5f);
        // Switching objects runs their OnEnable / OnDisable, which may end this animator's run.
        if (!self.get() || !isActiveAndEnabled()) return false;
        break;
    }
  }
  return true;
}

// AnimationSystem ---------------------------------------------------------------------------

WB_REGISTER(Animator)
WB_SYSTEM(AnimationSystem, 40)

void AnimationSystem::Animate(float dt) {
  const float unscaled = engine_.time().unscaledDeltaTime;
  iterating_ = true;
  const size_t n = animators_.size();  // those woken during the pass start next frame
  for (size_t i = 0; i < n; ++i) {
    Animator* a = animators_[i];
    if (!a || !a->isActiveAndEnabled()) continue;
    a->Advance(a->unscaledTime ? unscaled : dt);
  }
  // Has to be cleared before the waiting animators are added: Add would otherwise put them back
  // into added_ while the loop below walks it.
  iterating_ = false;
  if (holes_) {
    std::erase(animators_, nullptr);
    holes_ = false;
  }
  for (Animator* a : added_) Add(a);
  added_.clear();
}

// During a pass the newcomer waits in added_, because an insertion would shift the positions the
// pass counts by. Otherwise it goes to its place by creation order.
void AnimationSystem::Add(Animator* a) {
  if (iterating_) {
    added_.push_back(a);
    return;
  }
  auto at = std::upper_bound(animators_.begin(), animators_.end(), a, [](const Animator* x, const Animator* y) {
    return y && x->creationSerial() < y->creationSerial();
  });
  animators_.insert(at, a);
}

// During a pass the slot is emptied instead of erased, so that no animator is skipped; Animate
// closes the gaps afterwards. The waiting list is searched too, for an animator that woke and went
// within the same pass.
void AnimationSystem::Remove(Animator* a) {
  std::erase(added_, a);
  auto it = std::find(animators_.begin(), animators_.end(), a);
  if (it == animators_.end()) return;
  if (iterating_) {
    *it = nullptr;
    holes_ = true;
  } else {
    animators_.erase(it);
  }
}

size_t AnimationSystem::animatorCount() const {
  return size_t(std::count_if(animators_.begin(), animators_.end(), [](const Animator* a) { return a != nullptr; })) +
         added_.size();
}

// Loads a controller the first time its path is asked for and shares it after that. Null means
// that it is missing or faulty.
std::shared_ptr<const anim::Controller> AnimationSystem::Controller(const std::string& path, const GameObject* user) {
  if (auto it = cache_.find(path); it != cache_.end()) return it->second;
  std::shared_ptr<const anim::Controller> c;
  const std::string by = user ? " (Animator on '" + user->Path() + "')" : std::string();
  if (!engine_.assets().Exists(path)) {
    engine_.Log(path + ": animation controller not found (looked for " + engine_.assets().Where(path) + ")" + by +
                "; the animator stays idle");
  } else {
    try {
      c = anim::ParseController(engine_, path, engine_.jsons().Get(path));
    } catch (const SceneError& e) {
      engine_.Log(std::string(e.what()) + by + "; the animator stays idle");
    }
  }
  // A failure is kept as well, as null: the problem is logged once, naming the first object that
  // asked, and the file is not tried again.
  cache_.emplace(path, c);
  return c;
}

}  // namespace wb
