// The drawing service: picture files, fonts, the frame (world, interface, touch) and screenshots.
#include "platform/render.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>

#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include "platform/asset_files.hpp"
#include "platform/camera.hpp"
#include "platform/folders.hpp"
#include "platform/render_context.hpp"
#include "platform/svg_raster.hpp"
#include "platform/touch.hpp"
#include "platform/ui.hpp"

namespace wb {

// Turns the world's renderer components, the interface and the touch controls into one frame on an
// SDL renderer, either the window's or that of an offscreen surface. Renderers join the service's
// list when they wake; a pass filters that list by visibility, sorts it, skips what an opaque
// picture hides and calls Draw on the rest. Draw methods find file data in the service's shared
// source cache and get textures from the RenderContext of the target. A context belongs to one SDL
// renderer and has to go before it, while sources and fonts last as long as the service.
WB_REGISTER(Renderer)
WB_REGISTER(SpriteRenderer)
WB_REGISTER(LineRenderer)
WB_SYSTEM(Graphics, 900)

namespace {

// For "Door.SVG" and ".svg" n is 4 and only the last four characters are compared. The length test
// comes first because size minus n would wrap round for a shorter string.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = SDL_strlen(suffix);
  if (s.size() < n) return false;
  return SDL_strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Whether every pixel of the surface is the same colour, and which.
bool OneColour(SDL_Surface* s, SDL_Color& out) {
  // Converted to four bytes a pixel so that one Uint32 comparison covers colour and alpha
  // together. The first pixel is read unconditionally, so the surface needs at least one; `out` is
  // written only when the result is true.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  if (!rgba) return false;
  bool same = true;
  const auto* base = static_cast<const Uint8*>(rgba->pixels);
  Uint32 first = *reinterpret_cast<const Uint32*>(base);
  for (int y = 0; y < rgba->h && same; ++y) {
    // Rows are stepped by pitch, in bytes, because a row may be longer than its pixels.
    const auto* row = reinterpret_cast<const Uint32*>(base + y * rgba->pitch);
    for (int x = 0; x < rgba->w; ++x)
      if (row[x] != first) {
        // The break leaves only the inner loop; `same` in the outer condition ends the outer one.
        same = false;
        break;
      }
  }
  if (same) SDL_GetRGBA(first, rgba->format, &out.r, &out.g, &out.b, &out.a);
  SDL_FreeSurface(rgba);
  return same;
}

// Where a system may keep the DejaVu faces when the package has none.
constexpr const char* kSystemFonts = "/usr/share/fonts/truetype/dejavu/";

}  // namespace

// Renderer components ----------------------------------------------------------------------

namespace {
std::atomic<uint64_t> nextRendererSerial{0};
}

// The serial is the last tie-break in DrawPass, so renderers equal in layer, order and z keep the
// same order from frame to frame.
Renderer::Renderer() : serial_(nextRendererSerial++) {}

// Catches a renderer deleted while still listed. After OnDestroy, or once the service itself has
// gone, listedIn_ is null and nothing happens.
Renderer::~Renderer() {
  if (listedIn_) listedIn_->Untrack(*this);
}

// In an engine without a Graphics service the renderer simply stays unlisted.
void Renderer::Awake() {
  if (auto* g = gameObject().world().engine().ServiceOrNull<Graphics>()) g->Track(*this);
}

void Renderer::OnDestroy() {
  if (listedIn_) listedIn_->Untrack(*this);
}

void Renderer::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("sortingLayer", sortingLayer);
  v("sortingOrder", sortingOrder);
}

void SpriteRenderer::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("sprite", sprite);
  v("color", color);
  v("size", size);
  v("flipX", flipX);
  v("flipY", flipY);
}

