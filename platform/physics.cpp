// The physics service on Box2D: bodies kept in step with transforms, trigger events, casts.
#include "platform/physics.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <utility>

#include <box2d/box2d.h>

namespace wb {

namespace {

constexpr uint32_t kNoSlot = 0xffffffffu;
constexpr float kDegToRad = kPi / 180.f;
constexpr float kRadToDeg = 180.f / kPi;
// Smallest half-extent Box2D accepts as a proper box.
constexpr float kMinHalfExtent = 0.005f;

b2Vec2 ToB2(Vec2 v) { return {v.x, v.y}; }
Vec2 FromB2(b2Vec2 v) { return {v.x, v.y}; }

bool InMask(int layer, int mask) {
  if (layer < 0 || layer > 31) return false;
  return (static_cast<uint32_t>(mask) >> layer) & 1u;
}

float ShrunkHalf(float half) {
  if (half > 2 * Physics2D::kBoxShrink) return half - Physics2D::kBoxShrink;
  return std::max(half * 0.5f, kMinHalfExtent);
}

// A board piece is moved only by code: contacts neither push it nor let it push.
bool IsBoardPiece(const b2Body* b) { return b->GetType() == b2_dynamicBody && b->GetGravityScale() == 0; }

class ContactRules : public b2ContactListener {
 public:
  void PreSolve(b2Contact* contact, const b2Manifold*) override {
    if (IsBoardPiece(contact->GetFixtureA()->GetBody()) || IsBoardPiece(contact->GetFixtureB()->GetBody()))
      contact->SetEnabled(false);
  }
};

Rigidbody2D* EnabledRigidbody(const GameObject& o) {
  auto* rb = o.GetComponent<Rigidbody2D>();
  return rb && rb->isActiveAndEnabled() ? rb : nullptr;
}

}  // namespace

// Components ------------------------------------------------------------------------------

void Collider2D::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("offset", offset);
  v("isTrigger", isTrigger);
}

bool Collider2D::IsTouchingLayers(int mask) const {
  Physics2D* p = Physics2D::Of(gameObject().world());
  return p && p->IsTouchingLayers(*this, mask);
}

Rigidbody2D* Collider2D::attachedRigidbody() const {
  for (const GameObject* o = &gameObject(); o; o = o->parent())
    if (auto* rb = EnabledRigidbody(*o)) return rb;
  return nullptr;
}

void Collider2D::OnEnable() {
  if (Physics2D* p = Physics2D::Of(gameObject().world())) p->ColliderEnabled(*this);
}

void Collider2D::OnDisable() {
  if (Physics2D* p = Physics2D::Of(gameObject().world())) p->ColliderDisabled(*this);
}

void BoxCollider2D::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("size", size);
}

void Rigidbody2D::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("bodyType", bodyType);
  v("gravityScale", gravityScale);
  v("mass", mass);
  v("linearDrag", linearDrag);
  v("angularDrag", angularDrag);
  v("fixedRotation", fixedRotation);
}

b2Body* Rigidbody2D::Body() const {
  Physics2D* p = Physics2D::Of(gameObject().world());
  return p ? p->BodyOf(gameObject()) : nullptr;
}

void Rigidbody2D::MovePosition(Vec2 target) {
  if (!moveQueued_)
    if (Physics2D* p = Physics2D::Of(gameObject().world())) p->MoveQueued(gameObject());
  moveQueued_ = true;
  moveTarget_ = target;
}

Vec2 Rigidbody2D::position() const {
  if (b2Body* b = Body()) return FromB2(b->GetPosition());
  return transform().position().xy();
}

float Rigidbody2D::rotation() const {
  if (b2Body* b = Body()) return b->GetAngle() * kRadToDeg;
  return transform().rotation();
}

void Rigidbody2D::AddForce(Vec2 force, ForceMode2D mode) {
  b2Body* b = Body();
  if (!b) return;
  if (mode == ForceMode2D::Impulse)
    b->ApplyLinearImpulseToCenter(ToB2(force), true);
  else
    b->ApplyForceToCenter(ToB2(force), true);
  Physics2D::Of(gameObject().world())->ForceQueued();
}

void Rigidbody2D::AddTorque(float torque, ForceMode2D mode) {
  b2Body* b = Body();
  if (!b) return;
  if (mode == ForceMode2D::Impulse)
    b->ApplyAngularImpulse(torque, true);
  else
    b->ApplyTorque(torque, true);
  Physics2D::Of(gameObject().world())->ForceQueued();
}

Vec2 Rigidbody2D::velocity() const {
  if (b2Body* b = Body()) return FromB2(b->GetLinearVelocity());
  return velocity_;
}

void Rigidbody2D::SetVelocity(Vec2 v) {
  velocity_ = v;
  if (b2Body* b = Body()) b->SetLinearVelocity(ToB2(v));
}

