// The runner's frame loop, stop rules and outputs.
#include "platform/runner.hpp"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/input.hpp"
#include "platform/render.hpp"
#include "platform/window.hpp"
#include "platform/scene_io.hpp"
#include "platform/settings.hpp"

namespace wb {

// Drives one run of the engine from options to exit code. Prepare builds the engine, loads the
// first scene and opens the hash log, and it has to succeed before Step, Run or WriteOutputs,
// which use engine_ without a check. Step asks Over whether to stop, feeds scripted input,
// advances one frame and logs its hash. Run repeats Step, headless or through a window, then
// writes the outputs; a message that Over leaves in error_ becomes its exit code.
Runner::Runner(RunOptions options) : options_(std::move(options)) {}
Runner::~Runner() = default;

std::optional<std::string> Runner::Prepare() {
  EngineConfig cfg;
  cfg.headless = options_.headless;
  cfg.assetsRoot = options_.assetsRoot;
  cfg.assets = options_.assets;
  cfg.dataDir = options_.dataDir;
  cfg.seed = options_.seed;
  cfg.width = options_.width;
  cfg.height = options_.height;
  cfg.touchControls = options_.touch;
  if (options_.dumpPath.empty()) cfg.recordLimit = 0;  // only a dump reads them
  engine_ = std::make_unique<Engine>(cfg);
  Engine& e = *engine_;

  if (!options_.moves.empty()) {
    if (auto err = script_.ParseMoves(options_.moves)) return err;
    scripted_ = true;
  }
  if (!options_.inputFile.empty()) {
    if (auto err = script_.ParseInputFile(options_.inputFile)) return err;
    scripted_ = true;
  }
  std::string list = e.AssetPath("build.json");
  // The list is read even when a scene file is given, but failing to read it is an error only when
  // the scene is chosen by index.
  bool haveList = e.LoadBuildList(list);
  try {
    if (!options_.sceneFile.empty()) {
      // With an error_code the check does not throw: a path that cannot be examined counts as no
      // folder and goes on to the loader.
      std::error_code ec;
      if (std::filesystem::is_directory(options_.sceneFile, ec))
        return "--scene-file: '" + options_.sceneFile + "' is a folder, not a scene file";
      e.LoadSceneFileNow(options_.sceneFile);
    } else {
      if (!haveList) return "no build list: " + list + " could not be read";
      e.LoadSceneNow(options_.sceneIndex);
    }
  } catch (const SceneError& err) {
    return err.what();
  }
  if (!options_.hashLogPath.empty()) {
    hashLog_.reset(std::fopen(options_.hashLogPath.c_str(), "w"));
    if (!hashLog_) return "--hash-log: cannot write '" + options_.hashLogPath + "'";
    LogHash();  // frame 0: the scene as loaded
  }
  return std::nullopt;
}

void Runner::LogHash() {
  std::fprintf(hashLog_.get(), "%llu %016llx\n", static_cast<unsigned long long>(engine_->time().frameCount),
               static_cast<unsigned long long>(StateHash(*engine_)));
}

// The order decides: a quit wins, then --frames, then a window runs on without limit. With
// --frames 0 the run is over before its first frame.
bool Runner::Over() {
  Engine& e = *engine_;
  if (e.quitRequested()) return true;
  const uint64_t frame = e.time().frameCount;
  if (options_.frames >= 0) return frame >= static_cast<uint64_t>(options_.frames);
  if (!options_.headless) return false;
  if (scripted_) {
    if (script_.stalledFrames() >= kStallFrames) {
      size_t at = script_.position();
      error_ = "--moves stopped at move " + std::to_string(at + 1) + " ('" + script_.TokenText(at) +
               "'): the game took no " + Input::Name(script_.TokenNeeds(at)) + " for " + std::to_string(kStallFrames) +
               " frames";
      return true;
    }
    // A script finished at frame 100 keeps the run going until frame 280.
    return script_.Finished() && frame >= script_.finishedAt() + kSettleFrames;
  }
  return frame >= static_cast<uint64_t>(kDefaultFrames);
}

bool Runner::Step() { return Step(1.f / 60.f); }

bool Runner::Step(float dt) {
  if (Over()) return false;
  Engine& e = *engine_;
  // The script gets the number of the frame about to run, so its input is in place before Frame.
  if (scripted_) script_.Apply(e.Service<Input>(), e.time().frameCount + 1);
  e.Frame(dt);
  if (hashLog_) LogHash();
  return true;
}

std::optional<std::string> Runner::WriteOutputs() {
  if (!options_.screenshotPath.empty() &&
      !SaveScreenshot(*engine_, options_.screenshotPath, options_.width, options_.height))
    return "--screenshot: cannot write '" + options_.screenshotPath + "'";
  if (!options_.dumpPath.empty()) {
    // A line file may hold bytes that are not UTF-8; they are written as U+FFFD, not thrown on.
    std::string text = engine_->Dump().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!Settings::WriteFileAtomically(options_.dumpPath, text)) return "--dump: cannot write '" + options_.dumpPath + "'";
  }
  return std::nullopt;
}

// Outputs are written even after a stalled script, so its dump can show where it stuck. A failed
// write returns 1 before the other failures are looked at.
int Runner::Run() {
  if (options_.headless) {
    while (Step()) {
    }
  } else {
    Window window(*engine_);  // closes before the engine goes
    if (!window.Open("Willbound")) return 1;
    while (window.PumpEvents())
      if (!Step(window.PaceFrame())) break;
  }
  if (auto err = WriteOutputs()) {
    Log(*err);
    return 1;
  }
  if (!engine_->loadFailure().empty()) {  // she played on, but the game is broken
    Log("a scene change failed: " + engine_->loadFailure());
    return 1;
  }
  if (!error_.empty()) {
    Log(error_);
    return 3;
  }
  return 0;
}

}  // namespace wb
