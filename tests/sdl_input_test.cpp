// Tests of the keyboard and game controller mapping onto the virtual input layer, fed synthetic SDL events.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/input.hpp"
#include "platform/sdl_input.hpp"
#include "tests/test_support.hpp"

using namespace wb;

namespace {

SDL_Event Key(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  return e;
}

SDL_Event PadButton(SDL_JoystickID pad, SDL_GameControllerButton b, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = pad;
  e.cbutton.button = uint8_t(b);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

SDL_Event Stick(SDL_JoystickID pad, SDL_GameControllerAxis axis, int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = pad;
  e.caxis.axis = uint8_t(axis);
  e.caxis.value = int16_t(value);
  return e;
}

SDL_Event Removed(SDL_JoystickID pad) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  e.cdevice.which = pad;
  return e;
}

class SdlInputTest : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  Engine engine{wbtest::FixtureConfig(std::string(WB_TEST_FIXTURES), data.path())};
  Input& input = engine.Service<Input>();

  // Feeds events, then runs the frame that samples them.
  void Feed(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& e : events) HandleDeviceEvent(input, e);
    engine.Frame(1.f / 60);
  }
  int H() const { return input.GetAxisRaw(Axis::Horizontal); }
  int V() const { return input.GetAxisRaw(Axis::Vertical); }
  bool Held(Button b) const { return input.GetButton(b); }
};

TEST_F(SdlInputTest, KeysMapOntoAxesAndButtons) {
  struct Case {
    SDL_Scancode key;
    int h, v;
    int button;  // -1: none
  };
  const Case cases[] = {
      {SDL_SCANCODE_LEFT, -1, 0, -1},   {SDL_SCANCODE_A, -1, 0, -1},
      {SDL_SCANCODE_RIGHT, 1, 0, -1},   {SDL_SCANCODE_D, 1, 0, -1},
      {SDL_SCANCODE_UP, 0, 1, -1},      {SDL_SCANCODE_W, 0, 1, -1},
      {SDL_SCANCODE_DOWN, 0, -1, -1},   {SDL_SCANCODE_S, 0, -1, -1},
      {SDL_SCANCODE_RETURN, 0, 0, int(Button::Submit)}, {SDL_SCANCODE_KP_ENTER, 0, 0, int(Button::Submit)},
      {SDL_SCANCODE_SPACE, 0, 0, int(Button::Submit)},  {SDL_SCANCODE_Z, 0, 0, int(Button::Submit)},
      {SDL_SCANCODE_ESCAPE, 0, 0, int(Button::Cancel)}, {SDL_SCANCODE_BACKSPACE, 0, 0, int(Button::Cancel)},
      {SDL_SCANCODE_R, 0, 0, int(Button::Restart)},     {SDL_SCANCODE_H, 0, 0, int(Button::Advice)},
      {SDL_SCANCODE_F3, 0, 0, int(Button::Fire3)},      {SDL_SCANCODE_U, 0, 0, int(Button::Undo)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    Feed({Key(c.key, true)});
    EXPECT_EQ(H(), c.h);
    EXPECT_EQ(V(), c.v);
    for (int b = 0; b < int(Button::Count); ++b) EXPECT_EQ(Held(Button(b)), b == c.button) << Input::Name(Button(b));
    Feed({Key(c.key, false)});
    EXPECT_EQ(H(), 0);
    EXPECT_EQ(V(), 0);
    for (int b = 0; b < int(Button::Count); ++b) EXPECT_FALSE(Held(Button(b))) << Input::Name(Button(b));
  }
  // Keys the game does not use are left to others.
  EXPECT_FALSE(HandleDeviceEvent(input, Key(SDL_SCANCODE_Q, true)));
  EXPECT_TRUE(HandleDeviceEvent(input, Key(SDL_SCANCODE_LEFT, false)));
}

TEST_F(SdlInputTest, HeldKeysCombine) {
  // Left and right together cancel out; letting one go leaves the other. (Pressed within one
  // frame, the first one counts for that frame as a tap would.)
  Feed({Key(SDL_SCANCODE_LEFT, true)});
  Feed({Key(SDL_SCANCODE_RIGHT, true)});
  EXPECT_EQ(H(), 0);
  Feed({Key(SDL_SCANCODE_RIGHT, false)});
  EXPECT_EQ(H(), -1);

  // Two keys of one direction: releasing one keeps the axis.
  Feed({Key(SDL_SCANCODE_A, true)});
  Feed({Key(SDL_SCANCODE_LEFT, false)});
  EXPECT_EQ(H(), -1);
  Feed({Key(SDL_SCANCODE_A, false)});
  EXPECT_EQ(H(), 0);

  // Same for buttons with two keys, and a repeat of a held key changes nothing.
  Feed({Key(SDL_SCANCODE_RETURN, true), Key(SDL_SCANCODE_SPACE, true)});
  SDL_Event repeat = Key(SDL_SCANCODE_SPACE, true);
  repeat.key.repeat = 1;
  Feed({Key(SDL_SCANCODE_RETURN, false), repeat});
  EXPECT_TRUE(Held(Button::Submit));
  Feed({Key(SDL_SCANCODE_SPACE, false)});
  EXPECT_FALSE(Held(Button::Submit));

  // Focus going elsewhere lets go of everything the keyboard held.
  Feed({Key(SDL_SCANCODE_UP, true), Key(SDL_SCANCODE_ESCAPE, true)});
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Feed({lost});
  EXPECT_EQ(V(), 0);
  EXPECT_FALSE(Held(Button::Cancel));
}

TEST_F(SdlInputTest, KeyboardAndControllerAreSeparateSources) {
  Feed({Key(SDL_SCANCODE_RIGHT, true), PadButton(3, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true)});
  Feed({Key(SDL_SCANCODE_RIGHT, false)});
  EXPECT_EQ(H(), 1);  // the pad still holds it
  Feed({PadButton(3, SDL_CONTROLLER_BUTTON_A, true), Key(SDL_SCANCODE_Z, true), Key(SDL_SCANCODE_Z, false)});
  EXPECT_TRUE(Held(Button::Submit));
}

TEST_F(SdlInputTest, ControllerButtonsAndDpad) {
  struct Case {
    SDL_GameControllerButton button;
    int h, v;
    int held;  // -1: none
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1, 0, -1}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1, 0, -1},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 1, -1},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, -1, -1},
      {SDL_CONTROLLER_BUTTON_A, 0, 0, int(Button::Submit)}, {SDL_CONTROLLER_BUTTON_B, 0, 0, int(Button::Cancel)},
      {SDL_CONTROLLER_BUTTON_START, 0, 0, int(Button::Cancel)}, {SDL_CONTROLLER_BUTTON_Y, 0, 0, int(Button::Restart)},
      {SDL_CONTROLLER_BUTTON_X, 0, 0, int(Button::Advice)}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, 0, int(Button::Undo)},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
    Feed({PadButton(0, c.button, true)});
    EXPECT_EQ(H(), c.h);
    EXPECT_EQ(V(), c.v);
    for (int b = 0; b < int(Button::Count); ++b) EXPECT_EQ(Held(Button(b)), b == c.held) << Input::Name(Button(b));
    Feed({PadButton(0, c.button, false)});
    EXPECT_EQ(H(), 0);
    EXPECT_EQ(V(), 0);
  }
  // B and Start both cancel: letting one go keeps it.
  Feed({PadButton(0, SDL_CONTROLLER_BUTTON_B, true), PadButton(0, SDL_CONTROLLER_BUTTON_START, true)});
  Feed({PadButton(0, SDL_CONTROLLER_BUTTON_B, false)});
  EXPECT_TRUE(Held(Button::Cancel));
  Feed({PadButton(0, SDL_CONTROLLER_BUTTON_START, false)});
  EXPECT_FALSE(Held(Button::Cancel));
}

