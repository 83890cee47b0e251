// Textures of one drawing target: pictures by size bucket, text renderings, generated shapes.
#include "platform/render_context.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>

#include <SDL2/SDL_ttf.h>

#include "platform/render.hpp"
#include "platform/svg_raster.hpp"

namespace wb {

namespace {
constexpr int kMinBucket = 8;
constexpr int kMaxBucket = 4096;
constexpr size_t kExactSizes = 3;         // per picture
constexpr uint64_t kSteadyFrames = 12;    // a size held this long gets a texture of its own
constexpr uint64_t kUnusedFrames = 600;   // textures not drawn for this long are freed
constexpr uint64_t kSweepEvery = 120;
// Freeing a texture this large takes milliseconds of a frame (its memory goes back to the
// system), and it is likely to be drawn again (a door, a backdrop): only the budget lets it go.
constexpr size_t kSweptBytes = size_t(1) << 20;
// Picture textures a target keeps; beyond it the least recently drawn go first.
constexpr size_t kTextureBudget = size_t(24) << 20;

// Marks textures without a see-through pixel: drawn at full alpha they need no blending.
char opaqueTag;

Uint8 Channel(float v) { return Uint8(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }

SDL_Texture* FromSurface(SDL_Renderer* r, SDL_Surface* s, SDL_ScaleMode mode) {
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, mode);
  return t;
}

// Rows of a text broken at line feeds and, when width > 0, between words as the font's own
// wrapping does; a word wider than the width alone is marked, as it would be cut. (Drawn
// wrapped, the font makes its picture as wide as the wrap.)
struct Rows {
  int count = 0, widest = 0;
  bool wordTooWide = false;
};
Rows MeasureRows(TTF_Font* font, const std::string& text, int width) {
  Rows r;
  auto measure = [&](const std::string& s) {
    int w = 0;
    TTF_SizeUTF8(font, s.c_str(), &w, nullptr);
    return w;
  };
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string row;
    int rowWidth = 0;
    size_t at = 0;
    while (at <= para.size()) {
      size_t space = para.find(' ', at);
      if (space == std::string::npos) space = para.size();
      const std::string word = para.substr(at, space - at);
      at = space + 1;
      if (word.empty()) continue;
      // The font keeps a row only if it fits with the space that follows it.
      const char* after = at < para.size() ? " " : "";
      const std::string joined = row.empty() ? word : row + " " + word;
      const int w = measure(joined + after);
      if (width > 0 && w > width && !row.empty()) {
        ++r.count;
        r.widest = std::max(r.widest, rowWidth);
        row = word;
        rowWidth = measure(word + after);
      } else {
        row = joined;
        rowWidth = w;
      }
      if (width > 0 && row == word && rowWidth > width) r.wordTooWide = true;
    }
    ++r.count;
    r.widest = std::max(r.widest, rowWidth);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return r;
}

struct FittedText {
  int pixelSize = 0, wrapWidth = 0;
};
int Smaller(int px, int smallest) { return std::max(smallest, std::min(px - 1, px * 15 / 16)); }
// The largest size down to half the asked one at which the text fits the box, then the
// narrowest wrap that keeps its number of rows, so the rows come out even.
template <class FontAt>
FittedText FitText(FontAt at, const std::string& text, int pixelSize, int smallest, int wrapWidth, int boxW, int boxH) {
  for (int px = pixelSize;; px = Smaller(px, smallest)) {
    TTF_Font* font = at(px);
    if (!font) return {pixelSize, wrapWidth};
    const Rows r = MeasureRows(font, text, wrapWidth);
    const bool fits = !r.wordTooWide && r.widest <= boxW && r.count * TTF_FontLineSkip(font) <= boxH;
    if (!fits && px > smallest) continue;
    int wrap = wrapWidth;
    if (wrapWidth > 0 && r.count > 1) {
      int lo = wrapWidth / r.count, hi = wrapWidth;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const Rows m = MeasureRows(font, text, mid);
        if (m.count <= r.count && !m.wordTooWide)
          hi = mid;
        else
          lo = mid + 1;
      }
      wrap = std::min(wrapWidth, hi + std::max(2, px / 8));  // slack for the font's own rounding
    }
    return {px, wrap};
  }
}

// A rasterised picture's texture, its bands uploaded each to its place: no joined copy of
// the whole is made on the way. Marked opaque when no band has a see-through pixel.
SDL_Texture* FromPieces(SDL_Renderer* r, const SvgPieces& raster) {
  if (raster.pieces.size() == 1) {
    SDL_Surface* s = raster.pieces[0].surface;
    SDL_Texture* t = FromSurface(r, s, SDL_ScaleModeLinear);
    if (t && AllOpaque(s, s->w, s->h)) SDL_SetTextureUserData(t, &opaqueTag);
    return t;
  }
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, raster.w, raster.h);
  if (!t) return nullptr;
  bool opaque = true;
  for (const auto& p : raster.pieces) {
    if (SDL_UpdateTexture(t, &p.at, p.surface->pixels, p.surface->pitch) != 0) {
      SDL_DestroyTexture(t);
      return nullptr;
    }
    opaque = opaque && AllOpaque(p.surface, p.at.w, p.at.h);
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  if (opaque) SDL_SetTextureUserData(t, &opaqueTag);
  return t;
}
}  // namespace

