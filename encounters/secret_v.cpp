// The last point of will: the raise on an up press, the darkening at 199 and the threats' fade before the next scene.
#include "encounters/secret_v.hpp"

#include "board/player.hpp"
#include "manager/manager.hpp"
#include "platform/audio.hpp"
#include "platform/input.hpp"
#include "platform/physics.hpp"
#include "platform/render.hpp"
#include "platform/textfile.hpp"
#include "platform/ui.hpp"

namespace wb {

// Waits for a touched trigger, an up press and a counter of 1, adds 200, then plays an ending once
// the counter reads 199. The threat texts are filled at the start, so the ending only has to fade
// them in. The frames object doubles as a latch: the ending is due only while it is active, and
// darkening switches it off before the routine starts. The routine then runs on its own waits and
// finishes with the player's DialogueRestart.
WB_REGISTER(secret_V)

namespace {
constexpr const char* kLines = "local/9.json";

// Twenty steps of 0.05 land a hair off 1 in single precision, so arriving is judged with a margin.
bool Arrived(const Color& c, const Color& to) {
  const float dr = c.r - to.r, dg = c.g - to.g, db = c.b - to.b, da = c.a - to.a;
  // The distance is squared, so the margin is 0.001 in colour units; a step that passes white by
  // more does not count as arrived.
  return dr * dr + dg * dg + db * db + da * da < 1e-6f;
}
}  // namespace

bool SecretInterface::Due(const Player* p, const ObjectRef& frames) {
  const GameObject* f = frames.get();
  return p && f && p->will == kEndingWill && f->activeSelf();
}

void SecretInterface::Darken(ObjectRef& willTxt, ObjectRef& chapterTxt, ObjectRef& frames, Ref<Image>& statue1,
                             Ref<Image>& statue2, Ref<SpriteRenderer>& blackout, Color shadow) {
  if (Manager* m = Manager::instance())
    if (AudioSource* music = m->musicSource.get()) music->SetClip(ClipRef{});
  for (ObjectRef* o : {&willTxt, &chapterTxt, &frames})
    if (GameObject* g = o->get()) g->SetActive(false);
  for (Ref<Image>* s : {&statue1, &statue2})
    if (Image* i = s->get()) i->color = shadow;
  // Doubling keeps a black overlay black, so there only the alpha grows, say from 0.4 to 0.6.
  if (SpriteRenderer* b = blackout.get()) b->color = Color(b->color.r * 2, b->color.g * 2, b->color.b * 2, b->color.a + kBlackoutStep);
}

void SecretInterface::ReadLines(std::vector<std::string>& txt) {
  // A failed read leaves txt with the lines it already had.
  if (auto lines = ReadTextLines(kLines)) txt = std::move(*lines);
}

void secret_V::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
  v("willTxt", willTxt);
  v("chapterTxt", chapterTxt);
  v("frames", frames);
  v("menu", menu);
  v("statue1", statue1);
  v("statue2", statue2);
  v("blackout", blackout);
  v("threat1", threat1);
  v("threat2", threat2);
  v("shadow", shadow);
  v("textAlph", textAlph);
  v("active", active);
  v("txt", txt);
}

void secret_V::Start() {
  SecretInterface::ReadLines(txt);
  if (Text* t = threat1.get()) t->text = txt.size() > 1 ? txt[1] : "";
  if (Text* t = threat2.get()) t->text = txt.size() > 2 ? txt[2] : "";
}

void secret_V::OnTriggerEnter2D(Collider2D& other) {
  Player* p = player.get();
  if (!p || other.gameObject().tag != "player" || active) return;
  if (p->will == kMarkedWill) {
    // Assigned, not added: 666 becomes 200, while the up press turns 1 into 201. This path leaves
    // active false.
    p->will = kRaise;
    if (GameObject* m = menu.get()) m->SetActive(false);
    return;
  }
  active = true;
}

void secret_V::Update() {
  Player* p = player.get();
  Manager* m = Manager::instance();
  if (!p || !m) return;
  // After the raise the counter is 201, so holding up does not add again.
  if (p->will == 1 && active && m->playerTurn && Input::Get().GetAxisRaw(Axis::Vertical) > 0) {
    p->will += kRaise;
    if (GameObject* o = menu.get()) o->SetActive(false);
  }
  if (SecretInterface::Due(p, frames)) {
    SecretInterface::Darken(willTxt, chapterTxt, frames, statue1, statue2, blackout, shadow);
    StartRoutine(Ending());
  }
}

// With the default step, white text at alpha 0 takes twenty passes of 0.1, about 2 seconds. A
// missing text ends the fade at once.
Routine secret_V::FadeIn(Ref<Text> threat) {
  while (Text* t = threat.get()) {
    if (Arrived(t->color, Color::White())) break;
    t->color = Color(t->color.r + textAlph.r, t->color.g + textAlph.g, t->color.b + textAlph.b, t->color.a + textAlph.a);
    co_await Wait(kFadeStep);
  }
}

Routine secret_V::Ending() {
  co_await Wait(kBeforeFirst);
  co_await FadeIn(threat1);
  co_await Wait(kBeforeSecond);
  co_await FadeIn(threat2);
  co_await Wait(kBeforeLeaving);
  if (Text* t = threat2.get()) t->text = "";
  if (Text* t = threat1.get()) t->text = "";
  if (Player* p = player.get()) p->DialogueRestart(-1);
}

}  // namespace wb
