// Drawing in software: frames of the shipped scenes and of a large generated board, pictures rasterised, start-up, peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL2/SDL_hints.h>
#include <SDL2/SDL_surface.h>
#include <nlohmann/json.hpp>

#include "bench/shipped_scenes.hpp"
#include "platform/engine.hpp"
#include "platform/render.hpp"
#include "platform/render_context.hpp"
#include "platform/svg_raster.hpp"
#include "platform/window.hpp"

namespace {

wb::EngineConfig BenchConfig() {
  wb::EngineConfig c;
  c.headless = true;
  c.assetsRoot = WB_SOURCE_ASSETS;
  c.dataDir = (std::filesystem::temp_directory_path() / "willbound-bench-data").string();
  c.seed = 1;
  return c;
}

double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Times each drawn frame by hand, so the run reports its median and 99th percentile.
struct FrameTimes {
  std::vector<double> ms;
  void Report(benchmark::State& state) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
  }
};

// Steps the game between draws (untimed), so pulses and fades change what is drawn.
void DrawFrames(benchmark::State& state, wb::Engine& engine, wb::OffscreenTarget& target) {
  FrameTimes times;
  uint64_t rasters = target.context()->rasterisations();
  for (auto _ : state) {
    state.PauseTiming();
    engine.Frame(1.f / 60);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    target.Draw();
    auto t1 = std::chrono::steady_clock::now();
    times.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    benchmark::DoNotOptimize(target.Pixel(1, 1));
  }
  times.Report(state);
  state.counters["rasters_per_frame"] =
      benchmark::Counter(double(target.context()->rasterisations() - rasters), benchmark::Counter::kAvgIterations);
  state.counters["texture_MiB"] = double(target.context()->pictureTextureBytes()) / (1 << 20);
}

// A drawn frame of a shipped scene (build index, width, height), dialogue screen included, after a second of play.
void BM_DrawShippedScene(benchmark::State& state) {
  wb::Engine engine(BenchConfig());
  if (!engine.LoadBuildList(engine.AssetPath("build.json"))) {
    state.SkipWithError("no build list");
    return;
  }
  int index = int(state.range(0));
  engine.LoadSceneNow(index);
  for (int i = 0; i < 60; ++i) engine.Frame(1.f / 60);
  wb::OffscreenTarget target(engine, int(state.range(1)), int(state.range(2)));
  target.Draw();
  state.SetLabel(engine.ActiveSceneName());
  DrawFrames(state, engine, target);
}
// Every scene of the build list, at both sizes: BM_DrawShippedScene/<index>/<width>/<height>.
const bool kDrawShippedRegistered = [] {
  auto* b = benchmark::RegisterBenchmark("BM_DrawShippedScene", BM_DrawShippedScene);
  for (int size : {0, 1})
    for (const wbbench::ShippedScene& s : wbbench::ShippedScenes())
      b->Args({s.index, size ? 1920 : 1280, size ? 1080 : 720});
  b->Unit(benchmark::kMillisecond);
  return true;
}();

// An open n x n board on the level kit, walls round the edge: many renderers, few on screen.
std::string WriteOpenBoard(int n) {
  std::vector<std::string> rows(size_t(n), std::string(size_t(n), '.'));
  for (int i = 0; i < n; ++i) rows[0][i] = rows[n - 1][i] = rows[i][0] = rows[i][n - 1] = '#';
  rows[n / 2][n / 2] = 'P';
  nlohmann::json scene = {{"name", "Open Board"},
                          {"base", "levels/level.json"},
                          {"board",
                           {{"origin", {-n / 2, -n / 2}},
                            {"rows", rows},
                            {"legend",
                             {{"#", "templates/wall.json"},
                              {"P", {{"template", "templates/player.json"}, {"override", {{"Player", {{"will", 99}}}}}}}}}}}};
  std::string path = (std::filesystem::temp_directory_path() / "willbound-bench-open-board.json").string();
  std::ofstream(path) << scene.dump();
  return path;
}

// A drawn frame of a generated open board (tiles a side) at 1280 x 720.
void BM_DrawOpenBoard(benchmark::State& state) {
  wb::Engine engine(BenchConfig());
  engine.LoadSceneFileNow(WriteOpenBoard(int(state.range(0))));
  for (int i = 0; i < 60; ++i) engine.Frame(1.f / 60);
  wb::OffscreenTarget target(engine, 1280, 720);
  target.Draw();
  DrawFrames(state, engine, target);
}
BENCHMARK(BM_DrawOpenBoard)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// One picture rasterised (file, largest side, bands): at 16 pixels nearly all of it is the
// parse; at 1920 the rasteriser, in one piece or in bands on threads.
void BM_RasterisePicture(benchmark::State& state) {
  const char* files[] = {"art/portraits/title.svg", "art/ui/door.svg", "art/ui/door_frost.svg"};
  std::ifstream in(std::string(WB_SOURCE_ASSETS) + "/" + files[state.range(0)]);
  std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int cut = 0;
  for (auto _ : state) {
    SDL_Surface* s = wb::RasteriseSvg(svg, int(state.range(1)), int(state.range(2)), &cut);
    if (!s) {
      state.SkipWithError("not rasterised");
      return;
    }
    SDL_FreeSurface(s);
  }
  state.SetLabel(files[state.range(0)]);
  state.counters["bands"] = cut;
}
BENCHMARK(BM_RasterisePicture)
    ->ArgsProduct({{0, 1, 2}, {16}, {1}})
    ->ArgsProduct({{0, 1, 2}, {1920}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

// Start to the first frame offscreen: an engine, its target, the title loaded, one frame drawn.
void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    wb::Engine engine(BenchConfig());
    engine.LoadBuildList(engine.AssetPath("build.json"));
    engine.LoadSceneNow(0);
    engine.Frame(1.f / 60);
    wb::OffscreenTarget target(engine, int(state.range(0)), int(state.range(1)));
    target.Draw();
    benchmark::DoNotOptimize(target.Pixel(1, 1));
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_StartToFirstFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Start to the first presented frame in a window (dummy video, software): engine, window, title, one loop frame.
void BM_StartToFirstWindowFrame(benchmark::State& state) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  for (auto _ : state) {
    wb::EngineConfig config = BenchConfig();
    config.width = int(state.range(0));
    config.height = int(state.range(1));
    wb::Engine engine(config);
    wb::Window window(engine);
    if (!window.Open("bench")) {
      state.SkipWithError("no window");
      return;
    }
    engine.LoadBuildList(engine.AssetPath("build.json"));
    engine.LoadSceneNow(0);
    window.PumpEvents();
    engine.Frame(1.f / 60);  // draws and presents
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_StartToFirstWindowFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Whole loop frames of the chapter I board in a window (software renderer): game step, draw, present.
void BM_DrawWindowFrame(benchmark::State& state) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  wb::EngineConfig config = BenchConfig();
  config.width = int(state.range(0));
  config.height = int(state.range(1));
  wb::Engine engine(config);
  wb::Window window(engine);
  if (!window.Open("bench")) {
    state.SkipWithError("no window");
    return;
  }
  engine.LoadBuildList(engine.AssetPath("build.json"));
  engine.LoadSceneNow(2);
  for (int i = 0; i < 60; ++i) engine.Frame(1.f / 60);
  FrameTimes times;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    engine.Frame(1.f / 60);
    auto t1 = std::chrono::steady_clock::now();
    times.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  times.Report(state);
}
BENCHMARK(BM_DrawWindowFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
