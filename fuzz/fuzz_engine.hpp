// What the fuzz targets share: one headless engine over the shipped assets held in memory.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/asset_files.hpp"
#include "platform/engine.hpp"
#include "platform/scene_io.hpp"

namespace wbfuzz {

// A finding the sanitizers cannot see (a round trip that lost a value): abort so libFuzzer
// keeps the input.
[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::abort();
}

// A fresh folder of its own under the system's temporary folder, for the files a loader reads
// from disk (settings, input scripts).
inline std::filesystem::path TempFolder() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("wb-fuzz-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

struct FuzzEngine {
  std::shared_ptr<wb::MemorySource> files = std::make_shared<wb::MemorySource>();
  std::filesystem::path data = TempFolder();
  std::unique_ptr<wb::Engine> engine;

  FuzzEngine() {
    // Millions of inputs each logging what is wrong with them would drown the fuzzer's output.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    if (!files->AddFolder(WB_SOURCE_ASSETS)) Finding("cannot read the assets folder " WB_SOURCE_ASSETS);
    wb::EngineConfig cfg;
    cfg.headless = true;
    cfg.assetsRoot = WB_SOURCE_ASSETS;
    cfg.assets = files;
    cfg.dataDir = data.string();
    cfg.recordLimit = 64;
    engine = std::make_unique<wb::Engine>(cfg);
  }
  ~FuzzEngine() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
  // Puts the input in the package under `name`, and forgets every file parsed before it.
  void Put(const std::string& name, const uint8_t* bytes, size_t size) {
    files->Add(name, std::string(reinterpret_cast<const char*>(bytes), size));
    engine->jsons().Clear();
  }
};

}  // namespace wbfuzz
