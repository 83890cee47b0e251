// Tests of animation controllers: transitions, parameters, events, tracks, the service's order and broken files.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/animation.hpp"
#include "platform/render.hpp"
#include "platform/scene_io.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::Frames;

namespace {

// The probes' own lists give the order within one object; this one also shows which object was
// called first.
std::vector<std::string> gShared;  // every probe's calls, "object: call", across objects

// %g drops trailing zeros, so 0.5 is noted as "0.5" and the expected strings stay short, where
// std::to_string would give "0.500000".
std::string Num(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", f);
  return b;
}

// Receives animation events and records them.
class AnimProbe : public Behaviour {
  WB_BEHAVIOUR(AnimProbe, Behaviour)
 public:
  std::vector<std::string> heard;
  void Ping() { Note("Ping"); }
  void Count(int i) { Note("Count " + std::to_string(i)); }
  void Scale(float f) { Note("Scale " + Num(f)); }
  void Say(const std::string& s) { Note("Say " + s); }
  void Opening() { Note("Opening"); }
  void Closing() { Note("Closing"); }
  // Switches the animator off from inside one of its own events, while the service is still going
  // through that frame's events.
  void Halt() {
    Note("Halt");
    GetComponent<Animator>()->SetEnabled(false);
  }
  // Binds each handler to a name, which is how an event that carries only text can reach it.
  static void Operations(Ops<AnimProbe>& ops) {
    ops.Add("Ping", &AnimProbe::Ping).Add("Count", &AnimProbe::Count).Add("Scale", &AnimProbe::Scale);
    ops.Add("Say", &AnimProbe::Say).Add("Opening", &AnimProbe::Opening).Add("Closing", &AnimProbe::Closing);
    ops.Add("Halt", &AnimProbe::Halt);
  }

 private:
  void Note(const std::string& s) {
    heard.push_back(s);
    gShared.push_back(gameObject().name + ": " + s);
  }
};
WB_REGISTER(AnimProbe)

// Stands in for a drawing component: colour, number and picture fields to animate.
class AnimLamp : public Behaviour {
  WB_BEHAVIOUR(AnimLamp, Behaviour)
 public:
  Color color;
  // The alpha starts at 1 so the track test can tell that a three-value colour leaves it alone.
  Color rim{0, 0, 0, 1};
  float glow = 0;
  PictureRef sprite;
  void Fields(FieldVisitor& v) override {
    Super::Fields(v);
    v("color", color);
    v("rim", rim);
    v("glow", glow);
    v("sprite", sprite);
  }
};
WB_REGISTER(AnimLamp)

class AnimationTest : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  // Declared after the temporary directory: the engine's configuration needs its path, and members
  // are destroyed in reverse, so the directory outlives the engine.
  Engine engine{wbtest::FixtureConfig(std::string(WB_TEST_FIXTURES) + "/anim", data.path())};

  // The list is global and would otherwise carry calls over from an earlier test in the same
  // process.
  void SetUp() override { gShared.clear(); }

  // The controller path is set before the object is woken. Pass awaken as false when the test
  // needs to set a parent or choose the waking order first.
  GameObject* Make(const std::string& controller, const char* name = "Obj", bool awaken = true) {
    GameObject* o = engine.world().CreateObject(name);
    o->AddComponent<AnimProbe>();
    o->AddComponent<AnimLamp>();
    o->AddComponent<Animator>()->controller.path = controller;
    if (awaken) engine.world().Awaken(o);
    return o;
  }
  static Animator& Anim(GameObject* o) { return *o->GetComponent<Animator>(); }
  static std::vector<std::string>& Heard(GameObject* o) { return o->GetComponent<AnimProbe>()->heard; }

  // Returns every log line containing the text, so a test can check by the count that a problem
  // was told exactly once.
  std::vector<std::string> LogLines(const std::string& needle) const {
    std::vector<std::string> out;
    for (auto& l : engine.logRecords())
      if (l.line.find(needle) != std::string::npos) out.push_back(l.line);
    return out;
  }
  // One frame per length given, which lets a test end a frame at a chosen point of the clip.
  void Steps(std::initializer_list<float> dts) {
    for (float dt : dts) engine.Frame(dt);
  }
};

