// The orthographic camera.
#include "platform/camera.hpp"

#include <algorithm>

#include "platform/touch.hpp"

namespace wb {

// Works out which part of the world a screen of a given size shows. PlainViewFor uses only the
// object's position and EffectiveSize. ViewFor starts from that and, while the camera is framed,
// zooms out if needed and shifts so that the frame sits in the middle of FreeArea. Nothing is
// cached, so a view follows the fields and the object's position at the time of the call.
WB_REGISTER(Camera)

namespace {
constexpr float kReferenceW = 1920, kReferenceH = 1080;  // the canvases' default reference
constexpr float kFrameMargin = 0.02f;                    // of the screen's short side, around the frame
}  // namespace

void Camera::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("orthographicSize", orthographicSize);
  v("backgroundColor", backgroundColor);
  v("fitAspect", fitAspect);
  v("frameMin", frameMin);
  v("frameMax", frameMax);
  v("frameTop", frameTop);
  v("unframedWhile", unframedWhile);
}

// A size of 0 or less would put the whole world in one pixel and ask the renderer for pictures
// gigabytes large.
std::string Camera::FieldProblem() const {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(orthographicSize > 0.01f && orthographicSize < 1e6f))
    return "orthographicSize: " + std::to_string(orthographicSize) + " is not a size; it must be above 0.01 and below 1000000";
  if (!(frameTop >= 0 && frameTop < 1e5f)) return "frameTop: " + std::to_string(frameTop) + " must be from 0 to 100000";
  return {};
}

float Camera::EffectiveSize(int w, int h) const {
  float size = orthographicSize > 0.001f ? orthographicSize : 0.001f;
  if (fitAspect > 0 && w > 0 && h > 0) {
    float aspect = float(w) / float(h);
    // A square screen with fitAspect 16/9 turns size 5 into 8.89, so half the width is 8.89 units,
    // just as on a 16:9 screen.
    if (aspect < fitAspect) size *= fitAspect / aspect;
  }
  return size;
}

View Camera::PlainViewFor(int w, int h) const {
  View v;
  v.width = w;
  v.height = h;
  Vec3 p = transform().position();
  v.centerX = p.x;
  v.centerY = p.y;
  v.pixelsPerUnit = h > 0 ? float(h) / (2 * EffectiveSize(w, h)) : 1;
  return v;
}

bool Camera::screenShown() const {
  const GameObject* o = unframedWhile.get();
  return o && o->activeInHierarchy() && o->transform.localScale.y != 0;
}

bool Camera::framed() const { return hasFrame() && !screenShown(); }

float Camera::TopBand(int w, int h) const {
  const float k = std::min(w / kReferenceW, h / kReferenceH);
  return std::min(float(h), frameTop * k);
}

PixelRect Camera::FreeArea(int w, int h) const {
  PixelRect r{0, 0, float(w), float(h)};
  r.y = TopBand(w, h);
  r.h = h - r.y;
  const auto* touch = gameObject().world().engine().ServiceOrNull<TouchControls>();
  if (touch && touch->visible()) {
    PixelRect t = touch->LayoutFor(w, h).free;
    float x0 = std::max(r.x, t.x), y0 = std::max(r.y, t.y);
    float x1 = std::min(r.x + r.w, t.x + t.w), y1 = std::min(r.y + r.h, t.y + t.h);
    // Rectangles that do not overlap give a size of 0, not a negative one, and ViewFor then keeps
    // the plain view.
    r = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
  }
  const float m = kFrameMargin * std::min(w, h);
  if (r.w > 2 * m && r.h > 2 * m) r = {r.x + m, r.y + m, r.w - 2 * m, r.h - 2 * m};
  return r;
}

View Camera::ViewFor(int w, int h) const {
  View v = PlainViewFor(w, h);
  if (!framed() || w <= 0 || h <= 0) return v;
  const PixelRect free = FreeArea(w, h);
  const float bw = frameMax.x - frameMin.x, bh = frameMax.y - frameMin.y;
  if (free.w < 1 || free.h < 1) return v;
  // framed() has made sure bw and bh are above 0. A 20 x 8 frame in a free area of 1876.8 x 1036.8
  // allows 93.84 and 129.6; against a plain 108 the result is 93.84.
  v.pixelsPerUnit = std::min({v.pixelsPerUnit, free.w / bw, free.h / bh});
  // The frame's centre lands on the free area's centre.
  const Vec3 p = transform().position();
  const float cx = p.x + (frameMin.x + frameMax.x) * 0.5f, cy = p.y + (frameMin.y + frameMax.y) * 0.5f;
  const float sx = free.x + free.w * 0.5f, sy = free.y + free.h * 0.5f;
  // This is View::ToScreen solved for the centre. A free area centred 50 pixels below the middle,
  // at 100 pixels per unit, raises centerY by half a unit, which moves the frame down on the
  // screen.
  v.centerX = cx - (sx - w * 0.5f) / v.pixelsPerUnit;
  v.centerY = cy - (h * 0.5f - sy) / v.pixelsPerUnit;
  return v;
}

// Among several usable cameras the order of world.objects() decides; null when there is none.
Camera* Camera::Main(const World& world) {
  for (auto& o : world.objects()) {
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    for (auto& c : o->components())
      if (auto* cam = dynamic_cast<Camera*>(c.get()); cam && cam->enabled()) return cam;
  }
  return nullptr;
}

// Engine::Current throws when no engine is running, so this needs a live one.
Camera* Camera::main() { return Main(Engine::Current().world()); }

}  // namespace wb
