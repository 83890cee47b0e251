// Tests of SVG rasterisation in bands: the same pixels as one piece, and which files are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL2/SDL.h>

#include "platform/svg_raster.hpp"

using namespace wb;

namespace {

// Owns the surface it is given and frees it on leaving scope, which also covers a test that a
// failed ASSERT ends early. A null pointer is accepted, so a failed drawing can be held and then
// checked. Copying is off because two owners would free the same surface twice.
struct Surface {
  SDL_Surface* s;
  explicit Surface(SDL_Surface* p) : s(p) {}
  ~Surface() {
    if (s) SDL_FreeSurface(s);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

struct Difference {
  long pixels = 0;  // pixels with any difference
  long strong = 0;  // pixels with a channel more than an eighth off
};

// Walks the size of the first surface over both, so callers must know that the second is at least
// as large. Pixels are taken as four bytes each with alpha last.
Difference Compare(SDL_Surface* a, SDL_Surface* b) {
  Difference d;
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x) {
      // Rows are found through each surface's own pitch, since SDL may pad a row beyond its width
      // times four.
      const auto* p = static_cast<const Uint8*>(a->pixels) + y * a->pitch + x * 4;
      const auto* q = static_cast<const Uint8*>(b->pixels) + y * b->pitch + x * 4;
      int most = 0;
      // The colour under a see-through pixel is never seen.
      for (int c = 0; c < 4; ++c)
        if (c == 3 || p[3] != 0 || q[3] != 0) most = std::max(most, std::abs(p[c] - q[c]));
      // The largest channel difference decides: being off by 32 counts only as different, 33 also
      // counts as strong.
      if (most) ++d.pixels;
      if (most > 32) ++d.strong;
    }
  return d;
}

// The size text goes into the root tag as it stands, so it can carry a viewBox or any other
// attribute as well as the width and height.
std::string Svg(const std::string& size, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body + "</svg>";
}

// Edges every way: horizontal stripes, a slanted stroke, a circle, a gradient, a turned group.
const std::string kBusy =
    "<defs><linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0%\" x2=\"0\" y2=\"100%\">"
    "<stop offset=\"0\" stop-color=\"#ff0000\"/><stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient></defs>"
    "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"url(#g)\"/>"
    "<rect x=\"3\" y=\"7.3\" width=\"50\" height=\"11.6\" fill=\"#ffffff\"/>"
    "<rect x=\"10\" y=\"31.7\" width=\"90%\" height=\"5.2\" fill=\"#00ff00\" fill-opacity=\"0.5\"/>"
    "<path d=\"M50,40 L80,24\" fill=\"none\" stroke=\"#000000\" stroke-width=\"3\" stroke-linecap=\"round\"/>"
    "<circle cx=\"60\" cy=\"40\" r=\"17\" fill=\"#ffff00\" stroke=\"#202020\" stroke-width=\"2\"/>"
    "<g transform=\"translate(120 50) rotate(30)\"><rect x=\"-15\" y=\"-5\" width=\"30\" height=\"10\" fill=\"#ff00ff\"/></g>";

// The picture drawn in one piece is the reference, and each banded drawing of the same text and
// side is held against it.
TEST(SvgBands, BandsGiveThePixelsOfOnePiece) {
  struct Case {
    const char* name;
    std::string svg;
    // The longer side of the result in pixels; the other follows from the picture's shape, so 160
    // by 64 at 900 gives 900 by 360.
    int side;
  };
  const Case cases[] = {
      {"wide", Svg("width=\"160\" height=\"64\" viewBox=\"0 0 160 64\"", kBusy), 900},
      {"tall: cut into columns", Svg("width=\"64\" height=\"160\" viewBox=\"0 0 64 160\"", kBusy), 700},
      {"square", Svg("width=\"160\" height=\"160\"", kBusy), 500},
      {"view box scaled and moved", Svg("width=\"320\" height=\"128\" viewBox=\"-20 10 160 64\"", kBusy), 1000},
      {"px sizes, odd side", Svg("width=\"160px\" height=\"64px\" viewBox=\"0,0,160,64\"", kBusy), 777},
  };
  for (const Case& c : cases) {
    Surface one(RasteriseSvg(c.svg, c.side, 1));
    ASSERT_NE(one.s, nullptr) << c.name << ": " << SDL_GetError();
    for (int bands : {2, 3, 4}) {
      // Receives the number of bands really used. Without checking it, a rasteriser that ignored
      // the request would compare one piece with one piece and pass.
      int cut = 0;
      Surface banded(RasteriseSvg(c.svg, c.side, bands, &cut));
      ASSERT_NE(banded.s, nullptr) << c.name;
      EXPECT_EQ(cut, bands) << c.name << ": drawn in one piece";
      // The sizes must stop the test when they differ, because Compare would otherwise read
      // outside the smaller surface.
      ASSERT_EQ(banded.s->w, one.s->w) << c.name;
      ASSERT_EQ(banded.s->h, one.s->h) << c.name;
      EXPECT_EQ(std::max(banded.s->w, banded.s->h), c.side) << c.name;
      Difference d = Compare(one.s, banded.s);
      // Edges may round otherwise where a band starts; a shift, a band in the wrong place
      // or a lost band is far more than that.
      long all = long(one.s->w) * one.s->h;
      // For the wide case of 900 by 360, which is 324000 pixels, this allows 6480 pixels to differ
      // at all and 81 to differ strongly.
      EXPECT_LE(d.pixels, all / 50) << c.name << " in " << bands << " bands";
      EXPECT_LE(d.strong, all / 4000) << c.name << " in " << bands << " bands";
    }
  }
}

// The rasteriser steps along an edge from where it enters the picture, and the steps round:
// a long slanted edge drifts off its line towards its far end. A band starts its edges
// afresh, so in bands the line keeps nearer to where it is drawn (half a pixel in 180 rows).
TEST(SvgBands, ALongSlantedLineStaysOnItsLine) {
  std::string svg = Svg("width=\"160\" height=\"64\" viewBox=\"0 0 160 64\"",
                        "<path d=\"M5,60 L150,2\" fill=\"none\" stroke=\"#000000\" stroke-width=\"3\"/>");
  const int side = 900;
  // Pixels per unit of the view box, here 5.625.
  const float scale = side / 160.f;
  for (int bands : {2, 3, 4}) {
    Surface s(RasteriseSvg(svg, side, bands));
    ASSERT_NE(s.s, nullptr);
    float worst = 0;
    // The line's ends lie at rows 11.25 and 337.5, and the slant of its square ends spreads about
    // 8 rows further in. Rows 20 to 329 of the 360 are crossed by the full stroke, so a clipped
    // end can't pull the mean aside.
    for (int y = 20; y < s.s->h - 30; ++y) {
      double sum = 0, weight = 0;
      // Nothing but the stroke is drawn, so the mean of the pixel centres weighted by alpha is the
      // stroke's centre on this row, finer than a whole pixel.
      for (int x = 0; x < s.s->w; ++x) {
        int a = static_cast<const Uint8*>(s.s->pixels)[y * s.s->pitch + x * 4 + 3];
        sum += a * (x + 0.5);
        weight += a;
      }
      // An empty row means that a piece of the line is lost, and it would also make the division
      // below one by zero.
      ASSERT_GT(weight, 0) << "row " << y << " in " << bands << " bands";
      // Turns the row's centre into a place on the line, which rises 58 units while it runs 145.
      // Row 179 gives 179.5 / 5.625 = 31.9, so t is about 0.484 and the centre is wanted near x =
      // 423.
      float t = (60 - (y + 0.5f) / scale) / 58.f;  // along the line, from its start
      float want = (5 + 145 * t) * scale;
      worst = std::max(worst, std::abs(float(sum / weight) - want));
    }
    EXPECT_LT(worst, 0.5f) << bands << " bands: the line's centre is off by " << worst << " pixels";
  }
}

// A band count of 0 leaves the choice to the rasteriser, and the last argument tells what it
// chose.
TEST(SvgBands, OnlyLargePicturesAreCutUnasked) {
  std::string svg = Svg("width=\"160\" height=\"90\" viewBox=\"0 0 160 90\"", kBusy);
  int cut = 0;
  Surface small(RasteriseSvg(svg, 256, 0, &cut));
  ASSERT_NE(small.s, nullptr);
  EXPECT_EQ(cut, 1) << "starting threads costs more than a small picture";
  Surface large(RasteriseSvg(svg, 1920, 0, &cut));
  ASSERT_NE(large.s, nullptr);
  // With a single processor one piece is a fair choice, so the cut is asked for only where there
  // are more.
  if (SDL_GetCPUCount() > 1) EXPECT_GT(cut, 1);
  // A side of 20 leaves about 11 pixels for the other. The count asked for is thus an upper bound:
  // four are requested and one is used.
  Surface thin(RasteriseSvg(svg, 20, 4, &cut));
  ASSERT_NE(thin.s, nullptr);
  EXPECT_EQ(cut, 1) << "bands of a pixel or two are not worth their threads";
}

// Asks for one piece and for four, so that the failure is seen with and without a request for
// bands. The result is null, leaving nothing to free.
TEST(SvgBands, BrokenTextFailsEitherWay) {
  for (int bands : {1, 4}) {
    int cut = 0;
    EXPECT_EQ(RasteriseSvg("not a picture", 1000, bands, &cut), nullptr);
  }
}

// Root tags are accepted when their size is in whole pixels and any view box has the same shape:
// 200 by 100 matches a box of 40 by 20, but not one of 100 by 100. The other cases must be
// refused.
TEST(SvgBands, RootTagsThatCanBeCut) {
  struct Case {
    const char* name;
    std::string svg;
    // What ReadSvgRoot should return. The sizes after it are compared only when this is true, so
    // refused cases just hold zeros there.
    bool cut;
    int w, h;
  };
  const std::string body = "<rect width=\"4\" height=\"4\"/>";
  const Case cases[] = {
      {"plain", Svg("width=\"1920\" height=\"1080\" viewBox=\"0 0 1920 1080\"", body), true, 1920, 1080},
      {"px, single quotes, no box", "<svg width='40px' height = '30'>" + body + "</svg>", true, 40, 30},
      {"box of the same shape", Svg("width=\"200\" height=\"100\" viewBox=\"5 5 40 20\"", body), true, 200, 100},
      {"after a declaration", "<?xml version=\"1.0\"?>\n" + Svg("width=\"8\" height=\"8\"", body), true, 8, 8},
      {"box of another shape", Svg("width=\"200\" height=\"100\" viewBox=\"0 0 100 100\"", body), false, 0, 0},
      {"aspect setting", Svg("width=\"20\" height=\"10\" preserveAspectRatio=\"none\"", body), false, 0, 0},
      {"other units", Svg("width=\"20mm\" height=\"10mm\"", body), false, 0, 0},
      {"fractions", Svg("width=\"20.5\" height=\"10\"", body), false, 0, 0},
      {"percent", Svg("width=\"100%\" height=\"10\"", body), false, 0, 0},
      {"no height", Svg("width=\"20\"", body), false, 0, 0},
      {"bad box", Svg("width=\"20\" height=\"10\" viewBox=\"0 0 20\"", body), false, 0, 0},
      {"empty", "<svg width=\"20\" height=\"10\"/>", false, 0, 0},
      {"never closed", "<svg width=\"20\" height=\"10\">" + body, false, 0, 0},
      {"after a comment", "<!-- <svg width=\"9\" height=\"9\"> -->" + Svg("width=\"20\" height=\"10\"", body), false, 0, 0},
      {"another tag of that start", "<svgx width=\"20\" height=\"10\">" + body + "</svgx>", false, 0, 0},
  };
  for (const Case& c : cases) {
    SvgRoot root;
    EXPECT_EQ(ReadSvgRoot(c.svg, root), c.cut) << c.name;
    if (!c.cut) continue;
    EXPECT_EQ(root.width, c.w) << c.name;
    EXPECT_EQ(root.height, c.h) << c.name;
    // Both offsets count from the start of the whole text, including a declaration before the
    // root. The content begins right after the root tag's closing bracket and ends where the
    // closing tag starts.
    EXPECT_EQ(c.svg.substr(root.contentBegin, body.size()), body) << c.name;
    EXPECT_EQ(c.svg.compare(root.contentEnd, 6, "</svg>"), 0) << c.name;
  }
}

}  // namespace
