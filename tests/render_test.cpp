// Tests of drawing: sprites, lines, particles, camera, interface layout, text, pictures,
// screenshots, touch controls and the window, checked by the pixels of headless frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include "platform/asset_files.hpp"
#include "platform/camera.hpp"
#include "platform/engine.hpp"
#include "platform/input.hpp"
#include "platform/particles.hpp"
#include "platform/render.hpp"
#include "platform/render_context.hpp"
#include "platform/textfile.hpp"
#include "platform/touch.hpp"
#include "platform/ui.hpp"
#include "platform/window.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::Frames;
using wbtest::TempDir;

namespace {

// 320 x 180 pixels with a camera of size 4.5 at the origin: 20 pixels per tile, and the tile
// (x, y) has its centre at pixel (160 + 20 x, 90 - 20 y).
constexpr int kW = 320, kH = 180;

struct Rgb {
  int r, g, b;
};

::testing::AssertionResult Near(SDL_Color c, Rgb want, int tol = 4) {
  if (std::abs(c.r - want.r) <= tol && std::abs(c.g - want.g) <= tol && std::abs(c.b - want.b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ") is not near ("
                                       << want.r << "," << want.g << "," << want.b << ")";
}

constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kYellow{255, 255, 0},
    kWhite{255, 255, 255}, kMagenta{255, 0, 255};

int TileX(float x) { return int(160 + 20 * x); }
int TileY(float y) { return int(90 - 20 * y); }

int CountLogLines(const Engine& e, const std::string& part) {
  int n = 0;
  for (auto& l : e.logRecords())
    if (l.line.find(part) != std::string::npos) ++n;
  return n;
}

// An engine on the fixture assets with a camera, and helpers to place things.
struct World2D {
  TempDir data;
  Engine engine;
  GameObject* camera;

  explicit World2D(uint64_t seed = 0, bool touch = false) : engine(Config(data, seed, touch)) {
    camera = engine.world().CreateObject("Main Camera");
    auto* cam = camera->AddComponent<Camera>();
    cam->orthographicSize = 4.5f;
    engine.world().Awaken(camera);
  }
  static EngineConfig Config(const TempDir& d, uint64_t seed, bool touch) {
    EngineConfig c = wbtest::FixtureConfig(WB_TEST_FIXTURES, d.path());
    c.seed = seed;
    c.touchControls = touch;
    return c;
  }
  Camera& cam() { return *camera->GetComponent<Camera>(); }

  SpriteRenderer* Sprite(const std::string& picture, Vec3 pos, Color color = Color::White(), int order = 0) {
    GameObject* o = engine.world().CreateObject("sprite");
    o->transform.localPosition = pos;
    auto* s = o->AddComponent<SpriteRenderer>();
    s->sprite.path = picture;
    s->color = color;
    s->sortingOrder = order;
    engine.world().Awaken(o);
    return s;
  }

  GameObject* Canvas() {
    GameObject* o = engine.world().CreateObject("Canvas");
    o->AddComponent<wb::Canvas>();
    engine.world().Awaken(o);
    return o;
  }

  GameObject* UIChild(GameObject* parent, Vec2 amin, Vec2 amax, Vec2 pivot, Vec2 pos, Vec2 size) {
    GameObject* o = engine.world().CreateObject("ui", parent);
    auto* r = o->AddComponent<UIRect>();
    r->anchorMin = amin;
    r->anchorMax = amax;
    r->pivot = pivot;
    r->anchoredPosition = pos;
    r->sizeDelta = size;
    engine.world().Awaken(o);
    return o;
  }
};

struct Ink {
  int count = 0;
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

// Pixels brighter than half inside a rectangle of the frame.
Ink InkIn(const OffscreenTarget& t, int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      SDL_Color c = t.Pixel(x, y);
      if (c.r + c.g + c.b > 384) {
        ++ink.count;
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
      }
    }
  return ink;
}

}  // namespace

// Sprites ----------------------------------------------------------------------------------

TEST(RenderSprite, ColourOnItsTileWithTintAndSaturation) {
  struct Case {
    const char* picture;
    Color color;
    Rgb want;
  } cases[] = {
      {"art/red.svg", Color::White(), kRed},
      {"art/white.svg", {0, 1, 0, 1}, kGreen},
      {"art/white.svg", {1.5f, 0.5f, 0, 1}, {255, 128, 0}},  // over-bright channels draw as full
      {"art/white.svg", {-0.5f, 1.2f, 0.25f, 1}, {0, 255, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    World2D w;
    w.Sprite(c.picture, {2, 1, 0}, c.color);
    OffscreenTarget t(w.engine, kW, kH);
    ASSERT_TRUE(t.ok()) << t.error();
    t.Draw();
    EXPECT_TRUE(Near(t.Pixel(TileX(2), TileY(1)), c.want));
    // Covers its whole tile and nothing beyond.
    EXPECT_TRUE(Near(t.Pixel(TileX(2) - 9, TileY(1) + 9), c.want));
    EXPECT_TRUE(Near(t.Pixel(TileX(3), TileY(1)), kBlack));
    EXPECT_TRUE(Near(t.Pixel(TileX(2), TileY(2)), kBlack));
    EXPECT_TRUE(Near(t.Pixel(TileX(2) + 11, TileY(1)), kBlack));
  }
}

// A large picture drawn stretched is stretched once into a copy of its drawn size and copied from
// there: its quadrants land where the stretch puts them, a new size or tint shows at once.
TEST(RenderSprite, AStretchedPictureKeepsItsQuadrantsAsItsSizeAndTintChange) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
  OffscreenTarget t(w.engine, kW, kH);
  struct Step {
    Vec3 scale;  // tiles: 20 px each
    Color tint;
    Rgb topLeft, bottomRight;
    int dx, dy;  // where to look, from the centre
  } steps[] = {
      {{14, 7, 1}, Color::White(), kRed, kYellow, 120, 60},        // 280 x 140 px
      {{14, 7, 1}, Color::White(), kRed, kYellow, 120, 60},        // again, from the copy
      {{8, 8, 1}, Color::White(), kRed, kYellow, 70, 70},          // square again: no stretch
      {{6, 8, 1}, Color::White(), kRed, kYellow, 50, 70},          // 120 x 160 px, stretched the other way
      {{6, 8, 1}, {1, 1, 1, 0.5f}, {128, 0, 0}, {128, 128, 0}, 50, 70},  // half faded over black
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(::testing::Message() << st.scale.x << " x " << st.scale.y << " alpha " << st.tint.a);
    s->transform().localScale = st.scale;
    s->color = st.tint;
    t.Draw();
    EXPECT_TRUE(Near(t.Pixel(160 - st.dx, 90 - st.dy), st.topLeft, 8));
    EXPECT_TRUE(Near(t.Pixel(160 + st.dx, 90 + st.dy), st.bottomRight, 8));
    EXPECT_TRUE(Near(t.Pixel(160 - st.dx - 25, 90), kBlack)) << "nothing past its left edge";
  }
}

// The copies stay small: a stretched picture over the whole screen is stretched as it is drawn,
// and a copy goes with the picture that stopped being drawn.
TEST(RenderSprite, AStretchedPictureOverTheWholeScreenKeepsNoCopy) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
  OffscreenTarget t(w.engine, 1920, 1080);  // 120 px a tile
  s->transform().localScale = {8, 4, 1};  // 960 x 480 px: a copy of 1.8 MiB
  t.Draw();
  EXPECT_EQ(t.context()->bakedBytes(), size_t(960) * 480 * 4);
  s->transform().localScale = {16, 9, 1};  // the whole screen: 7.9 MiB, more than the copies may hold
  t.Draw();
  EXPECT_EQ(t.context()->bakedBytes(), 0u);
  EXPECT_TRUE(Near(t.Pixel(480, 270), kRed));
  EXPECT_TRUE(Near(t.Pixel(1440, 810), kYellow));
  s->transform().localScale = {8, 4, 1};
  t.Draw();
  s->gameObject().SetActive(false);
  t.Draw();
  EXPECT_EQ(t.context()->bakedBytes(), 0u) << "gone with the picture";
}

TEST(RenderSprite, FlipsAndTurnsMoveTheQuadrants) {
  // The test picture: red top left, blue top right, green bottom left, yellow bottom right.
  struct Case {
    const char* name;
    Vec3 scale;
    bool flipX, flipY;
    float rotation;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {"plain", {1, 1, 1}, false, false, 0, kRed, kBlue, kGreen, kYellow},
      {"negative x scale", {-1, 1, 1}, false, false, 0, kBlue, kRed, kYellow, kGreen},
      {"negative y scale", {1, -1, 1}, false, false, 0, kGreen, kYellow, kRed, kBlue},
      {"flipX field", {1, 1, 1}, true, false, 0, kBlue, kRed, kYellow, kGreen},
      {"flipX and negative x cancel", {-1, 1, 1}, true, false, 0, kRed, kBlue, kGreen, kYellow},
      {"quarter turn anticlockwise", {1, 1, 1}, false, false, 90, kBlue, kYellow, kRed, kGreen},
      {"half turn", {1, 1, 1}, false, false, 180, kYellow, kGreen, kBlue, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World2D w;
    auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
    s->flipX = c.flipX;
    s->flipY = c.flipY;
    s->transform().localRotation = c.rotation;
    s->transform().localScale = {c.scale.x * 4, c.scale.y * 4, 1};  // 80 px: room to sample
    OffscreenTarget t(w.engine, kW, kH);
    t.Draw();
    EXPECT_TRUE(Near(t.Pixel(160 - 20, 90 - 20), c.topLeft));
    EXPECT_TRUE(Near(t.Pixel(160 + 20, 90 - 20), c.topRight));
    EXPECT_TRUE(Near(t.Pixel(160 - 20, 90 + 20), c.bottomLeft));
    EXPECT_TRUE(Near(t.Pixel(160 + 20, 90 + 20), c.bottomRight));
  }
}

TEST(RenderSprite, SizeFollowsLossyScaleAndSizeField) {
  World2D w;
  GameObject* parent = w.engine.world().CreateObject("parent");
  parent->transform.localScale = {2, 1, 1};
  auto* s = w.Sprite("art/red.svg", {0, 0, 0});
  s->gameObject().SetParent(parent, false);
  s->size = {1, 2};  // 2 x 2 units once the parent's scale applies
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(160 + 18, 90 - 18), kRed));
  EXPECT_TRUE(Near(t.Pixel(160 - 18, 90 + 18), kRed));
  EXPECT_TRUE(Near(t.Pixel(160 + 22, 90), kBlack));
  EXPECT_TRUE(Near(t.Pixel(160, 90 + 22), kBlack));
}

TEST(RenderSprite, DrawOrderByLayerThenOrderThenDepth) {
  struct Case {
    const char* name;
    int redLayer, redOrder;
    float redZ;
    int blueLayer, blueOrder;
    float blueZ;
    Rgb top;
  } cases[] = {
      {"higher order on top", 0, 1, 0, 0, 0, 0, kRed},
      {"layer beats order", 0, 50, 0, 1, -50, 0, kBlue},
      {"same order: nearer (smaller z) on top", 0, 0, -1, 0, 0, 1, kRed},
      {"all equal: the later one on top", 0, 0, 0, 0, 0, 0, kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World2D w;
    auto* red = w.Sprite("art/red.svg", {0, 0, c.redZ});
    red->sortingLayer = c.redLayer;
    red->sortingOrder = c.redOrder;
    auto* blue = w.Sprite("art/white.svg", {0, 0, c.blueZ}, {0, 0, 1, 1});
    blue->sortingLayer = c.blueLayer;
    blue->sortingOrder = c.blueOrder;
    OffscreenTarget t(w.engine, kW, kH);
    t.Draw();
    EXPECT_TRUE(Near(t.Pixel(160, 90), c.top));
  }
}

TEST(RenderSprite, AlphaBlendsOverWhatIsBehind) {
  World2D w;
  w.Sprite("art/white.svg", {0, 0, 0}, Color::White(), 0);
  w.Sprite("art/red.svg", {0, 0, 0}, {1, 1, 1, 0.5f}, 1);
  w.Sprite("art/red.svg", {2, 0, 0}, {1, 1, 1, 0.5f}, 1);  // over the black background
  auto* hidden = w.Sprite("art/red.svg", {-2, 0, 0}, Color::White(), 1);
  hidden->SetEnabled(false);
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(160, 90), {255, 128, 128}, 6));
  EXPECT_TRUE(Near(t.Pixel(TileX(2), 90), {128, 0, 0}, 6));
  EXPECT_TRUE(Near(t.Pixel(TileX(-2), 90), kBlack)) << "a disabled renderer draws nothing";
}

