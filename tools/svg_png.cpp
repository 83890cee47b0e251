// Rasterises one SVG picture with the game's own loader into a PNG of a given size (the desktop icon).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/asset_files.hpp"
#include "platform/svg_raster.hpp"

// Checks the arguments, reads the SVG text, rasterises it at the given size and saves the surface
// as a PNG. Usage mistakes return 2; a failure to read, draw or save returns 1.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: svg_png PICTURE.svg SIZE OUT.png\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[3];
  char* end = nullptr;
  const long size = std::strtol(argv[2], &end, 10);
  // strtol leaves end at the first character it did not use, so "64px" stops at the p and is
  // refused. An empty argument gives 0 and fails the lower bound.
  if (!end || *end || size < 8 || size > 4096) {
    std::fprintf(stderr, "svg_png: size '%s' is not a whole number from 8 to 4096\n", argv[2]);
    return 2;
  }
  const auto text = wb::AssetFiles::ReadOutside(in);
  if (!text) {
    std::fprintf(stderr, "svg_png: %s: cannot be read\n", in.c_str());
    return 1;
  }
  SDL_Surface* pic = wb::RasteriseSvg(*text, int(size), 1);
  if (!pic) {
    std::fprintf(stderr, "svg_png: %s: no picture: %s\n", in.c_str(), SDL_GetError());
    return 1;
  }
  const bool saved = IMG_SavePNG(pic, out.c_str()) == 0;
  if (!saved) std::fprintf(stderr, "svg_png: %s: cannot be written: %s\n", out.c_str(), IMG_GetError());
  SDL_FreeSurface(pic);
  return saved ? 0 : 1;
}
