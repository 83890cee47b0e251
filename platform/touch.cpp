// On-screen touch controls: layout, pointer tracking, input feeding and drawing.
#include "platform/touch.hpp"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>

#include "platform/render_context.hpp"
#include "platform/ui.hpp"
#include "platform/ui_button.hpp"

namespace wb {

WB_SYSTEM(TouchControls, 880)

namespace {
constexpr float kDeadZone = 0.22f;   // of the pad's radius: a resting thumb means no direction
constexpr float kPadGrab = 1.3f;     // a touch this far out (in radii) still takes the pad
constexpr float kKeyGrab = 1.25f;
constexpr float kKeyKeep = 1.6f;     // sliding farther than this off a key lets it go
constexpr float kSwipe = 0.06f;      // of the screen's short side: a longer slide is a swipe
constexpr int kPulseFrames = 30;     // a swipe or tap nothing takes is let go after this

bool DirectTouchScreen() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  for (int i = 0, n = SDL_GetNumTouchDevices(); i < n; ++i)
    if (SDL_GetTouchDeviceType(SDL_GetTouchDevice(i)) == SDL_TOUCH_DEVICE_DIRECT) return true;
  return false;
}
}  // namespace

TouchControls::TouchControls(Engine& engine)
    : engine_(engine), screenW_(engine.config().width), screenH_(engine.config().height) {}

bool TouchControls::visible() const {
  if (forced_) return *forced_;
  return engine_.config().touchControls || touchSeen_ || DirectTouchScreen();
}

void TouchControls::SetVisible(bool on) {
  forced_ = on;
  if (!on) ReleaseAll();
}

void TouchControls::SetScreenSize(int w, int h) {
  if (w > 0 && h > 0) {
    screenW_ = w;
    screenH_ = h;
  }
}

namespace {
TouchControls::Layout Arranged(TouchControls::Arrangement a, int w, int h) {
  using L = TouchControls::Layout;
  const float s = float(std::min(w, h));
  const bool sides = a == TouchControls::Arrangement::Sides;
  const float m = (sides ? 0.05f : 0.04f) * s;
  L l;
  l.arrangement = a;
  l.padR = (sides ? 0.19f : 0.15f) * s;
  l.padX = m + l.padR;
  l.padY = h - m - l.padR;
  const float r = (sides ? 0.075f : 0.065f) * s;
  l.keys[0] = {Button::Submit, w - m - r, h - m - r, r, "\xE2\x9C\x93"};                // check mark
  l.keys[1] = {Button::Cancel, w - m - r * 3.4f, h - m - r * 1.9f, r, "\xE2\x9C\x95"};  // cross
  // Above the check mark, at the edge: as far from the board as the corner allows; in a band
  // under the board, left of the cross, so it stays inside the band.
  l.keys[2] = {Button::Undo, w - m - r, h - m - r * 3.8f, r, "\xE2\x86\xB6"};  // a turning-back arrow
  if (a == TouchControls::Arrangement::Screen) {
    // Nothing on the screen to walk on: taps confirm and swipes steer, so only Cancel stays.
    l.padR = 0;
    l.keys[0].r = 0;
    l.keys[2].r = 0;
    const float small = 0.05f * s;
    l.keys[1] = {Button::Cancel, m + small, m + small, small, "\xE2\x9C\x95"};
    l.free = {0, 0, float(w), float(h)};
  } else if (sides) {
    const float x0 = l.padX + l.padR + m * 0.5f, x1 = w - m - r * 4.4f - m * 0.5f;
    l.free = {x0, 0, std::max(0.f, x1 - x0), float(h)};
  } else {
    l.keys[2].x = w - m - r * 5.8f;
    l.keys[2].y = h - m - r;
    const float top = std::min(l.padY - l.padR, h - m - r * 2.9f) - m * 0.5f;
    l.free = {0, 0, float(w), std::max(0.f, top)};
  }
  return l;
}

// The width of the largest rectangle of the board's shape that fits the free area below `top`.
float BoardRoom(const TouchControls::Layout& l, float aspect, float top) {
  return std::min(l.free.w, std::max(0.f, l.free.y + l.free.h - std::max(l.free.y, top)) * aspect);
}
}  // namespace