// Works with absolute sizes, since a negative size or scale means a flip, which Draw works out
// again from the signs. `c` is not set when the size is too small.
bool SpriteRenderer::Placement(const View& view, Vec2& c, float& pw, float& ph) const {
  const Transform& t = transform();
  Vec3 scale = t.lossyScale();
  pw = std::abs(size.x * scale.x) * view.pixelsPerUnit;
  ph = std::abs(size.y * scale.y) * view.pixelsPerUnit;
  if (pw < 0.01f || ph < 0.01f) return false;
  c = view.ToScreen(t.position());
  if (coversView_) {
    // Grown from its authored size, so a scale animation (a mask opening) still plays.
    const float fw = std::abs(size.x) * view.pixelsPerUnit, fh = std::abs(size.y) * view.pixelsPerUnit;
    if (fw > 0 && fh > 0) {
      // Twice the distance from the centre to the farther edge is the width or height needed to
      // cover the view. A sprite authored at 1600x900 pixels and centred in a 2000x900 view gives
      // max(1, 1.25, 1) = 1.25 and is drawn 2000x1125. Both sides take the same factor, which
      // keeps the shape.
      const float k = std::max({1.f, 2 * std::max(c.x, view.width - c.x) / fw, 2 * std::max(c.y, view.height - c.y) / fh});
      pw *= k;
      ph *= k;
    }
  }
  // Half the diagonal is the radius of a circle that holds the box at any angle, so the test needs
  // no rotation: a 30x40 box reaches 25 pixels. It may keep a sprite just off screen, which costs
  // only a wasted draw.
  float reach = 0.5f * std::sqrt(pw * pw + ph * ph);
  return !(c.x + reach < 0 || c.y + reach < 0 || c.x - reach > view.width || c.y - reach > view.height);
}

WB_REGISTER(CoverView)

void CoverView::Awake() {
  // The sprite is looked up once, at waking; a SpriteRenderer added to the object afterwards is
  // not affected.
  if (SpriteRenderer* s = GetComponent<SpriteRenderer>()) s->SetCoversView(true);
}

// CoversView and Draw both go through here, so the rectangle judged as covering is the one
// painted. `p` is complete only when the result is true.
bool SpriteRenderer::Layout(const View& view, Placed& p) const {
  if (!sprite.IsSet()) return false;
  // Fully transparent (an overlay waiting to fade in): nothing to blend, so nothing to do.
  // The test is the byte alpha's rounding to 0, without the conversion.
  if (!(color.a * 255.f >= 0.5f)) return false;
  Vec2 c;
  if (!Placement(view, c, p.pw, p.ph)) return false;
  p.tint = ToSDLColor(color);
  float rot = transform().rotation();
  // Brings any angle into one turn: -90 becomes -90 + 360 = 270, and 720 becomes 0 and so takes
  // the pixel-aligned path below.
  p.rot = rot - 360.f * std::floor(rot / 360.f);
  if (p.rot == 0) {
    // Shared rounded edges: neighbouring tiles meet without seams or overlaps.
    float x0 = std::round(c.x - p.pw * 0.5f), x1 = std::round(c.x + p.pw * 0.5f);
    // Edges are rounded, not the size: a tile 5 pixels high centred at 10.2 runs from 7.7 to 12.7,
    // rounded to 8 and 13, and the next one, centred at 15.2, starts at 12.7, also 13. The minimum
    // of 1 keeps a very thin sprite from vanishing.
    float y0 = std::round(c.y - p.ph * 0.5f), y1 = std::round(c.y + p.ph * 0.5f);
    p.dst = {x0, y0, std::max(1.f, x1 - x0), std::max(1.f, y1 - y0)};
  } else {
    p.dst = {c.x - p.pw * 0.5f, c.y - p.ph * 0.5f, p.pw, p.ph};
  }
  return true;
}

// Repeats Layout's tests without working out tint and rectangle. The two have to change together,
// or DrawPass would drop sprites that Draw would still paint.
bool SpriteRenderer::Visible(const View& view) const {
  if (!sprite.IsSet() || !(color.a * 255.f >= 0.5f)) return false;
  Vec2 c;
  float pw, ph;
  return Placement(view, c, pw, ph);
}

// Answers yes only when sure: a turned sprite, a tint with any transparency or a placeholder
// counts as not covering, and the pass then just draws what lies below.
bool SpriteRenderer::CoversView(RenderContext& ctx, const View& view) {
  Placed p;
  if (!Layout(view, p) || p.rot != 0 || p.tint.a != 255) return false;
  if (p.dst.x > 0 || p.dst.y > 0 || p.dst.x + p.dst.w < view.width || p.dst.y + p.dst.h < view.height) return false;
  // A one-colour source is settled by its alpha, without asking for a texture.
  const PictureSource& src = ctx.graphics().Source(sprite.path);
  if (src.flat) return src.flatColor.a == 255;
  bool placeholder = false;
  SDL_Texture* tex = ctx.Picture(sprite.path, p.pw, p.ph, &placeholder);
  return tex && !placeholder && RenderContext::Opaque(tex);
}

