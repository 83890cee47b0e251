// The solver on a representative level: whole solves (and states per second), single turns, board reads.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "platform/scene_io.hpp"

namespace {

using namespace wb::solver;

const std::string kCrypt = std::string(WB_BENCH_FIXTURES) + "/solver/levels/crypt.json";

// The crypt: 9 x 11 tiles, eleven pieces, four traps, a key and a lock box; 28 turns to win.
const Level& Crypt() {
  static const Level level = [] {
    const std::string data = (std::filesystem::temp_directory_path() / "willbound-bench-solver").string();
    Extracted ex = LoadLevelFile(kCrypt, {}, data);
    if (!ex.level) throw std::runtime_error(ex.error);
    return *ex.level;
  }();
  return level;
}

// A whole solve at the level's own budget, and with the budget raised to where nothing prunes
// the search early.
void BM_Solve(benchmark::State& state) {
  Level level = Crypt();
  if (state.range(0) > 0) level.will = static_cast<int>(state.range(0));
  uint64_t explored = 0;
  for (auto _ : state) {
    Solution s = Solve(level);
    if (!s.solved) state.SkipWithError("the crypt was not solved");
    explored += s.explored;
    benchmark::DoNotOptimize(s);
  }
  state.counters["states"] = benchmark::Counter(double(explored) / double(state.iterations()));
  state.counters["states/s"] = benchmark::Counter(double(explored), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Solve)->Arg(0)->Arg(49)->Unit(benchmark::kMillisecond);

// One turn of the model in each direction from the start.
void BM_PlayTurn(benchmark::State& state) {
  const Level& level = Crypt();
  Rules rules(level);
  const State start = rules.Initial();
  State s;
  int d = 0;
  for (auto _ : state) {
    s = start;
    benchmark::DoNotOptimize(rules.Play(s, static_cast<Dir>(d)));
    d = (d + 1) & 3;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayTurn);

// What the hint does after every turn: read the board out of the running scene.
void BM_ExtractLevel(benchmark::State& state) {
  wb::EngineConfig cfg;
  cfg.headless = true;
  cfg.dataDir = (std::filesystem::temp_directory_path() / "willbound-bench-solver").string();
  wb::Engine engine(cfg);
  engine.LoadSceneFileNow(kCrypt);
  for (int i = 0; i < 40; ++i) engine.Frame(1.f / 60);
  for (auto _ : state) {
    Extracted ex = ExtractLevel(engine.world(), false);
    benchmark::DoNotOptimize(ex);
  }
}
BENCHMARK(BM_ExtractLevel)->Unit(benchmark::kMicrosecond);

}  // namespace
