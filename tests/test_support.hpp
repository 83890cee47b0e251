// Helpers shared by the tests: temporary folders and engines on fixture assets.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/asset_files.hpp"
#include "platform/engine.hpp"
#include "platform/runner.hpp"
#include "platform/scene_io.hpp"

namespace wbtest {

// A fresh folder under the system temp folder, removed when the test ends.
class TempDir {
 public:
  TempDir() {
    static int n = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("wbtest-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return path_.string(); }
  std::string Write(const std::string& rel, const std::string& text) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

inline wb::EngineConfig FixtureConfig(const std::string& assets, const std::string& data) {
  wb::EngineConfig c;
  c.headless = true;
  c.assetsRoot = assets;
  c.dataDir = data;
  return c;
}

// A command run through the shell: its exit code (-1 when it did not exit) and what it printed.
struct CommandResult {
  int code = -1;
  std::string output;
};
inline CommandResult RunCommand(const std::string& cmd) {
  CommandResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A file written by a test, as scene files name packaged files: relative to the engine's assets.
inline std::string FromAssets(const wb::Engine& e, const std::string& file) {
  return e.AssetName(file);
}

// A packaged JSON file, by its name under the assets folder `root`, read as the game reads it.
inline nlohmann::json PackagedJson(const std::string& root, const std::string& name) {
  wb::AssetFiles files(std::make_shared<wb::FolderSource>(std::vector<std::string>{root}));
  std::optional<std::string> bytes = files.Read(name);
  EXPECT_TRUE(bytes) << files.Where(name) << ": cannot be read";
  return bytes ? nlohmann::json::parse(*bytes) : nlohmann::json();
}

// The packaged files with a folder of the test's own in front: its build list and scenes are
// read first, and what it lacks comes from the assets and the files made at build time.
inline std::vector<std::string> RootsUnder(const std::string& folder) {
  return {folder, wb::FolderSource::DefaultRoot(), WB_GENERATED_ASSETS};
}
inline std::shared_ptr<wb::AssetSource> AssetsUnder(const std::string& folder) {
  return std::make_shared<wb::FolderSource>(RootsUnder(folder));
}

// Runs n frames at 60 frames per second.
inline void Frames(wb::Engine& e, int n, float dt = 1.f / 60.f) {
  for (int i = 0; i < n; ++i) e.Frame(dt);
}

// A headless run with a script, the way `willbound --headless --moves` goes: a scene file, or a
// build index when `sceneFile` is empty. `eachFrame` sees the engine after the load and after
// every frame; `atEnd` once the run is over. Returns the run's error, "" when it went through.
inline std::string RunScript(const std::string& sceneFile, int sceneIndex, const std::string& moves,
                             const std::string& dataDir, const std::function<void(wb::Engine&)>& eachFrame = {},
                             const std::function<void(wb::Engine&)>& atEnd = {},
                             std::shared_ptr<wb::AssetSource> assets = {}) {
  wb::RunOptions o;
  o.headless = true;
  o.assets = std::move(assets);
  o.sceneFile = sceneFile;
  o.sceneIndex = sceneIndex;
  o.moves = moves;
  o.dataDir = dataDir;
  wb::Runner runner(o);
  if (auto e = runner.Prepare()) return *e;
  if (eachFrame) eachFrame(runner.engine());
  while (runner.Step())
    if (eachFrame) eachFrame(runner.engine());
  if (atEnd) atEnd(runner.engine());
  return runner.error();
}

// An engine on the packaged assets with settings in a temporary folder, and a folder for the
// test's own scene files.
class EngineTest : public ::testing::Test {
 protected:
  TempDir data, files;
  std::unique_ptr<wb::Engine> engine;

  void SetUp() override {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine = std::make_unique<wb::Engine>(cfg);
  }
  // Writes a scene file of the test's and loads it at once.
  void LoadScene(const std::string& name, const std::string& json) {
    engine->jsons().Clear();  // a test may write a file again under the same name
    engine->LoadSceneFileNow(files.Write(name, json));
  }
};

}  // namespace wbtest