TEST_F(AnimationTest, TriggerIsConsumedByTheOneTransitionItFires) {
  GameObject* o = Make("controllers/chain.json");
  Animator& a = Anim(o);
  EXPECT_EQ(a.CurrentStateName(), "A");

  // A -> B and B -> C both answer "go": one trigger takes one step.
  a.SetTrigger("go");
  // Five frames rather than one: had the trigger survived its first transition, the object would
  // have gone on to C.
  Frames(engine, 5);
  EXPECT_EQ(a.CurrentStateName(), "B");
  a.SetTrigger("go");
  Frames(engine, 1);
  EXPECT_EQ(a.CurrentStateName(), "C");

  // C has no way out on "go": the trigger waits, and is used once A is reached again.
  a.SetTrigger("go");
  Frames(engine, 3);
  EXPECT_EQ(a.CurrentStateName(), "C");
  // A trigger that is set but not yet used reads as true.
  EXPECT_TRUE(a.GetBool("go"));
  a.SetTrigger("back");
  // "back" leads to A in this frame, and the waiting "go" is taken only in the next one.
  Frames(engine, 1);
  EXPECT_EQ(a.CurrentStateName(), "A");
  Frames(engine, 1);
  EXPECT_EQ(a.CurrentStateName(), "B");
  EXPECT_FALSE(a.GetBool("go"));

  // A reset trigger fires nothing.
  a.SetTrigger("go");
  a.ResetTrigger("go");
  Frames(engine, 3);
  EXPECT_EQ(a.CurrentStateName(), "B");
  EXPECT_TRUE(LogLines("chain.json").empty());
}

TEST_F(AnimationTest, FlagHoldsAcrossFramesUntilCleared) {
  GameObject* o = Make("controllers/button.json");
  Animator& a = Anim(o);
  EXPECT_EQ(a.CurrentStateName(), "Hidden");

  a.SetBool("activeAnim", true);  // Hidden has no transition on the flag
  // The flag stays set for all ten frames without being used up, unlike a trigger.
  Frames(engine, 10);
  EXPECT_EQ(a.CurrentStateName(), "Hidden");
  EXPECT_TRUE(a.GetBool("activeAnim"));

  a.SetTrigger("startAnim");
  Frames(engine, 1);
  EXPECT_EQ(a.CurrentStateName(), "Appear");
  Frames(engine, 35);  // Appear's 0.5 s end, then the flag still holds
  EXPECT_EQ(a.CurrentStateName(), "Active");
  Frames(engine, 120);  // a looping state under a held flag stays
  EXPECT_EQ(a.CurrentStateName(), "Active");
  EXPECT_TRUE(a.GetBool("activeAnim"));

  a.SetBool("activeAnim", false);
  Frames(engine, 1);
  EXPECT_EQ(a.CurrentStateName(), "Idle");
  // With the flag cleared, Idle has to stay put instead of returning to Active.
  Frames(engine, 30);
  EXPECT_EQ(a.CurrentStateName(), "Idle");

  a.SetTrigger("hidButton");
  Steps({0.1f, 0.3f});
  EXPECT_EQ(a.CurrentStateName(), "Hidden");
}

TEST_F(AnimationTest, ExitTimeEndsTheStateAndCarriesTheOvershoot) {
  GameObject* o = Make("controllers/relay.json");
  Animator& a = Anim(o);
  // First is 0.5 s: a 0.55 s frame ends it and plays 0.05 s of Second.
  engine.Frame(0.55f);
  EXPECT_EQ(a.CurrentStateName(), "Second");
  // The 0.05 s carried over is a tenth of Second, which therefore lasts 0.5 s.
  EXPECT_NEAR(a.normalizedTime(), 0.1f, 1e-4);
  EXPECT_TRUE(Heard(o).empty());  // Second's event sits at 0.1 s
  // Second moves from 0.05 s to 0.15 s and so passes its event at 0.1 s.
  engine.Frame(0.1f);
  EXPECT_EQ(Heard(o), std::vector<std::string>{"Ping"});
  // Second ends 0.35 s later; Slow runs at half speed with the 0.05 s left over.
  engine.Frame(0.4f);
  EXPECT_EQ(a.CurrentStateName(), "Slow");
  // At half speed the 0.05 s left over moves Slow's one-second clip by 0.025 s.
  EXPECT_NEAR(a.normalizedTime(), 0.025f, 1e-4);
  EXPECT_EQ(Heard(o).size(), 1u);
}

