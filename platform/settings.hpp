// The settings store: integers by text key that survive restarts, written atomically.
#pragma once
#include <map>
#include <string>

#include "platform/engine.hpp"

namespace wb {

class Settings : public System {
 public:
  explicit Settings(Engine& e);
  bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
  int GetInt(const std::string& key, int fallback = 0) const;
  void SetInt(const std::string& key, int value);  // written through to the file at once
  void DeleteKey(const std::string& key);
  const std::string& path() const { return path_; }
  static Settings& Get();

  // Writes `contents` to `path` so that a crash at any point leaves the old file or the new
  // one, never a mix: temporary file, fsync, rename over, fsync the folder. False on failure.
  static bool WriteFileAtomically(const std::string& path, const std::string& contents);

 private:
  void Load();
  bool Save();
  Engine& engine_;
  std::string path_;
  std::map<std::string, int> values_;
};

}  // namespace wb
