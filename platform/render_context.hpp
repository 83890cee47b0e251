// One drawing target (a window's renderer or an offscreen surface) and the textures made for it.
#pragma once
#include <cstdint>
#include <memory>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL2/SDL_render.h>

#include "platform/math.hpp"
#include "platform/svg_raster.hpp"

namespace wb {

class Graphics;

// How a text is set; texts with equal styles and strings share one rendering.
struct TextStyle {
  int pixelSize = 16;
  bool bold = false;
  int wrapWidth = 0;  // pixels; 0 breaks only at line feeds
  int align = 0;      // 0 left, 1 centre, 2 right
  std::string font;   // the family; "" is "text"
  // A box in pixels to fit: the size shrinks (to half at most) until every row fits its width
  // and all rows its height, and wrapped rows are balanced so that none is left nearly empty.
  int fitWidth = 0, fitHeight = 0;
  bool operator==(const TextStyle&) const = default;
};

struct TextImage {
  SDL_Texture* texture = nullptr;  // white glyphs; tint with the text's colour
  int w = 0, h = 0;
  bool tinted = false;  // the glyphs are in the colour asked for already: draw untinted
};

// Byte colour with channels clamped to [0, 1] first, so over-bright values draw as full.
SDL_Color ToSDLColor(Color c);
// Channel by channel product, as a texture's colour and alpha modulation would give.
SDL_Color Modulate(SDL_Color a, SDL_Color b);
// Whether the top left w x h pixels of the surface are all opaque.
bool AllOpaque(SDL_Surface* s, int w, int h);

class RenderContext {
 public:
  RenderContext(Graphics& graphics, SDL_Renderer* renderer);
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  Graphics& graphics() const { return graphics_; }
  SDL_Renderer* sdl() const { return renderer_; }
  int width() const { return width_; }
  int height() const { return height_; }

  void BeginFrame();  // reads the output size
  void EndFrame();    // frees text renderings nobody drew this frame
  void DropTextures();

  // The picture rasterised for drawing at about drawW x drawH pixels, never larger than the
  // target; the placeholder checker when the file is missing or broken. Never null. Each size
  // is rasterised once: a size asked for on the picture's first frame, or held for a fifth of a
  // second, gets a texture of its own (drawn unscaled: crisp, and fast in software); a size that
  // changes (a pulse, a slide, a breath a pixel at a time) is served from size buckets.
  // Small textures not drawn for a while, and any beyond the target's budget, are let go,
  // the least recently drawn first.
  SDL_Texture* Picture(const std::string& path, float drawW, float drawH, bool* placeholder = nullptr);
  // A pass that only asks: between BeginAsking and RasteriseAsked a picture not yet made is
  // set rasterising on a thread and answered with a stand-in (opaque when its trial was, so
  // that what it would hide is not asked for), and drawing lands on one pixel. RasteriseAsked
  // then rasterises all that were noted side by side (a large one in its bands as well), so a
  // frame that meets many new pictures at once, the first above all, waits for the slowest
  // alone; the frame drawn after finds them all.
  void BeginAsking();
  void RasteriseAsked();
  // Whether an asking pass has run since the target was made or its textures dropped.
  bool asked() const { return asked_; }
  // Width over height of the picture as authored (1 when unknown).
  float PictureAspect(const std::string& path);
  SDL_Texture* Placeholder();
  SDL_Texture* SoftDot();
  // Sets the texture's colour and alpha modulation from a colour (saturated); an opaque
  // picture at full alpha is then copied without blending.
  static void Tint(SDL_Texture* t, Color c);
  // Whether a picture texture has no see-through pixel.
  static bool Opaque(SDL_Texture* t);
  // Draws a picture texture at `dst`, turned `angle` degrees clockwise about `center` (the
  // rectangle's centre when null). Software stretches a copy pixel by pixel, several times
  // slower than a plain copy, so a picture within two pixels of its drawn size is copied at
  // its own size, centred where it was to be.
  void Copy(SDL_Texture* t, SDL_FRect dst, float angle = 0, const SDL_FPoint* center = nullptr,
            SDL_RendererFlip flip = SDL_FLIP_NONE);

  // Text rendered at its final pixel size; `owner` keys the cache slot (one per text element),
  // so a changed string replaces its old rendering instead of piling up. Empty on failure.
  TextImage Text(const void* owner, const std::string& text, const TextStyle& style);
  // The same in colour `tint`. Software tints a copy pixel by pixel on every draw, several times
  // slower than a plain blended copy, so there the glyphs are coloured once per colour instead
  // (every frame of a fade, which still costs less); elsewhere the texture is tinted as it is drawn.
  TextImage Text(const void* owner, const std::string& text, const TextStyle& style, SDL_Color tint);