bool AllOpaque(SDL_Surface* s, int w, int h) {
  if (s->format->Amask == 0) return true;
  if (s->format->BytesPerPixel != 4 || SDL_MUSTLOCK(s)) return false;
  const auto* base = static_cast<const Uint8*>(s->pixels);
  Uint32 mask = s->format->Amask;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(base + y * s->pitch);
    for (int x = 0; x < w; ++x)
      if ((row[x] & mask) != mask) return false;
  }
  return true;
}

SDL_Color ToSDLColor(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

SDL_Color Modulate(SDL_Color a, SDL_Color b) {
  auto m = [](Uint8 x, Uint8 y) { return Uint8((int(x) * int(y) + 127) / 255); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

int PictureBucket(float pixels) {
  if (!(pixels > kMinBucket)) return kMinBucket;
  if (pixels >= kMaxBucket) return kMaxBucket;
  // kMinBucket * 2^(k/4): the smallest step at or above the need.
  int k = int(std::ceil(4.0 * std::log2(double(pixels) / kMinBucket) - 1e-9));
  int b = int(std::ceil(kMinBucket * std::pow(2.0, k / 4.0) - 1e-6));
  return std::clamp(b, kMinBucket, kMaxBucket);
}

RenderContext::RenderContext(Graphics& graphics, SDL_Renderer* renderer) : graphics_(graphics), renderer_(renderer) {
  BeginFrame();
}

RenderContext::~RenderContext() {
  for (auto& w : wanted_)
    if (w->worker.joinable()) w->worker.join();
  DropTextures();
}

void RenderContext::DropTextures() {
  for (auto& [_, slot] : pictures_)
    for (auto& s : slot.sizes) SDL_DestroyTexture(s.texture);
  pictures_.clear();
  textureBytes_ = 0;
  for (auto& [_, e] : texts_) e.Drop();
  texts_.clear();
  for (auto& [_, b] : baked_) SDL_DestroyTexture(b.texture);
  baked_.clear();
  bakedBytes_ = 0;
  if (placeholder_) SDL_DestroyTexture(placeholder_);
  if (softDot_) SDL_DestroyTexture(softDot_);
  if (opaqueStandIn_) SDL_DestroyTexture(opaqueStandIn_);
  placeholder_ = softDot_ = opaqueStandIn_ = nullptr;
  for (auto& t : fillTiles_) SDL_DestroyTexture(t.texture);
  fillTiles_.clear();
  asked_ = false;
}

void RenderContext::BeginFrame() {
  ++frame_;
  if (SDL_GetRendererOutputSize(renderer_, &width_, &height_) != 0) width_ = height_ = 0;
}

void RenderContext::Evict(bool overBudgetOnly) {
  if (!overBudgetOnly) {
    for (auto& [_, slot] : pictures_)
      std::erase_if(slot.sizes, [&](const Sized& s) {
        if (s.usedFrame + kUnusedFrames >= frame_ || s.bytes > kSweptBytes) return false;
        ForgetBaked(s.texture);
        SDL_DestroyTexture(s.texture);
        textureBytes_ -= s.bytes;
        return true;
      });
  }
  // Over budget: the least recently drawn go, never one drawn in this frame.
  while (textureBytes_ > kTextureBudget) {
    PictureSlot* oldestSlot = nullptr;
    size_t oldest = 0;
    for (auto& [_, slot] : pictures_)
      for (size_t i = 0; i < slot.sizes.size(); ++i)
        if (slot.sizes[i].usedFrame < frame_ &&
            (!oldestSlot || slot.sizes[i].usedFrame < oldestSlot->sizes[oldest].usedFrame)) {
          oldestSlot = &slot;
          oldest = i;
        }
    if (!oldestSlot) break;
    ForgetBaked(oldestSlot->sizes[oldest].texture);
    SDL_DestroyTexture(oldestSlot->sizes[oldest].texture);
    textureBytes_ -= oldestSlot->sizes[oldest].bytes;
    oldestSlot->sizes.erase(oldestSlot->sizes.begin() + long(oldest));
  }
}

void RenderContext::EndFrame() {
  if (frame_ % kSweepEvery == 0)
    Evict(false);
  else if (textureBytes_ > kTextureBudget)
    Evict(true);
  for (auto it = texts_.begin(); it != texts_.end();) {
    if (it->second.usedFrame != frame_) {
      it->second.Drop();
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = baked_.begin(); it != baked_.end();) {
    if (it->second.usedFrame != frame_) {
      SDL_DestroyTexture(it->second.texture);
      bakedBytes_ -= size_t(it->second.w) * size_t(it->second.h) * 4;
      it = baked_.erase(it);
    } else {
      ++it;
    }
  }
}

void RenderContext::ForgetBaked(const void* owner) {
  auto it = baked_.find(owner);
  if (it == baked_.end()) return;
  SDL_DestroyTexture(it->second.texture);
  bakedBytes_ -= size_t(it->second.w) * size_t(it->second.h) * 4;
  baked_.erase(it);
}

SDL_Texture* RenderContext::Baked(const void* owner, const std::vector<float>& key, int w, int h, bool* fresh) {
  *fresh = false;
  // The asking pass draws nothing that is seen: its stand-ins are not worth a copy.
  if (asking_ || w <= 0 || h <= 0 || !Software()) return nullptr;
  BakedEntry& b = baked_[owner];
  b.usedFrame = frame_;
  if (b.texture && (b.w != w || b.h != h)) {
    SDL_DestroyTexture(b.texture);
    bakedBytes_ -= size_t(b.w) * size_t(b.h) * 4;
    b.texture = nullptr;
  }
  if (!b.texture) {
    // A few MiB of copies at most: a picture over the whole screen would take more than it saves.
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (bakedBytes_ + bytes > kBakedBudget) {
      baked_.erase(owner);
      return nullptr;
    }
    b.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!b.texture) {
      baked_.erase(owner);
      return nullptr;
    }
    bakedBytes_ += bytes;
    SDL_SetTextureBlendMode(b.texture, SDL_BLENDMODE_BLEND);
    b.w = w;
    b.h = h;
    b.key.clear();
    *fresh = true;
  }
  if (b.key != key) {
    b.key = key;
    *fresh = true;
  }
  return b.texture;
}

void RenderContext::DrawInto(SDL_Texture* target) { SDL_SetRenderTarget(renderer_, target); }

bool RenderContext::Opaque(SDL_Texture* t) { return SDL_GetTextureUserData(t) == &opaqueTag; }

void RenderContext::Tint(SDL_Texture* t, Color c) {
  SDL_Color b = ToSDLColor(c);
  SDL_SetTextureColorMod(t, b.r, b.g, b.b);
  SDL_SetTextureAlphaMod(t, b.a);
  // A plain copy is several times faster than a blend in software.
  bool opaque = b.a == 255 && SDL_GetTextureUserData(t) == &opaqueTag;
  SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

SDL_Texture* RenderContext::Placeholder() {
  if (placeholder_) return placeholder_;
  // 4 x 4 cells, magenta and black: unmistakable on any board.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return nullptr;
  auto* px = static_cast<Uint32*>(s->pixels);
  Uint32 magenta = SDL_MapRGBA(s->format, 255, 0, 255, 255), black = SDL_MapRGBA(s->format, 0, 0, 0, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) px[y * (s->pitch / 4) + x] = ((x + y) % 2 == 0) ? magenta : black;
  placeholder_ = FromSurface(renderer_, s, SDL_ScaleModeNearest);
  SDL_FreeSurface(s);
  return placeholder_;
}

SDL_Texture* RenderContext::SoftDot() {
  if (softDot_) return softDot_;
  const int n = 64;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return nullptr;
  auto* px = static_cast<Uint32*>(s->pixels);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
      float d = std::min(1.f, std::sqrt(dx * dx + dy * dy));
      float a = 1 - d;
      a = a * a * (3 - 2 * a);  // smooth falloff to the rim
      px[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, 255, 255, 255, Channel(a));
    }
  softDot_ = FromSurface(renderer_, s, SDL_ScaleModeLinear);
  SDL_FreeSurface(s);
  return softDot_;
}

float RenderContext::PictureAspect(const std::string& path) { return graphics_.Source(path).aspect; }

SDL_Texture* RenderContext::Picture(const std::string& path, float drawW, float drawH, bool* placeholder) {
  if (placeholder) *placeholder = false;
  const PictureSource& src = graphics_.Source(path);
  auto fallback = [&] {
    if (placeholder) *placeholder = true;
    return Placeholder();
  };
  if (src.kind == PictureSource::Kind::Broken) return fallback();

  PictureSlot& slot = pictures_[path];
  auto find = [&](int side) -> SDL_Texture* {
    for (auto& s : slot.sizes)
      if (s.side == side) {
        s.usedFrame = frame_;
        return s.texture;
      }
    return nullptr;
  };
  int side = 0;
  bool exact = false;
  if (src.kind == PictureSource::Kind::Svg) {
    // Largest side needed so that both drawn sides are covered at the authored shape; more
    // than the target's largest side would only ever be shown scaled down off its edges.
    float a = src.aspect > 0 ? src.aspect : 1;
    float w = std::abs(drawW), h = std::abs(drawH);
    float need = a >= 1 ? std::max(w, h * a) : std::max(w / a, h);
    if (int cap = std::max(width_, height_); cap > 0) need = std::min(need, float(cap));
    int wanted = std::clamp(int(std::lround(need)), 1, kMaxBucket);
    if (slot.askedFrame != frame_) {
      slot.fresh = slot.askedFrame == 0 || slot.askedFrame + 1 != frame_;
      slot.askedFrame = frame_;
      std::erase_if(slot.asked, [&](const Asked& a) { return a.last + 1 < frame_; });
    }
    auto asked = std::find_if(slot.asked.begin(), slot.asked.end(), [&](const Asked& a) { return a.side == wanted; });
    if (asked == slot.asked.end()) asked = slot.asked.insert(slot.asked.end(), {wanted, frame_, frame_});
    asked->last = frame_;
    // Steady: a picture that comes into view, or a size held long enough to outlast a pulse
    // that dwells a few frames on each pixel.
    bool steady = slot.fresh || frame_ - asked->since + 1 >= kSteadyFrames;
    if (SDL_Texture* t = find(wanted)) return t;
    size_t exactCount = std::count_if(slot.sizes.begin(), slot.sizes.end(), [](const Sized& s) { return s.exact; });
    if (steady && exactCount < kExactSizes) {
      side = wanted;
      exact = true;
    } else {
      side = PictureBucket(need);
      if (SDL_Texture* t = find(side)) return t;
    }
  } else if (SDL_Texture* t = find(0)) {
    return t;
  }

  if (asking_ && src.kind == PictureSource::Kind::Svg) {
    const std::string* key = &pictures_.find(path)->first;
    if (std::none_of(wanted_.begin(), wanted_.end(), [&](const auto& w) { return w->path == key && w->side == side; })) {
      auto w = std::make_unique<Wanted>(Wanted{key, side, exact, {}, false, {}});
      Wanted* job = w.get();
      const std::string* svg = &src.bytes;
      try {
        job->worker = std::thread([job, svg] { job->ok = RasteriseSvgPieces(*svg, job->side, job->raster); });
      } catch (const std::system_error&) {
        job->ok = RasteriseSvgPieces(*svg, side, job->raster);  // no thread to be had: this one does it
      }
      wanted_.push_back(std::move(w));
    }
    if (!src.likelyOpaque) return fallback();
    if (!opaqueStandIn_) {
      opaqueStandIn_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 1, 1);
      if (!opaqueStandIn_) return fallback();
      SDL_SetTextureUserData(opaqueStandIn_, &opaqueTag);
    }
    return opaqueStandIn_;
  }
  SDL_Texture* t = nullptr;
  size_t bytes = 0;
  if (src.kind == PictureSource::Kind::Svg) {
    SvgPieces raster;
    if (RasteriseSvgPieces(src.bytes, side, raster)) {
      t = FromPieces(renderer_, raster);
      bytes = size_t(raster.w) * size_t(raster.h) * 4;
    }
  } else {
    t = FromSurface(renderer_, src.bitmap, SDL_ScaleModeLinear);
    if (t && AllOpaque(src.bitmap, src.bitmap->w, src.bitmap->h)) SDL_SetTextureUserData(t, &opaqueTag);
    bytes = size_t(src.bitmap->w) * size_t(src.bitmap->h) * 4;
  }
  if (!t) return fallback();
  Keep(slot, side, exact, t, bytes);
  return t;
}

void RenderContext::Keep(PictureSlot& slot, int side, bool exact, SDL_Texture* t, size_t bytes) {
  ++rasterisations_;
  slot.sizes.push_back({side, exact, t, bytes, frame_});
  textureBytes_ += bytes;
}

void RenderContext::BeginAsking() {
  asking_ = true;
  wanted_.clear();
  const SDL_Rect pixel{0, 0, 1, 1};
  SDL_RenderSetClipRect(renderer_, &pixel);
}

void RenderContext::RasteriseAsked() {
  asking_ = false;
  asked_ = true;
  SDL_RenderSetClipRect(renderer_, nullptr);
  // Uploaded here, on the thread that owns the renderer; one that failed is asked again by
  // the drawing pass, which shows the placeholder for it as ever.
  for (auto& w : wanted_) {
    if (w->worker.joinable()) w->worker.join();
    if (!w->ok) continue;
    if (SDL_Texture* t = FromPieces(renderer_, w->raster))
      Keep(pictures_[*w->path], w->side, w->exact, t, size_t(w->raster.w) * size_t(w->raster.h) * 4);
    w->raster.Clear();
  }
  wanted_.clear();
}

size_t RenderContext::pictureTextureCount() const {
  size_t n = 0;
  for (auto& [_, slot] : pictures_) n += slot.sizes.size();
  return n;
}

void RenderContext::TextEntry::Drop() {
  if (image.texture) SDL_DestroyTexture(image.texture);
  if (coloured) SDL_DestroyTexture(coloured);
  if (white) SDL_FreeSurface(white);
  image = {};
  coloured = nullptr;
  white = nullptr;
}

bool RenderContext::Software() {
  if (software_ < 0) {
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) ? 1 : 0;
  }
  return software_ == 1;
}

TextImage RenderContext::Text(const void* owner, const std::string& text, const TextStyle& style, SDL_Color tint) {
  TextImage img = Text(owner, text, style);
  const bool plain = tint.r == 255 && tint.g == 255 && tint.b == 255 && tint.a == 255;
  if (!img.texture || plain || !Software()) return img;
  TextEntry& e = texts_[owner];
  if (!e.white) return img;
  if (!e.coloured || e.colour.r != tint.r || e.colour.g != tint.g || e.colour.b != tint.b || e.colour.a != tint.a) {
    if (!e.coloured) {
      e.coloured = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, e.white->w, e.white->h);
      if (!e.coloured) return img;
      SDL_SetTextureBlendMode(e.coloured, SDL_BLENDMODE_BLEND);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(e.coloured, nullptr, &pixels, &pitch) != 0) return img;
    // As a tint works it out: each channel times the tint's over 255.
    for (int y = 0; y < e.white->h; ++y) {
      const auto* from = static_cast<const uint8_t*>(e.white->pixels) + y * e.white->pitch;
      auto* to = static_cast<uint8_t*>(pixels) + y * pitch;
      for (int x = 0; x < e.white->w; ++x, from += 4, to += 4) {
        to[0] = uint8_t(from[0] * tint.r / 255);
        to[1] = uint8_t(from[1] * tint.g / 255);
        to[2] = uint8_t(from[2] * tint.b / 255);
        to[3] = uint8_t(from[3] * tint.a / 255);
      }
    }
    SDL_UnlockTexture(e.coloured);
    e.colour = tint;
  }
  img.texture = e.coloured;
  img.tinted = true;
  return img;
}

