// The plain chain loop and the ritual path: a summoner that runs its groups once per beat, the path's steps and the torches.
#pragma once
#include <vector>

#include "encounters/sin_chain.hpp"
#include "platform/engine.hpp"

namespace wb {

class Animator;

class chainLoopSummon : public Behaviour {
  WB_BEHAVIOUR(chainLoopSummon, Behaviour)
 public:
  std::vector<chainLoop> chn;
  TemplateRef chainVer, chainHor;
  bool reverse = false;
  std::vector<float> allSummons;
  float delay = 1;

  static constexpr float kRowX = -1;
  static constexpr double kLead = 0.1;

  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;
  Routine Loop();
  void Summon(float cord);

 private:
  std::vector<float> scratch_;  // a reverse group's coordinates, for ChainsOf
};

class ritualScript : public Behaviour {
  WB_BEHAVIOUR(ritualScript, Behaviour)
 public:
  ObjectRef next;
  ObjectRef parent;  // the group this step belongs to

  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;
};

class fireIgniter : public Behaviour {
  WB_BEHAVIOUR(fireIgniter, Behaviour)
 public:
  Ref<Animator> torch0, torch1;

  void Fields(FieldVisitor& v) override;
  void OnTriggerEnter2D(Collider2D& other) override;
};

}  // namespace wb
