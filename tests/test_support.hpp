// Helpers shared by the tests: temporary folders and engines on fixture assets.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine.hpp"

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

// Runs n frames at 60 frames per second.
inline void Frames(wb::Engine& e, int n, float dt = 1.f / 60.f) {
  for (int i = 0; i < n; ++i) e.Frame(dt);
}

}  // namespace wbtest
