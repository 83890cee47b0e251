// Animation controllers: state machines of keyframed clips, the Animator that plays them, and the service that advances them.
//
// A controller is a JSON file under the assets root (ControllerRef), for example:
//   { "parameters": { "gameOver": "trigger", "activeAnim": false },
//     "default": "Opening",
//     "states": { "Opening": { "clip": "open" }, "Idle": {}, "Closing": { "clip": "controllers/clips/door_close.json" } },
//     "clips": { "open": { "length": 1, "loop": false,
//                          "tracks": [ { "component": "Image", "property": "alpha", "keys": [[0, 1], [1, 0]] } ],
//                          "events": [ { "time": 1, "op": "Opening" } ] } },
//     "transitions": [ { "from": "Opening", "to": "Idle", "exitTime": 1 },
//                      { "from": "any", "to": "Closing", "trigger": "gameOver" } ] }
//
// parameters  name -> "trigger", or a flag's default (true / false).
// default     the state a fresh animator starts in; may be left out when there is one state.
// states      name -> { "clip": CLIP, "speed": 1 }; no clip is an empty state of length 0.
//             CLIP is a name in "clips", a clip file (a path ending in ".json", relative to the
//             assets root, holding one clip object) or an inline clip object.
// clips       name -> { "length": seconds (default: the last key or event), "loop": false,
//                       "tracks": [TRACK], "events": [EVENT] }
// TRACK       { "path": "Child/Sub" (default: the animator's own object),
//               "property": "position" | "scale" | "rotation" | "color" | "alpha" | "float" |
//                           "picture" | "active",
//               "component": behaviour type, "field": field name (colour, alpha, float, picture),
//               "keys": [[time, value], ...] }   times rising, within the clip's length.
//             position and scale take [x, y] (z kept) or [x, y, z], local to the parent;
//             rotation degrees about z; color [r, g, b] (alpha kept), [r, g, b, a] or "#RRGGBB[AA]";
//             alpha, float a number; picture a picture path; active true / false.
//             Field tracks find the named field of the component through its Fields, so any
//             behaviour's Color / float / picture field can be animated. Default fields: "color"
//             for color and alpha, the component's first picture field for picture.
//             picture and active are stepped (the last key at or before the time holds); the rest
//             are linear between keys and hold the first / last key outside them.
// EVENT       { "time": seconds, "op": operation name, and at most one of "int", "float", "text" }
//             calls the operation on every behaviour of the animator's object that has it, once
//             each time the clip passes that time (also across loop ends and long frames).
// transitions [{ "from": state, or "any" / left out for any state,
//                "to": state, "trigger": name, "flag": name, "value": true, "flags": { name: bool },
//                "exitTime": normalized time (1 = the clip's end) or true, "toSelf": false }]
//             Every condition given must hold. Transitions from any state are tried first, then
//             those of the current state, in file order; the first that holds is taken at once (no
//             blending). A trigger stays set until a transition it fires consumes it. A transition
//             from any state does not restart the current state unless "toSelf" is true.
//             Exit time counts the state's running time (loops included), so once passed it holds
//             until the other conditions do; a frame that runs past it plays the rest of the frame
//             in the next state. Unknown keys, states, parameters and component types are errors.
//
// Frame step (the engine's animation hook, scaled time unless unscaledTime): take a transition
// whose conditions hold, advance the time and fire the events passed, then write the pose. A
// trigger set during a frame's updates is therefore taken in that same frame, and a state
// length read right after SetTrigger is still that of the state being left.
//
// Deactivating the animator's object resets it: once reactivated it starts afresh in the
// default state with every parameter at its default. Disabling the Animator only freezes it.
#pragma once
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

namespace anim {

enum class Property { Position, Scale, Rotation, Color, Alpha, Float, Picture, Active };

struct Key {
  float time = 0;
  float v[4] = {0, 0, 0, 0};  // picture: v[0] is the index into Track::pictures
};

struct Track {
  Property property = Property::Position;
  std::string path;       // below the animator's object; empty means the object itself
  std::string component;  // behaviour type name, for field tracks
  std::string field;      // empty: the default field of the property
  int dims = 1;           // values per key: position / scale 2 or 3, color 3 or 4
  std::vector<Key> keys;
  std::vector<std::string> pictures;
  std::string where;  // place in the file, for messages
  int index = 0;      // among all tracks of the controller
};

struct Event {
  float time = 0;
  std::string op;
  OpArgs args;
};

struct Clip {
  std::string name;
  float length = 0;
  bool loop = false;
  std::vector<Track> tracks;
  std::vector<Event> events;  // by time
};

struct Parameter {
  std::string name;
  bool trigger = false;
  bool value = false;  // a flag's default
};

struct State {
  std::string name;
  int clip = -1;  // into Controller::clips; -1 is an empty state
  float speed = 1;
};

struct Transition {
  int from = -1;  // -1: any state
  int to = 0;
  int trigger = -1;
  std::vector<std::pair<int, bool>> flags;
  bool hasExitTime = false;
  float exitTime = 1;
  bool toSelf = false;
};

struct Controller {
  std::string file;  // as referenced, relative to the assets root
  std::vector<Parameter> parameters;
  std::vector<Clip> clips;
  std::vector<State> states;
  std::vector<Transition> transitions;
  std::vector<int> fromAny;                // transition indexes, in file order
  std::vector<std::vector<int>> fromState; // per state
  int defaultState = 0;
  int trackCount = 0;
  size_t maxTracksPerClip = 0;
  // Names already reported as unknown, so each is logged once.
  mutable std::set<std::string, std::less<>> warned;
  const Clip* ClipOf(int state) const { return state >= 0 && states[state].clip >= 0 ? &clips[states[state].clip] : nullptr; }

