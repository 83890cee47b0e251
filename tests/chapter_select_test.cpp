// The chapter select on the shipped title, and the bonus and number picker in a dialogue.
#include <filesystem>

#include "menus/progress.hpp"
#include "menus/widget_script.hpp"
#include "platform/animation.hpp"
#include "platform/settings.hpp"
#include "platform/textfile.hpp"
#include "tests/dialogue_support.hpp"

namespace {

using wb::Button;
using wb::widgetScript;

// The packaged title with the packaged build list, played frame by frame.
class ChapterSelectTest : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  std::unique_ptr<wb::Engine> engine;

  void SetUp() override { Start(); }
  // The packaged list, or `buildList` with its stand-ins; `assets` may put a fixture folder in front.
  void Start(std::vector<std::string> buildList = {}, const std::vector<int>& standIns = {},
             std::shared_ptr<wb::AssetSource> assets = {}) {
    // Each start is a new player: a chapter jumped to in an earlier case is not progress here.
    std::filesystem::remove(data.path() + "/progress.json");
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    cfg.assets = std::move(assets);
    engine.reset();
    engine = std::make_unique<wb::Engine>(cfg);
    ASSERT_TRUE(engine->LoadBuildList(engine->AssetPath("build.json")));
    if (!buildList.empty()) engine->SetBuildList(buildList, standIns);
    engine->LoadSceneNow(0);
    Step(40);  // she takes input half a second after the scene starts
  }
  void Step(int n = 1) { wbtest::Frames(*engine, n); }
  wb::Input& input() { return engine->Service<wb::Input>(); }
  void Set(Button b, bool held) { input().SetButton(wb::InputSource::Script, b, held); }
  void Press(Button b) {
    Set(b, true);
    Step();
    Set(b, false);
    Step();
  }
  void Tilt(wb::Axis axis, int dir) {
    input().SetAxis(wb::InputSource::Script, axis, dir);
    Step();
    input().SetAxis(wb::InputSource::Script, axis, 0);
    Step(20);  // the smoothed axis back at rest
  }
  wb::Manager* manager() { return engine->world().FindObjectOfType<wb::Manager>(); }
  wb::GoalSprite* goal() { return engine->world().Find("Board/Goal")->GetComponent<wb::GoalSprite>(); }
  wb::GameObject* widgetObject() { return goal()->widget.get(); }
  widgetScript* widget() { return widgetObject()->GetComponent<widgetScript>(); }
  bool Open() { return widgetObject()->activeSelf(); }
  const wb::Text& Title() { return *widget()->chapterTitle.get(); }
  bool WaitFor(const std::function<bool()>& ready, int limit = 600) {
    for (int i = 0; i < limit; ++i, Step())
      if (ready()) return true;
    return false;
  }
  // The title's first choice, its second button: the chapter select.
  void OpenSelect() {
    ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForInput(); }));
    Step();
    Press(Button::Submit);
    ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForChoice(); }));
    Step(30);
    Tilt(wb::Axis::Vertical, -1);
    Press(Button::Submit);
    ASSERT_TRUE(Open());
  }
  // A left or right step of the select.
  void Move(int dir) { Tilt(wb::Axis::Horizontal, dir); }
  int Highlighted() { return widget()->currentIndex(); }
  bool MarkerActive(int i) { return widget()->chapterAnimator[i]->GetBool("activeAnim"); }
  std::string Chapter(int entry) {
    static const std::vector<std::string> lines = *wb::ReadTextLines("local/m2.json");
    return lines.at(entry);
  }
};

TEST_F(ChapterSelectTest, OpensOnTheFirstEntryInWhiteWithItsMarkerAlone) {
  OpenSelect();
  EXPECT_EQ(Highlighted(), 0);
  EXPECT_EQ(Title().text, Chapter(0));
  EXPECT_EQ(Title().color, wb::Color(1, 1, 1, 1));
  EXPECT_EQ(goal()->nameText->text, "") << "the speaker's name goes while the select is up";
  for (int i = 0; i < widgetScript::kEntries; ++i) EXPECT_EQ(MarkerActive(i), i == 0) << "marker " << i;
}

