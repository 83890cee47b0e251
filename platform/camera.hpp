// The orthographic camera and the mapping between world units and screen pixels.
#pragma once
#include "platform/engine.hpp"

namespace wb {

// World to screen for one frame: y grows upward in the world and downward on the screen.
struct View {
  int width = 0, height = 0;  // pixels
  float centerX = 0, centerY = 0;
  float pixelsPerUnit = 1;
  Vec2 ToScreen(Vec3 w) const {
    return {(w.x - centerX) * pixelsPerUnit + width * 0.5f, height * 0.5f - (w.y - centerY) * pixelsPerUnit};
  }
  Vec3 ToWorld(Vec2 s) const {
    return {(s.x - width * 0.5f) / pixelsPerUnit + centerX, (height * 0.5f - s.y) / pixelsPerUnit + centerY, 0};
  }
};

// Looks at its object's position, so moving the object (a shake) moves the view.
// orthographicSize is half the visible height in world units; on screens narrower than
// fitAspect the visible height grows so that the width of fitAspect stays in view.
class Camera : public Behaviour {
  WB_BEHAVIOUR(Camera, Behaviour)
 public:
  float orthographicSize = 5;
  Color backgroundColor{0, 0, 0, 1};
  float fitAspect = 16.f / 9.f;  // 0: the height alone decides
  void Fields(FieldVisitor& v) override;
  std::string FieldProblem() const override;

  View ViewFor(int w, int h) const;
  // Half the visible height for a screen of that shape.
  float EffectiveSize(int w, int h) const;
  // The camera that draws: the first active, enabled one.
  static Camera* Main(const World& world);
  static Camera* main();
};

}  // namespace wb