void SpriteRenderer::Draw(RenderContext& ctx, const View& view) {
  Placed p;
  if (!Layout(view, p)) return;
  const PictureSource& src = ctx.graphics().Source(sprite.path);
  if (src.flat) {
    // No flip is needed here, since one colour looks the same mirrored.
    SDL_Color f = Modulate(src.flatColor, p.tint);
    if (f.a > 0) ctx.FillRect(p.dst, f, -p.rot);
    return;
  }
  bool placeholder = false;
  SDL_Texture* tex = ctx.Picture(sprite.path, p.pw, p.ph, &placeholder);
  if (!tex) return;
  // The checker keeps its own colours so it stays visible; only the alpha applies.
  RenderContext::Tint(tex, placeholder ? Color{1, 1, 1, color.a} : color);
  Vec3 scale = transform().lossyScale();
  // A negative sign and the flip flag cancel out: size.x * scale.x below 0 with flipX set gives
  // true != true, so no flip.
  bool fx = (size.x * scale.x < 0) != flipX, fy = (size.y * scale.y < 0) != flipY;
  int flip = (fx ? SDL_FLIP_HORIZONTAL : 0) | (fy ? SDL_FLIP_VERTICAL : 0);
  ctx.Copy(tex, p.dst, -p.rot, nullptr, SDL_RendererFlip(flip));
}

// Writing past the end grows the line: with two points, SetPosition(4, p) makes five, and points 2
// and 3 hold default values until they are set. A negative index is ignored.
void LineRenderer::SetPosition(int i, Vec3 p) {
  if (i < 0) return;
  if (size_t(i) >= positions.size()) positions.resize(size_t(i) + 1);
  positions[size_t(i)] = p;
}

Vec3 LineRenderer::GetPosition(int i) const {
  return i >= 0 && size_t(i) < positions.size() ? positions[size_t(i)] : Vec3{};
}

void LineRenderer::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("positions", positions);
  v("width", width);
  v("color", color);
  v("startColor", startColor);
  v("endColor", endColor);
  v("useWorldSpace", useWorldSpace);
  v("sprite", sprite);
}

// Tests the box around all points on the screen, so a diagonal line that only passes near a corner
// of the view may be kept although nothing of it shows.
bool LineRenderer::Visible(const View& view) const {
  if (positions.size() < 2 || width <= 0) return false;
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (auto& p : positions) {
    Vec2 s = view.ToScreen(useWorldSpace ? p : transform().TransformPoint(p));
    x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x), y1 = std::max(y1, s.y);
  }
  // The same half width as in Draw, never below half a pixel, so that even the thinnest line is
  // one pixel wide. At 0.1 units and 64 pixels per unit it is 3.2.
  float half = std::max(0.5f, width * view.pixelsPerUnit * 0.5f);
  return !(x1 + half < 0 || y1 + half < 0 || x0 - half > view.width || y0 - half > view.height);
}

