// The settings store and its kin on the per-user data folder, with crash-safe writes shared by games.
#include "platform/settings.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace wb {

WB_SYSTEM(Settings, 1)

namespace {
std::function<int(StoreStep)>& Hook() {
  static std::function<int(StoreStep)> hook;
  return hook;
}
int Step(StoreStep s) { return Hook() ? Hook()(s) : 0; }

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// An exclusive lock on a file beside the store, held through a read-merge-write so that two
// games on one folder take turns. Closing the file (or dying) lets it go.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

std::string TempPrefix(const std::string& path) { return std::filesystem::path(path).filename().string() + ".tmp-"; }
}  // namespace

struct Store::FileState {
  enum Kind { Missing, Unreadable, Corrupt, Parsed } kind = Missing;
  std::string problem;  // what went wrong, for Unreadable and Corrupt
  std::map<std::string, int> values;
  std::vector<std::string> dropped;  // one message per value left out
};

Store::Store(Engine& e, const std::string& fileName, Words words, bool onDisk)
    : engine_(e), path_(e.dataDir() + "/" + fileName), words_(std::move(words)), onDisk_(onDisk && e.keepsPlayerFiles()) {
  if (onDisk_) Load();
}

Settings::Settings(Engine& e) : Store(e, "settings.json", Words{}) {}

Settings& Settings::Get() { return Engine::Current().Service<Settings>(); }

void Store::SetStepHook(std::function<int(StoreStep)> hook) { Hook() = std::move(hook); }

int Store::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

int Settings::GetLevel(const std::string& key, int fallback) const {
  return std::clamp(GetInt(key, fallback), 0, kTopLevel);
}

void Store::SetInt(const std::string& key, int value) {
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;
  SetInts({{key, value}});
}

void Store::SetInts(const std::vector<std::pair<std::string, int>>& values) {
  bool any = false;
  for (const auto& [key, value] : values) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value) continue;
    values_[key] = value;
    changed_[key] = value;
    any = true;
  }
  if (any) Save();
}

void Store::DeleteKey(const std::string& key) {
  if (!values_.erase(key)) return;
  changed_[key] = std::nullopt;
  Save();
}

Store::FileState Store::ReadFile() {
  FileState f;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return f;
    f.kind = FileState::Unreadable;
    f.problem = std::strerror(errno);
    return f;
  }
  std::string bytes;
  int err = Step(StoreStep::Reading);
  char buf[4096];
  while (err == 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
    }
  }
  ::close(fd);
  if (err != 0) {
    f.kind = FileState::Unreadable;
    f.problem = std::strerror(err);
    return f;
  }
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    f.kind = FileState::Corrupt;
    f.problem = e.what();
    return f;
  }
  if (!j.is_object()) {
    f.kind = FileState::Corrupt;
    f.problem = "not an object of " + words_.contents;
    return f;
  }
  f.kind = FileState::Parsed;
  for (auto& [k, v] : j.items()) {
    bool whole = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(INT_MAX)
                 : v.is_number_integer() ? v.get<int64_t>() >= INT_MIN && v.get<int64_t>() <= INT_MAX
                                         : false;
    if (whole)
      f.values[k] = static_cast<int>(v.get<int64_t>());
    else
      f.dropped.push_back("the value of '" + k + "' is not a whole number of int range");
  }
  return f;
}

