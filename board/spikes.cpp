// Spike traps' turn cycle and the delayed hurt.
#include "board/spikes.hpp"

#include <cmath>

#include "board/asset.hpp"
#include "board/kinds.hpp"
#include "board/moving.hpp"
#include "board/player.hpp"
#include "platform/animation.hpp"

namespace wb {

WB_REGISTER(Spikes)

void Spikes::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("animator", animator);
  v("trigger", trigger);
  v("victim", victim);
  v("spikeUp", spikeUp);
  v("spikeStatic", spikeStatic);
}

void Spikes::Start() {
  trigger = GetComponent<BoxCollider2D>();
  animator = GetComponent<Animator>();
  if (!spikeUp)
    if (Animator* a = animator.get()) a->SetTrigger("spikeStartDown");
}

void Spikes::Spike() {
  if (!spikeUp) {
    if (Animator* a = animator.get()) a->SetTrigger("spikeAscend");
    spikeUp = true;
    StartRoutine(Hurt());
  } else if (!spikeStatic) {
    if (Animator* a = animator.get()) a->SetTrigger("spikeDescend");
    spikeUp = false;
  } else {
    StartRoutine(Hurt());
  }
}

Routine Spikes::Hurt() {
  co_await Wait(0.14);  // the rise of the spikes
  BoxCollider2D* t = trigger.get();
  if (!t || !t->IsTouchingLayers(kBlockingMask)) co_return;
  GameObject* v = victim.get();
  Moving* mover = v ? v->GetComponent<Moving>() : nullptr;
  if (!mover) co_return;
  // The victim must be the one on the trap. A neighbour's shudder can brush the trigger at
  // low frame rates, and must not strike whoever crossed the trap last from another tile.
  // Its body is read where the physics world placed it, as the contact test above sees it.
  const Vec2 off = mover->BodyPosition().xy() - transform().position().xy();
  if (std::abs(off.x) >= 0.5f || std::abs(off.y) >= 0.5f) co_return;
  switch (KindOf(*v)) {
    case BoardKind::Skeleton:
      if (Asset* a = v->GetComponent<Asset>()) a->Broken();
      break;
    case BoardKind::Player:
      if (Player* p = v->GetComponent<Player>()) p->Spiked();
      break;
    // Everything else rides the rising spikes unharmed.
    case BoardKind::Other:
    case BoardKind::Stone:
    case BoardKind::Wall:
    case BoardKind::Seal:
    case BoardKind::Void:
    case BoardKind::Pillar:
    case BoardKind::Core:
    case BoardKind::Laser:
    case BoardKind::BeamStop:
    case BoardKind::GiantChain:
    case BoardKind::Key:
    case BoardKind::LockBox:
    case BoardKind::Armour:
    case BoardKind::Skull:
    case BoardKind::Trap:
    case BoardKind::Goal:
    case BoardKind::ChainSpike:
    case BoardKind::ChainHurt:
    case BoardKind::ChainPacer:
    case BoardKind::SecretStone:
    case BoardKind::Utility:
    case BoardKind::Igniter:
      break;
  }
}

}  // namespace wb
