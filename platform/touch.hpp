// On-screen touch controls: a direction pad, Submit, Cancel and Undo, and the scene's own UI buttons.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <SDL2/SDL_events.h>

#include "platform/camera.hpp"
#include "platform/engine.hpp"
#include "platform/input.hpp"

namespace wb {

class RenderContext;

class TouchControls : public System {
 public:
  explicit TouchControls(Engine& engine);

  // Shown on touch screens, once a finger has touched the screen, and when the configuration
  // asks; SetVisible overrides all three until SetAutomatic hands back to them.
  bool visible() const;
  void SetVisible(bool on);
  void SetAutomatic() { forced_.reset(); }
  // Size in pixels that the controls are laid out on (the window's drawing area).
  void SetScreenSize(int w, int h);
  int screenWidth() const { return screenW_; }
  int screenHeight() const { return screenH_; }

  // Pointers in screen pixels; every finger, and the mouse, has its own id. A pointer that
  // lands on no control is a swipe (a slide past a threshold: one step its way) or, without a
  // pad and with no choice up, a tap (Submit); either is held until a frame ready for it takes it.
  static constexpr int64_t kMouseId = INT64_MIN;
  bool PointerDown(int64_t id, float x, float y);  // true when it landed on a control
  bool PointerMove(int64_t id, float x, float y);
  bool PointerUp(int64_t id);
  void ReleaseAll();

  // Finger and mouse events; pixel and window sizes map window points to pixels.
  // True when the event belonged to the controls.
  bool HandleEvent(const SDL_Event& e, int pixelW, int pixelH, int windowW, int windowH);

  void Draw(RenderContext& ctx);
  void Late(float dt) override;

  struct Key {
    Button button;
    float x, y, r;
    const char* label;
  };
  // Landscape screens keep the pad and keys in columns beside the board; squarer ones in a
  // band under it, whichever leaves the larger board. `free` is the rest of the screen. While the
  // camera shows a screen of its own (a dialogue) only Cancel shows: a tap confirms, a swipe steers.
  enum class Arrangement { Sides, Bottom, Screen };
  struct Layout {
    Arrangement arrangement = Arrangement::Sides;
    float padX = 0, padY = 0, padR = 0;
    std::array<Key, 3> keys{};  // restart and hint are the level's own controls (UIButton)
    PixelRect free;
  };
  Layout LayoutFor(int w, int h) const;

 private:
  struct Pointer {
    int64_t id;
    int control;  // 0: the pad, 1..n: keys[control - 1], kSceneButton: `button`, kSwipeArea
    float x, y;
    ObjectRef button;
    float startX, startY;
  };
  static constexpr int kSceneButton = 100;
  static constexpr int kSwipeArea = 101;
  struct Pulse {
    int h = 0, v = 0;
    bool submit = false;
    int frames = 0;  // 0: none
  };
  void Apply();
  int Hit(const Layout& l, float x, float y) const;
  // The topmost active UIButton under the point, or null.
  GameObject* SceneButtonAt(float x, float y) const;
  bool OnSceneButton(const Pointer& p) const;
  // A tappable button of the scene's own that feeds no input (a choice) waits: a tap beside it
  // must not confirm whatever is highlighted.
  bool ChoiceShown() const;
  Engine& engine_;
  std::optional<bool> forced_;
  bool touchSeen_ = false;
  int screenW_, screenH_;
  std::vector<Pointer> pointers_;
  int padH_ = 0, padV_ = 0;
  std::array<bool, std::tuple_size_v<decltype(Layout::keys)>> keyHeld_{};
  Pulse pulse_;
};

}  // namespace wb
