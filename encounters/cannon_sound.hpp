// The boss's cannons' sounds, played from their animation: rising out of the floor and each salvo in turn.
#pragma once
#include <vector>

#include "platform/audio.hpp"
#include "platform/engine.hpp"

namespace wb {

class cannonSoundScript : public Behaviour {
  WB_BEHAVIOUR(cannonSoundScript, Behaviour)
 public:
  bool audible = false;  // of a pair of cannons only one plays, so a salvo is not heard twice
  ClipRef emerge;
  std::vector<ClipRef> cannonSalvo;  // one clip per salvo, in order

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<cannonSoundScript>& ops);
  void Emerge();
  void Salvo();

  int nextSalvo() const { return cannonOrder; }

 private:
  int cannonOrder = 0;
};

}  // namespace wb
