// The settings store on the per-user data folder, with crash-safe writes.
#include "platform/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace wb {

WB_SYSTEM(Settings, 1)

namespace {
bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

Settings::Settings(Engine& e) : engine_(e) {
  path_ = e.dataDir() + "/settings.json";
  Load();
}

Settings& Settings::Get() { return Engine::Current().Service<Settings>(); }

int Settings::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

void Settings::SetInt(const std::string& key, int value) {
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;
  values_[key] = value;
  Save();
}

void Settings::DeleteKey(const std::string& key) {
  if (values_.erase(key)) Save();
}

void Settings::Load() {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string problem;
  try {
    auto j = nlohmann::json::parse(ss.str());
    if (!j.is_object()) {
      problem = "not an object of settings";
    } else {
      for (auto& [k, v] : j.items()) {
        if (!v.is_number_integer()) {
          problem = "the value of '" + k + "' is not a whole number";
          break;
        }
        values_[k] = v.get<int>();
      }
    }
  } catch (const nlohmann::json::exception& e) {
    problem = e.what();
  }
  if (problem.empty()) return;
  values_.clear();
  // Keep the unreadable file for a look later, and start afresh.
  std::string aside = path_ + ".corrupt";
  std::filesystem::rename(path_, aside, ec);
  engine_.Log(path_ + ": cannot be read (" + problem + "); kept as " + aside + ", starting with no settings");
}

bool Settings::Save() {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : values_) j[k] = v;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  if (!WriteFileAtomically(path_, j.dump(2) + "\n")) {
    engine_.Log(path_ + ": settings not saved (" + std::strerror(errno) + ")");
    return false;
  }
  return true;
}

bool Settings::WriteFileAtomically(const std::string& path, const std::string& contents) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return false;
  }
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace wb