// Builds one quad for each segment that has a length. Colour and picture position both follow the
// share of the total length covered so far.
void LineRenderer::Draw(RenderContext& ctx, const View& view) {
  if (positions.size() < 2 || width <= 0) return;
  std::vector<Vec2>& pts = pts_;
  pts.clear();
  for (auto& p : positions) pts.push_back(view.ToScreen(useWorldSpace ? p : transform().TransformPoint(p)));
  float total = 0;
  for (size_t i = 1; i < pts.size(); ++i) total += (pts[i] - pts[i - 1]).Magnitude();
  // Points that all coincide have no length to divide by below.
  if (total <= 0) return;
  float half = std::max(0.5f, width * view.pixelsPerUnit * 0.5f);
  auto mix = [](Color a, Color b, float t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
  };
  auto tinted = [&](float t) {
    Color c = mix(startColor, endColor, t);
    return ToSDLColor({c.r * color.r, c.g * color.g, c.b * color.b, c.a * color.a});
  };
  SDL_Texture* tex = nullptr;
  if (sprite.IsSet()) {
    bool placeholder = false;
    // Requested at the length of the whole line, because the picture coordinates run from 0 to 1
    // once over all segments together.
    tex = ctx.Picture(sprite.path, total, half * 2, &placeholder);
    if (tex) {
      // The vertices already carry the colour, so the texture's own tint is set to plain white.
      RenderContext::Tint(tex, Color::White());
      SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);  // the points' colours carry alpha
    }
  }
  std::vector<SDL_Vertex>& verts = verts_;
  std::vector<int>& idx = idx_;
  verts.clear();
  idx.clear();
  float run = 0;
  for (size_t i = 1; i < pts.size(); ++i) {
    Vec2 a = pts[i - 1], b = pts[i], d = b - a;
    float len = d.Magnitude();
    // A repeated point gives no direction, and dividing by its zero length would spoil the
    // corners.
    if (len <= 0) continue;
    // The segment's direction turned by a right angle and scaled to half the width: for d = (10,
    // 0) and half = 3 it is (0, 3), putting the corners 3 pixels to either side.
    Vec2 n{-d.y / len * half, d.x / len * half};
    // With segments of 30 and 10 pixels the first spans 0 to 0.75 and the second 0.75 to 1.
    float t0 = run / total, t1 = (run + len) / total;
    run += len;
    SDL_Color c0 = tinted(t0), c1 = tinted(t1);
    int base = int(verts.size());
    verts.push_back({{a.x + n.x, a.y + n.y}, c0, {t0, 0}});
    verts.push_back({{a.x - n.x, a.y - n.y}, c0, {t0, 1}});
    verts.push_back({{b.x - n.x, b.y - n.y}, c1, {t1, 1}});
    verts.push_back({{b.x + n.x, b.y + n.y}, c1, {t1, 0}});
    // Two triangles sharing the diagonal from corner 0 to corner 2. `base` was taken before the
    // four corners were added, so a second quad gets indices 4, 5, 6, 4, 6, 7.
    for (int k : {0, 1, 2, 0, 2, 3}) idx.push_back(base + k);
  }
  if (verts.empty()) return;
  // Software fills a textured strip slowly, pixel by pixel: a large one that holds still (a
  // beam) is drawn once into a texture of its own, moved by whole pixels, and copied from then on.
  float x0 = verts[0].position.x, y0 = verts[0].position.y, x1 = x0, y1 = y0;
  for (const SDL_Vertex& v : verts) {
    x0 = std::min(x0, v.position.x), x1 = std::max(x1, v.position.x);
    y0 = std::min(y0, v.position.y), y1 = std::max(y1, v.position.y);
  }
  // Widened to whole pixels and cut to the target, so the baked texture is never larger than the
  // target, however far the line runs off it.
  x0 = std::max(std::floor(x0), 0.f), y0 = std::max(std::floor(y0), 0.f);
  x1 = std::min(std::ceil(x1), float(ctx.width())), y1 = std::min(std::ceil(y1), float(ctx.height()));
  const int bw = int(x1 - x0), bh = int(y1 - y0);
  // The threshold is 4096 pixels of bounding box: 200x20 is drawn directly, 200x21 is baked.
  if (bw > 0 && bh > 0 && bw * bh >= 64 * 64 && ctx.Software()) {
    // What it was drawn from: the picture, and every corner's place, picture place and colour.
    key_.clear();
    // The address goes in as pieces of 24, 24 and 16 bits, because a float holds whole numbers
    // exactly only up to 24 bits.
    const auto bits = reinterpret_cast<uintptr_t>(tex);
    key_.push_back(float(bits & 0xffffff));
    key_.push_back(float((bits >> 24) & 0xffffff));
    key_.push_back(float(bits >> 48));
    for (const SDL_Vertex& v : verts) {
      key_.insert(key_.end(), {v.position.x, v.position.y, v.tex_coord.x, v.tex_coord.y});
      key_.push_back(float(uint32_t(v.color.r) << 24 | uint32_t(v.color.g) << 16 | uint32_t(v.color.b) << 8 | v.color.a));
    }
    bool fresh = false;
    if (SDL_Texture* baked = ctx.Baked(this, key_, bw, bh, &fresh)) {
      if (fresh) {
        SDL_Renderer* r = ctx.sdl();
        // The frame may itself be going into a texture, so the current target is remembered and
        // put back afterwards.
        SDL_Texture* before = SDL_GetRenderTarget(r);
        ctx.DrawInto(baked);
        // Also governs the strip itself when there is no picture: geometry without a texture
        // follows the renderer's draw blend mode.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
        // Cleared to full transparency, so the parts of the box outside the strip leave the frame
        // untouched when it is copied.
        SDL_RenderClear(r);
        // Moves the box's corner to the texture's origin: with x0 = 120 a corner at 125.5 goes to
        // 5.5. This alters the shared vertex list, which the next Draw rebuilds from the points.
        for (SDL_Vertex& v : verts) v.position.x -= x0, v.position.y -= y0;
        // Written as they are, alpha and all: the copy blends them once, as the strip would.
        if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
        SDL_RenderGeometry(r, tex, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
        // The blend mode stays with the texture, so it has to be put back for whatever draws it
        // next; the line below does the same for the renderer.
        if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        ctx.DrawInto(before);
      }
      const SDL_Rect at{int(x0), int(y0), bw, bh};
      SDL_RenderCopy(ctx.sdl(), baked, nullptr, &at);
      return;
    }
  }
  // Reached for small strips, on targets that are not software, and when no baked texture could be
  // had.
  SDL_RenderGeometry(ctx.sdl(), tex, verts.data(), int(verts.size()), idx.data(), int(idx.size()));
}