TEST(RenderSprite, MissingAndBrokenPicturesDrawACheckerAndLogOnce) {
  for (const char* picture : {"art/does_not_exist.svg", "art/broken.svg", "art/missing.png"}) {
    SCOPED_TRACE(picture);
    World2D w;
    w.Sprite(picture, {0, 0, 0}, {0, 0, 1, 1});  // the tint must not hide the checker
    w.Sprite(picture, {2, 0, 0});
    w.Sprite("art/red.svg", {-2, 0, 0});
    OffscreenTarget t(w.engine, kW, kH);
    t.Draw();
    t.Draw();
    int magenta = 0, black = 0;
    for (int y = 81; y < 100; ++y)
      for (int x = 151; x < 170; ++x) {
        SDL_Color c = t.Pixel(x, y);
        magenta += Near(c, kMagenta, 8) ? 1 : 0;
        black += Near(c, kBlack, 8) ? 1 : 0;
      }
    EXPECT_GT(magenta, 100);
    EXPECT_GT(black, 100);
    EXPECT_TRUE(Near(t.Pixel(TileX(-2), 90), kRed)) << "other sprites still draw";
    EXPECT_EQ(CountLogLines(w.engine, picture), 1) << "logged once, by name";
  }
}

TEST(RenderSprite, PngPicturesLoadToo) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.png", {0, 0, 0});
  s->transform().localScale = {4, 4, 1};
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(140, 70), kRed, 10));
  EXPECT_TRUE(Near(t.Pixel(180, 70), kBlue, 10));
  EXPECT_TRUE(Near(t.Pixel(140, 110), kGreen, 10));
  EXPECT_TRUE(Near(t.Pixel(180, 110), kYellow, 10));
  EXPECT_EQ(CountLogLines(w.engine, "quadrants.png"), 0);
}

TEST(RenderSprite, SvgIsRasterisedAtTheDrawnSizeAndCachedBySize) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
  s->transform().localScale = {8, 8, 1};  // 160 px on screen
  OffscreenTarget t(w.engine, kW, kH);
  RenderContext& ctx = *t.context();
  t.Draw();
  // Crisp: two pixels either side of the middle line are pure colours, not a blur.
  EXPECT_TRUE(Near(t.Pixel(157, 60), kRed, 6));
  EXPECT_TRUE(Near(t.Pixel(162, 60), kBlue, 6));
  EXPECT_EQ(ctx.pictureTextureCount(), 1u);
  // A shrinking pulse reuses a few size buckets instead of rasterising every frame.
  for (int i = 0; i <= 30; ++i) {
    float k = 8.f - i * 0.05f;  // 160 px down to 130 px
    s->transform().localScale = {k, k, 1};
    t.Draw();
  }
  size_t afterPulse = ctx.pictureTextureCount();
  EXPECT_LE(afterPulse, 4u);
  // Held at one size for a fifth of a second, it gets a texture of exactly that size, once.
  for (int i = 0; i < 10; ++i) t.Draw();
  EXPECT_EQ(ctx.pictureTextureCount(), afterPulse) << "a size held a few frames is still a pulse";
  for (int i = 0; i < 10; ++i) t.Draw();
  EXPECT_EQ(ctx.pictureTextureCount(), afterPulse + 1);
  EXPECT_TRUE(Near(t.Pixel(160 - 2, 90 - 10), kRed, 2));
  EXPECT_TRUE(Near(t.Pixel(160 + 1, 90 - 10), kBlue, 2));
  // Sizes nobody draws any more are let go after a while.
  s->transform().localScale = {2, 2, 1};
  for (int i = 0; i < 800; ++i) t.Draw();
  EXPECT_LE(ctx.pictureTextureCount(), 2u);
}

// The largest side of a picture's texture as the target holds it for a drawn size.
int TextureSide(RenderContext& ctx, const std::string& path, float w, float h) {
  int tw = 0, th = 0;
  SDL_QueryTexture(ctx.Picture(path, w, h), nullptr, nullptr, &tw, &th);
  return std::max(tw, th);
}

TEST(RenderSprite, TheDrawingListFollowsTheWorld) {
  World2D w;
  World& world = w.engine.world();
  auto* red = w.Sprite("art/red.svg", {0, 0, 0}, Color::White(), 1);
  auto* white = w.Sprite("art/white.svg", {0, 0, 0}, Color::White(), 0);
  GameObject* canvas = w.Canvas();
  w.UIChild(canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {120, 120})->AddComponent<Image>()->color = {0, 1, 0, 1};
  OffscreenTarget t(w.engine, kW, kH);
  auto frame = [&] {
    w.engine.Frame(1.f / 60);
    t.Draw();
  };
  frame();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kRed));
  EXPECT_TRUE(Near(t.Pixel(5, kH - 5), kGreen));
  red->sortingOrder = -1;  // re-layered between frames
  frame();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kWhite));
  white->gameObject().SetActive(false);
  frame();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kRed));
  white->gameObject().SetActive(true);
  frame();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kWhite));
  world.Destroy(&white->gameObject());
  world.Destroy(canvas);
  frame();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kRed));
  EXPECT_TRUE(Near(t.Pixel(5, kH - 5), kBlack)) << "a destroyed canvas is not drawn";
  // Added to a live object later, it joins at once.
  auto* late = red->gameObject().AddComponent<SpriteRenderer>();
  late->sprite.path = "art/white.svg";
  late->color = {0, 0, 1, 1};
  late->sortingOrder = 5;
  frame();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kBlue));
  EXPECT_EQ(w.engine.Service<Graphics>().trackedRenderers(), 2u);
  // Leaving in any order keeps the rest listed, and only the rest.
  SpriteRenderer* row[4];
  for (int i = 0; i < 4; ++i) row[i] = w.Sprite("art/red.svg", {float(i - 3), 3, 0});
  for (int i : {0, 3, 1}) world.Destroy(&row[i]->gameObject());
  frame();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near(t.Pixel(TileX(float(i - 3)), TileY(3)), i == 2 ? kRed : kBlack)) << i;
  EXPECT_EQ(w.engine.Service<Graphics>().trackedRenderers(), 3u);
}

TEST(RenderPictures, RasterisedOnceAtTheDrawnSizeCappedToTheTarget) {
  struct Case {
    const char* name;
    float scale;  // 20 px per unit
    int side;     // of the one texture made
  } cases[] = {
      {"small: exactly as drawn", 2, 40},
      {"odd size: exactly as drawn", 3.35f, 67},
      {"larger than the target: the target's largest side", 50, kW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World2D w;
    auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
    s->transform().localScale = {c.scale, c.scale, 1};
    OffscreenTarget t(w.engine, kW, kH);
    RenderContext& ctx = *t.context();
    t.Draw();
    EXPECT_EQ(ctx.rasterisations(), 1u) << "the first frame already at the drawn size";
    for (int i = 0; i < 5; ++i) t.Draw();
    EXPECT_EQ(ctx.rasterisations(), 1u) << "held at one size";
    EXPECT_EQ(TextureSide(ctx, "art/quadrants.svg", c.scale * 20, c.scale * 20), c.side);
    EXPECT_EQ(ctx.rasterisations(), 1u);
  }
}

TEST(RenderPictures, APulseRasterisesEachSizeOnce) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
  OffscreenTarget t(w.engine, kW, kH);
  RenderContext& ctx = *t.context();
  auto pulse = [&] {
    for (int i = 0; i <= 40; ++i) {
      float k = 6.f + 2.f * std::sin(i * kPi / 20);  // 80 px to 160 px and back
      s->transform().localScale = {k, k, 1};
      t.Draw();
    }
  };
  pulse();
  uint64_t first = ctx.rasterisations();
  EXPECT_LE(first, 10u) << "size buckets, not a texture per frame";
  pulse();
  pulse();
  EXPECT_EQ(ctx.rasterisations(), first) << "the same sizes again are served from the cache";
}

// Large enough to be rasterised in bands, each uploaded to its place in the one texture.
TEST(RenderPictures, ALargePictureIsDrawnWholeFromItsBands) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
  s->transform().localScale = {9, 9, 1};  // the target's height: 1024 px, from x 398 to 1422
  OffscreenTarget t(w.engine, 1820, 1024);
  RenderContext& ctx = *t.context();
  t.Draw();
  EXPECT_EQ(ctx.rasterisations(), 1u);
  EXPECT_TRUE(RenderContext::Opaque(ctx.Picture("art/quadrants.svg", 1024, 1024))) << "every band is opaque";
  // Either side of where two, three or four bands meet, and at the top and bottom rows.
  for (int y : {0, 255, 256, 340, 342, 510, 514, 682, 684, 767, 769, 1023}) {
    bool top = y < 512;
    EXPECT_TRUE(Near(t.Pixel(500, y), top ? kRed : kGreen)) << "row " << y;
    EXPECT_TRUE(Near(t.Pixel(1300, y), top ? kBlue : kYellow)) << "row " << y;
  }
}