TextImage RenderContext::Text(const void* owner, const std::string& text, const TextStyle& style) {
  auto& e = texts_[owner];
  e.usedFrame = frame_;
  if (e.image.texture && e.text == text && e.style == style) return e.image;
  e.Drop();
  e.text = text;
  e.style = style;
  if (text.empty() || style.pixelSize <= 0) return e.image;
  TTF_Font* font = graphics_.Font(style.font, style.bold, style.pixelSize);
  if (!font) return e.image;
  const int wrapWidth = std::max(0, style.wrapWidth);
  const int align = style.align == 1 ? TTF_WRAPPED_ALIGN_CENTER : style.align == 2 ? TTF_WRAPPED_ALIGN_RIGHT : TTF_WRAPPED_ALIGN_LEFT;
  auto render = [&](TTF_Font* f, int wrap) {
    TTF_SetFontWrappedAlign(f, align);
    return TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, Uint32(wrap));
  };
  SDL_Surface* s = nullptr;
  if (style.fitWidth > 0 && style.fitHeight > 0) {
    // The rows are measured as the font wraps, but the drawing is what counts: a size whose
    // drawing comes out too big (the font broke a row differently) gives way to the next.
    auto at = [&](int px) { return graphics_.Font(style.font, style.bold, px); };
    auto fits = [&](const SDL_Surface* r) { return r->h <= style.fitHeight && r->w <= style.fitWidth; };
    const int smallest = std::max(1, style.pixelSize / 2);
    for (int px = style.pixelSize;;) {
      const FittedText fitted = FitText(at, text, px, smallest, wrapWidth, style.fitWidth, style.fitHeight);
      if (!(font = at(fitted.pixelSize))) return e.image;
      s = render(font, fitted.wrapWidth);
      if (s && !fits(s) && fitted.wrapWidth != wrapWidth) {
        SDL_FreeSurface(s);
        s = render(font, wrapWidth);  // the evened rows took one more; keep the font's own
      }
      if (!s || fits(s) || fitted.pixelSize <= smallest) break;
      SDL_FreeSurface(s);
      s = nullptr;
      px = Smaller(fitted.pixelSize, smallest);
    }
  } else {
    s = render(font, wrapWidth);
  }
  if (!s) return e.image;
  e.image.texture = FromSurface(renderer_, s, SDL_ScaleModeLinear);
  e.image.w = s->w;
  e.image.h = s->h;
  // Software keeps the glyphs, in the byte order the coloured copies are made in.
  if (Software()) e.white = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  return e.image;
}

