// Addresses opened through SDL on a desktop, recorded when headless.
#include "platform/url_opener.hpp"

#include <SDL2/SDL.h>

namespace wb {

WB_SYSTEM(UrlOpener, 3)

void UrlOpener::Open(const std::string& url) {
  opened_.push_back(url);
  if (engine_.config().headless) return;
  if (SDL_OpenURL(url.c_str()) != 0) engine_.Log("cannot open " + url + ": " + SDL_GetError());
}

}  // namespace wb
