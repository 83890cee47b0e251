// Headless start of each shipped scene: a fresh engine reads, builds and wakes it and runs its
// first frame, as the game does on every scene change.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/shipped_scenes.hpp"
#include "platform/engine.hpp"

namespace {

wb::EngineConfig Config() {
  wb::EngineConfig cfg;
  cfg.assetsRoot = WB_SOURCE_ASSETS;
  cfg.dataDir = std::filesystem::temp_directory_path() / "willbound-bench";
  return cfg;
}

// A cold start: the engine's file and JSON caches are empty, as at the first load of a run.
void BM_StartShippedScene(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<wb::Engine>(Config());
    engine->LoadBuildList(engine->AssetPath("build.json"));
    state.ResumeTiming();
    engine->LoadSceneFileNow(file);
    engine->Frame(1.f / 60);
    state.PauseTiming();
    engine.reset();  // torn down outside the timing
    state.ResumeTiming();
  }
}

// A warm load over the scene before, as a restart or the next level is: the parsed templates
// and the answers about which files exist are kept by the engine.
void BM_ReloadShippedScene(benchmark::State& state, const std::string& file) {
  wb::Engine engine(Config());
  engine.LoadBuildList(engine.AssetPath("build.json"));
  engine.LoadSceneFileNow(file);
  engine.Frame(1.f / 60);
  for (auto _ : state) {
    engine.LoadSceneFileNow(file);
    engine.Frame(1.f / 60);
  }
}

const bool registered = [] {
  for (const wbbench::ShippedScene& s : wbbench::ShippedScenes()) {
    const std::string& file = s.file;
    const std::string& name = s.name;
    benchmark::RegisterBenchmark((std::string("BM_StartShippedScene/") + name).c_str(), BM_StartShippedScene, file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_ReloadShippedScene/") + name).c_str(), BM_ReloadShippedScene, file)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
