// The idle timer: the countdowns that share one count, and the entries that start it over.
#include "encounters/move_detector.hpp"

#include "platform/physics.hpp"

namespace wb {

// Start runs one countdown, each entry sets the shared count back to zero, and an entry tagged
// utility also shows the health bar and starts a second countdown with its own bubble and a
// shorter limit.
WB_REGISTER(MoveDetector)

void MoveDetector::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("count", count);
  v("talkSprite1", talkSprite1);
  v("talkSprite2", talkSprite2);
  v("playerSprite", playerSprite);
  v("healthBar", healthBar);
}

void MoveDetector::Start() { StartRoutine(Countdown(kIdleLimit, talkSprite1)); }

void MoveDetector::OnTriggerEnter2D(Collider2D& other) {
  count = 0;
  if (other.gameObject().tag != "utility") return;
  if (GameObject* h = healthBar.get()) h->SetActive(true);
  StartRoutine(Countdown(kUtilityLimit, talkSprite2));
}

Routine MoveDetector::Countdown(int number, ObjectRef talkSprite) {
  // Each running countdown adds to the same count, so two together climb twice as fast.
  while (count < number) {
    ++count;
    co_await Wait(1);
  }
  GameObject* bubble = talkSprite.get();
  const GameObject* to = playerSprite.get();
  if (bubble && to) bubble->transform.SetPosition(to->transform.position());
  if (GameObject* h = healthBar.get()) h->SetActive(false);
  count = 0;
}

}  // namespace wb
