// Spike traps' turn cycle and the delayed hurt.
#include "board/spikes.hpp"

#include "board/asset.hpp"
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
  if (!v) co_return;
  if (v->tag == "breakable") {
    if (Asset* a = v->GetComponent<Asset>()) a->Broken();
  } else if (v->tag == "player") {
    if (Player* p = v->GetComponent<Player>()) p->Spiked();
  }
}

}  // namespace wb