// Steps from the opening entry, and what the title then shows.
TEST_F(ChapterSelectTest, StepsWrapAtBothEndsAndNameTheHighlightedChapter) {
  struct Case {
    std::vector<int> moves;
    int entry;
  };
  const std::vector<Case> cases = {
      {{-1}, 10},          // left from the first entry: the bonus entry
      {{-1, 1}, 0},        // right from the bonus entry: the first
      {{1, 1, 1}, 3},      //
      {{-1, -1}, 9},       //
      {{-1, -1, 1, 1}, 0}, // back again over the wrap
  };
  for (const Case& c : cases) {
    Start();
    OpenSelect();
    std::string path;
    for (int m : c.moves) {
      Move(m);
      path += m < 0 ? "L" : "R";
    }
    EXPECT_EQ(Highlighted(), c.entry) << path;
    for (int i = 0; i < widgetScript::kEntries; ++i) EXPECT_EQ(MarkerActive(i), i == c.entry) << path << " marker " << i;
    if (c.entry == widgetScript::kBonusEntry) {
      EXPECT_EQ(Title().text, manager()->dlcTxt.at(0)) << path;
      EXPECT_EQ(wb::Color(Title().color.r, Title().color.g, Title().color.b, 1), wb::Color(0.9f, 0.3f, 0.3f, 1)) << path;
    } else {
      EXPECT_EQ(Title().text, Chapter(c.entry)) << path;
    }
  }
}

TEST_F(ChapterSelectTest, AHeldDirectionMovesOnceAndOnlyAfterTheAxisCameBackToRest) {
  OpenSelect();
  input().SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, 1);
  Step(40);
  EXPECT_EQ(Highlighted(), 1);
  input().SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, 0);
  Step(20);
  Move(1);
  EXPECT_EQ(Highlighted(), 2);
}

// Which entries jump, where, and which are dimmed because the build list lacks their chapter.
TEST_F(ChapterSelectTest, BuiltChaptersJumpAndOthersAreDimmedAndStay) {
  struct Case {
    int entry;
    int scene;  // the build index loaded, or -1: the select stays where it is
  };
  // Every chapter of the story is built, and the encore's way in.
  const std::vector<Case> cases = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 15}, {10, 20}};
  for (const Case& c : cases) {
    Start();
    OpenSelect();
    for (int i = 0; i < c.entry && c.entry < 6; ++i) Move(1);
    for (int i = widgetScript::kEntries; i > c.entry && c.entry >= 6; --i) Move(-1);
    ASSERT_EQ(Highlighted(), c.entry);
    const bool built = c.scene >= 0;
    EXPECT_EQ(Title().color.a, built ? 1.f : widget()->dimAlpha) << "entry " << c.entry;
    EXPECT_EQ(widget()->chapterAnimator[c.entry]->GetComponent<wb::Image>()->color.a, built ? 1.f : widget()->dimAlpha);
    const size_t sounds = engine->soundRecords().size();
    Press(Button::Submit);
    Step(150);
    ASSERT_EQ(engine->ActiveSceneIndex(), built ? c.scene : 0) << "entry " << c.entry;
    if (!built) {
      EXPECT_TRUE(Open()) << "entry " << c.entry;
      EXPECT_EQ(engine->soundRecords().size(), sounds) << "a dimmed entry's Submit does nothing, not even a sound";
    }
  }
}

TEST_F(ChapterSelectTest, TheBuildListDecidesAndNotWhetherTheIndexExists) {
  // Every index is there; the chapters of entries 4, 9 and 10 are, as if they had landed.
  std::vector<std::string> list(21, "scenes/intermission.json");
  list[0] = "scenes/title.json";
  list[5] = "scenes/chapter4.json";
  list[15] = "scenes/chapter2.json";
  list[20] = "scenes/chapter3.json";
  for (int entry : {9, 10}) {
    Start(list);
    OpenSelect();
    widget()->chapterScenes[9] = "scenes/chapter2.json";
    widget()->chapterScenes[10] = "scenes/chapter3.json";
    std::vector<bool> built;
    for (int i = 0; i < widgetScript::kEntries; ++i) built.push_back(widget()->Built(i));
    EXPECT_EQ(built, (std::vector<bool>{true, false, false, false, true, false, false, false, false, true, true}));
    for (int i = widgetScript::kEntries; i > entry; --i) Move(-1);
    Press(Button::Submit);
    Step(150);
    EXPECT_EQ(engine->ActiveSceneIndex(), entry == 9 ? 15 : 20) << "entry " << entry;
  }
}

