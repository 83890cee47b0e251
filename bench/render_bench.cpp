// Drawing one frame of a full board (20 x 12 tiles, 60 objects, texts) in software at 1280 x 720.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/camera.hpp"
#include "platform/engine.hpp"
#include "platform/particles.hpp"
#include "platform/render.hpp"
#include "platform/ui.hpp"

namespace {

wb::EngineConfig BenchConfig() {
  wb::EngineConfig c;
  c.headless = true;
  c.assetsRoot = WB_SOURCE_ASSETS;
  c.seed = 1;
  return c;
}

wb::SpriteRenderer* AddSprite(wb::World& w, const char* picture, wb::Vec3 pos, int order) {
  wb::GameObject* o = w.CreateObject("sprite");
  o->transform.localPosition = pos;
  auto* s = o->AddComponent<wb::SpriteRenderer>();
  s->sprite.path = picture;
  s->sortingOrder = order;
  w.Awaken(o);
  return s;
}

wb::Text* AddText(wb::World& w, wb::GameObject* canvas, wb::Vec2 amin, wb::Vec2 amax, wb::Vec2 size, const char* text,
                  int fontSize) {
  wb::GameObject* o = w.CreateObject("text", canvas);
  auto* r = o->AddComponent<wb::UIRect>();
  r->anchorMin = amin;
  r->anchorMax = amax;
  r->pivot = {0.5f, 0.5f};
  r->sizeDelta = size;
  auto* t = o->AddComponent<wb::Text>();
  t->text = text;
  t->fontSize = fontSize;
  t->alignment = wb::TextAlign::MiddleCenter;
  w.Awaken(o);
  return t;
}

// The board the game draws most: every tile, walls, movers, a beam, a dialogue line.
wb::Text* BuildBoard(wb::Engine& e) {
  wb::World& w = e.world();
  wb::GameObject* cam = w.CreateObject("Main Camera");
  cam->transform.localPosition = {9.5f, 5.5f, -10};
  cam->AddComponent<wb::Camera>()->orthographicSize = 6;
  w.Awaken(cam);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      bool edge = x == 0 || y == 0 || x == 19 || y == 11;
      AddSprite(w, edge ? "art/samples/block.svg" : "art/samples/tile.svg", {float(x), float(y), 0}, edge ? 1 : 0);
    }
  const char* movers[] = {"art/samples/walker.svg", "art/samples/gem.svg", "art/samples/badge.svg"};
  for (int i = 0; i < 60; ++i) {
    auto* s = AddSprite(w, movers[i % 3], {float(1 + i % 18), float(1 + (i / 18) * 3 % 10), 0}, 2);
    if (i % 4 == 1) s->transform().localScale = {-1, 1, 1};
    if (i % 5 == 2) s->transform().localRotation = 15.f * i;
    if (i % 6 == 3) s->color = {1, 1, 1, 0.5f};
  }
  wb::GameObject* beam = w.CreateObject("beam");
  auto* line = beam->AddComponent<wb::LineRenderer>();
  line->positions = {{1.5f, 3, 0}, {18.5f, 3, 0}};
  line->width = 0.16f;
  line->sortingOrder = 3;
  w.Awaken(beam);

  wb::GameObject* canvas = w.CreateObject("Canvas");
  canvas->AddComponent<wb::Canvas>();
  w.Awaken(canvas);
  AddText(w, canvas, {0, 1}, {1, 1}, {0, -900}, "Willbound", 80);
  AddText(w, canvas, {1, 1}, {1, 1}, {260, 80}, "Will: 12", 48);
  return AddText(w, canvas, {0.1f, 0}, {0.9f, 0}, {0, 260},
                 "Kick, step, survive.\nПинай, шагай, выживай.\nΚλώτσα, βάδισε, επίζησε.", 46);
}

// A frame once every picture and text is cached: the steady cost of a board.
void BM_DrawBoardFrame(benchmark::State& state) {
  wb::Engine engine(BenchConfig());
  BuildBoard(engine);
  wb::OffscreenTarget target(engine, 1280, 720);
  target.Draw();
  for (auto _ : state) {
    target.Draw();
    benchmark::DoNotOptimize(target.Pixel(640, 360));
  }
}
BENCHMARK(BM_DrawBoardFrame)->Unit(benchmark::kMillisecond);

// The first frame on a new target: rasterising every picture and setting every text.
void BM_DrawBoardFirstFrame(benchmark::State& state) {
  wb::Engine engine(BenchConfig());
  BuildBoard(engine);
  for (auto _ : state) {
    wb::OffscreenTarget target(engine, 1280, 720);
    target.Draw();
    benchmark::DoNotOptimize(target.Pixel(640, 360));
  }
}
BENCHMARK(BM_DrawBoardFirstFrame)->Unit(benchmark::kMillisecond);

// A frame in which the dialogue line changes (a typewriter effect re-sets its text).
void BM_DrawBoardFrameChangingText(benchmark::State& state) {
  wb::Engine engine(BenchConfig());
  wb::Text* line = BuildBoard(engine);
  wb::OffscreenTarget target(engine, 1280, 720);
  target.Draw();
  std::string full = line->text;
  size_t n = 1;
  for (auto _ : state) {
    line->text = full.substr(0, n);
    do n = n % full.size() + 1;  // whole characters only
    while (n < full.size() && (full[n] & 0xC0) == 0x80);
    target.Draw();
    benchmark::DoNotOptimize(target.Pixel(640, 360));
  }
}
BENCHMARK(BM_DrawBoardFrameChangingText)->Unit(benchmark::kMillisecond);

}  // namespace
