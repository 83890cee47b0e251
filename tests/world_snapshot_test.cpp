// World snapshots: every kind of declared field and the state beside them taken and put back.
#include "platform/physics.hpp"
#include "platform/world_snapshot.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::EngineTest;

namespace {

// A piece as a coming stage might add one: every kind of field, and a count of its wakings
// that is not a field.
class SnapProbe : public Behaviour {
  WB_BEHAVIOUR(SnapProbe, Behaviour)
 public:
  struct Step {
    int code = 0;
    std::string text;
    void Visit(FieldVisitor& v) {
      v("code", code);
      v("text", text);
    }
  };
  int count = 0;
  float speed = 1;
  bool flag = false;
  std::string label;
  Vec2 at;
  Vec3 offset;
  Color tint;
  ObjectRef target;
  Ref<SnapProbe> peer;
  TemplateRef spawn;
  ClipRef clip;
  std::vector<int> numbers;
  std::vector<Step> steps;
  // Not named in Fields, so a restore leaves the count running on. The test of enabling needs
  // that: a count put back with the rest could not show enables + 1.
  int enables = 0;

  // The names given here are the keys the scene text below uses, such as "count" and "peer". The
  // base class's fields are visited as well, ahead of these.
  void Fields(FieldVisitor& v) override {
    Super::Fields(v);
    v("count", count);
    v("speed", speed);
    v("flag", flag);
    v("label", label);
    v("at", at);
    v("offset", offset);
    v("tint", tint);
    v("target", target);
    v("peer", peer);
    v("spawn", spawn);
    v("clip", clip);
    v("numbers", numbers);
    v("steps", steps);
  }
  void OnEnable() override { ++enables; }
};
WB_REGISTER(SnapProbe)

const char* kScene = R"({"objects": [
  {"id": "a", "name": "A", "position": [1, 2, 0], "components": [
     {"type": "SnapProbe", "count": 3, "label": "first", "numbers": [1, 2], "peer": "#b", "target": "#b",
      "steps": [{"code": 1, "text": "one"}]},
     {"type": "BoxCollider2D"}]},
  {"id": "b", "name": "B", "position": [4, 2, 0], "components": [{"type": "SnapProbe", "label": "second"}],
   "children": [{"name": "Child", "position": [0, 1, 0]}]}
]})";

class WorldSnapshotTest : public EngineTest {
 protected:
  // The name must be in the world and carry a SnapProbe: Find's result is used without a check.
  SnapProbe* ProbeOf(const char* name) const { return engine->world().Find(name)->GetComponent<SnapProbe>(); }
  nlohmann::json Objects() { return engine->Dump()["objects"]; }
  // Storage is measured from the world as it stands at the call, so objects created earlier in a
  // test are counted. Call it after such changes, or Take may find too little room.
  WorldSnapshot Sized() {
    WorldSnapshot s;
    s.Reserve(WorldSnapshot::Measure(engine->world()));
    return s;
  }
};

TEST_F(WorldSnapshotTest, EveryFieldAndTheObjectsComeBack) {
  LoadScene("s.json", kScene);
  wbtest::Frames(*engine, 1);
  const nlohmann::json before = Objects();
  WorldSnapshot snap = Sized();
  ASSERT_TRUE(snap.Take(engine->world()));

  // This pointer is used again after the restore, so the test also relies on the snapshot writing
  // into the living behaviour instead of replacing it.
  SnapProbe* a = ProbeOf("A");
  a->count = 9;
  a->speed = 2;
  a->flag = true;
  a->label = "a much longer label than the first, past any short-string buffer";
  a->at = Vec2(5, 5);
  a->offset = Vec3(1, 1, 1);
  a->tint = Color(1, 0, 0, 1);
  a->target.Reset();
  a->peer.Reset();
  a->spawn.path = "templates/wall.json";
  a->clip.path = "sfx/step1.ogg";
  // The lists change size in both directions, numbers from two entries to four and steps from one
  // to none, so the restore has to shrink one and refill the other.
  a->numbers = {7, 8, 9, 10};
  a->steps.clear();
  GameObject* objA = engine->world().Find("A");
  objA->transform.localPosition = Vec3(3, 3, 0);
  objA->transform.localScale = Vec3(-1, 1, 1);
  objA->transform.localRotation = 90;
  objA->layer = 8;
  engine->world().Find("B/Child")->SetActive(false);
  engine->world().CreateObject("Made since");
  wbtest::Frames(*engine, 1);
  // Without a visible difference here, the equality after the restore would prove nothing.
  ASSERT_NE(before, Objects());

  snap.Restore(engine->world());
  wbtest::Frames(*engine, 1);  // the destroy of what was made since takes effect
  EXPECT_EQ(before, Objects());
  EXPECT_EQ(a->peer.get(), ProbeOf("B")) << "a typed reference binds its behaviour again";
}

