// One step of the machine boss's attack sequence: a trigger area that acts when the loop's skull passes into it.
#pragma once
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "platform/engine.hpp"

namespace wb {

class AMDBody;
class Animator;
class GoalSprite;
class LaserBeam;

class AMDLoop : public Behaviour {
  WB_BEHAVIOUR(AMDLoop, Behaviour)
 public:
  // 0 open or hit, 1 lasers, 2 hand, 3 bombs, 4 cannons, 5 close; anything else does nothing.
  int type = 0;
  bool activation = false;
  std::vector<Ref<LaserBeam>> laserScripts;
  std::vector<int> laserShots;  // indexes into laserScripts
  std::string attack;           // type 2: the body's trigger; "right" / "left" pick the hand
  Ref<Animator> amdAnimator;
  ObjectRef amdTransform;  // read by nothing here
  Ref<AMDBody> AMDBodyScript;
  std::vector<int> bombs;  // type 3: cells 1 to 24, three rows of eight from the top
  TemplateRef bombard;
  std::vector<ClipRef> bombSound;
  Ref<Animator> rightTurret, leftTurret;
  bool pomps = false;  // read by nothing here
  Ref<Animator> rightPomp, leftPomp;
  Ref<GoalSprite> goalSprite;
  ObjectRef hpBar1, hpBar2, hpBar3;  // hpBar1 is never switched
  int hpLeft = 0;
  ObjectRef fullHpBar;

  static constexpr double kBombSoundDelay = 0.6;

  // Where a bomb of cell n lands, in the world.
  static Vec3 CellPosition(int n);

  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;
  Routine BombSound();

 private:
  void Open();
  void Lasers();
  void Hand();
  void Bombard();
  void Cannons();
  void Close();
  void Arm(int shot);
  LaserBeam* Shot(int shot) const;
};

}  // namespace wb
