// The cannons' sounds: the rise, then the salvos one after another on the machine's channel.
#include "encounters/cannon_sound.hpp"

#include "manager/manager.hpp"

namespace wb {

WB_REGISTER(cannonSoundScript)

void cannonSoundScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("audible", audible);
  v("emerge", emerge);
  v("cannonSalvo", cannonSalvo);
}

void cannonSoundScript::Operations(Ops<cannonSoundScript>& ops) {
  ops.Add("Emerge", &cannonSoundScript::Emerge).Add("Salvo", &cannonSoundScript::Salvo);
}

void cannonSoundScript::Emerge() {
  if (!audible) return;
  if (Manager* m = Manager::instance()) m->PlayAMD(emerge);
}

// Past the last clip a salvo is silent; the count still grows, so the order never restarts.
void cannonSoundScript::Salvo() {
  if (!audible) return;
  if (size_t(cannonOrder) < cannonSalvo.size())
    if (Manager* m = Manager::instance()) m->PlayAMD(cannonSalvo[cannonOrder]);
  ++cannonOrder;
}

}  // namespace wb