float Rigidbody2D::angularVelocity() const {
  if (b2Body* b = Body()) return b->GetAngularVelocity() * kRadToDeg;
  return angularVelocity_;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
  angularVelocity_ = degreesPerSecond;
  if (b2Body* b = Body()) b->SetAngularVelocity(degreesPerSecond * kDegToRad);
}

void Rigidbody2D::OnEnable() {
  if (Physics2D* p = Physics2D::Of(gameObject().world())) p->RigidbodyChanged(*this);
}

void Rigidbody2D::OnDisable() {
  if (Physics2D* p = Physics2D::Of(gameObject().world())) p->RigidbodyChanged(*this);
}

WB_REGISTER(Collider2D)
WB_REGISTER(BoxCollider2D)
WB_REGISTER(Rigidbody2D)

// The service ----------------------------------------------------------------------------

struct Physics2D::Impl {
  struct ColliderId {
    uint32_t slot = kNoSlot;
    uint32_t generation = 0;
    auto operator<=>(const ColliderId&) const = default;
  };
  // A pair of colliders in slot order.
  struct Pair {
    ColliderId a, b;
    auto operator<=>(const Pair&) const = default;
  };
  struct Event {
    bool enter;
    Pair pair;
  };

  struct ColliderRec {
    bool used = false;
    uint32_t generation = 1;
    ObjectRef object;
    const GameObject* owner = nullptr;  // identity only; dereferenced once `object` resolves
    uint32_t bodyKey = 0;               // object id of the body record listing this slot
    Collider2D* collider = nullptr;
    b2Fixture* fixture = nullptr;
    // What the fixture was built from, to notice edits.
    Collider2D::Outline outline;
    Vec3 scale;
    bool trigger = false;
  };

  struct BodyRec {
    ObjectRef object;
    const GameObject* owner = nullptr;
    b2Body* body = nullptr;
    std::vector<uint32_t> colliders;  // slots
    // The transform place the body was last matched with.
    Vec2 placed;
    float placedRotation = 0;  // degrees, as the transform reads it
    float placedAngle = 0;     // radians, as given to the body
    bool massDirty = true;
    float appliedMass = -1;
    // The object's first Rigidbody2D, found when the record is made and whenever one is
    // switched on or off; a behaviour leaves its object only with the object.
    Rigidbody2D* rb = nullptr;
  };

  b2World world{b2Vec2(0, -9.81f)};
  ContactRules rules;
  std::vector<ColliderRec> colliders;
  std::vector<uint32_t> freeSlots;
  std::unordered_map<uint32_t, BodyRec> bodies;  // by object id
  // Records of bodies gone, kept with their list's room: chains and shots come and go all the
  // time, and a body made again then needs nothing from the heap.
  std::vector<std::unordered_map<uint32_t, BodyRec>::node_type> spareBodies;
  static constexpr size_t kSpareBodies = 256;
  std::vector<Pair> touching;                    // sorted
  std::vector<Event> pending;
  // Colliders whose pairs may have changed since the last step (moved, built, taken away):
  // only these are asked for overlaps, unless everything must be (a body type, a rigidbody or
  // the object tree changed, which can change which pairs count).
  std::vector<uint8_t> dirtyFlag;  // by slot
  std::vector<uint32_t> dirtySlots;
  bool allDirty = true;
  uint64_t treeChanges = 0;  // World::treeChanges() when last seen
  uint64_t destroys = 0;     // World::destroys() when last seen
  std::vector<ObjectRef> moveQueue, moveKept;  // objects whose rigidbody has a move queued
  bool forced = false;       // a force or torque waits for the next step

  Impl() {
    world.SetAllowSleeping(false);
    world.SetContactListener(&rules);
  }

  // Records --------------------------------------------------------------------------------

  // The collider of a record while its object lives; null otherwise.
  Collider2D* Resolve(ColliderId id) const {
    if (id.slot >= colliders.size()) return nullptr;
    const ColliderRec& r = colliders[id.slot];
    if (!r.used || r.generation != id.generation) return nullptr;
    GameObject* o = r.object.get();
    if (!o || o != r.owner) return nullptr;
    for (auto& c : o->components())
      if (c.get() == r.collider) return r.collider;
    return nullptr;
  }

  ColliderId IdOf(uint32_t slot) const { return {slot, colliders[slot].generation}; }

  void MarkSlot(uint32_t slot) {
    if (slot >= dirtyFlag.size()) dirtyFlag.resize(colliders.size(), 0);
    if (dirtyFlag[slot]) return;
    dirtyFlag[slot] = 1;
    dirtySlots.push_back(slot);
  }
  void MarkBody(const BodyRec& rec) {
    for (uint32_t slot : rec.colliders) MarkSlot(slot);
  }

