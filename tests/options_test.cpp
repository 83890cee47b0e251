// The options: kept across runs in their own file, each applied at once (text size and speed,
// shake, touch controls, fullscreen), and the options screen from the pause menu and the title.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <SDL2/SDL_events.h>
#include <nlohmann/json.hpp>

#include "board/player.hpp"
#include "dialogue/goal_sprite.hpp"
#include "effects/camera_shake.hpp"
#include "menus/options.hpp"
#include "menus/pause_menu.hpp"
#include "platform/input.hpp"
#include "platform/touch.hpp"
#include "platform/ui.hpp"
#include "platform/ui_button.hpp"
#include "platform/window.hpp"
#include "tests/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using wb::Option;
using wb::Options;

// Fixture for option tests on a headless engine. Start may be called again in a test and builds a
// new engine over the same data directory, so what was set before is read back from the file.
// Load, Press and Tilt need a started engine.
class OptionsTest : public ::testing::Test {
 protected:
  // Destroyed after the engine, being declared before it.
  wbtest::TempDir data;
  std::unique_ptr<wb::Engine> engine;

  void Start(bool touch = false) {
    engine.reset();
    wb::EngineConfig cfg;
    cfg.headless = true;
    cfg.dataDir = data.path();
    cfg.touchControls = touch;
    engine = std::make_unique<wb::Engine>(cfg);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(engine->LoadBuildList(engine->AssetPath("build.json")));
  }
  // The index refers to the build list that Start loads.
  void Load(int index, int frames = 5) {
    engine->LoadSceneNow(index);
    Step(frames);
  }
  void Step(int n = 1) { wbtest::Frames(*engine, n); }
  Options& options() { return engine->Service<Options>(); }
  wb::Input& input() { return engine->Service<wb::Input>(); }
  // Down for one frame, then up for two, so that two presses in a row count as two and not as one
  // long hold.
  void Press(wb::Button b) {
    input().SetButton(wb::InputSource::Script, b, true);
    Step();
    input().SetButton(wb::InputSource::Script, b, false);
    Step(2);
  }
  // The axis goes back to zero afterwards, so each call is a separate push. Vertical -1 moves a
  // highlight one row down.
  void Tilt(wb::Axis axis, int dir) {
    input().SetAxis(wb::InputSource::Script, axis, dir);
    Step();
    input().SetAxis(wb::InputSource::Script, axis, 0);
    Step(2);
  }
  // Null if there is no such object or it lacks the component. Callers that do not assert on the
  // result rely on the scene having both.
  template <class T>
  T* Find(const std::string& path) {
    wb::GameObject* o = engine->world().Find(path);
    return o ? o->GetComponent<T>() : nullptr;
  }
  // Searched for anew on each call, because loading a scene replaces the objects.
  wb::optionsMenu* screen() { return engine->world().FindObjectOfType<wb::optionsMenu>(); }
  wb::pauseMenu* pause() { return engine->world().FindObjectOfType<wb::pauseMenu>(); }
  // A missing file reads as an empty string, which json::parse then rejects with an exception.
  std::string Bytes(const std::string& name) const {
    std::ifstream in(data.path() + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(OptionsTest, KeptAcrossRunsInTheirOwnFileAndBroughtIntoRange) {
  Start();
  const std::pair<Option, int> set[] = {
      {Option::TextSize, 3}, {Option::TextSpeed, 0}, {Option::Shake, 0}, {Option::Touch, 2}, {Option::Fullscreen, 1}};
  for (auto [o, v] : set) options().Set(o, v);
  Start();
  for (auto [o, v] : set) EXPECT_EQ(options().Value(o), v) << int(o);
  // Compared as JSON, so the order of keys does not matter, but a missing or additional key fails.
  EXPECT_EQ(json::parse(Bytes("options.json")),
            (json{{"textSize", 3}, {"textSpeed", 0}, {"screenShake", 0}, {"touchControls", 2}, {"fullscreen", 1}}));
  EXPECT_FALSE(fs::exists(data.path() + "/settings.json")) << "the settings' keys stay as they are";

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next Start reads it.
  std::ofstream(data.path() + "/options.json", std::ios::trunc) << R"({"textSize": 40, "textSpeed": -3})";
  Start();
  // 40 is brought down to 3 and -3 up to 0, while the shake, absent from the file, falls back to
  // its default.
  EXPECT_EQ(options().Value(Option::TextSize), 3);
  EXPECT_EQ(options().Value(Option::TextSpeed), 0);
  EXPECT_EQ(options().Value(Option::Shake), Options::Default(Option::Shake));
}

TEST_F(OptionsTest, TextSizeScalesTheDialoguesTextAndBoxAtOnce) {
  Start();
  Load(2);
  auto* line = Find<wb::Text>("DialogueScreen/BgMask/Panel/DialogueText");
  auto* name = Find<wb::Text>("DialogueScreen/BgMask/Panel/NameText");
  auto* box = Find<wb::UIRect>("DialogueScreen/BgMask/Panel");
  ASSERT_TRUE(line && name && box);
  // Relative to step 1 the factors are 1.4, 0.85 and 1.2: 42 * 1.4 = 58.8 gives font size 59,
  // while the box keeps its fraction, 410 * 0.85 = 348.5. The steps jump up and down so that
  // scaling an already scaled size, rather than the original, would show.
  const struct {
    int step, line, name;
    float box;
  } rows[] = {{1, 42, 46, 410}, {3, 59, 64, 574}, {0, 36, 39, 348.5f}, {2, 50, 55, 492}};
  for (auto& r : rows) {
    options().Set(Option::TextSize, r.step);
    Step();
    EXPECT_EQ(line->fontSize, r.line) << r.step;
    EXPECT_EQ(name->fontSize, r.name) << r.step;
    EXPECT_FLOAT_EQ(box->sizeDelta.y, r.box) << r.step;
  }
}

// The title's first line, shown a word at a time at each speed but the instant one.
TEST_F(OptionsTest, TextSpeedRevealsTheLineAtItsRateAndInstantShowsItWhole) {
  for (int speed : {0, 1, 2, 3}) {
    SCOPED_TRACE(speed);
    // Each speed starts from the defaults and not from the file the previous pass left.
    fs::remove(data.path() + "/options.json");
    Start();
    options().Set(Option::TextSpeed, speed);
    // Just one frame, so the loop below can catch the text as soon as it appears, before much of
    // it is written.
    Load(0, 1);
    auto* text = Find<wb::Text>("DialogueScreen/BgMask/Panel/DialogueText");
    auto* goal = Find<wb::GoalSprite>("Board/Goal");
    // At most 120 frames are spent waiting; if the text never came, the checks below fail instead
    // of the test hanging.
    int frames = 0;
    while (text->text.empty() && frames++ < 120) Step();
    const std::string full = goal->txt.at(2) + "\n" + goal->txt.at(3);
    const auto* writer = Find<wb::Typewriter>("DialogueScreen");
    EXPECT_EQ(writer->charsPerSecond, options().charsPerSecond());
    if (speed == Options::kInstant) {
      EXPECT_EQ(text->text, full) << "whole from its first frame, as the dialogue always showed it";
      continue;
    }
    EXPECT_LT(text->text.size(), full.size());
    // Searching backwards from position 0 can match only there, which makes this a test for a
    // prefix.
    EXPECT_EQ(full.rfind(text->text, 0), 0u) << "a start of the line: " << text->text;
    // After one second about that many characters, to the end of a word.
    Step(60);
    // The upper limit leaves 12 characters for finishing a word. At 30 characters a second, say,
    // the text may hold from 27 to 45 after this second.
    const float rate = options().charsPerSecond();
    EXPECT_GE(float(text->text.size()), rate * 0.9f);
    EXPECT_LE(float(text->text.size()), rate * 1.1f + 12);
    // The first character not yet shown, or a space once the line is complete, so a finished line
    // passes the whole-word check too.
    const char next = text->text.size() < full.size() ? full[text->text.size()] : ' ';
    EXPECT_TRUE(next == ' ' || next == '\n') << "whole words only: " << text->text;
    // Time for the entire line at 60 frames a second, plus two: 90 characters at 30 a second would
    // be 182 frames. Part of the line is already out, so this is ample.
    Step(int(60 * full.size() / rate) + 2);
    EXPECT_EQ(text->text, full);
  }
}

TEST_F(OptionsTest, ASubmitWhileALineIsWrittenShowsItWholeAndTheNextGoesOn) {
  Start();
  // The slowest speed, so that the line is still being written when the first Submit comes.
  options().Set(Option::TextSpeed, 0);
  Load(0, 1);
  auto* text = Find<wb::Text>("DialogueScreen/BgMask/Panel/DialogueText");
  auto* goal = Find<wb::GoalSprite>("Board/Goal");
  for (int i = 0; i < 120 && !goal->isWaitingForInput(); ++i) Step();
  ASSERT_TRUE(goal->isWaitingForInput());
  Step(30);  // she takes input half a second after the scene starts
  const std::string full = goal->txt.at(2) + "\n" + goal->txt.at(3);
  // Without this, a line that had already finished by itself would make the first Submit prove
  // nothing.
  ASSERT_LT(text->text.size(), full.size());
  Press(wb::Button::Submit);
  EXPECT_EQ(text->text, full);
  EXPECT_TRUE(goal->isWaitingForInput()) << "still the first line";
  Press(wb::Button::Submit);
  for (int i = 0; i < 120 && !goal->isWaitingForChoice(); ++i) Step();
  EXPECT_TRUE(goal->isWaitingForChoice()) << "the second Submit went on to the choice";
}

TEST_F(OptionsTest, ShakeOffKeepsTheCameraStillAndTheRandomNumbersAsTheyWere) {
  std::vector<int> after;
  // Both passes do exactly the same apart from the option, so the random numbers afterwards can be
  // compared.
  for (int shake : {1, 0}) {
    SCOPED_TRACE(shake);
    Start();
    options().Set(Option::Shake, shake);
    Load(2, 60);
    auto* cam = engine->world().FindObjectOfType<wb::CameraShake>();
    const wb::Vec3 rest = cam->transform().localPosition;
    cam->Shakedown(0.5f, 0.4f);
    float moved = 0;
    // Measures before each step and keeps the largest squared distance from rest. Twenty frames
    // are a third of a second, well inside the 0.5 s shake.
    for (int i = 0; i < 20; ++i, Step()) moved = std::max(moved, (cam->transform().localPosition - rest).SqrMagnitude());
    if (shake)
      EXPECT_GT(moved, 0.f);
    else
      EXPECT_EQ(moved, 0.f);
    // The next number depends on how many were drawn before it. Equal results mean that a shake
    // switched off still draws as many as one switched on, so the option does not alter later
    // chance events.
    after.push_back(engine->random().Range(0, 1 << 30));
  }
  EXPECT_EQ(after[0], after[1]);
}

TEST_F(OptionsTest, TouchControlsOnOffOrAutomatic) {
  // Only the automatic setting follows the engine's touch flag; on and off each win against a flag
  // that says the opposite.
  const struct {
    int option;
    bool touchFlag, shown;
  } rows[] = {{Options::kTouchAuto, false, false}, {Options::kTouchAuto, true, true}, {Options::kTouchOn, false, true},
              {Options::kTouchOff, true, false}};
  for (auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.option << " " << r.touchFlag);
    fs::remove(data.path() + "/options.json");
    Start(r.touchFlag);
    options().Set(Option::Touch, r.option);
    EXPECT_EQ(engine->Service<wb::TouchControls>().visible(), r.shown);
    // The option is not set again, so the second check rests on what was stored.
    Start(r.touchFlag);  // and from the file at the next start
    Load(2);
    EXPECT_EQ(engine->Service<wb::TouchControls>().visible(), r.shown);
  }
  // Automatic shows them once a finger has touched the screen, and off keeps them hidden even then.
  for (int option : {Options::kTouchAuto, Options::kTouchOff}) {
    fs::remove(data.path() + "/options.json");
    Start();
    options().Set(Option::Touch, option);
    SDL_Event finger{};
    // SDL gives finger positions as fractions from 0 to 1, so 0.5 is the middle of the screen. The
    // event goes straight to the service, as this engine is headless.
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.touchId = 1;
    finger.tfinger.x = finger.tfinger.y = 0.5f;
    auto& touch = engine->Service<wb::TouchControls>();
    touch.HandleEvent(finger, 1280, 720, 1280, 720);
    EXPECT_EQ(touch.visible(), option == Options::kTouchAuto) << option;
  }
}

TEST_F(OptionsTest, FullscreenAsksTheWindowAndFollowsItsOwnToggles) {
  Start();
  auto& display = engine->Service<wb::DisplayMode>();
  EXPECT_FALSE(display.fullscreen);
  options().Set(Option::Fullscreen, 1);
  EXPECT_TRUE(display.fullscreen);
  // The option is not told directly: it notices the changed mode during the next frame and stores
  // it, which is why the engine started afterwards is not fullscreen.
  display.fullscreen = false;  // as F11 in the window does
  Step();
  EXPECT_EQ(options().Value(Option::Fullscreen), 0);
  Start();
  EXPECT_FALSE(engine->Service<wb::DisplayMode>().fullscreen);
}

// Opened from the pause menu, the screen has the input; the menu's entries are as they were.
TEST_F(OptionsTest, TheScreenFromThePauseMenuByKeyAndByTap) {
  Start();
  Load(2, 90);
  // Each button goes to the topmost layer: Cancel opens the pause menu, Advice opens the options
  // over it, and from then on tilts and Submit reach only the screen.
  Press(wb::Button::Cancel);
  ASSERT_TRUE(pause()->isOpen());
  Press(wb::Button::Advice);
  ASSERT_TRUE(screen()->isOpen());
  Tilt(wb::Axis::Vertical, -1);
  EXPECT_EQ(screen()->highlighted(), 1);
  Tilt(wb::Axis::Horizontal, 1);  // instant wraps to slow
  EXPECT_EQ(options().Value(Option::TextSpeed), 0);
  // Submit moves the highlighted option one step on, just as a tilt to the right does: here from 0
  // to 1.
  Press(wb::Button::Submit);
  EXPECT_EQ(options().Value(Option::TextSpeed), 1);
  EXPECT_EQ(pause()->currentIndex, 3) << "the pause menu's highlight did not move under the screen";
  Press(wb::Button::Cancel);
  EXPECT_FALSE(screen()->isOpen());
  EXPECT_TRUE(pause()->isOpen()) << "the Cancel that closed the screen was the screen's";
  // Two layers were open, so a second Cancel is needed to leave the pause menu.
  Press(wb::Button::Cancel);
  EXPECT_FALSE(pause()->isOpen());

  // By touch: the panel's button, a row, the back button.
  Press(wb::Button::Cancel);
  Find<wb::UIButton>("pauseMenu/Menu/Panel/Options")->Tap();
  ASSERT_TRUE(screen()->isOpen());
  // Rows count from zero, so Row2 is the third, the shake. A tap changes it at once, with no frame
  // in between.
  Find<wb::UIButton>("Options/Screen/Panel/Box/Row2")->Tap();
  EXPECT_EQ(options().Value(Option::Shake), 0);
  Find<wb::UIButton>("Options/Screen/Panel/Box/Back")->Tap();
  EXPECT_FALSE(screen()->isOpen());
}

TEST_F(OptionsTest, TheScreenFromTheTitleHoldsTheDialogue) {
  // The script runner makes its own engine, so this test leaves the fixture's unstarted and gives
  // the run a directory of its own.
  wbtest::TempDir other;
  int scene = -1;
  bool wasOpen = false;
  // Open, change the text size, close; the title's first line is still waiting: one Submit
  // reads it, the next would pick the first choice.
  const std::string error = wbtest::RunScript(
      "", 0, "w60 A R S C", other.path(),
      [&](wb::Engine& e) {
        // Remembers whether the screen was open in any call, since the script has closed it again
        // by the end.
        if (auto* m = e.world().FindObjectOfType<wb::optionsMenu>()) wasOpen = wasOpen || m->isOpen();
      },
      [&](wb::Engine& e) {
        scene = e.ActiveSceneIndex();
        auto* g = e.world().Find("Board/Goal")->GetComponent<wb::GoalSprite>();
        EXPECT_TRUE(g->isWaitingForInput()) << "the Submit inside the screen changed an option, not the line";
        // Text size starts at step 1: R takes it to 2 and S to 3.
        EXPECT_EQ(e.Service<Options>().Value(Option::TextSize), 3) << "right, then Submit: two steps up";
      });
  EXPECT_EQ(error, "");
  EXPECT_TRUE(wasOpen);
  EXPECT_EQ(scene, 0);
}

TEST_F(OptionsTest, OpenedWhileTheTitleArrivesTheDialogueGoesOnOnceClosed) {
  // The title holds its player in a menu while it arrives and lets go while the screen may be
  // up; closing the screen must not put back what it found on opening.
  for (const char* moves : {"w28 A w100 C w20 S w20", "w70 A w100 C w20 S w20"}) {
    wbtest::TempDir other;
    // -2 means not observed. shownBefore is set only while the screen is open, so the check for at
    // least 0 also proves that the script really opened it.
    int shownBefore = -2, shownAfter = -2;
    const std::string error = wbtest::RunScript(
        "", 0, moves, other.path(),
        [&](wb::Engine& e) {
          auto* g = e.world().Find("Board/Goal")->GetComponent<wb::GoalSprite>();
          // Overwritten on each call with the screen open, so it ends as the element shown last
          // before closing. The later Submit must get beyond that one.
          if (auto* m = e.world().FindObjectOfType<wb::optionsMenu>(); m && m->isOpen()) shownBefore = g->shownElement();
        },
        [&](wb::Engine& e) {
          shownAfter = e.world().Find("Board/Goal")->GetComponent<wb::GoalSprite>()->shownElement();
          // Whatever the player's state was when the screen opened, it must be out of the menu by
          // the end; otherwise the title would stay held.
          EXPECT_FALSE(e.world().Find("Board/Player")->GetComponent<wb::Player>()->inMenu) << moves;
        });
    EXPECT_EQ(error, "") << moves;
    EXPECT_GE(shownBefore, 0) << moves;
    EXPECT_GT(shownAfter, shownBefore) << moves << ": the Submit after closing read the line";
  }
}

}  // namespace