// The fixture list (stand-ins at 5 and 6, the chapter of entry 6 at 7): the stand-ins' entries
// are dimmed and stay, the chapter after them jumps. A stand-in mark dims an entry even when
// the file at its index is the one the select names.
TEST_F(ChapterSelectTest, StandInsAreDimmedAndTheChapterPastThemJumps) {
  const auto fixture = [] { return wbtest::AssetsUnder(std::string(WB_TEST_FIXTURES) + "/standins"); };
  const std::vector<std::string> shipped = {"scenes/title.json", "scenes/prologue.json", "scenes/chapter1.json",
                                            "scenes/chapter2.json", "scenes/chapter3.json", "scenes/intermission.json"};
  struct Case {
    const char* what;
    std::vector<int> standIns;  // marked over the shipped list; none: the fixture's own list
    std::vector<bool> built;
    int entry, scene;  // Submit on this entry loads `scene`, or -1: the select stays
  };
  const std::vector<Case> cases = {
      {"the fixture's stand-in at 5", {}, {true, true, true, true, false, false, true, false, false, false, false}, 4, -1},
      {"the fixture's stand-in at 6", {}, {true, true, true, true, false, false, true, false, false, false, false}, 5, -1},
      {"the fixture's chapter at 7", {}, {true, true, true, true, false, false, true, false, false, false, false}, 6, 7},
      {"chapter II marked as a stand-in", {3}, {true, true, false, true, false, false, false, false, false, false, false}, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.standIns.empty())
      Start({}, {}, fixture());
    else
      Start(shipped, c.standIns);
    OpenSelect();
    std::vector<bool> built;
    for (int i = 0; i < widgetScript::kEntries; ++i) built.push_back(widget()->Built(i));
    EXPECT_EQ(built, c.built);
    for (int i = 0; i < c.entry; ++i) Move(1);
    ASSERT_EQ(Highlighted(), c.entry);
    const float alpha = c.scene >= 0 ? 1.f : widget()->dimAlpha;
    EXPECT_EQ(Title().color.a, alpha);
    EXPECT_EQ(widget()->chapterAnimator[c.entry]->GetComponent<wb::Image>()->color.a, alpha);
    Press(Button::Submit);
    Step(150);
    EXPECT_EQ(engine->ActiveSceneIndex(), c.scene >= 0 ? c.scene : 0);
    if (c.scene < 0) {
      EXPECT_TRUE(Open()) << "a stand-in's entry does nothing";
    }
  }
}

TEST_F(ChapterSelectTest, TheFirstEntryHandsTheDialogueBackToStartTheGame) {
  OpenSelect();
  Press(Button::Submit);
  EXPECT_FALSE(Open());
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForInput(); }));
  EXPECT_EQ(goal()->dialogueText->text, goal()->txt.at(6)) << "element 2, the way down";
  Step();
  Press(Button::Submit);
  Step(150);
  EXPECT_EQ(engine->ActiveSceneIndex(), 1);
}

TEST_F(ChapterSelectTest, CancelFromAnyEntryGoesBackToTheChoice) {
  for (int moves : {0, 3, -1}) {
    Start();
    OpenSelect();
    for (int i = 0; i < std::abs(moves); ++i) Move(moves > 0 ? 1 : -1);
    Press(Button::Cancel);
    EXPECT_FALSE(Open()) << moves;
    EXPECT_TRUE(WaitFor([&] { return goal()->isWaitingForChoice(); })) << "element 1 again, after " << moves;
    EXPECT_EQ(engine->ActiveSceneIndex(), 0);
  }
}

TEST_F(ChapterSelectTest, ASubmitHeldWhenTheSelectOpensDoesNothingUntilPressedAgain) {
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForInput(); }));
  Step();
  Press(Button::Submit);
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForChoice(); }));
  Step(30);
  Tilt(wb::Axis::Vertical, -1);
  Set(Button::Submit, true);  // confirms the button and stays down
  Step(60);
  ASSERT_TRUE(Open());
  EXPECT_EQ(engine->ActiveSceneIndex(), 0);
  EXPECT_FALSE(goal()->isWaitingForInput()) << "the held press did not hand the dialogue back";
  Set(Button::Submit, false);
  Step();
  Press(Button::Submit);
  EXPECT_FALSE(Open()) << "a fresh press acts";
}

