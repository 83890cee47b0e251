// The game window on SDL: renderer choice, event pump, fullscreen, minimise and frame pacing.
#include "platform/window.hpp"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>

#include "platform/asset_files.hpp"
#include "platform/input.hpp"
#include "platform/render.hpp"
#include "platform/render_context.hpp"
#include "platform/sdl_input.hpp"
#include "platform/svg_raster.hpp"
#include "platform/touch.hpp"

namespace wb {

WB_SYSTEM(DisplayMode, 2)

namespace {
constexpr float kMaxFrameTime = 1.f / 3.f;  // a stall (a drag, a breakpoint) is not a jump in game time
constexpr int kFallbackRate = 60;
}  // namespace

Window::Window(Engine& engine) : engine_(engine) {}

Window::~Window() { Close(); }

bool Window::Open(const std::string& title) {
  if (window_) return true;
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches reach the controls once, as fingers
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The desktop matches the window to the game's menu entry and icon by this name. SDL reads
  // it from the environment only; a player's own setting is kept.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", WB_APP_ID, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", WB_APP_ID, 0);
  // Android's Back reaches the game as a key (Cancel) instead of closing the activity.
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    engine_.Log(std::string("window: video does not start: ") + SDL_GetError());
    return false;
  }
  subsystems_ = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
    subsystems_ |= SDL_INIT_GAMECONTROLLER;
  else
    engine_.Log(std::string("window: no game controller support: ") + SDL_GetError());

  int w = engine_.config().width > 0 ? engine_.config().width : 1280;
  int h = engine_.config().height > 0 ? engine_.config().height : 720;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    engine_.Log(std::string("window: cannot be created: ") + SDL_GetError());
    Close();
    return false;
  }
  // The title bar and the task switcher show the icon also where no menu entry is installed.
  if (auto svg = engine_.assets().Read("desktop/willbound.svg"))
    if (SDL_Surface* icon = RasteriseSvg(*svg, 64, 1)) {
      SDL_SetWindowIcon(window_, icon);
      SDL_FreeSurface(icon);
    }
  bool vsync = engine_.time().vSyncCount > 0;
  // Drawn in software (chosen, or for want of anything else), a frame goes to the screen as it
  // is. Left to itself SDL hands it to a GL texture each frame, which on a machine without a
  // graphics card is a second software rasteriser: at 1920x1080 that alone missed the frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
  if (!renderer_) {
    engine_.Log(std::string("window: no hardware renderer (") + SDL_GetError() + "); drawing in software");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer_) {
    engine_.Log(std::string("window: no renderer at all: ") + SDL_GetError());
    Close();
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  vsyncApplied_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  engine_.Service<Graphics>().AttachWindow(renderer_);
  if (subsystems_ & SDL_INIT_GAMECONTROLLER)
    if (auto* input = engine_.ServiceOrNull<Input>()) OpenControllers(*input);
  UpdateScreenSize();
  resetClock_ = true;
  minimized_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
  return true;
}

void Window::Close() {
  if (auto* g = engine_.ServiceOrNull<Graphics>(); g && g->windowContext() && g->windowContext()->sdl() == renderer_)
    g->DetachWindow();
  if (auto* t = engine_.ServiceOrNull<TouchControls>()) t->ReleaseAll();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  if (subsystems_) SDL_QuitSubSystem(subsystems_);
  subsystems_ = 0;
}

void Window::PixelSize(int& w, int& h) const {
  w = h = 0;
  if (renderer_ && SDL_GetRendererOutputSize(renderer_, &w, &h) == 0) return;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
}

void Window::UpdateScreenSize() {
  int w, h;
  PixelSize(w, h);
  if (auto* t = engine_.ServiceOrNull<TouchControls>()) t->SetScreenSize(w, h);
}