  // The enabled collider a fixture belongs to, or null.
  Collider2D* ColliderOf(b2Fixture* f) const {
    uint32_t slot = static_cast<uint32_t>(f->GetUserData().pointer);
    if (slot >= colliders.size() || colliders[slot].fixture != f) return nullptr;
    Collider2D* c = Resolve(IdOf(slot));
    return c && c->isActiveAndEnabled() ? c : nullptr;
  }

  uint32_t SlotFor(Collider2D& c) {
    if (c.slot_ < colliders.size() && Resolve({c.slot_, c.generation_}) == &c) return c.slot_;
    uint32_t slot;
    if (!freeSlots.empty()) {
      slot = freeSlots.back();
      freeSlots.pop_back();
    } else {
      slot = static_cast<uint32_t>(colliders.size());
      colliders.emplace_back();
    }
    ColliderRec& r = colliders[slot];
    r.used = true;
    r.object = ObjectRef(&c.gameObject());
    r.owner = &c.gameObject();
    r.collider = &c;
    r.fixture = nullptr;
    r.bodyKey = c.gameObject().id();
    c.slot_ = slot;
    c.generation_ = r.generation;
    BodyFor(c.gameObject()).colliders.push_back(slot);
    return slot;
  }

  // Forgets a collider without events: its object is gone.
  void FreeSlot(uint32_t slot) {
    ColliderRec& r = colliders[slot];
    if (!r.used) return;
    MarkSlot(slot);
    DropPairsSilently(IdOf(slot));
    if (r.fixture) r.fixture->GetBody()->DestroyFixture(r.fixture);
    if (auto it = bodies.find(r.bodyKey); it != bodies.end()) std::erase(it->second.colliders, slot);
    uint32_t generation = r.generation + 1;
    r = ColliderRec{};
    r.generation = generation;
    freeSlots.push_back(slot);
  }

  BodyRec* FindBody(const GameObject& o) {
    auto it = bodies.find(o.id());
    if (it == bodies.end() || it->second.owner != &o || it->second.object.get() != &o) return nullptr;
    return &it->second;
  }

  void DestroyBody(BodyRec& rec) {
    // FreeSlot takes each slot off this list itself.
    while (!rec.colliders.empty()) {
      const uint32_t slot = rec.colliders.back();
      FreeSlot(slot);
      if (!rec.colliders.empty() && rec.colliders.back() == slot) rec.colliders.pop_back();
    }
    if (rec.body) world.DestroyBody(rec.body);
    rec.body = nullptr;
    rec.colliders.clear();
  }

  // Takes the record out of the table, keeping it for the next body made.
  std::unordered_map<uint32_t, BodyRec>::iterator EraseBody(std::unordered_map<uint32_t, BodyRec>::iterator it) {
    auto next = std::next(it);
    auto node = bodies.extract(it);
    if (spareBodies.size() < kSpareBodies) {
      if (spareBodies.capacity() == 0) spareBodies.reserve(kSpareBodies);
      spareBodies.push_back(std::move(node));
    }
    return next;
  }

  BodyRec& NewBody(uint32_t id) {
    if (spareBodies.empty()) return bodies[id];
    auto node = std::move(spareBodies.back());
    spareBodies.pop_back();
    std::vector<uint32_t> colliders = std::move(node.mapped().colliders);
    colliders.clear();
    node.key() = id;
    node.mapped() = BodyRec{};
    node.mapped().colliders = std::move(colliders);
    return bodies.insert(std::move(node)).position->second;
  }

  BodyRec& BodyFor(GameObject& o) {
    auto it = bodies.find(o.id());
    if (it != bodies.end()) {
      if (it->second.owner == &o && it->second.object.get() == &o) return it->second;
      DestroyBody(it->second);  // a dead object's record under a reused id
      EraseBody(it);
    }
    BodyRec& rec = NewBody(o.id());
    rec.object = ObjectRef(&o);
    rec.owner = &o;
    Vec3 p = o.transform.position();
    rec.placed = p.xy();
    rec.placedRotation = o.transform.rotation();
    rec.placedAngle = rec.placedRotation * kDegToRad;
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = {p.x, p.y};
    def.angle = rec.placedAngle;
    def.allowSleep = false;
    def.enabled = o.activeInHierarchy();
    def.userData.pointer = o.id();
    rec.body = world.CreateBody(&def);
    ApplySettings(rec);
    rec.rb = o.GetComponent<Rigidbody2D>();
    if (Rigidbody2D* rb = rec.rb) {
      rec.body->SetLinearVelocity(ToB2(rb->velocity_));
      rec.body->SetAngularVelocity(rb->angularVelocity_ * kDegToRad);
    }
    return rec;
  }

  // Bodies ---------------------------------------------------------------------------------