TEST_F(AnimationTest, DoorOpensByExitTimeAndClosesOnItsTrigger) {
  GameObject* o = Make("controllers/door.json");
  Animator& a = Anim(o);
  AnimLamp& image = *o->GetComponent<AnimLamp>();
  // The door fades from alpha 1 to 0 over one second, so two quarter-second frames leave 0.5.
  Steps({0.25f, 0.25f});
  EXPECT_FLOAT_EQ(image.color.a, 0.5f);
  Steps({0.25f, 0.25f});
  // The frame that reaches the clip's end plays its last pose and its event, then leaves.
  EXPECT_EQ(a.CurrentStateName(), "Open");
  EXPECT_FLOAT_EQ(image.color.a, 0.f);
  EXPECT_EQ(Heard(o), std::vector<std::string>{"Opening"});
  // The state has been left, so its closing event must not sound again while the door stands open.
  Frames(engine, 30);
  EXPECT_EQ(Heard(o).size(), 1u);

  a.SetTrigger("gameOver");
  // The trigger is taken at the start of the frame and the whole 0.25 s then plays in Closing,
  // which is why alpha is already 0.25.
  engine.Frame(0.25f);
  EXPECT_EQ(a.CurrentStateName(), "Closing");  // from a clip file
  EXPECT_FLOAT_EQ(image.color.a, 0.25f);
  engine.Frame(0.25f);
  EXPECT_EQ(Heard(o), (std::vector<std::string>{"Opening", "Closing"}));
  // Brings Closing to 1.1 s in all, past its end, so the exit to Closed happens without another
  // trigger.
  engine.Frame(0.6f);
  EXPECT_EQ(a.CurrentStateName(), "Closed");
  EXPECT_FLOAT_EQ(image.color.a, 1.f);
}

