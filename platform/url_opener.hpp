// Opening a web or mail address in the system's browser, or recording it where there is none.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

// Windowed runs hand the address to the system (SDL_OpenURL); headless runs only record it,
// so tests and scripted runs never start a browser.
class UrlOpener : public System {
 public:
  explicit UrlOpener(Engine& e) : engine_(e) {}
  void Open(const std::string& url);
  const std::vector<std::string>& opened() const { return opened_; }
  static UrlOpener& Of(Engine& e) { return e.Service<UrlOpener>(); }

 private:
  Engine& engine_;
  std::vector<std::string> opened_;
};

}  // namespace wb
