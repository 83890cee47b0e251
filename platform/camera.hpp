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

// A screen rectangle in pixels, top-left origin.
struct PixelRect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Looks at its object's position, so moving the object (a shake) moves the view.
// orthographicSize is half the visible height in world units; on screens narrower than
// fitAspect the visible height grows so that the width of fitAspect stays in view.
//
// Framing: with a frame (frameMax beyond frameMin, in world units about the camera's object;
// a scene's board sets it when it is built), the view centres that rectangle in the part of
// the screen left free by a band of frameTop interface units at the top (on a canvas of the
// 1920x1080 reference that matches the screen) and by the touch controls when they are shown, and shrinks it to fit
// there; it never zooms in past the plain view. While unframedWhile is shown (active, with a
// height), the plain view is used: a dialogue screen is laid out around the camera.
class Camera : public Behaviour {
  WB_BEHAVIOUR(Camera, Behaviour)
 public:
  float orthographicSize = 5;
  Color backgroundColor{0, 0, 0, 1};
  float fitAspect = 16.f / 9.f;  // 0: the height alone decides
  Vec2 frameMin{0, 0}, frameMax{0, 0};
  float frameTop = 0;
  ObjectRef unframedWhile;
  void Fields(FieldVisitor& v) override;
  std::string FieldProblem() const override;

  View ViewFor(int w, int h) const;
  // The plain view: the camera's position at its effective size, without the frame.
  View PlainViewFor(int w, int h) const;
  bool framed() const;
  bool hasFrame() const { return frameMax.x > frameMin.x && frameMax.y > frameMin.y; }
  // unframedWhile is shown: a screen of its own (a dialogue) stands in front of the world.
  bool screenShown() const;
  // Pixels at the top of a w x h screen kept for the interface (frameTop at a screen-matching
  // canvas's scale).
  float TopBand(int w, int h) const;
  // The part of a w x h screen the frame is fitted into.
  PixelRect FreeArea(int w, int h) const;
  // Half the visible height for a screen of that shape.
  float EffectiveSize(int w, int h) const;
  // The camera that draws: the first active, enabled one.
  static Camera* Main(const World& world);
  static Camera* main();
};

}  // namespace wb