// A slow breath moves a pixel every few frames; each step is no size to keep.
TEST(RenderPictures, ASlowPulseIsServedFromItsBucket) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
  s->transform().localScale = {5, 5, 1};  // 100 px
  OffscreenTarget t(w.engine, kW, kH);
  RenderContext& ctx = *t.context();
  t.Draw();
  EXPECT_EQ(ctx.rasterisations(), 1u) << "the first frame at the drawn size";
  for (int round = 0; round < 3; ++round)
    for (int px : {101, 102, 103, 104, 103, 102, 101, 100}) {
      s->transform().localScale = {px / 20.f, px / 20.f, 1};
      for (int i = 0; i < 8; ++i) t.Draw();
    }
  EXPECT_EQ(ctx.rasterisations(), 2u) << "one bucket serves the breath, made on its first step";
  EXPECT_TRUE(Near(t.Pixel(160 - 20, 90 - 20), kRed, 2));
  EXPECT_TRUE(Near(t.Pixel(160 + 20, 90 + 20), kYellow, 2));
}

// Freeing a large texture costs a frame milliseconds, and a large picture (a door, a
// backdrop) tends to come back: age lets only the small ones go, the budget any.
TEST(RenderPictures, OnlySmallTexturesAgeOut) {
  World2D w;
  auto* big = w.Sprite("art/quadrants.svg", {0, 0, 0});
  big->transform().localScale = {40, 40, 1};  // the target's 1024 px: four megabytes
  auto* small = w.Sprite("art/quadrants.svg", {0, 0, 0});
  small->transform().localScale = {2, 2, 1};
  OffscreenTarget t(w.engine, 1024, 1024);
  RenderContext& ctx = *t.context();
  t.Draw();
  ASSERT_EQ(ctx.pictureTextureCount(), 2u);
  big->gameObject().SetActive(false);
  small->gameObject().SetActive(false);
  for (int i = 0; i < 800; ++i) t.Draw();
  EXPECT_EQ(ctx.pictureTextureCount(), 1u);
  EXPECT_EQ(ctx.pictureTextureBytes(), size_t(1024) * 1024 * 4) << "the large one is kept";
  big->gameObject().SetActive(true);
  t.Draw();
  EXPECT_EQ(ctx.rasterisations(), 2u) << "and drawn again without a rasterisation";
}

TEST(RenderPictures, ManyLargeSizesStayWithinTheBudget) {
  World2D w;
  auto* s = w.Sprite("art/quadrants.svg", {0, 0, 0});
  OffscreenTarget t(w.engine, 2048, 2048);
  RenderContext& ctx = *t.context();
  // About 227 px per unit here: 1000 px to the target's 2048, each held for two frames.
  for (int i = 0; i < 40; ++i) {
    float k = 4.4f + 0.15f * float(i);
    s->transform().localScale = {k, k, 1};
    t.Draw();
    t.Draw();
  }
  EXPECT_GT(ctx.rasterisations(), 6u);
  EXPECT_LE(ctx.pictureTextureBytes(), size_t(24) << 20);
  EXPECT_TRUE(Near(t.Pixel(1024 - 100, 1024 - 100), kRed)) << "still drawn after evictions";
}

TEST(RenderPictures, ShapeFromTheRootTagAndOneColourFromATinyTrial) {
  World2D w;
  Graphics& g = w.engine.Service<Graphics>();
  EXPECT_FLOAT_EQ(g.Source("art/tall.svg").aspect, 30.f / 47.f) << "a plain size is exact";
  EXPECT_NEAR(g.Source("art/tall_mm.svg").aspect, 30.f / 47.f, 0.01f) << "other units: from the trial's pixels";
  EXPECT_TRUE(g.Source("art/red.svg").flat);
  // A fleck a hundredth of the side still tells a tiny trial the picture is not one colour.
  EXPECT_FALSE(g.Source("art/fleck.svg").flat);
  auto* s = w.Sprite("art/fleck.svg", {0, 0, 0});
  s->transform().localScale = {16, 16, 1};  // 320 px: the fleck at (240, 10)
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(240, 10), kBlack, 40));
  EXPECT_TRUE(Near(t.Pixel(200, 20), kWhite));
}

TEST(RenderPictures, TransparentSpritesDrawNothingAndFlatOverlaysFill) {
  struct Case {
    const char* name;
    const char* picture;
    float alpha;
    Rgb centre, corner;  // over a blue background
  } cases[] = {
      {"a one-colour overlay at alpha 0 draws nothing", "art/red.svg", 0, kBlue, kBlue},
      {"a picture at alpha 0 draws nothing", "art/quadrants.svg", 0, kBlue, kBlue},
      {"a one-colour overlay at half alpha covers the screen", "art/red.svg", 0.5f, {128, 0, 128}, {128, 0, 128}},
      {"a one-colour overlay at full alpha", "art/red.svg", 1, kRed, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World2D w;
    w.cam().backgroundColor = {0, 0, 1, 1};
    auto* overlay = w.Sprite(c.picture, {0, 0, 0}, {1, 1, 1, c.alpha});
    overlay->size = {60, 34};  // far past every edge, as a dialogue's blackout
    OffscreenTarget t(w.engine, kW, kH);
    t.Draw();
    EXPECT_TRUE(Near(t.Pixel(160, 90), c.centre, 6));
    EXPECT_TRUE(Near(t.Pixel(0, 0), c.corner, 6));
    EXPECT_TRUE(Near(t.Pixel(kW - 1, kH - 1), c.corner, 6));
    EXPECT_EQ(t.context()->rasterisations(), 0u) << "fills and skipped sprites need no texture";
  }
}

// A large see-through overlay is blended in tiles copied at their own size: every pixel of its
// rectangle takes the blend once, tile seams and the ragged last row and column included, and
// none outside it; two colours in one frame each keep their own.
TEST(RenderPictures, ALargeSeeThroughOverlayBlendsEveryPixelOfItsRectangleOnce) {
  World2D w;
  w.cam().backgroundColor = {0, 0, 1, 1};
  // 640 x 360: 40 pixels a tile. 12 x 7 tiles is 480 x 280 pixels, from (80, 40) to (560, 320):
  // two tiles of 256 across and down, the second of each cut short.
  auto* red = w.Sprite("art/red.svg", {0, 0, 0}, {1, 1, 1, 0.5f});
  red->size = {12, 7};
  auto* white = w.Sprite("art/white.svg", {-7.5f, -4, 0}, {1, 1, 1, 0.5f}, 1);
  white->size = {4, 1};  // 160 x 40 about (20, 340): small, an ordinary fill
  OffscreenTarget t(w.engine, 640, 360);
  t.Draw();
  const Rgb blend{128, 0, 128};
  struct Probe {
    int x, y;
    Rgb want;
  } probes[] = {
      {80, 40, blend},   {559, 319, blend}, {79, 40, kBlue},    {80, 39, kBlue},   {560, 319, kBlue},
      {559, 320, kBlue}, {335, 295, blend}, {336, 296, blend},  {320, 180, blend}, {400, 300, blend},
      {20, 340, {128, 128, 255}},  // the small white fill over the blue
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << "pixel " << p.x << ", " << p.y);
    EXPECT_TRUE(Near(t.Pixel(p.x, p.y), p.want, 6));
  }
  EXPECT_EQ(t.context()->rasterisations(), 0u);
}

TEST(RenderPictures, ATurnedOneColourSpriteFillsItsTurnedRectangle) {
  World2D w;
  auto* s = w.Sprite("art/red.svg", {0, 0, 0});
  s->transform().localScale = {4, 2, 1};  // 80 x 40 px
  s->transform().localRotation = 90;      // now 40 wide, 80 tall
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kRed));
  EXPECT_TRUE(Near(t.Pixel(160, 90 - 35), kRed)) << "inside the turned height";
  EXPECT_TRUE(Near(t.Pixel(160 + 35, 90), kBlack)) << "outside the turned width";
  EXPECT_EQ(t.context()->rasterisations(), 0u);
}

TEST(RenderPictures, AFillTurnsTheWayAPictureTurns) {
  // The same 30-degree turn, once as a fill and once as a rasterised picture: one silhouette.
  auto silhouette = [](const char* picture) {
    World2D w;
    auto* s = w.Sprite(picture, {0, 0, 0});
    s->transform().localScale = {6, 2, 1};
    s->transform().localRotation = 30;
    OffscreenTarget t(w.engine, kW, kH);
    t.Draw();
    std::vector<bool> lit;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        SDL_Color c = t.Pixel(x, y);
        lit.push_back(c.r + c.g + c.b > 200);
      }
    return lit;
  };
  std::vector<bool> fill = silhouette("art/red.svg"), picture = silhouette("art/quadrants.svg");
  int lit = 0, differ = 0;
  for (size_t i = 0; i < fill.size(); ++i) {
    lit += picture[i];
    differ += fill[i] != picture[i];
  }
  EXPECT_GT(lit, 2000);
  EXPECT_LT(differ, lit / 20);
}