TouchControls::Layout TouchControls::LayoutFor(int w, int h) const {
  // A dialogue screen takes the whole screen; else the board the camera frames decides (a
  // typical board's shape without one).
  const Camera* cam = Camera::Main(engine_.world());
  if (cam && cam->screenShown()) return Arranged(Arrangement::Screen, w, h);
  float aspect = 1.6f, top = 0;
  if (cam && cam->hasFrame()) {
    aspect = (cam->frameMax.x - cam->frameMin.x) / (cam->frameMax.y - cam->frameMin.y);
    top = cam->TopBand(w, h);
  }
  Layout sides = Arranged(Arrangement::Sides, w, h), bottom = Arranged(Arrangement::Bottom, w, h);
  return BoardRoom(bottom, aspect, top) > BoardRoom(sides, aspect, top) ? bottom : sides;
}

int TouchControls::Hit(const Layout& l, float x, float y) const {
  for (int i = 0; i < int(l.keys.size()); ++i) {
    const Key& k = l.keys[i];
    if (k.r > 0 && std::hypot(x - k.x, y - k.y) <= k.r * kKeyGrab) return i + 1;
  }
  if (l.padR > 0 && std::hypot(x - l.padX, y - l.padY) <= l.padR * kPadGrab) return 0;
  return kSwipeArea;
}

GameObject* TouchControls::SceneButtonAt(float x, float y) const {
  std::vector<UIButton*> buttons;
  engine_.world().FindObjectsOfType(buttons);
  GameObject* top = nullptr;
  for (UIButton* b : buttons) {
    ScreenRect r;
    if (!b->isActiveAndEnabled() || !b->interactable || !UIScreenRect(b->gameObject(), screenW_, screenH_, r)) continue;
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) top = &b->gameObject();  // later ones draw on top
  }
  return top;
}

bool TouchControls::ChoiceShown() const {
  std::vector<UIButton*> buttons;
  engine_.world().FindObjectsOfType(buttons);
  for (UIButton* b : buttons)
    if (b->isActiveAndEnabled() && b->interactable && b->feeds.empty()) return true;
  return false;
}

bool TouchControls::OnSceneButton(const Pointer& p) const {
  GameObject* o = p.button.get();
  ScreenRect r;
  if (!o || !o->activeInHierarchy() || !UIScreenRect(*o, screenW_, screenH_, r)) return false;
  const float mx = r.w * (kKeyKeep - 1) * 0.5f, my = r.h * (kKeyKeep - 1) * 0.5f;
  return p.x >= r.x - mx && p.x < r.x + r.w + mx && p.y >= r.y - my && p.y < r.y + r.h + my;
}

bool TouchControls::PointerDown(int64_t id, float x, float y) {
  PointerUp(id);
  // The scene's buttons take touches and clicks whether or not the pad and keys are shown.
  if (GameObject* b = SceneButtonAt(x, y)) {
    pointers_.push_back({id, kSceneButton, x, y, ObjectRef(b), x, y});
    Apply();
    return true;
  }
  if (!visible()) return false;
  int c = Hit(LayoutFor(screenW_, screenH_), x, y);
  pointers_.push_back({id, c, x, y, {}, x, y});
  Apply();
  return true;
}

bool TouchControls::PointerMove(int64_t id, float x, float y) {
  for (auto& p : pointers_)
    if (p.id == id) {
      p.x = x;
      p.y = y;
      Apply();
      return true;
    }
  return false;
}

