// Keyboard and game controller events of SDL mapped onto the virtual input layer.
//
// Keys are taken by position (scancodes, named as on a US layout), so the arrows / WASD block
// sits where the hand expects it on every layout. The state of every held key and of every
// controller is kept, and the axes and buttons are worked out from all of it at each event:
// opposite directions held together cancel out, and letting go of one of two keys (or pads)
// that push the same way keeps the direction.
#include "platform/sdl_input.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/input.hpp"

namespace wb {

namespace {

// Stick travel, in SDL's units (up to 32767), to engage a direction and to let go of it again.
// The gap between the two keeps a stick resting near the threshold from flickering.
constexpr int kStickPress = 16000;
constexpr int kStickRelease = 9000;

struct KeyBinding {
  SDL_Scancode key;
  enum { AxisH, AxisV, Btn } kind;
  int value;  // the axis direction, or the Button
};

constexpr KeyBinding kKeys[] = {
    {SDL_SCANCODE_LEFT, KeyBinding::AxisH, -1},
    {SDL_SCANCODE_A, KeyBinding::AxisH, -1},
    {SDL_SCANCODE_RIGHT, KeyBinding::AxisH, 1},
    {SDL_SCANCODE_D, KeyBinding::AxisH, 1},
    {SDL_SCANCODE_UP, KeyBinding::AxisV, 1},
    {SDL_SCANCODE_W, KeyBinding::AxisV, 1},
    {SDL_SCANCODE_DOWN, KeyBinding::AxisV, -1},
    {SDL_SCANCODE_S, KeyBinding::AxisV, -1},
    {SDL_SCANCODE_RETURN, KeyBinding::Btn, int(Button::Submit)},
    {SDL_SCANCODE_KP_ENTER, KeyBinding::Btn, int(Button::Submit)},
    {SDL_SCANCODE_SPACE, KeyBinding::Btn, int(Button::Submit)},
    {SDL_SCANCODE_Z, KeyBinding::Btn, int(Button::Submit)},
    {SDL_SCANCODE_ESCAPE, KeyBinding::Btn, int(Button::Cancel)},
    {SDL_SCANCODE_BACKSPACE, KeyBinding::Btn, int(Button::Cancel)},
    {SDL_SCANCODE_AC_BACK, KeyBinding::Btn, int(Button::Cancel)},  // Android's back key
    {SDL_SCANCODE_R, KeyBinding::Btn, int(Button::Restart)},
    {SDL_SCANCODE_H, KeyBinding::Btn, int(Button::Advice)},
    {SDL_SCANCODE_F3, KeyBinding::Btn, int(Button::Fire3)},
    {SDL_SCANCODE_U, KeyBinding::Btn, int(Button::Undo)},
};

struct PadBinding {
  SDL_GameControllerButton button;
  Button to;
};

constexpr PadBinding kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, Button::Submit},  {SDL_CONTROLLER_BUTTON_B, Button::Cancel},
    {SDL_CONTROLLER_BUTTON_START, Button::Cancel}, {SDL_CONTROLLER_BUTTON_Y, Button::Restart},
    {SDL_CONTROLLER_BUTTON_X, Button::Advice}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, Button::Undo},
};

struct Pad {
  SDL_JoystickID id = -1;
  bool opened = false;  // false for one whose events arrive without our opening it
  std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons{};
  int stickX = 0, stickY = 0;  // engaged direction of the left stick, -1, 0 or 1 (y upward)
};

int Sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Hysteresis: an engaged direction holds while the stick stays past the release travel.
int StickDirection(int engaged, int value) {
  if (engaged != 0 && value * engaged >= kStickRelease) return engaged;
  if (value >= kStickPress) return 1;
  if (value <= -kStickPress) return -1;
  return 0;
}

class Devices {
 public:
  ~Devices() { CloseAll(); }

