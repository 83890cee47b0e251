// The desktop host's answers, read from its packaged file, and the engine's host slot.
#include "host/host.hpp"

#include <nlohmann/json.hpp>

#include "platform/asset_files.hpp"
#include "platform/message.hpp"
#include "platform/url_opener.hpp"

#ifdef __ANDROID__
#include <SDL2/SDL_system.h>

#include "host/jni/android_host.hpp"
#endif

namespace wb {

WB_SYSTEM(HostBridge, 4)

HostBridge::HostBridge(Engine& e) {
#ifdef __ANDROID__
  // In the APK the activity is the host.
  JavaVM* vm = nullptr;
  if (auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv()); env && env->GetJavaVM(&vm) == JNI_OK) {
    host_ = std::make_unique<JniHost>(e, vm);
    return;
  }
  e.Log("host: no Java environment; the support mail and pages stay as the desktop host answers");
#endif
  host_ = std::make_unique<DesktopHost>(e);
}

std::string DesktopHost::Answer(const std::string& key) {
  if (!answers_) {
    answers_.emplace();
    const std::string where = engine_.AssetPath(file_);
    std::optional<std::string> bytes = engine_.assets().Read(file_);
    if (!bytes) {
      engine_.Log(where + ": cannot be read; the support mail and pages stay hidden");
    } else {
      nlohmann::json j = nlohmann::json::parse(*bytes, nullptr, false);
      if (!j.is_object()) {
        engine_.Log(where + ": not a JSON object; the support mail and pages stay hidden");
      } else {
        for (const char* k : {"email", "moreGames", "policy"}) {
          auto it = j.find(k);
          if (it == j.end() || !it->is_string())
            engine_.Log(where + ": \"" + k + "\" must be a text (an address, or \"-1\" to hide)");
          else
            answers_->push_back({k, it->get<std::string>()});
        }
      }
    }
  }
  for (auto& [k, v] : *answers_)
    if (k == key) return v;
  return "-1";
}

bool DesktopHost::Call(const std::string& method, const std::vector<std::string>& args) {
  Messages& messages = Messages::Of(engine_);
  if (method == "Tip") {
    // No advert to watch on desktop: the hint is the reward, given at once.
    messages.SendTo("pauseMenu", "giftTip");
    return true;
  }
  const char* key = method == "SetEmail" ? "email" : method == "SetMoreGame" ? "moreGames" : method == "SetPolicy" ? "policy" : nullptr;
  if (key && args.size() == 3) {
    OpArgs a;
    a.s = Answer(key);
    messages.SendTo(args[0], args[1], a);
    return true;
  }
  if (method == "MoreGame" || method == "Policy") {
    const std::string url = Answer(method == "MoreGame" ? "moreGames" : "policy");
    if (url != "-1") UrlOpener::Of(engine_).Open(url);
  }
  // Adverts, pause and exit calls: nothing to show on desktop.
  return true;
}

}  // namespace wb