TEST_F(SdlInputTest, StickHasADeadZoneWithHysteresis) {
  struct Step {
    int x, y;  // SDL's units, y downward
    int h, v;  // expected axes
  };
  // The stick engages past about half its travel and lets go below about a quarter.
  const Step steps[] = {
      {3000, -2500, 0, 0},    // resting drift reads 0
      {12000, 0, 0, 0},       // not far enough to engage
      {20000, 0, 1, 0},       // engaged
      {12000, 0, 1, 0},       // backing off, but still held
      {8000, 0, 0, 0},        // released below the lower mark
      {12000, 0, 0, 0},       // and needs the upper mark again
      {-32768, 0, -1, 0},     // full left
      {-12000, 0, -1, 0},
      {0, 32767, 0, -1},      // full down: the y axis is turned upward
      {0, -20000, 0, 1},
      {0, -10000, 0, 1},
      {0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.x) + ", " + std::to_string(s.y));
    Feed({Stick(1, SDL_CONTROLLER_AXIS_LEFTX, s.x), Stick(1, SDL_CONTROLLER_AXIS_LEFTY, s.y)});
    EXPECT_EQ(H(), s.h);
    EXPECT_EQ(V(), s.v);
  }
  // The d-pad speaks over the stick while pressed; the right stick and triggers are not used.
  Feed({Stick(1, SDL_CONTROLLER_AXIS_LEFTX, 30000), PadButton(1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true)});
  EXPECT_EQ(H(), -1);
  Feed({PadButton(1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false)});
  EXPECT_EQ(H(), 1);
  EXPECT_FALSE(HandleDeviceEvent(input, Stick(1, SDL_CONTROLLER_AXIS_RIGHTX, 30000)));
}

