// The chain summoner: triggers that call chains down on whole rows and columns, once or in timed loops, and the chains themselves.
#pragma once
#include <vector>

#include "platform/audio.hpp"
#include "platform/engine.hpp"

namespace wb {

class Animator;
class GoalSprite;

// One group of chain coordinates, summoned together.
struct chainLoop {
  std::vector<float> summons;
  void Visit(FieldVisitor& v) { v("summons", summons); }
};

// Where a chain of coordinate `cord` stands for a summoner at `at`: above 0 a column at x = cord - 1,
// two tiles up; otherwise a row `rowX` tiles right of the summoner and cord + 5 tiles up.
Vec3 ChainPlace(Vec3 at, float cord, float rowX);

// The coordinates a group summons: all of `all` but the group's first two in reverse mode (put
// together in `scratch`, which a summoner keeps so that a beat asks nothing of the heap), else the group.
const std::vector<float>& ChainsOf(const std::vector<float>& group, bool reverse, const std::vector<float>& all,
                                   std::vector<float>& scratch);

class sinChainSummon : public Behaviour {
  WB_BEHAVIOUR(sinChainSummon, Behaviour)
 public:
  std::vector<float> summons;
  TemplateRef chainVer, chainHor;
  bool reverse = false;
  std::vector<float> allSummons;
  std::vector<ObjectRef> gigachains;
  std::vector<Ref<Animator>> giganimators;
  std::vector<Vec3> chainRoot;
  bool final = false;
  ObjectRef bossHP;
  bool looping = false;
  std::vector<chainLoop> chn;
  float delay = 1;
  float delayInit = 1;
  Ref<GoalSprite> dialogue;  // read by nothing here
  ObjectRef nextLoop;
  ClipRef chainblinkSound1;  // never played: assigned, the blink's pitch varies
  ClipRef chainblinkSound2, chainblinkSound3, chainblinkSound4;
  ClipRef gigachainSound1, gigachainSound2;

  static constexpr float kRowX = 3;
  static constexpr double kBlinkDelay = 0.5;

  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;
  void Summon(float cord);
  Routine Loop();
  Routine ChainBlink();

  bool hasSummoned() const { return summoned; }

 private:
  void SummonAll(const std::vector<float>& group);
  void RaiseGiants();
  bool summoned = false;
  std::vector<float> scratch_;  // a reverse group's coordinates, for ChainsOf
};

class sinChainScript : public Behaviour {
  WB_BEHAVIOUR(sinChainScript, Behaviour)
 public:
  ObjectRef chainCollider;   // on for the strike's instant only
  ObjectRef chainTransform;  // the picture
  bool isHorizontal = false;
  bool real = true;  // false: a decoy, gone without striking

  static constexpr double kWarning = 0.6;
  static constexpr double kStrike = 0.02;
  static constexpr double kAfter = 0.3;
  static constexpr double kDecoy = 0.45;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  Routine Spike();
};

}  // namespace wb
