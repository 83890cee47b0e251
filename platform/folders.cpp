// The game's locations from SDL and the standard library; headless runs fix them at start.
#include "platform/folders.hpp"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "platform/asset_files.hpp"

namespace wb {

WB_SYSTEM(Folders, 5)

namespace {
std::string WithoutTrailingSlash(std::string s) {
  if (!s.empty()) s = std::filesystem::path(s).lexically_normal().string();
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}
std::string ParentOf(const std::string& folder) {
  return std::filesystem::path(folder).parent_path().string();
}
}  // namespace

FolderList PlatformFolders::Query(const Engine& e) {
  FolderList f;
  f[int(Folder::Data)] = WithoutTrailingSlash(e.AssetPath(""));
  f[int(Folder::PersistentData)] = e.dataDir();  // SDL_GetPrefPath unless --data-dir says otherwise
  std::error_code ec;
  f[int(Folder::Working)] = std::filesystem::current_path(ec).string();
  std::string base;
  if (char* b = SDL_GetBasePath()) {
    base = WithoutTrailingSlash(b);
    SDL_free(b);
  }
  f[int(Folder::Module)] = base;
  f[int(Folder::DataParent)] = ParentOf(f[int(Folder::Data)]);
  f[int(Folder::CodeBase)] = base.empty() ? "" : "file://" + base;
  return f;
}

std::string PicturesDirFromUserDirs(const std::string& text, const std::string& home) {
  std::istringstream in(text);
  std::string line, found;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    constexpr std::string_view key = "XDG_PICTURES_DIR=";
    if (line.compare(start, key.size(), key) != 0) continue;
    std::string v = line.substr(start + key.size());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
    std::string value;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
      if (v[i] == '\\' && i + 2 < v.size()) ++i;  // an escaped quote, dollar or backslash
      value += v[i];
    }
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) continue;
      value = home + value.substr(5);
    } else if (value.empty() || value.front() != '/') {
      continue;  // neither absolute nor under the home folder: not a folder the file may name
    }
    found = value;  // the last line wins, as the shell that sources the file would have it
  }
  if (found.empty()) return "";
  found = WithoutTrailingSlash(found);
  // Set to the home folder itself, the pictures folder is switched off.
  return !home.empty() && found == WithoutTrailingSlash(home) ? "" : found;
}

std::string PicturesFolder(const Engine& e) {
#if !defined(__ANDROID__) && !defined(__IPHONEOS__)
  auto env = [](const char* var) -> std::string {
    const char* v = std::getenv(var);
    return v && *v ? v : "";
  };
  auto folder = [](const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec) ? WithoutTrailingSlash(p) : "";
  };
  const std::string home = env("HOME");
  std::string fromUserDirs;
  const std::string config = !env("XDG_CONFIG_HOME").empty() ? env("XDG_CONFIG_HOME") : home.empty() ? "" : home + "/.config";
  if (!config.empty())
    if (auto text = AssetFiles::ReadOutside(config + "/user-dirs.dirs")) fromUserDirs = PicturesDirFromUserDirs(*text, home);
  for (const std::string& f : {env("XDG_PICTURES_DIR"), fromUserDirs, home.empty() ? "" : home + "/Pictures",
                               env("USERPROFILE").empty() ? "" : env("USERPROFILE") + "/Pictures"})
    if (!folder(f).empty()) return folder(f);
#endif
  return e.dataDir().empty() ? "." : e.dataDir();
}

std::vector<std::string> MoveOldPlayerFiles(const std::string& from, const std::string& to) {
  std::vector<std::string> kept;
  std::error_code ec;
  if (!std::filesystem::is_directory(from, ec)) return kept;
  for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
    std::error_code fileEc;
    if (!entry.is_regular_file(fileEc)) continue;
    const std::string name = entry.path().filename().string();
    // A lock or a temporary file of an earlier run is no data of the player's.
    if (name.ends_with(".lock") || name.find(".tmp-") != std::string::npos) continue;
    const std::string source = entry.path().string(), target = to + "/" + name;
    // A hard link never replaces a file already there, as a check and a rename could.
    if (::link(source.c_str(), target.c_str()) == 0) {
      ::unlink(source.c_str());
    } else if (errno == EEXIST) {
      kept.push_back(source + ": kept where it is, as " + target + " is there already");
    } else {
      // A file system without hard links: a plain move, while the new place has no such file.
      const std::string why = std::strerror(errno);
      if (std::filesystem::exists(target, fileEc)) {
        kept.push_back(source + ": kept where it is, as " + target + " is there already");
      } else {
        std::filesystem::rename(source, target, fileEc);
        if (fileEc) kept.push_back(source + ": cannot be moved to " + target + " (" + why + ")");
      }
    }
  }
  // Only an empty folder goes: a file kept, a lock or a temporary file keeps it.
  std::filesystem::remove(from, ec);
  return kept;
}

Folders::Folders(Engine& e) : engine_(e) {
  if (e.config().headless)
    backend_ = std::make_unique<FixedFolders>(PlatformFolders().Query(e));
  else
    backend_ = std::make_unique<PlatformFolders>();
}

}  // namespace wb