// The service ------------------------------------------------------------------------------

Graphics::Graphics(Engine& engine) : engine_(engine) {}

// Components may outlive the service, so their back pointers are cleared first; otherwise their
// destructors would call Untrack on a dead object.
Graphics::~Graphics() {
  for (Renderer* r : renderers_) r->listedIn_ = nullptr;
  for (Canvas* c : canvases_) c->listedIn_ = nullptr;
  // The window's context refers to this service, so it goes while sources and fonts still exist.
  window_.reset();
  for (auto& [_, s] : sources_)
    if (s.bitmap) SDL_FreeSurface(s.bitmap);
  for (auto& [_, f] : fonts_)
    if (f.font) TTF_CloseFont(f.font);
  // Runs after every font is closed, as SDL_ttf requires.
  if (ttfInit_) TTF_Quit();
}

// The old context is gone before a new one is made. A null renderer only detaches.
void Graphics::AttachWindow(SDL_Renderer* renderer) {
  window_.reset();
  if (renderer) window_ = std::make_unique<RenderContext>(*this, renderer);
}

void Graphics::DetachWindow() { window_.reset(); }

void Graphics::Track(Renderer& r) {
  if (r.listedIn_) return;
  r.listedIn_ = this;
  r.listIndex_ = renderers_.size();
  renderers_.push_back(&r);
}

// Removes in constant time by moving the last entry into the gap: taking A out of A, B, C leaves
// C, B, and C's index becomes 0. The lost order does not matter, since each pass sorts its own
// list.
void Graphics::Untrack(Renderer& r) {
  if (r.listedIn_ != this) return;
  Renderer* last = renderers_.back();
  renderers_[r.listIndex_] = last;
  last->listIndex_ = r.listIndex_;
  renderers_.pop_back();
  r.listedIn_ = nullptr;
}

void Graphics::Track(Canvas& c) {
  if (c.listedIn_) return;
  c.listedIn_ = this;
  canvases_.push_back(&c);
}

void Graphics::Untrack(Canvas& c) {
  if (c.listedIn_ != this) return;
  // Unlike the renderers, canvases keep their order, so the entry is erased in place.
  std::erase(canvases_, &c);
  c.listedIn_ = nullptr;
}

// The configured size is also the answer when SDL cannot report the window's.
void Graphics::OutputSize(int& w, int& h) const {
  if (window_ && SDL_GetRendererOutputSize(window_->sdl(), &w, &h) == 0) return;
  w = engine_.config().width;
  h = engine_.config().height;
}

void Graphics::Render() {
  if (!window_) return;
  DrawFrame(*window_);
  SDL_RenderPresent(window_->sdl());
}

