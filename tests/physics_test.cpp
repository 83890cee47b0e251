// Tests of the 2D physics layer: trigger events frame by frame, casts, tile geometry, bodies.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using wbtest::TempDir;

namespace {

// "receiver + other" for an enter, "receiver - other" for a leave, in delivery order.
std::vector<std::string> gContacts;

class ContactLog : public Behaviour {
  WB_BEHAVIOUR(ContactLog, Behaviour)
 public:
  std::function<void(ContactLog&, Collider2D&)> onEnter, onExit;
  bool started = false;
  void Start() override { started = true; }
  void OnTriggerEnter2D(Collider2D& other) override {
    gContacts.push_back(gameObject().name + " + " + other.gameObject().name);
    if (onEnter) onEnter(*this, other);
  }
  void OnTriggerExit2D(Collider2D& other) override {
    gContacts.push_back(gameObject().name + " - " + other.gameObject().name);
    if (onExit) onExit(*this, other);
  }
};
WB_REGISTER(ContactLog)

constexpr int kBlocking = 8;
constexpr int kBlockingMask = 1 << kBlocking;

// The entries of one receiver, in order.
std::vector<std::string> Of(const std::vector<std::string>& log, const std::string& receiver) {
  std::vector<std::string> out;
  for (auto& l : log)
    if (l.rfind(receiver + " ", 0) == 0) out.push_back(l);
  return out;
}

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override { gContacts.clear(); }
  TempDir data, assets;
  Engine engine{wbtest::FixtureConfig(assets.path(), data.path())};
  Physics2D& physics = engine.Service<Physics2D>();

  // A unit box on a tile; with `body` it carries a Rigidbody2D of that type (gravity off).
  GameObject* Box(const std::string& name, Vec2 at, int layer = 0, bool trigger = false,
                  std::optional<BodyType> body = {}, GameObject* parent = nullptr) {
    GameObject* o = engine.world().CreateObject(name, parent);
    o->layer = layer;
    o->tag = name;
    o->transform.SetPosition({at.x, at.y, 0});
    o->AddComponent<ContactLog>();
    o->AddComponent<BoxCollider2D>()->isTrigger = trigger;
    if (body) {
      auto* rb = o->AddComponent<Rigidbody2D>();
      rb->bodyType = *body;
      rb->gravityScale = 0;
      rb->fixedRotation = true;
    }
    if (!parent) engine.world().Awaken(o);
    return o;
  }
  GameObject* Mover(const std::string& name, Vec2 at, BodyType type = BodyType::Dynamic) {
    return Box(name, at, kBlocking, false, type);
  }
  // Runs frames at 60 per second and returns the contacts delivered during them.
  std::vector<std::string> Step(int frames = 1, float dt = 1.f / 60.f) {
    gContacts.clear();
    wbtest::Frames(engine, frames, dt);
    return gContacts;
  }
  static Vec2 At(GameObject* o) { return o->transform.position().xy(); }
};

GameObject* RootOf(GameObject* o) {
  while (o->parent()) o = o->parent();
  return o;
}

using PhysicsTrigger = PhysicsTest;
using PhysicsQuery = PhysicsTest;
using PhysicsGeometry = PhysicsTest;
using PhysicsBody = PhysicsTest;
using PhysicsLifecycle = PhysicsTest;

// Where a unit box on the tile at `centre` begins, seen from the side of `sign`.
constexpr float Face(float centre, float sign) { return centre + sign * (0.5f - Physics2D::kBoxShrink); }

std::string TypeName(BodyType t) { return t == BodyType::Dynamic ? "dynamic" : "kinematic"; }

}  // namespace

// CTest shows the body type by name, not its bytes; found by argument lookup in BodyType's namespace.
namespace wb {
void PrintTo(BodyType t, std::ostream* os) {
  switch (t) {
    case BodyType::Dynamic: *os << "dynamic"; return;
    case BodyType::Kinematic: *os << "kinematic"; return;
    case BodyType::Static: *os << "static"; return;
  }
}
}  // namespace wb

