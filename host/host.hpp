// The host application the game runs in: one interface, with the desktop and test hosts.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

// The game's side of a host activity: a method called by name with no, one or three texts.
// Every call is fire-and-forget; answers come back as messages to scene objects by name
// (platform/message.hpp). An Android build puts a JNI host here (host/jni/android_host.hpp),
// which calls the activity's method of that name.
class Host {
 public:
  virtual ~Host() = default;
  // False when the host could not take the call (no such method, the host threw); the host
  // has said why in the log.
  virtual bool Call(const std::string& method, const std::vector<std::string>& args) = 0;
  // Called once a frame on the game's thread: a host whose answers arrive on another thread
  // hands them to the message call here.
  virtual void Deliver() {}
};

// This build's host: no adverts; the hint video rewards at once; the support mail, more-games
// and privacy-policy addresses come from a packaged host file, where "-1" hides the element.
class DesktopHost : public Host {
 public:
  explicit DesktopHost(Engine& engine, std::string file = "host/desktop.json")
      : engine_(engine), file_(std::move(file)) {}
  bool Call(const std::string& method, const std::vector<std::string>& args) override;
  // The host file's answer under `key` ("email", "moreGames", "policy"); "-1" when the file or
  // the key is missing or wrong, which the log tells once.
  std::string Answer(const std::string& key);

 private:
  Engine& engine_;
  std::string file_;
  std::optional<std::vector<std::pair<std::string, std::string>>> answers_;
};

// Records every call for tests; `onCall` may answer like a host would.
class RecordingHost : public Host {
 public:
  struct Record {
    std::string method;
    std::vector<std::string> args;
  };
  bool Call(const std::string& method, const std::vector<std::string>& args) override {
    calls.push_back({method, args});
    if (onCall) onCall(calls.back());
    return !failing.count(method);
  }
  size_t Count(const std::string& method) const {
    size_t n = 0;
    for (const Record& r : calls) n += r.method == method;
    return n;
  }
  std::vector<Record> calls;
  std::function<void(const Record&)> onCall;
  std::set<std::string> failing;  // methods whose calls fail
};

// Which host the engine talks to: the desktop host unless one is put in its place.
class HostBridge : public System {
 public:
  explicit HostBridge(Engine& e);
  Host& host() { return *host_; }
  void Use(std::unique_ptr<Host> h) { host_ = std::move(h); }
  static HostBridge& Of(Engine& e) { return e.Service<HostBridge>(); }
  void Late(float) override { host_->Deliver(); }

 private:
  std::unique_ptr<Host> host_;
};

}  // namespace wb
