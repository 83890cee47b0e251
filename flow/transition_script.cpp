// Door sounds, the bonus chapter's door swap and the late showing of a hidden door.
#include "flow/transition_script.hpp"

#include "manager/manager.hpp"
#include "platform/ui.hpp"

namespace wb {

WB_REGISTER(transitionScript)

void transitionScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("openingSound", openingSound);
  v("closingSound", closingSound);
  v("dlcDoor", dlcDoor);
  v("openingSoundALT", openingSoundALT);
  v("closingSoundALT", closingSoundALT);
  v("dlcFirstLevel", dlcFirstLevel);
  v("mainMenu", mainMenu);
}

void transitionScript::Operations(Ops<transitionScript>& ops) {
  ops.Add("Closing", &transitionScript::Closing)
      .Add("Opening", &transitionScript::Opening)
      .Add("DoorSwap", &transitionScript::DoorSwap);
}

void transitionScript::Start() {
  sprite = GetComponent<Image>();
  Image* image = sprite.get();
  const Manager* m = Manager::instance();
  if (m && m->dlcTransition) {
    if (image) image->SetEnabled(false);
    if (GameObject* alt = dlcDoor.get()) alt->SetActive(true);
  }
  // A scene that starts with its door hidden shows it later; the alpha is an authored mark.
  if (image && image->color.a == 0.f) StartRoutine(Showup());
}

Routine transitionScript::Showup() {
  co_await Wait(2.0);
  if (Image* image = sprite.get()) image->color = Color(1, 1, 1, 1);
}

void transitionScript::Closing() {
  Manager* m = Manager::instance();
  if (!m) return;
  m->LoopMute();
  // Lets the door be heard through the silence that follows the death sound.
  m->doorsClosing = true;
  m->RandomizeSfx(false, {m->dlcTransition ? &closingSoundALT : &closingSound});
}

void transitionScript::Opening() {
  Manager* m = Manager::instance();
  if (!m) return;
  m->PlayAMD(ClipRef{});
  m->PlayHands(ClipRef{});
  const Image* image = sprite.get();
  if (image && image->color.a == 1.f) m->RandomizeSfx(false, {m->dlcTransition ? &openingSoundALT : &openingSound});
}

void transitionScript::DoorSwap() {
  if (!dlcFirstLevel && !mainMenu) return;
  const bool toBonus = dlcFirstLevel;  // the bonus chapter's first level wins over the title
  if (Image* image = sprite.get()) image->SetEnabled(!toBonus);
  if (GameObject* alt = dlcDoor.get()) alt->SetActive(toBonus);
  if (Manager* m = Manager::instance()) m->dlcTransition = toBonus;
}

}  // namespace wb