void RenderContext::FillPolygon(const std::vector<SDL_FPoint>& convex, SDL_Color c) {
  if (convex.size() < 3) return;
  verts_.clear();
  indices_.clear();
  for (auto& p : convex) verts_.push_back({p, c, {0, 0}});
  for (int i = 1; i + 1 < int(convex.size()); ++i) {
    indices_.push_back(0);
    indices_.push_back(i);
    indices_.push_back(i + 1);
  }
  SDL_RenderGeometry(renderer_, nullptr, verts_.data(), int(verts_.size()), indices_.data(), int(indices_.size()));
}

namespace {
constexpr int kFillTile = 256;
constexpr float kBakeArea = 128 * 128;  // smaller stretches cost less than keeping a copy
constexpr size_t kFillTiles = 4;
}  // namespace

void RenderContext::Copy(SDL_Texture* t, SDL_FRect dst, float angle, const SDL_FPoint* center, SDL_RendererFlip flip) {
  if (angle != 0 || flip != SDL_FLIP_NONE) {
    SDL_RenderCopyExF(renderer_, t, nullptr, &dst, angle, center, flip);
    return;
  }
  int w = 0, h = 0;
  if (SDL_QueryTexture(t, nullptr, nullptr, &w, &h) != 0) return;
  if (std::abs(dst.w - float(w)) <= 2 && std::abs(dst.h - float(h)) <= 2) {
    dst.x = std::round(dst.x + (dst.w - float(w)) * 0.5f);
    dst.y = std::round(dst.y + (dst.h - float(h)) * 0.5f);
    dst.w = float(w);
    dst.h = float(h);
  } else if (dst.w * dst.h >= kBakeArea && dst.w <= float(std::max(width_, 1)) * 2 && dst.h <= float(std::max(height_, 1)) * 2) {
    // A large stretched picture: stretched once into a texture of its drawn size (a plain
    // stretch, quick), then copied as it is with its tint.
    const int bw = int(std::lround(dst.w)), bh = int(std::lround(dst.h));
    bool fresh = false;
    // The picture's own contents never change, only its size: the copy's size is all its key.
    if (SDL_Texture* b = Baked(t, {}, bw, bh, &fresh)) {
      // The picture's tint goes on the copy; the stretch itself is plain.
      Uint8 r, g, bl, a;
      SDL_BlendMode mode;
      SDL_GetTextureColorMod(t, &r, &g, &bl);
      SDL_GetTextureAlphaMod(t, &a);
      SDL_GetTextureBlendMode(t, &mode);
      if (fresh) {
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
        SDL_Texture* before = SDL_GetRenderTarget(renderer_);
        DrawInto(b);
        SDL_RenderCopy(renderer_, t, nullptr, nullptr);
        DrawInto(before);
        SDL_SetTextureColorMod(t, r, g, bl);
        SDL_SetTextureAlphaMod(t, a);
        SDL_SetTextureBlendMode(t, mode);
      }
      SDL_SetTextureColorMod(b, r, g, bl);
      SDL_SetTextureAlphaMod(b, a);
      SDL_SetTextureBlendMode(b, mode);
      const SDL_FRect at{std::round(dst.x), std::round(dst.y), float(bw), float(bh)};
      SDL_RenderCopyF(renderer_, b, nullptr, &at);
      return;
    }
  }
  SDL_RenderCopyF(renderer_, t, nullptr, &dst);
}