bool TouchControls::PointerUp(int64_t id) {
  auto it = std::find_if(pointers_.begin(), pointers_.end(), [&](const Pointer& p) { return p.id == id; });
  if (it == pointers_.end()) return false;
  Pointer p = *it;
  pointers_.erase(it);
  if (p.control == kSwipeArea) {
    // A slide past the threshold steps once its way, the dominant axis winning (no diagonals);
    // a touch that stays put confirms when the screen has no pad.
    const float dx = p.x - p.startX, dy = p.y - p.startY;
    const float s = float(std::min(screenW_, screenH_));
    if (std::hypot(dx, dy) >= kSwipe * s) {
      pulse_ = {};
      if (std::abs(dx) >= std::abs(dy))
        pulse_.h = dx > 0 ? 1 : -1;
      else
        pulse_.v = dy > 0 ? -1 : 1;
      pulse_.frames = kPulseFrames;
    } else if (LayoutFor(screenW_, screenH_).arrangement == Arrangement::Screen && !ChoiceShown()) {
      pulse_ = {};
      pulse_.submit = true;
      pulse_.frames = kPulseFrames;
    }
  }
  Apply();
  if (p.control == kSceneButton && OnSceneButton(p))
    if (auto* b = p.button.get() ? p.button.get()->GetComponent<UIButton>() : nullptr) b->Tap();
  return true;
}

void TouchControls::Late(float) {
  if (pulse_.frames <= 0) return;
  // Held until a frame that was ready for it has read it, so a swipe during a turn still lands.
  auto* input = engine_.ServiceOrNull<Input>();
  const bool taken = input && input->ReadyPending(pulse_.submit ? InputKind::Submit : InputKind::Directions);
  if (taken || --pulse_.frames <= 0) {
    pulse_ = {};
    Apply();
  }
}

void TouchControls::ReleaseAll() {
  pointers_.clear();
  pulse_ = {};
  Apply();
}

void TouchControls::Apply() {
  Layout l = LayoutFor(screenW_, screenH_);
  int h = 0, v = 0;
  decltype(keyHeld_) held{};
  std::array<bool, int(Button::Count)> fed{};
  std::vector<UIButton*> scene;
  engine_.world().FindObjectsOfType(scene, true);
  for (UIButton* b : scene) b->pressed = false;
  for (auto& p : pointers_) {
    if (p.control == kSceneButton) {
      auto* b = p.button.get() ? p.button.get()->GetComponent<UIButton>() : nullptr;
      Button fedButton;
      if (b && OnSceneButton(p)) {
        b->pressed = true;
        if (b->Feeds(fedButton)) fed[int(fedButton)] = true;
      }
    } else if (p.control == 0) {
      // One direction at a time, the dominant one: the board has no diagonal moves.
      float dx = p.x - l.padX, dy = p.y - l.padY;
      h = v = 0;
      if (std::hypot(dx, dy) >= l.padR * kDeadZone) {
        if (std::abs(dx) >= std::abs(dy))
          h = dx > 0 ? 1 : -1;
        else
          v = dy > 0 ? -1 : 1;
      }
    } else if (p.control == kSwipeArea) {
      continue;  // acts when it lifts
    } else {
      const Key& k = l.keys[p.control - 1];
      if (k.r > 0 && std::hypot(p.x - k.x, p.y - k.y) <= k.r * kKeyKeep) held[p.control - 1] = true;
    }
  }
  if (pulse_.frames > 0) {
    if (h == 0 && v == 0) {
      h = pulse_.h;
      v = pulse_.v;
    }
    if (pulse_.submit) fed[int(Button::Submit)] = true;
  }
  padH_ = h;
  padV_ = v;
  keyHeld_ = held;
  if (auto* input = engine_.ServiceOrNull<Input>()) {
    input->SetAxis(InputSource::Touch, Axis::Horizontal, h);
    input->SetAxis(InputSource::Touch, Axis::Vertical, v);
    for (int i = 0; i < int(l.keys.size()); ++i) fed[int(l.keys[i].button)] = fed[int(l.keys[i].button)] || held[i];
    for (int b = 0; b < int(Button::Count); ++b) input->SetButton(InputSource::Touch, Button(b), fed[b]);
  }
}

