// The game's locations from SDL and the standard library; headless runs fix them at start.
#include "platform/folders.hpp"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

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

std::string PicturesFolder(const Engine& e) {
#if !defined(__ANDROID__) && !defined(__IPHONEOS__)
  auto folderAt = [](const char* var, const char* below) -> std::string {
    const char* v = std::getenv(var);
    if (!v || !*v) return "";
    std::filesystem::path p = below ? std::filesystem::path(v) / below : std::filesystem::path(v);
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? WithoutTrailingSlash(p.string()) : "";
  };
  for (std::string f : {folderAt("XDG_PICTURES_DIR", nullptr), folderAt("HOME", "Pictures"),
                        folderAt("USERPROFILE", "Pictures")})
    if (!f.empty()) return f;
#endif
  return e.dataDir();
}

Folders::Folders(Engine& e) : engine_(e) {
  if (e.config().headless)
    backend_ = std::make_unique<FixedFolders>(PlatformFolders().Query(e));
  else
    backend_ = std::make_unique<PlatformFolders>();
}

}  // namespace wb