// Leaves presenting to the caller, so the same path serves the window and offscreen targets.
void Graphics::DrawFrame(RenderContext& ctx) {
  ctx.BeginFrame();
  // A target's first frame meets every picture on screen at once: they are asked for first and
  // rasterised side by side, not one after another as the drawing comes to them.
  if (!ctx.asked()) {
    // The asking pass runs the same code as the real one, so both come to the same pictures.
    // DrawPass may therefore run twice in a frame and must not change the world.
    ctx.BeginAsking();
    DrawPass(ctx);
    ctx.RasteriseAsked();
  }
  DrawPass(ctx);
  ctx.EndFrame();
}

void Graphics::DrawPass(RenderContext& ctx) {
  SDL_Renderer* r = ctx.sdl();
  World& world = engine_.world();
  Camera* cam = Camera::Main(world);
  // Last pass's entries hold plain pointers to renderers that may since have been destroyed, so
  // the list is emptied even when the world is not drawn.
  drawList_.clear();
  size_t first = 0;
  // An interface picture over the whole screen (a closed door) hides the world.
  const Image* uiCover = InterfaceCover(ctx);
  bool covered = uiCover != nullptr;
  View view;
  // Without a camera the world is left out, but interface and touch controls are still drawn.
  if (!covered && cam && ctx.width() > 0 && ctx.height() > 0) {
    view = cam->ViewFor(ctx.width(), ctx.height());
    // Only what can land on screen is sorted; the list keeps its capacity between frames.
    for (Renderer* rd : renderers_) {
      if (!rd->enabled() || !rd->gameObject().activeInHierarchy() || !rd->Visible(view)) continue;
      drawList_.push_back({rd, rd->sortingLayer, rd->sortingOrder, rd->transform().position().z, rd->serial_});
    }
    // Larger z comes first: of two sprites equal in layer and order, the one at z 5 is painted
    // before the one at z 1, which ends up on top. The serial settles full ties, which std::sort
    // alone would leave in any order.
    std::sort(drawList_.begin(), drawList_.end(), [](const DrawItem& a, const DrawItem& b) {
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.order != b.order) return a.order < b.order;
      if (a.z != b.z) return a.z > b.z;
      return a.serial < b.serial;
    });
    // Whatever lies under an opaque picture over the whole screen would be painted over.
    for (size_t i = drawList_.size(); i-- > 0;)
      if (drawList_[i].r->CoversView(ctx, view)) {
        // The search runs from the top down and stops at the first cover. In a list of ten with
        // the cover at index 6, only 6 to 9 are drawn.
        first = i;
        covered = true;
        break;
      }
  }
  // With a cover the clear is skipped, because every pixel is about to be painted anyway.
  if (!covered) {
    SDL_Color bg = ToSDLColor(cam ? cam->backgroundColor : Color{0, 0, 0, 1});
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    // Alpha is fixed at 255 whatever the camera's colour says, so the cleared background is opaque
    // in a saved picture too.
    SDL_SetRenderDrawColor(r, bg.r, bg.g, bg.b, 255);
    SDL_RenderClear(r);
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  // World first, then the interface, then the touch controls, each on top of the one before.
  for (size_t i = first; i < drawList_.size(); ++i) drawList_[i].r->Draw(ctx, view);
  DrawInterface(ctx, uiCover);
  if (auto* touch = engine_.ServiceOrNull<TouchControls>(); touch && touch->visible()) touch->Draw(ctx);
}