bool TouchControls::HandleEvent(const SDL_Event& e, int pixelW, int pixelH, int windowW, int windowH) {
  SetScreenSize(pixelW, pixelH);
  float sx = windowW > 0 ? float(pixelW) / windowW : 1, sy = windowH > 0 ? float(pixelH) / windowH : 1;
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return false;  // made up from the mouse
      int64_t id = int64_t(e.tfinger.fingerId);
      if (id == kMouseId) id = kMouseId + 1;
      float x = e.tfinger.x * pixelW, y = e.tfinger.y * pixelH;
      if (e.type == SDL_FINGERDOWN) {
        touchSeen_ = true;
        return PointerDown(id, x, y);
      }
      if (e.type == SDL_FINGERMOTION) return PointerMove(id, x, y);
      return PointerUp(id);
    }
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      return PointerDown(kMouseId, e.button.x * sx, e.button.y * sy);
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
      return PointerMove(kMouseId, e.motion.x * sx, e.motion.y * sy);
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      return PointerUp(kMouseId);
    default:
      return false;
  }
}

void TouchControls::Draw(RenderContext& ctx) {
  Layout l = LayoutFor(ctx.width(), ctx.height());
  SDL_SetRenderDrawBlendMode(ctx.sdl(), SDL_BLENDMODE_BLEND);
  // Dark discs with a light rim and light marks with a dark edge read on the dark board and on
  // the cream dialogue box alike.
  const SDL_Color rim{242, 230, 216, 130}, disc{20, 8, 14, 170}, edge{20, 8, 14, 220};
  if (l.padR > 0) {
    ctx.FillCircle(l.padX, l.padY, l.padR * 1.03f, rim);
    ctx.FillCircle(l.padX, l.padY, l.padR, disc);
  }
  // Arrows: right, up, left, down.
  const int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (auto& d : dirs) {
    if (l.padR <= 0) break;
    bool on = (d[0] != 0 && d[0] == padH_) || (d[1] != 0 && d[1] == padV_);
    float ux = float(d[0]), uy = float(-d[1]);  // screen y runs down
    auto arrow = [&](float grow, SDL_Color c) {
      float tipX = l.padX + ux * l.padR * (0.86f + grow), tipY = l.padY + uy * l.padR * (0.86f + grow);
      float baseX = l.padX + ux * l.padR * (0.52f - grow), baseY = l.padY + uy * l.padR * (0.52f - grow);
      float half = l.padR * (0.22f + grow * 1.6f);
      ctx.FillPolygon({{tipX, tipY}, {baseX - uy * half, baseY + ux * half}, {baseX + uy * half, baseY - ux * half}}, c);
    };
    arrow(0.05f, edge);
    arrow(0, {255, 255, 255, Uint8(on ? 250 : 190)});
  }
  for (int i = 0; i < int(l.keys.size()); ++i) {
    const Key& k = l.keys[i];
    if (k.r <= 0) continue;
    ctx.FillCircle(k.x, k.y, k.r * 1.05f, rim);
    ctx.FillCircle(k.x, k.y, k.r, keyHeld_[i] ? SDL_Color{90, 50, 80, 200} : disc);
    TextStyle style;
    style.pixelSize = std::max(1, int(k.r * 1.0f));
    style.bold = true;
    style.font = "symbols";  // the reading faces have no check mark or cross
    TextImage t = ctx.Text(reinterpret_cast<const char*>(this) + i, k.label, style);
    if (!t.texture) continue;
    SDL_FRect dst{std::round(k.x - t.w * 0.5f), std::round(k.y - t.h * 0.5f), float(t.w), float(t.h)};
    const float o = std::max(1.f, k.r * 0.04f);
    RenderContext::Tint(t.texture, {0.08f, 0.03f, 0.05f, 0.85f});
    for (auto [dx, dy] : {std::pair{-o, 0.f}, {o, 0.f}, {0.f, -o}, {0.f, o}}) {
      SDL_FRect sh{dst.x + dx, dst.y + dy, dst.w, dst.h};
      SDL_RenderCopyF(ctx.sdl(), t.texture, nullptr, &sh);
    }
    RenderContext::Tint(t.texture, {1, 1, 1, 0.95f});
    SDL_RenderCopyF(ctx.sdl(), t.texture, nullptr, &dst);
  }
}

}  // namespace wb
