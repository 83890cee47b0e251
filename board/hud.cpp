// The board's interface beside the will counter.
#include "board/hud.hpp"

#include <algorithm>
#include <cmath>

#include "board/player.hpp"
#include "platform/input.hpp"
#include "platform/math.hpp"
#include "platform/textfile.hpp"
#include "platform/touch.hpp"
#include "platform/ui.hpp"

namespace wb {

// Colours and fades parts of the board's interface frame by frame. The badge and the prompt poll
// the player for will, key and movement, while the caption runs on time alone from the moment it
// is enabled. Caption and prompt take their words by index from one line file, so a missing file
// or a short one leaves a text blank. Each scene reference is checked before use, and one left
// unset just drops its part.
WB_REGISTER(WillBadge)
WB_REGISTER(CollapseCaption)
WB_REGISTER(ControlsPrompt)

std::vector<std::string> HudLines() {
  // Reads the file anew on each call; nothing is cached here, so a caller that needs lines every
  // frame should keep its own copy.
  auto lines = ReadTextLines(kHudLines);
  return lines ? std::move(*lines) : std::vector<std::string>{};
}

std::string HudText(const std::vector<std::string>& lines, int i) {
  return i >= 0 && i < static_cast<int>(lines.size()) ? lines[i] : std::string{};
}

// Badge -----------------------------------------------------------------------------------------

void WillBadge::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
  v("ring", ring);
  v("keyIcon", keyIcon);
}

void WillBadge::Start() { badge = GetComponent<Image>(); }

Color WillBadge::RingColor(int will, float t) {
  switch (will) {
    case 2:  // a slow breath: a warning, not yet an alarm
      // Alpha swings between 0.5 and 1, one breath every 1.25 seconds.
      return {1, 0.66f, 0.2f, 0.75f + 0.25f * std::sin(t * 2 * kPi * 0.8f)};
    case 1:  // a quick flicker
      // Three flickers a second; the threshold below zero keeps the ring bright for about 60% of
      // each, and dim, not dark, for the rest.
      return {1, 0.16f, 0.1f, std::sin(t * 2 * kPi * 3.f) > -0.3f ? 1.f : 0.35f};
    case 0:
      return {1, 0.16f, 0.1f, 1};
    default:
      // Any other will, negative ones included, hides the ring.
      return {1, 1, 1, 0};
  }
}

void WillBadge::Update() {
  Player* p = player.get();
  if (!p) return;
  clock += Time::deltaTime();
  // The interface's leave and return fade the badge; the ring and the key fade with it.
  const float shown = badge.get() ? badge->color.a : 1.f;
  if (Image* r = ring.get()) {
    Color c = RingColor(p->will, clock);
    // Multiplied, not assigned, so the warning's own pulse survives the fade.
    c.a *= shown;
    r->color = c;
  }
  if (Image* k = keyIcon.get()) {
    k->color.a = p->keyMaster ? shown : 0.f;
  }
}

// Collapse caption --------------------------------------------------------------------------------

void CollapseCaption::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("text", text);
  v("band", band);
}

namespace {
constexpr float kBandAlpha = 0.6f;
constexpr float kCaptionFade = 0.4f;  // seconds
}  // namespace

// Clearing both alphas here makes the caption fade in afresh each time it is enabled.
void CollapseCaption::OnEnable() {
  if (Text* t = text.get()) {
    t->text = HudText(HudLines(), kLineOutOfWill);
    t->color.a = 0;
  }
  if (Image* b = band.get()) b->color.a = 0;
}

void CollapseCaption::Update() {
  const float step = Time::deltaTime() / kCaptionFade;
  if (Text* t = text.get()) t->color.a = std::min(1.f, t->color.a + step);
  // The step is scaled by the band's ceiling so that both finish together: a 0.1 s frame adds 0.25
  // to the text and 0.15 to the band, and four such frames complete both.
  if (Image* b = band.get()) b->color.a = std::min(kBandAlpha, b->color.a + step * kBandAlpha);
}

// Controls prompt ---------------------------------------------------------------------------------

void ControlsPrompt::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
  v("controls", controls);
  v("badgeNote", badgeNote);
}

HudLine ControlsPrompt::LineFor(bool touchShown, int lastDevice) {
  // The last device used outranks visible touch controls.
  if (lastDevice == int(InputSource::Controller)) return kLinePad;
  if (lastDevice == int(InputSource::Keyboard)) return kLineKeys;
  return touchShown ? kLineTouch : kLineKeys;
}

void ControlsPrompt::Start() {
  lines = HudLines();
  if (Player* p = player.get()) {
    // The baseline that Update compares against to notice her first action.
    from = p->transform().position();
    startWill = p->will;
  }
  if (Text* t = badgeNote.get()) t->text = HudText(lines, kLineBadge);
}

void ControlsPrompt::Update() {
  Player* p = player.get();
  if (!p) return;
  const auto* touch = gameObject().world().engine().ServiceOrNull<TouchControls>();
  const Input& in = Input::Get();
  const HudLine line = LineFor(touch && touch->visible(), int(in.lastDevice()));
  // Her first step or kick (which spends will) ends the lesson.
  const Vec3 at = p->transform().position();
  // Latched, so stepping back to the starting tile does not bring the prompt back.
  if (!moved && (p->inMovement || p->will != startWill || at.x != from.x || at.y != from.y)) moved = true;
  if (moved) alpha = std::max(0.f, alpha - Time::deltaTime() / 0.6f);
  for (Text* t : {controls.get(), badgeNote.get()})
    if (t) t->color.a = alpha;
  // Chosen again every frame, so changing device mid-lesson swaps the words.
  if (Text* t = controls.get())
    if (alpha > 0) t->text = HudText(lines, line);
  if (alpha <= 0) gameObject().SetActive(false);
}

}  // namespace wb