const PictureSource& Graphics::Source(const std::string& path) {
  auto it = sources_.find(path);
  if (it != sources_.end()) return it->second;
  // The entry is made before reading, so a file that fails stays cached as Broken and is neither
  // read nor logged again. References handed out stay valid as the map grows, since unordered_map
  // does not move its elements.
  PictureSource& src = sources_[path];
  const std::string full = engine_.assets().Where(path);
  std::optional<std::string> read = engine_.assets().Read(path);
  if (!read) {
    engine_.Log("picture '" + path + "': cannot open '" + full + "'; drawn as a placeholder");
    return src;
  }
  std::string bytes = std::move(*read);
  // The reader points into `bytes` without copying, so the string must stay put until the reader
  // is closed.
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  // Either the name or the content is enough, so an SVG under another extension is still
  // recognised.
  bool svg = EndsWithNoCase(path, ".svg") || (rw && IMG_isSVG(rw));
  if (svg) {
    // A small trial rasterisation checks the file once and tells whether it is one colour.
    // A root tag that gives the size plainly tells the shape exactly, and the trial can be
    // tiny: parsing is then most of its cost. Otherwise the trial's pixels tell the shape.
    SvgRoot root;
    bool plain = ReadSvgRoot(bytes, root);
    // In one piece: a trial is far below the size worth cutting, and asking for bands would
    // read the root tag again only to find that out.
    SDL_Surface* probe = RasteriseSvg(bytes, plain ? 16 : 64, 1);
    if (probe && probe->w > 0 && probe->h > 0) {
      src.kind = PictureSource::Kind::Svg;
      // The trial's sides are whole pixels, so a ratio taken from them is rounded; the root tag's
      // numbers are preferred when it states them plainly.
      src.aspect = plain ? float(root.width) / float(root.height) : float(probe->w) / float(probe->h);
      src.flat = OneColour(probe, src.flatColor);
      src.likelyOpaque = AllOpaque(probe, probe->w, probe->h);
    } else {
      engine_.Log("picture '" + path + "': '" + full + "' is not a readable SVG (" + IMG_GetError() +
                  "); drawn as a placeholder");
    }
    if (probe) SDL_FreeSurface(probe);
  } else {
    // The 0 leaves the reader open, because it is closed once for both branches further down.
    SDL_Surface* s = rw ? IMG_Load_RW(rw, 0) : nullptr;
    SDL_Surface* rgba = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
    if (s) SDL_FreeSurface(s);
    if (rgba && rgba->w > 0 && rgba->h > 0) {
      src.kind = PictureSource::Kind::Bitmap;
      // The cache now owns the surface, and the service's destructor frees it.
      src.bitmap = rgba;
      src.aspect = float(rgba->w) / float(rgba->h);
    } else {
      if (rgba) SDL_FreeSurface(rgba);
      engine_.Log("picture '" + path + "': '" + full + "' cannot be decoded (" + IMG_GetError() +
                  "); drawn as a placeholder");
    }
  }
  if (rw) SDL_RWclose(rw);
  if (src.kind == PictureSource::Kind::Svg) src.bytes = std::move(bytes);  // after the reader is closed
  return src;
}

TTF_Font* Graphics::Font(const std::string& family, bool bold, int pixelSize) {
  if (!ttfInit_) {
    // ttfInit_ stays false after a failure, so every later call tries again, but only the first
    // failure is logged.
    if (TTF_Init() != 0) {
      if (!ttfFailLogged_) engine_.Log(std::string("text: the font library does not start: ") + TTF_GetError());
      ttfFailLogged_ = true;
      return nullptr;
    }
    ttfInit_ = true;
  }
  pixelSize = std::clamp(pixelSize, 1, 2000);
  const std::string name = family.empty() ? std::string("text") : family;
  // One slot for each family and weight: bold "text" is kept under "text|b".
  FontSlot& f = fonts_[bold ? name + "|b" : name];
  if (!f.tried) {
    // Set before the search, so a family without any file is not looked for again at each text.
    f.tried = true;
    // The font reads its file as it draws, so the bytes live as long as the font does.
    auto open = [&](std::optional<std::string> bytes) {
      if (!bytes) return false;
      f.bytes = std::move(*bytes);
      SDL_RWops* rw = SDL_RWFromConstMem(f.bytes.data(), int(f.bytes.size()));
      // The 1 hands the reader over to SDL_ttf, which closes it along with the font, or at once if
      // opening fails.
      f.font = rw ? TTF_OpenFontRW(rw, 1, pixelSize) : nullptr;
      if (!f.font) f.bytes.clear();
      return f.font != nullptr;
    };
    auto packaged = [&](const std::string& file) { return open(engine_.assets().Read("fonts/" + file)); };
    auto system = [&](const char* file) { return open(AssetFiles::ReadOutside(std::string(kSystemFonts) + file)); };
    // For a bold "title" the order is title-Bold.ttf, title.ttf emboldened, DejaVuSans-Bold.ttf
    // from the package and then the system, and last DejaVuSans.ttf emboldened.
    const std::string file = name + (bold ? "-Bold.ttf" : ".ttf");
    bool found = packaged(file);
    if (!found && bold && packaged(name + ".ttf")) found = f.synthBold = true;
    // The packaged DejaVu faces, then the system's, for a family that ships none.
    if (!found) found = packaged(bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf") || system(bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    if (!found && bold && (packaged("DejaVuSans.ttf") || system("DejaVuSans.ttf"))) found = f.synthBold = true;
    if (f.synthBold) TTF_SetFontStyle(f.font, TTF_STYLE_BOLD);  // no bold face: embolden the regular one
    if (f.font) f.size = pixelSize;
    if (!f.font && fontMissingLogged_.insert(name).second)
      engine_.Log("text: no font file '" + file + "' at " + engine_.assets().Where("fonts/" + file) + " or DejaVu Sans in " +
                  kSystemFonts + "; texts in '" + name + "' are not drawn");
  }
  if (!f.font) return nullptr;
  // All sizes of a face share one TTF_Font, which is resized on demand. A pointer returned earlier
  // changes size with it, so callers must finish with one size before asking for another.
  if (f.size != pixelSize) {
    TTF_SetFontSize(f.font, pixelSize);
    f.size = pixelSize;
  }
  return f.font;
}

// Offscreen drawing -------------------------------------------------------------------------

OffscreenTarget::OffscreenTarget(Engine& engine, int w, int h) : engine_(engine) {
  // Each failure returns early with error_ set and no context, which is what ok() reports.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    error_ = "size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range";
    return;
  }
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface_) {
    error_ = std::string("no surface: ") + SDL_GetError();
    return;
  }
  // Draws straight into the surface's pixels, so the surface has to outlive the renderer.
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) {
    error_ = std::string("no software renderer: ") + SDL_GetError();
    return;
  }
  context_ = std::make_unique<RenderContext>(engine_.Service<Graphics>(), renderer_);
}