TEST(RenderPictures, NothingUnderAnOpaqueFullScreenPictureIsDrawn) {
  struct Case {
    const char* name;
    float coverAlpha;
    bool inInterface;
    uint64_t rasterised;  // pictures made for the frame
    Rgb centre;
  } cases[] = {
      {"an opaque sprite hides the sprite under it", 1, false, 1, kYellow},
      {"a half transparent sprite shows it", 0.5f, false, 2, {255, 128, 0}},
      {"an opaque interface image hides the world", 1, true, 1, kYellow},
      {"a half transparent image shows it", 0.5f, true, 2, {255, 128, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World2D w;
    w.Sprite("art/quadrants.svg", {0, 0, 0})->transform().localScale = {4, 4, 1};
    // The bottom-right quadrant, yellow, blown up over the whole screen.
    if (c.inInterface) {
      GameObject* canvas = w.Canvas();
      GameObject* full = w.UIChild(canvas, {0, 1}, {0, 1}, {0, 1}, {-3840, 2160}, {7680, 4320});
      auto* img = full->AddComponent<Image>();
      img->sprite.path = "art/quadrants.svg";
      img->color = {1, 1, 1, c.coverAlpha};
    } else {
      auto* cover = w.Sprite("art/quadrants.svg", {-kW / 40.f, kH / 40.f, 0}, {1, 1, 1, c.coverAlpha}, 5);
      cover->transform().localScale = {kW / 10.f, kW / 10.f, 1};
    }
    OffscreenTarget t(w.engine, kW, kH);
    t.Draw();
    // Red under half yellow: (255, 128, 0) at the middle, where the small one's red quadrant is.
    EXPECT_TRUE(Near(t.Pixel(160 - 10, 90 - 10), c.centre, 8));
    EXPECT_EQ(t.context()->rasterisations(), c.rasterised);
  }
}

TEST(RenderSprite, PictureBucketsCoverTheNeedWithinAStep) {
  int previous = 0;
  for (float need : {0.f, 1.f, 8.f, 9.f, 20.f, 64.f, 65.f, 100.f, 333.f, 1000.f, 4000.f}) {
    int b = PictureBucket(need);
    EXPECT_GE(float(b), need);
    EXPECT_LE(float(b), std::max(8.f, need * 1.2f + 1));
    EXPECT_GE(b, previous);
    previous = b;
  }
  EXPECT_EQ(PictureBucket(99999.f), 4096);
}

// Camera -----------------------------------------------------------------------------------

TEST(RenderCamera, FollowsItsObjectAndPaintsItsBackground) {
  World2D w;
  w.cam().backgroundColor = {0, 0, 1, 1};
  w.Sprite("art/red.svg", {0, 0, 0});
  GameObject* rig = w.engine.world().CreateObject("rig");
  w.camera->SetParent(rig, false);
  rig->transform.localPosition = {1, 0.5f, 0};  // a shake moves the parent: the view goes along
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(160 - 20, 90 + 10), kRed));
  EXPECT_TRUE(Near(t.Pixel(160, 90), kBlue));
}

TEST(RenderCamera, NarrowScreensKeepTheWidthInView) {
  World2D w;
  struct Case {
    int width, height;
    float visibleWidth, visibleHeight;
  } cases[] = {
      {1920, 1080, 16, 9},
      {1280, 720, 16, 9},
      {1440, 1080, 16, 12},  // 4:3 sees more height, not less width
      {2520, 1080, 21, 9},   // wider sees more width
  };
  for (const auto& c : cases) {
    View v = w.cam().ViewFor(c.width, c.height);
    EXPECT_NEAR(c.width / v.pixelsPerUnit, c.visibleWidth, 1e-3) << c.width << "x" << c.height;
    EXPECT_NEAR(c.height / v.pixelsPerUnit, c.visibleHeight, 1e-3) << c.width << "x" << c.height;
  }
  w.cam().fitAspect = 0;
  View v = w.cam().ViewFor(1440, 1080);
  EXPECT_NEAR(1080 / v.pixelsPerUnit, 9, 1e-3);
  Vec3 back = v.ToWorld(v.ToScreen({3.25f, -2.5f, 0}));
  EXPECT_NEAR(back.x, 3.25f, 1e-4);
  EXPECT_NEAR(back.y, -2.5f, 1e-4);
}

TEST(RenderCamera, NothingButTheInterfaceWithoutACamera) {
  World2D w;
  w.Sprite("art/red.svg", {0, 0, 0});
  w.camera->SetActive(false);
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(160, 90), kBlack));
}

// Lines ------------------------------------------------------------------------------------

// A wide strip is drawn once into a copy kept while it holds still: it blends over what is behind
// it as a strip does, and each change of place or colour shows at once, never the copy before.
TEST(RenderLine, AWideStripBlendsOnceAndFollowsEachChange) {
  World2D w;
  w.cam().backgroundColor = {0, 0, 1, 1};
  GameObject* o = w.engine.world().CreateObject("beam");
  auto* line = o->AddComponent<LineRenderer>();
  line->positions = {{-4, 0, 0}, {4, 0, 0}};
  line->width = 4;  // 80 px: 160 x 80 px in all
  line->startColor = line->endColor = {1, 0, 0, 0.5f};
  w.engine.world().Awaken(o);
  OffscreenTarget t(w.engine, kW, kH);
  struct Step {
    const char* what;
    std::function<void()> change;
    Rgb inside, above;  // at the tile's centre (0, 0) and at (0, 2.5)
  } steps[] = {
      {"half red over the blue", [] {}, {128, 0, 128}, kBlue},
      {"the same again, from the copy", [] {}, {128, 0, 128}, kBlue},
      {"moved up two and a half tiles", [&] { line->positions = {{-4, 2.5f, 0}, {4, 2.5f, 0}}; }, kBlue, {128, 0, 128}},
      {"green, whole", [&] { line->startColor = line->endColor = {0, 1, 0, 1}; }, kBlue, kGreen},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    t.Draw();
    EXPECT_TRUE(Near(t.Pixel(160, 90), s.inside, 6));
    EXPECT_TRUE(Near(t.Pixel(160, TileY(2.5f)), s.above, 6));
    EXPECT_TRUE(Near(t.Pixel(TileX(-4.5f), 90), kBlue, 6)) << "nothing past its points";
  }
}

TEST(RenderLine, StripBetweenTwoPointsWithWidthAndGradient) {
  World2D w;
  GameObject* o = w.engine.world().CreateObject("beam");
  auto* line = o->AddComponent<LineRenderer>();
  line->positions = {{-4, 0, 0}, {4, 0, 0}};
  line->width = 0.5f;  // 10 px
  line->startColor = {1, 0, 0, 1};
  line->endColor = {0, 0, 1, 1};
  w.engine.world().Awaken(o);
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  SDL_Color left = t.Pixel(TileX(-3.8f), 90), right = t.Pixel(TileX(3.8f), 90), mid = t.Pixel(160, 90);
  EXPECT_GT(left.r, 230);
  EXPECT_LT(left.b, 25);
  EXPECT_GT(right.b, 230);
  EXPECT_LT(right.r, 25);
  EXPECT_NEAR(mid.r, 128, 12);
  EXPECT_NEAR(mid.b, 128, 12);
  EXPECT_GT(t.Pixel(160, 90 - 4).r, 100) << "inside the width";
  EXPECT_TRUE(Near(t.Pixel(160, 90 - 7), kBlack)) << "outside the width";
  EXPECT_TRUE(Near(t.Pixel(TileX(-4.3f), 90), kBlack)) << "no further than its points";
}

TEST(RenderLine, AnOpaquePictureAlongALineStillTakesThePointsAlpha) {
  World2D w;
  w.cam().backgroundColor = {0, 0, 1, 1};
  GameObject* o = w.engine.world().CreateObject("beam");
  auto* line = o->AddComponent<LineRenderer>();
  line->positions = {{-4, 0, 0}, {4, 0, 0}};
  line->width = 1;
  line->sprite.path = "art/quadrants.svg";  // no see-through pixel
  line->startColor = line->endColor = {1, 1, 1, 0.5f};
  w.engine.world().Awaken(o);
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  // The picture's red quadrant (its top runs along the strip's lower side) at half alpha over the blue.
  EXPECT_TRUE(Near(t.Pixel(TileX(-3), 90 + 5), {128, 0, 128}, 8));
}

TEST(RenderLine, LocalPointsMoveAndTurnWithTheObject) {
  World2D w;
  GameObject* o = w.engine.world().CreateObject("beam");
  o->transform.localPosition = {0, 2, 0};
  o->transform.localRotation = 90;
  auto* line = o->AddComponent<LineRenderer>();
  line->positions = {{0, 0, 0}, {2, 0, 0}};  // along local x: upward once turned
  line->width = 0.4f;
  line->color = {0, 1, 0, 1};
  line->useWorldSpace = false;
  w.engine.world().Awaken(o);
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(160, TileY(3)), kGreen));
  EXPECT_TRUE(Near(t.Pixel(TileX(1), TileY(2)), kBlack));
  line->useWorldSpace = true;  // the same points, now at the origin along x
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(TileX(1), TileY(0)), kGreen));
  EXPECT_TRUE(Near(t.Pixel(160, TileY(3)), kBlack));
}

// Particles --------------------------------------------------------------------------------

namespace {
ParticleSystem* AddParticles(World2D& w, bool awaken = true) {
  GameObject* o = w.engine.world().CreateObject("fx");
  auto* ps = o->AddComponent<ParticleSystem>();
  if (awaken) w.engine.world().Awaken(o);
  return ps;
}

std::vector<float> RunAndRecord(uint64_t seed) {
  World2D w(seed);
  auto* ps = AddParticles(w, false);
  ps->rateOverTime = 40;
  ps->startSpeed = {1, 3};
  ps->startLifetime = {0.5f, 2};
  ps->spread = 120;
  ps->shapeRadius = 0.5f;
  w.engine.world().Awaken(&ps->gameObject());
  Frames(w.engine, 45);
  std::vector<float> out;
  for (auto& p : ps->particles()) {
    out.push_back(p.pos.x);
    out.push_back(p.pos.y);
    out.push_back(p.life);
  }
  return out;
}
}  // namespace

