// The game window: creation, the event pump and frame pacing for the main loop.
//
//   wb::Engine engine(config);            // config.headless = false
//   wb::Window window(engine);            // declared after the engine, so it closes first
//   if (!window.Open("Willbound")) ...    // logs why
//   while (window.PumpEvents()) engine.Frame(window.PaceFrame());
#pragma once
#include <cstdint>
#include <string>

#include "platform/engine.hpp"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace wb {

// What the game wants of the window it runs in, for code that has no window to hand (the
// options): the window follows `fullscreen` as each frame begins and writes its own toggles
// (F11, Alt+Enter) back into it. Without a window it is only remembered.
class DisplayMode : public System {
 public:
  explicit DisplayMode(Engine&) {}
  bool fullscreen = false;
};

class Window {
 public:
  explicit Window(Engine& engine);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // A resizable, high-DPI window of the configured size with a hardware renderer, or the
  // software one when there is none. False, with a log line, on failure.
  bool Open(const std::string& title);
  void Close();
  bool isOpen() const { return window_ != nullptr; }

  // Handles every waiting event: quit, resize, fullscreen keys (F11, Alt+Enter), minimise,
  // touch and mouse for the touch controls, and the rest for keyboard and controllers.
  // While minimised it sleeps in here. False once the game should end.
  bool PumpEvents();
  // One event, as PumpEvents handles it.
  void HandleEvent(const SDL_Event& e);

  // Waits out the rest of the frame (vertical sync, or the target frame rate, or the display
  // rate when neither is set) and returns the unscaled frame time, at most a third of a second.
  float PaceFrame();
  // Frames per second the pacing aims at (0: the renderer's vertical sync alone).
  int PacingRate() const;

  void SetFullscreen(bool on);
  bool fullscreen() const;
  bool minimized() const { return minimized_; }
  bool softwareRenderer() const { return software_; }
  void PixelSize(int& w, int& h) const;
  SDL_Window* sdl() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }

 private:
  void ApplyVSync();
  void UpdateScreenSize();
  Engine& engine_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool software_ = false;
  bool minimized_ = false;
  bool quit_ = false;
  bool resetClock_ = true;
  int vsyncApplied_ = -1;
  bool fullscreenAsked_ = false;  // what DisplayMode held when last followed
  uint64_t lastFrame_ = 0;
  double nextFrame_ = 0;  // counter ticks
  uint32_t subsystems_ = 0;
};

}  // namespace wb