bool RenderContext::FillLarge(const SDL_FRect& r, SDL_Color c) {
  if (fillFormat_ < 0) {
    fillFormat_ = 0;
    // Only software blends a fill pixel by pixel; and only a tile in the target's own layout
    // takes its quick path. An offscreen target is RGBA32; a window says what it is.
    if (Software()) {
      SDL_Window* w = SDL_RenderGetWindow(renderer_);
      const Uint32 target = w ? SDL_GetWindowPixelFormat(w) : Uint32(SDL_PIXELFORMAT_RGBA32);
      switch (target) {
        case SDL_PIXELFORMAT_ABGR8888: case SDL_PIXELFORMAT_BGR888: fillFormat_ = SDL_PIXELFORMAT_BGR888; break;
        case SDL_PIXELFORMAT_ARGB8888: case SDL_PIXELFORMAT_RGB888: fillFormat_ = SDL_PIXELFORMAT_RGB888; break;
        case SDL_PIXELFORMAT_RGBA8888: case SDL_PIXELFORMAT_RGBX8888: fillFormat_ = SDL_PIXELFORMAT_RGBX8888; break;
        case SDL_PIXELFORMAT_BGRA8888: case SDL_PIXELFORMAT_BGRX8888: fillFormat_ = SDL_PIXELFORMAT_BGRX8888; break;
        default: break;
      }
    }
  }
  if (fillFormat_ == 0) return false;
  const uint32_t rgb = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
  auto tile = std::find_if(fillTiles_.begin(), fillTiles_.end(), [&](const FillTile& t) { return t.rgb == rgb; });
  if (tile == fillTiles_.end()) {
    SDL_Texture* t = SDL_CreateTexture(renderer_, Uint32(fillFormat_), SDL_TEXTUREACCESS_STATIC, kFillTile, kFillTile);
    if (!t) return false;
    SDL_PixelFormat* f = SDL_AllocFormat(Uint32(fillFormat_));
    const Uint32 px = f ? SDL_MapRGB(f, c.r, c.g, c.b) : 0;
    if (f) SDL_FreeFormat(f);
    std::vector<Uint32> pixels(size_t(kFillTile) * kFillTile, px);
    SDL_UpdateTexture(t, nullptr, pixels.data(), kFillTile * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    if (fillTiles_.size() == kFillTiles) {
      auto oldest = std::min_element(fillTiles_.begin(), fillTiles_.end(),
                                     [](const FillTile& a, const FillTile& b) { return a.usedFrame < b.usedFrame; });
      SDL_DestroyTexture(oldest->texture);
      fillTiles_.erase(oldest);
    }
    fillTiles_.push_back({rgb, t, frame_});
    tile = fillTiles_.end() - 1;
  }
  tile->usedFrame = frame_;
  SDL_SetTextureAlphaMod(tile->texture, c.a);
  // Whole pixels, as the fill would cover them, in tiles copied at their own size.
  const int x0 = std::max(0, int(std::lround(r.x))), y0 = std::max(0, int(std::lround(r.y)));
  const int x1 = std::min(width_ > 0 ? width_ : INT_MAX, int(std::lround(r.x + r.w)));
  const int y1 = std::min(height_ > 0 ? height_ : INT_MAX, int(std::lround(r.y + r.h)));
  for (int y = y0; y < y1; y += kFillTile)
    for (int x = x0; x < x1; x += kFillTile) {
      const SDL_Rect d{x, y, std::min(kFillTile, x1 - x), std::min(kFillTile, y1 - y)};
      const SDL_Rect src{0, 0, d.w, d.h};
      SDL_RenderCopy(renderer_, tile->texture, &src, &d);
    }
  return true;
}

void RenderContext::FillRect(const SDL_FRect& r, SDL_Color c, float angle, const SDL_FPoint* pivot) {
  // A large see-through rectangle: blended in tiles, far quicker in software than a fill.
  if (angle == 0 && c.a < 255 && r.w * r.h >= float(kFillTile * kFillTile) && FillLarge(r, c)) return;
  // Software blending of a full-alpha fill is a slow plain fill.
  SDL_SetRenderDrawBlendMode(renderer_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  if (angle == 0) {
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(renderer_, &r);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    return;
  }
  SDL_FPoint p = pivot ? *pivot : SDL_FPoint{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  float rad = angle * kPi / 180.f, cs = std::cos(rad), sn = std::sin(rad);
  std::vector<SDL_FPoint> pts;
  for (auto [x, y] : {std::pair{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}}) {
    float dx = x - p.x, dy = y - p.y;
    // Screen y points down, so this turns clockwise as seen.
    pts.push_back({p.x + dx * cs - dy * sn, p.y + dx * sn + dy * cs});
  }
  FillPolygon(pts, c);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void RenderContext::FillCircle(float cx, float cy, float r, SDL_Color c) {
  int segments = std::clamp(int(r * 0.8f), 16, 64);
  std::vector<SDL_FPoint> pts;
  pts.reserve(segments);
  for (int i = 0; i < segments; ++i) {
    float a = 2 * kPi * i / segments;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  FillPolygon(pts, c);
}

}  // namespace wb
