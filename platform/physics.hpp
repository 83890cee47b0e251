// 2D physics on Box2D: box colliders, rigid bodies, trigger events and layer-filtered casts.
//
// One world unit is one tile. What the game can rely on:
// - Every object with a collider or a Rigidbody2D has one body. Without a Rigidbody2D (or with
//   a disabled one) the body is static and follows the object's transform when code moves it.
// - Trigger enter/leave is sent for every pair of overlapping colliders where at least one is a
//   trigger and at least one moves with a dynamic or kinematic Rigidbody2D (on its object or an
//   ancestor). Two colliders of which neither moves with such a body never send anything.
// - Events are collected after the frame's step and delivered right after it, leaves before
//   enters, to every behaviour of each side's object while it is active (enabled or not).
//   Disabling a collider (or deactivating its object) queues the leaves of its current contacts
//   for the next delivery; enabling it again lets it enter afresh at the next step. A collider
//   that is destroyed ends its contacts without events.
// - No step runs while the frame time is 0: moves wait, and no contact begins or ends.
//   Box2D is not stepped in a frame in which no body would move (none has a speed, a force
//   or torque waiting, or gravity on a dynamic body); moves by code still apply and contacts
//   are read as ever. Contacts are asked again only of colliders that moved or changed.
// - Boxes are shrunk by a hair, so colliders on neighbouring tiles never touch.
// - Dynamic bodies with gravity scale 0 are board pieces: only code moves them (MovePosition,
//   forces, velocity); contacts never push them, and they never push anything.
// - Casts are filtered by the layer mask alone (triggers included) and read the object's layer
//   at the moment of the cast. A cast that starts inside a collider hits it at distance 0.
//   Casts and IsTouchingLayers see bodies where the last step put them; a transform moved by
//   code counts from the next step on (a collider enabled meanwhile starts where it stands).
// - A body turns about its object's origin.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/engine.hpp"
#include "platform/object.hpp"

class b2Body;

namespace wb {

class Physics2D;
class Rigidbody2D;

// Base of every collider: a shape on its object's body.
class Collider2D : public Behaviour {
  WB_BEHAVIOUR(Collider2D, Behaviour)
 public:
  Vec2 offset;             // centre of the shape in the object's local space
  bool isTrigger = false;  // overlaps send trigger events and nothing pushes

  void Fields(FieldVisitor& v) override;

  // Outline in the object's local space, before the transform's scale.
  struct Outline {
    Vec2 center;
    Vec2 size;
  };
  virtual Outline LocalOutline() const = 0;

  // Whether this collider overlaps any other enabled collider on a layer of `mask`, where the
  // physics world last placed them. Always false while this collider is disabled.
  bool IsTouchingLayers(int mask = ~0) const;
  // The Rigidbody2D this collider moves with: on its object or the nearest ancestor, if enabled.
  Rigidbody2D* attachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Physics2D;
  uint32_t slot_ = 0xffffffffu;  // record in the physics service, with its generation
  uint32_t generation_ = 0;
};

class BoxCollider2D : public Collider2D {
  WB_BEHAVIOUR(BoxCollider2D, Collider2D)
 public:
  Vec2 size{1, 1};

  void Fields(FieldVisitor& v) override;
  Outline LocalOutline() const override { return {offset, size}; }
};

enum class BodyType { Dynamic = 0, Kinematic = 1, Static = 2 };
enum class ForceMode2D { Force = 0, Impulse = 1 };

class Rigidbody2D : public Behaviour {
  WB_BEHAVIOUR(Rigidbody2D, Behaviour)
 public:
  BodyType bodyType = BodyType::Dynamic;
  float gravityScale = 1;
  float mass = 1;
  float linearDrag = 0;
  float angularDrag = 0.05f;
  bool fixedRotation = false;

  void Fields(FieldVisitor& v) override;

  // Puts the body at `target` at the next physics step; the transform follows after that step.
  void MovePosition(Vec2 target);
  // Where the physics world last placed the body (the transform's place before it has one).
  Vec2 position() const;
  float rotation() const;  // degrees

  // A force acts over the next step; an impulse changes the velocity at once.
  void AddForce(Vec2 force, ForceMode2D mode = ForceMode2D::Force);
  void AddTorque(float torque, ForceMode2D mode = ForceMode2D::Force);
  Vec2 velocity() const;
  void SetVelocity(Vec2 v);
  float angularVelocity() const;  // degrees per second
  void SetAngularVelocity(float degreesPerSecond);

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Physics2D;
  friend class WorldSnapshot;  // a move queued before a snapshot is put back must not land
  b2Body* Body() const;
  bool moveQueued_ = false;
  Vec2 moveTarget_;
  Vec2 velocity_;  // kept while there is no body
  float angularVelocity_ = 0;
};

// First thing a cast met.
struct RaycastHit2D {
  Vec2 point;
  Vec2 normal;
  float distance = 0;  // from the cast's start, in world units
  float fraction = 0;  // share of the cast's length
  Ref<Collider2D> collider;
  ObjectRef object;
  std::string tag;
  explicit operator bool() const { return object.IsSet(); }
};

// The physics service: owns the Box2D world, steps it once per frame and delivers trigger events.
class Physics2D : public System {
 public:
  explicit Physics2D(Engine& engine);
  ~Physics2D() override;

  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Half-extent shrink of every box: more than Box2D's polygon skin, so neighbours keep apart.
  static constexpr float kBoxShrink = 0.02f;

  RaycastHit2D Linecast(Vec2 a, Vec2 b, int mask = ~0);
  RaycastHit2D Raycast(Vec2 origin, Vec2 direction, int mask = ~0, float distance = kInfinity);

  Vec2 gravity() const;
  void SetGravity(Vec2 g);

  // The service of the engine that owns `world`; null once it is gone.
  static Physics2D* Of(const World& world);

  void Physics(float dt) override;
  void ObjectDestroyed(GameObject& object) override;
  void SceneLoaded() override;

 private:
  friend class Collider2D;
  friend class Rigidbody2D;
  void ColliderEnabled(Collider2D& c);
  void ColliderDisabled(Collider2D& c);
  void RigidbodyChanged(Rigidbody2D& rb);
  void ForceQueued();
  void MoveQueued(GameObject& object);  // its rigidbody's move waits for the next step  // a force or torque acts over the next step, so that step must run
  bool IsTouchingLayers(const Collider2D& c, int mask);
  b2Body* BodyOf(const GameObject& object) const;

  World& world_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wb
