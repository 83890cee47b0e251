// The drawing service, the world's renderer components (sprites, lines) and headless screenshots.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <SDL2/SDL_render.h>

#include "platform/engine.hpp"

typedef struct _TTF_Font TTF_Font;

namespace wb {

class RenderContext;
class Graphics;
class Canvas;
struct View;

// Base of everything drawn in the world. Draw order: sortingLayer, then sortingOrder, then
// the farther (larger z) first, then creation order. Once awake it is on its engine's drawing
// list until destroyed, so a frame never searches the world for renderers; a kind that
// overrides Awake or OnDestroy calls these first.
class Renderer : public Behaviour {
  WB_BEHAVIOUR(Renderer, Behaviour)
 public:
  Renderer();
  ~Renderer() override;
  int sortingLayer = 0;
  int sortingOrder = 0;
  void Fields(FieldVisitor& v) override;
  void Awake() override;
  void OnDestroy() override;
  // False when nothing of it can land in the view; a frame sorts and draws only the rest.
  virtual bool Visible(const View&) const { return true; }
  // True when it paints every pixel of the view opaquely, so nothing under it need be drawn.
  virtual bool CoversView(RenderContext&, const View&) { return false; }
  virtual void Draw(RenderContext& ctx, const View& view) = 0;

 private:
  friend class Graphics;
  uint64_t serial_;
  Graphics* listedIn_ = nullptr;
  size_t listIndex_ = 0;
};

// A picture centred on its object, `size` world units (times the object's scale) across.
// A negative scale flips it; colour channels above 1 draw as 1.
class SpriteRenderer : public Renderer {
  WB_BEHAVIOUR(SpriteRenderer, Renderer)
 public:
  PictureRef sprite;
  Color color;
  Vec2 size{1, 1};
  bool flipX = false, flipY = false;
  void Fields(FieldVisitor& v) override;
  bool Visible(const View& view) const override;
  bool CoversView(RenderContext& ctx, const View& view) override;
  void Draw(RenderContext& ctx, const View& view) override;
  // Drawn grown about its centre, keeping its shape, until it covers the whole view (CoverView).
  void SetCoversView(bool on) { coversView_ = on; }

 private:
  bool coversView_ = false;
  struct Placed {
    SDL_FRect dst;   // on the screen, before turning
    float pw, ph;    // drawn size in pixels
    float rot;       // degrees in [0, 360)
    SDL_Color tint;
  };
  // Centre and drawn size on the screen, in pixels; false when off screen or too small.
  bool Placement(const View& view, Vec2& centre, float& pw, float& ph) const;
  // Where and how it lands on the screen; false when nothing of it shows.
  bool Layout(const View& view, Placed& p) const;
};

// Makes its object's sprite cover the whole view on screens of any shape, cropping what
// overflows instead of leaving bars (backdrops drawn for 16:9).
class CoverView : public Behaviour {
  WB_BEHAVIOUR(CoverView, Behaviour)
 public:
  void Awake() override;
};

// A strip through its points, `width` world units wide; the colour runs from startColor to
// endColor, tinted by color. With useWorldSpace false the points move with the object.
class LineRenderer : public Renderer {
  WB_BEHAVIOUR(LineRenderer, Renderer)
 public:
  std::vector<Vec3> positions{Vec3{0, 0, 0}, Vec3{1, 0, 0}};
  float width = 0.1f;
  Color color, startColor, endColor;
  bool useWorldSpace = true;
  PictureRef sprite;  // optional, stretched along each segment

  int positionCount() const { return int(positions.size()); }
  void SetPositionCount(int n) { positions.resize(n < 0 ? 0 : size_t(n)); }
  void SetPosition(int i, Vec3 p);
  Vec3 GetPosition(int i) const;
  void Fields(FieldVisitor& v) override;
  bool Visible(const View& view) const override;
  void Draw(RenderContext& ctx, const View& view) override;

