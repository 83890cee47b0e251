// Headless frames of the shipped scenes and of generated open boards, idle and walking, with
// mallocs per frame; undo's snapshot and step back; and the load and reload of generated boards
// at several sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/alloc_counter.hpp"
#include "bench/bench_boards.hpp"
#include "bench/shipped_scenes.hpp"
#include "board/moving.hpp"
#include "board/player.hpp"
#include "board/undo.hpp"
#include "manager/manager.hpp"
#include "platform/input.hpp"
#include "platform/physics.hpp"

namespace {

constexpr float kDt = 1.f / 60;

wb::EngineConfig Config() {
  wb::EngineConfig cfg;
  cfg.assetsRoot = WB_SOURCE_ASSETS;
  cfg.dataDir = std::filesystem::temp_directory_path() / "willbound-bench";
  cfg.recordLimit = 0;  // as the game plays without --dump: no sound or log records kept
  return cfg;
}

// An open n x n board: walls round the edge, floor everywhere, a sparse scatter of skeletons,
// stones and traps, and the player in the middle of a free row.
std::string WriteOpenBoard(int n) {
  std::vector<std::string> rows(n, std::string(n, '.'));
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      if (r == 0 || c == 0 || r == n - 1 || c == n - 1) {
        rows[r][c] = '#';
        continue;
      }
      if (r == n / 2) continue;
      int k = (r * 7 + c * 13) % 23;
      rows[r][c] = k == 0 ? 's' : k == 5 ? 'o' : k == 11 ? '^' : '.';
    }
  rows[n / 2][n / 2] = 'P';
  return wbbench::WriteBoardScene(rows, "willbound-bench-open-" + std::to_string(n) + ".json", {-n / 2, -n / 2});
}

std::string ShippedScene(const char* name) { return std::string(WB_SOURCE_ASSETS) + "/scenes/" + name + ".json"; }

// A loaded scene whose player, if it has one, walks to and fro between two free tiles.
struct Play {
  wb::Engine engine{Config()};
  wb::Player* player = nullptr;
  uint64_t loads = 0;  // the scene load `player` belongs to
  int dx = 0, dy = 0, sign = 1;

  // Her in the scene now: a chain or a trap that found her started the scene again.
  void FindPlayer() {
    loads = engine.scenesLoaded();
    player = nullptr;
    if (wb::GameObject* p = engine.world().Find("Player")) player = p->GetComponent<wb::Player>();
    if (player) player->will = 60;  // from 50 up the walk costs no will, so the bench never ends the level
  }

  explicit Play(const std::string& file) {
    engine.LoadBuildList(engine.AssetPath("build.json"));
    engine.LoadSceneFileNow(file);
    for (int i = 0; i < 90; ++i) engine.Frame(kDt);  // past the start-up waits
    FindPlayer();
    if (!player) return;
    // The first free neighbour, found with the cast the mover itself uses.
    auto* physics = wb::Physics2D::Of(engine.world());
    wb::Vec2 at = player->transform().position().xy();
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (auto& d : dirs) {
      player->boxCollider->SetEnabled(false);
      wb::RaycastHit2D hit = physics->Linecast(at, at + wb::Vec2(d[0], d[1]), player->blockingLayer);
      player->boxCollider->SetEnabled(true);
      if (!hit) {
        dx = d[0];
        dy = d[1];
        break;
      }
    }
  }
  bool CanWalk() const { return player && (dx || dy); }
  bool Ready() {
    if (engine.scenesLoaded() != loads) FindPlayer();
    return player && wb::Manager::instance()->playerTurn && !player->inMovement;
  }
  // One frame; on a frame the player waits for her turn, the next step is pressed.
  // True when this frame took a press (the first frame of a turn).
  bool WalkFrame() {
    auto& in = engine.Service<wb::Input>();
    bool press = Ready();
    if (press) {
      in.SetAxis(wb::InputSource::Script, dx ? wb::Axis::Horizontal : wb::Axis::Vertical, (dx + dy) * sign);
      sign = -sign;
    }
    engine.Frame(kDt);
    if (press) in.ReleaseAll(wb::InputSource::Script);
    return press;
  }
};

struct FrameStats {
  std::vector<double> us;
  uint64_t steadyAllocs = 0, steadyFrames = 0, firstAllocs = 0, firstFrames = 0, loadFrames = 0;
  void Report(benchmark::State& state) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us.empty() ? 0 : us[std::min(us.size() - 1, static_cast<size_t>(q * us.size()))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["mallocs/frame"] = steadyFrames ? double(steadyAllocs) / double(steadyFrames) : 0;
    if (firstFrames) state.counters["mallocs/first"] = double(firstAllocs) / double(firstFrames);
    // Frames that started the scene again (she fell, or a chain found her): a load, not a steady frame.
    if (loadFrames) state.counters["loads"] = double(loadFrames);
  }
};

using Clock = std::chrono::steady_clock;

// One frame of a scene standing idle: no input, nothing pressed.
void BM_IdleFrame(benchmark::State& state, const std::string& file) {
  Play play(file);
  for (int i = 0; i < 120; ++i) play.engine.Frame(kDt);
  FrameStats s;
  for (auto _ : state) {
    const uint64_t before = wbbench::Allocations(), loads = play.engine.scenesLoaded();
    auto t0 = Clock::now();
    play.engine.Frame(kDt);
    const auto t1 = Clock::now();
    const uint64_t n = wbbench::Allocations() - before;  // before the bench's own list grows
    s.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (play.engine.scenesLoaded() != loads) {
      ++s.loadFrames;
      continue;
    }
    s.steadyAllocs += n;
    ++s.steadyFrames;
  }
  s.Report(state);
}

