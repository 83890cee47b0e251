// Tests of template copies taken back after their destroy and made new again in place.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine.hpp"
#include "platform/scene_io.hpp"
#include "platform/template_pool.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::Frames;
using wbtest::TempDir;

namespace {

// Shared by every probe, so it shows the order of calls across objects and not just within one.
// The fixture empties it before each test.
std::vector<std::string> gCalls;

// Carries a field of each kind a copy may have to restore: plain values, a list, references to a
// behaviour and to an object, and a template name. Its callbacks write to gCalls.
class PoolProbe : public Behaviour {
  WB_BEHAVIOUR(PoolProbe, Behaviour)
 public:
  int counter = 0;
  std::string label;
  std::vector<int> numbers;
  Ref<PoolProbe> peer;
  ObjectRef target;
  TemplateRef spawn;
  int seenAwake = 0;  // not a field: a reused copy must start it again from zero
  // The names given here are the keys the templates use in their JSON. The base class adds its own
  // fields first.
  void Fields(FieldVisitor& v) override {
    Super::Fields(v);
    v("counter", counter);
    v("label", label);
    v("numbers", numbers);
    v("peer", peer);
    v("target", target);
    v("spawn", spawn);
  }
  void Awake() override {
    ++seenAwake;
    gCalls.push_back("Awake " + gameObject().name);
  }
  void Start() override { gCalls.push_back("Start " + gameObject().name); }
  void OnDestroy() override { gCalls.push_back("OnDestroy " + gameObject().name); }
};
WB_REGISTER(PoolProbe)

class PoolMark : public Behaviour {
  WB_BEHAVIOUR(PoolMark, Behaviour)
};
WB_REGISTER(PoolMark)

constexpr const char* kPair = R"({"name": "Pair", "tag": "pair", "layer": 8, "scale": [2, 2, 1],
    "components": [{"type": "PoolProbe", "label": "outer", "numbers": [3, 1, 4], "peer": "#Inner", "target": "#Inner"}],
    "children": [{"name": "Inner", "position": [0, 1], "components": [{"type": "PoolProbe", "label": "inner"}]}]})";

// The directories are declared before the engine because its configuration takes their paths.
// Members are destroyed in reverse, so the directories also outlive the engine.
class TemplatePoolTest : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  TempDir data, assets;
  Engine engine{wbtest::FixtureConfig(assets.path(), data.path())};
  TemplateRef pair{"templates/pair.json", {}};

  // The template must be on disk before a test spawns it. The scene names no template, so loading
  // it readies no spare and the first copy is built from the file.
  void Load() {
    assets.Write("templates/pair.json", kPair);
    engine.LoadSceneFileNow(assets.Write("scene.json", R"({"objects": [{"name": "Ground"}]})"));
  }
  GameObject* Spawn(Vec3 at = {}) { return engine.world().Instantiate(pair, at, 0); }
  // Destroying takes effect with the frame that follows, and only then can the copy be parked.
  // Afterwards the pointer is good for comparing addresses, not for reading the object.
  void Gone(GameObject* o) {
    engine.world().Destroy(o);
    Frames(engine, 1);
  }
};

