// A 20x12 board with 60 objects and 30 traps: frames while the player glides, and whole turns.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "bench/alloc_counter.hpp"
#include "bench/bench_boards.hpp"
#include "board/player.hpp"
#include "manager/manager.hpp"
#include "platform/input.hpp"
#include "platform/scene_io.hpp"

namespace {

// The player walks the open middle row back and forth; skeletons, stones and traps fill the rest.
std::string WriteBoard() {
  std::vector<std::string> rows = {
      "####################", "#s.s.o.s.^.s.o.s.^.#", "#.^.s.^.o.^.s.^.s..#", "#s.o.^.s.^.o.s.^.o.#",
      "#..^.s.^.s.^.o.^.s.#", "#P.................#", "#s.^.o.^.s.^.s.^.o.#", "#.s.^.s.o.^.s.^.s..#",
      "#o.^.s.^.o.^.s.^.s.#", "#.s.^.o.^.s.^.o.^..#", "#^.s.^.s.o.^.s.^.s.#", "####################"};
  return wbbench::WriteBoardScene(rows, "willbound-bench-board.json");
}

struct Board {
  wb::Engine engine;
  wb::Player* player = nullptr;
  int dir = 1;
  explicit Board(wb::EngineConfig cfg) : engine(cfg) {
    engine.LoadSceneFileNow(WriteBoard());
    for (int i = 0; i < 40; ++i) engine.Frame(1.f / 60);
    player = engine.world().Find("Player")->GetComponent<wb::Player>();
  }
  bool Ready() const { return wb::Manager::instance()->playerTurn && !player->inMovement; }
  // Presses towards the far wall, turning at the ends of the row.
  void Press() {
    float x = player->transform().position().x;
    if (x >= 18) dir = -1;
    if (x <= 1) dir = 1;
    auto& in = engine.Service<wb::Input>();
    in.SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, dir);
    engine.Frame(1.f / 60);
    in.ReleaseAll(wb::InputSource::Script);
  }
};

wb::EngineConfig Config() {
  wb::EngineConfig cfg;
  cfg.dataDir = std::filesystem::temp_directory_path() / "willbound-bench";
  return cfg;
}

// A later frame of a glide on a crowded 20 x 12 board, the first step of each glide untimed.
void BM_BoardFrameWhileGliding(benchmark::State& state) {
  Board b(Config());
  for (int i = 0; i < 40; ++i) {  // warm the pools: a few turns up and down the row
    while (!b.Ready()) b.engine.Frame(1.f / 60);
    b.Press();
  }
  uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    while (!b.Ready()) b.engine.Frame(1.f / 60);
    b.Press();  // the first glide step makes its dust and plays its step
    state.ResumeTiming();
    uint64_t before = wbbench::Allocations();
    b.engine.Frame(1.f / 60);  // a later glide step
    allocs += wbbench::Allocations() - before;
    ++frames;
  }
  state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}
BENCHMARK(BM_BoardFrameWhileGliding);

// Every frame of one whole turn on the crowded board, from press to the next turn, with mallocs.
void BM_BoardWholeTurn(benchmark::State& state) {
  Board b(Config());
  uint64_t before = wbbench::Allocations();
  for (auto _ : state) {
    while (!b.Ready()) b.engine.Frame(1.f / 60);
    b.Press();
  }
  state.counters["allocs/turn"] =
      benchmark::Counter(static_cast<double>(wbbench::Allocations() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BoardWholeTurn);

}  // namespace
