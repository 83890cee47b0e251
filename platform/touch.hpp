// On-screen touch controls: a direction pad, Submit, Cancel and Undo, and the scene's own UI buttons.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <SDL2/SDL_events.h>

#include "platform/engine.hpp"
#include "platform/input.hpp"

namespace wb {

class RenderContext;

class TouchControls : public System {
 public:
  explicit TouchControls(Engine& engine);

  // Shown on touch screens and when the configuration asks; SetVisible overrides both.
  bool visible() const;
  void SetVisible(bool on);
  // Size in pixels that the controls are laid out on (the window's drawing area).
  void SetScreenSize(int w, int h);

  // Pointers in screen pixels; every finger, and the mouse, has its own id.
  static constexpr int64_t kMouseId = INT64_MIN;
  bool PointerDown(int64_t id, float x, float y);  // true when it landed on a control
  bool PointerMove(int64_t id, float x, float y);
  bool PointerUp(int64_t id);
  void ReleaseAll();

  // Finger and mouse events; pixel and window sizes map window points to pixels.
  // True when the event belonged to the controls.
  bool HandleEvent(const SDL_Event& e, int pixelW, int pixelH, int windowW, int windowH);

  void Draw(RenderContext& ctx);

  struct Key {
    Button button;
    float x, y, r;
    const char* label;
  };
  struct Layout {
    float padX = 0, padY = 0, padR = 0;
    std::array<Key, 3> keys{};  // restart and hint are the level's own controls (UIButton)
  };
  Layout LayoutFor(int w, int h) const;

 private:
  struct Pointer {
    int64_t id;
    int control;  // 0: the pad, 1..n: keys[control - 1], kSceneButton: `button`
    float x, y;
    ObjectRef button;
  };
  static constexpr int kSceneButton = 100;
  void Apply();
  int Hit(const Layout& l, float x, float y) const;
  // The topmost active UIButton under the point, or null.
  GameObject* SceneButtonAt(float x, float y) const;
  bool OnSceneButton(const Pointer& p) const;
  Engine& engine_;
  std::optional<bool> forced_;
  int screenW_, screenH_;
  std::vector<Pointer> pointers_;
  int padH_ = 0, padV_ = 0;
  std::array<bool, std::tuple_size_v<decltype(Layout::keys)>> keyHeld_{};
};

}  // namespace wb
