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
  return engine_.config().touchControls || DirectTouchScreen();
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

TouchControls::Layout TouchControls::LayoutFor(int w, int h) const {
  float s = float(std::min(w, h));
  float m = 0.05f * s;
  Layout l;
  l.padR = 0.19f * s;
  l.padX = m + l.padR;
  l.padY = h - m - l.padR;
  float r = 0.075f * s;
  l.keys[0] = {Button::Submit, w - m - r, h - m - r, r, "\xE2\x9C\x93"};                // check mark
  l.keys[1] = {Button::Cancel, w - m - r * 3.4f, h - m - r * 1.9f, r, "\xE2\x9C\x95"};  // cross
  return l;
}

int TouchControls::Hit(const Layout& l, float x, float y) const {
  for (int i = 0; i < int(l.keys.size()); ++i) {
    const Key& k = l.keys[i];
    if (std::hypot(x - k.x, y - k.y) <= k.r * kKeyGrab) return i + 1;
  }
  if (std::hypot(x - l.padX, y - l.padY) <= l.padR * kPadGrab) return 0;
  return -1;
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
    pointers_.push_back({id, kSceneButton, x, y, ObjectRef(b)});
    Apply();
    return true;
  }
  if (!visible()) return false;
  int c = Hit(LayoutFor(screenW_, screenH_), x, y);
  if (c < 0) return false;
  pointers_.push_back({id, c, x, y, {}});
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
  Apply();
  if (p.control == kSceneButton && OnSceneButton(p))
    if (auto* b = p.button.get() ? p.button.get()->GetComponent<UIButton>() : nullptr) b->Tap();
  return true;
}

void TouchControls::ReleaseAll() {
  pointers_.clear();
  Apply();
}

void TouchControls::Apply() {
  Layout l = LayoutFor(screenW_, screenH_);
  int h = 0, v = 0;
  std::array<bool, 2> held{};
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
    } else {
      const Key& k = l.keys[p.control - 1];
      if (std::hypot(p.x - k.x, p.y - k.y) <= k.r * kKeyKeep) held[p.control - 1] = true;
    }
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
      if (e.type == SDL_FINGERDOWN) return PointerDown(id, x, y);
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
  ctx.FillCircle(l.padX, l.padY, l.padR, {255, 255, 255, 46});
  // Arrows: right, up, left, down.
  const int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (auto& d : dirs) {
    bool on = (d[0] != 0 && d[0] == padH_) || (d[1] != 0 && d[1] == padV_);
    float ux = float(d[0]), uy = float(-d[1]);  // screen y runs down
    float tipX = l.padX + ux * l.padR * 0.86f, tipY = l.padY + uy * l.padR * 0.86f;
    float baseX = l.padX + ux * l.padR * 0.52f, baseY = l.padY + uy * l.padR * 0.52f;
    float half = l.padR * 0.22f;
    ctx.FillPolygon({{tipX, tipY}, {baseX - uy * half, baseY + ux * half}, {baseX + uy * half, baseY - ux * half}},
                    {255, 255, 255, Uint8(on ? 210 : 110)});
  }
  for (int i = 0; i < int(l.keys.size()); ++i) {
    const Key& k = l.keys[i];
    ctx.FillCircle(k.x, k.y, k.r, {255, 255, 255, Uint8(keyHeld_[i] ? 150 : 56)});
    TextStyle style;
    style.pixelSize = std::max(1, int(k.r * 1.0f));
    style.bold = true;
    style.font = "symbols";  // the reading faces have no check mark or cross
    TextImage t = ctx.Text(reinterpret_cast<const char*>(this) + i, k.label, style);
    if (!t.texture) continue;
    RenderContext::Tint(t.texture, {1, 1, 1, 0.8f});
    SDL_FRect dst{std::round(k.x - t.w * 0.5f), std::round(k.y - t.h * 0.5f), float(t.w), float(t.h)};
    SDL_RenderCopyF(ctx.sdl(), t.texture, nullptr, &dst);
  }
}

}  // namespace wb
