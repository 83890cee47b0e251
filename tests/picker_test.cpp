// The bonus and number picker opened by a dialogue step, in a level built from the kit.
#include "board/player.hpp"
#include "dialogue/goal_sprite.hpp"
#include "menus/widget_script.hpp"
#include "platform/input.hpp"
#include "platform/settings.hpp"
#include "platform/ui.hpp"
#include "tests/test_support.hpp"

namespace {

using nlohmann::json;
using wb::Button;

class PickerTest : public ::testing::Test {
 protected:
  wbtest::TempDir data, files;
  std::unique_ptr<wb::Engine> engine;

  // A goal whose step 0 opens the picker; steps 3, 5 and 6 are where it hands back, and step 5
  // leads to step 0 again so the picker opens a second time.
  void Load(bool dlc, int progress) {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine.reset();
    engine = std::make_unique<wb::Engine>(cfg);
    engine->Service<wb::Settings>().SetInt("dlcProgress", progress);
    auto say = [](int line, int outcome) { return json{{"talkText", {line}}, {"name", 0}, {"outcome", {outcome}}}; };
    json steps = json::array({say(0, 555), say(1, 200), say(2, 200), say(3, 200), say(4, 200), say(5, 0), say(6, 200)});
    const std::string lines = engine->AssetName(files.Write("lines.json", "Pick\none\ntwo\nthree\nfour\nfive\nsix\n"));
    json scene = {
        {"name", "Picker"},
        {"base", "levels/level.json"},
        {"objects", {{{"template", "templates/picker.json"},
                      {"id", "Picker"},
                      {"override", {{"widgetScript_ch2", {{"goalScript", "#Goal"}, {"dlc", dlc}}}}}}}},
        {"board",
         {{"origin", {-2, 0}},
          {"rows", {"#####", "#PG.#", "#####"}},
          {"legend",
           {{"#", "templates/wall.json"},
            {"P", {{"template", "templates/player.json"}, {"override", {{"Player", {{"will", 9}}}}}}},
            {"G",
             {{"template", "templates/goal.json"},
              {"id", "Goal"},
              {"override", {{"GoalSprite", {{"txtDir", lines}, {"widget", "#Picker"}, {"dialogueArray", steps}}}}}}}}}}}};
    const std::string file = engine->AssetName(files.Write("picker.json", scene.dump()));
    engine->SetBuildList(std::vector<std::string>(30, file));
    engine->LoadSceneNow(1);
    Step(40);
    input().SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, 1);
    Step();
    input().SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, 0);
    ASSERT_TRUE(WaitForLine());
  }
  void Step(int n = 1) { wbtest::Frames(*engine, n); }
  wb::Input& input() { return engine->Service<wb::Input>(); }
  wb::GoalSprite* goal() { return engine->world().Find("Board/Goal")->GetComponent<wb::GoalSprite>(); }
  wb::GameObject* pickerObject() { return goal()->widget.get(); }
  wb::widgetScript_ch2* picker() { return pickerObject()->GetComponent<wb::widgetScript_ch2>(); }
  bool Open() { return pickerObject()->activeSelf(); }
  std::string Score() { return picker()->score->text; }
  std::string Said() { return goal()->dialogueText->text; }
  void Set(Button b, bool held) { input().SetButton(wb::InputSource::Script, b, held); }
  void Press(Button b) {
    Set(b, true);
    Step();
    Set(b, false);
    Step();
  }
  void Move(int dir) {
    input().SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, dir);
    Step();
    input().SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, 0);
    Step(20);
  }
  bool WaitForLine() {
    for (int i = 0; i < 600; ++i, Step())
      if (goal()->isWaitingForInput()) {
        Step();
        return true;
      }
    return false;
  }
  void OpenPicker() {
    Press(Button::Submit);
    ASSERT_TRUE(Open());
  }
};

// Each case opens the picker, steps, confirms, and sees the value shown and where it led.
TEST_F(PickerTest, ModesWrapWhereTheyShouldAndHandBackOrLeave) {
  struct Case {
    bool dlc;
    int progress;
    std::vector<int> moves;
    std::string shown;  // "" when nothing moved: the value the picker had
    std::string said;   // the dialogue's line after the Submit, or "" when a scene loads
    int scene;          // the build index after, when a scene loads
  };
  const std::vector<Case> cases = {
      {false, 0, {}, "", "five", 1},
      {false, 0, {-1}, "10", "six", 1},
      {false, 0, {-1, 1}, "1", "five", 1},
      {false, 0, {1, 1}, "3", "five", 1},
      {false, 0, {-1, -1}, "9", "five", 1},
      {true, 0, {-1}, "I", "three", 1},
      {true, 0, {1}, "I", "three", 1},
      {true, 2, {-1}, "III", "", 23},
      {true, 2, {1, 1, 1}, "I", "three", 1},
      {true, 6, {-1}, "VII", "", 27},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.dlc ? "bonus" : "number") + " progress " + std::to_string(c.progress) +
                              " moves " + std::to_string(c.moves.size());
    Load(c.dlc, c.progress);
    OpenPicker();
    EXPECT_EQ(picker()->dlcProgress, c.progress) << label;
    for (int m : c.moves) Move(m);
    if (!c.shown.empty()) {
      EXPECT_EQ(Score(), c.shown) << label;
    }
    Press(Button::Submit);
    EXPECT_FALSE(Open()) << label;
    if (c.said.empty()) {
      Step(150);
      EXPECT_EQ(engine->ActiveSceneIndex(), c.scene) << label;
    } else {
      ASSERT_TRUE(WaitForLine()) << label;
      EXPECT_EQ(Said(), c.said) << label;
      EXPECT_EQ(engine->ActiveSceneIndex(), 1) << label;
    }
  }
}

TEST_F(PickerTest, KeepsItsValueBetweenOpenings) {
  Load(false, 0);
  OpenPicker();
  Move(1);
  Move(1);
  Press(Button::Submit);  // hands back at step 5, which leads to step 0 again
  ASSERT_TRUE(WaitForLine());
  Press(Button::Submit);
  ASSERT_TRUE(WaitForLine());
  OpenPicker();
  EXPECT_EQ(Score(), "3");
  Move(1);
  EXPECT_EQ(Score(), "4") << "it goes on from where it was";
}

TEST_F(PickerTest, ASubmitHeldWhenItOpensOrBegunInThePauseMenuWaitsForAFreshPress) {
  Load(false, 0);
  Set(Button::Submit, true);  // confirms the step that opens the picker and stays down
  Step(30);
  ASSERT_TRUE(Open());
  Set(Button::Submit, false);
  Step();
  goal()->playerScript->inMenu = true;  // the pause menu opens
  Set(Button::Submit, true);
  Step(5);
  EXPECT_TRUE(Open()) << "the menu has the input";
  goal()->playerScript->inMenu = false;  // closed while Submit is still down
  Step(5);
  EXPECT_TRUE(Open()) << "a press begun in the menu does not carry over";
  Set(Button::Submit, false);
  Step();
  Press(Button::Submit);
  EXPECT_FALSE(Open());
}

}  // namespace
