// Tests of the engine core: routines, lifecycle, destruction, scenes, templates and files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine.hpp"
#include "platform/input.hpp"
#include "platform/scene_io.hpp"
#include "platform/textfile.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::Frames;
using wbtest::TempDir;

namespace {

std::vector<std::string> gEvents;

class Probe : public Behaviour {
  WB_BEHAVIOUR(Probe, Behaviour)
 public:
  struct Step {
    int code = 0;
    std::string text;
    void Visit(FieldVisitor& v) {
      v("code", code);
      v("text", text);
    }
  };
  int counter = 0;
  float speed = 1.5f;
  std::string label;
  Vec3 offset;
  Color tint;
  ObjectRef target;
  Ref<Probe> peer;
  TemplateRef spawn;
  std::vector<int> numbers;
  std::vector<Step> steps;
  ClipRef clip;

  void Fields(FieldVisitor& v) override {
    Super::Fields(v);
    v("counter", counter);
    v("speed", speed);
    v("label", label);
    v("offset", offset);
    v("tint", tint);
    v("target", target);
    v("peer", peer);
    v("spawn", spawn);
    v("numbers", numbers);
    v("steps", steps);
    v("clip", clip);
  }
  static void Operations(Ops<Probe>& ops) {
    ops.Add("Bump", &Probe::Bump).Add("AddInt", &Probe::AddInt).Add("Say", &Probe::Say);
  }
  void Bump() { ++counter; }
  void AddInt(int n) { counter += n; }
  void Say(const std::string& s) { label = s; }

  void Awake() override { gEvents.push_back("Awake " + gameObject().name); }
  void OnEnable() override { gEvents.push_back("OnEnable " + gameObject().name); }
  void OnDisable() override { gEvents.push_back("OnDisable " + gameObject().name); }
  void Start() override { gEvents.push_back("Start " + gameObject().name); }
  void Update() override {
    if (label == "log-updates") gEvents.push_back("Update " + gameObject().name);
  }
  void OnDestroy() override { gEvents.push_back("OnDestroy " + gameObject().name); }

  // Counts its steps: one at once, one after `seconds`, one a frame later.
  Routine Counting(double seconds) {
    ++counter;
    co_await Wait(seconds);
    ++counter;
    co_await NextFrame();
    ++counter;
  }
  // Destroys its own object and checks it is still there within the call.
  Routine SelfDestruct(bool* stillThere) {
    co_await NextFrame();
    gameObject().world().Destroy(&gameObject());
    *stillThere = gameObject().world().Find(gameObject().name) != nullptr;
    co_await NextFrame();
    ++counter;  // never reached: the object is gone
  }
};
WB_REGISTER(Probe)

// A small family for type lookups: Probe <- LoudProbe, and Quiet beside them.
class LoudProbe : public Probe {
  WB_BEHAVIOUR(LoudProbe, Probe)
};
WB_REGISTER(LoudProbe)
class Quiet : public Behaviour {
  WB_BEHAVIOUR(Quiet, Behaviour)
};
WB_REGISTER(Quiet)

// Update comes from the type itself or from a base between it and Behaviour.
class Counter : public Behaviour {
  WB_BEHAVIOUR(Counter, Behaviour)
 public:
  int updates = 0;
  void Update() override { ++updates; }
};
WB_REGISTER(Counter)
class HeirCounter : public Counter {
  WB_BEHAVIOUR(HeirCounter, Counter)
};
WB_REGISTER(HeirCounter)

// Frame steps that log their turn; the early kind declares a lower frame order.
class LateLogger : public Behaviour {
  WB_BEHAVIOUR(LateLogger, Behaviour)
 public:
  void Update() override { gEvents.push_back("late " + gameObject().name); }
};
WB_REGISTER(LateLogger)
class EarlyLogger : public Behaviour {
  WB_BEHAVIOUR(EarlyLogger, Behaviour)
 public:
  static constexpr int kFrameOrder = -1;
  void Update() override { gEvents.push_back("early " + gameObject().name); }
};
WB_REGISTER(EarlyLogger)

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { gEvents.clear(); }
  TempDir data, assets;
  Engine engine{wbtest::FixtureConfig(assets.path(), data.path())};
  GameObject* MakeProbe(const std::string& name) {
    GameObject* o = engine.world().CreateObject(name);
    o->AddComponent<Probe>();
    engine.world().Awaken(o);
    return o;
  }
};

