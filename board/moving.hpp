// The grid mover: one tile per move, a line cast ahead, a glide, and a hook when blocked.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/physics.hpp"

namespace wb {

class Animator;
class Asset;
class CameraShake;

// Layer 8 holds everything that blocks a move; layer 0 does not block.
constexpr int kBlockingLayer = 8;
constexpr int kBlockingMask = 1 << kBlockingLayer;

class Moving : public Behaviour {
  WB_BEHAVIOUR(Moving, Behaviour)
 public:
  enum class face { left = 0, right = 1 };

  int blockingLayer = kBlockingMask;  // layer mask
  bool lastMove = true;
  Ref<Animator> animator;
  Ref<CameraShake> cam;
  std::vector<TemplateRef> hitVfx, smallHitVfx, dustVfx;
  ClipRef movemntSound1, movemntSound2, movemntSound3;
  Ref<BoxCollider2D> boxCollider;
  Ref<Rigidbody2D> rb2D;
  face facing = face::right;
  bool inMovement = false;

  void Fields(FieldVisitor& v) override;
  void Start() override;  // the start-up step; overrides call it
  // What is wrong with a mover placed off the board plane (z = 0), naming the scene, the
  // object and its position; empty when it stands on the plane.
  std::string PlaneProblem() const;
  void OnTriggerEnter2D(Collider2D& other) override;

  // Tries one tile; true when the tile was free and the glide started.
  bool Move(int xDir, int yDir, RaycastHit2D& hit);
  Routine SmoothMovement(Vec3 end);
  virtual void AttemptMove(int xDir, int yDir);
  // The move in (xDir, yDir) was blocked; `kicked` is the blocker's Asset, or null.
  virtual void OnCantMove(Asset* kicked, int xDir, int yDir) = 0;
  // Where the mover stands as the physics world last placed it.
  Vec3 BodyPosition() const;

 protected:
  void PlaceBody(Vec3 p);
  // Looks the way (xDir) points, flipping the scale; `flipped` picks which way the picture faces.
  void SetFacing(face f);
};

}  // namespace wb