  int FindParameter(std::string_view name) const;
  int FindState(std::string_view name) const;
  // True the first time a message with this key is asked for.
  bool WarnOnce(std::string_view key) const;
};

// Parses controller JSON; throws SceneError "file: place: what". `file` names it in messages;
// clip files are read from the assets root of `engine`.
std::shared_ptr<const Controller> ParseController(Engine& engine, const std::string& file,
                                                  const nlohmann::json& root);

}  // namespace anim

class AnimationSystem;

class Animator : public Behaviour {
  WB_BEHAVIOUR(Animator, Behaviour)
 public:
  Animator();

  ControllerRef controller;
  float speed = 1;            // 0 holds the pose; negative counts as 0
  bool unscaledTime = false;  // true: runs on while the time scale is 0 (menus)

  // Scene values: enabled, controller, speed, unscaledTime; "state" is shown in the dump and
  // ignored when read.
  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<Animator>& ops);
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Parameters. An unknown name logs once per controller and name, and does nothing.
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;

  // Jumps to a state at its start (no transition needed); unknown names log once.
  void Play(std::string_view state);
  // Starts afresh: the default state, every parameter at its default.
  void Rebind();
  // Switches controller and starts afresh in it.
  void SetController(const ControllerRef& c);

  // The state layer 0 plays: its clip's length over the speed (the clip's length while the
  // speed is 0); 0 when idle or in an empty state.
  float CurrentStateLength() const;
  const std::string& CurrentStateName() const;  // empty when idle
  // Time in the state over its length: the whole part counts finished loops.
  float normalizedTime() const;
  // No usable controller: nothing plays and parameters do nothing.
  bool idle() const { return !ctrl_ || state_ < 0; }
  const anim::Controller* controllerData() const { return ctrl_.get(); }

  // The service's frame step: transitions, time, events, then the pose.
  void Advance(float dt);
  uint64_t creationSerial() const { return serial_; }

  // Where it stands: its state, the time in it and its parameters, for world snapshots.
  struct Moment {
    int state = -1;
    double time = 0;
    bool fresh = true, resetOnEnable = false;
    uint64_t values = 0;  // a bit per parameter, the first 64
  };
  Moment Save() const;
  // Back to a moment taken under the controller it has now: the pose follows at the next
  // step, and no event between the two times fires.
  void Restore(const Moment& m);

 private:
  struct Binding {
    ObjectRef target;
    void* field = nullptr;  // Color*, float* or std::string*, as the property needs
    bool ok = false;
  };
  void Bind();
  void Enter(int state);
  const anim::Transition* Pick() const;
  double NextExitAt() const;
  bool ConditionsHold(const anim::Transition& t) const;
  // Fires the events between two times of the state; false when a callback ended this step.
  bool FireEvents(double from, double to, bool inclusive);
  void Resolve();
  bool ApplyPose();
  float ClipLength() const;
  float Rate() const;
  enum class Want { Trigger, Flag, Either };
  int Param(std::string_view name, Want want, const char* op) const;
  void Warn(const anim::Track& t, const std::string& what);
  // By-name calls (events, buttons) pass texts.
  void SetTriggerOp(const std::string& name) { SetTrigger(name); }
  void ResetTriggerOp(const std::string& name) { ResetTrigger(name); }
  void PlayOp(const std::string& name) { Play(name); }

  AnimationSystem* system_ = nullptr;
  uint64_t serial_ = 0;
  std::string boundPath_;
  std::shared_ptr<const anim::Controller> ctrl_;
  std::vector<uint8_t> values_;  // per parameter: a flag's value, or a trigger being set
  std::vector<Binding> bindings_;
  std::vector<uint8_t> warnedTracks_;
  int state_ = -1;
  double time_ = 0;           // seconds in the state, not wrapped at loop ends
  bool fresh_ = true;         // the state has not advanced yet: events at its start are due
  bool resolved_ = false;     // bindings made for this state entry
  bool resetOnEnable_ = false;
  uint32_t entry_ = 0;        // bumps on every state entry, so callbacks that change state are seen
};

// Advances every animator once a frame, in the order the animators were made; loads and keeps
// the controller files.
class AnimationSystem : public System {
 public:
  explicit AnimationSystem(Engine& engine) : engine_(engine) {}
  void Animate(float dt) override;

  // The controller of a file, parsed once; null, logged once per file, when it is missing or
  // broken. `user` names the object in the message.
  std::shared_ptr<const anim::Controller> Controller(const std::string& path, const GameObject* user);

  void Add(Animator* a);
  void Remove(Animator* a);
  size_t animatorCount() const;

 private:
  Engine& engine_;
  std::vector<Animator*> animators_;  // by creation serial; null once removed during a pass
  std::vector<Animator*> added_;      // woken during a pass, merged after it
  bool iterating_ = false;
  bool holes_ = false;
  std::unordered_map<std::string, std::shared_ptr<const anim::Controller>> cache_;
};

}  // namespace wb
