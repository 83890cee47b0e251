// The settings store and the stores like it: integers by text key that survive restarts, written atomically.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

// The points of a settings read or write where a test may stop, kill or fail it.
enum class StoreStep {
  Locked,       // the lock beside the file is held, nothing read yet
  Reading,      // the file is open, before its bytes are read
  SettingAside, // a file that does not parse is about to be renamed out of the way
  TempOpened,   // the temporary file exists and is empty
  PartWritten,  // half of the new contents is in the temporary file
  Written,      // all of it, not yet synced
  Synced,       // synced, not yet renamed over the file
  Renamed,      // the new file is in place, its folder not yet synced
};

// Whole numbers by text key in one JSON file of the data folder, kept through crashes and shared
// by games on one folder. A file that cannot be read is left alone and never written over; one
// that does not parse is set aside under a new name. Each is said once in the log.
class Store {
 public:
  // How the log names the file's contents: "settings", and what a game without them plays on.
  struct Words {
    std::string contents = "settings";
    std::string defaults = "default settings";
  };
  // `onDisk` false keeps everything in memory: nothing is read or written. So does an engine
  // that keeps no player files (Engine::keepsPlayerFiles).
  Store(Engine& e, const std::string& fileName, Words words, bool onDisk = true);
  virtual ~Store() = default;
  bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
  int GetInt(const std::string& key, int fallback = 0) const;
  void SetInt(const std::string& key, int value);  // written through to the file at once
  // Several keys in one write.
  void SetInts(const std::vector<std::pair<std::string, int>>& values);
  void DeleteKey(const std::string& key);
  const std::string& path() const { return path_; }
  // False once the file could not be read or set aside: this run writes nothing to it.
  bool writable() const { return writable_; }

  // Writes `contents` to `path` so that a crash at any point leaves the old file or the new
  // one, never a mix: a temporary file of its own, fsync, rename over, fsync the folder.
  // False on failure, with errno set and the old file untouched.
  static bool WriteFileAtomically(const std::string& path, const std::string& contents);

  // Called at each step of every read and write, for tests: a nonzero errno returned fails the
  // operation there (ENOSPC for a full disk, EIO for a bad read). Null removes it.
  static void SetStepHook(std::function<int(StoreStep)> hook);

 private:
  struct FileState;
  FileState ReadFile();
  void Load();
  bool Save();
  bool SetAside(const std::string& problem);
  Engine& engine_;
  std::string path_;
  Words words_;
  bool onDisk_ = true;
  std::map<std::string, int> values_;
  // Keys changed here since the file was last read: a value, or none for a deleted key.
  // Only these overwrite what another game sharing the folder wrote meanwhile.
  std::map<std::string, std::optional<int>> changed_;
  bool writable_ = true;  // false once the file could not be read: its data must not be lost
};

// The game's settings, settings.json in the data folder.
class Settings : public System, public Store {
 public:
  // Volume levels run from silent (0) to full (3).
  static constexpr int kTopLevel = 3;

  explicit Settings(Engine& e);
  // A volume level: a stored value out of 0..kTopLevel is brought back into it.
  int GetLevel(const std::string& key, int fallback) const;
  static Settings& Get();
};

}  // namespace wb