OffscreenTarget::~OffscreenTarget() {
  // Taken down in the reverse order of creation: the context uses the renderer, and the renderer
  // uses the surface.
  context_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

void OffscreenTarget::Draw() {
  if (!context_) return;
  engine_.Service<Graphics>().DrawFrame(*context_);
  // SDL may hold drawing commands back in a batch; the flush puts them into the surface, which
  // Pixel and SavePNG read directly.
  SDL_RenderFlush(renderer_);
}

bool OffscreenTarget::SavePNG(const std::string& path) {
  if (!surface_) return false;
  if (IMG_SavePNG(surface_, path.c_str()) != 0) {
    error_ = std::string("cannot write: ") + IMG_GetError();
    return false;
  }
  return true;
}

// Outside the surface, or without one, the answer is transparent black.
SDL_Color OffscreenTarget::Pixel(int x, int y) const {
  SDL_Color c{0, 0, 0, 0};
  if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return c;
  // The row offset is in bytes, so it is added before the cast to 32-bit pixels.
  const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
  Uint32 px = reinterpret_cast<const Uint32*>(row)[x];
  SDL_GetRGBA(px, surface_->format, &c.r, &c.g, &c.b, &c.a);
  return c;
}

bool SaveScreenshot(Engine& engine, const std::string& path, int w, int h) {
  OffscreenTarget target(engine, w, h);
  if (!target.ok()) {
    engine.Log("screenshot '" + path + "': " + target.error());
    return false;
  }
  target.Draw();
  if (!target.SavePNG(path)) {
    engine.Log("screenshot '" + path + "': " + target.error());
    return false;
  }
  return true;
}

std::string SaveScreenshotToPictures(Engine& engine, int w, int h) {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  // If the local time cannot be had, the stamp stays empty and the file name goes without it.
  if (const std::tm* t = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", t);
  const std::filesystem::path folder(PicturesFolder(engine));
  std::error_code ec;
  std::filesystem::path path = folder / ("Willbound " + std::string(stamp) + ".png");
  // The second picture of the same second gets " (2)", the third " (3)". A failing check reports
  // through `ec` and counts as not existing, which ends the loop.
  for (int n = 2; std::filesystem::exists(path, ec); ++n)  // two in one second keep both
    path = folder / ("Willbound " + std::string(stamp) + " (" + std::to_string(n) + ").png");
  // SaveScreenshot has already logged the reason.
  if (!SaveScreenshot(engine, path.string(), w, h)) return "";
  engine.Log("screenshot saved to " + path.string());
  return path.string();
}

}  // namespace wb
