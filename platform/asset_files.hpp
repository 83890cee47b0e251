// Packaged files: the one way the game reads its scenes, templates, controllers, line files, build list, fonts, pictures and sounds.
//
// A packaged file is named as scene files name it: a path relative to the package root, with
// any leading slash dropped ("/localQV/qv_m.json" is "localQV/qv_m.json"), "." and ".." folded.
// Each engine reads through one AssetFiles over one AssetSource:
// - FolderSource, the default: the assets folder, then the folder of files made at build time
//   (sounds, music). Files are opened with SDL_RWFromFile, which on Android reads inside the
//   application package; that is why nothing else opens packaged files itself.
// - MemorySource: files held in memory (tests, or an archive unpacked by its loader).
// What it promises:
// - Exists answers from a cache that is emptied when a scene load starts (BeginLoad), so the
//   many fields of a scene that name one picture ask the source once per load.
// - Read gives the whole file or nothing; Open gives a stream that the caller closes with
//   SDL_RWclose (decoders that stream, SDL_image, SDL_ttf), or null. A missing file never
//   throws: the caller says what it wanted the file for, with Where() naming the place.
// What it leaves out: user data (settings, dumps, scripted input files, screenshots) is not
// packaged and does not come through here. ReadOutside is for the few files of the system
// itself that the game may fall back on (a system font).
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct SDL_RWops;

namespace wb {

// Where packaged files come from. Names reach a source already normalised.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual bool Exists(const std::string& name) = 0;
  virtual SDL_RWops* Open(const std::string& name) = 0;  // null when there is no such file
  // Where a name is looked for, for messages: "/game/assets/x.png", "x.png in memory".
  virtual std::string Where(const std::string& name) const = 0;
};

// Files under one or more folders, the first that has a name wins.
class FolderSource final : public AssetSource {
 public:
  explicit FolderSource(std::vector<std::string> roots);
  bool Exists(const std::string& name) override;
  SDL_RWops* Open(const std::string& name) override;
  std::string Where(const std::string& name) const override;
  const std::vector<std::string>& roots() const { return roots_; }
  // The packaged files of a program whose folder (ending in a slash) is `base`: the folders a
  // build tree names in its file beside the program, else an assets folder beside it, else the
  // installed layout BASE/../share/willbound/assets. Outside a build tree the made sounds are
  // merged into the assets folder, and `generated` names that folder too.
  struct Roots {
    std::string assets, generated;
  };
  static Roots RootsBeside(const std::string& base);
  static constexpr const char* kBuildTreeFile = "willbound-assets.txt";
  // The roots beside the running program, with $WILLBOUND_ASSETS in front for the assets.
  static Roots DefaultRoots();
  static std::string DefaultRoot();  // DefaultRoots().assets

 private:
  std::string Locate(const std::string& name) const;  // the file's path, "" when none has it
  std::vector<std::string> roots_;
};

// Files held in memory; a stream over one stays valid while the source lives.
class MemorySource final : public AssetSource {
 public:
  void Add(std::string_view name, std::string bytes);
  // Every file below `folder`, named relative to it; files already held are kept. False when
  // the folder cannot be read.
  bool AddFolder(const std::string& folder);
  bool Exists(const std::string& name) override;
  SDL_RWops* Open(const std::string& name) override;
  std::string Where(const std::string& name) const override;
  size_t size() const { return files_.size(); }
  // How often each name was opened, for tests that check what a run read.
  const std::map<std::string, int>& opens() const { return opens_; }

 private:
  std::unordered_map<std::string, std::string> files_;
  std::map<std::string, int> opens_;
};

class AssetFiles {
 public:
  explicit AssetFiles(std::shared_ptr<AssetSource> source);

  bool Exists(std::string_view name);
  std::optional<std::string> Read(std::string_view name);  // the whole file's bytes
  SDL_RWops* Open(std::string_view name);                   // the caller closes it
  std::string Where(std::string_view name) const;
  // Called when a scene load starts: files may have come or gone since the last one.
  void BeginLoad() { exists_.clear(); }
  AssetSource& source() const { return *source_; }
  size_t existsAsked() const { return existsAsked_; }  // Exists calls the source answered

  // "/a/./b/../c.json" -> "a/c.json"; ".." that climbs out of the root is kept.
  static std::string Normalize(std::string_view name);
  // A file outside the package (a font of the system); nothing when it cannot be read.
  static std::optional<std::string> ReadOutside(const std::string& path);

 private:
  std::shared_ptr<AssetSource> source_;
  std::unordered_map<std::string, bool> exists_;
  size_t existsAsked_ = 0;
};

// The name under `root` of a file given by its path on disk (a --scene-file, a test's file):
// relative to the root, climbing out of it with ".." when the file lies elsewhere.
std::string NameUnderRoot(const std::string& path, const std::string& root);

}  // namespace wb
