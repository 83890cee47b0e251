// A folder of the tool's own for the settings its engines write, removed when the tool ends.
#pragma once
#include <filesystem>
#include <string>
#include <unistd.h>

namespace wbtools {

struct ScratchDir {
  std::filesystem::path path;
  explicit ScratchDir(const std::string& tool) {
    path = std::filesystem::temp_directory_path() / (tool + "-" + std::to_string(::getpid()));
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
