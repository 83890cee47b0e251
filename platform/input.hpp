// The virtual input layer: named axes and buttons fed by devices, touch controls and scripts.
#pragma once
#include <array>
#include <string_view>

#include "platform/engine.hpp"

namespace wb {

enum class Axis { Horizontal, Vertical, Count };
enum class Button { Submit, Cancel, Restart, Advice, Fire3, Undo, Count };

// What a behaviour can be waiting for, for scripted runs: a move on the board or in a list, a
// confirm, or the buttons that stay live beside play (Cancel, Restart, Advice, Fire3). Undo waits
// for the board as a direction does: a turn still running would refuse it.
enum class InputKind { Directions, Submit, Cancel, Count };

// Which feeds a value: devices and scripts are kept apart so that one releasing does not
// cancel another still holding.
enum class InputSource { Keyboard, Controller, Touch, Script, Count };

class Input : public System {
 public:
  explicit Input(Engine& e) : engine_(e) {}
  Engine& engine() const { return engine_; }

  // Sources report their state; the frame's value is the union of all sources. A press let go
  // again before the next Sample still counts as held in that frame, so no tap is lost to a
  // slow frame.
  void SetAxis(InputSource src, Axis a, int value);  // -1, 0 or 1
  void SetButton(InputSource src, Button b, bool held);
  void ReleaseAll(InputSource src);

  // The window lost focus or the app went to the background; seen in the next frame.
  void ReportFocusLost() { focusLostPending_ = true; }
  bool FocusLost() const { return focusLost_; }

  // A direction pressed while nobody took directions (a turn still running) and at most this
  // long before someone does again is held in the first frame after that.
  static constexpr float kBufferWindow = 0.1f;

  // Read by behaviours.
  int GetAxisRaw(Axis a) const { return raw_[int(a)]; }
  float GetAxis(Axis a) const { return smooth_[int(a)]; }
  bool GetButton(Button b) const { return held_[int(b)]; }
  bool GetButtonDown(Button b) const { return held_[int(b)] && !was_[int(b)]; }
  // The device that last moved an axis or pressed a button (scripts aside); Count before any.
  InputSource lastDevice() const { return lastDevice_; }

  // A behaviour that would act on this kind of input this frame says so; the --moves script
  // presses a token only once the game was ready for its kind. Kinds are apart so that a button
  // that is always live never lets a scripted direction land in the middle of a turn.
  void MarkReady(InputKind k) { readyThisFrame_[int(k)] = true; }
  bool ReadyLastFrame(InputKind k) const { return readyLastFrame_[int(k)]; }
  // Marked since the last Sample: read by scripts between frames.
  bool ReadyPending(InputKind k) const { return readyThisFrame_[int(k)]; }

  // Called by the engine at the start of a frame with the unscaled frame time.
  void Sample(float dt);

  static Input& Get();
  static bool AxisFromName(std::string_view name, Axis& out);
  static bool ButtonFromName(std::string_view name, Button& out);
  static const char* Name(Axis a);
  static const char* Name(Button b);
  static const char* Name(InputKind k);
  static InputKind KindOf(Axis a);
  static InputKind KindOf(Button b);

 private:
  void Buffer(bool directionsTaken, const std::array<int, int(Axis::Count)>& before, float dt);
  Engine& engine_;
  std::array<std::array<int, int(Axis::Count)>, int(InputSource::Count)> axisBySource_{};
  std::array<std::array<bool, int(Button::Count)>, int(InputSource::Count)> buttonBySource_{};
  // Pressed since the last Sample, whether or not still held: the latest direction, and buttons.
  std::array<std::array<int, int(Axis::Count)>, int(InputSource::Count)> axisLatch_{};
  std::array<std::array<bool, int(Button::Count)>, int(InputSource::Count)> buttonLatch_{};
  struct Buffered {
    Axis axis = Axis::Horizontal;
    int value = 0;  // 0: nothing kept
    float age = 0;
  } buffered_;
  bool focusLostPending_ = false, focusLost_ = false;
  std::array<int, int(Axis::Count)> raw_{};
  std::array<float, int(Axis::Count)> smooth_{};
  std::array<bool, int(Button::Count)> held_{}, was_{};
  std::array<bool, int(InputKind::Count)> readyThisFrame_{}, readyLastFrame_{};
  InputSource lastDevice_ = InputSource::Count;
};

}  // namespace wb
