// The interface layer: canvases over the screen, anchored rectangles, texts and images.
#pragma once
#include <string>

#include "platform/engine.hpp"

namespace wb {

class RenderContext;
class Graphics;

// A screen overlay laid out on a reference resolution, scaled to fit the screen and centred
// (bars on screens of another shape); with matchScreen the reference rectangle instead grows
// to the screen's shape at the same scale, so elements anchored to an edge sit at the screen's
// edge; with coverScreen it is scaled to cover the screen, centred, its overflow cropped (a
// curtain over every screen shape, unstretched). Canvases draw over the world, by sortingOrder; once awake a canvas is on its engine's
// drawing list until destroyed.
class Canvas : public Behaviour {
  WB_BEHAVIOUR(Canvas, Behaviour)
 public:
  ~Canvas() override;
  Vec2 referenceResolution{1920, 1080};
  int sortingOrder = 0;
  bool matchScreen = false;
  bool coverScreen = false;
  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void OnDestroy() override;

 private:
  friend class Graphics;
  Graphics* listedIn_ = nullptr;
};

// Where an element sits inside its parent's rectangle, in reference units (y up).
// The anchors are fractions of the parent's rectangle; sizeDelta is the size beyond the
// anchors' span; anchoredPosition (plus the object's local position) moves the pivot away
// from the anchors' point at the pivot. The object's local scale scales about the pivot.
// An object under a canvas without one fills its parent.
class UIRect : public Behaviour {
  WB_BEHAVIOUR(UIRect, Behaviour)
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0, 0};
  Vec2 sizeDelta{100, 100};
  void Fields(FieldVisitor& v) override;
};

// Alignment of a text in its rectangle: rows upper, middle, lower; columns left, centre, right.
enum class TextAlign { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

// Text in a font family of the package ("" is "text", see assets/fonts), fontSize in reference
// units; "\n" breaks a line, wrap breaks at the rectangle's width, fit shrinks the size until the
// text fits the rectangle and evens out its rows. Rendered at its final pixel size and kept until
// it changes.
class Text : public Behaviour {
  WB_BEHAVIOUR(Text, Behaviour)
 public:
  std::string text;
  Color color;
  bool bold = false;
  int fontSize = 14;
  TextAlign alignment = TextAlign::UpperLeft;
  bool wrap = true;
  std::string font;
  bool fit = false;
  void Fields(FieldVisitor& v) override;
};

// A picture stretched over the rectangle (or fitted, with preserveAspect); without a
// picture, a plain panel of its colour.
class Image : public Behaviour {
  WB_BEHAVIOUR(Image, Behaviour)
 public:
  PictureRef sprite;
  Color color;
  bool preserveAspect = false;
  void Fields(FieldVisitor& v) override;
};

// An element's rectangle on a screen of w x h pixels (top-left origin), with the scale from
// reference units to pixels and whether it is mirrored.
struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;
  float pixelsPerUnitX = 1, pixelsPerUnitY = 1;  // absolute
  bool flipX = false, flipY = false;
};

// The rectangle of an object under a canvas; false when it is not under one.
bool UIScreenRect(const GameObject& object, int screenW, int screenH, ScreenRect& out);
// The canvas's own area on the screen (the letterboxed reference rectangle).
ScreenRect CanvasArea(const Canvas& canvas, int screenW, int screenH);

// The last image drawn that paints the whole target opaquely, or null: nothing drawn before
// it (the world included) can show.
const Image* InterfaceCover(RenderContext& ctx);
// Draws every active canvas of the target's engine, lowest sortingOrder first, from `from` on
// when given.
void DrawInterface(RenderContext& ctx, const Image* from = nullptr);

}  // namespace wb