TEST_F(TemplatePoolTest, AReusedCopyIsTheTemplateAgainWhateverPlayDidToIt) {
  Load();
  GameObject* first = Spawn({1, 2, 0});
  ASSERT_NE(first, nullptr);
  // Taken before any frame has run, as is the dump of the second copy, so both show the same
  // moment of a copy's life.
  const json fresh = WriteObject(*first, WriteMode::Dump);

  // Play changes everything a copy has.
  auto* p = first->GetComponent<PoolProbe>();
  // The counter is absent from the template, so only a return to the type's default can bring it
  // back to 0. The list grows from three numbers to six, so leftovers would show too.
  p->counter = 7;
  p->label = "a much longer label than the template had";
  p->numbers = {9, 9, 9, 9, 9, 9};
  p->peer.Reset();
  p->SetEnabled(false);
  first->name = "Renamed";
  first->tag = "other";
  first->layer = 3;
  first->transform.localScale = {5, 5, 5};
  first->transform.localRotation = 45;
  GameObject* inner = first->FindChild("Inner");
  inner->SetActive(false);
  inner->transform.localPosition = {4, 4, 4};
  // Made while the child is alive, so that it can be seen to turn empty when the child is parked.
  ObjectRef oldInner(inner);
  Gone(first);
  EXPECT_FALSE(oldInner) << "a parked object's handles read empty";
  // Parked counts objects, not copies: Pair and its child Inner are two. More are allowed, as the
  // pool may add spares of its own.
  EXPECT_GE(engine.world().pools().Parked(), 2u);

  // Drops the calls of the first life, OnDestroy among them, so that the list below holds just
  // those of the second.
  gCalls.clear();
  GameObject* again = Spawn({1, 2, 0});
  ASSERT_EQ(again, first) << "the parked copy is taken again";
  EXPECT_EQ(WriteObject(*again, WriteMode::Dump), fresh);
  auto* q = again->GetComponent<PoolProbe>();
  GameObject* newInner = again->FindChild("Inner");
  ASSERT_NE(newInner, nullptr);
  EXPECT_EQ(q->peer.object(), newInner) << "a reference inside the copy names the copy's own child";
  EXPECT_EQ(q->peer.get(), newInner->GetComponent<PoolProbe>());
  EXPECT_EQ(q->target.get(), newInner);
  EXPECT_EQ(q->seenAwake, 1) << "members the fields leave out start from the type's defaults";
  EXPECT_TRUE(newInner->activeInHierarchy());
  // The root stands at (1, 2, 0) with scale 2 and the child at (0, 1) within it, so y is 2 + 2 * 1
  // = 4. The scale of 5, the turn of 45 and the child's moved position would each give another
  // place.
  EXPECT_EQ(newInner->transform.position(), Vec3(1, 4, 0));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Awake Pair", "Awake Inner"}));
  // Instantiate wakes the copy at once, but Start waits for the first frame.
  Frames(engine, 1);
  EXPECT_EQ(gCalls.back(), "Start Inner") << "a reused copy starts like a fresh one";
  EXPECT_EQ(engine.world().Find("Pair"), again);
}

// Two parked copies of one template must not be mixed up: each root's reference has to lead to its
// own child, not to the child of the other copy.
TEST_F(TemplatePoolTest, CopiesInPlayAtOnceEachHaveTheirOwn) {
  Load();
  GameObject* a = Spawn();
  GameObject* b = Spawn();
  ASSERT_NE(a, b);
  Gone(a);
  Gone(b);
  GameObject* c = Spawn({0, 0, 0});
  GameObject* d = Spawn({3, 0, 0});
  ASSERT_NE(c, d);
  EXPECT_EQ(c->GetComponent<PoolProbe>()->peer.object(), c->FindChild("Inner"));
  EXPECT_EQ(d->GetComponent<PoolProbe>()->peer.object(), d->FindChild("Inner"));
  EXPECT_EQ(d->FindChild("Inner")->transform.position(), Vec3(3, 2, 0));
}

TEST_F(TemplatePoolTest, ASpareLeavesTheHandlesOfLaterObjectsAsTheyWouldHaveBeen) {
  Load();
  GameObject* x = engine.world().CreateObject("X");
  // Kept now because the object can't be asked once it is gone.
  const uint32_t freed = x->id();
  Gone(x);
  assets.Write("templates/other.json", R"({"name": "Other", "children": [{"name": "A"}, {"name": "B"}]})");
  // Building this spare makes three objects. If they used up the freed id, the next object in play
  // would get a different one, and the check below would fail.
  ASSERT_TRUE(engine.world().pools().Spare("templates/other.json"));
  EXPECT_EQ(engine.world().CreateObject("Y")->id(), freed);
  EXPECT_EQ(engine.world().Find("Other"), nullptr) << "a spare is not in the world";
}

TEST_F(TemplatePoolTest, ACopyGivenAnotherComponentIsNotReused) {
  Load();
  GameObject* a = Spawn();
  // The template knows nothing of this component, so a reused copy would still carry it and have
  // two components instead of one.
  a->AddComponent<PoolMark>();
  Gone(a);
  GameObject* b = Spawn();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetComponent<PoolMark>(), nullptr);
  EXPECT_EQ(b->components().size(), 1u);
}