namespace {

class PhysicsMover : public PhysicsTest, public ::testing::WithParamInterface<BodyType> {};

// A glide into a trigger and out again, one MovePosition per frame, the way the grid mover does it.
TEST_P(PhysicsMover, GlideEntersOnFirstOverlappingFrameAndLeavesOnTheWayOut) {
  GameObject* m = Mover("M", {0, 0}, GetParam());
  Box("T", {2, 0}, 0, true);
  auto* rb = m->GetComponent<Rigidbody2D>();
  EXPECT_THAT(Step(), IsEmpty());
  struct Leg {
    float x;
    std::vector<std::string> mover, trigger;
  };
  // At x = 1 the mover only borders the trigger's tile; 1.5 is the first place it overlaps.
  const std::vector<Leg> legs = {
      {0.5f, {}, {}},           {1.f, {}, {}},   {1.5f, {"M + T"}, {"T + M"}}, {2.f, {}, {}},
      {2.5f, {}, {}},           {2.9f, {}, {}},  {3.f, {"M - T"}, {"T - M"}},  {4.f, {}, {}},
  };
  for (const Leg& leg : legs) {
    Vec2 before = At(m);
    rb->MovePosition({leg.x, 0});
    EXPECT_EQ(At(m), before) << "the transform moves only at the next step";
    EXPECT_EQ(rb->position(), before);
    auto log = Step();
    EXPECT_EQ(At(m), Vec2(leg.x, 0));
    EXPECT_EQ(rb->position(), Vec2(leg.x, 0));
    EXPECT_EQ(Of(log, "M"), leg.mover) << TypeName(GetParam()) << " at x " << leg.x;
    EXPECT_EQ(Of(log, "T"), leg.trigger) << TypeName(GetParam()) << " at x " << leg.x;
  }
}

// A trigger placed by its transform onto a mover that has stood still long enough to fall asleep.
TEST_P(PhysicsMover, TriggerPlacedOnRestingMoverEntersAndMoverPlacedOutLeaves) {
  GameObject* m = Mover("M", {0, 0}, GetParam());
  GameObject* goal = Box("Goal", {20, 0}, 0, true);
  EXPECT_THAT(Step(120), IsEmpty());
  goal->transform.SetPosition({0, 0, 0});
  EXPECT_THAT(Step(), UnorderedElementsAre("M + Goal", "Goal + M")) << TypeName(GetParam());
  EXPECT_THAT(Step(120), IsEmpty());
  m->transform.SetPosition({5, 0, 0});
  EXPECT_THAT(Step(), UnorderedElementsAre("M - Goal", "Goal - M")) << TypeName(GetParam());
  EXPECT_EQ(At(m), Vec2(5, 0));
}

INSTANTIATE_TEST_SUITE_P(Physics, PhysicsMover, ::testing::Values(BodyType::Dynamic, BodyType::Kinematic),
                         [](const auto& info) { return TypeName(info.param); });

// A scene that opens with the heroine inside a goal: both have started when the enter arrives.
TEST_F(PhysicsTrigger, ObjectsStartBeforeTheirFirstContact) {
  GameObject* m = Mover("M", {0, 0});
  GameObject* t = Box("T", {0, 0}, 0, true);
  std::vector<bool> started;
  for (GameObject* o : {m, t})
    o->GetComponent<ContactLog>()->onEnter = [&](ContactLog& self, Collider2D&) { started.push_back(self.started); };
  EXPECT_THAT(Step(), UnorderedElementsAre("M + T", "T + M"));
  EXPECT_EQ(started, (std::vector<bool>{true, true}));
}

TEST_F(PhysicsTrigger, PairsNeedATriggerAndAMovingBody) {
  struct Side {
    bool trigger;
    std::optional<BodyType> body;
    bool childOfDynamic = false;  // the collider sits on a child of a dynamic body's object
  };
  struct Case {
    const char* what;
    Side a, b;
    bool fires;
  };
  const Case cases[] = {
      {"trigger and plain collider", {true, {}}, {false, {}}, false},
      {"trigger and static body", {true, {}}, {false, BodyType::Static}, false},
      {"trigger and dynamic body", {true, {}}, {false, BodyType::Dynamic}, true},
      {"trigger and kinematic body", {true, {}}, {false, BodyType::Kinematic}, true},
      {"two solids, one dynamic", {false, {}}, {false, BodyType::Dynamic}, false},
      {"kinematic trigger and plain trigger", {true, BodyType::Kinematic}, {true, {}}, true},
      {"trigger and a child of a dynamic body", {true, {}}, {false, {}, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto make = [&](const char* name, const Side& s, Vec2 at) {
      if (!s.childOfDynamic) return Box(name, at, 0, s.trigger, s.body);
      GameObject* parent = Box("parent", at, 0, false, BodyType::Dynamic);
      parent->GetComponent<BoxCollider2D>()->SetEnabled(false);
      GameObject* child = Box(name, at, 0, s.trigger, {}, parent);
      engine.world().Awaken(child);
      return child;
    };
    GameObject* a = make("A", c.a, {0, 0});
    GameObject* b = make("B", c.b, {7, 0});
    EXPECT_THAT(Step(), IsEmpty());
    RootOf(b)->transform.SetPosition({0, 0, 0});
    auto log = Step();
    if (c.fires)
      EXPECT_THAT(log, UnorderedElementsAre("A + B", "B + A"));
    else
      EXPECT_THAT(log, IsEmpty());
    engine.world().Destroy(a);
    engine.world().Destroy(RootOf(b));
    Step();
  }
}

// The grid mover switches its collider off around its own cast; the trigger under it must not
// hear it leave and enter again, or a skull that the armour took would strike twice.
TEST_F(PhysicsTrigger, DisablingLeavesAtTheNextStepAndAnOffOnBlinkIsSilent) {
  GameObject* m = Mover("M", {0, 0});
  GameObject* t = Box("Spikes", {0, 0}, 0, true);
  auto* own = m->GetComponent<BoxCollider2D>();
  EXPECT_THAT(Step(), UnorderedElementsAre("M + Spikes", "Spikes + M"));

  own->SetEnabled(false);
  EXPECT_FALSE(physics.Linecast({0, 0}, {1, 0}, kBlockingMask)) << "a disabled collider is not hit";
  own->SetEnabled(true);
  EXPECT_TRUE(physics.Linecast({0, 0}, {1, 0}, kBlockingMask)) << "enabled again, it is hit at once";
  EXPECT_THAT(Step(), IsEmpty()) << "off and on again before a step: still the same contact";

  own->SetEnabled(false);
  EXPECT_THAT(Step(), UnorderedElementsAre("M - Spikes", "Spikes - M"));
  EXPECT_THAT(Step(30), IsEmpty()) << "a disabled collider takes part in nothing";
  EXPECT_FALSE(t->GetComponent<BoxCollider2D>()->IsTouchingLayers(kBlockingMask));
  own->SetEnabled(true);
  EXPECT_THAT(Step(), UnorderedElementsAre("M + Spikes", "Spikes + M"));

  // A deactivated object receives nothing; the trigger still hears it leave.
  m->SetActive(false);
  EXPECT_THAT(Step(), ElementsAre("Spikes - M"));
  m->transform.SetPosition({3, 0, 0});
  m->SetActive(true);
  EXPECT_THAT(Step(), IsEmpty()) << "it came back elsewhere";
  m->transform.SetPosition({0, 0, 0});
  EXPECT_THAT(Step(), UnorderedElementsAre("M + Spikes", "Spikes + M"));
}

// Moving from one trigger into the next in a single step: the leave comes first, so a lock box's
// re-lock can be cancelled by the enter that follows it.
TEST_F(PhysicsTrigger, LeavesComeBeforeEntersWithinAFrame) {
  GameObject* m = Mover("M", {0, 0});
  Box("A", {0, 0}, 0, true);
  Box("B", {1, 0}, 0, true);
  Step();
  m->GetComponent<Rigidbody2D>()->MovePosition({1, 0});
  EXPECT_THAT(Of(Step(1, 1.f / 30.f), "M"), ElementsAre("M - A", "M + B"));
}

TEST_F(PhysicsTrigger, FrozenTimeFreezesContacts) {
  GameObject* m = Mover("M", {0, 0});
  GameObject* goal = Box("Goal", {9, 0}, 0, true);
  Box("T", {2, 0}, 0, true);
  Step();
  engine.time().timeScale = 0;
  m->GetComponent<Rigidbody2D>()->MovePosition({2, 0});
  goal->transform.SetPosition({0, 0, 0});
  EXPECT_THAT(Step(30), IsEmpty());
  EXPECT_EQ(At(m), Vec2(0, 0)) << "the move waits for a real step";
  engine.time().timeScale = 1;
  EXPECT_THAT(Step(), UnorderedElementsAre("M + T", "T + M"));
  EXPECT_EQ(At(m), Vec2(2, 0));
}

// Handlers change layers, switch colliders off, deactivate and destroy objects and move other
// movers while a delivery is under way; later events and queries must stay sound.
TEST_F(PhysicsTrigger, HandlersMayReshapeTheWorldMidDelivery) {
  GameObject* m = Mover("M", {0, 0});
  GameObject* n = Mover("N", {0, 5});
  GameObject* bomb = Box("Bomb", {1, 0}, 0, true);
  GameObject* key = Box("Key", {1, 0}, 0, true);
  GameObject* gate = Box("Gate", {0, 3}, kBlocking, true);
  bomb->GetComponent<ContactLog>()->onEnter = [&](ContactLog& self, Collider2D&) {
    engine.world().Destroy(&self.gameObject());
  };
  key->GetComponent<ContactLog>()->onEnter = [&](ContactLog& self, Collider2D& other) {
    self.gameObject().SetActive(false);
    other.gameObject().layer = 0;
    n->GetComponent<Rigidbody2D>()->MovePosition({0, 3});
    gate->GetComponent<BoxCollider2D>()->SetEnabled(false);
  };
  Step();
  m->GetComponent<Rigidbody2D>()->MovePosition({1, 0});
  auto log = Step();
  EXPECT_THAT(Of(log, "M"), UnorderedElementsAre("M + Bomb", "M + Key"));
  EXPECT_THAT(Of(log, "Bomb"), ElementsAre("Bomb + M"));
  EXPECT_THAT(Of(log, "Key"), ElementsAre("Key + M"));
  EXPECT_EQ(engine.world().Find("Bomb"), nullptr) << "gone after the physics step";
  EXPECT_FALSE(physics.Linecast({1, -1}, {1, 1}, kBlockingMask)) << "M left the blocking layer at once";

  // N was moved onto the gate, but the gate was switched off: nothing enters. The key's leave
  // reaches M only, and the bomb is never heard of again.
  log = Step();
  EXPECT_THAT(log, ElementsAre("M - Key"));
  EXPECT_EQ(At(n), Vec2(0, 3));
  m->GetComponent<Rigidbody2D>()->MovePosition({4, 0});
  EXPECT_THAT(Step(10), IsEmpty());
  EXPECT_FALSE(physics.Linecast({1, -1}, {1, 1})) << "neither the bomb nor the hidden key is in the way";
  gate->GetComponent<BoxCollider2D>()->SetEnabled(true);
  EXPECT_THAT(Step(), UnorderedElementsAre("N + Gate", "Gate + N"));
}

TEST_F(PhysicsQuery, CastsFilterByLayerMaskAlone) {
  Box("wall", {3, 0}, kBlocking);
  Box("trigger", {2, 0}, 0, true);
  Box("laserStop", {4, 0}, 9);
  Box("off", {1, 0}, kBlocking)->GetComponent<BoxCollider2D>()->SetEnabled(false);
  GameObject* hidden = Box("hidden", {0.f, -1.f}, kBlocking);
  hidden->SetActive(false);
  Step();
  struct Case {
    const char* what;
    Vec2 a, b;
    int mask;
    const char* object;  // null: no hit
    float x = 0;
  };
  const Case cases[] = {
      {"solid on the mask", {0, 0}, {5, 0}, kBlockingMask, "wall", Face(3, -1)},
      {"another layer only", {0, 0}, {5, 0}, 1 << 9, "laserStop", Face(4, -1)},
      {"a trigger on a masked layer", {0, 0}, {5, 0}, 1, "trigger", Face(2, -1)},
      {"first from the start, disabled skipped", {0, 0}, {5, 0}, ~0, "trigger", Face(2, -1)},
      {"from the other end", {5, 0}, {0, 0}, kBlockingMask | (1 << 9), "laserStop", Face(4, 1)},
      {"short of the wall", {0, 0}, {2.5f, 0}, kBlockingMask, nullptr},
      {"starting inside", {3, 0}, {5, 0}, kBlockingMask, "wall", 3.f},
      {"inactive object", {0, -3}, {0, 0}, kBlockingMask, nullptr},
      {"nothing on the mask", {0, 0}, {5, 0}, 1 << 10, nullptr},
  };
  for (const Case& c : cases) {
    RaycastHit2D h = physics.Linecast(c.a, c.b, c.mask);
    if (!c.object) {
      EXPECT_FALSE(h) << c.what << ": hit " << (h.object ? h.object->name : "");
      continue;
    }
    ASSERT_TRUE(h) << c.what;
    EXPECT_EQ(h.object->name, c.object) << c.what;
    EXPECT_EQ(h.tag, c.object) << c.what;
    EXPECT_EQ(h.collider.get(), h.object->GetComponent<BoxCollider2D>()) << c.what;
    EXPECT_NEAR(h.point.x, c.x, 1e-4f) << c.what;
    EXPECT_NEAR(h.distance, std::abs(c.x - c.a.x), 1e-4f) << c.what;
    EXPECT_NEAR(h.fraction, std::abs(c.x - c.a.x) / (c.b - c.a).Magnitude(), 1e-4f) << c.what;
  }

  // Layer changes count at once, without a physics step.
  GameObject* wall = engine.world().Find("wall");
  wall->layer = 0;
  EXPECT_EQ(physics.Linecast({0, 0}, {5, 0}, kBlockingMask).object, ObjectRef());
  wall->layer = kBlocking;
  EXPECT_EQ(physics.Linecast({0, 0}, {5, 0}, kBlockingMask).object, ObjectRef(wall));

  // Rays: unlimited, limited, and pointing away.
  GameObject* far = Box("far", {1000, 0}, 10);
  EXPECT_NEAR(physics.Raycast({0, 0}, {2, 0}, 1 << 10).point.x, Face(1000, -1), 1e-2f);
  EXPECT_FALSE(physics.Raycast({0, 0}, {1, 0}, 1 << 10, 500));
  EXPECT_FALSE(physics.Raycast({0, 0}, {-1, 0}, ~0));
  EXPECT_EQ(physics.Raycast({0, 0}, {1, 0}, ~0, 3).object, ObjectRef(engine.world().Find("trigger")));
  engine.world().Destroy(far);
  Step();
  EXPECT_FALSE(physics.Raycast({0, 0}, {1, 0}, 1 << 10));
}

TEST_F(PhysicsQuery, IsTouchingLayersSeesCurrentLayersAndEnabledColliders) {
  GameObject* trap = Box("Spikes", {0, 0}, 0, true);
  GameObject* m = Mover("M", {0, 0});
  auto* trigger = trap->GetComponent<BoxCollider2D>();
  Step();
  EXPECT_TRUE(trigger->IsTouchingLayers(kBlockingMask));
  EXPECT_FALSE(trigger->IsTouchingLayers(1 << 9));
  m->layer = 0;
  EXPECT_FALSE(trigger->IsTouchingLayers(kBlockingMask));
  m->layer = kBlocking;
  m->GetComponent<BoxCollider2D>()->SetEnabled(false);
  EXPECT_FALSE(trigger->IsTouchingLayers(kBlockingMask));
  m->GetComponent<BoxCollider2D>()->SetEnabled(true);
  trigger->SetEnabled(false);
  EXPECT_FALSE(trigger->IsTouchingLayers(kBlockingMask));
  trigger->SetEnabled(true);
  EXPECT_TRUE(trigger->IsTouchingLayers(kBlockingMask));
  m->transform.SetPosition({1, 0, 0});
  Step();
  EXPECT_FALSE(trigger->IsTouchingLayers(kBlockingMask)) << "a neighbour does not touch";
}

TEST_F(PhysicsGeometry, NeighbouringTilesNeverTouch) {
  // A 3 x 3 block of solid board pieces around a trigger, plus a mover in the middle.
  std::vector<GameObject*> ring;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      if (x || y) ring.push_back(Mover("R" + std::to_string(ring.size()), {float(x), float(y)}));
  GameObject* centre = Box("C", {0, 0}, 0, true);
  EXPECT_THAT(Step(60), IsEmpty());
  EXPECT_FALSE(centre->GetComponent<BoxCollider2D>()->IsTouchingLayers());
  for (GameObject* r : ring) EXPECT_FALSE(r->GetComponent<BoxCollider2D>()->IsTouchingLayers()) << r->name;
  // A cast between two rows grazes neither.
  EXPECT_FALSE(physics.Linecast({-1.5f, 0.5f}, {1.5f, 0.5f}));

  // What a collider covers follows its size, offset and the object's scale (a mirrored sprite too).
  struct Case {
    const char* what;
    Vec2 size, offset;
    Vec3 scale;
    Vec2 probe;  // a point that must be covered
    Vec2 clear;  // a neighbour tile that must stay untouched
  };
  const Case cases[] = {
      {"unit box", {1, 1}, {0, 0}, {1, 1, 1}, {0.45f, 0}, {1, 0}},
      {"wide by scale", {1, 1}, {0, 0}, {2, 1, 1}, {0.95f, 0}, {0, 1}},
      {"mirrored", {1, 1}, {0.5f, 0}, {-1, 1, 1}, {-0.9f, 0}, {1, 0}},
      {"offset", {1, 1}, {0, 1}, {1, 1, 1}, {0, 1.4f}, {0, 0}},
      {"tall", {1, 2}, {0, 0}, {1, 1, 1}, {0, 0.9f}, {1, 0}},
  };
  for (const Case& c : cases) {
    GameObject* o = engine.world().CreateObject("shape");
    o->transform.SetPosition({10, 10, 0});
    o->transform.localScale = c.scale;
    auto* box = o->AddComponent<BoxCollider2D>();
    box->size = c.size;
    box->offset = c.offset;
    engine.world().Awaken(o);
    Vec2 base{10, 10};
    EXPECT_TRUE(physics.Linecast(base + c.probe, base + c.probe)) << c.what;
    GameObject* n = Box("neighbour", base + c.clear, kBlocking);
    EXPECT_FALSE(box->IsTouchingLayers(kBlockingMask)) << c.what;
    n->transform.SetPosition({base.x + c.probe.x, base.y + c.probe.y, 0});
    Step();
    EXPECT_TRUE(box->IsTouchingLayers(kBlockingMask)) << c.what;
    engine.world().Destroy(o);
    engine.world().Destroy(n);
    Step();
  }
}

TEST_F(PhysicsBody, BoardPiecesAreNeverPushed) {
  // Overlapping solids: board pieces on each other, and one sunk into a static wall.
  GameObject* a = Mover("A", {0, 0});
  GameObject* b = Mover("B", {0.5f, 0});
  GameObject* wall = Box("W", {3, 0}, kBlocking);
  GameObject* c = Mover("C", {3.3f, 0.2f});
  GameObject* k = Mover("K", {3, 0.5f}, BodyType::Kinematic);
  Step(120);
  EXPECT_EQ(At(a), Vec2(0, 0));
  EXPECT_EQ(At(b), Vec2(0.5f, 0));
  EXPECT_EQ(At(c), Vec2(3.3f, 0.2f));
  EXPECT_EQ(At(k), Vec2(3, 0.5f));
  EXPECT_EQ(At(wall), Vec2(3, 0));
  EXPECT_EQ(a->transform.rotation(), 0.f);
}

TEST_F(PhysicsBody, FallsSpinsAndTakesForces) {
  auto body = [&](const char* name, Vec2 at, float gravity, bool fixedRotation = false) {
    GameObject* o = engine.world().CreateObject(name);
    o->transform.SetPosition({at.x, at.y, 0});
    o->AddComponent<BoxCollider2D>()->size = {0.3f, 0.3f};
    auto* rb = o->AddComponent<Rigidbody2D>();
    rb->gravityScale = gravity;
    rb->fixedRotation = fixedRotation;
    engine.world().Awaken(o);
    return rb;
  };
  Rigidbody2D* bone = body("bone", {0, 0}, 1);
  Rigidbody2D* spark = body("spark", {5, 0}, 1, true);
  Rigidbody2D* still = body("still", {10, 0}, 0);
  Rigidbody2D* thrown = body("thrown", {15, 0}, 1);
  bone->AddTorque(300);
  spark->AddTorque(300);
  thrown->AddForce({0, 60});  // one frame's worth: 1 unit per second up
  Step();
  EXPECT_NEAR(thrown->velocity().y, 1 - 9.81f / 60, 1e-3f);
  EXPECT_GT(bone->angularVelocity(), 0);
  Step(59);
  // One second of semi-implicit Euler from rest: g * dt^2 * n (n + 1) / 2.
  float fallen = 9.81f / 3600 * 60 * 61 / 2;
  EXPECT_NEAR(bone->transform().position().y, -fallen, 1e-3f);
  EXPECT_NEAR(bone->position().y, bone->transform().position().y, 1e-6f);
  EXPECT_GT(bone->transform().rotation(), 30.f) << "the torque turns it";
  EXPECT_EQ(spark->transform().rotation(), 0.f) << "fixed rotation";
  EXPECT_EQ(still->transform().position(), Vec3(10, 0, 0));
  EXPECT_GT(thrown->transform().position().y, -fallen + 0.9f);

  // An impulse changes the velocity at once; a kinematic body keeps the velocity it is given.
  still->AddForce({2, 0}, ForceMode2D::Impulse);
  EXPECT_NEAR(still->velocity().x, 2, 1e-5f);
  Step(30);
  EXPECT_NEAR(still->transform().position().x, 11, 1e-3f);
  Rigidbody2D* belt = body("belt", {20, 0}, 1);
  belt->bodyType = BodyType::Kinematic;
  belt->SetVelocity({0, 1});
  Step(60);
  EXPECT_NEAR(belt->transform().position().y, 1, 1e-3f) << "gravity does not pull a kinematic body";
}

TEST_F(PhysicsLifecycle, SceneFilesAndReplacementLeaveNothingBehind) {
  const std::string scene = std::string(WB_TEST_FIXTURES) + "/physics_scene.json";
  engine.LoadSceneFileNow(scene);
  GameObject* player = engine.world().Find("Player");
  ASSERT_NE(player, nullptr);
  auto* rb = player->GetComponent<Rigidbody2D>();
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->bodyType, BodyType::Kinematic);
  EXPECT_EQ(rb->gravityScale, 0.f);
  EXPECT_TRUE(rb->fixedRotation);
  auto* key = engine.world().Find("Key")->GetComponent<BoxCollider2D>();
  EXPECT_TRUE(key->isTrigger);
  EXPECT_EQ(key->size, Vec2(0.5f, 0.5f));
  EXPECT_EQ(key->offset, Vec2(0, 0.25f));

  // A survivor keeps its body across loads; the old scene's colliders vanish from every query.
  GameObject* keeper = Mover("Keeper", {1, 0});
  engine.world().DontDestroyOnLoad(keeper);
  EXPECT_THAT(Step(), UnorderedElementsAre("Key + Keeper", "Keeper + Key"));
  rb->MovePosition({1, 0});
  EXPECT_THAT(Step(), UnorderedElementsAre("Key + Player", "Player + Key"));
  ObjectRef oldWall = engine.world().Find("Wall");
  EXPECT_EQ(physics.Linecast({2, -2}, {2, 3}, kBlockingMask).object, oldWall);

  engine.LoadSceneFileNow(scene);
  EXPECT_FALSE(oldWall);
  // Old contacts end without a word; the survivor meets the new scene's key afresh.
  EXPECT_THAT(Step(), UnorderedElementsAre("Key + Keeper", "Keeper + Key"));
  RaycastHit2D h = physics.Linecast({2, -2}, {2, 3}, kBlockingMask);
  ASSERT_TRUE(h);
  EXPECT_EQ(h.object, ObjectRef(engine.world().Find("Wall")));
  EXPECT_EQ(At(keeper), Vec2(1, 0));
  // Out and back within one frame: the step sees it where it ended, so nothing happens.
  keeper->transform.SetPosition({3, 0, 0});
  keeper->transform.SetPosition({1, 0, 0});
  EXPECT_THAT(Step(), IsEmpty());
  keeper->transform.SetPosition({3, 0, 0});
  EXPECT_THAT(Step(), UnorderedElementsAre("Key - Keeper", "Keeper - Key"));
}

// The sample scene: a board piece among walls, two triggers, and a bone that drops onto a wall.
TEST_F(PhysicsLifecycle, SampleSceneLoadsAndRuns) {
  engine.LoadSceneFileNow(std::string(WB_SOURCE_ASSETS) + "/scenes/sample_physics.json");
  GameObject* player = engine.world().Find("Board/Player");
  GameObject* bone = engine.world().Find("Board/Bone");
  ASSERT_TRUE(player && bone);
  Step(120);
  EXPECT_EQ(At(player), Vec2(1, 2));
  // The grid mover's cast: its own collider is off meanwhile, or the cast would start inside it.
  auto* own = player->GetComponent<BoxCollider2D>();
  EXPECT_EQ(physics.Linecast({1, 2}, {0, 2}, kBlockingMask).tag, "player");
  own->SetEnabled(false);
  RaycastHit2D h = physics.Linecast({1, 2}, {0, 2}, kBlockingMask);
  own->SetEnabled(true);
  ASSERT_TRUE(h);
  EXPECT_EQ(h.tag, "wall");
  // Free bodies collide with solid walls: the bone rests on the bottom row, not below it.
  EXPECT_GT(At(bone).y, Face(0, 1));
  EXPECT_LT(At(bone).y, 1.f);
  EXPECT_NEAR(bone->GetComponent<Rigidbody2D>()->velocity().y, 0, 0.05f);
  player->GetComponent<Rigidbody2D>()->MovePosition({3, 2});
  Step();
  EXPECT_TRUE(engine.world().Find("Board/Key")->GetComponent<BoxCollider2D>()->IsTouchingLayers(kBlockingMask));
}

}  // namespace

namespace {

// Steps run only while something would move: each way of setting a body going must still be
// seen when every other body has long been at rest.
TEST_F(PhysicsBody, ABodyAmongRestingOnesStartsEveryWayItCan) {
  Mover("resting", {0, 0});
  auto body = [&](const char* name, Vec2 at, float gravity, BodyType type = BodyType::Dynamic) {
    GameObject* o = Box(name, at, 0, false, type);
    o->GetComponent<Rigidbody2D>()->gravityScale = gravity;
    return o->GetComponent<Rigidbody2D>();
  };
  Rigidbody2D* pushed = body("pushed", {5, 0}, 0);
  Rigidbody2D* turned = body("turned", {10, 0}, 0);
  Rigidbody2D* belt = body("belt", {15, 0}, 0, BodyType::Kinematic);
  Step(60);
  pushed->AddForce({60, 0});  // one frame's worth: 1 unit per second
  turned->fixedRotation = false;
  Step();
  turned->AddTorque(60);
  Step(30);
  EXPECT_NEAR(pushed->transform().position().x, 5 + 31.f / 60, 1e-3f) << "a force alone starts a step";
  EXPECT_GT(turned->transform().rotation(), 0.f) << "a torque alone starts a step";
  belt->SetVelocity({0, 2});
  Step(30);
  EXPECT_NEAR(belt->transform().position().y, 1, 1e-3f);
  belt->SetVelocity({0, 0});
  pushed->SetVelocity({0, 0});
  turned->SetAngularVelocity(0);
  Step();
  Rigidbody2D* dropped = body("dropped", {20, 0}, 1);
  Step(60);
  EXPECT_LT(dropped->transform().position().y, -4.f) << "gravity alone starts a step";
}

// Pairs are asked again only of colliders that changed; what else decides a pair (the type of a
// body, a rigidbody switched on, a new parent) must still be heard on a resting board.
TEST_F(PhysicsTrigger, PairsFollowWhatMovesWithoutAnyoneMoving) {
  GameObject* trap = Box("Trap", {0, 0}, 0, true);
  GameObject* crate = Box("Crate", {0, 0}, 0, false, BodyType::Static);
  EXPECT_THAT(Step(5), IsEmpty());
  crate->GetComponent<Rigidbody2D>()->bodyType = BodyType::Kinematic;
  EXPECT_THAT(Step(), UnorderedElementsAre("Trap + Crate", "Crate + Trap")) << "a static body became kinematic";
  crate->GetComponent<Rigidbody2D>()->SetEnabled(false);
  EXPECT_THAT(Step(), UnorderedElementsAre("Trap - Crate", "Crate - Trap")) << "its rigidbody switched off";

  GameObject* cart = Box("Cart", {9, 0}, 0, false, BodyType::Dynamic);
  cart->GetComponent<BoxCollider2D>()->SetEnabled(false);
  Step(5);
  crate->SetParent(cart, true);
  EXPECT_THAT(Step(), UnorderedElementsAre("Trap + Crate", "Crate + Trap")) << "it now hangs below a dynamic body";
  crate->SetParent(nullptr, true);
  EXPECT_THAT(Step(), UnorderedElementsAre("Trap - Crate", "Crate - Trap"));
  (void)trap;
}

}  // namespace