TEST_F(CoreTest, RoutineFirstStepRunsAtOnceAndWaitsFollowTimeScale) {
  struct Case {
    float timeScale;
    double wait;
    int framesUntilSecondStep;  // at 60 frames per second
  };
  // 0.15 s is nine frames at full speed; at half speed the same wait takes eighteen.
  for (Case c : {Case{1.f, 0.15, 9}, Case{0.5f, 0.15, 18}, Case{1.f, 0.0, 1}}) {
    GameObject* o = MakeProbe("p");
    auto* p = o->GetComponent<Probe>();
    engine.time().timeScale = c.timeScale;
    p->StartRoutine(p->Counting(c.wait));
    EXPECT_EQ(p->counter, 1) << "the first step runs inside StartRoutine";
    Frames(engine, c.framesUntilSecondStep - 1);
    EXPECT_EQ(p->counter, 1) << "scale " << c.timeScale << " wait " << c.wait;
    Frames(engine, 1);
    EXPECT_EQ(p->counter, 2) << "scale " << c.timeScale << " wait " << c.wait;
    Frames(engine, 1);
    EXPECT_EQ(p->counter, 3);
    engine.world().Destroy(o);
    engine.time().timeScale = 1;
    Frames(engine, 1);
  }
}

// Lookups go by registered type: a derived behaviour answers for its bases, never the other
// way, and a destroyed one answers for nothing.
TEST_F(CoreTest, ComponentLookupsFollowTheTypeChain) {
  GameObject* o = engine.world().CreateObject("family");
  Quiet* quiet = o->AddComponent<Quiet>();
  LoudProbe* loud = o->AddComponent<LoudProbe>();
  engine.world().Awaken(o);
  EXPECT_EQ(o->GetComponent<Probe>(), loud);
  EXPECT_EQ(o->GetComponent<LoudProbe>(), loud);
  EXPECT_EQ(o->GetComponent<Quiet>(), quiet);
  EXPECT_EQ(o->GetComponent<Behaviour>(), quiet);  // the first of all

  GameObject* plain = MakeProbe("plain");
  EXPECT_EQ(plain->GetComponent<LoudProbe>(), nullptr);
  EXPECT_EQ(plain->GetComponent<Quiet>(), nullptr);
  EXPECT_NE(plain->GetComponent<Probe>(), nullptr);

  std::vector<Probe*> probes;
  engine.world().FindObjectsOfType<Probe>(probes);
  EXPECT_EQ(probes, (std::vector<Probe*>{loud, plain->GetComponent<Probe>()}));
  std::vector<LoudProbe*> louds;
  o->GetComponentsInChildren<LoudProbe>(louds);
  EXPECT_EQ(louds, std::vector<LoudProbe*>{loud});

  engine.world().Destroy(o);
  engine.Frame(1.f / 60);
  probes.clear();
  engine.world().FindObjectsOfType<Probe>(probes);
  EXPECT_EQ(probes, std::vector<Probe*>{plain->GetComponent<Probe>()});
}

// Only types with an Update are visited each frame; one inherited counts as its own.
TEST_F(CoreTest, UpdatesReachEveryTypeThatHasOne) {
  EXPECT_FALSE(Quiet::StaticType().updates);
  EXPECT_TRUE(Counter::StaticType().updates);
  EXPECT_TRUE(HeirCounter::StaticType().updates);
  GameObject* o = engine.world().CreateObject("counters");
  o->AddComponent<Quiet>();
  auto* heir = o->AddComponent<HeirCounter>();
  auto* plain = o->AddComponent<Counter>();
  engine.world().Awaken(o);
  Frames(engine, 3);
  EXPECT_EQ(heir->updates, 3);
  EXPECT_EQ(plain->updates, 3);
  plain->SetEnabled(false);
  Frames(engine, 2);
  EXPECT_EQ(plain->updates, 3) << "a disabled one is skipped";
  EXPECT_EQ(heir->updates, 5);
}

