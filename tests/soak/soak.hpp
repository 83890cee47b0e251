// The soak: a scene played headless by seeded random input, watched for soft locks.
//
// What the watch means by them, in this engine's own terms (Input::MarkReady, as --moves reads it):
// - Stranded: for `stallFrames` frames in a row nothing said it would take any kind of input
//   (directions, Submit, or the Cancel kind of Cancel, Restart, Advice, Fire3). She can do
//   nothing, and nothing is coming: the --moves runner would stop there with exit 3 whatever
//   token came next. A dialogue that closes with no pause menu behind it ends so.
// - No way on: for `wayOnFrames` frames no scene loaded (a change, or the same scene again by
//   Restart, a death or the pause menu), though input was taken all along. Every scene leads on
//   somewhere: a board by its goal, Restart or the pause menu, a menu by its entries.
// - A broken way on: a scene change that failed, a way on outside the build list, a routine that
//   failed; each is one log line of the engine's.
// The run's input is written as it is made, in --input form, so a finding (or a crash) replays
// exactly: willbound --headless --scene N --seed S --data-dir EMPTY --input LOG --frames F.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/input.hpp"
#include "platform/runner.hpp"

namespace wbsoak {

struct Options {
  int sceneIndex = 0;
  std::string sceneFile;  // played instead of a build index when given
  uint64_t seed = 1;      // of the input and of the game's own generator
  uint64_t frames = 20000;
  std::string dataDir;  // an empty folder, as the replay's will be
  std::string logPath;  // where the input goes, a line per change
  std::string assetsRoot;
  std::shared_ptr<wb::AssetSource> assets;  // where packaged files come from; null: the assets folder
  uint64_t stallFrames = wb::kStallFrames;
  uint64_t wayOnFrames = 10 * wb::kStallFrames;
};

struct Report {
  std::string finding;  // empty when the run went through
  uint64_t findingFrame = 0;
  uint64_t findingHash = 0;  // the state hash at that frame, as --hash-log writes it
  uint64_t frames = 0;       // frames played
  bool quit = false;         // the game was asked to quit (the title's last entry)
  int loads = 0;             // scene loads after the first
  std::map<std::string, uint64_t> framesIn;  // by scene name
  // Presses of each kind of input made while the game waited for that kind.
  std::array<uint64_t, int(wb::InputKind::Count)> presses{};
  uint64_t mashes = 0;  // keys pressed whether or not anything waited for them
  // Frames a goal's dialogue waited for Submit or for a choice, by scene: how far into the
  // levels the runs got.
  std::map<std::string, uint64_t> dialogueIn;
};

Report Run(const Options& options);
// The command line that replays a run up to its finding (or its end).
std::string ReplayCommand(const std::string& game, const Options& options, const Report& report);

}  // namespace wbsoak