TEST_F(AnimationTest, EventsFireOnceEachTimeTheClipPassesThem) {
  struct Case {
    const char* what;
    std::vector<float> steps;
    std::vector<std::string> heard;
  };
  const std::string P = "Ping", C = "Count 7", S = "Scale 0.5", Y = "Say hi";
  // The clip loops every second and Ping sits at its very start, so it sounds on entry and again
  // at each wrap. Two frames of 0.6 s reach 1.2 s and add the second Ping; 2.1 s gives two full
  // rounds and the Ping of a third; 84 sixtieths reach 1.4 s, past the second "Count 7" but short
  // of the second "Scale 0.5".
  const Case cases[] = {
      {"frames ending on the event times", {0.25f, 0.25f, 0.25f, 0.25f}, {P, C, S, Y, P}},
      {"one frame over three events", {0.6f}, {P, C, S}},
      {"a frame across the loop's end", {0.6f, 0.6f}, {P, C, S, Y, P}},
      {"one frame over two whole loops", {2.1f}, {P, C, S, Y, P, C, S, Y, P}},
      {"sixtieths for 1.4 s", std::vector<float>(84, 1.f / 60), {P, C, S, Y, P, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case starts the clip from zero with an empty list.
    GameObject* o = Make("controllers/ticker.json", c.what);
    for (float dt : c.steps) engine.Frame(dt);
    EXPECT_EQ(Heard(o), c.heard);
    engine.world().Destroy(o);
    // A frame of no length lets the world deal with the destroyed object without moving any clip.
    engine.Frame(0);
  }
}

TEST_F(AnimationTest, EventsOfAClipThatDoesNotLoopFireOnce) {
  GameObject* o = Make("controllers/ticker.json");
  Animator& a = Anim(o);
  // Set before the first frame, so the transition comes ahead of the default state's opening Ping
  // and that is never heard.
  a.SetTrigger("once");
  // The last frame runs far beyond the clip's end: the event must not repeat, and the state stays
  // where it is.
  Steps({0.3f, 0.3f, 0.3f, 5.f});
  EXPECT_EQ(Heard(o), std::vector<std::string>{"Say end"});
  EXPECT_EQ(a.CurrentStateName(), "Once");
}

TEST_F(AnimationTest, EventsCanDriveTheirOwnAnimator) {
  // The event at 0.5 s sets the animator's own trigger by name; later events of the frame
  // still fire, and the transition follows.
  GameObject* o = Make("controllers/selfdrive.json");
  // One frame passes both the event that sets the trigger and the later Ping. The change of state
  // is checked after one more short frame.
  engine.Frame(0.7f);
  EXPECT_EQ(Heard(o), std::vector<std::string>{"Ping"});
  engine.Frame(0.01f);
  EXPECT_EQ(Anim(o).CurrentStateName(), "B");

  // An event that disables the animator ends the frame's events there, and none repeats.
  GameObject* h = Make("controllers/halting.json", "Halting");
  // The frame is long enough to reach "Count 1" as well, but Halt cuts the frame's events off
  // before it.
  engine.Frame(1.f);
  EXPECT_EQ(Heard(h), (std::vector<std::string>{"Ping", "Halt"}));
  Anim(h).SetEnabled(true);
  // After enabling, the clip goes on from where it was halted, not from the end of the long frame:
  // "Count 1" is still to come and sounds in the second of these two frames, and Halt is not
  // repeated.
  engine.Frame(0.1f);
  EXPECT_EQ(Heard(h), (std::vector<std::string>{"Ping", "Halt"}));
  engine.Frame(0.2f);
  EXPECT_EQ(Heard(h), (std::vector<std::string>{"Ping", "Halt", "Count 1"}));
}

TEST_F(AnimationTest, StateLengthIsTheClipsOverTheSpeed) {
  GameObject* door = Make("controllers/door.json", "Door");
  EXPECT_FLOAT_EQ(Anim(door).CurrentStateLength(), 1.f);
  Anim(door).speed = 2;
  EXPECT_FLOAT_EQ(Anim(door).CurrentStateLength(), 0.5f);
  // Dividing by a speed of zero would give no usable length, so the clip's own one second is
  // reported.
  Anim(door).speed = 0;  // a held state still reports its clip
  EXPECT_FLOAT_EQ(Anim(door).CurrentStateLength(), 1.f);

  GameObject* relay = Make("controllers/relay.json", "Relay");
  // The clip lasts one second, and 1 / 0.5 gives 2.
  Anim(relay).Play("Slow");  // a state speed of 0.5 doubles it
  EXPECT_FLOAT_EQ(Anim(relay).CurrentStateLength(), 2.f);

  GameObject* chain = Make("controllers/chain.json", "Chain");
  EXPECT_FLOAT_EQ(Anim(chain).CurrentStateLength(), 0.f);  // empty state
  // An empty controller path is allowed: the animator is simply idle and reports a length of zero.
  GameObject* none = Make("", "None");
  EXPECT_TRUE(Anim(none).idle());
  EXPECT_FLOAT_EQ(Anim(none).CurrentStateLength(), 0.f);
}

TEST_F(AnimationTest, DisabledAnimatorHoldsItsPoseAndFiresNothing) {
  GameObject* o = Make("controllers/ticker.json", "Ticker");
  GameObject* lamp = Make("controllers/lamp.json", "Lamp");
  // The controller has tracks for a child named Bulb, so the lamp is given one.
  engine.world().CreateObject("Bulb", lamp);
  Animator& t = Anim(o);
  Animator& l = Anim(lamp);
  // The lamp turns 90 degrees a second, so 0.1 s gives 9.
  engine.Frame(0.1f);
  EXPECT_EQ(Heard(o), std::vector<std::string>{"Ping"});
  EXPECT_FLOAT_EQ(lamp->transform.localRotation, 9.f);

  t.SetEnabled(false);
  l.SetEnabled(false);
  lamp->transform.localRotation = 5;  // the game's own change stands while the animator is off
  Steps({1.f, 1.f, 1.f});
  EXPECT_EQ(Heard(o), std::vector<std::string>{"Ping"});
  EXPECT_FLOAT_EQ(lamp->transform.localRotation, 5.f);

  // Back on, both go on from where they stopped.
  t.SetEnabled(true);
  l.SetEnabled(true);
  // Both clips stood at 0.1 s and now reach 0.3 s: 27 degrees for the lamp, and past "Count 7" for
  // the ticker. The three seconds spent disabled do not count, and the rotation of 5 set meanwhile
  // is overwritten.
  engine.Frame(0.2f);
  EXPECT_EQ(Heard(o), (std::vector<std::string>{"Ping", "Count 7"}));
  EXPECT_FLOAT_EQ(lamp->transform.localRotation, 27.f);

  // Time scale 0 stops them too, unless an animator runs on unscaled time.
  engine.time().timeScale = 0;
  l.unscaledTime = true;
  // The lamp goes from 0.3 s to 0.8 s on unscaled time, which makes 72 degrees; the ticker, on
  // scaled time, hears nothing new.
  engine.Frame(0.5f);
  EXPECT_EQ(Heard(o).size(), 2u);
  EXPECT_FLOAT_EQ(lamp->transform.localRotation, 72.f);
}

TEST_F(AnimationTest, TracksDriveChildrenAndComponentFields) {
  engine.LoadSceneFileNow(engine.AssetPath("scenes/lamp.json"));
  GameObject* lamp = engine.world().Find("Lamp");
  ASSERT_NE(lamp, nullptr);
  GameObject* bulb = lamp->FindChild("Bulb");
  GameObject* spark = lamp->FindChild("Bulb/Spark");
  AnimLamp& own = *lamp->GetComponent<AnimLamp>();
  AnimLamp& bulbs = *bulb->GetComponent<AnimLamp>();
  struct Row {
    float t;
    const char* picture;
    bool sparkOn;
    float glow;
  };
  // At each quarter of the clip: linear tracks, the z kept by a two-value position, the stepped
  // picture and activation switching at their keys.
  const Row rows[] = {{0.25f, "art/a.svg", false, 5}, {0.5f, "art/b.svg", true, 10}, {0.75f, "art/b.svg", true, 5}};
  // The frames add up, so after each one the clip stands at the row's t.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t);
    engine.Frame(0.25f);
    EXPECT_EQ(bulb->transform.localPosition, Vec3(2 * r.t, 4 * r.t, 3));
    EXPECT_EQ(bulb->transform.localScale, Vec3(1 + 2 * r.t, 1 + 2 * r.t, 1 + 2 * r.t));
    EXPECT_FLOAT_EQ(lamp->transform.localRotation, 90 * r.t);
    EXPECT_EQ(own.color, Color(1, 1 - r.t, 1 - r.t, 1 - r.t));
    EXPECT_EQ(bulbs.rim, Color(r.t, 0, 0, 1));  // a three-value colour keeps the alpha
    EXPECT_FLOAT_EQ(bulbs.glow, r.glow);
    EXPECT_EQ(own.sprite.path, r.picture);
    EXPECT_EQ(spark->activeSelf(), r.sparkOn);
  }
  // Past the end of the looping clip it starts over.
  engine.Frame(0.5f);
  // 0.75 s and 0.5 s come to 1.25 s, a quarter into the second round, so picture and spark are
  // back as in the first row.
  EXPECT_EQ(own.sprite.path, "art/a.svg");
  EXPECT_FALSE(spark->activeSelf());
  EXPECT_TRUE(LogLines("lamp.json").empty());

  // The state shows in the dump, and a copy of the object reads its own dump-time fields back.
  nlohmann::json dump = engine.Dump();
  // Without this flag the test would pass unnoticed if the dump held no object at this path.
  bool found = false;
  for (auto& obj : dump["objects"])
    if (obj["path"] == "Lamp") {
      found = true;
      EXPECT_EQ(obj["components"]["Animator"]["state"], "Glow");
      EXPECT_EQ(obj["components"]["Animator"]["controller"], "controllers/lamp.json");
    }
  EXPECT_TRUE(found);
  // Copies the live lamp, whose clip stands at 0.25 s. After half a second the copy's bulb is at
  // (1, 2, 3), the pose for 0.5 s, so the copy's clip began at zero and did not take over the
  // original's time.
  TemplateRef copyOf;
  copyOf.object = ObjectRef(lamp);
  GameObject* copy = engine.world().Instantiate(copyOf, Vec3(5, 0, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Anim(copy).CurrentStateName(), "Glow");
  engine.Frame(0.5f);
  EXPECT_EQ(copy->FindChild("Bulb")->transform.localPosition, Vec3(1, 2, 3));
}

TEST_F(AnimationTest, UnresolvedTrackTargetsLogOnceAndTheOtherTracksPlay) {
  GameObject* o = Make("controllers/strays.json");
  for (int i = 0; i < 3; ++i) {
    // Play enters the state from its start each round, which is why x ends at 0.5 after half a
    // second and not further along.
    Anim(o).Play("Only");  // every entry resolves again, but tells only once
    Steps({0.25f, 0.25f});
  }
  EXPECT_FLOAT_EQ(o->transform.localPosition.x, 0.5f);
  auto lines = LogLines("strays.json");
  // Two broken tracks give two lines over three entries, each naming the track by its index and
  // the name that could not be found.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("states.Only.clip.tracks[0]"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("'Missing'"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("states.Only.clip.tracks[1]"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("'nope'"), std::string::npos) << lines[1];
}

TEST_F(AnimationTest, UnknownNamesLogOncePerControllerAndDoNothing) {
  GameObject* a = Make("controllers/chain.json", "First");
  GameObject* b = Make("controllers/chain.json", "Second");
  // Three rounds on two animators make twelve uses of "nope", by setting and by reading, yet a
  // single line is expected because both share one controller.
  for (int i = 0; i < 3; ++i) {
    Anim(a).SetTrigger("nope");
    Anim(b).SetTrigger("nope");
    Anim(b).SetBool("nope", true);
    EXPECT_FALSE(Anim(a).GetBool("nope"));
    Anim(a).SetBool("go", true);  // a trigger is no flag
    Anim(a).Play("Nowhere");
  }
  Frames(engine, 3);
  // Setting "go" as a flag must not fire the transition that waits for the trigger "go".
  EXPECT_EQ(Anim(a).CurrentStateName(), "A");
  auto nope = LogLines("'nope'");
  ASSERT_EQ(nope.size(), 1u);
  EXPECT_NE(nope[0].find("controllers/chain.json"), std::string::npos) << nope[0];
  EXPECT_EQ(LogLines("'go' is a trigger").size(), 1u);
  EXPECT_EQ(LogLines("'Nowhere'").size(), 1u);

  // An event nobody answers is told once, however often the clip passes it.
  Make("controllers/silent.json", "Silent");
  // Enough frames for the event to come round more than once.
  Frames(engine, 150);
  EXPECT_EQ(LogLines("NobodyHasThis").size(), 1u);
}

TEST_F(AnimationTest, BrokenControllerFilesLogOnceAndLeaveTheAnimatorIdle) {
  struct Case {
    const char* file;
    const char* says;
  };
  const Case cases[] = {
      {"controllers/broken_json.json", "not valid JSON"},
      {"controllers/broken_to.json", "transitions[0].to: no state 'Bee'"},
      {"controllers/broken_keys.json", "clips.blink.tracks[0].keys[1]: key times must not go back"},
      {"controllers/broken_property.json", "states.A.clip.tracks[0].property: unknown property 'colour'"},
      {"controllers/broken_component.json", "unknown behaviour type 'NoSuchRenderer'"},
      {"controllers/broken_clipfile.json", "states.A.clip: clip file"},
      {"controllers/broken_default.json", "default: several states"},
      {"controllers/broken_trigger_kind.json", "transitions[0].trigger: 'lit' is a flag"},
      {"controllers/not_there.json", "not found"},
  };
  // Two objects use each broken file, but only one line may appear, and it names 'Broken', the
  // first to ask for the file. The twin must be idle without a message of its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GameObject* o = Make(c.file, "Broken");
    GameObject* twin = Make(c.file, "Twin");
    Animator& a = Anim(o);
    EXPECT_TRUE(a.idle());
    // Calls on an idle animator have to be harmless and add no line about the file, which the
    // count below also checks.
    a.SetTrigger("go");
    a.SetBool("lit", true);
    Frames(engine, 5);
    EXPECT_EQ(a.CurrentStateName(), "");
    EXPECT_FLOAT_EQ(a.CurrentStateLength(), 0.f);
    // Leaves the bare file name to search for: "controllers/broken_to.json" becomes
    // "broken_to.json".
    const std::string name = std::string(c.file).substr(std::string("controllers/").size());
    auto lines = LogLines(name);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Animator on 'Broken'"), std::string::npos) << lines[0];
    engine.world().Destroy(o);
    engine.world().Destroy(twin);
  }
  Frames(engine, 1);
}

TEST_F(AnimationTest, DeactivatingTheObjectStartsItAfreshButDisablingDoesNot) {
  GameObject* parent = engine.world().CreateObject("Panel");
  // Left asleep so that it can be put under the panel first; waking the panel then wakes both.
  GameObject* o = Make("controllers/button.json", "Button", false);
  o->SetParent(parent);
  engine.world().Awaken(parent);
  Animator& a = Anim(o);
  // Brings the button to Active with the flag held, a state clearly different from its start. A
  // failed ASSERT leaves only this lambda, not the whole test.
  auto toActive = [&] {
    a.SetTrigger("startAnim");
    a.SetBool("activeAnim", true);
    Frames(engine, 40);
    ASSERT_EQ(a.CurrentStateName(), "Active");
  };

  toActive();
  a.SetEnabled(false);
  Frames(engine, 5);
  a.SetEnabled(true);
  // Disabling the component keeps both the state and the parameters.
  EXPECT_EQ(a.CurrentStateName(), "Active");
  EXPECT_TRUE(a.GetBool("activeAnim"));

  o->SetActive(false);
  Frames(engine, 5);
  o->SetActive(true);
  // Checked without running a frame: the restart belongs to the activation itself, and it clears
  // the parameters too.
  EXPECT_EQ(a.CurrentStateName(), "Hidden");
  EXPECT_FALSE(a.GetBool("activeAnim"));

  toActive();
  // Off and on again with no frame between must still count as a fresh start.
  parent->SetActive(false);  // through the parent as well
  parent->SetActive(true);
  EXPECT_EQ(a.CurrentStateName(), "Hidden");
  // Had the old flag or trigger survived, these frames would carry the button out of Hidden.
  Frames(engine, 10);
  EXPECT_EQ(a.CurrentStateName(), "Hidden");
}

TEST_F(AnimationTest, AnimatorsAdvanceInTheOrderTheyWereMade) {
  GameObject* first = Make("controllers/ticker.json", "First", false);
  GameObject* second = Make("controllers/ticker.json", "Second", false);
  // Second is woken before First, yet First has to be heard first, so it is the order of creation
  // that counts.
  engine.world().Awaken(second);  // woken out of order
  engine.world().Awaken(first);
  engine.Frame(0.3f);
  // Each animator plays out all its events of the frame before the next one begins; the calls are
  // not interleaved by clip time.
  EXPECT_EQ(gShared, (std::vector<std::string>{"First: Ping", "First: Count 7", "Second: Ping", "Second: Count 7"}));
  EXPECT_EQ(engine.Service<AnimationSystem>().animatorCount(), 2u);
  engine.world().Destroy(first);
  // The destroyed animator is gone from the service's count once another frame has run.
  engine.Frame(0.01f);
  EXPECT_EQ(engine.Service<AnimationSystem>().animatorCount(), 1u);
}

TEST_F(AnimationTest, SampleBlinkControllerFadesASprite) {
  wbtest::TempDir d;
  // A second engine runs on the game's own assets instead of the fixtures, so this test breaks
  // when the sample controller is changed.
  Engine game(wbtest::FixtureConfig(WB_SOURCE_ASSETS, d.path()));
  GameObject* o = game.world().CreateObject("Blinker");
  auto* sprite = o->AddComponent<SpriteRenderer>();
  auto* a = o->AddComponent<Animator>();
  a->controller.path = "controllers/sample_blink.json";
  game.world().Awaken(o);
  game.Frame(0.25f);
  EXPECT_EQ(a->CurrentStateName(), "Blink");
  EXPECT_FLOAT_EQ(sprite->color.a, 0.6f);
  // Clearing the flag leads to Still within one frame, where the sprite is fully opaque again.
  a->SetBool("blink", false);
  game.Frame(0.1f);
  EXPECT_EQ(a->CurrentStateName(), "Still");
  EXPECT_FLOAT_EQ(sprite->color.a, 1.f);
  a->SetTrigger("flash");
  game.Frame(0.15f);
  EXPECT_EQ(a->CurrentStateName(), "Flash");
  EXPECT_FLOAT_EQ(o->transform.localScale.x, 1.2f);
  EXPECT_FLOAT_EQ(sprite->color.g, 0.3f);
  // Flash has now had 0.35 s, which takes it past its end: it returns to Still without a trigger,
  // and the scale goes back to 1.
  game.Frame(0.2f);
  EXPECT_EQ(a->CurrentStateName(), "Still");
  EXPECT_FLOAT_EQ(o->transform.localScale.x, 1.f);
  // No line may mention the sample, so it has to load and play without a complaint.
  for (auto& l : game.logRecords()) EXPECT_EQ(l.line.find("sample_blink"), std::string::npos) << l.line;
}

}  // namespace
