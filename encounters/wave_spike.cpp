// A spike of a wave: its own animation controller, and the "spike" trigger at an igniter's touch.
#include "encounters/wave_spike.hpp"

#include "board/player.hpp"
#include "platform/animation.hpp"
#include "platform/physics.hpp"

namespace wb {

WB_REGISTER(WaveSpike)

void WaveSpike::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("harm", harm);
  v("danger", danger);
  v("box", box);
  v("animator", animator);
  v("playerScript", playerScript);
}

void WaveSpike::Start() { animator = GetComponent<Animator>(); }

void WaveSpike::OnTriggerEnter2D(Collider2D& other) {
  if (other.gameObject().tag != "spikeIgniter") return;
  if (Animator* a = animator.get()) a->SetTrigger("spike");
}

}  // namespace wb
