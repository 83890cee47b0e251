// SVG rasterisation through SDL_image, cut into bands rasterised side by side on threads.
#include "platform/svg_raster.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <SDL2/SDL_image.h>

namespace wb {

namespace {

// Below this many pixels a picture is quicker in one piece than the threads are to start.
constexpr size_t kBandFrom = size_t(1) << 18;
constexpr int kMaxBands = 4;
constexpr int kMinBandPixels = 16;

SDL_Surface* LoadSized(const std::string& text, int side) {
  SDL_RWops* rw = SDL_RWFromConstMem(text.data(), int(text.size()));
  SDL_Surface* s = rw ? IMG_LoadSizedSVG_RW(rw, side, side) : nullptr;
  if (rw) SDL_RWclose(rw);
  return s;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A whole number of pixels, "px" allowed: the only sizes SDL_image's fit is copied for here.
bool WholePixels(const std::string& v, int& out) {
  std::string t = v;
  while (!t.empty() && Space(t.back())) t.pop_back();
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "px") == 0) t.resize(t.size() - 2);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size() && out > 0 && out <= 1000000;
}

bool ViewBox(const std::string& v, double box[4]) {
  const char* p = v.data();
  const char* end = v.data() + v.size();
  for (int i = 0; i < 4; ++i) {
    while (p < end && (Space(*p) || *p == ',')) ++p;
    auto [next, ec] = std::from_chars(p, end, box[i]);
    if (ec != std::errc()) return false;
    p = next;
  }
  while (p < end && Space(*p)) ++p;
  return p == end && box[2] > 0 && box[3] > 0;
}

void Number(std::string& out, double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  if (ec == std::errc()) out.append(buf, end);
}

}  // namespace

