// SVG text rasterised to a surface at a size; large pictures in bands on several threads.
#pragma once
#include <string>
#include <vector>

#include <SDL2/SDL_rect.h>

struct SDL_Surface;

namespace wb {

// The picture scaled so its largest side is `side` pixels, as an RGBA32 surface the caller
// frees; null when the text is no readable SVG (SDL's error says why). A large picture whose
// root tag gives a plain size is cut across its shorter side into bands, each rasterised on
// its own thread as the same drawing shifted under a shorter page: the pixels of one
// rasterisation, give or take a rounding at an edge. `bands` 0 picks from the size and the
// cores; 1 never cuts. `cut`, when given, learns how many bands were drawn (1: one piece).
SDL_Surface* RasteriseSvg(const std::string& svg, int side, int bands = 0, int* cut = nullptr);

// The same picture left in its bands, for a caller that uploads them where they go without
// first joining them into one more copy of the whole. False when the text is no readable SVG.
struct SvgPieces {
  struct Piece {
    SDL_Surface* surface;  // RGBA32, at least at.w x at.h
    SDL_Rect at;           // where it lies in the picture
  };
  int w = 0, h = 0;  // the whole picture
  std::vector<Piece> pieces;
  SvgPieces() = default;
  SvgPieces(SvgPieces&& o) noexcept;
  SvgPieces(const SvgPieces&) = delete;
  SvgPieces& operator=(const SvgPieces&) = delete;
  ~SvgPieces();
  void Clear();
};
bool RasteriseSvgPieces(const std::string& svg, int side, SvgPieces& out, int bands = 0);

// The root <svg> tag, when bands can be cut from it: a whole-number size in pixels, a view
// box of the same shape (or none), no aspect setting, a closing tag.
struct SvgRoot {
  size_t contentBegin = 0;  // just past the start tag
  size_t contentEnd = 0;    // where the closing </svg> begins
  int width = 0, height = 0;
  double viewW = 0, viewH = 0;
};
bool ReadSvgRoot(const std::string& svg, SvgRoot& out);

}  // namespace wb