TEST(RenderParticles, TheSameSeedGivesTheSameRun) {
  auto a = RunAndRecord(7), b = RunAndRecord(7), c = RunAndRecord(8);
  ASSERT_GT(a.size(), 30u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(RenderParticles, BurstsRateAndLifeDecideIsAlive) {
  World2D w;
  auto* ps = AddParticles(w, false);
  ps->loop = false;
  ps->duration = 0.5f;
  ps->rateOverTime = 0;
  ps->bursts = {{0, 10, 1, 0.01f}, {0.25f, 5, 2, 0.1f}};
  ps->startLifetime = {0.3f, 0.3f};
  w.engine.world().Awaken(&ps->gameObject());
  EXPECT_TRUE(ps->IsAlive());
  Frames(w.engine, 1);
  EXPECT_EQ(ps->particleCount(), 10);
  Frames(w.engine, 15);  // 0.27 s: the second burst's first cycle
  EXPECT_EQ(ps->particleCount(), 15);
  Frames(w.engine, 6);  // 0.37 s: the first ten are gone, the second cycle came
  EXPECT_EQ(ps->particleCount(), 10);
  EXPECT_TRUE(ps->IsAlive());
  Frames(w.engine, 30);  // 0.87 s: emission over, every particle dead
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_FALSE(ps->IsAlive());
  ps->Play();
  EXPECT_TRUE(ps->IsAlive());
}

TEST(RenderParticles, LoopingEmitsByRateUntilStopped) {
  World2D w;
  auto* ps = AddParticles(w, false);
  ps->rateOverTime = 30;
  ps->duration = 1;
  ps->startLifetime = {10, 10};
  ps->bursts = {{0.5f, 4, 1, 0.01f}};
  w.engine.world().Awaken(&ps->gameObject());
  Frames(w.engine, 120);  // two seconds, two cycles
  int emitted = ps->particleCount();
  EXPECT_NEAR(emitted, 60 + 8, 1);
  ps->Stop();
  ps->startLifetime = {0.1f, 0.1f};
  Frames(w.engine, 60);
  EXPECT_EQ(ps->particleCount(), emitted) << "stopping lets live particles finish their lives";
  EXPECT_TRUE(ps->IsAlive());
  ps->Clear();
  EXPECT_FALSE(ps->IsAlive());
}

TEST(RenderParticles, PlayOnAwakeAndGravity) {
  World2D w;
  auto* idle = AddParticles(w, false);
  idle->playOnAwake = false;
  w.engine.world().Awaken(&idle->gameObject());
  auto* ps = AddParticles(w, false);
  ps->rateOverTime = 0;
  ps->bursts = {{0, 1, 1, 0.01f}};
  ps->startSpeed = {0, 0};
  ps->startLifetime = {5, 5};
  ps->gravity = {0, -10};
  ps->gameObject().transform.localPosition = {1, 2, 0};
  w.engine.world().Awaken(&ps->gameObject());
  Frames(w.engine, 61);  // spawned in the first frame, then a second of falling
  EXPECT_FALSE(idle->IsAlive());
  EXPECT_EQ(idle->particleCount(), 0);
  ASSERT_EQ(ps->particleCount(), 1);
  EXPECT_NEAR(ps->particles()[0].pos.x, 1, 1e-4);
  float t = 61.f / 60;
  EXPECT_NEAR(ps->particles()[0].pos.y, 2 - 0.5f * 10 * t * t, 0.15);
  idle->Play();
  idle->Emit(3);
  EXPECT_EQ(idle->particleCount(), 3);
}

TEST(RenderParticles, SoftDotsDrawWithColourOverLife) {
  World2D w;
  auto* ps = AddParticles(w, false);
  ps->rateOverTime = 0;
  ps->bursts = {{0, 1, 1, 0.01f}};
  ps->startSpeed = {0, 0};
  ps->startSize = {2, 2};
  ps->startLifetime = {1, 1};
  ps->startColor = {1, 0, 0, 1};
  ps->endColor = {0, 0, 1, 1};
  w.engine.world().Awaken(&ps->gameObject());
  OffscreenTarget t(w.engine, kW, kH);
  Frames(w.engine, 1);
  t.Draw();
  SDL_Color early = t.Pixel(160, 90);
  EXPECT_GT(early.r, 200);
  EXPECT_LT(early.b, 40);
  EXPECT_TRUE(Near(t.Pixel(160 + 25, 90), kBlack)) << "a dot of 2 units is 40 px across";
  Frames(w.engine, 50);
  t.Draw();
  SDL_Color late = t.Pixel(160, 90);
  EXPECT_GT(late.b, 180);
  EXPECT_LT(late.r, 70);
}

// Interface --------------------------------------------------------------------------------

TEST(RenderUI, AnchorsPivotSizeAndScaleGiveTheRectangle) {
  World2D w;
  GameObject* canvas = w.Canvas();
  struct Case {
    const char* name;
    Vec2 amin, amax, pivot, pos, size;
    Vec3 scale;
    float x, y, width, height;  // on a 1920 x 1080 screen, top-left origin
  } cases[] = {
      {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {1, 1, 1}, 10, 1010, 100, 50},
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {1, 1, 1}, 860, 490, 200, 100},
      {"stretched with an inset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -20}, {1, 1, 1}, 20, 10, 1880, 1060},
      {"top strip", {0, 1}, {1, 1}, {0.5f, 1}, {0, -30}, {0, 200}, {1, 1, 1}, 0, 30, 1920, 200},
      {"top-right pivot", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {300, 100}, {1, 1, 1}, 1610, 10, 300, 100},
      {"scaled about the pivot", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {100, 100}, {2, 0.5f, 1}, 960, 490, 200, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* o = w.UIChild(canvas, c.amin, c.amax, c.pivot, c.pos, c.size);
    o->transform.localScale = c.scale;
    ScreenRect r;
    ASSERT_TRUE(UIScreenRect(*o, 1920, 1080, r));
    EXPECT_NEAR(r.x, c.x, 1e-3);
    EXPECT_NEAR(r.y, c.y, 1e-3);
    EXPECT_NEAR(r.w, c.width, 1e-3);
    EXPECT_NEAR(r.h, c.height, 1e-3);
  }
  // Children lay out inside their parent, scaled with it; a plain object fills its parent.
  GameObject* panel = w.UIChild(canvas, {0, 0}, {0, 0}, {0, 0}, {100, 100}, {400, 200});
  panel->transform.localScale = {0.5f, 0.5f, 1};
  GameObject* group = w.engine.world().CreateObject("group", panel);
  GameObject* child = w.UIChild(group, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {100, 100});
  ScreenRect r;
  ASSERT_TRUE(UIScreenRect(*child, 1920, 1080, r));
  EXPECT_NEAR(r.x, 100 + 150, 1e-3);
  EXPECT_NEAR(r.y, 1080 - 100 - 100, 1e-3);
  EXPECT_NEAR(r.w, 50, 1e-3);
  EXPECT_FALSE(UIScreenRect(*w.camera, 1920, 1080, r)) << "not under a canvas";
}

TEST(RenderUI, CanvasIsLetterboxedOnOtherShapes) {
  struct Case {
    int w, h;
    float x, y, width, height;
  } cases[] = {
      {320, 180, 0, 0, 320, 180},
      {400, 300, 0, 37.5f, 400, 225},  // 4:3: bars above and below
      {420, 180, 50, 0, 320, 180},     // 21:9: bars at the sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    World2D w;
    w.camera->SetActive(false);
    GameObject* canvas = w.Canvas();
    GameObject* full = w.UIChild(canvas, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    full->AddComponent<Image>()->color = {1, 0, 0, 1};
    ScreenRect area = CanvasArea(*canvas->GetComponent<Canvas>(), c.w, c.h);
    EXPECT_NEAR(area.x, c.x, 1e-3);
    EXPECT_NEAR(area.y, c.y, 1e-3);
    EXPECT_NEAR(area.w, c.width, 1e-3);
    EXPECT_NEAR(area.h, c.height, 1e-3);
    OffscreenTarget t(w.engine, c.w, c.h);
    t.Draw();
    int cx = c.w / 2, cy = c.h / 2;
    EXPECT_TRUE(Near(t.Pixel(cx, cy), kRed));
    EXPECT_TRUE(Near(t.Pixel(int(c.x) + 2, int(c.y) + 2), kRed));
    EXPECT_TRUE(Near(t.Pixel(int(c.x + c.width) - 3, int(c.y + c.height) - 3), kRed));
    if (c.y > 0) {
      EXPECT_TRUE(Near(t.Pixel(cx, int(c.y) - 3), kBlack));
      EXPECT_TRUE(Near(t.Pixel(cx, int(c.y + c.height) + 3), kBlack));
    }
    if (c.x > 0) {
      EXPECT_TRUE(Near(t.Pixel(int(c.x) - 3, cy), kBlack));
      EXPECT_TRUE(Near(t.Pixel(int(c.x + c.width) + 3, cy), kBlack));
    }
  }
}

TEST(RenderUI, ImagesDrawPicturesPanelsAndHonourEnabled) {
  World2D w;
  w.camera->SetActive(false);
  GameObject* canvas = w.Canvas();
  // 1920 x 1080 on 320 x 180 is a sixth: 120 reference units are 20 px.
  GameObject* pic = w.UIChild(canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {240, 240});
  pic->AddComponent<Image>()->sprite.path = "art/quadrants.svg";
  GameObject* panel = w.UIChild(canvas, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {240, 240});
  panel->AddComponent<Image>()->color = {0, 1, 0, 0.5f};
  GameObject* off = w.UIChild(canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {240, 240});
  off->AddComponent<Image>()->SetEnabled(false);
  GameObject* fitted = w.UIChild(canvas, {1, 0}, {1, 0}, {1, 0}, {0, 0}, {240, 240});
  auto* wide = fitted->AddComponent<Image>();
  wide->sprite.path = "art/wide.svg";
  wide->preserveAspect = true;
  OffscreenTarget t(w.engine, kW, kH);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(10, 180 - 30), kRed));     // top-left quadrant of the picture
  EXPECT_TRUE(Near(t.Pixel(30, 180 - 10), kYellow));  // bottom-right
  EXPECT_TRUE(Near(t.Pixel(320 - 20, 20), {0, 128, 0}, 6));
  EXPECT_TRUE(Near(t.Pixel(160, 90), kBlack)) << "disabled image";
  // A 2:1 picture fitted in a square: a band across the middle, empty above and below.
  EXPECT_TRUE(Near(t.Pixel(320 - 20, 180 - 20), {0, 255, 255}));
  EXPECT_TRUE(Near(t.Pixel(320 - 20, 180 - 37), kBlack));
}

TEST(RenderText, TextInkStaysInItsRectangleInEveryScript) {
  const char* texts[] = {"Willbound", "Привет, мир", "Καλημέρα κόσμε", "two\nlines"};
  for (const char* s : texts) {
    SCOPED_TRACE(s);
    World2D w;
    w.camera->SetActive(false);
    GameObject* canvas = w.Canvas();
    // On 640 x 360 the canvas is a third: this rectangle is 400 x 100 px at (120, 130).
    GameObject* o = w.UIChild(canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1200, 300});
    auto* text = o->AddComponent<Text>();
    text->text = s;
    text->fontSize = 90;
    text->alignment = TextAlign::MiddleCenter;
    OffscreenTarget t(w.engine, 640, 360);
    t.Draw();
    Ink inside = InkIn(t, 120, 130, 520, 230);
    Ink all = InkIn(t, 0, 0, 640, 360);
    EXPECT_GT(inside.count, 200);
    EXPECT_EQ(all.count, inside.count) << "no ink outside the rectangle";
    EXPECT_EQ(CountLogLines(w.engine, "font"), 0);
    if (std::string(s).find('\n') != std::string::npos) {
      EXPECT_GT(inside.maxY - inside.minY, 40) << "two rows of glyphs";
    }
  }
}

TEST(RenderText, AlignmentWrapBoldScaleAndColour) {
  World2D w;
  w.camera->SetActive(false);
  GameObject* canvas = w.Canvas();
  GameObject* o = w.UIChild(canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1200, 600});
  auto* text = o->AddComponent<Text>();
  text->text = "Will";
  text->fontSize = 90;  // 30 px
  OffscreenTarget t(w.engine, 640, 360);  // rectangle 400 x 200 px at (120, 80)
  auto ink = [&] {
    t.Draw();
    return InkIn(t, 0, 0, 640, 360);
  };
  struct Case {
    TextAlign align;
    bool nearLeft, nearRight, nearTop, nearBottom;
  } cases[] = {
      {TextAlign::UpperLeft, true, false, true, false},
      {TextAlign::MiddleRight, false, true, false, false},
      {TextAlign::LowerCenter, false, false, false, true},
  };
  for (const auto& c : cases) {
    text->alignment = c.align;
    Ink i = ink();
    ASSERT_GT(i.count, 0);
    EXPECT_EQ(i.minX - 120 < 8, c.nearLeft) << int(c.align);
    EXPECT_EQ(520 - i.maxX < 8, c.nearRight) << int(c.align);
    EXPECT_EQ(i.minY - 80 < 12, c.nearTop) << int(c.align);
    EXPECT_EQ(280 - i.maxY < 12, c.nearBottom) << int(c.align);
  }
  text->alignment = TextAlign::MiddleCenter;
  Ink regular = ink();
  text->bold = true;
  Ink bold = ink();
  EXPECT_GT(bold.count, regular.count * 11 / 10);
  text->bold = false;
  o->transform.localScale = {2, 2, 1};  // about the centre pivot
  Ink scaled = ink();
  EXPECT_GT(scaled.maxY - scaled.minY, (regular.maxY - regular.minY) * 17 / 10);
  EXPECT_GT(scaled.maxX - scaled.minX, (regular.maxX - regular.minX) * 17 / 10);
  o->transform.localScale = {1, 1, 1};
  text->alignment = TextAlign::UpperLeft;

  text->text = "many short words that cannot fit on one row of this box";
  Ink wrapped = ink();
  EXPECT_LE(wrapped.maxX, 520);
  EXPECT_GT(wrapped.maxY - wrapped.minY, 60) << "wrapped onto several rows";
  text->wrap = false;
  Ink overflow = ink();
  EXPECT_GT(overflow.maxX - overflow.minX, 400) << "one long row";

  text->text = "Will";
  text->color = {0, 1, 0, 1};
  t.Draw();
  Ink green = InkIn(t, 0, 0, 640, 360);  // green alone is not over half bright
  EXPECT_EQ(green.count, 0);
  int greenPixels = 0;
  for (int y = 80; y < 280; ++y)
    for (int x = 120; x < 520; ++x) greenPixels += t.Pixel(x, y).g > 200 && t.Pixel(x, y).r < 30 ? 1 : 0;
  EXPECT_GT(greenPixels, 100);
}