  void ApplySettings(BodyRec& rec) {
    GameObject* o = rec.object.get();
    if (!o || !rec.body) return;
    b2Body* b = rec.body;
    if (b->IsEnabled() != o->activeInHierarchy()) {
      b->SetEnabled(o->activeInHierarchy());
      MarkBody(rec);
    }
    Rigidbody2D* rb = rec.rb && rec.rb->isActiveAndEnabled() ? rec.rb : nullptr;
    b2BodyType type = b2_staticBody;
    if (rb) type = rb->bodyType == BodyType::Dynamic     ? b2_dynamicBody
                   : rb->bodyType == BodyType::Kinematic ? b2_kinematicBody
                                                         : b2_staticBody;
    if (b->GetType() != type) {
      b->SetType(type);
      rec.massDirty = true;
      allDirty = true;  // whether a pair counts depends on what moves
    }
    if (!rb || type != b2_dynamicBody) return;
    b->SetGravityScale(rb->gravityScale);
    b->SetLinearDamping(std::max(0.f, rb->linearDrag));
    b->SetAngularDamping(std::max(0.f, rb->angularDrag));
    if (b->IsFixedRotation() != rb->fixedRotation) {
      b->SetFixedRotation(rb->fixedRotation);
      rec.massDirty = true;
    }
    if (rec.massDirty || rec.appliedMass != rb->mass) ApplyMass(rec, rb->mass);
  }