// Against a base a snapshot keeps only what changed since it; put back, the objects the base
// alone recorded are the base's again, the changed ones and those made since are the snapshot's.
TEST_F(WorldSnapshotTest, ASnapshotAgainstABaseKeepsWhatChangedAndPutsBackTheWhole) {
  LoadScene("s.json", kScene);
  wbtest::Frames(*engine, 1);
  WorldSnapshot base = Sized();
  ASSERT_TRUE(base.Take(engine->world()));
  WorldSnapshot unchanged = Sized();
  ASSERT_TRUE(unchanged.Take(engine->world(), &base));
  EXPECT_FALSE(unchanged.empty()) << "a moment equal to the base is still a moment";
  EXPECT_EQ(unchanged.used().objects, 0u);

  ProbeOf("A")->count = 5;
  engine->world().Find("B/Child")->transform.localPosition = Vec3(0, 2, 0);
  // Absent from the base, so the snapshot has to hold this object whole, not as a change to
  // something recorded earlier.
  engine->world().CreateObject("Made since the base")->transform.localPosition = Vec3(7, 7, 0);
  wbtest::Frames(*engine, 1);
  const nlohmann::json atTake = Objects();
  WorldSnapshot snap = Sized();
  ASSERT_TRUE(snap.Take(engine->world(), &base));
  // B is not counted although its child moved: the child's position is local to it, and B's own
  // state still equals the base.
  EXPECT_EQ(snap.used().objects, 3u) << "A, the child and the new object";

  ProbeOf("A")->count = 6;
  // B's label matched the base when the snapshot was taken, so the snapshot holds no record of B
  // and "second" has to come back from the base.
  ProbeOf("B")->label = "changed after the snapshot only";
  engine->world().Find("A")->transform.localPosition = Vec3(9, 9, 0);
  engine->world().Find("B/Child")->transform.localPosition = Vec3(0, 3, 0);
  engine->world().Find("Made since the base")->SetActive(false);
  engine->world().CreateObject("Made after the snapshot");
  wbtest::Frames(*engine, 1);
  ASSERT_NE(atTake, Objects());

  snap.Restore(engine->world());
  wbtest::Frames(*engine, 1);
  EXPECT_EQ(atTake, Objects());

  // This snapshot recorded no objects of its own, so all it puts back comes from the base: A's
  // count goes to 3 from the scene text, not to the 5 that the other snapshot held.
  unchanged.Restore(engine->world());
  wbtest::Frames(*engine, 1);
  EXPECT_EQ(engine->world().Find("Made since the base"), nullptr) << "made after the moment put back";
  EXPECT_EQ(ProbeOf("A")->count, 3);
}

TEST_F(WorldSnapshotTest, EnabledComesBackThroughTheServicesAndWakesTheBehaviour) {
  LoadScene("s.json", kScene);
  wbtest::Frames(*engine, 1);
  WorldSnapshot snap = Sized();
  ASSERT_TRUE(snap.Take(engine->world()));
  SnapProbe* a = ProbeOf("A");
  // Read before the behaviour is switched off, so the one extra call seen later can only come from
  // the restore.
  const int enables = a->enables;
  a->SetEnabled(false);
  engine->world().Find("A")->GetComponent<BoxCollider2D>()->SetEnabled(false);
  wbtest::Frames(*engine, 1);
  Physics2D* physics = Physics2D::Of(engine->world());
  // The line from (0, 2) to (2, 2) passes through A at (1, 2), which has the scene's only
  // collider. Finding nothing shows the collider is really out of the physics before the restore.
  ASSERT_FALSE(physics->Linecast(Vec2(0, 2), Vec2(2, 2)).object.get());

  snap.Restore(engine->world());
  // Checked before another frame runs: the behaviour has to be enabled, and its OnEnable called,
  // within Restore itself.
  EXPECT_TRUE(a->enabled());
  EXPECT_EQ(a->enables, enables + 1) << "OnEnable is called, as SetEnabled would";
  wbtest::Frames(*engine, 1);
  EXPECT_EQ(physics->Linecast(Vec2(0, 2), Vec2(2, 2)).object.get(), engine->world().Find("A"));
}

TEST_F(WorldSnapshotTest, AWorldPastItsStorageIsRefusedAndNothingIsKept) {
  LoadScene("s.json", kScene);
  const WorldSnapshot::Size need = WorldSnapshot::Measure(engine->world());
  struct Case {
    const char* what;
    WorldSnapshot::Size size;
    bool fits;
  };
  // Each short case takes one from a single part and leaves the other two exact, so a refusal can
  // only be due to that part.
  const Case cases[] = {
      {"exactly what it measured", need, true},
      {"one object short", {need.objects - 1, need.components, need.bytes}, false},
      {"one behaviour short", {need.objects, need.components - 1, need.bytes}, false},
      {"one byte short", {need.objects, need.components, need.bytes - 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldSnapshot snap;
    snap.Reserve(c.size);
    EXPECT_EQ(snap.Take(engine->world()), c.fits);
    // A refused Take has to leave the snapshot empty, with no half-written moment that could be
    // restored.
    EXPECT_EQ(snap.empty(), !c.fits);
    if (c.fits) {
      // The measure is exact, not an upper bound. That is why a single byte less must already be
      // refused.
      EXPECT_EQ(snap.used().bytes, need.bytes);
    }
  }
}

}  // namespace
