// The orthographic camera.
#include "platform/camera.hpp"

namespace wb {

WB_REGISTER(Camera)

void Camera::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("orthographicSize", orthographicSize);
  v("backgroundColor", backgroundColor);
  v("fitAspect", fitAspect);
}

// A size of 0 or less would put the whole world in one pixel and ask the renderer for pictures
// gigabytes large.
std::string Camera::FieldProblem() const {
  if (orthographicSize > 0.01f && orthographicSize < 1e6f) return {};
  return "orthographicSize: " + std::to_string(orthographicSize) + " is not a size; it must be above 0.01 and below 1000000";
}

float Camera::EffectiveSize(int w, int h) const {
  float size = orthographicSize > 0.001f ? orthographicSize : 0.001f;
  if (fitAspect > 0 && w > 0 && h > 0) {
    float aspect = float(w) / float(h);
    if (aspect < fitAspect) size *= fitAspect / aspect;
  }
  return size;
}

View Camera::ViewFor(int w, int h) const {
  View v;
  v.width = w;
  v.height = h;
  Vec3 p = transform().position();
  v.centerX = p.x;
  v.centerY = p.y;
  v.pixelsPerUnit = h > 0 ? float(h) / (2 * EffectiveSize(w, h)) : 1;
  return v;
}

Camera* Camera::Main(const World& world) {
  for (auto& o : world.objects()) {
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    for (auto& c : o->components())
      if (auto* cam = dynamic_cast<Camera*>(c.get()); cam && cam->enabled()) return cam;
  }
  return nullptr;
}

Camera* Camera::main() { return Main(Engine::Current().world()); }

}  // namespace wb
