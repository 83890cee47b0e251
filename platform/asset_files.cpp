// Packaged files through SDL_RWops: the folder and memory sources and the per-load existence cache.
#include "platform/asset_files.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace wb {

namespace {

std::optional<std::string> ReadAll(SDL_RWops* rw) {
  if (!rw) return std::nullopt;
  size_t size = 0;
  void* data = SDL_LoadFile_RW(rw, &size, 1);  // closes the stream
  if (!data) return std::nullopt;
  std::string out(static_cast<const char*>(data), size);
  SDL_free(data);
  return out;
}

// SDL makes no memory stream of no bytes, yet an empty file is still there to be read.
SDL_RWops* EmptyStream() {
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return nullptr;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->size = [](SDL_RWops*) -> Sint64 { return 0; };
  rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return 0; };
  rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
  rw->write = [](SDL_RWops*, const void*, size_t, size_t) -> size_t { return 0; };
  rw->close = [](SDL_RWops* self) -> int {
    SDL_FreeRW(self);
    return 0;
  };
  return rw;
}

}  // namespace

// FolderSource -------------------------------------------------------------------------------

FolderSource::FolderSource(std::vector<std::string> roots) : roots_(std::move(roots)) {
  std::erase_if(roots_, [](const std::string& r) { return r.empty(); });
  // An installed game's sounds lie in its assets folder: one root asked once.
  for (size_t i = 1; i < roots_.size(); ++i)
    if (std::find(roots_.begin(), roots_.begin() + long(i), roots_[i]) != roots_.begin() + long(i)) roots_.erase(roots_.begin() + long(i--));
}

FolderSource::Roots FolderSource::RootsBeside(const std::string& base) {
  std::error_code ec;
  auto hasList = [&](const std::string& dir) { return std::filesystem::is_regular_file(dir + "/build.json", ec); };
  Roots r;
  // A build folder names its source assets and the sounds it made; an install never has this file.
  if (std::ifstream names(base + kBuildTreeFile); names) {
    std::string assets, generated;
    std::getline(names, assets);
    std::getline(names, generated);
    if (!assets.empty() && hasList(assets)) {
      r.assets = assets;
      r.generated = generated;
      return r;
    }
  }
  // A folder unpacked with the program, or the installed layout with the sounds merged in.
  for (const char* rel : {"assets", "../assets", "../share/willbound/assets"})
    if (hasList(base + rel)) {
      r.assets = r.generated = std::filesystem::path(base + rel).lexically_normal().generic_string();
      return r;
    }
  r.assets = r.generated = std::filesystem::path(base + "../share/willbound/assets").lexically_normal().generic_string();  // named in the message
  return r;
}

FolderSource::Roots FolderSource::DefaultRoots() {
#ifdef __ANDROID__
  // No base path there: the package holds the assets, and SDL reads them by their path in it.
  Roots packed;
  packed.assets = WB_SOURCE_ASSETS;
  packed.generated = WB_GENERATED_ASSETS;
  return packed;
#endif
  std::string base = "./";
  if (char* b = SDL_GetBasePath()) {
    base = b;
    SDL_free(b);
  }
  Roots r = RootsBeside(base);
  if (const char* env = SDL_getenv("WILLBOUND_ASSETS"); env && *env) r.assets = env;
  return r;
}

std::string FolderSource::DefaultRoot() { return DefaultRoots().assets; }

std::string FolderSource::Locate(const std::string& name) const {
  for (const std::string& root : roots_) {
    std::string path = root + "/" + name;
#ifdef __ANDROID__
    // The package's files are not on a file system; SDL finds them inside it.
    if (SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb")) {
      SDL_RWclose(rw);
      return path;
    }
#else
    // A folder opens as a file on some systems; only regular files are packaged files.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
#endif
  }
  return {};
}

bool FolderSource::Exists(const std::string& name) { return !Locate(name).empty(); }

SDL_RWops* FolderSource::Open(const std::string& name) {
  const std::string path = Locate(name);
  return path.empty() ? nullptr : SDL_RWFromFile(path.c_str(), "rb");
}

std::string FolderSource::Where(const std::string& name) const {
  if (roots_.empty()) return name + " (no assets folder)";
  std::string where = roots_[0] + "/" + name;
  for (size_t i = 1; i < roots_.size(); ++i) where += " or " + roots_[i] + "/" + name;
  return where;
}

// MemorySource -------------------------------------------------------------------------------

void MemorySource::Add(std::string_view name, std::string bytes) {
  files_[AssetFiles::Normalize(name)] = std::move(bytes);
}

bool MemorySource::AddFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (files_.count(AssetFiles::Normalize(name))) continue;
    auto bytes = AssetFiles::ReadOutside(it->path().string());
    if (!bytes) return false;
    Add(name, std::move(*bytes));
  }
  return true;
}

bool MemorySource::Exists(const std::string& name) { return files_.count(name) != 0; }

SDL_RWops* MemorySource::Open(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) return nullptr;
  ++opens_[name];
  if (it->second.empty()) return EmptyStream();
  return SDL_RWFromConstMem(it->second.data(), static_cast<int>(it->second.size()));
}

std::string MemorySource::Where(const std::string& name) const { return name + " among the files in memory"; }

// AssetFiles ---------------------------------------------------------------------------------

AssetFiles::AssetFiles(std::shared_ptr<AssetSource> source) : source_(std::move(source)) {}

std::string AssetFiles::Normalize(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t climbs = 0;  // leading ".." kept: a test's file may lie beside the assets folder
  while (!name.empty()) {
    const size_t slash = name.find_first_of("/\\");
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.size() > climbs) {
        parts.pop_back();
        continue;
      }
      ++climbs;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

bool AssetFiles::Exists(std::string_view name) {
  std::string n = Normalize(name);
  if (auto it = exists_.find(n); it != exists_.end()) return it->second;
  ++existsAsked_;
  const bool found = !n.empty() && source_->Exists(n);
  exists_.emplace(std::move(n), found);
  return found;
}

std::optional<std::string> AssetFiles::Read(std::string_view name) { return ReadAll(Open(name)); }

SDL_RWops* AssetFiles::Open(std::string_view name) {
  const std::string n = Normalize(name);
  return n.empty() ? nullptr : source_->Open(n);
}

std::string AssetFiles::Where(std::string_view name) const { return source_->Where(Normalize(name)); }

std::optional<std::string> AssetFiles::ReadOutside(const std::string& path) {
  return ReadAll(SDL_RWFromFile(path.c_str(), "rb"));
}

std::string NameUnderRoot(const std::string& path, const std::string& root) {
  std::error_code ec;
  std::filesystem::path rel = std::filesystem::relative(path, root, ec);
  if (ec || rel.empty()) rel = std::filesystem::absolute(path, ec).lexically_relative(std::filesystem::absolute(root, ec));
  return AssetFiles::Normalize(rel.empty() ? path : rel.generic_string());
}

}  // namespace wb
