// The boss stage's skulls (a sound at her touch, an explosion on cue) and the bombs' dust burst on impact.
#pragma once
#include <vector>

#include "platform/audio.hpp"
#include "platform/engine.hpp"

namespace wb {

class LabScript;

class SkullScript : public Behaviour {
  WB_BEHAVIOUR(SkullScript, Behaviour)
 public:
  ClipRef skullSound;
  TemplateRef breakVfx;
  Ref<LabScript> labScript;  // read by nothing here

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<SkullScript>& ops);
  void OnTriggerEnter2D(Collider2D& other) override;
  void Explode();
};

class BombardParticles : public Behaviour {
  WB_BEHAVIOUR(BombardParticles, Behaviour)
 public:
  std::vector<TemplateRef> dust;

  static constexpr int kBursts = 3;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<BombardParticles>& ops);
  void Impact();

  int lastPick() const { return randomIndex; }

 private:
  int randomIndex = 0;
};

}  // namespace wb
