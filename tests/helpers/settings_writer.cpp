// A second game on a data folder, for the settings tests: writes keys, or stops mid-write.
// settings_writer DIR PREFIX ROUNDS [STEP [start]]: sets PREFIX1 = 1 ... PREFIXn = n, one write
// each; with STEP (a number of wb::StoreStep) it stops itself there, for the test to look and kill;
// with "start" already while the game reads its settings at start, else only once it writes.
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/engine.hpp"
#include "platform/settings.hpp"

// False while the engine starts and reads its settings, true once this game writes.
bool gWriting = false;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  wb::EngineConfig cfg;
  cfg.headless = true;
  cfg.dataDir = argv[1];
  const std::string prefix = argv[2];
  const int rounds = std::atoi(argv[3]);
  if (argc > 4) {
    const auto stopAt = static_cast<wb::StoreStep>(std::atoi(argv[4]));
    const bool atStart = argc > 5 && std::string(argv[5]) == "start";
    wb::Settings::SetStepHook([stopAt, atStart](wb::StoreStep s) {
#ifdef SIGSTOP
      if (s == stopAt && (atStart || gWriting)) std::raise(SIGSTOP);
#endif
      return 0;
    });
  }
  wb::Engine engine(cfg);
  gWriting = true;
  wb::Settings& settings = engine.Service<wb::Settings>();
  for (int i = 1; i <= rounds; ++i) settings.SetInt(prefix + std::to_string(i), i);
  return 0;
}
