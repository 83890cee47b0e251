// The solver: whole solves of a representative level and of every shipped board, single turns, board reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "bench/shipped_scenes.hpp"
#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "platform/asset_files.hpp"
#include "platform/scene_io.hpp"

namespace {

using namespace wb::solver;

const std::string kCrypt = std::string(WB_BENCH_FIXTURES) + "/solver/levels/crypt.json";
const std::string kAssets = WB_SOURCE_ASSETS;

std::string DataDir() { return (std::filesystem::temp_directory_path() / "willbound-bench-solver").string(); }

// Each level is read once, in its own headless engine, and kept for every later run.
const Level* LoadOnce(const std::string& file, std::string* error) {
  static std::map<std::string, Extracted> levels;
  auto it = levels.find(file);
  if (it == levels.end()) {
    it = levels.emplace(file, LoadLevelFile(file, {}, DataDir())).first;
  }
  if (!it->second.level) *error = it->second.error;
  return it->second.level ? &*it->second.level : nullptr;
}

// The crypt: 9 x 11 tiles, eleven pieces, four traps, a key and a lock box; 28 turns to win.
const Level& Crypt() {
  std::string error;
  const Level* level = LoadOnce(kCrypt, &error);
  if (!level) throw std::runtime_error(error);
  return *level;
}

// Solves `level` once per iteration, timing the search alone (the level's tables are set up
// outside the clock); reports the states explored per solve and per second of search, the
// states kept and the memory the search held at most. From the second on, each search runs on
// the buffers the one before left, as the hint's searches do one after another.
void RunSolves(benchmark::State& state, const Level& level, const char* name, const SolveOptions& options = {},
               bool wantSolved = true) {
  uint64_t explored = 0;
  double seconds = 0;
  Solution s;
  for (auto _ : state) {
    Solver solver(level, options);
    const auto start = std::chrono::steady_clock::now();
    s = solver.Run();
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(dt);
    if (wantSolved && !s.solved) {
      state.SkipWithError((std::string(name) + " was not solved").c_str());
      break;
    }
    explored += s.explored;
    seconds += dt;
    benchmark::DoNotOptimize(s);
  }
  state.counters["states"] = benchmark::Counter(double(explored) / double(std::max<int64_t>(1, state.iterations())));
  state.counters["stored"] = benchmark::Counter(double(s.stored));
  state.counters["states/s"] = benchmark::Counter(seconds > 0 ? double(explored) / seconds : 0.0);
  state.counters["peakMiB"] = benchmark::Counter(double(s.peakBytes) / double(1 << 20));
}

// A whole search of the crypt at its own budget of will.
void BM_Solve(benchmark::State& state) { RunSolves(state, Crypt(), "the crypt"); }
BENCHMARK(BM_Solve)->UseManualTime()->Unit(benchmark::kMillisecond);

// An open 100 x 100 floor strewn with some 300 stones and skeletons, far more boards than the
// hint's 256 MiB hold: the search on long boards, up to the memory budget that stops it.
void BM_SolveOpenField(benchmark::State& state) {
  Level L;
  L.width = L.height = 100;
  L.fixed.assign(L.width * L.height, -1);
  std::mt19937 rng(7);
  for (int c = 0; c < L.width * L.height; ++c) {
    const int x = c % L.width, y = c / L.width;
    if (x == 0 || y == 0 || x == L.width - 1 || y == L.height - 1)
      L.fixed[c] = static_cast<int8_t>(Kind::Wall);
    else if (c != L.Cell(1, 1) && rng() % 100 < 3)
      L.pieces.push_back({rng() % 3 ? Kind::Stone : Kind::Skeleton, c, 0});
  }
  L.player = L.Cell(1, 1);
  L.goal.cells = {L.Cell(98, 98)};
  L.will = 49;
  SolveOptions o;
  o.maxBytes = uint64_t(256) << 20;
  RunSolves(state, L, "the open field", o, false);
}
BENCHMARK(BM_SolveOpenField)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Every scene of the build list with a board to search, solved from its start:
// BM_SolveScene/<file>. A board of one tile (the title's figure on its goal) has none.
bool RegisterShippedLevels() {
  for (const wbbench::ShippedScene& s : wbbench::ShippedScenes()) {
    if (!s.HasBoard()) continue;
    const std::string file = s.file, name = s.name + ".json";
    benchmark::RegisterBenchmark(("BM_SolveScene/" + name).c_str(), [file, name](benchmark::State& state) {
      std::string error;
      const Level* level = LoadOnce(file, &error);
      if (!level) {
        state.SkipWithError(error.c_str());
        return;
      }
      RunSolves(state, *level, name.c_str());
    })->UseManualTime()->Unit(benchmark::kMicrosecond);
  }
  return true;
}
const bool kShippedLevelsRegistered = RegisterShippedLevels();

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
  cfg.dataDir = DataDir();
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