 private:
  // Kept between frames so that a drawn frame asks nothing of the heap.
  std::vector<Vec2> pts_;
  std::vector<SDL_Vertex> verts_;
  std::vector<int> idx_;
  std::vector<float> key_;
};

// Loaded file data of a picture, shared by every drawing target.
struct PictureSource {
  enum class Kind { Broken, Svg, Bitmap } kind = Kind::Broken;
  std::string bytes;             // SVG text
  SDL_Surface* bitmap = nullptr; // decoded PNG and the like
  float aspect = 1;              // width over height as authored
  // One colour all over (a plain backdrop or a blackout): drawn as a fill, never rasterised.
  bool flat = false;
  SDL_Color flatColor{0, 0, 0, 0};
  // The trial had no see-through pixel: drawn, it most likely hides what lies under it.
  bool likelyOpaque = false;
};

class Graphics : public System {
 public:
  explicit Graphics(Engine& engine);
  ~Graphics() override;

  Engine& engine() const { return engine_; }

  // Draws a frame into the window, when one is attached; headless runs draw nothing here.
  void Render() override;
  // World, interface and touch controls onto a target.
  void DrawFrame(RenderContext& ctx);

  // The window's renderer; the window detaches before it destroys the renderer.
  void AttachWindow(SDL_Renderer* renderer);
  void DetachWindow();
  RenderContext* windowContext() const { return window_.get(); }
  // Size of the window's drawing area in pixels, or the configured size when headless.
  void OutputSize(int& w, int& h) const;

  // A picture's file, loaded once; a broken or missing one is logged once, by name.
  const PictureSource& Source(const std::string& path);
  // A family's face at a pixel size: the packaged `fonts/<family>.ttf` (bold:
  // `fonts/<family>-Bold.ttf`, else the regular face emboldened), else the system's DejaVu Sans.
  // "" is the family "text". Null, logged once per family, when no file is found.
  TTF_Font* Font(const std::string& family, bool bold, int pixelSize);

  // The drawing lists; renderers and canvases join when awake and leave when destroyed.
  void Track(Renderer& r);
  void Untrack(Renderer& r);
  void Track(Canvas& c);
  void Untrack(Canvas& c);
  size_t trackedRenderers() const { return renderers_.size(); }
  const std::vector<Canvas*>& canvases() const { return canvases_; }

 private:
  void DrawPass(RenderContext& ctx);  // one drawing of everything, between BeginFrame and EndFrame
  Engine& engine_;
  std::vector<Renderer*> renderers_;  // in no order; each knows its index
  std::vector<Canvas*> canvases_;     // in waking order
  struct DrawItem {
    Renderer* r;
    int layer, order;
    float z;
    uint64_t serial;
  };
  std::vector<DrawItem> drawList_;  // kept between frames for its capacity
  std::unique_ptr<RenderContext> window_;
  std::unordered_map<std::string, PictureSource> sources_;
  struct FontSlot {
    TTF_Font* font = nullptr;
    std::string bytes;  // the font file, read by the font while it lives
    int size = 0;
    bool tried = false;
    bool synthBold = false;
  };
  std::unordered_map<std::string, FontSlot> fonts_;  // by family, then "|b" for bold
  bool ttfInit_ = false;
  bool ttfFailLogged_ = false;
  std::unordered_set<std::string> fontMissingLogged_;
};

// A software-rendered surface of the world, no window or video driver needed.
class OffscreenTarget {
 public:
  OffscreenTarget(Engine& engine, int w, int h);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  bool ok() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }
  void Draw();  // one frame of the current state
  bool SavePNG(const std::string& path);
  SDL_Color Pixel(int x, int y) const;  // RGBA of the last frame
  SDL_Surface* surface() const { return surface_; }
  RenderContext* context() const { return context_.get(); }

 private:
  Engine& engine_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<RenderContext> context_;
  std::string error_;
};

// Renders the current state of the world into a PNG; false (and a log line) on failure.
bool SaveScreenshot(Engine& engine, const std::string& path, int w = 1280, int h = 720);
// The player's screenshot key: the current state at w x h into the pictures folder, named by the
// date and time, with one log line saying where. The path written, or empty on failure.
std::string SaveScreenshotToPictures(Engine& engine, int w, int h);

}  // namespace wb