TEST_F(CoreTest, TimeScaleZeroFreezesWaitsButNotFrames) {
  auto* p = MakeProbe("p")->GetComponent<Probe>();
  engine.time().timeScale = 0;
  p->StartRoutine(p->Counting(0.1));
  Frames(engine, 600);
  EXPECT_EQ(p->counter, 1);
  engine.time().timeScale = 1;
  Frames(engine, 6);
  EXPECT_EQ(p->counter, 2);
}

TEST_F(CoreTest, DeactivationStopsRoutinesForGood) {
  GameObject* o = MakeProbe("p");
  auto* p = o->GetComponent<Probe>();
  p->StartRoutine(p->Counting(0.05));
  o->SetActive(false);
  Frames(engine, 10);
  o->SetActive(true);
  Frames(engine, 10);
  EXPECT_EQ(p->counter, 1);
  EXPECT_EQ(engine.routines().Running(), 0u);
  // An inactive object cannot start one.
  o->SetActive(false);
  p->StartRoutine(p->Counting(0));
  EXPECT_EQ(p->counter, 1);
}

TEST_F(CoreTest, StoppedRoutineHandleIsHarmless) {
  auto* p = MakeProbe("p")->GetComponent<Probe>();
  RoutineHandle h = p->StartRoutine(p->Counting(0.05));
  p->StopRoutine(h);
  p->StopRoutine(h);  // twice, and after the slot is reused
  RoutineHandle other = p->StartRoutine(p->Counting(0.05));
  p->StopRoutine(h);
  Frames(engine, 10);
  EXPECT_EQ(p->counter, 1 + 3) << "the second routine is not stopped through the old handle";
  p->StopRoutine(other);
}

TEST_F(CoreTest, DestroyTakesEffectAfterTheCall) {
  GameObject* o = MakeProbe("doomed");
  auto* p = o->GetComponent<Probe>();
  ObjectRef ref(o);
  Ref<Probe> pref(p);
  bool stillThere = false;
  p->StartRoutine(p->SelfDestruct(&stillThere));
  Frames(engine, 1);
  EXPECT_TRUE(stillThere);
  EXPECT_FALSE(ref) << "gone once the routine step that destroyed it returned";
  EXPECT_FALSE(pref);
  EXPECT_EQ(pref.get(), nullptr);
  EXPECT_EQ(engine.world().Find("doomed"), nullptr);
  EXPECT_EQ(gEvents.back(), "OnDestroy doomed");
  Frames(engine, 2);  // the routine never resumes on freed memory (ASan would tell)
}

TEST_F(CoreTest, DelayedDestroyFollowsGameTime) {
  GameObject* o = MakeProbe("later");
  ObjectRef ref(o);
  engine.world().Destroy(o, 0.5f);
  Frames(engine, 29);
  EXPECT_TRUE(ref);
  Frames(engine, 1);
  EXPECT_FALSE(ref);
}

TEST_F(CoreTest, OperationsByNameWithEachArgumentKind) {
  GameObject* o = MakeProbe("p");
  auto* p = o->GetComponent<Probe>();
  EXPECT_TRUE(o->SendMessage("Bump"));
  OpArgs five;
  five.i = 5;
  EXPECT_TRUE(o->SendMessage("AddInt", five));
  OpArgs hello;
  hello.s = "hello";
  EXPECT_TRUE(o->SendMessage("Say", hello));
  EXPECT_FALSE(o->SendMessage("NoSuchThing"));
  EXPECT_EQ(p->counter, 6);
  EXPECT_EQ(p->label, "hello");
}

// A lower frame order runs first whenever it was made; within one order, creation order holds.
TEST_F(CoreTest, FrameStepsRunByFrameOrderThenCreationOrder) {
  EXPECT_EQ(EarlyLogger::StaticType().frameOrder, -1);
  EXPECT_EQ(LateLogger::StaticType().frameOrder, 0);
  const std::pair<const char*, bool> made[] = {{"a", false}, {"b", true}, {"c", false}, {"d", true}};
  for (auto [name, early] : made) {
    GameObject* o = engine.world().CreateObject(name);
    if (early)
      o->AddComponent<EarlyLogger>();
    else
      o->AddComponent<LateLogger>();
    engine.world().Awaken(o);
  }
  Frames(engine, 2);
  const std::vector<std::string> frame = {"early b", "early d", "late a", "late c"};
  std::vector<std::string> want = frame;
  want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(gEvents, want);
}