// A text's colour and fade, as the glyphs' fullest pixel shows them over black; the same text
// recoloured from one frame to the next (a fade) shows each colour in turn, never the last one.
TEST(RenderText, EachColourAndFadeShowsInTheGlyphs) {
  World2D w;
  w.camera->SetActive(false);
  GameObject* canvas = w.Canvas();
  GameObject* o = w.UIChild(canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1200, 600});
  auto* text = o->AddComponent<Text>();
  text->text = "WWW";
  text->fontSize = 120;
  text->bold = true;
  OffscreenTarget t(w.engine, 640, 360);
  struct Case {
    Color colour;
    Rgb want;
  } cases[] = {
      {{1, 0.5f, 0, 1}, {255, 128, 0}},
      {{0.2f, 0.4f, 1, 1}, {51, 102, 255}},
      {{1, 0.5f, 0, 0.5f}, {128, 64, 0}},  // half faded over black
      {{1, 1, 1, 1}, {255, 255, 255}},
      {{0, 0, 1, 0.25f}, {0, 0, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.want.r << "," << c.want.g << "," << c.want.b);
    text->color = c.colour;
    t.Draw();
    // The glyphs' fullest pixel: inside a stroke, where the text's own alpha is whole.
    SDL_Color best{0, 0, 0, 0};
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x) {
        const SDL_Color p = t.Pixel(x, y);
        if (p.r + p.g + p.b > best.r + best.g + best.b) best = p;
      }
    EXPECT_TRUE(Near(best, c.want, 3));
  }
}

TEST(RenderText, RenderingIsCachedUntilTheTextChanges) {
  World2D w;
  OffscreenTarget t(w.engine, 64, 64);
  RenderContext& ctx = *t.context();
  int owner = 0;
  TextStyle style;
  style.pixelSize = 20;
  TextImage a = ctx.Text(&owner, "cached", style);
  ASSERT_NE(a.texture, nullptr);
  EXPECT_EQ(ctx.Text(&owner, "cached", style).texture, a.texture);
  TextImage b = ctx.Text(&owner, "changed", style);
  EXPECT_NE(b.w, 0);
  style.pixelSize = 40;
  TextImage c = ctx.Text(&owner, "changed", style);
  EXPECT_GT(c.h, b.h);
  EXPECT_EQ(ctx.Text(&owner, "", style).texture, nullptr);
}

TEST(RenderText, FittedTextShrinksIntoItsBoxAndEvensItsRows) {
  World2D w;
  OffscreenTarget t(w.engine, 64, 64);
  RenderContext& ctx = *t.context();
  int plain = 0, fitted = 0;
  TextStyle style;
  style.pixelSize = 40;
  style.bold = true;
  style.align = 1;
  // Greedy wrapping leaves the last word alone on its row: "Walk down and find / some".
  const std::string caption = "Walk down and find some";
  const TextImage one = ctx.Text(&plain, caption, style);
  ASSERT_NE(one.texture, nullptr);
  const int rowHeight = one.h;
  style.wrapWidth = one.w * 9 / 10;
  const TextImage greedy = ctx.Text(&plain, caption, style);
  ASSERT_EQ(greedy.h, 2 * rowHeight) << "two rows";

  struct Case {
    const char* what;
    int boxW, boxH;
    int rows;          // of the fitted text
    bool smaller;      // drawn below the asked size
  } cases[] = {
      {"room for two rows: the same size, evened", style.wrapWidth, 2 * rowHeight + 4, 2, false},
      {"room for one row only: smaller", style.wrapWidth, rowHeight + 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    style.fitWidth = c.boxW;
    style.fitHeight = c.boxH;
    const TextImage f = ctx.Text(&fitted, caption, style);
    ASSERT_NE(f.texture, nullptr);
    EXPECT_LE(f.w, c.boxW);
    EXPECT_LE(f.h, c.boxH);
    EXPECT_EQ(f.h < rowHeight, c.smaller);
    if (c.rows == 2) {
      // Even rows: the widest is about half the one-row width, well short of the greedy one's.
      EXPECT_LT(f.w, greedy.w * 8 / 10);
      EXPECT_GE(f.w, one.w / 2);
    } else {
      EXPECT_LT(f.h, rowHeight);
      EXPECT_GE(f.h, rowHeight / 2 - 1) << "shrinks to half at most";
    }
  }
  // The evening holds for the shipped captions that wrapped badly: the rows come out as planned
  // (the drawing narrower than the box), never falling back to the font's own uneven wrap.
  for (const char* c : {"Sopranos are ten a penny", "Nobody will rush, I promise", "Copy them, keep the originals"}) {
    for (int percent : {90, 75}) {
      SCOPED_TRACE(std::string(c) + " at " + std::to_string(percent) + "%");
      TextStyle s = style;
      s.wrapWidth = s.fitWidth = 0;
      const int width = ctx.Text(&plain, c, s).w;
      s.wrapWidth = s.fitWidth = width * percent / 100;
      s.fitHeight = 3 * rowHeight;
      const TextImage f = ctx.Text(&fitted, c, s);
      EXPECT_EQ(f.h, 2 * rowHeight);
      EXPECT_LT(f.w, s.wrapWidth) << "evened, as measured";
    }
  }
  // A box that nothing fits: half size is the floor, never a crash or an empty texture.
  style.fitWidth = 4;
  style.fitHeight = 4;
  const TextImage tiny = ctx.Text(&fitted, caption, style);
  ASSERT_NE(tiny.texture, nullptr);
  EXPECT_GE(tiny.h, rowHeight / 2 - 1);
}

TEST(RenderText, EveryFamilyTheGameNamesIsShippedAndDrawsItsOwnFace) {
  TempDir data;
  EngineConfig cfg;  // the packaged assets
  cfg.dataDir = data.path();
  Engine engine(cfg);
  Graphics& g = engine.Service<Graphics>();
  // Every font a packaged scene or template asks for ("font", "narrationFont") has its file.
  std::set<std::string> families = {"text"};
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
    if (j.is_object()) {
      for (auto& [k, v] : j.items())
        if ((k == "font" || (k.size() > 4 && k.compare(k.size() - 4, 4, "Font") == 0)) && v.is_string() &&
            !v.get<std::string>().empty())
          families.insert(v.get<std::string>());
        else
          walk(v);
    } else if (j.is_array()) {
      for (auto& v : j) walk(v);
    }
  };
  const std::string root = engine.config().assetsRoot;
  for (const char* dir : {"templates", "scenes", "levels"})
    for (auto& f : std::filesystem::recursive_directory_iterator(root + "/" + dir))
      if (f.path().extension() == ".json") walk(nlohmann::json::parse(*AssetFiles::ReadOutside(f.path().string()), nullptr, false));
  EXPECT_TRUE(families.count("display") && families.count("narration")) << "the logo, titles and narration name theirs";
  for (const std::string& family : families) {
    SCOPED_TRACE(family);
    const bool regular = engine.assets().Exists("fonts/" + family + ".ttf");
    EXPECT_TRUE(regular || engine.assets().Exists("fonts/" + family + "-Bold.ttf"));
    EXPECT_NE(g.Font(family, !regular, 20), nullptr);
  }
  EXPECT_EQ(CountLogLines(engine, "font"), 0);
  // Each family is its own face: the same word draws differently wide in each.
  OffscreenTarget t(engine, 64, 64);
  std::set<int> widths;
  int owners[3];
  int i = 0;
  for (const char* family : {"", "display", "narration"}) {
    TextStyle style;
    style.pixelSize = 40;
    style.font = family;
    widths.insert(t.context()->Text(&owners[i++], "Willbound hymnals", style).w);
  }
  EXPECT_EQ(widths.size(), 3u);
  // A family with no file falls back to a face that still draws, and says so only if none does.
  TextStyle missing;
  missing.pixelSize = 20;
  missing.font = "no-such-family";
  EXPECT_NE(t.context()->Text(&owners[0], "still drawn", missing).texture, nullptr);
}