TEST_F(TemplatePoolTest, TemplatesAPoolCannotKeepAreBuiltFromTheFileEveryTime) {
  struct Case {
    const char* name;
    const char* text;
    size_t missingPerCopy;  // what every fresh build says, again each time
  };
  const Case cases[] = {
      {"a missing asset", R"({"name": "T", "components": [{"type": "Animator", "controller": "nowhere.json"}]})", 1},
      {"a reference out of the copy", R"({"name": "T", "components": [{"type": "PoolProbe", "target": "@0.1"}]})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own engine, so neither log lines nor parked copies carry over from the
    // case before.
    TempDir data2, assets2;
    Engine e(wbtest::FixtureConfig(assets2.path(), data2.path()));
    assets2.Write("templates/t.json", c.text);
    e.LoadSceneFileNow(assets2.Write("scene.json", R"({"objects": [{"name": "Ground"}]})"));
    TemplateRef t{"templates/t.json", {}};
    // Repeated because a pool could build the first copy properly and go wrong only on later ones,
    // for instance by handing out a parked copy that no longer reports its missing asset.
    for (int round = 0; round < 3; ++round) {
      // Only lines logged from here on are counted, so each round must bring its own complaint.
      const size_t before = e.logRecords().size();
      GameObject* o = e.world().Instantiate(t, Vec3(), 0);
      ASSERT_NE(o, nullptr);
      size_t missing = 0;
      for (size_t i = before; i < e.logRecords().size(); ++i)
        missing += e.logRecords()[i].line.find("missing") != std::string::npos;
      EXPECT_EQ(missing, c.missingPerCopy);
      e.world().Destroy(o);
      // Two frames, since a pool grows a frame after it was emptied and a spare made late would be
      // missed after one.
      Frames(e, 2);
      EXPECT_EQ(e.world().pools().Parked(), 0u);
    }
  }
}

TEST_F(TemplatePoolTest, ATemplateReadAnewIsCopiedFromItsNewContents) {
  Load();
  // Leaves a copy with the old contents parked, which must not be handed out after the change.
  Gone(Spawn());
  assets.Write("templates/pair.json", R"({"name": "Pair", "components": [{"type": "PoolProbe", "label": "new"}]})");
  // Forgets the JSON already read, so the next copy comes from the rewritten file. That one has no
  // child, so a stale copy would show by its child as well as by its label.
  engine.jsons().Clear();
  GameObject* o = Spawn();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetComponent<PoolProbe>()->label, "new");
  EXPECT_TRUE(o->children().empty());
}

TEST_F(TemplatePoolTest, ASceneLoadReadiesACopyOfEachTemplateItsBehavioursName) {
  assets.Write("templates/pair.json", kPair);
  // The scene itself names the template through the spawn field, which is why this test does not
  // use Load. Nothing here asks for a copy before the count is checked.
  engine.LoadSceneFileNow(assets.Write("scene.json", R"({"objects": [
      {"name": "Hub", "components": [{"type": "PoolProbe", "spawn": "templates/pair.json"}]}]})"));
  EXPECT_EQ(engine.world().pools().Parked(), 2u);
  EXPECT_EQ(engine.world().Find("Pair"), nullptr);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Awake Hub"})) << "a spare is never woken";
  GameObject* o = Spawn();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(engine.world().pools().Parked(), 0u) << "the first copy in play is the spare";
  // Taking the spare brought the count from 2 to 0, and these frames give the pool time to build
  // the next one.
  Frames(engine, 2);
  EXPECT_EQ(engine.world().pools().Parked(), 2u) << "an emptied pool grows a frame later";
}

// A spare's trial copy says nothing the game keeps, even when what it says makes the log let its
// oldest lines go (the kept count then falls below where the trial began).
TEST_F(TemplatePoolTest, ATrialCopyThatOverflowsTheLogLeavesNoneOfItsLines) {
  TempDir data2, assets2;
  EngineConfig cfg = wbtest::FixtureConfig(assets2.path(), data2.path());
  // Three lines are logged before the load and seven children each name a missing controller, far
  // more than four records can hold. The trial therefore pushes out lines that were there before
  // it.
  cfg.recordLimit = 4;
  Engine e(cfg);
  nlohmann::json noisy = {{"name", "Noisy"}, {"children", nlohmann::json::array()}};
  for (int i = 0; i < 7; ++i)
    noisy["children"].push_back({{"name", "C" + std::to_string(i)},
                                 {"components", {{{"type", "Animator"}, {"controller", "nowhere.json"}}}}});
  assets2.Write("templates/noisy.json", noisy.dump());
  for (int i = 0; i < 3; ++i) e.Log("before " + std::to_string(i));
  // Loading the scene sets off the trial copy, because Hub names the noisy template.
  e.LoadSceneFileNow(assets2.Write("scene.json", R"({"objects": [
      {"name": "Hub", "components": [{"type": "PoolProbe", "spawn": "templates/noisy.json"}]}]})"));
  for (const LogRecord& r : e.logRecords()) EXPECT_EQ(r.line.find("nowhere"), std::string::npos) << r.line;
  EXPECT_EQ(e.world().pools().Parked(), 0u) << "a template whose copy complains is not kept";
  // Played for real, the copy says what is wrong again.
  GameObject* o = e.world().Instantiate(TemplateRef{"templates/noisy.json", {}}, Vec3(), 0);
  ASSERT_NE(o, nullptr);
  // One kept complaint is enough, since this copy overflows the log too and its earlier lines may
  // be gone.
  bool said = false;
  for (const LogRecord& r : e.logRecords()) said = said || r.line.find("nowhere") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