TEST_F(CoreTest, SceneStartCallOrder) {
  std::string file = assets.Write("order.json", R"({
    "objects": [
      {"name": "A", "components": [{"type": "Probe", "label": "log-updates"}],
       "children": [{"name": "A1", "components": [{"type": "Probe"}]}]},
      {"name": "B", "active": false, "components": [{"type": "Probe"}]},
      {"name": "C", "components": [{"type": "Probe", "enabled": false}]}
    ]})");
  engine.LoadSceneFileNow(file);
  Frames(engine, 2);
  std::vector<std::string> want = {"Awake A",  "OnEnable A", "Awake A1", "OnEnable A1", "Awake C",
                                   "Start A",  "Start A1",   "Update A", "Update A"};
  EXPECT_EQ(gEvents, want) << "inactive B is not woken; disabled C wakes but neither enables nor starts";
  gEvents.clear();
  engine.world().objects()[2]->SetActive(true);  // B
  Frames(engine, 1);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"Awake B", "OnEnable B", "Start B", "Update A"}));
}

TEST_F(CoreTest, SceneLoadKeepsSurvivorsAndReplacesTheRest) {
  std::string one = assets.Write("scenes/one.json", R"({"name": "One", "objects": [
      {"name": "Keeper", "components": [{"type": "Probe"}]}, {"name": "Local", "components": [{"type": "Probe"}]}]})");
  assets.Write("scenes/two.json", R"({"name": "Two", "objects": [{"name": "Fresh"}]})");
  engine.SetBuildList({"scenes/one.json", "scenes/two.json"});
  engine.LoadSceneFileNow(one);
  EXPECT_EQ(engine.ActiveSceneIndex(), 0) << "a file of the build list keeps its index";
  GameObject* keeper = engine.world().Find("Keeper");
  engine.world().DontDestroyOnLoad(keeper);
  auto* kp = keeper->GetComponent<Probe>();
  kp->counter = 42;
  kp->StartRoutine(kp->Counting(0.5));
  ObjectRef local(engine.world().Find("Local"));
  engine.LoadScene(1);
  EXPECT_TRUE(local) << "the load happens at the end of the frame";
  Frames(engine, 1);
  EXPECT_FALSE(local);
  EXPECT_EQ(engine.ActiveSceneIndex(), 1);
  EXPECT_EQ(engine.ActiveSceneName(), "Two");
  ASSERT_NE(engine.world().Find("Keeper"), nullptr);
  EXPECT_NE(engine.world().Find("Fresh"), nullptr);
  Frames(engine, 40);
  EXPECT_EQ(kp->counter, 42 + 3) << "the survivor keeps its state and its routine";
}