  // The body gets the authored mass and turns about its object's origin, so a body placed on a
  // tile reads back exactly that place (a centre of mass off the origin would round it).
  void ApplyMass(BodyRec& rec, float mass) {
    b2Body* b = rec.body;
    float m = std::max(mass, 1e-4f);
    float area = 0, inertia = 0;  // of the solid shapes, about the origin, at density 1
    for (int pass = 0; pass < 2 && area == 0; ++pass)
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        if (f->IsSensor() != (pass == 1)) continue;
        b2MassData md;
        f->GetShape()->ComputeMass(&md, 1.f);
        area += md.mass;
        inertia += md.I;
      }
    b2MassData out;
    out.mass = m;
    out.center = {0, 0};
    out.I = area > 0 ? inertia * (m / area) : m / 6.f;  // a unit square without shapes
    b->SetMassData(&out);
    rec.appliedMass = mass;
    rec.massDirty = false;
  }

  // Moves the body where code put the transform, if it did.
  void SyncFromTransform(BodyRec& rec) {
    GameObject* o = rec.object.get();
    if (!o || !rec.body) return;
    Vec2 p = o->transform.position().xy();
    float r = o->transform.rotation();
    if (p == rec.placed && r == rec.placedRotation) return;
    rec.placed = p;
    if (r != rec.placedRotation) {
      rec.placedRotation = r;
      rec.placedAngle = r * kDegToRad;
    }
    rec.body->SetTransform(ToB2(p), rec.placedAngle);
    MarkBody(rec);
  }

  void WriteBack(BodyRec& rec) {
    GameObject* o = rec.object.get();
    if (!o || !rec.body || rec.body->GetType() == b2_staticBody || !rec.body->IsEnabled()) return;
    b2Vec2 bp = rec.body->GetPosition();
    float angle = rec.body->GetAngle();
    bool moved = bp.x != rec.placed.x || bp.y != rec.placed.y;
    bool turned = angle != rec.placedAngle;
    if (!moved && !turned) return;
    MarkBody(rec);
    if (moved) o->transform.SetPosition({bp.x, bp.y, o->transform.position().z});
    if (turned) o->transform.SetRotation(angle * kRadToDeg);
    rec.placed = o->transform.position().xy();
    rec.placedRotation = o->transform.rotation();
    rec.placedAngle = angle;
  }

  // Fixtures -------------------------------------------------------------------------------

  void BuildFixture(uint32_t slot) {
    ColliderRec& r = colliders[slot];
    Collider2D& c = *r.collider;
    BodyRec& rec = BodyFor(c.gameObject());
    r.outline = c.LocalOutline();
    r.scale = c.transform().lossyScale();
    r.trigger = c.isTrigger;
    b2Vec2 center(r.outline.center.x * r.scale.x, r.outline.center.y * r.scale.y);
    float hx = ShrunkHalf(std::fabs(r.outline.size.x * r.scale.x) * 0.5f);
    float hy = ShrunkHalf(std::fabs(r.outline.size.y * r.scale.y) * 0.5f);
    b2PolygonShape box;
    box.SetAsBox(hx, hy, center, 0);
    b2FixtureDef def;
    def.shape = &box;
    def.density = 1;
    def.friction = 0.4f;
    def.isSensor = r.trigger;
    // Triggers are matched by this service, so Box2D needs no contacts for them.
    if (r.trigger) def.filter.maskBits = 0;
    def.userData.pointer = slot;
    r.fixture = rec.body->CreateFixture(&def);
    MarkSlot(slot);
    rec.massDirty = true;
    ApplySettings(rec);
  }

  void DestroyFixture(uint32_t slot) {
    ColliderRec& r = colliders[slot];
    if (!r.fixture) return;
    b2Body* b = r.fixture->GetBody();
    b->DestroyFixture(r.fixture);
    r.fixture = nullptr;
    MarkSlot(slot);
    if (GameObject* o = r.object.get())
      if (BodyRec* rec = FindBody(*o); rec && rec->body == b) {
        rec->massDirty = true;
        ApplySettings(*rec);
      }
  }

  bool ShapeChanged(const ColliderRec& r) const {
    Collider2D::Outline o = r.collider->LocalOutline();
    return !(o.center == r.outline.center) || !(o.size == r.outline.size) ||
           !(r.collider->transform().lossyScale() == r.scale) || r.collider->isTrigger != r.trigger;
  }

  // Pairs and events -----------------------------------------------------------------------

  void QueueLeaves(ColliderId id) {
    auto involved = [&](const Pair& p) { return p.a == id || p.b == id; };
    for (const Pair& p : touching)
      if (involved(p)) pending.push_back({false, p});
    std::erase_if(touching, involved);
  }

  void DropPairsSilently(ColliderId id) {
    std::erase_if(touching, [&](const Pair& p) { return p.a == id || p.b == id; });
  }

  void Disable(uint32_t slot) {
    QueueLeaves(IdOf(slot));
    DestroyFixture(slot);
  }

  // Whether a collider moves with a body that is not static.
  static bool Moves(const Collider2D& c) {
    Rigidbody2D* rb = c.attachedRigidbody();
    return rb && rb->bodyType != BodyType::Static;
  }

  // Every overlapping pair with a trigger on one side and a moving body on at least one side,
  // sorted, into `found`. The buffers are kept from frame to frame so a steady frame does not
  // allocate.
  struct Gather : b2QueryCallback {
    std::vector<b2Fixture*> out;
    bool ReportFixture(b2Fixture* f) override {
      out.push_back(f);
      return true;
    }
  };
  Gather gather;
  std::vector<Pair> now, left, entered;
  std::vector<Event> batch;

  // Whether the trigger `tf` (collider t) and the fixture f (collider other) make a pair.
  static bool Counts(b2Fixture* tf, Collider2D& t, b2Fixture* f, Collider2D& other) {
    if (!Moves(t) && !Moves(other)) return false;
    Rigidbody2D* rb = t.attachedRigidbody();
    if (rb && rb == other.attachedRigidbody()) return false;
    return b2TestOverlap(tf->GetShape(), 0, f->GetShape(), 0, tf->GetBody()->GetTransform(),
                         f->GetBody()->GetTransform());
  }

  void Add(std::vector<Pair>& found, uint32_t slotA, b2Fixture* f) {
    ColliderId a = IdOf(slotA), b = IdOf(static_cast<uint32_t>(f->GetUserData().pointer));
    found.push_back(a < b ? Pair{a, b} : Pair{b, a});
  }

  // Every pair, asked afresh of every trigger.
  void Overlaps(std::vector<Pair>& found) {
    found.clear();
    for (uint32_t slot = 0; slot < colliders.size(); ++slot) {
      ColliderRec& r = colliders[slot];
      if (!r.used || !r.fixture || !r.trigger || !r.fixture->GetBody()->IsEnabled()) continue;
      Collider2D* t = ColliderOf(r.fixture);
      if (!t) continue;
      gather.out.clear();
      world.QueryAABB(&gather, r.fixture->GetAABB(0));
      for (b2Fixture* f : gather.out) {
        if (f == r.fixture || f->GetBody() == r.fixture->GetBody()) continue;
        Collider2D* other = ColliderOf(f);
        if (other && Counts(r.fixture, *t, f, *other)) Add(found, slot, f);
      }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }

  // The same pairs, with only the changed colliders asked: the pairs of the others stand.
  // Each pair is judged from its trigger's side, as the full pass does.
  void ChangedOverlaps(std::vector<Pair>& found) {
    found.clear();
    for (const Pair& p : touching)
      if (!dirtyFlag[p.a.slot] && !dirtyFlag[p.b.slot]) found.push_back(p);
    for (uint32_t slot : dirtySlots) {
      ColliderRec& r = colliders[slot];
      if (!r.used || !r.fixture || !r.fixture->GetBody()->IsEnabled()) continue;
      Collider2D* c = ColliderOf(r.fixture);
      if (!c) continue;
      gather.out.clear();
      world.QueryAABB(&gather, r.fixture->GetAABB(0));
      for (b2Fixture* f : gather.out) {
        if (f == r.fixture || f->GetBody() == r.fixture->GetBody()) continue;
        const bool otherTrigger = f->IsSensor();
        if (!r.trigger && !otherTrigger) continue;
        Collider2D* other = ColliderOf(f);
        if (!other) continue;
        if ((r.trigger && Counts(r.fixture, *c, f, *other)) || (otherTrigger && Counts(f, *other, r.fixture, *c)))
          Add(found, slot, f);
      }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }

  void CollectEvents() {
    if (dirtyFlag.size() < colliders.size()) dirtyFlag.resize(colliders.size(), 0);
    if (allDirty)
      Overlaps(now);
    else
      ChangedOverlaps(now);
    for (uint32_t slot : dirtySlots) dirtyFlag[slot] = 0;
    dirtySlots.clear();
    allDirty = false;
    left.clear();
    entered.clear();
    std::set_difference(touching.begin(), touching.end(), now.begin(), now.end(), std::back_inserter(left));
    std::set_difference(now.begin(), now.end(), touching.begin(), touching.end(), std::back_inserter(entered));
    for (const Pair& p : left) pending.push_back({false, p});
    for (const Pair& p : entered) pending.push_back({true, p});
    touching.swap(now);
  }

  // Calls every behaviour of the receiver's object; both sides are looked up again before each
  // call, since a handler may take either away.
  void Send(ColliderId receiver, ColliderId other, bool enter) {
    for (size_t i = 0;; ++i) {
      Collider2D* r = Resolve(receiver);
      Collider2D* o = Resolve(other);
      if (!r || !o) return;
      GameObject& obj = r->gameObject();
      if (i >= obj.components().size() || obj.destroyed() || !obj.activeInHierarchy()) return;
      Behaviour* b = obj.components()[i].get();
      if (enter)
        b->OnTriggerEnter2D(*o);
      else
        b->OnTriggerExit2D(*o);
    }
  }

  void Deliver() {
    batch.clear();
    batch.swap(pending);  // events raised while delivering wait for the next delivery
    for (const Event& e : batch) {
      Collider2D* a = Resolve(e.pair.a);
      Collider2D* b = Resolve(e.pair.b);
      if (!a || !b || a->gameObject().destroyed() || b->gameObject().destroyed()) continue;
      Send(e.pair.a, e.pair.b, e.enter);
      Send(e.pair.b, e.pair.a, e.enter);
    }
  }

  // Housekeeping ---------------------------------------------------------------------------

  // Drops the records of objects that are gone, in case their destruction was not reported.
  void Purge() {
    for (auto it = bodies.begin(); it != bodies.end();) {
      if (it->second.object.get() != it->second.owner) {
        DestroyBody(it->second);
        it = EraseBody(it);
      } else {
        ++it;
      }
    }
    for (uint32_t slot = 0; slot < colliders.size(); ++slot)
      if (colliders[slot].used && !Resolve(IdOf(slot))) FreeSlot(slot);
  }

  // Brings fixtures and bodies in line with the components and the transforms.
  void Reconcile() {
    for (uint32_t slot = 0; slot < colliders.size(); ++slot) {
      ColliderRec& r = colliders[slot];
      if (!r.used) continue;
      bool want = r.collider->isActiveAndEnabled();
      if (!want && r.fixture) {
        Disable(slot);
      } else if (want && (!r.fixture || ShapeChanged(r))) {
        DestroyFixture(slot);
        BuildFixture(slot);
      }
    }
    for (auto& [id, rec] : bodies) {
      ApplySettings(rec);
      SyncFromTransform(rec);
    }
  }

  void ApplyMoves() {
    moveKept.clear();
    for (const ObjectRef& ref : moveQueue) {
      GameObject* o = ref.get();
      if (!o) continue;
      BodyRec* rec = FindBody(*o);
      if (!rec || !rec->body) {  // it waits for a body
        moveKept.push_back(ref);
        continue;
      }
      Rigidbody2D* rb = rec->rb;
      if (!rb || !rb->moveQueued_) continue;
      rb->moveQueued_ = false;
      if (!rb->isActiveAndEnabled() || !rec->body->IsEnabled()) continue;
      rec->body->SetTransform(ToB2(rb->moveTarget_), rec->body->GetAngle());
      MarkBody(*rec);
    }
    moveQueue.swap(moveKept);
  }

  // Whether a step would move some body: one with a speed, or a dynamic one under gravity.
  bool AnyMoving() const {
    const b2Vec2 g = world.GetGravity();
    const bool gravity = g.x != 0 || g.y != 0;
    for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
      if (b->GetType() == b2_staticBody || !b->IsEnabled()) continue;
      const b2Vec2 v = b->GetLinearVelocity();
      if (v.x != 0 || v.y != 0 || b->GetAngularVelocity() != 0) return true;
      if (b->GetType() == b2_dynamicBody && gravity && b->GetGravityScale() != 0) return true;
    }
    return false;
  }

  void Step(float dt, uint64_t treeNow, uint64_t destroysNow) {
    if (treeNow != treeChanges) {  // a collider may now move with another rigidbody
      treeChanges = treeNow;
      allDirty = true;
    }
    if (destroysNow != destroys) {  // only a destroy leaves records behind
      destroys = destroysNow;
      Purge();
    }
    Reconcile();
    if (dt <= 0) return;  // frozen time: nothing moves, nothing touches
    ApplyMoves();
    // A step in which no body would move changes nothing, so it is left out: board pieces
    // at rest are only placed by code, and that needs no step.
    if (forced || AnyMoving()) {
      world.Step(dt, 8, 3);
      forced = false;
    } else {
      // What a step does besides moving: the broad phase takes in the moves made by code and
      // pairs them, so its buffer of moves never grows from frame to frame.
      const_cast<b2ContactManager&>(world.GetContactManager()).FindNewContacts();
    }
    for (auto& [id, rec] : bodies) WriteBack(rec);
    // Static bodies under a moved parent follow it before contacts are read.
    for (auto& [id, rec] : bodies)
      if (rec.body && rec.body->GetType() == b2_staticBody) SyncFromTransform(rec);
    CollectEvents();
    Deliver();
  }

  // Queries --------------------------------------------------------------------------------

  bool Usable(const Collider2D* c, int mask) const { return c && InMask(c->gameObject().layer, mask); }

  // A collider on the mask that contains `p`, if any.
  b2Fixture* ContainingFixture(Vec2 p, int mask) {
    struct Inside : b2QueryCallback {
      Impl* self;
      b2Vec2 p;
      int mask;
      b2Fixture* hit = nullptr;
      bool ReportFixture(b2Fixture* f) override {
        if (!f->GetBody()->IsEnabled() || !self->Usable(self->ColliderOf(f), mask) || !f->TestPoint(p)) return true;
        hit = f;
        return false;
      }
    } inside;
    inside.self = this;
    inside.p = ToB2(p);
    inside.mask = mask;
    b2AABB box;
    box.lowerBound = {p.x - 1e-4f, p.y - 1e-4f};
    box.upperBound = {p.x + 1e-4f, p.y + 1e-4f};
    world.QueryAABB(&inside, box);
    return inside.hit;
  }

  RaycastHit2D MakeHit(b2Fixture* f, Vec2 point, Vec2 normal, float distance, float fraction) const {
    RaycastHit2D h;
    Collider2D* c = ColliderOf(f);
    h.point = point;
    h.normal = normal;
    h.distance = distance;
    h.fraction = fraction;
    h.collider.Set(c);
    h.object = ObjectRef(&c->gameObject());
    h.tag = c->gameObject().tag;
    return h;
  }

  // First hit on the segment a..b.
  RaycastHit2D Cast(Vec2 a, Vec2 b, int mask) {
    Vec2 d = b - a;
    float len = d.Magnitude();
    Vec2 back = len > 0 ? d * (-1.f / len) : Vec2{};
    if (b2Fixture* f = ContainingFixture(a, mask)) return MakeHit(f, a, back, 0, 0);
    if (len <= 0) return {};
    struct Closest : b2RayCastCallback {
      Impl* self;
      int mask;
      b2Fixture* hit = nullptr;
      b2Vec2 point, normal;
      float fraction = 1;
      float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fr) override {
        if (!self->Usable(self->ColliderOf(f), mask)) return -1;
        hit = f;
        point = p;
        normal = n;
        fraction = fr;
        return fr;
      }
    } closest;
    closest.self = this;
    closest.mask = mask;
    world.RayCast(&closest, ToB2(a), ToB2(b));
    if (!closest.hit) return {};
    return MakeHit(closest.hit, FromB2(closest.point), FromB2(closest.normal), closest.fraction * len,
                   closest.fraction);
  }

  // Distance from `origin` past which no collider lies.
  float Reach(Vec2 origin) const {
    // A box's farthest corner is the farther side on each axis; squared until the end, as every
    // moonbeam of a stage asks this every frame.
    float reach2 = -1;
    for (const ColliderRec& r : colliders) {
      if (!r.used || !r.fixture) continue;
      const b2AABB& box = r.fixture->GetAABB(0);
      const float dx = std::max(std::fabs(box.lowerBound.x - origin.x), std::fabs(box.upperBound.x - origin.x));
      const float dy = std::max(std::fabs(box.lowerBound.y - origin.y), std::fabs(box.upperBound.y - origin.y));
      reach2 = std::max(reach2, dx * dx + dy * dy);
    }
    return reach2 < 0 ? -1 : std::sqrt(reach2) + 1;
  }

  bool Touching(const Collider2D& c, int mask) {
    if (c.slot_ >= colliders.size() || Resolve({c.slot_, c.generation_}) != &c) return false;
    b2Fixture* mine = colliders[c.slot_].fixture;
    if (!mine || !mine->GetBody()->IsEnabled() || !c.isActiveAndEnabled()) return false;
    struct Any : b2QueryCallback {
      Impl* self;
      b2Fixture* mine;
      int mask;
      bool found = false;
      bool ReportFixture(b2Fixture* f) override {
        if (f->GetBody() == mine->GetBody() || !self->Usable(self->ColliderOf(f), mask)) return true;
        if (!b2TestOverlap(mine->GetShape(), 0, f->GetShape(), 0, mine->GetBody()->GetTransform(),
                           f->GetBody()->GetTransform()))
          return true;
        found = true;
        return false;
      }
    } any;
    any.self = this;
    any.mine = mine;
    any.mask = mask;
    world.QueryAABB(&any, mine->GetAABB(0));
    return any.found;
  }
};