// The return entry opens the select through a step whose outcome is 555.
TEST_F(ChapterSelectTest, TheReturnDialogueOpensItThroughItsOwnStep) {
  engine->LoadSceneNow(0);  // back at the title
  Step(40);
  ASSERT_EQ(goal()->chapterNumber, "xxx");
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForInput(); }));
  Step();
  Press(Button::Submit);
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForChoice(); }));
  Step(30);
  Tilt(wb::Axis::Vertical, -1);
  Press(Button::Submit);
  EXPECT_FALSE(Open());
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForInput(); }));
  Step();
  Press(Button::Submit);
  EXPECT_TRUE(Open());
}

// The title seen on the first arrival of a run, and again on the way back from a chapter.
TEST_F(ChapterSelectTest, TheFirstArrivalKeepsTheSceneAndAReturnShutsTheDoorAndGreetsAgain) {
  auto door = [&] { return engine->world().Find("DoorOverlay/Door")->GetComponent<wb::Image>(); };
  auto openings = [&] {
    size_t n = 0;
    for (auto& r : engine->soundRecords()) n += r.clip == "sfx/door_open.ogg";
    return n;
  };
  EXPECT_FALSE(manager()->first);
  EXPECT_EQ(goal()->chapterNumber, "");
  auto heading = [&] {
    wb::GameObject* o = engine->world().Find("DialogueScreen/BgMask/ChapterText");
    return o ? o->GetComponent<wb::Text>()->text : "(no heading)";
  };
  EXPECT_EQ(heading(), "Willbound");
  EXPECT_EQ(door()->color.a, 0.f) << "the title's door is hidden in the scene";
  EXPECT_EQ(openings(), 0u) << "no door was heard opening";
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForInput(); }));
  EXPECT_EQ(goal()->dialogueText->text, goal()->txt.at(2) + "\n" + goal()->txt.at(3)) << "the opening entry";

  OpenSelect();
  Move(1);
  Press(Button::Submit);
  Step(150);
  ASSERT_EQ(engine->ActiveSceneIndex(), 2);
  engine->LoadSceneNow(0);  // as "back to the title" does
  EXPECT_EQ(door()->color, wb::Color(1, 1, 1, 1)) << "a return starts with the door shut";
  // Chapter I is saved progress now: the return offers it before its greeting.
  EXPECT_EQ(goal()->chapterNumber, wb::GoalSprite::kContinueMark);
  const size_t before = openings();
  Step(40);
  EXPECT_EQ(openings(), before + 1) << "the shut door is heard opening";
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForChoice(); }));
  EXPECT_EQ(goal()->buttonTextArray[0]->text, "Continue") << "the continue entry, element 13";
  EXPECT_EQ(heading(), "Willbound") << "the return's mark is not shown";

  // Without saved progress the return greets her at its own entry.
  std::filesystem::remove(data.path() + "/progress.json");
  engine->Service<wb::Progress>().DeleteKey("scene");
  engine->LoadSceneNow(0);
  EXPECT_EQ(goal()->chapterNumber, "xxx");
  ASSERT_TRUE(WaitFor([&] { return goal()->isWaitingForInput(); }));
  EXPECT_EQ(goal()->dialogueText->text, goal()->txt.at(8)) << "the return entry, element 10";
}

// The same through the command line's script: each token one action, or a stall.
TEST(ChapterSelectScript, MovesJumpToAChapterAndStallOnADimmedOne) {
  // Each run a new player: the chapter the first reaches would be offered to the next.
  wbtest::TempDir first, second, third;
  int scene = -1;
  auto atEnd = [&](wb::Engine& e) { scene = e.ActiveSceneIndex(); };
  EXPECT_EQ(wbtest::RunScript("", 0, "SDSRRS", first.path(), {}, atEnd), "");
  EXPECT_EQ(scene, 3);
  EXPECT_EQ(wbtest::RunScript("", 0, "SDSLC", second.path(), {}, atEnd), "") << "Cancel is taken";
  EXPECT_EQ(scene, 0);
  // Every shipped entry is built: the stall is on the fixture list's stand-in for chapter IV.
  const std::string stall = wbtest::RunScript("", 0, "SDSRRRRS", third.path(), {}, {},
                                              wbtest::AssetsUnder(std::string(WB_TEST_FIXTURES) + "/standins"));
  EXPECT_NE(stall.find("Submit"), std::string::npos) << stall;
}

}  // namespace
