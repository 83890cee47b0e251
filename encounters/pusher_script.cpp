// The row follower's frame step.
#include "encounters/pusher_script.hpp"

namespace wb {

// Only y is overwritten, so x and z stay the object's own; without a player it stays where it is.
WB_REGISTER(pusherScript)

void pusherScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
}

void pusherScript::Update() {
  const GameObject* p = player.get();
  if (!p) return;
  Vec3 at = transform().position();
  at.y = p->transform.position().y;
  transform().SetPosition(at);
}

}  // namespace wb