Physics2D::Physics2D(Engine& engine) : world_(engine.world()), impl_(std::make_unique<Impl>()) {}

Physics2D::~Physics2D() = default;

Physics2D* Physics2D::Of(const World& world) { return world.engine().ServiceOrNull<Physics2D>(); }

void Physics2D::Physics(float dt) { impl_->Step(dt, world_.treeChanges(), world_.destroys()); }

void Physics2D::MoveQueued(GameObject& object) { impl_->moveQueue.push_back(ObjectRef(&object)); }

void Physics2D::ObjectDestroyed(GameObject& object) {
  auto it = impl_->bodies.find(object.id());
  if (it == impl_->bodies.end() || it->second.owner != &object) return;
  impl_->DestroyBody(it->second);
  impl_->EraseBody(it);
}

void Physics2D::SceneLoaded() { impl_->Purge(); }

void Physics2D::ColliderEnabled(Collider2D& c) {
  uint32_t slot = impl_->SlotFor(c);
  impl_->DestroyFixture(slot);
  Impl::BodyRec& rec = impl_->BodyFor(c.gameObject());
  impl_->ApplySettings(rec);
  impl_->SyncFromTransform(rec);
  impl_->BuildFixture(slot);
}

void Physics2D::ColliderDisabled(Collider2D& c) {
  if (c.slot_ >= impl_->colliders.size() || impl_->Resolve({c.slot_, c.generation_}) != &c) return;
  // Out of casts and queries at once; its pairs end at the next step. A collider switched off
  // and on again before that step (a mover clearing its own cast) leaves nothing and enters
  // nothing it still overlaps.
  impl_->DestroyFixture(c.slot_);
}