TEST(RenderText, ShippedFacesHaveEveryGlyphTheirTextsUse) {
  TempDir data;
  EngineConfig cfg;
  cfg.dataDir = data.path();
  Engine engine(cfg);
  Graphics& g = engine.Service<Graphics>();
  auto codepoints = [](const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = s[i];
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
      for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      out.push_back(cp);
      i += n;
    }
    return out;
  };
  auto lines = [&](const char* file) {
    std::string all;
    if (auto read = engine.assets().Read(file))
      for (const std::string& l : SplitLines(*read)) all += l;
    return all;
  };
  std::string dialogue;
  for (const char* f : {"local/prologue.json", "local/chapter1.json", "local/chapter2.json", "local/chapter3.json",
                        "local/chapter9.json", "local/intermission.json", "local/epilogue.json", "local/credits.json",
                        "local/title.json", "local/m.json", "local/cards.json"})
    dialogue += lines(f);
  const std::string titles = lines("local/m2.json") + lines("local/m.json");
  struct Case {
    const char* family;
    bool bold;
    std::string text;
  } cases[] = {
      {"text", false, dialogue},     {"text", true, dialogue},        {"narration", false, dialogue},
      {"display", false, titles},    {"display", true, titles},       {"symbols", true, "\xE2\x9C\x93\xE2\x9C\x95\xE2\x99\xAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : ""));
    TTF_Font* font = g.Font(c.family, c.bold, 20);
    ASSERT_NE(font, nullptr);
    std::set<uint32_t> missing;
    for (uint32_t cp : codepoints(c.text))
      if (cp >= 0x20 && !TTF_GlyphIsProvided32(font, cp)) missing.insert(cp);
    EXPECT_TRUE(missing.empty()) << "first missing U+" << std::hex << (missing.empty() ? 0 : *missing.begin());
  }
}

// Screenshots and headless frames ----------------------------------------------------------

TEST(RenderScreenshot, WritesAPngOfTheWorldAndReportsFailures) {
  World2D w;
  w.Sprite("art/red.svg", {0, 0, 0});
  TempDir out;
  std::string file = out.path() + "/shot.png";
  ASSERT_TRUE(SaveScreenshot(w.engine, file, 320, 180));
  SDL_Surface* png = IMG_Load(file.c_str());
  ASSERT_NE(png, nullptr) << IMG_GetError();
  EXPECT_EQ(png->w, 320);
  EXPECT_EQ(png->h, 180);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0);
  const Uint8* px = static_cast<const Uint8*>(rgba->pixels) + 90 * rgba->pitch + 160 * 4;
  EXPECT_TRUE(Near({px[0], px[1], px[2], px[3]}, kRed));
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(png);

  EXPECT_FALSE(SaveScreenshot(w.engine, out.path() + "/no/such/folder/shot.png", 320, 180));
  EXPECT_EQ(CountLogLines(w.engine, "no/such/folder/shot.png"), 1);
  EXPECT_FALSE(SaveScreenshot(w.engine, out.path() + "/zero.png", 0, 180));
  EXPECT_EQ(CountLogLines(w.engine, "zero.png"), 1);
}

namespace {
// An environment variable the pictures folder is found by, put back afterwards.
struct EnvVar {
  std::string name, was;
  explicit EnvVar(const char* n) : name(n), was(SDL_getenv(n) ? SDL_getenv(n) : "") {}
  ~EnvVar() { SDL_setenv(name.c_str(), was.c_str(), 1); }
  void operator=(const std::string& v) { SDL_setenv(name.c_str(), v.c_str(), 1); }
};
}  // namespace

// The screenshot key: into the pictures folder under the date and time, one log line naming the
// file, a second shot beside the first; without a pictures folder, into the data folder.
TEST(RenderScreenshot, TheScreenshotKeySavesIntoThePicturesFolder) {
  EnvVar xdg("XDG_PICTURES_DIR"), home("HOME"), profile("USERPROFILE"), config("XDG_CONFIG_HOME");
  World2D w;
  w.Sprite("art/red.svg", {0, 0, 0});
  TempDir pictures, user, named;
  config = "";
  namespace fs = std::filesystem;
  xdg = pictures.path();
  profile = "";
  const std::string a = SaveScreenshotToPictures(w.engine, 160, 90);
  const std::string b = SaveScreenshotToPictures(w.engine, 160, 90);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(fs::path(a).parent_path(), fs::path(pictures.path()));
  EXPECT_EQ(fs::path(a).filename().string().rfind("Willbound 20", 0), 0u) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_regular_file(a) && fs::is_regular_file(b));
  EXPECT_EQ(CountLogLines(w.engine, "screenshot saved to " + a), 1);

  struct Case {
    std::string xdg, home, into;
  } cases[] = {
      {pictures.path() + "/gone", user.path(), user.path() + "/Pictures"},
      {"", named.path(), named.path() + "/Bilder"},  // the folder xdg-user-dirs names
      {"", pictures.path(), w.engine.dataDir()},  // a home without a Pictures folder
      {"", "", w.engine.dataDir()},
  };
  fs::create_directories(user.path() + "/Pictures");
  fs::create_directories(named.path() + "/Pictures");
  fs::create_directories(named.path() + "/Bilder");
  named.Write(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg + " | " + c.home);
    xdg = c.xdg;
    home = c.home;
    const std::string shot = SaveScreenshotToPictures(w.engine, 160, 90);
    EXPECT_EQ(fs::path(shot).parent_path(), fs::path(c.into));
  }
}

TEST(RenderScreenshot, HeadlessFramesDrawNothingUntilAScreenshot) {
  World2D w;
  w.Sprite("art/never_there.svg", {0, 0, 0});
  Frames(w.engine, 10);
  EXPECT_EQ(CountLogLines(w.engine, "never_there.svg"), 0) << "no frame drew the sprite";
  TempDir out;
  EXPECT_TRUE(SaveScreenshot(w.engine, out.path() + "/a.png", 64, 36));
  EXPECT_EQ(CountLogLines(w.engine, "never_there.svg"), 1);
}

TEST(RenderScreenshot, SceneFileWithEveryKindOfElement) {
  TempDir data;
  Engine engine(wbtest::FixtureConfig(WB_TEST_FIXTURES, data.path()));
  engine.LoadSceneFileNow(std::string(WB_TEST_FIXTURES) + "/render_scene.json");
  Frames(engine, 30);
  OffscreenTarget t(engine, 640, 360);  // 40 px per tile
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(320 - 80, 180), kRed)) << "sprite at (-2, 0)";
  EXPECT_TRUE(Near(t.Pixel(320 + 80 - 10, 180 - 10), kBlue)) << "mirrored: blue on the left";
  EXPECT_TRUE(Near(t.Pixel(320 + 80 + 10, 180 - 10), kRed));
  EXPECT_TRUE(Near(t.Pixel(320, 180 + 120), kGreen)) << "line along y = -3";
  EXPECT_TRUE(Near(t.Pixel(5, 5), {0, 0, 128})) << "camera background";
  Ink title = InkIn(t, 0, 0, 640, 60);
  EXPECT_GT(title.count, 200) << "title text in the top strip";
  EXPECT_GT(title.minX, 150);
  EXPECT_LT(title.maxX, 490);
  auto* fx = engine.world().Find("Sparks")->GetComponent<ParticleSystem>();
  ASSERT_NE(fx, nullptr);
  EXPECT_GT(fx->particleCount(), 0);
}

// Touch controls ---------------------------------------------------------------------------