bool ReadSvgRoot(const std::string& s, SvgRoot& out) {
  size_t at = 0;
  for (;; at += 4) {
    at = s.find("<svg", at);
    if (at == std::string::npos || at + 4 >= s.size()) return false;
    if (Space(s[at + 4]) || s[at + 4] == '>') break;
  }
  // A comment could hide a tag the parser never sees; such files are drawn in one piece.
  if (s.rfind("<!--", at) != std::string::npos) return false;
  bool sized[2] = {false, false};
  bool boxed = false;
  double box[4] = {0, 0, 0, 0};
  size_t i = at + 4;
  for (;;) {
    while (i < s.size() && Space(s[i])) ++i;
    if (i >= s.size() || s[i] == '/') return false;  // cut off, or a picture with no content
    if (s[i] == '>') break;
    size_t nameAt = i;
    while (i < s.size() && s[i] != '=' && !Space(s[i]) && s[i] != '>' && s[i] != '/') ++i;
    std::string name = s.substr(nameAt, i - nameAt);
    while (i < s.size() && Space(s[i])) ++i;
    if (i >= s.size() || s[i] != '=') return false;
    ++i;
    while (i < s.size() && Space(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return false;
    size_t close = s.find(s[i], i + 1);
    if (close == std::string::npos) return false;
    std::string value = s.substr(i + 1, close - i - 1);
    i = close + 1;
    if (name == "width") {
      if (!(sized[0] = WholePixels(value, out.width))) return false;
    } else if (name == "height") {
      if (!(sized[1] = WholePixels(value, out.height))) return false;
    } else if (name == "viewBox") {
      if (!(boxed = ViewBox(value, box))) return false;
    } else if (name == "preserveAspectRatio") {
      return false;
    }
  }
  if (!sized[0] || !sized[1]) return false;
  out.contentBegin = i + 1;
  out.viewW = boxed ? box[2] : out.width;
  out.viewH = boxed ? box[3] : out.height;
  // A box of another shape is centred in the page; the bands would not follow that.
  double a = out.viewW * out.height, b = out.viewH * out.width;
  if (std::abs(a - b) > 1e-9 * std::max(a, b)) return false;
  size_t end = s.rfind("</svg");
  if (end == std::string::npos || end < out.contentBegin) return false;
  out.contentEnd = end;
  return true;
}

SvgPieces::~SvgPieces() { Clear(); }

SvgPieces::SvgPieces(SvgPieces&& o) noexcept : w(o.w), h(o.h), pieces(std::move(o.pieces)) { o.pieces.clear(); }

void SvgPieces::Clear() {
  for (auto& p : pieces)
    if (p.surface) SDL_FreeSurface(p.surface);
  pieces.clear();
  w = h = 0;
}

bool RasteriseSvgPieces(const std::string& svg, int side, SvgPieces& out, int bands) {
  out.Clear();
  auto whole = [&] {
    SDL_Surface* s = LoadSized(svg, side);
    if (!s) return false;
    out.w = s->w;
    out.h = s->h;
    out.pieces.push_back({s, {0, 0, s->w, s->h}});
    return true;
  };
  SvgRoot root;
  if (bands == 1 || side <= 0 || !ReadSvgRoot(svg, root)) return whole();
  // SDL_image's fit, in its float arithmetic: the longer side sets the scale, and the bands
  // cut across the shorter one, so each band's page keeps that scale to the bit.
  float w = float(root.width), h = float(root.height);
  float scale = std::min(float(side) / w, float(side) / h);
  int fullW = int(std::ceil(w * scale)), fullH = int(std::ceil(h * scale));
  bool rows = root.width >= root.height;
  int across = rows ? fullH : fullW;
  if (bands <= 0)
    bands = size_t(fullW) * size_t(fullH) < kBandFrom
                ? 1
                : std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxBands);
  bands = std::min(bands, across / kMinBandPixels);
  if (bands < 2) return whole();

  // User units per pixel of the raster, the same along both sides.
  double unitsPerPixel = root.viewW / root.width / double(scale);
  out.pieces.assign(size_t(bands), {});
  auto band = [&](int i) {
    int from = across * i / bands, to = across * (i + 1) / bands;
    // A shorter page (the view box kept, so lengths in percent mean what they meant), top
    // left aligned, and everything moved up or left to bring the band onto it.
    std::string text;
    text.reserve(svg.size() + 160);
    text.append(svg, 0, root.contentBegin - 1);
    text += rows ? " height=\"" : " width=\"";
    Number(text, (to - from) / double(scale));
    text += "\" preserveAspectRatio=\"xMinYMin slice\"><g transform=\"translate(";
    Number(text, rows ? 0 : -from * unitsPerPixel);
    text += ' ';
    Number(text, rows ? -from * unitsPerPixel : 0);
    text += ")\">";
    text.append(svg, root.contentBegin, root.contentEnd - root.contentBegin);
    text += "</g>";
    text.append(svg, root.contentEnd, std::string::npos);
    SDL_Surface* part = LoadSized(text, side);
    bool ok = part && part->format->format == SDL_PIXELFORMAT_RGBA32 &&
              (rows ? part->w == fullW && part->h >= to - from : part->h == fullH && part->w >= to - from);
    out.pieces[size_t(i)] = {part, rows ? SDL_Rect{0, from, fullW, to - from} : SDL_Rect{from, 0, to - from, fullH}};
    return ok;
  };
  std::vector<char> done(size_t(bands), 0);
  std::vector<std::thread> workers;
  workers.reserve(size_t(bands));
  for (int i = 1; i < bands; ++i) {
    try {
      workers.emplace_back([&, i] { done[size_t(i)] = band(i); });
    } catch (const std::system_error&) {
      done[size_t(i)] = band(i);  // no thread to be had: this one does it
    }
  }
  done[0] = band(0);
  for (auto& t : workers) t.join();
  if (std::all_of(done.begin(), done.end(), [](char d) { return d != 0; })) {
    out.w = fullW;
    out.h = fullH;
    return true;
  }
  // A band the parser read otherwise than the whole: the whole, in one piece.
  out.Clear();
  return whole();
}

SDL_Surface* RasteriseSvg(const std::string& svg, int side, int bands, int* cut) {
  if (cut) *cut = 1;
  SvgPieces r;
  if (!RasteriseSvgPieces(svg, side, r, bands)) return nullptr;
  if (r.pieces.size() == 1) {
    SDL_Surface* s = r.pieces[0].surface;
    r.pieces.clear();
    return s;
  }
  SDL_Surface* full = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!full) return nullptr;
  for (const auto& p : r.pieces)
    for (int y = 0; y < p.at.h; ++y)
      std::memcpy(static_cast<Uint8*>(full->pixels) + size_t(p.at.y + y) * full->pitch + size_t(p.at.x) * 4,
                  static_cast<const Uint8*>(p.surface->pixels) + size_t(y) * p.surface->pitch, size_t(p.at.w) * 4);
  if (cut) *cut = int(r.pieces.size());
  return full;
}

}  // namespace wb
