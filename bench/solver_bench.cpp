// The solver: whole solves of a representative level and of every shipped board, single turns, board reads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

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

// Solves `level` once per iteration; reports the states explored per solve and per second.
void RunSolves(benchmark::State& state, const Level& level, const char* name) {
  uint64_t explored = 0;
  for (auto _ : state) {
    Solution s = Solve(level);
    if (!s.solved) {
      state.SkipWithError((std::string(name) + " was not solved").c_str());
      break;
    }
    explored += s.explored;
    benchmark::DoNotOptimize(s);
  }
  state.counters["states"] = benchmark::Counter(double(explored) / double(std::max<int64_t>(1, state.iterations())));
  state.counters["states/s"] = benchmark::Counter(double(explored), benchmark::Counter::kIsRate);
}

// A whole solve at the level's own budget, and with the budget raised to where nothing prunes
// the search early.
void BM_Solve(benchmark::State& state) {
  Level level = Crypt();
  if (state.range(0) > 0) level.will = static_cast<int>(state.range(0));
  RunSolves(state, level, "the crypt");
}
BENCHMARK(BM_Solve)->Arg(0)->Arg(49)->Unit(benchmark::kMillisecond);

// Every scene of the build list that has a board, solved from its start: BM_SolveScene/<file>.
bool RegisterShippedLevels() {
  wb::AssetFiles files(std::make_shared<wb::FolderSource>(std::vector<std::string>{kAssets}));
  const nlohmann::json list = nlohmann::json::parse(files.Read("build.json").value_or(""), nullptr, false);
  if (!list.is_array()) {
    std::fprintf(stderr, "%s: not a list of scenes, the shipped levels are not measured\n", files.Where("build.json").c_str());
    return false;
  }
  for (const auto& entry : list) {
    if (!entry.is_string()) continue;
    const std::string file = kAssets + "/" + entry.get<std::string>();
    const nlohmann::json scene = nlohmann::json::parse(files.Read(entry.get<std::string>()).value_or(""), nullptr, false);
    if (!scene.is_object() || !scene.contains("board")) continue;
    const std::string name = std::filesystem::path(file).filename().string();
    benchmark::RegisterBenchmark(("BM_SolveScene/" + name).c_str(), [file, name](benchmark::State& state) {
      std::string error;
      const Level* level = LoadOnce(file, &error);
      if (!level) {
        state.SkipWithError(error.c_str());
        return;
      }
      RunSolves(state, *level, name.c_str());
    })->Unit(benchmark::kMicrosecond);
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