  // Whether the renderer draws in software, where stretches, tints and shapes cost pixel by pixel.
  bool Software();
  // A see-through texture of w x h kept for `owner` from frame to frame while it is drawn, so that
  // what is slow to draw in software (a stretched picture, a textured strip) is drawn into it once
  // and then copied as it is. *fresh says it was made or its `key` changed: draw it anew, then.
  // Null where there is none to be had. Gone the first frame it is not asked for.
  SDL_Texture* Baked(const void* owner, const std::vector<float>& key, int w, int h, bool* fresh);
  void ForgetBaked(const void* owner);
  size_t bakedBytes() const { return bakedBytes_; }
  // Draws into `target` (null: the screen) until the next call.
  void DrawInto(SDL_Texture* target);

  // Shapes for the touch overlay, plain panels and one-colour pictures. FillRect turns the
  // rectangle by `angle` degrees clockwise about `pivot` (its centre when null).
  void FillRect(const SDL_FRect& r, SDL_Color c, float angle = 0, const SDL_FPoint* pivot = nullptr);
  // The see-through fill of a large rectangle, as an opaque copy with one alpha for all of it:
  // software blends that several times faster than a fill. False when there is no texture to be had.
  bool FillLarge(const SDL_FRect& r, SDL_Color c);
  void FillCircle(float cx, float cy, float r, SDL_Color c);
  void FillPolygon(const std::vector<SDL_FPoint>& convex, SDL_Color c);

  size_t pictureTextureCount() const;
  size_t pictureTextureBytes() const { return textureBytes_; }
  // Pictures rasterised (or uploaded, for bitmaps) since the target was made.
  uint64_t rasterisations() const { return rasterisations_; }

 private:
  struct Sized {
    int side;    // largest side in pixels; 0 for bitmaps (one size)
    bool exact;  // made for a size as drawn, not a bucket
    SDL_Texture* texture;
    size_t bytes;
    uint64_t usedFrame;
  };
  struct Asked {
    int side;
    uint64_t since;  // asked for in every frame from this one on
    uint64_t last;
  };
  struct PictureSlot {
    std::vector<Sized> sizes;
    std::vector<Asked> asked;  // largest sides asked for in this frame or the one before
    uint64_t askedFrame = 0;
    bool fresh = true;  // not drawn in the frame before this one
  };
  void Evict(bool overBudgetOnly);
  void Keep(PictureSlot& slot, int side, bool exact, SDL_Texture* t, size_t bytes);
  // A picture asked for in the asking pass, rasterised on a thread of its own from then on.
  struct Wanted {
    const std::string* path;  // the key in pictures_
    int side;
    bool exact;
    SvgPieces raster;
    bool ok = false;
    std::thread worker;
  };
  bool asking_ = false, asked_ = false;
  std::vector<std::unique_ptr<Wanted>> wanted_;
  struct TextEntry {
    std::string text;
    TextStyle style;
    TextImage image;
    uint64_t usedFrame = 0;
    SDL_Surface* white = nullptr;     // the glyphs, kept in software for colouring
    SDL_Texture* coloured = nullptr;  // them in `colour`
    SDL_Color colour{255, 255, 255, 255};
    void Drop();
  };
  struct BakedEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    std::vector<float> key;
    uint64_t usedFrame = 0;
  };
  std::unordered_map<const void*, BakedEntry> baked_;
  static constexpr size_t kBakedBudget = size_t(6) << 20;
  size_t bakedBytes_ = 0;  // of baked_'s textures, held within kBakedBudget
  Graphics& graphics_;
  SDL_Renderer* renderer_;
  int width_ = 0, height_ = 0;
  uint64_t frame_ = 0;
  uint64_t rasterisations_ = 0;
  size_t textureBytes_ = 0;
  std::unordered_map<std::string, PictureSlot> pictures_;
  std::unordered_map<const void*, TextEntry> texts_;
  SDL_Texture* placeholder_ = nullptr;
  SDL_Texture* softDot_ = nullptr;
  SDL_Texture* opaqueStandIn_ = nullptr;  // one opaque pixel
  struct FillTile {
    uint32_t rgb;
    SDL_Texture* texture;
    uint64_t usedFrame;
  };
  std::vector<FillTile> fillTiles_;  // FillLarge's opaque tiles, one per colour, a few kept
  int fillFormat_ = -1;              // their pixel format: the target's without its alpha; 0 none
  int software_ = -1;                // whether the renderer draws in software; -1 not asked yet
  std::vector<SDL_Vertex> verts_;
  std::vector<int> indices_;
};

// Rounds a needed size in pixels up to its cache bucket (steps of about 19%).
int PictureBucket(float pixels);

}  // namespace wb