TEST(RenderTouch, PadAndButtonsFeedTheTouchInput) {
  World2D w(0, true);
  auto& touch = w.engine.Service<TouchControls>();
  auto& input = w.engine.Service<Input>();
  ASSERT_TRUE(touch.visible());
  touch.SetScreenSize(1280, 720);
  TouchControls::Layout l = touch.LayoutFor(1280, 720);
  float r = l.padR;
  struct Case {
    float dx, dy;
    int h, v;
  } cases[] = {
      {-0.7f, 0.1f, -1, 0}, {0.7f, -0.2f, 1, 0}, {0.1f, -0.7f, 0, 1}, {-0.2f, 0.8f, 0, -1}, {0.05f, 0.05f, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(touch.PointerDown(1, l.padX + c.dx * r, l.padY + c.dy * r));
    Frames(w.engine, 1);
    EXPECT_EQ(input.GetAxisRaw(Axis::Horizontal), c.h) << c.dx << "," << c.dy;
    EXPECT_EQ(input.GetAxisRaw(Axis::Vertical), c.v) << c.dx << "," << c.dy;
    EXPECT_TRUE(touch.PointerUp(1));
    Frames(w.engine, 1);
    EXPECT_EQ(input.GetAxisRaw(Axis::Horizontal), 0);
    EXPECT_EQ(input.GetAxisRaw(Axis::Vertical), 0);
  }
  // A second finger holds a button while the first holds a direction.
  touch.PointerDown(1, l.padX - 0.6f * r, l.padY);
  for (const auto& k : l.keys) {
    SCOPED_TRACE(Input::Name(k.button));
    EXPECT_TRUE(touch.PointerDown(2, k.x, k.y));
    Frames(w.engine, 1);
    EXPECT_TRUE(input.GetButton(k.button));
    EXPECT_EQ(input.GetAxisRaw(Axis::Horizontal), -1);
    touch.PointerMove(2, k.x + k.r * 3, k.y);  // slid off: let go
    Frames(w.engine, 1);
    EXPECT_FALSE(input.GetButton(k.button));
    touch.PointerUp(2);
  }
  // Off the controls a touch is a swipe in the making: it holds nothing while it rests.
  touch.PointerUp(1);
  EXPECT_TRUE(touch.PointerDown(3, 640, 360));
  Frames(w.engine, 1);
  EXPECT_EQ(input.GetAxisRaw(Axis::Horizontal), 0);
  EXPECT_FALSE(input.GetButton(Button::Submit)) << "a tap on the board confirms nothing";
  touch.PointerUp(3);
  Frames(w.engine, 1);
  EXPECT_FALSE(input.GetButton(Button::Submit));
  // A tap on the pad or a key quicker than a frame is still one frame held.
  touch.PointerDown(1, l.padX, l.padY + 0.6f * r);
  touch.PointerUp(1);
  touch.PointerDown(2, l.keys[1].x, l.keys[1].y);
  touch.PointerUp(2);
  Frames(w.engine, 1);
  EXPECT_EQ(input.GetAxisRaw(Axis::Vertical), -1);
  EXPECT_TRUE(input.GetButton(l.keys[1].button));
  Frames(w.engine, 1);
  EXPECT_EQ(input.GetAxisRaw(Axis::Vertical), 0);
  EXPECT_FALSE(input.GetButton(l.keys[1].button));
  touch.PointerDown(1, l.padX - 0.6f * r, l.padY);
  Frames(w.engine, 1);
  EXPECT_EQ(input.GetAxisRaw(Axis::Horizontal), -1);
  touch.SetVisible(false);
  Frames(w.engine, 1);
  EXPECT_EQ(input.GetAxisRaw(Axis::Horizontal), 0) << "hiding lets everything go";
  EXPECT_FALSE(touch.PointerDown(1, l.padX - 0.6f * r, l.padY));
  touch.SetAutomatic();
  EXPECT_TRUE(touch.visible()) << "automatic again: the configuration asks for them";
}

TEST(RenderTouch, KeysStayOnScreenAndClearOfEachOtherAndThePad) {
  World2D w(0, true);
  auto& touch = w.engine.Service<TouchControls>();
  for (auto [width, height] : {std::pair{1280, 720}, {1920, 1080}, {2400, 1080}, {2048, 1536}, {800, 600}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TouchControls::Layout l = touch.LayoutFor(width, height);
    for (size_t i = 0; i < l.keys.size(); ++i) {
      const auto& k = l.keys[i];
      SCOPED_TRACE(Input::Name(k.button));
      EXPECT_GE(k.x - k.r, 0);
      EXPECT_LE(k.x + k.r, width);
      EXPECT_GE(k.y - k.r, 0);
      EXPECT_LE(k.y + k.r, height);
      EXPECT_GT(std::hypot(k.x - l.padX, k.y - l.padY), k.r + l.padR * 1.3f) << "clear of the pad's grab";
      for (size_t j = 0; j < i; ++j)
        EXPECT_GT(std::hypot(k.x - l.keys[j].x, k.y - l.keys[j].y), k.r * 1.25f + l.keys[j].r * 1.25f)
            << "a touch on one never takes " << Input::Name(l.keys[j].button);
    }
  }
}

TEST(RenderTouch, MouseAndFingerEventsMapToPixels) {
  World2D w(0, true);
  auto& touch = w.engine.Service<TouchControls>();
  auto& input = w.engine.Service<Input>();
  // A high-DPI window: 640 x 360 points, 1280 x 720 pixels.
  TouchControls::Layout l = touch.LayoutFor(1280, 720);
  const auto& submit = l.keys[0];
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = int(submit.x / 2);
  e.button.y = int(submit.y / 2);
  EXPECT_TRUE(touch.HandleEvent(e, 1280, 720, 640, 360));
  Frames(w.engine, 1);
  EXPECT_TRUE(input.GetButton(Button::Submit));
  e.type = SDL_MOUSEBUTTONUP;
  EXPECT_TRUE(touch.HandleEvent(e, 1280, 720, 640, 360));
  Frames(w.engine, 1);
  EXPECT_FALSE(input.GetButton(Button::Submit));

  SDL_Event f{};
  f.type = SDL_FINGERDOWN;
  f.tfinger.touchId = 5;
  f.tfinger.fingerId = 9;
  f.tfinger.x = (l.padX + l.padR * 0.7f) / 1280;
  f.tfinger.y = l.padY / 720;
  EXPECT_TRUE(touch.HandleEvent(f, 1280, 720, 640, 360));
  Frames(w.engine, 1);
  EXPECT_EQ(input.GetAxisRaw(Axis::Horizontal), 1);
  f.type = SDL_FINGERUP;
  EXPECT_TRUE(touch.HandleEvent(f, 1280, 720, 640, 360));
  f.type = SDL_FINGERDOWN;
  f.tfinger.touchId = SDL_MOUSE_TOUCHID;  // made up from the mouse: not a second press
  EXPECT_FALSE(touch.HandleEvent(f, 1280, 720, 640, 360));
}

TEST(RenderTouch, DrawnOverEverythingSemiTransparent) {
  World2D w(0, true);
  auto* s = w.Sprite("art/red.svg", {0, 0, 0});
  s->transform().localScale = {40, 40, 1};  // red everywhere
  OffscreenTarget t(w.engine, 640, 360);
  auto& touch = w.engine.Service<TouchControls>();
  TouchControls::Layout l = touch.LayoutFor(640, 360);
  t.Draw();
  // A dark disc with a light rim and light arrows: each reads on a light box as on the board.
  SDL_Color pad = t.Pixel(int(l.padX), int(l.padY));
  EXPECT_LT(pad.r, 160) << "a dark veil over the red";
  EXPECT_GT(pad.r, 40) << "the board still shows through";
  SDL_Color rim = t.Pixel(int(l.padX - l.padR * 1.015f), int(l.padY));
  EXPECT_GT(rim.g, 60) << "a light rim";
  SDL_Color arrow = t.Pixel(int(l.padX + l.padR * 0.7f), int(l.padY));
  EXPECT_GT(arrow.g, 150) << "a light arrow";
  EXPECT_GT(arrow.b, 150);
  EXPECT_TRUE(Near(t.Pixel(320, 180), kRed));
  touch.SetVisible(false);
  t.Draw();
  EXPECT_TRUE(Near(t.Pixel(int(l.padX), int(l.padY)), kRed));
}

// Window (SDL's dummy video driver) --------------------------------------------------------

namespace {
struct DummyVideo {
  DummyVideo() { SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy"); }
};

void PushKey(SDL_Keycode key, Uint16 mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void PushWindowEvent(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  SDL_PushEvent(&e);
}
}  // namespace

TEST(RenderWindow, OpensDrawsTogglesFullscreenAndQuits) {
  DummyVideo dummy;
  World2D w;
  w.Sprite("art/red.svg", {0, 0, 0});
  Window window(w.engine);
  ASSERT_TRUE(window.Open("render test")) << (w.engine.logRecords().empty() ? "" : w.engine.logRecords().back().line);
  EXPECT_TRUE(window.softwareRenderer()) << "no GPU behind the dummy driver: the software fallback";
  int pw, ph;
  window.PixelSize(pw, ph);
  EXPECT_EQ(pw, 1280);
  EXPECT_EQ(ph, 720);
  ASSERT_NE(w.engine.Service<Graphics>().windowContext(), nullptr);

  // The window's frame holds the sprite (read back before presenting).
  RenderContext& ctx = *w.engine.Service<Graphics>().windowContext();
  w.engine.Service<Graphics>().DrawFrame(ctx);
  Uint8 px[4] = {};
  SDL_Rect one{640, 360, 1, 1};
  ASSERT_EQ(SDL_RenderReadPixels(window.renderer(), &one, SDL_PIXELFORMAT_RGBA32, px, 4), 0) << SDL_GetError();
  EXPECT_TRUE(Near({px[0], px[1], px[2], px[3]}, kRed));

  EXPECT_TRUE(window.PumpEvents());
  EXPECT_FALSE(window.fullscreen());
  PushKey(SDLK_F11, KMOD_NONE);
  EXPECT_TRUE(window.PumpEvents());
  EXPECT_TRUE(window.fullscreen());
  PushKey(SDLK_RETURN, KMOD_LALT);
  EXPECT_TRUE(window.PumpEvents());
  EXPECT_FALSE(window.fullscreen());

  // Minimised and restored within one pump: no frame is lost, and the clock starts afresh.
  window.PaceFrame();
  SDL_Delay(50);
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  EXPECT_TRUE(window.PumpEvents());
  EXPECT_FALSE(window.minimized());
  EXPECT_LT(window.PaceFrame(), 0.03f) << "the time spent minimised is not a frame";

  w.engine.Frame(1.f / 60);  // a windowed frame draws and presents
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(window.PumpEvents());
  window.Close();
  EXPECT_EQ(w.engine.Service<Graphics>().windowContext(), nullptr);
}

// Through the window's events: losing focus lets go of what the keyboard held and tells the
// game once; F12 saves a screenshot.
TEST(RenderWindow, FocusLossAndTheScreenshotKey) {
  DummyVideo dummy;
  World2D w;
  Window window(w.engine);
  ASSERT_TRUE(window.Open("render test"));
  Input& in = w.engine.Service<Input>();
  PushKey(SDLK_RIGHT, KMOD_NONE);
  EXPECT_TRUE(window.PumpEvents());
  w.engine.Frame(1.f / 60);
  EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 1);
  EXPECT_FALSE(in.FocusLost());
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_TRUE(window.PumpEvents());
  w.engine.Frame(1.f / 60);
  EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 0) << "its release never comes once focus is elsewhere";
  EXPECT_TRUE(in.FocusLost());
  w.engine.Frame(1.f / 60);
  EXPECT_FALSE(in.FocusLost());

  TempDir pictures;
  EnvVar xdg("XDG_PICTURES_DIR");
  xdg = pictures.path();
  PushKey(SDLK_F12, KMOD_NONE);
  EXPECT_TRUE(window.PumpEvents());
  int shots = 0;
  for (auto& f : std::filesystem::directory_iterator(pictures.path())) shots += f.path().extension() == ".png";
  EXPECT_EQ(shots, 1);
  EXPECT_EQ(CountLogLines(w.engine, "screenshot saved to " + pictures.path()), 1);
  window.Close();
}

TEST(RenderWindow, PacingFollowsTargetRateAndVSync) {
  DummyVideo dummy;
  World2D w;
  Window window(w.engine);
  ASSERT_TRUE(window.Open("pacing"));
  TimeState& time = w.engine.time();
  time.vSyncCount = 0;
  time.targetFrameRate = 30;
  EXPECT_EQ(window.PacingRate(), 30);
  window.PaceFrame();
  // Deadlines are absolute, so one late frame (a busy machine) shortens the next: only the sum
  // of the frames is bound to the rate, less the millisecond a wait may wake early.
  float total = 0;
  for (int i = 0; i < 3; ++i) {
    float dt = window.PaceFrame();
    EXPECT_LE(dt, 1.f / 3 + 1e-6f);
    total += dt;
  }
  EXPECT_GE(total, 3.f / 30 - 0.002f) << "waits out a thirtieth of a second a frame";
  time.targetFrameRate = -1;
  int display = window.PacingRate();
  EXPECT_GT(display, 0) << "no rate set: the display's, never unlimited";
  time.vSyncCount = 2;
  EXPECT_EQ(window.PacingRate(), std::max(1, display / 2));
  w.engine.Quit();
  EXPECT_FALSE(window.PumpEvents());
}