void Store::Load() {
  std::error_code ec;
  // Nothing to read or clear on a first start. A game killed in its first write leaves no file
  // but its lock and its temporary file, so the lock alone is reason enough to look.
  if (!std::filesystem::exists(path_, ec) && !ec && !std::filesystem::exists(path_ + ".lock", ec) && !ec) return;
  FileLock lock(path_ + ".lock");
  // Every write holds the lock, so a temporary file found now is left by a game that died.
  const std::string prefix = TempPrefix(path_);
  for (auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path(), ec))
    if (entry.path().filename().string().starts_with(prefix)) std::filesystem::remove(entry.path(), ec);

  FileState f = ReadFile();
  switch (f.kind) {
    case FileState::Missing:
      return;
    case FileState::Unreadable:
      writable_ = false;
      engine_.Log(path_ + ": cannot be read (" + f.problem +
                  "); playing with " + words_.defaults +
                  ", and the file is left as it is: nothing will be saved over it");
      return;
    case FileState::Corrupt:
      SetAside(f.problem);
      return;
    case FileState::Parsed:
      values_ = std::move(f.values);
      for (auto& d : f.dropped) engine_.Log(path_ + ": " + d + "; left out, the other " + words_.contents + " are kept");
      return;
  }
}

bool Store::SetAside(const std::string& problem) {
  // A new name each time: an earlier file set aside may still be wanted.
  std::string aside;
  std::error_code ec;
  for (int n = 1;; ++n) {
    aside = path_ + ".corrupt-" + std::to_string(n);
    if (!std::filesystem::exists(aside, ec) || ec) break;
  }
  if (int err = Step(StoreStep::SettingAside))
    ec = std::error_code(err, std::generic_category());
  else if (!ec)
    std::filesystem::rename(path_, aside, ec);
  if (ec) {
    writable_ = false;
    engine_.Log(path_ + ": not valid " + words_.contents + " (" + problem + "); setting it aside as " + aside +
                " failed (" + ec.message() + "), so it is left as it is and not written over; playing with " +
                words_.defaults);
    return false;
  }
  engine_.Log(path_ + ": not valid " + words_.contents + " (" + problem + "); kept as " + aside +
              ", starting with no " + words_.contents);
  return true;
}

bool Store::Save() {
  if (!writable_ || !onDisk_) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  FileLock lock(path_ + ".lock");
  // Another game may have written since this one read: start from the file as it is now.
  std::map<std::string, int> merged;
  int err = Step(StoreStep::Locked);
  FileState f = err ? FileState{} : ReadFile();
  switch (f.kind) {
    case FileState::Missing:
      break;
    case FileState::Unreadable:
      writable_ = false;
      engine_.Log(path_ + ": cannot be read (" + f.problem +
                  "); left as it is, and what this run changes is kept in memory only");
      return false;
    case FileState::Corrupt:
      if (!SetAside(f.problem)) return false;
      merged = values_;
      break;
    case FileState::Parsed:
      merged = std::move(f.values);
      break;
  }
  for (auto& [k, v] : changed_) {
    if (v)
      merged[k] = *v;
    else
      merged.erase(k);
  }
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : merged) j[k] = v;
  if (err != 0 || !WriteFileAtomically(path_, j.dump(2) + "\n")) {
    // The changes stay marked, so the next write carries them.
    engine_.Log(path_ + ": " + words_.contents + " not saved (" + std::strerror(err ? err : errno) + ")");
    return false;
  }
  values_ = std::move(merged);
  changed_.clear();
  return true;
}

bool Store::WriteFileAtomically(const std::string& path, const std::string& contents) {
  // A name of its own: two games writing at once must not share a temporary file.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path target(path);
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    tmp = (target.parent_path() / TempPrefix(path)).string() + std::to_string(::getpid()) + "-" +
          std::to_string(++counter);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  };
  const size_t half = contents.size() / 2;
  if (int e = Step(StoreStep::TempOpened)) return fail(e);
  if (!WriteAll(fd, contents.data(), half)) return fail(errno);
  if (int e = Step(StoreStep::PartWritten)) return fail(e);
  if (!WriteAll(fd, contents.data() + half, contents.size() - half)) return fail(errno);
  if (int e = Step(StoreStep::Written)) return fail(e);
  if (::fsync(fd) != 0) return fail(errno);
  if (int e = Step(StoreStep::Synced)) return fail(e);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  // The new file is in place: from here a failure, like the folder's fsync, changes nothing.
  Step(StoreStep::Renamed);
  std::string dir = target.parent_path().string();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace wb
