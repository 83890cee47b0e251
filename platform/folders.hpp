// The file-system locations of the running game, as this platform reports them.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

enum class Folder {
  Data,            // the packaged data the game reads
  PersistentData,  // where settings are kept
  Working,         // the process's current working directory
  Module,          // the folder of the game's executable
  DataParent,      // the folder that holds the data folder
  CodeBase,        // the executable's folder as a file address
  Count
};
using FolderList = std::array<std::string, int(Folder::Count)>;

// Where the answers come from: the platform itself, or a fixed list for headless runs and tests.
class FolderBackend {
 public:
  virtual ~FolderBackend() = default;
  virtual FolderList Query(const Engine& e) = 0;
};

// Asks the platform on every query (SDL's base path, the engine's data folder, the working folder).
class PlatformFolders : public FolderBackend {
 public:
  FolderList Query(const Engine& e) override;
};

// Answers what it was given; a headless run takes the platform's answers once, when it starts,
// so that a run replays the same whatever the machine does meanwhile.
class FixedFolders : public FolderBackend {
 public:
  explicit FixedFolders(FolderList answers) : answers_(std::move(answers)) {}
  FolderList Query(const Engine&) override {
    ++queries_;
    return answers_;
  }
  void Set(Folder f, std::string where) { answers_[int(f)] = std::move(where); }
  int queries() const { return queries_; }

 private:
  FolderList answers_;
  int queries_ = 0;
};

// Where the player's own screenshots go: the desktop's pictures folder ($XDG_PICTURES_DIR, else
// the one named in xdg-user-dirs' user-dirs.dirs, else Pictures in the home folder) when there
// is one, otherwise the folder settings are kept in.
std::string PicturesFolder(const Engine& e);
// The pictures folder that the text of a user-dirs.dirs file names, "$HOME/..." read under
// `home`; empty when it names none, or the home folder itself (the way to switch it off).
std::string PicturesDirFromUserDirs(const std::string& text, const std::string& home);

// Moves the player's files out of the folder an earlier version kept them in, `from`, into
// `to`: each file that `to` lacks, never over one it has. `from` goes once it is empty. One
// line for the log per file that stays behind.
std::vector<std::string> MoveOldPlayerFiles(const std::string& from, const std::string& to);

class Folders : public System {
 public:
  explicit Folders(Engine& e);
  // Every location, asked afresh.
  FolderList Query() { return backend_->Query(engine_); }
  void Use(std::unique_ptr<FolderBackend> backend) { backend_ = std::move(backend); }
  FolderBackend& backend() { return *backend_; }

 private:
  Engine& engine_;
  std::unique_ptr<FolderBackend> backend_;
};

}  // namespace wb