bool Window::fullscreen() const { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void Window::SetFullscreen(bool on) {
  if (!window_) return;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    engine_.Log(std::string("window: fullscreen toggle failed: ") + SDL_GetError());
  fullscreenAsked_ = on;
  if (auto* d = engine_.ServiceOrNull<DisplayMode>()) d->fullscreen = on;
  UpdateScreenSize();
}

void Window::HandleEvent(const SDL_Event& e) {
  auto* touch = engine_.ServiceOrNull<TouchControls>();
  auto* input = engine_.ServiceOrNull<Input>();
  auto pause = [&] {
    minimized_ = true;
    if (touch) touch->ReleaseAll();
  };
  auto resume = [&] {
    if (minimized_) resetClock_ = true;
    minimized_ = false;
  };
  switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      quit_ = true;
      return;
    case SDL_APP_WILLENTERBACKGROUND:
      pause();
      if (input) input->ReportFocusLost();
      return;
    case SDL_APP_DIDENTERFOREGROUND:
      resume();
      return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          pause();
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
          resume();
          UpdateScreenSize();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          UpdateScreenSize();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (touch) touch->ReleaseAll();
          if (input) {
            HandleDeviceEvent(*input, e);  // keys let go elsewhere never report their release
            input->ReportFocusLost();
          }
          break;
        default:
          break;
      }
      return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // Textures are gone; the caches fill again on the next frame.
      if (renderer_) engine_.Service<Graphics>().AttachWindow(renderer_);
      return;
    case SDL_KEYDOWN: {
      SDL_Keycode k = e.key.keysym.sym;
      bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
      if (k == SDLK_F11 || (enter && (e.key.keysym.mod & KMOD_ALT))) {
        if (!e.key.repeat) SetFullscreen(!fullscreen());
        return;
      }
      if (k == SDLK_F12) {
        int w, h;
        PixelSize(w, h);
        if (!e.key.repeat) SaveScreenshotToPictures(engine_, w, h);
        return;
      }
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
      if (touch && window_) {
        int pw, ph, ww, wh;
        PixelSize(pw, ph);
        SDL_GetWindowSize(window_, &ww, &wh);
        if (touch->HandleEvent(e, pw, ph, ww, wh)) return;
      }
      break;
    default:
      break;
  }
  if (input) HandleDeviceEvent(*input, e);
}

bool Window::PumpEvents() {
  // Asked once per change: a toggle that fails is not tried again every frame.
  if (auto* d = engine_.ServiceOrNull<DisplayMode>(); d && d->fullscreen != fullscreenAsked_) SetFullscreen(d->fullscreen);
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e);
  // Minimised: no frames at all, and no busy waiting, until the window comes back.
  while (minimized_ && !quit_ && !engine_.quitRequested())
    if (SDL_WaitEventTimeout(&e, 250)) HandleEvent(e);
  return !quit_ && !engine_.quitRequested();
}

void Window::ApplyVSync() {
  if (!renderer_) return;
  int want = engine_.time().vSyncCount > 0 ? 1 : 0;
  if (want == vsyncApplied_) return;
  SDL_RenderSetVSync(renderer_, want);  // unsupported by some renderers; the pacing covers them
  vsyncApplied_ = want;
}

int Window::PacingRate() const {
  const TimeState& t = engine_.time();
  int refresh = kFallbackRate;
  SDL_DisplayMode mode{};
  if (window_ && SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) refresh = mode.refresh_rate;
  if (t.vSyncCount > 0) {
    // Hardware vertical sync waits in Present; the cap only catches drivers that do not wait.
    if (t.vSyncCount == 1 && !software_ && vsyncApplied_ == 1) return refresh + refresh / 2;
    return std::max(1, refresh / t.vSyncCount);
  }
  if (t.targetFrameRate > 0) return t.targetFrameRate;
  return refresh;
}

float Window::PaceFrame() {
  ApplyVSync();
  const double freq = double(SDL_GetPerformanceFrequency());
  uint64_t now = SDL_GetPerformanceCounter();
  int rate = PacingRate();
  if (resetClock_) {
    resetClock_ = false;
    lastFrame_ = now;
    nextFrame_ = double(now);
    return 1.f / float(rate > 0 ? std::min(rate, 240) : kFallbackRate);
  }
  if (rate > 0) {
    double period = freq / rate;
    nextFrame_ += period;
    if (nextFrame_ < double(now) - period) nextFrame_ = double(now);  // far behind: no rush to catch up
    double leftMs = (nextFrame_ - double(now)) * 1000.0 / freq;
    // Whole milliseconds only: waking a little early is made up by the next frame's deadline.
    if (leftMs >= 1) SDL_Delay(Uint32(leftMs));
    now = SDL_GetPerformanceCounter();
  }
  float dt = float(double(now - lastFrame_) / freq);
  lastFrame_ = now;
  return std::clamp(dt, 0.f, kMaxFrameTime);
}

}  // namespace wb
