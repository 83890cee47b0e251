// The laboratory stage: the pillar puzzle that switches its lasers off, and the machine core's hits that drive the boss fight.
#pragma once
#include <vector>

#include "menus/skippable.hpp"
#include "platform/audio.hpp"

namespace wb {

class Animator;
class Asset;
class GoalSprite;
class LaserBeam;
class Player;
class Text;

class LabScript : public Skippable {
  WB_BEHAVIOUR(LabScript, Skippable)
 public:
  int pillarCount = 0;  // pillars still standing
  Ref<GoalSprite> dialogue;
  Ref<Animator> holoPro;
  ObjectRef laserParent;
  ObjectRef skullParent;  // read by nothing here
  Ref<Text> secs, msecs;  // read by nothing here
  int timeLimit = 0;      // read by nothing here
  Ref<Player> playerScript;
  std::vector<Ref<Animator>> cogitators;
  std::vector<Ref<Animator>> aparatus;
  ClipRef bossMusic, holoSound, genSfx;
  Ref<Animator> AMDloopAnimator;
  Ref<Asset> AMDcoreScript;

  static constexpr double kHoloDelay = 1.1;
  static constexpr float kDialogueDelay = 2.0f;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<LabScript>& ops);
  void Awake() override;
  void Start() override;

  void PillarBrk();
  void AMDhit();
  void Skip() override;
  Routine HoloSound();

  const std::vector<Ref<LaserBeam>>& collectedLasers() const { return lasers; }

 private:
  void StartPhase(int phase);
  std::vector<Ref<LaserBeam>> lasers;  // found under laserParent at start
  std::vector<ObjectRef> skulls;       // filled by nothing
};

// A gear of the laboratory that counts its own turns and finishes on the 75th.
class GearsAI : public Behaviour {
  WB_BEHAVIOUR(GearsAI, Behaviour)
 public:
  int currentSpin = 0;
  Ref<Animator> spinner;

  static constexpr int kFinishTurn = 75;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<GearsAI>& ops);
  void SpinCounter();
};

}  // namespace wb
