// The virtual input layer: the union of all sources, and the smoothed axes.
#include "platform/input.hpp"

#include <cmath>

namespace wb {

namespace {
constexpr float kAxisSpeed = 3.f;  // units per second toward the raw value, and back to rest
constexpr const char* kAxisNames[] = {"Horizontal", "Vertical"};
constexpr const char* kButtonNames[] = {"Submit", "Cancel", "Restart", "Advice", "Fire3", "Undo"};
}  // namespace

WB_SYSTEM(Input, 0)

Input& Input::Get() { return Engine::Current().Service<Input>(); }

void Input::SetAxis(InputSource src, Axis a, int value) {
  const int v = value > 0 ? 1 : (value < 0 ? -1 : 0);
  int& now = axisBySource_[int(src)][int(a)];
  if (v != 0 && v != now) axisLatch_[int(src)][int(a)] = v;  // a source restating what it holds presses nothing
  now = v;
  if (v != 0 && src != InputSource::Script) lastDevice_ = src;
}

void Input::SetButton(InputSource src, Button b, bool held) {
  bool& now = buttonBySource_[int(src)][int(b)];
  if (held && !now) buttonLatch_[int(src)][int(b)] = true;
  now = held;
  if (held && src != InputSource::Script) lastDevice_ = src;
}

void Input::ReleaseAll(InputSource src) {
  axisBySource_[int(src)] = {};
  buttonBySource_[int(src)] = {};
}

void Input::Sample(float dt) {
  const bool directionsTaken = readyThisFrame_[int(InputKind::Directions)];
  readyLastFrame_ = readyThisFrame_;
  readyThisFrame_ = {};
  focusLost_ = focusLostPending_;
  focusLostPending_ = false;
  was_ = held_;
  for (int b = 0; b < int(Button::Count); ++b) {
    bool h = false;
    for (int s = 0; s < int(InputSource::Count); ++s) h = h || buttonBySource_[s][b] || buttonLatch_[s][b];
    held_[b] = h;
  }
  const std::array<int, int(Axis::Count)> before = raw_;
  for (int a = 0; a < int(Axis::Count); ++a) {
    int sum = 0;
    for (int s = 0; s < int(InputSource::Count); ++s)
      sum += axisBySource_[s][a] != 0 ? axisBySource_[s][a] : axisLatch_[s][a];
    raw_[a] = sum > 0 ? 1 : (sum < 0 ? -1 : 0);  // opposite sources cancel out
  }
  axisLatch_ = {};
  buttonLatch_ = {};
  Buffer(directionsTaken, before, dt);
  for (int a = 0; a < int(Axis::Count); ++a) {
    const int raw = raw_[a];
    float& v = smooth_[a];
    const float step = kAxisSpeed * dt;
    if (raw == 0) {
      // Back to rest; exactly 0 only once it gets there.
      v = std::abs(v) <= step ? 0.f : v - std::copysign(step, v);
    } else {
      if (v * raw < 0) v = 0;  // a reversal snaps through zero first
      v += raw * step;
      if (std::abs(v) > 1) v = static_cast<float>(raw);
    }
  }
}

// The one-move buffer. A frame after one where directions were taken with none held is where a
// turn can start: a kept press is delivered there unless a direction is held anyway; one held in
// the frame that took directions has had its turn. Scripted moves are only pressed in frames
// after one taking them, so they are never kept and run exactly as before.
void Input::Buffer(bool directionsTaken, const std::array<int, int(Axis::Count)>& before, float dt) {
  auto none = [](const std::array<int, int(Axis::Count)>& r) { return r[0] == 0 && r[1] == 0; };
  if (buffered_.value != 0) {
    if (directionsTaken) {
      if (none(before) && none(raw_)) raw_[int(buffered_.axis)] = buffered_.value;
      buffered_ = {};
    } else if ((buffered_.age += dt) > kBufferWindow) {
      buffered_ = {};
    }
  }
  if (directionsTaken) return;
  for (int a = 0; a < int(Axis::Count); ++a)
    if (raw_[a] != 0 && raw_[a] != before[a]) buffered_ = {Axis(a), raw_[a], 0.f};
}

bool Input::AxisFromName(std::string_view name, Axis& out) {
  for (int i = 0; i < int(Axis::Count); ++i)
    if (name == kAxisNames[i]) {
      out = Axis(i);
      return true;
    }
  return false;
}

bool Input::ButtonFromName(std::string_view name, Button& out) {
  for (int i = 0; i < int(Button::Count); ++i)
    if (name == kButtonNames[i]) {
      out = Button(i);
      return true;
    }
  return false;
}

const char* Input::Name(Axis a) { return kAxisNames[int(a)]; }
const char* Input::Name(Button b) { return kButtonNames[int(b)]; }

const char* Input::Name(InputKind k) {
  switch (k) {
    case InputKind::Directions: return "directions";
    case InputKind::Submit: return "Submit";
    case InputKind::Cancel: return "Cancel, Restart or Advice";
    case InputKind::Count: break;
  }
  return "?";
}

InputKind Input::KindOf(Axis) { return InputKind::Directions; }

InputKind Input::KindOf(Button b) {
  switch (b) {
    case Button::Submit: return InputKind::Submit;
    case Button::Cancel:
    case Button::Restart:
    case Button::Advice:
    case Button::Fire3: return InputKind::Cancel;
    case Button::Undo: return InputKind::Directions;
    case Button::Count: break;
  }
  return InputKind::Cancel;
}

}  // namespace wb