void Physics2D::RigidbodyChanged(Rigidbody2D& rb) {
  GameObject& o = rb.gameObject();
  Impl::BodyRec* rec = rb.isActiveAndEnabled() ? &impl_->BodyFor(o) : impl_->FindBody(o);
  if (!rec) return;
  rec->rb = o.GetComponent<Rigidbody2D>();
  impl_->allDirty = true;  // which colliders move with it may have changed
  impl_->ApplySettings(*rec);
  if (o.activeInHierarchy()) impl_->SyncFromTransform(*rec);
}

void Physics2D::ForceQueued() { impl_->forced = true; }

bool Physics2D::IsTouchingLayers(const Collider2D& c, int mask) { return impl_->Touching(c, mask); }

b2Body* Physics2D::BodyOf(const GameObject& object) const {
  Impl::BodyRec* rec = impl_->FindBody(object);
  return rec ? rec->body : nullptr;
}

RaycastHit2D Physics2D::Linecast(Vec2 a, Vec2 b, int mask) { return impl_->Cast(a, b, mask); }

RaycastHit2D Physics2D::Raycast(Vec2 origin, Vec2 direction, int mask, float distance) {
  float dlen = direction.Magnitude();
  if (!(distance > 0) || dlen <= 0) return impl_->Cast(origin, origin, mask);
  Vec2 dir = direction * (1.f / dlen);
  // An unlimited ray ends where the last collider lies; its fraction is of that reach.
  float len = distance;
  if (!std::isfinite(distance)) {
    len = impl_->Reach(origin);
    if (len < 0) return {};
  }
  return impl_->Cast(origin, origin + dir * len, mask);
}

Vec2 Physics2D::gravity() const { return FromB2(impl_->world.GetGravity()); }
void Physics2D::SetGravity(Vec2 g) { impl_->world.SetGravity(ToB2(g)); }

WB_SYSTEM(Physics2D, 300)

}  // namespace wb
