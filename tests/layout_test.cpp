// Layout around the board: the camera's framing, touch gestures and taps on choices, and the
// badge's warnings, the key icon and the collapse caption.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "board/hud.hpp"
#include "dialogue/goal_sprite.hpp"
#include "manager/manager.hpp"
#include "platform/camera.hpp"
#include "platform/touch.hpp"
#include "platform/ui_button.hpp"
#include "tests/dialogue_support.hpp"

using namespace wb;
using nlohmann::json;
using wbtest::Choice;
using wbtest::DialogueTest;
using wbtest::Say;
using wbtest::Frames;

namespace {

struct Screen {
  int w, h;
};
// The shapes run from 4:3 (800x600, 2048x1536) through 16:9 and 2:1 to 20:9 (2400x1080), so a
// framing that suits only one shape of screen fails somewhere.
constexpr Screen kScreens[] = {{1280, 720}, {1920, 1080}, {2400, 1080}, {2160, 1080}, {2048, 1536}, {800, 600}};

// The frame's rectangle on the screen.
PixelRect OnScreen(const Camera& cam, const View& v) {
  // The frame is stored relative to the camera, so its position is added first. World y points up
  // and screen y down, so the top left corner takes frameMin.x with frameMax.y; swapping the y
  // values would give a negative height.
  Vec3 p = cam.transform().position();
  Vec2 a = v.ToScreen({p.x + cam.frameMin.x, p.y + cam.frameMax.y, 0});
  Vec2 b = v.ToScreen({p.x + cam.frameMax.x, p.y + cam.frameMin.y, 0});
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

// Clamping the centre into the rectangle gives the rectangle's nearest point, and the circle meets
// it when that point is closer than r. Touching is not meeting: a centre at (0, 0) with r 5 and a
// rectangle starting at (3, 4) are exactly 5 apart, so the answer is false. A radius of 0 meets
// nothing.
bool CircleMeetsRect(float cx, float cy, float r, const PixelRect& q) {
  float nx = std::clamp(cx, q.x, q.x + q.w), ny = std::clamp(cy, q.y, q.y + q.h);
  return std::hypot(cx - nx, cy - ny) < r;
}

}  // namespace

// Every shipped board, at every screen, with and without the touch controls: centred in the
// area the interface leaves (both margins of an axis equal, even with an even number of tiles),
// inside it, clear of the pad and the keys, and never larger than the plain view.
TEST(BoardFraming, EveryShippedBoardIsCentredInTheFreeAreaAndClearOfTheControls) {
  for (const char* scene : {"prologue", "chapter1", "chapter2", "chapter3", "test_board"}) {
    Engine engine{EngineConfig{}};
    engine.LoadSceneFileNow(std::string(WB_SOURCE_ASSETS) + "/scenes/" + scene + ".json");
    Frames(engine, 2);
    Camera* cam = Camera::Main(engine.world());
    ASSERT_NE(cam, nullptr);
    ASSERT_TRUE(cam->framed()) << scene;
    auto& touch = engine.Service<TouchControls>();
    for (bool shown : {false, true}) {
      // No frame runs between this switch and the questions below, so the view, the free area and
      // the layout all have to follow the current state of the controls at once.
      touch.SetVisible(shown);
      for (const Screen& s : kScreens) {
        SCOPED_TRACE(std::string(scene) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + (shown ? " touch" : ""));
        View v = cam->ViewFor(s.w, s.h);
        PixelRect free = cam->FreeArea(s.w, s.h), b = OnScreen(*cam, v);
        // Each margin is the gap between the board and the free area on that side, negative when
        // the board sticks out. A free area from 100 to 1100 and a board from 150 to 1050 give 50
        // on both sides.
        const float left = b.x - free.x, right = free.x + free.w - (b.x + b.w);
        const float top = b.y - free.y, bottom = free.y + free.h - (b.y + b.h);
        EXPECT_NEAR(left, right, 0.5f);
        EXPECT_NEAR(top, bottom, 0.5f);
        EXPECT_GE(std::min({left, right, top, bottom}), -0.01f) << "inside the free area";
        // Something must limit the scale: either one axis fills the free area, leaving a margin
        // near 0, or the view has reached the plain view's scale. Checking left and top is enough
        // because the opposite margins were just found equal. The scales are compared exactly, so
        // a capped view must take over the plain value itself.
        EXPECT_TRUE(std::abs(left) < 0.5f || std::abs(top) < 0.5f || v.pixelsPerUnit == cam->PlainViewFor(s.w, s.h).pixelsPerUnit)
            << "as large as fits, up to the plain view";
        EXPECT_LE(v.pixelsPerUnit, cam->PlainViewFor(s.w, s.h).pixelsPerUnit + 1e-3f);
        // Screen y grows downwards, so b.y is the board's upper edge and the band at the top ends
        // above it.
        EXPECT_GE(b.y, cam->TopBand(s.w, s.h)) << "below the badge and the level's buttons";
        if (shown) {
          TouchControls::Layout l = touch.LayoutFor(s.w, s.h);
          EXPECT_FALSE(CircleMeetsRect(l.padX, l.padY, l.padR, b)) << "the pad covers no tile";
          for (const auto& k : l.keys) EXPECT_FALSE(CircleMeetsRect(k.x, k.y, k.r, b)) << Input::Name(k.button);
        }
      }
    }
  }
}

// The prologue's 12 x 7 board: with no touch at 1280x720 its centre is the free area's centre
// to the pixel (it used to sit half a tile left).
TEST(BoardFraming, AnEvenSideIsCentredToThePixelAndADialogueTakesThePlainView) {
  Engine engine{EngineConfig{}};
  engine.LoadSceneFileNow(std::string(WB_SOURCE_ASSETS) + "/scenes/prologue.json");
  Frames(engine, 2);
  Camera* cam = Camera::Main(engine.world());
  ASSERT_NE(cam, nullptr);
  // Twelve tiles one unit wide span -6.5 to 5.5, so the middle lies at (-6.5 + 5.5) / 2 = -0.5.
  // That is the x of the point projected below, which must land in the middle of the free area.
  EXPECT_EQ(cam->frameMin.x, -6.5f);
  EXPECT_EQ(cam->frameMax.x, 5.5f);
  View v = cam->ViewFor(1280, 720);
  PixelRect free = cam->FreeArea(1280, 720);
  Vec2 c = v.ToScreen({-0.5f, 0, 0});
  EXPECT_NEAR(c.x, free.x + free.w * 0.5f, 0.01f);
  EXPECT_NEAR(c.y, free.y + free.h * 0.5f, 0.01f);

  GameObject* mask = cam->unframedWhile.get();
  ASSERT_NE(mask, nullptr);
  // The mask's height tells the camera and the touch layout whether a dialogue is open: 1 here, 0
  // again at the end. Setting the scale directly takes the place of playing a dialogue, and it
  // counts without a frame in between.
  mask->transform.localScale.y = 1;  // the dialogue screen open
  View plain = cam->PlainViewFor(1280, 720), open = cam->ViewFor(1280, 720);
  EXPECT_EQ(open.centerX, plain.centerX);
  EXPECT_EQ(open.pixelsPerUnit, plain.pixelsPerUnit);
  auto& touch = engine.Service<TouchControls>();
  touch.SetVisible(true);
  TouchControls::Layout l = touch.LayoutFor(1280, 720);
  EXPECT_EQ(l.arrangement, TouchControls::Arrangement::Screen);
  EXPECT_EQ(l.padR, 0) << "no pad over the speaker's name";
  mask->transform.localScale.y = 0;
  EXPECT_NE(touch.LayoutFor(1280, 720).arrangement, TouchControls::Arrangement::Screen);
}

// Gestures ---------------------------------------------------------------------------------------

class TouchBoard : public wbtest::BoardTest {
 protected:
  TouchControls& touch() { return engine->Service<TouchControls>(); }
  // The size is set so that the pixel positions in Swipe mean the middle of the screen. The wait
  // for her turn gives up after 600 frames without failing, so a board that never becomes ready
  // shows up only in the checks of the test itself.
  void Ready() {
    touch().SetVisible(true);
    touch().SetScreenSize(1280, 720);
    for (int i = 0; i < 600 && !(manager()->playerTurn && !player()->inMovement); ++i) Step();
  }
  // A slide from the middle of the screen by (dx, dy) pixels, in a few moves.
  void Swipe(float dx, float dy) {
    // One pointer id has to run through the whole gesture. For dx = 120 the moves go to 670, 700,
    // 730 and 760, the last one covering the full distance. No frame runs after the release, so
    // the caller must step the engine before looking at the result.
    touch().PointerDown(7, 640, 360);
    Step();
    for (int i = 1; i <= 4; ++i) touch().PointerMove(7, 640 + dx * i / 4, 360 + dy * i / 4);
    touch().PointerUp(7);
  }
};

TEST_F(TouchBoard, ASwipeMovesOneTileItsWayAndATapOnTheBoardNone) {
  // dx and dy are pixels with y down, x and y are tiles with y up, hence (10, -100) ends one tile
  // up. The longer axis picks the direction, as in (-90, 30) going left, and (15, 10) is too short
  // to be a swipe.
  struct Case {
    float dx, dy;
    float x, y;  // where she ends, from (0, 0)
  } cases[] = {{120, 10, 1, 0}, {-90, 30, -1, 0}, {10, -100, 0, 1}, {-20, 80, 0, -1}, {15, 10, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    // Each case loads its own board, so she starts in the middle with 9 will and a free tile on
    // all four sides.
    Load({"#####", "#...#", "#.P.#", "#...#", "#####"}, 9);
    Ready();
    const Vec3 from = player()->transform().position();
    Swipe(c.dx, c.dy);
    Step(60);
    const Vec3 to = player()->transform().position();
    EXPECT_EQ(to.x - from.x, c.x);
    EXPECT_EQ(to.y - from.y, c.y);
    EXPECT_EQ(player()->will, c.x == 0 && c.y == 0 ? 9 : 8) << "one step, one point";
  }
}

TEST_F(TouchBoard, ASwipeDuringATurnLandsWhenTheTurnIsBack) {
  Load({"######", "#P...#", "######"}, 9);
  Ready();
  Press(1, 0);  // a turn starts
  // Without this check the swipe could fall into her own turn and the test would no longer show
  // that it is kept for later.
  ASSERT_FALSE(manager()->playerTurn);
  Swipe(150, 0);
  Step(60);
  // From column 1 the key press leads to 2 and the swipe to 3. Column 4 is free too, so a swipe
  // counted twice would carry her there and cost a third point of will.
  EXPECT_EQ(player()->transform().position().x, 3) << "both steps taken, none more";
  EXPECT_EQ(player()->will, 7);
}

// Choices ----------------------------------------------------------------------------------------

namespace {
// Entries are counted from 0, the empty one included: First is 2, Third is 4, and Soup, Hum and
// Flat are 6, 7 and 8. Inserting a line shifts the numbers used in the dialogue's steps.
constexpr const char* kLines = "Marta\nGrummet\nFirst\nSecond\nThird\n\nSoup\nHum\nFlat\n";
}

TEST_F(DialogueTest, ATapOnAChoiceButtonPicksAndConfirmsIt) {
  // Step 0 says First and leads to step 1, the choice. Its three answers lead to steps 2, 3 and 4,
  // which say different lines, so the line shown afterwards tells which button was taken.
  LoadDialogue(json::array({Say({2}, 0, {1}), Choice(1, {6, 7, 8}, {2, 3, 4}), Say({2}, 0, {200}),
                            Say({3}, 0, {200}), Say({4}, 0, {200})}),
               kLines);
  auto& touch = engine->Service<TouchControls>();
  touch.SetScreenSize(1280, 720);
  auto button = [&](int i) { return ButtonAnim(i)->gameObject().GetComponent<UIButton>(); };
  ASSERT_NE(button(2), nullptr);
  EXPECT_FALSE(button(2)->interactable) << "no choice up: taps go through";
  Arrive();
  Submit();
  ASSERT_TRUE(WaitForGoal());
  ASSERT_TRUE(goal()->isWaitingForChoice());
  EXPECT_TRUE(button(2)->interactable);
  touch.SetVisible(true);
  // The layout asserted next depends on this link: through the mask it learns that the dialogue
  // covers the screen.
  Camera::Main(engine->world())->unframedWhile = goal()->bgMask;  // as the level kit wires it
  ASSERT_EQ(touch.LayoutFor(1280, 720).arrangement, TouchControls::Arrangement::Screen);
  touch.PointerDown(5, 20, 700);  // beside the buttons
  Step();
  touch.PointerUp(5);
  Step(40);
  EXPECT_TRUE(goal()->isWaitingForChoice()) << "a tap beside the buttons confirms nothing";
  ScreenRect r;
  ASSERT_TRUE(UIScreenRect(ButtonAnim(2)->gameObject(), 1280, 720, r));
  EXPECT_TRUE(touch.PointerDown(4, r.x + r.w / 2, r.y + r.h / 2));
  Step();
  touch.PointerUp(4);
  Step(40);
  EXPECT_FALSE(goal()->isWaitingForChoice());
  EXPECT_EQ(Said(), "Third") << "the third button's effect, step 4";
  EXPECT_FALSE(button(2)->interactable);
  ASSERT_TRUE(WaitForGoal());
  touch.PointerDown(5, 20, 700);  // a text step: a tap anywhere goes on
  Step();
  touch.PointerUp(5);
  Step(40);
  // Going on may mean a new text or no more waiting, so either is accepted. The check fails only
  // if the dialogue still waits on the same line.
  EXPECT_FALSE(goal()->isWaitingForInput() && Said() == "Third") << "the tap confirmed the line";
}

// Badge ------------------------------------------------------------------------------------------

TEST(WillBadgeRing, WarnsAtTwoAndOneAndStaysRedAtNothing) {
  for (int will : {11, 3, 50}) EXPECT_EQ(WillBadge::RingColor(will, 0.3f).a, 0) << will;
  // The ring changes with time, so several moments are tried. Amber differs from red by its green
  // part, which must be larger at 2 than at 1 at each of them.
  for (float t : {0.f, 0.2f, 0.45f, 0.9f}) {
    Color two = WillBadge::RingColor(2, t), one = WillBadge::RingColor(1, t);
    EXPECT_GT(two.a, 0.1f) << "at 2 the ring always shows";
    EXPECT_GT(two.g, one.g) << "amber at 2, red at 1";
    EXPECT_EQ(WillBadge::RingColor(0, t).a, 1);
  }
  // The range starts inside out, lowest at 1 and highest at 0, so the samples set both ends. They
  // cover one second in steps of 1/60.
  float lo = 1, hi = 0;
  for (int i = 0; i < 60; ++i) {
    float a = WillBadge::RingColor(1, i / 60.f).a;
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  EXPECT_GT(hi - lo, 0.5f) << "at 1 it flickers";
}

// The base board with a collapse caption added and the badge tied to its player, ring and key
// icon. A test must also pass outOfWill to Load, since Caption reads the object from the player.
class HudBoard : public wbtest::BoardTest {
 protected:
  void Extend(json& scene) const override {
    scene["objects"].push_back({{"template", "templates/collapse_caption.json"}, {"id", "Collapse"},
                                {"override", {{"CollapseCaption", {{"text", "#Collapse/Caption"}}}}}});
    // The badge's object is picked by its position in the list, so a change of order in the base
    // scene would send this override elsewhere. The caption is appended at the end and leaves the
    // earlier positions alone.
    scene["objects"][2]["override"] = {
        {"WillBadge:WillBadge", {{"player", "#Player"}, {"ring", "#HUD/WillBadge/WarnRing"}, {"keyIcon", "#HUD/WillBadge/KeyIcon"}}}};
  }
  Image* Ring() const { return engine->world().Find("HUD")->FindChild("WillBadge/WarnRing")->GetComponent<Image>(); }
  Image* Key() const { return engine->world().Find("HUD")->FindChild("WillBadge/KeyIcon")->GetComponent<Image>(); }
  GameObject* Caption() const { return player()->outOfWill.get(); }
};

TEST_F(HudBoard, TheRingWarnsTheKeyShowsAndOutOfWillIsSaidOnlyWhenWillRanOut) {
  // Three will pay for the steps to columns 2 (the key), 3 and 4. Column 5 is still free floor, so
  // the fourth press fails for want of will and not because of a wall.
  Load({"#######", "#Pk...#", "#######"}, 3, {{"outOfWill", "#Collapse"}});
  Settle();
  EXPECT_EQ(Ring()->color.a, 0) << "3 left: no warning";
  EXPECT_EQ(Key()->color.a, 0);
  Press(1, 0);
  Settle();
  EXPECT_TRUE(player()->keyMaster);
  EXPECT_GT(Key()->color.a, 0.9f) << "the key she carries shows";
  EXPECT_GT(Ring()->color.a, 0) << "2 left";
  EXPECT_EQ(player()->willText->color, Color::White()) << "the will text keeps its own colour";
  Press(1, 0);
  Press(1, 0);
  Settle();
  EXPECT_EQ(player()->will, 0);
  ASSERT_NE(Caption(), nullptr);
  // Reaching 0 is not yet a collapse: the caption waits for the next step she tries.
  EXPECT_FALSE(Caption()->activeSelf());
  Press(1, 0);  // no will left: she collapses
  Step(30);
  EXPECT_TRUE(Caption()->activeSelf());
  EXPECT_EQ(Caption()->FindChild("Caption")->GetComponent<Text>()->text, "out of will");
}

TEST_F(HudBoard, ACollapseWithWillLeftSaysNothingOfWill) {
  Load({"#####", "#PK.#", "#####"}, 5, {{"outOfWill", "#Collapse"}});
  Settle();
  Press(1, 0);  // onto a skull
  Step(40);
  // The death has to be certain first, because a caption that stays hidden would prove nothing if
  // she were still alive.
  ASSERT_TRUE(player()->frozen) << "the skull killed her";
  EXPECT_FALSE(Caption()->activeSelf());
}

TEST(ControlsPromptLine, TheDeviceUsedLastDecides) {
  // InputSource::Count stands for no device used yet, and only then does the touch flag decide.
  // Afterwards the last device wins, so a keyboard gives the key line even with touch shown.
  struct Case {
    bool touch;
    InputSource last;
    HudLine line;
  } cases[] = {{false, InputSource::Count, kLineKeys},        {true, InputSource::Count, kLineTouch},
               {true, InputSource::Keyboard, kLineKeys},      {false, InputSource::Controller, kLinePad},
               {true, InputSource::Controller, kLinePad},     {true, InputSource::Touch, kLineTouch}};
  for (const auto& c : cases) EXPECT_EQ(ControlsPrompt::LineFor(c.touch, int(c.last)), c.line) << c.touch << int(c.last);
}

// Touches scripted in an --input file play through the touch controls of a headless run.
TEST(ScriptedTouch, AnInputFileSwipesAndABadTouchLineIsNamed) {
  wbtest::TempDir dir;
  struct Case {
    // Positions are fractions of the screen with y down. The first script slides right by 0.1 and
    // moves her from column 1 to 2, the second is a tap, and the third slides up by 0.2 against
    // the wall.
    const char* script;
    float x;  // where she ends on test_board, from column 1
  } cases[] = {{"60 touch 1 down 0.5 0.5\n62 touch 1 move 0.6 0.52\n63 touch 1 up\n", 2},
               {"60 touch 1 down 0.5 0.5\n63 touch 1 up\n", 1},
               {"60 touch 1 down 0.5 0.5\n61 touch 1 move 0.5 0.4\n62 touch 1 move 0.48 0.3\n63 touch 1 up\n", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string script = dir.Write("touch.txt", c.script), dump = dir.path() + "/dump.json";
    // The program runs as its own process and is judged by its dump. Error output is joined to the
    // normal output so that a failed run shows its message.
    auto r = wbtest::RunCommand(std::string(WB_BINARY) + " --headless --touch --data-dir " + dir.path() + " --scene-file " +
                                WB_SOURCE_ASSETS + "/scenes/test_board.json --input " + script + " --frames 200 --dump " + dump + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.output;
    std::ifstream in(dump);
    json d = json::parse(in);
    const json* player = nullptr;
    for (const json& o : d["objects"])
      if (o.value("name", "") == "Player") player = &o;
    ASSERT_NE(player, nullptr);
    EXPECT_EQ((*player)["position"][0].get<float>(), c.x);
    EXPECT_EQ((*player)["position"][1].get<float>(), 7.f) << "an upward swipe into the wall moves nothing";
  }
  const std::string bad = dir.Write("bad.txt", "# a comment\n60 touch 1 sideways 0.5 0.5\n");
  auto r = wbtest::RunCommand(std::string(WB_BINARY) + " --headless --input " + bad + " 2>&1");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.output.find("bad.txt:2: a touch is down, move or up, not 'sideways'"), std::string::npos) << r.output;
}

// The prologue opens with the controls of the device in use and a line on the flame badge;
// her first step fades them out.
TEST(ControlsPromptRun, ThePrologueShowsTheControlsUntilHerFirstStep) {
  Engine engine{EngineConfig{}};
  engine.LoadSceneFileNow(std::string(WB_SOURCE_ASSETS) + "/scenes/prologue.json");
  Frames(engine, 40);
  GameObject* prompt = engine.world().Find("ControlsPrompt");
  ASSERT_NE(prompt, nullptr);
  Text* controls = prompt->FindChild("Controls")->GetComponent<Text>();
  Text* badge = prompt->FindChild("BadgeNote")->GetComponent<Text>();
  const std::vector<std::string> lines = HudLines();
  ASSERT_EQ(lines.size(), size_t(kHudLineCount));
  EXPECT_EQ(controls->text, lines[kLineKeys]);
  EXPECT_EQ(badge->text, lines[kLineBadge]);
  engine.Service<TouchControls>().SetVisible(true);
  Frames(engine, 1);
  EXPECT_EQ(controls->text, lines[kLineTouch]) << "touch shown and nothing else used";
  auto* manager = Manager::instance();
  for (int i = 0; i < 300 && !manager->playerTurn; ++i) Frames(engine, 1);
  // Half a second more in her turn shows that the prompt waits for a step, and not just for the
  // turn to begin.
  Frames(engine, 30);
  EXPECT_TRUE(prompt->activeSelf()) << "it waits for her";
  EXPECT_EQ(controls->color.a, 1);
  Input& in = engine.Service<Input>();
  // The axis is held for a single frame and released, which gives one step and no repeated walking
  // while the fade is watched.
  in.SetAxis(InputSource::Script, Axis::Horizontal, 1);
  Frames(engine, 1);
  in.ReleaseAll(InputSource::Script);
  // Ten frames fall inside the fade, so the alpha lies strictly between 0 and 1; sixty more are
  // enough for the prompt to switch itself off.
  Frames(engine, 10);
  EXPECT_GT(controls->color.a, 0);
  EXPECT_LT(controls->color.a, 1) << "fading";
  Frames(engine, 60);
  EXPECT_FALSE(prompt->activeSelf());
}