TEST_F(SdlInputTest, RemovedControllerReleasesWhatItHeld) {
  // Two pads push the same way; pulling one out leaves the other's.
  Feed({PadButton(4, SDL_CONTROLLER_BUTTON_A, true), Stick(4, SDL_CONTROLLER_AXIS_LEFTX, 30000),
        PadButton(5, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true), PadButton(5, SDL_CONTROLLER_BUTTON_Y, true)});
  EXPECT_TRUE(Held(Button::Submit));
  EXPECT_TRUE(Held(Button::Restart));
  EXPECT_EQ(H(), 1);
  Feed({Removed(5)});
  EXPECT_EQ(H(), 1);
  EXPECT_FALSE(Held(Button::Restart));
  EXPECT_TRUE(Held(Button::Submit));
  Feed({Removed(4)});
  EXPECT_EQ(H(), 0);
  EXPECT_FALSE(Held(Button::Submit));
  // A pad that comes back starts with nothing held.
  Feed({PadButton(4, SDL_CONTROLLER_BUTTON_X, true)});
  EXPECT_TRUE(Held(Button::Advice));
  EXPECT_FALSE(Held(Button::Submit));
}

TEST_F(SdlInputTest, EachEngineStartsWithNothingHeld) {
  Feed({Key(SDL_SCANCODE_LEFT, true), PadButton(2, SDL_CONTROLLER_BUTTON_A, true)});
  wbtest::TempDir d;
  Engine other(wbtest::FixtureConfig(std::string(WB_TEST_FIXTURES), d.path()));
  Input& in = other.Service<Input>();
  HandleDeviceEvent(in, Key(SDL_SCANCODE_RIGHT, true));
  HandleDeviceEvent(in, PadButton(2, SDL_CONTROLLER_BUTTON_A, false));
  other.Frame(1.f / 60);
  EXPECT_EQ(in.GetAxisRaw(Axis::Horizontal), 1);  // no left left over from the first engine
  EXPECT_FALSE(in.GetButton(Button::Submit));
}

// A virtual controller through SDL's own game controller layer: plugged in, pressed, pulled out.
TEST_F(SdlInputTest, HotPluggedVirtualController) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no controller subsystem: " << SDL_GetError();
  struct Quit {
    ~Quit() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
  } quit;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  if (device < 0) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
  auto pump = [&] {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleDeviceEvent(input, e);
    engine.Frame(1.f / 60);
  };
  pump();  // the added event opens it
  SDL_Joystick* joy = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
  ASSERT_NE(joy, nullptr) << "the controller was not opened on its added event";
  ASSERT_NE(SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(joy)), nullptr);

  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, -30000);
  pump();
  EXPECT_TRUE(Held(Button::Submit));
  EXPECT_EQ(H(), -1);

  const SDL_JoystickID id = SDL_JoystickInstanceID(joy);
  SDL_JoystickDetachVirtual(device);
  pump();
  EXPECT_FALSE(Held(Button::Submit));
  EXPECT_EQ(H(), 0);
  EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr) << "the removed controller was not closed";

  // One already plugged in when the window starts is opened without waiting for its event.
  const int second = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(second, 0);
  OpenControllers(input);
  EXPECT_NE(SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(second)), nullptr);
  pump();  // its added event arrives later and changes nothing
  EXPECT_FALSE(Held(Button::Submit));
  SDL_JoystickDetachVirtual(second);
  pump();
}

}  // namespace

// A key pressed and let go between two frames is one frame held, not lost; a key held across
// frames lets go at once.
TEST_F(SdlInputTest, ATapQuickerThanAFrameIsHeldForOneFrame) {
  Feed({Key(SDL_SCANCODE_ESCAPE, true), Key(SDL_SCANCODE_ESCAPE, false)});
  EXPECT_TRUE(Held(Button::Cancel)) << "the frame after the tap sees it";
  Feed({});
  EXPECT_FALSE(Held(Button::Cancel)) << "and the next one no longer";
  Feed({Key(SDL_SCANCODE_RIGHT, true), Key(SDL_SCANCODE_RIGHT, false)});
  EXPECT_EQ(H(), 1);
  Feed({});
  EXPECT_EQ(H(), 0);

  Feed({Key(SDL_SCANCODE_ESCAPE, true)});
  ASSERT_TRUE(Held(Button::Cancel));
  Feed({Key(SDL_SCANCODE_ESCAPE, false)});
  EXPECT_FALSE(Held(Button::Cancel)) << "a key held over a frame is released with its event";

  // The same for a pad's buttons, its d-pad and a flick of its stick.
  Feed({PadButton(2, SDL_CONTROLLER_BUTTON_A, true), PadButton(2, SDL_CONTROLLER_BUTTON_A, false),
        PadButton(2, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true), PadButton(2, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false)});
  EXPECT_TRUE(Held(Button::Submit));
  EXPECT_EQ(V(), -1);
  Feed({});
  EXPECT_FALSE(Held(Button::Submit));
  EXPECT_EQ(V(), 0);
  Feed({Stick(2, SDL_CONTROLLER_AXIS_LEFTX, -30000), Stick(2, SDL_CONTROLLER_AXIS_LEFTX, 0)});
  EXPECT_EQ(H(), -1);
  Feed({});
  EXPECT_EQ(H(), 0);
}
