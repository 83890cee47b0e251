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
  axisBySource_[int(src)][int(a)] = value > 0 ? 1 : (value < 0 ? -1 : 0);
  if (value != 0 && src != InputSource::Script) lastDevice_ = src;
}

void Input::SetButton(InputSource src, Button b, bool held) {
  buttonBySource_[int(src)][int(b)] = held;
  if (held && src != InputSource::Script) lastDevice_ = src;
}

void Input::ReleaseAll(InputSource src) {
  axisBySource_[int(src)] = {};
  buttonBySource_[int(src)] = {};
}

void Input::Sample(float dt) {
  readyLastFrame_ = readyThisFrame_;
  readyThisFrame_ = {};
  was_ = held_;
  for (int b = 0; b < int(Button::Count); ++b) {
    bool h = false;
    for (auto& src : buttonBySource_) h = h || src[b];
    held_[b] = h;
  }
  for (int a = 0; a < int(Axis::Count); ++a) {
    int sum = 0;
    for (auto& src : axisBySource_) sum += src[a];
    int raw = sum > 0 ? 1 : (sum < 0 ? -1 : 0);  // opposite sources cancel out
    raw_[a] = raw;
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