// Frames of a scene while its player walks to and fro: every frame of every turn, the first
// frame of a turn (the one that takes the press) counted apart for mallocs, and the first frame
// of the scene's first turn on its own.
void BM_WalkFrame(benchmark::State& state, const std::string& file) {
  Play play(file);
  if (!play.CanWalk()) {
    state.SkipWithError("no player with a free tile beside her");
    return;
  }
  // The scene's very first turn: only what the scene load readied is there to be reused.
  double firstTurn = -1;
  for (int i = 0; i < 600 && firstTurn < 0; ++i) {
    uint64_t before = wbbench::Allocations();
    if (play.WalkFrame()) firstTurn = double(wbbench::Allocations() - before);
  }
  for (int i = 0; i < 600; ++i) play.WalkFrame();  // warm the pools over many turns
  FrameStats s;
  for (auto _ : state) {
    const uint64_t before = wbbench::Allocations(), loads = play.engine.scenesLoaded();
    auto t0 = Clock::now();
    bool first = play.WalkFrame();
    const auto t1 = Clock::now();
    uint64_t n = wbbench::Allocations() - before;  // before the bench's own list grows
    s.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (play.engine.scenesLoaded() != loads) {
      ++s.loadFrames;
    } else if (first) {
      s.firstAllocs += n;
      ++s.firstFrames;
    } else {
      s.steadyAllocs += n;
      ++s.steadyFrames;
    }
  }
  s.Report(state);
  state.counters["mallocs/first_turn"] = firstTurn;
}

// Undo's work beside a turn: the snapshot a turn's first frame takes (it must not allocate),
// and a step back that puts one back.
void BM_UndoSnapshot(benchmark::State& state, const std::string& file) {
  Play play(file);
  wb::UndoHistory* undo = wb::UndoHistory::Of(play.engine.world());
  if (!play.player || !undo->on()) {
    state.SkipWithError("no player, or undo off");
    return;
  }
  uint64_t allocs = 0, takes = 0;
  for (auto _ : state) {
    const uint64_t before = wbbench::Allocations();
    undo->TurnStarts();
    allocs += wbbench::Allocations() - before;
    ++takes;
    undo->TurnRefused();
  }
  state.counters["mallocs/snapshot"] = takes ? double(allocs) / double(takes) : 0;
}

void BM_UndoStepBack(benchmark::State& state, const std::string& file) {
  Play play(file);
  wb::UndoHistory* undo = wb::UndoHistory::Of(play.engine.world());
  if (!play.player || !undo->on()) {
    state.SkipWithError("no player, or undo off");
    return;
  }
  for (auto _ : state) {
    undo->TurnStarts();
    if (!undo->Undo()) {
      state.SkipWithError("undo refused between turns");
      return;
    }
  }
}

void RegisterFrames() {
  for (const wbbench::ShippedScene& s : wbbench::ShippedScenes()) {
    benchmark::RegisterBenchmark(("BM_IdleFrame/" + s.name).c_str(), BM_IdleFrame, s.file);
    if (s.HasBoard()) benchmark::RegisterBenchmark(("BM_WalkFrame/" + s.name).c_str(), BM_WalkFrame, s.file);
  }
  for (const char* name : {"prologue", "chapter3"}) {
    benchmark::RegisterBenchmark((std::string("BM_UndoSnapshot/") + name).c_str(), BM_UndoSnapshot, ShippedScene(name));
    benchmark::RegisterBenchmark((std::string("BM_UndoStepBack/") + name).c_str(), BM_UndoStepBack, ShippedScene(name));
  }
  benchmark::RegisterBenchmark("BM_UndoSnapshot/open100", BM_UndoSnapshot, WriteOpenBoard(100));
  for (int n : {25, 50, 100}) {
    benchmark::RegisterBenchmark(("BM_IdleFrame/open" + std::to_string(n)).c_str(), BM_IdleFrame, WriteOpenBoard(n));
    benchmark::RegisterBenchmark(("BM_WalkFrame/open" + std::to_string(n)).c_str(), BM_WalkFrame, WriteOpenBoard(n));
  }
}
const bool registered = (RegisterFrames(), true);

// A fresh engine starting an open board of n x n tiles, its scene file read and parsed anew.
void BM_StartOpenBoard(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = WriteOpenBoard(n);
  for (auto _ : state) {
    auto engine = std::make_unique<wb::Engine>(Config());
    engine->LoadSceneFileNow(file);
    engine->Frame(kDt);
    state.PauseTiming();
    engine.reset();  // torn down outside the timing
    state.ResumeTiming();
  }
  state.SetComplexityN(static_cast<int64_t>(n) * n);
}
BENCHMARK(BM_StartOpenBoard)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Loading an open board of n x n tiles again over itself, as a restart does: the old scene
// torn down (its routines stopped), the new one built and woken.
void BM_ReloadOpenBoard(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = WriteOpenBoard(n);
  wb::Engine engine(Config());
  engine.LoadSceneFileNow(file);
  for (int i = 0; i < 60; ++i) engine.Frame(kDt);
  for (auto _ : state) {
    engine.LoadSceneFileNow(file);
    engine.Frame(kDt);
  }
  state.SetComplexityN(static_cast<int64_t>(n) * n);
}
BENCHMARK(BM_ReloadOpenBoard)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
