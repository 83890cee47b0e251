// Laser emitters of the laboratory: a beam drawn to the first obstacle and a kill ray, as puzzle, pattern or boss lasers.
#pragma once
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class Animator;
class LineRenderer;
class Player;

class LaserBeam : public Behaviour {
  WB_BEHAVIOUR(LaserBeam, Behaviour)
 public:
  // 0 live beam, 1 puzzle laser (becomes 0 when it starts) or armed / switched off, 2 pattern.
  int mode = 0;
  Ref<Animator> animator;
  ObjectRef spriteTransform;  // the drawn points are relative to its position
  ObjectRef orbTransform;     // origin of both rays; its up is the beam's direction
  Ref<LineRenderer> lineRender, lineRenderB, lineRenderA;
  Ref<Player> playerScript;
  ObjectRef orb, orbB;
  std::vector<bool> laserLoop;  // one entry per pattern step, true fires
  ClipRef laserSound1;          // never played: assigned, the shot's pitch varies
  ClipRef laserSound2, laserSound3, laserSound4;
  bool audible = false;
  bool boss = false;

  static constexpr double kStep = 0.88;  // seconds per pattern step
  static constexpr double kOrbDelay = 0.13;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<LaserBeam>& ops);
  void Start() override;
  void Update() override;

  void Activate();
  void ShotCommand();
  void Deactivate();
  void hitRay();
  Routine Puzzle();
  Routine Active();

  int drawMask() const { return layerMask; }
  int killMask() const { return layerMask2; }
  // Where both rays start and the way they go, in the world.
  Vec2 RayOrigin() const;
  Vec2 RayDirection() const;

 private:
  void DrawTo(LineRenderer* line, Vec3 end);
  int layerMask = 512;    // layer 9: what stops the drawn beam
  int layerMask2 = 1024;  // layer 10: what the kill ray meets
};

}  // namespace wb
