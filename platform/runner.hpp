// The runner: one game run, headless or windowed, from options to dump; tests use it too.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine.hpp"
#include "platform/script.hpp"

namespace wb {

struct RunOptions {
  bool headless = false;
  int sceneIndex = 0;
  std::string sceneFile;   // runs this file instead of a build index
  int64_t frames = -1;     // stop after this many frames
  std::string moves, inputFile, dumpPath, screenshotPath;
  std::string hashLogPath;  // one line a frame: the frame and its state hash
  int width = 1280, height = 720;
  uint64_t seed = 0;
  std::string assetsRoot, dataDir;
  std::shared_ptr<AssetSource> assets;  // where packaged files come from; null: the assets folder
  bool touch = false;
};

// Frames a headless run goes on after its script is done, when --frames is not given.
constexpr int64_t kSettleFrames = 180;
// Frames a headless run without any script or --frames lasts.
constexpr int64_t kDefaultFrames = 600;
// A --moves token that waits this long for the game to take input stops the run.
constexpr uint64_t kStallFrames = 1800;

// One number for the whole game state after a frame: objects and their fields (as the dump
// writes them), the routines' waits, time, input and the random generator. Two runs that
// match frame for frame have equal hashes on every frame.
uint64_t StateHash(Engine& e);

class Runner {
 public:
  explicit Runner(RunOptions options);
  ~Runner();
  // Makes the engine and loads the first scene; an error message on failure.
  std::optional<std::string> Prepare();
  // One frame of 1/60 s (headless) or of dt; false once the run is over.
  bool Step();
  bool Step(float dt);
  // Runs to the end and writes the outputs; the process exit code.
  int Run();
  std::optional<std::string> WriteOutputs();
  Engine& engine() { return *engine_; }
  const std::string& error() const { return error_; }

 private:
  bool Over();
  void LogHash();
  RunOptions options_;
  std::unique_ptr<Engine> engine_;
  InputScript script_;
  bool scripted_ = false;
  std::string error_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> hashLog_{nullptr, &std::fclose};
};

}  // namespace wb
