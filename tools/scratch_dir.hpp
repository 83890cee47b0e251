// A folder of the tool's own for the settings its engines write, removed when the tool ends.
#pragma once
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

namespace wbtools {

struct ScratchDir {
  std::filesystem::path path;
  explicit ScratchDir(const std::string& tool) {
    // Unique enough for tools that run side by side, without asking the system for a process id.
    std::random_device rd;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = std::filesystem::temp_directory_path() /
           (tool + "-" + std::to_string(stamp) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

}  // namespace wbtools