  bool Handle(Input& input, const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        SDL_Scancode sc = ev.key.keysym.scancode;
        if (sc == SDL_SCANCODE_UNKNOWN) sc = SDL_GetScancodeFromKey(ev.key.keysym.sym);
        if (sc <= SDL_SCANCODE_UNKNOWN || sc >= SDL_NUM_SCANCODES) return false;
        if (!Bound(sc)) return false;
        keys_[sc] = ev.type == SDL_KEYDOWN;  // a tap quicker than a frame is latched by the input layer
        PushKeyboard(input);
        return true;
      }
      case SDL_WINDOWEVENT:
        // Keys let go while another window has focus never report their release here.
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          keys_.fill(false);
          PushKeyboard(input);
        }
        return false;
      case SDL_CONTROLLERDEVICEADDED:
        Open(ev.cdevice.which);
        return true;
      case SDL_CONTROLLERDEVICEREMOVED: {
        auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == ev.cdevice.which; });
        if (it != pads_.end()) {
          Close(*it);
          pads_.erase(it);
        }
        PushPads(input);
        return true;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        if (ev.cbutton.button >= SDL_CONTROLLER_BUTTON_MAX) return false;
        PadOf(ev.cbutton.which).buttons[ev.cbutton.button] = ev.type == SDL_CONTROLLERBUTTONDOWN;
        PushPads(input);
        return true;
      }
      case SDL_CONTROLLERAXISMOTION: {
        const int v = ev.caxis.value;
        if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
          Pad& p = PadOf(ev.caxis.which);
          p.stickX = StickDirection(p.stickX, v);
        } else if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
          Pad& p = PadOf(ev.caxis.which);
          p.stickY = StickDirection(p.stickY, -v);  // SDL's y grows downward
        } else {
          return false;
        }
        PushPads(input);
        return true;
      }
      default:
        return false;
    }
  }

  void OpenPresent() {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      Log(std::string("game controllers are not available: ") + SDL_GetError());
      return;
    }
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
      if (SDL_IsGameController(i)) Open(i);
  }

 private:
  static bool Bound(SDL_Scancode sc) {
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const KeyBinding& k) { return k.key == sc; });
  }

  void PushKeyboard(Input& input) const {
    int h[2] = {0, 0}, v[2] = {0, 0};  // held toward -1 and toward +1
    std::array<bool, int(Button::Count)> b{};
    for (const auto& k : kKeys) {
      if (!keys_[k.key]) continue;
      if (k.kind == KeyBinding::AxisH) h[k.value > 0] = 1;
      if (k.kind == KeyBinding::AxisV) v[k.value > 0] = 1;
      if (k.kind == KeyBinding::Btn) b[k.value] = true;
    }
    input.SetAxis(InputSource::Keyboard, Axis::Horizontal, h[1] - h[0]);
    input.SetAxis(InputSource::Keyboard, Axis::Vertical, v[1] - v[0]);
    for (int i = 0; i < int(Button::Count); ++i) input.SetButton(InputSource::Keyboard, Button(i), b[i]);
  }

  void PushPads(Input& input) const {
    int h = 0, v = 0;
    std::array<bool, int(Button::Count)> b{};
    for (const Pad& p : pads_) {
      // The d-pad decides when it is pressed; the stick otherwise.
      auto held = [&](SDL_GameControllerButton x) { return p.buttons[x] ? 1 : 0; };
      int dh = held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) - held(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
      int dv = held(SDL_CONTROLLER_BUTTON_DPAD_UP) - held(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      bool dpad = held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || held(SDL_CONTROLLER_BUTTON_DPAD_LEFT) ||
                  held(SDL_CONTROLLER_BUTTON_DPAD_UP) || held(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
      h += dpad ? dh : p.stickX;
      v += dpad ? dv : p.stickY;
      for (const auto& m : kPadButtons) b[int(m.to)] = b[int(m.to)] || p.buttons[m.button];
    }
    input.SetAxis(InputSource::Controller, Axis::Horizontal, Sign(h));
    input.SetAxis(InputSource::Controller, Axis::Vertical, Sign(v));
    for (int i = 0; i < int(Button::Count); ++i) input.SetButton(InputSource::Controller, Button(i), b[i]);
  }

  Pad& PadOf(SDL_JoystickID id) {
    for (Pad& p : pads_)
      if (p.id == id) return p;
    pads_.push_back(Pad{});
    pads_.back().id = id;
    return pads_.back();
  }

  void Open(int deviceIndex) {
    SDL_GameController* gc = SDL_GameControllerOpen(deviceIndex);
    if (!gc) {
      Log("game controller " + std::to_string(deviceIndex) + " could not be opened: " + SDL_GetError());
      return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    Pad& p = PadOf(id);
    if (p.opened)
      SDL_GameControllerClose(gc);  // already open: opening again only added a reference
    else
      p.opened = true;
  }

  // Handles are looked up by instance id, never kept: once SDL's controller subsystem has shut
  // down it frees them itself, and ids are not reused after it starts again.
  static void Close(const Pad& p) {
    if (!p.opened || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    if (SDL_GameController* gc = SDL_GameControllerFromInstanceID(p.id)) SDL_GameControllerClose(gc);
  }

  void CloseAll() {
    for (const Pad& p : pads_) Close(p);
    pads_.clear();
  }

  std::array<bool, SDL_NUM_SCANCODES> keys_{};
  std::vector<Pad> pads_;
};

// One set of device state per engine, so a new engine starts with nothing held.
class DeviceState : public System {
 public:
  explicit DeviceState(Engine&) {}
  Devices devices;
};
WB_SYSTEM(DeviceState, 1)

Devices& DevicesFor(const Input& input) { return input.engine().Service<DeviceState>().devices; }

}  // namespace

bool HandleDeviceEvent(Input& input, const SDL_Event& event) { return DevicesFor(input).Handle(input, event); }

void OpenControllers(Input& input) { DevicesFor(input).OpenPresent(); }

}  // namespace wb