TEST_F(CoreTest, ReferencesResolveAndTemplatesCopyWithLocalReferences) {
  assets.Write("templates/pair.json", R"({"name": "Pair", "components": [{"type": "Probe", "peer": "#Inner", "label": "outer"}],
       "children": [{"name": "Inner", "position": [0, 1], "components": [{"type": "Probe", "label": "inner"}]}]})");
  std::string file = assets.Write("refs.json", R"({"objects": [
      {"id": "hub", "name": "Hub", "components": [{"type": "Probe", "target": "#spawned/Inner", "spawn": "templates/pair.json",
        "numbers": [3, 1, 4], "steps": [{"code": 101, "text": "go"}, {"code": 666}], "tint": "#FF800080"}]},
      {"name": "Spawned", "id": "spawned", "template": "templates/pair.json", "position": [5, 2],
       "override": {"Probe": {"label": "overridden"}, "Inner:Probe": {"counter": 9}}}]})");
  engine.LoadSceneFileNow(file);
  auto* hub = engine.world().Find("Hub")->GetComponent<Probe>();
  GameObject* spawned = engine.world().Find("Spawned");
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(hub->target.get(), spawned->FindChild("Inner"));
  EXPECT_EQ(spawned->GetComponent<Probe>()->label, "overridden");
  EXPECT_EQ(spawned->FindChild("Inner")->GetComponent<Probe>()->counter, 9);
  EXPECT_EQ(spawned->transform.position(), Vec3(5, 2, 0));
  EXPECT_EQ(hub->numbers, (std::vector<int>{3, 1, 4}));
  ASSERT_EQ(hub->steps.size(), 2u);
  EXPECT_EQ(hub->steps[0].text, "go");
  EXPECT_EQ(hub->steps[1].code, 666);
  EXPECT_FLOAT_EQ(hub->tint.g, 128 / 255.f);

  // A copy of a scene object points at its own child, not at the original's.
  TemplateRef fromScene{"", ObjectRef(spawned)};
  GameObject* copy = engine.world().Instantiate(fromScene, Vec3(-3, 0, 0));
  ASSERT_NE(copy, nullptr);
  auto* cp = copy->GetComponent<Probe>();
  EXPECT_EQ(cp->peer.object(), copy->FindChild("Inner"));
  EXPECT_EQ(cp->label, "overridden");
  EXPECT_EQ(copy->FindChild("Inner")->transform.position(), Vec3(-3, 1, 0));
  // A copy of the template file.
  GameObject* fresh = engine.world().Instantiate(hub->spawn, Vec3(1, 1, 0), 90);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetComponent<Probe>()->label, "outer");
  Vec3 inner = fresh->FindChild("Inner")->transform.position();
  EXPECT_NEAR(inner.x, 0, 1e-5);  // rotated a quarter turn: (0, 1) goes to (-1, 0)
  EXPECT_NEAR(inner.y, 1, 1e-5);
}

TEST_F(CoreTest, BoardRowsPlaceTemplatesOnTheirTiles) {
  assets.Write("templates/wall.json", R"({"name": "Wall", "tag": "wall", "layer": "blockingLayer"})");
  std::string file = assets.Write("board.json", R"({"objects": [{"name": "Walls"}], "board": {
      "origin": [10, 20], "parent": "#Walls",
      "rows": ["#.#", "..P"],
      "legend": {"#": "templates/wall.json", "P": {"name": "Hero", "id": "hero", "components": [{"type": "Probe"}]}}}})");
  engine.LoadSceneFileNow(file);
  GameObject* walls = engine.world().Find("Walls");
  ASSERT_EQ(walls->children().size(), 3u);
  EXPECT_EQ(walls->children()[0]->transform.position(), Vec3(10, 21, 0));
  EXPECT_EQ(walls->children()[1]->transform.position(), Vec3(12, 21, 0));
  EXPECT_EQ(walls->children()[0]->layer, 8);
  EXPECT_EQ(walls->children()[2]->name, "Hero");
  EXPECT_EQ(walls->children()[2]->transform.position(), Vec3(12, 20, 0));
}

