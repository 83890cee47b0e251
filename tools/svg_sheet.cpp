// Art preview: rasterises SVG pictures with the game's own loader into one PNG sheet, side by side.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Lays the pictures out left to right in square cells of SIZE pixels over a checkered background,
// then saves the sheet once. A picture that fails to load is reported and its cell stays bare, so
// the others are still drawn; the exit code is then 1 although the sheet was written.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: svg_sheet OUT.png SIZE PICTURE.svg [PICTURE.svg ...]\n");
    return 2;
  }
  const std::string out = argv[1];
  const int size = std::atoi(argv[2]);
  if (size < 8 || size > 4096) {
    std::fprintf(stderr, "svg_sheet: size '%s' is not between 8 and 4096\n", argv[2]);
    return 2;
  }
  const int count = argc - 3;
  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, size * count, size, 32, SDL_PIXELFORMAT_RGBA32);
  if (!sheet) return 1;
  // A mid grey checker so that transparent parts and dark outlines both show.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size * count; ++x) {
      const Uint8 v = ((x / 16 + y / 16) % 2) ? 0x70 : 0x88;
      // pitch is the row length in bytes, padding included, so dividing by the 4 bytes of a pixel
      // gives the row step in Uint32s.
      static_cast<Uint32*>(sheet->pixels)[y * (sheet->pitch / 4) + x] = SDL_MapRGBA(sheet->format, v, v, v, 255);
    }
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const char* path = argv[3 + i];
    SDL_RWops* rw = SDL_RWFromFile(path, "rb");
    SDL_Surface* pic = rw ? IMG_LoadSizedSVG_RW(rw, size, size) : nullptr;
    if (rw) SDL_RWclose(rw);
    if (!pic) {
      std::fprintf(stderr, "svg_sheet: %s: %s\n", path, rw ? IMG_GetError() : "cannot open");
      ++failed;
      continue;
    }
    // Centres the picture in its cell: at size 64, a 64 by 32 picture in the second cell lands at
    // x 64, y 16.
    SDL_Rect place{i * size + (size - pic->w) / 2, (size - pic->h) / 2, pic->w, pic->h};
    SDL_BlitSurface(pic, nullptr, sheet, &place);
    SDL_FreeSurface(pic);
  }
  const int rc = IMG_SavePNG(sheet, out.c_str());
  SDL_FreeSurface(sheet);
  if (rc != 0) {
    std::fprintf(stderr, "svg_sheet: cannot write %s: %s\n", out.c_str(), IMG_GetError());
    return 1;
  }
  return failed ? 1 : 0;
}
