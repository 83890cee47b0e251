// One frame of a scene with 1,000 behaviours and 100 routines waiting: time and heap allocations.
#include <benchmark/benchmark.h>

#include "bench/alloc_counter.hpp"
#include "platform/engine.hpp"

namespace {

class Ticker : public wb::Behaviour {
  WB_BEHAVIOUR(Ticker, wb::Behaviour)
 public:
  int ticks = 0;
  void Update() override { ++ticks; }
  wb::Routine Pulse(double every) {
    for (;;) {
      co_await wb::Wait(every);
      ++ticks;
      co_await wb::NextFrame();
    }
  }
};
WB_REGISTER(Ticker)

// One frame of 1,000 plain behaviours and 100 waiting routines, with mallocs per frame.
void BM_CoreFrame(benchmark::State& state) {
  wb::EngineConfig cfg;
  cfg.dataDir = "/tmp/willbound-bench";
  wb::Engine engine(cfg);
  std::vector<Ticker*> tickers;
  for (int i = 0; i < 1000; ++i) {
    wb::GameObject* o = engine.world().CreateObject("ticker");
    tickers.push_back(o->AddComponent<Ticker>());
    engine.world().Awaken(o);
  }
  for (int i = 0; i < 100; ++i) tickers[i * 10]->StartRoutine(tickers[i * 10]->Pulse(0.05 + 0.01 * (i % 7)));
  for (int i = 0; i < 120; ++i) engine.Frame(1.f / 60);  // warm up: pools and scratch buffers
  uint64_t before = wbbench::Allocations();
  for (auto _ : state) engine.Frame(1.f / 60);
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(wbbench::Allocations() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CoreFrame);

}  // namespace

BENCHMARK_MAIN();