TEST_F(CoreTest, BadSceneFilesAreRejectedWithTheirPlaceNamed) {
  struct Case {
    const char* text;
    std::vector<std::string> mustMention;
  };
  const Case cases[] = {
      {R"({"objects": [{"name": "P", "components": [{"type": "Probe", "speeed": 2}]}]})", {"bad.json", "'P'", "speeed"}},
      {R"({"objects": [{"name": "P", "components": [{"type": "Probe", "counter": "ten"}]}]})",
       {"object 'P'", "Probe.counter", "whole number"}},
      {R"({"objects": [{"name": "P", "components": [{"type": "Probe", "counter": 1.5}]}]})", {"Probe.counter"}},
      {R"({"objects": [{"name": "P", "components": [{"type": "Nope"}]}]})", {"'P'", "unknown behaviour 'Nope'"}},
      {R"({"objects": [{"name": "P", "components": [{"type": "Probe", "peer": "#Ghost"}]}]})", {"Probe.peer", "#Ghost"}},
      {R"({"objects": [{"name": "Q"}, {"name": "P", "components": [{"type": "Probe", "peer": "#Q"}]}]})",
       {"Probe.peer", "has no Probe"}},
      {R"({"objects": [{"name": "P", "components": [{"type": "Probe", "steps": [{"code": 1, "txt": "x"}]}]}]})",
       {"Probe.steps[0]", "txt"}},
      {R"({"objects": [{"name": "P", "layer": 40}]})", {"'P'", "layer"}},
      {R"({"objects": [{"name": "P", "template": "templates/none.json"}]})", {"none.json", "cannot be opened"}},
      {R"({"objects": [ {"name": "P"} )", {"bad.json", "not valid JSON"}},
      {R"({"board": {"rows": ["#?"], "legend": {"#": "templates/none.json"}}})", {"row 1, column 1"}},
  };
  for (const Case& c : cases) {
    std::string file = assets.Write("bad.json", c.text);
    engine.jsons().Clear();  // the same file name, written again
    try {
      engine.LoadSceneFileNow(file);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SceneError& e) {
      for (auto& m : c.mustMention) EXPECT_NE(std::string(e.what()).find(m), std::string::npos) << e.what();
    }
    EXPECT_TRUE(engine.world().Roots().empty()) << "no half scene left behind: " << c.text;
  }
}

TEST_F(CoreTest, TextFilesSplitLinesWithoutTheirBreaks) {
  assets.Write("local/m.json", "first\r\nsecond\n\nfourth\r\n\xC3\xA9\xCE\xB1\xD0\xB6");
  auto lines = ReadTextLines("/local/m.json");  // a leading slash is the same root
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{"first", "second", "", "fourth", "\xC3\xA9\xCE\xB1\xD0\xB6"}));
  EXPECT_EQ(SplitLines("a\n"), (std::vector<std::string>{"a"})) << "a final line break makes no extra line";
  EXPECT_FALSE(ReadTextLines("local/none.json"));
  EXPECT_NE(engine.logRecords().back().line.find("local/none.json"), std::string::npos);
}

TEST_F(CoreTest, RandomIsSeededAndStaysInItsRanges) {
  Random a, b;
  a.Seed(7);
  b.Seed(7);
  for (int i = 0; i < 1000; ++i) {
    int x = a.Range(2, 5);
    EXPECT_EQ(x, b.Range(2, 5));
    EXPECT_GE(x, 2);
    EXPECT_LT(x, 5);
    float f = a.Range(0.95f, 1.05f);
    b.Range(0.95f, 1.05f);
    EXPECT_GE(f, 0.95f);
    EXPECT_LE(f, 1.05f);
    EXPECT_LE(a.InsideUnitSphere().SqrMagnitude(), 1.f);
    b.InsideUnitSphere();
  }
  EXPECT_EQ(a.Range(3, 3), 3);
}

TEST_F(CoreTest, InputAxesSmoothTowardRawAndSnapOnReversal) {
  Input& in = Input::Get();
  in.SetAxis(InputSource::Keyboard, Axis::Horizontal, 1);
  Frames(engine, 10);  // 3 units per second: 0.5 after ten frames
  EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 1);
  EXPECT_NEAR(in.GetAxis(Axis::Horizontal), 0.5f, 1e-4);
  Frames(engine, 20);
  EXPECT_EQ(in.GetAxis(Axis::Horizontal), 1.f);
  in.SetAxis(InputSource::Keyboard, Axis::Horizontal, -1);
  Frames(engine, 1);
  EXPECT_NEAR(in.GetAxis(Axis::Horizontal), -0.05f, 1e-4) << "reversal snaps through zero";
  in.SetAxis(InputSource::Keyboard, Axis::Horizontal, 0);
  Frames(engine, 1);
  EXPECT_EQ(in.GetAxis(Axis::Horizontal), 0.f) << "exactly 0 at rest";
  // Two sources: one releasing does not cancel the other.
  in.SetButton(InputSource::Touch, Button::Submit, true);
  in.SetButton(InputSource::Keyboard, Button::Submit, true);
  Frames(engine, 1);
  in.SetButton(InputSource::Keyboard, Button::Submit, false);
  Frames(engine, 1);
  EXPECT_TRUE(in.GetButton(Button::Submit));
  in.SetButton(InputSource::Touch, Button::Submit, false);
  Frames(engine, 1);
  EXPECT_FALSE(in.GetButton(Button::Submit));
}

// Every source: pressed and let go between two frames is held in the frame after, once; a
// source restating a value it already held (a pad reports both axes on every event) is no press.
TEST_F(CoreTest, InputLatchesATapOfEverySourceForOneFrame) {
  Input& in = Input::Get();
  for (InputSource src : {InputSource::Keyboard, InputSource::Controller, InputSource::Touch, InputSource::Script}) {
    SCOPED_TRACE(int(src));
    in.SetButton(src, Button::Advice, true);
    in.SetButton(src, Button::Advice, false);
    in.SetAxis(src, Axis::Vertical, -1);
    in.SetAxis(src, Axis::Vertical, 0);
    Frames(engine, 1);
    EXPECT_TRUE(in.GetButton(Button::Advice));
    EXPECT_TRUE(in.GetButtonDown(Button::Advice));
    EXPECT_EQ(in.GetAxisRaw(Axis::Vertical), -1);
    Frames(engine, 1);
    EXPECT_FALSE(in.GetButton(Button::Advice));
    EXPECT_EQ(in.GetAxisRaw(Axis::Vertical), 0);

    in.SetAxis(src, Axis::Horizontal, 1);
    in.SetButton(src, Button::Submit, true);
    Frames(engine, 1);
    in.SetAxis(src, Axis::Horizontal, 1);
    in.SetAxis(src, Axis::Horizontal, 0);
    in.SetButton(src, Button::Submit, true);
    in.SetButton(src, Button::Submit, false);
    Frames(engine, 1);
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 0) << "held, then let go: gone with its release";
    EXPECT_FALSE(in.GetButton(Button::Submit));

    in.SetAxis(src, Axis::Horizontal, -1);  // a direction changed and let go: the latest one counts
    in.SetAxis(src, Axis::Horizontal, 1);
    in.SetAxis(src, Axis::Horizontal, 0);
    Frames(engine, 1);
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 1);
    Frames(engine, 1);
  }
}

// The one-move buffer, with a turn that takes no directions for `turn` frames after the press
// that starts it. A tap in the turn's last 0.1 s is held in the frame after the one where
// directions are taken again; an earlier tap, or any tap while directions are taken, is not kept.
TEST_F(CoreTest, ADirectionTappedLateInATurnIsHeldWhenTheNextTurnCanStart) {
  Input& in = Input::Get();
  struct Case {
    int tapAt;      // frames after the turn's first frame
    bool release;   // let go before the next frame, or held on
    int delivered;  // frame (after the turn's end) where the direction is read as held; -1 none
  } cases[] = {
      {3, true, -1},  // 0.12 s before the end: too early
      {4, true, 1},   // 0.1 s before the end
      {9, true, 1},   // in the turn's last frame
      {6, false, 0},  // held through the end: read as held there, never a second time
  };
  constexpr int kTurn = 10;  // frames without directions taken
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tapAt);
    std::vector<int> heldAt;
    for (int f = 0; f < kTurn + 4; ++f) {
      if (f == c.tapAt) in.SetAxis(InputSource::Keyboard, Axis::Vertical, 1);
      if (f == c.tapAt && c.release) in.SetAxis(InputSource::Keyboard, Axis::Vertical, 0);
      if (f == kTurn + 1) in.SetAxis(InputSource::Keyboard, Axis::Vertical, 0);
      Frames(engine, 1);
      const int afterEnd = f - kTurn;
      if (afterEnd >= 0 && in.GetAxisRaw(Axis::Vertical) != 0) heldAt.push_back(afterEnd);
      if (f >= kTurn) in.MarkReady(InputKind::Directions);  // the board waits for a direction
    }
    EXPECT_EQ(heldAt, c.delivered < 0 ? std::vector<int>{} : std::vector<int>{c.delivered});
    in.ReleaseAll(InputSource::Keyboard);
    Frames(engine, 2);
  }
  // While directions are taken a tap is read at once and not kept for later.
  in.MarkReady(InputKind::Directions);
  in.SetAxis(InputSource::Keyboard, Axis::Horizontal, -1);
  in.SetAxis(InputSource::Keyboard, Axis::Horizontal, 0);
  Frames(engine, 1);
  EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), -1);
  for (int f = 0; f < 3; ++f) {
    Frames(engine, 1);
    in.MarkReady(InputKind::Directions);
    EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 0);
  }
}

}  // namespace
