// The pause menu every level gets from the kit: opening, entries, volumes, restart, hint and skip.
#include <nlohmann/json.hpp>

#include "board/player.hpp"
#include "board/solution_hint.hpp"
#include "dialogue/goal_sprite.hpp"
#include "host/host.hpp"
#include "manager/manager.hpp"
#include "menus/pause_menu.hpp"
#include "platform/input.hpp"
#include "platform/runner.hpp"
#include "platform/settings.hpp"
#include "platform/touch.hpp"
#include "platform/ui.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

// Dialogue data refers to this file by zero-based line: talkText 1 picks "Hello there.", which is
// what the skip test later expects on screen.
constexpr const char* kLines = "Marta\nHello there.\n";

// A level from the kit: a corridor with the goal at its far end, `extra` on top of the file.
json Level(const std::string& lines, const std::string& chapter, const json& extra = {}) {
  json goal = {{"txtDir", lines},
               {"chapterNumber", chapter},
               {"maxIndex", 1},
               {"dialogueArray", json::array({{{"talkText", {1}}, {"name", 0}, {"outcome", {200}}}})}};
  // The corridor is nine cells wide with P at column 1 and G at column 7, so she reaches the goal
  // in six steps right. The scripted "RRRRRR", the hint's leading "RRR" and Arrive's six pushes
  // depend on that distance.
  json scene = {{"name", "Pause fixture"},
                {"base", "levels/level.json"},
                {"board",
                 {{"origin", {-3, 0}},
                  {"rows", {"#########", "#P.....G#", "#########"}},
                  {"legend",
                   {{"#", "templates/wall.json"},
                    {"P", {{"template", "templates/player.json"}, {"override", {{"Player", {{"will", 20}}}}}}},
                    {"G", {{"template", "templates/goal.json"}, {"id", "Goal"}, {"override", {{"GoalSprite", goal}}}}}}}}}};
  // A default `extra` is a JSON null, and merge-patching with a non-object would replace the whole
  // scene by it, hence the guard. Objects in the patch merge key by key, but an array replaces the
  // old one entirely.
  if (extra.is_object()) scene.merge_patch(extra);
  return scene;
}

// Fixture that writes a small level to disk, runs it in a real Engine and drives it through
// scripted input. Its members are public because the restart test's lambdas reach them through a
// PauseTest&, which protected access from a derived test class would not allow.
class PauseTest : public ::testing::Test {
 public:
  // Declared before the engine so that both directories outlive it: members are destroyed in
  // reverse order. `data` is kept from one Load to the next within a test, which is how stored
  // settings reach a second engine.
  wbtest::TempDir data, files;
  std::unique_ptr<Engine> engine;
  // Borrowed pointer: the host itself is handed to the engine's HostBridge. A Load without
  // `record` leaves it pointing at the earlier host, so read it only after a Load that records.
  RecordingHost* recording = nullptr;  // set when the test asks for one
  int loads = 0;
  // Written out by Load, so a test that wants other lines must set it before calling Load.
  std::string lineFile = kLines;

  // Loads the level as build index 1 of a list of three (0 stands for the title).
  void Load(const std::string& chapter = "T", const json& extra = {}, bool record = false) {
    // Assigning the new engine alone would construct it while the old one still lives on the same
    // data directory. The reset makes this a true shutdown and restart.
    engine.reset();
    EngineConfig cfg;
    cfg.dataDir = data.path();
    engine = std::make_unique<Engine>(cfg);
    // The host goes in before the scene loads, so calls made during loading are recorded as well.
    // The raw pointer has to be taken before the move empties `h`.
    if (record) {
      auto h = std::make_unique<RecordingHost>();
      recording = h.get();
      HostBridge::Of(*engine).Use(std::move(h));
    }
    // The lines file comes first because its asset name is written into the level's JSON two
    // statements below.
    const std::string lines = engine->AssetName(files.Write("lines.json", lineFile));
    const std::string title = engine->AssetName(files.Write("title.json", R"({"name": "Title", "objects": []})"));
    const std::string level = engine->AssetName(files.Write("level.json", Level(lines, chapter, extra).dump()));
    engine->SetBuildList({title, level, level});
    engine->LoadSceneNow(1);
    Step(40);  // past her start-up wait: she has the turn
  }
  void Step(int n = 1) { wbtest::Frames(*engine, n); }
  Input& input() { return engine->Service<Input>(); }
  pauseMenu* menu() { return engine->world().FindObjectOfType<pauseMenu>(); }
  Player* player() { return engine->world().FindObjectOfType<Player>(); }
  // Holds a button for `frames` frames, then lets go for one.
  void Tap(Button b, int frames = 1) {
    // The release gets a frame of its own, so a second Tap counts as a fresh press. Tap(b, 10)
    // therefore runs eleven frames, ten of them with the button down.
    input().SetButton(InputSource::Script, b, true);
    Step(frames);
    input().SetButton(InputSource::Script, b, false);
    Step();
  }
  // One frame pushed and one centred, which amounts to one menu move, since a held axis does not
  // repeat. Vertical 1 goes up towards index 0: two pushes from entry 3 end on entry 1. On the
  // board, Horizontal 1 is one step right.
  void Axis(wb::Axis a, int v) {
    input().SetAxis(InputSource::Script, a, v);
    Step();
    input().SetAxis(InputSource::Script, a, 0);
    Step();
  }
  Text* Label(int i) { return menu()->buttonText[i].get(); }
  // Reads the highlight from the label colours instead of the menu's own index, so it checks what
  // is drawn. All five labels are looked at, even where skip is out of reach, and -1 comes back if
  // none is white.
  int Highlighted() {
    int on = -1, count = 0;
    for (int i = 0; i < 5; ++i)
      if (Label(i)->color == Color::White()) on = i, ++count;
    EXPECT_EQ(count, 1) << "exactly one entry is highlighted";
    return on;
  }
  // Counts live auras: objects already marked destroyed are passed over even if the world still
  // lists them.
  std::vector<GameObject*> Auras() {
    std::vector<GameObject*> found;
    for (auto& o : engine->world().objects())
      if (!o->destroyed() && o->name == "LoveAura") found.push_back(o.get());
    return found;
  }
  // False means either inactive or not found, so a negative check says more when the same path has
  // been seen active elsewhere in the test.
  bool Shown(const char* path) {
    GameObject* o = engine->world().Find(path);
    return o && o->activeInHierarchy();
  }
};

TEST_F(PauseTest, OpensOnResumeWhateverWasHighlightedAndStopsTime) {
  Load();
  // Taken before opening, this is the x the bracket has while entry 3 is highlighted. Leaving the
  // entry moves it 20 to the left, and reopening the menu must bring it back to this value.
  const float bracketX = menu()->bracketL[3]->transform().localPosition.x;
  EXPECT_TRUE(Shown("pauseMenu/Restart")) << "on the board she sees the restart control";
  EXPECT_TRUE(Shown("pauseMenu/Advice"));
  Tap(Button::Cancel);
  ASSERT_TRUE(menu()->isOpen());
  EXPECT_EQ(Highlighted(), 3);
  EXPECT_EQ(Label(3)->text, "Back to the singing") << "the highlighted entry is the one that resumes";
  EXPECT_EQ(Label(0)->text, "Music");
  EXPECT_EQ(menu()->restartText->text, "Start the descent again");
  EXPECT_TRUE(player()->inMenu);
  EXPECT_EQ(engine->time().timeScale, 0.f);
  EXPECT_NEAR(menu()->black->color.a, 0.9f, 1e-5);
  const double t = engine->time().time;
  // Thirty frames run with game time at a standstill, yet the axis pushes below still move the
  // highlight, so menu input must not depend on scaled time.
  Step(30);
  EXPECT_EQ(engine->time().time, t) << "game time stands still while the menu is open";
  EXPECT_FALSE(Shown("pauseMenu/Restart")) << "the controls hide while the menu is open";
  EXPECT_FALSE(Shown("pauseMenu/Advice"));

  Axis(Axis::Vertical, 1);
  Axis(Axis::Vertical, 1);
  EXPECT_EQ(Highlighted(), 1);
  EXPECT_EQ(menu()->bracketL[1]->color, pauseMenu::kRedBracket);
  EXPECT_EQ(menu()->bracketL[3]->color, pauseMenu::kGreyBracket);
  EXPECT_EQ(menu()->bracketL[3]->transform().localPosition.x, bracketX - 20) << "the brackets open again";
  // Closed with entry 1 highlighted on purpose: the reopening below has to reset the index, the
  // bracket positions and the bracket colours together.
  Tap(Button::Cancel);
  EXPECT_FALSE(menu()->isOpen());
  EXPECT_EQ(engine->time().timeScale, 1.f);
  EXPECT_NEAR(menu()->black->color.a, 0.f, 1e-5);
  EXPECT_FALSE(player()->inMenu);
  // The controls get one more frame to come back; the checks above apply right after the Tap.
  Step();
  EXPECT_TRUE(Shown("pauseMenu/Restart"));

  Tap(Button::Cancel);
  EXPECT_EQ(Highlighted(), 3) << "it opens on resume again";
  EXPECT_EQ(menu()->bracketL[3]->transform().localPosition.x, bracketX);
  EXPECT_EQ(menu()->bracketL[1]->color, pauseMenu::kGreyBracket);
  Tap(Button::Submit);
  EXPECT_FALSE(menu()->isOpen()) << "and Submit acts on resume, not on the entry left before";
}

TEST_F(PauseTest, TheHighlightWrapsAtSkipOrAtResume) {
  struct Case {
    const char* chapter;
    bool cheater;
    int lastEntry;
  } cases[] = {{"T", false, 4}, {"VIII", false, 3}, {"XXI", false, 3}, {"T", true, 3}};
  // With skip available the highlight runs 3, 4, 0, then up to 4, and the held push ends on 3.
  // Without it the run is 3, 0, then up to 3, and the held push ends on 2. Chapters VIII and XXI,
  // and a player who has already cheated, stop at entry 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chapter) + (c.cheater ? ", after a skip" : ""));
    Load(c.chapter);
    // Set before the menu opens, because maxIndex is checked after the opening and has to reflect
    // it. Load has just made a new player, so nothing carries over from the previous case.
    player()->cheater = c.cheater;
    Tap(Button::Cancel);
    EXPECT_EQ(menu()->maxIndex, c.lastEntry);
    Axis(Axis::Vertical, -1);  // down from resume
    EXPECT_EQ(Highlighted(), c.lastEntry == 4 ? 4 : 0);
    // Where skip exists the first push down merely reached entry 4, so the wrap takes a second
    // one.
    if (c.lastEntry == 4) Axis(Axis::Vertical, -1);
    EXPECT_EQ(Highlighted(), 0) << "down from the last entry wraps to the top";
    Axis(Axis::Vertical, 1);
    EXPECT_EQ(Highlighted(), c.lastEntry) << "up from the top wraps to the last reachable entry";
    input().SetAxis(InputSource::Script, Axis::Vertical, 1);
    Step(20);
    input().SetAxis(InputSource::Script, Axis::Vertical, 0);
    Step();
    EXPECT_EQ(Highlighted(), c.lastEntry - 1) << "a held axis moves once";
  }
}

TEST_F(PauseTest, VolumesWrapBothWaysAndAreKeptAcrossRuns) {
  Load();
  // Stored between two Loads, so the second menu starts at the two ends of the 0 to 3 range and
  // one push each way tests both wraps.
  Settings::Get().SetInt("musicVol", 0);
  Settings::Get().SetInt("efxVol", 3);
  Load();
  Tap(Button::Cancel);
  Axis(Axis::Vertical, 1);
  Axis(Axis::Vertical, 1);
  Axis(Axis::Vertical, 1);
  ASSERT_EQ(Highlighted(), 0);
  // Levels form a ring of four: 0 lowered gives 3, and 3 raised gives 0.
  Axis(Axis::Horizontal, -1);  // music, lowered from 0
  EXPECT_EQ(menu()->volumes()[0], 3);
  EXPECT_EQ(menu()->volumeText[0]->text, "Full voice");
  EXPECT_EQ(menu()->volumeText[0]->color, Color::White()) << "the level of the highlighted entry lights up too";
  Axis(Axis::Vertical, -1);
  Axis(Axis::Horizontal, 1);  // effects, raised from 3
  EXPECT_EQ(menu()->volumes()[1], 0);
  EXPECT_EQ(menu()->volumeText[1]->text, "Silent");
  EXPECT_EQ(Manager::instance()->efxSourceArray[0]->volume, 0.f) << "applied at once";
  // Fifteen frames of a held axis from level 0 must end on 1; a change per frame would have gone
  // round the ring several times.
  input().SetAxis(InputSource::Script, Axis::Horizontal, 1);
  Step(15);
  input().SetAxis(InputSource::Script, Axis::Horizontal, 0);
  Step();
  EXPECT_EQ(menu()->volumes()[1], 1) << "a held axis changes the level once";
  Axis(Axis::Vertical, -1);  // "back to the title": the axis changes no volume there
  Axis(Axis::Horizontal, 1);
  EXPECT_EQ(menu()->volumes()[1], 1);

  Load();  // the game started again on the same data
  // Music was left at 3 and effects at 1, and the new engine has to find both in the data
  // directory.
  EXPECT_EQ(menu()->volumes(), (std::vector<int>{3, 1}));
  EXPECT_EQ(menu()->volumeText[0]->text, "Full voice");
  EXPECT_EQ(menu()->volumeText[1]->text, "Hushed");
}

TEST_F(PauseTest, StoredVolumesOutOfRangeShowAsTheNearestLevel) {
  // Written before the first Load, so the engine starts on the bad values. They are clamped, not
  // wrapped: 1000000 becomes 3, whereas taking it modulo 4 would give 0.
  data.Write("settings.json", R"({"musicVol": 1000000, "efxVol": -4})");
  Load();
  EXPECT_EQ(menu()->volumes(), (std::vector<int>{3, 0}));
  EXPECT_EQ(menu()->volumeText[0]->text, "Full voice");
  EXPECT_EQ(menu()->volumeText[1]->text, "Silent");
}

TEST_F(PauseTest, HeldCancelTogglesOnceButAsksTheHostEveryFrame) {
  Load("T", {}, true);
  // Log length after loading, so the count below leaves out whatever start-up logged.
  const size_t lines = engine->logRecords().size();
  Tap(Button::Cancel, 10);
  EXPECT_TRUE(menu()->isOpen()) << "ten frames held: opened once, not toggled back";
  EXPECT_EQ(recording->Count("ShowPause"), 10u);
  size_t pauseLines = 0;
  for (size_t i = lines; i < engine->logRecords().size(); ++i) {
    const std::string& l = engine->logRecords()[i].line;
    // The comparison is added as 0 or 1. Ten held frames with two matching lines each make the 20
    // expected below; the release frame adds none.
    pauseLines += l == "ShowPause" || l == "ShowPause调用成功";
  }
  EXPECT_EQ(pauseLines, 20u);
  // The release frame at the end of the first Tap is what lets this press toggle again.
  Tap(Button::Cancel, 10);
  EXPECT_FALSE(menu()->isOpen());
}

TEST_F(PauseTest, ASubmitInTheOpeningFrameClosesItAgain) {
  Load();
  // Both buttons go down ahead of a single Step, which Tap cannot do. Cancel opens the menu on
  // resume and Submit takes that entry in the same frame, so inMenu and the time scale must
  // already be restored when the frame ends.
  input().SetButton(InputSource::Script, Button::Submit, true);
  input().SetButton(InputSource::Script, Button::Cancel, true);
  Step();
  EXPECT_FALSE(menu()->isOpen());
  EXPECT_FALSE(player()->inMenu);
  EXPECT_EQ(engine->time().timeScale, 1.f);
}

TEST_F(PauseTest, RestartReloadsAtOnceOnlyWhenTheLevelAllowsIt) {
  struct Case {
    const char* when;
    std::function<void(PauseTest&)> before;
    bool reloads;
  } cases[] = {
      {"on the board", [](PauseTest&) {}, true},
      {"with the menu open", [](PauseTest& t) { t.Tap(Button::Cancel); }, false},
      {"not restartable", [](PauseTest& t) { t.player()->restartable = false; }, false},
      {"once she is leaving", [](PauseTest& t) { t.player()->unMenuable = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Load("T", {}, true);
    // Runs after Load, since each preparation acts on the player or menu of the freshly loaded
    // level.
    c.before(*this);
    // Kept for its address alone and never dereferenced: a reload replaces the player object, so a
    // different pointer from the same lookup shows that the level was loaded again.
    GameObject* before = engine->world().Find("Player");
    const size_t sounds = engine->soundRecords().size();
    Tap(Button::Restart, 3);
    // Time for the reload to finish where it is allowed, and for a wrongly accepted restart to
    // show where it is not.
    Step(70);
    EXPECT_EQ(engine->world().Find("Player") != before, c.reloads);
    EXPECT_EQ(recording->Count("ShowYS") > 0, c.reloads);
    if (!c.reloads) continue;
    EXPECT_EQ(recording->Count("ShowYS"), 1u) << "held for three frames, it acts once";
    for (size_t i = sounds; i < engine->soundRecords().size(); ++i)
      EXPECT_NE(engine->soundRecords()[i].clip, "sfx/death.ogg") << "no death on a restart";
  }
}

TEST_F(PauseTest, BackToTheTitleLeavesThroughTheDoor) {
  Load();
  Tap(Button::Cancel);
  // One push up from resume, entry 3, lands on entry 2, the way back to the title.
  Axis(Axis::Vertical, 1);
  Tap(Button::Submit);
  EXPECT_FALSE(menu()->isOpen());
  EXPECT_TRUE(player()->frozen);
  EXPECT_TRUE(player()->unMenuable);
  EXPECT_EQ(engine->time().timeScale, 1.f);
  // She is frozen and barred from the menu at once, while the scene change comes later. Index 0 is
  // the title in Load's build list.
  Step(70);
  EXPECT_EQ(engine->ActiveSceneIndex(), 0);
}

TEST_F(PauseTest, TheHintIsFreeOnDesktopAndDrawsHerWay) {
  Load();
  Tap(Button::Advice, 5);
  Step(5);
  auto* hint = engine->world().FindObjectOfType<SolutionHint>();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->transform().position(), player()->transform().position()) << "the reward came at once";
  EXPECT_TRUE(hint->showing);
  // The goal lies straight to the right, so the hint has to begin with three steps that way; the
  // rest of the moves is not compared.
  EXPECT_EQ(hint->moves.substr(0, 3), "RRR");
  EXPECT_FALSE(player()->cheater) << "a free hint is no cheat";
}

TEST_F(PauseTest, ALevelWithoutTheRestartControlOffersNoHint) {
  Load("T", {{"override", {{"PauseMenu", {{"pauseMenu", {{"restart", ""}}}}}}}}, true);
  Step(10);
  Tap(Button::Advice);
  // The hint hangs on the menu's restart reference: without it, pressing Advice makes no Tip call
  // on the host.
  EXPECT_EQ(recording->Count("Tip"), 0u);
  EXPECT_TRUE(Shown("pauseMenu/Advice")) << "left as the scene has it";
  EXPECT_EQ(menu()->adviceText->text, "") << "its label is not filled in either";
}

TEST_F(PauseTest, SkipBringsTheGoalAndCountsAsACheat) {
  Load();
  Tap(Button::Cancel);
  Axis(Axis::Vertical, -1);
  ASSERT_EQ(Highlighted(), 4);
  auto* goal = engine->world().FindObjectOfType<GoalSprite>();
  // Pressed by hand for exactly one frame. Tap would run a release frame before the checks, and
  // these are about the state in the very frame of the skip.
  input().SetButton(InputSource::Script, Button::Submit, true);
  Step();
  input().SetButton(InputSource::Script, Button::Submit, false);
  EXPECT_FALSE(menu()->isOpen());
  EXPECT_TRUE(player()->cheater) << "until the goal's dialogue forgives it";
  EXPECT_EQ(goal->transform().position(), player()->transform().position()) << "the goal comes to her";
  Step(60);
  EXPECT_EQ(goal->dialogueText->text, "Hello there.") << "her contact with it began the dialogue";
  EXPECT_FALSE(Shown("pauseMenu/Restart")) << "controls hide in the dialogue";
  // Cancel still opens the menu during the dialogue, and the range of entries is worked out again
  // with the skip already used.
  Tap(Button::Cancel);
  EXPECT_EQ(menu()->maxIndex, 3) << "no second skip";
}

// On a touch screen the restart control is the way to restart: its tap holds Restart.
TEST_F(PauseTest, TheRestartControlRestartsOnATap) {
  Load("T", {}, true);
  GameObject* control = engine->world().Find("pauseMenu/Restart");
  ASSERT_NE(control, nullptr);
  auto& touch = engine->Service<TouchControls>();
  // Must match the size given to UIScreenRect below, otherwise the centre computed from the
  // rectangle would miss the control.
  touch.SetScreenSize(1280, 720);
  ScreenRect r;
  // The rectangle is in screen pixels with y growing downwards, so x beyond 640, half the width,
  // and y under 120 mean the top right.
  ASSERT_TRUE(UIScreenRect(*control, 1280, 720, r));
  EXPECT_GT(r.x, 640) << "at the top right";
  EXPECT_LT(r.y, 120);
  EXPECT_TRUE(touch.PointerDown(3, r.x + r.w / 2, r.y + r.h / 2));
  // The finger rests for two frames, yet ShowYS is counted once: the control holds Restart down,
  // and a held Restart acts a single time.
  Step(2);
  touch.PointerUp(3);
  EXPECT_EQ(recording->Count("ShowYS"), 1u);
  EXPECT_TRUE(player()->frozen);
  auto l = touch.LayoutFor(1280, 720);
  for (const auto& k : l.keys) EXPECT_NE(k.button, Button::Restart) << "the touch layer has no restart key of its own";
}

// Skip opens the menu's last entry and acts by the level: the goal, the pillars, or the aura.
TEST_F(PauseTest, SkipActsByTheLevel) {
  // The menu refers to the pillars by id. Their x of 20 to 24 is well clear of the corridor, which
  // spans -3 to 5, and PillarB starts inactive to show that skip passes over it.
  const json pillars = {{"objects", json::array({{{"template", "templates/skeleton.json"}, {"id", "PillarA"}, {"position", {20, 5, 0}}},
                                                 {{"template", "templates/skeleton.json"}, {"id", "PillarB"}, {"position", {22, 5, 0}}, {"active", false}},
                                                 {{"template", "templates/skeleton.json"}, {"id", "PillarC"}, {"position", {24, 5, 0}}}})},
                        {"override", {{"PauseMenu", {{"pauseMenu", {{"pillars", {"#PillarA", "#PillarB", "#PillarC"}}}}}}}}};
  struct Case {
    const char* chapter;
    json extra;
    int bonusLabel;  // the label's line of the bonus table, or -1 for the menu table's skip
    bool goalComes;
    bool aura;
  } cases[] = {{"T", {}, -1, true, false}, {"XX", {}, 1, false, true}, {"T", pillars, -1, false, false}};
  // Three outcomes of the same entry: chapter T brings the goal, chapter XX grows the aura under a
  // label from the bonus table, and pillars listed in the menu are broken while the goal stays
  // where it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chapter + std::string(c.extra.is_null() ? "" : ", with pillars"));
    Load(c.chapter, c.extra);
    // Collected before the skip so the checks afterwards look at the same three objects, whatever
    // the menu does with its list.
    std::vector<GameObject*> all;
    for (const auto& pillar : menu()->pillars) all.push_back(pillar.object());
    const Manager* m = Manager::instance();
    ASSERT_NE(m, nullptr);
    ASSERT_GT(m->dlcTxt.size(), 1u);
    EXPECT_EQ(Label(4)->text, c.bonusLabel < 0 ? m->menuTxt.at(9) : m->dlcTxt.at(c.bonusLabel));
    EXPECT_NE(m->menuTxt.at(9), m->dlcTxt.at(1)) << "the two labels must differ for this to tell them apart";
    const Vec3 goalAt = engine->world().FindObjectOfType<GoalSprite>()->transform().position();
    Tap(Button::Cancel);
    Axis(Axis::Vertical, -1);
    const size_t sounds = engine->soundRecords().size();
    Tap(Button::Submit);
    const Vec3 now = engine->world().FindObjectOfType<GoalSprite>()->transform().position();
    EXPECT_EQ(!(now == goalAt), c.goalComes);
    if (!c.extra.is_null()) {
      ASSERT_EQ(all.size(), 3u);
      for (GameObject* o : all) EXPECT_FALSE(o->activeSelf()) << "broken, or inactive as it was";
      size_t breaks = 0;
      // Counts break sounds made since the skip by a clip name containing "bone": PillarA and
      // PillarC give 2.
      for (size_t i = sounds; i < engine->soundRecords().size(); ++i)
        breaks += engine->soundRecords()[i].clip.find("bone") != std::string::npos;
      EXPECT_EQ(breaks, 2u) << "the inactive pillar is left alone";
    }
    const std::vector<GameObject*> auras = Auras();
    ASSERT_EQ(auras.size(), c.aura ? 1u : 0u);
    if (!c.aura) continue;
    // The aura is hers: it sits on her and goes where she goes.
    EXPECT_EQ(auras[0]->parent(), &player()->gameObject());
    EXPECT_EQ(auras[0]->transform.position(), player()->transform().position());
    const Vec3 from = player()->transform().position();
    // One step right moves her x by 1. Comparing the aura with her new position shows that it
    // follows her and was not just placed on her once.
    Axis(Axis::Horizontal, 1);
    Step(30);
    const Vec3 to = player()->transform().position(), with = auras[0]->transform.position();
    ASSERT_NEAR(to.x, from.x + 1, 0.01) << "she took her step";
    EXPECT_NEAR(with.x, to.x, 0.01);
    EXPECT_NEAR(with.y, to.y, 0.01);
    EXPECT_EQ(Auras().size(), 1u) << "it stays with her";
    size_t hums = 0;
    for (size_t i = sounds; i < engine->soundRecords().size(); ++i) hums += engine->soundRecords()[i].clip == "sfx/love_aura.ogg";
    EXPECT_EQ(hums, 1u) << "it hums once as it blooms, not on every turn of its glow";
  }
}

TEST_F(PauseTest, FinishedCodesShowTheirPictureWhenTheMenuOpens) {
  Load();
  // Stored after loading, so the pictures have to be refreshed by the opening itself: code02 is
  // still empty just before Cancel. Gamma at 5 is one short of finished and must stay empty.
  Settings::Get().SetInt("Beta", 6);
  Settings::Get().SetInt("Gamma", 5);
  EXPECT_EQ(menu()->code02->sprite.path, "art/ui/code_empty.svg");
  Tap(Button::Cancel);
  EXPECT_EQ(menu()->code01->sprite.path, "art/ui/code_empty.svg");
  EXPECT_EQ(menu()->code02->sprite.path, "art/ui/code_beta.svg");
  EXPECT_EQ(menu()->code03->sprite.path, "art/ui/code_empty.svg") << "only a finished code, 6, shows";
}

// The --moves script takes C and X, in a level and after a dialogue that closed without a win.
// Losing focus opens the menu as Cancel would, where Cancel could; it never closes it.
TEST_F(PauseTest, LosingFocusOpensTheMenu) {
  Load();
  input().ReportFocusLost();
  EXPECT_FALSE(menu()->isOpen()) << "seen by the next frame";
  Step();
  EXPECT_TRUE(menu()->isOpen());
  EXPECT_TRUE(player()->inMenu);
  EXPECT_EQ(engine->time().timeScale, 0.f);
  // Reported while the menu is open, where a plain toggle would close it. Three frames leave room
  // for a late reaction.
  input().ReportFocusLost();
  Step(3);
  EXPECT_TRUE(menu()->isOpen()) << "lost again while open: stays open";
  Tap(Button::Cancel);
  EXPECT_FALSE(menu()->isOpen());
  EXPECT_EQ(engine->time().timeScale, 1.f);

  // Her start-up wait, when Cancel is not taken either.
  engine->LoadSceneNow(1);
  Step();
  input().ReportFocusLost();
  Step();
  EXPECT_FALSE(menu()->isOpen());
  // Waits until she has the turn. The earlier report must have been dropped, not queued, or the
  // menu would open now.
  Step(40);
  EXPECT_FALSE(menu()->isOpen()) << "a focus lost long ago is not acted on later";
}

// Headless, the focus change comes from an --input line.
TEST_F(PauseTest, AnInputFileCanTakeTheFocusAway) {
  Load();  // writes the files
  // Each line holds a frame number, then Focus and 0 for lost or 1 for regained; a line starting
  // with # is a comment.
  const std::string input = files.Write("in.txt", "# away, and back\n50 Focus 0\n55 Focus 1\n");
  RunOptions o;
  o.headless = true;
  o.sceneFile = files.path() + "/level.json";
  o.inputFile = input;
  o.dataDir = data.path();
  o.frames = 60;
  Runner run(o);
  // Prepare returns an optional error, so nullopt means the run is ready.
  ASSERT_EQ(run.Prepare(), std::nullopt);
  std::vector<uint64_t> open;
  // Notes each frame that ends with the menu open. Focus goes at frame 50, so that is the first
  // entry; it returns at 55, but the list must still reach frame 60, the last of the run.
  while (run.Step())
    if (pauseMenu* m = run.engine().world().FindObjectOfType<pauseMenu>(); m && m->isOpen())
      open.push_back(run.engine().time().frameCount);
  ASSERT_FALSE(open.empty());
  EXPECT_EQ(open.front(), 50u);
  EXPECT_EQ(open.back(), 60u) << "getting the focus back leaves the menu to the player";
}

TEST_F(PauseTest, ScriptedCancelAndRestartAreTakenInALevel) {
  Load();  // writes the files
  struct Case {
    const char* moves;
    bool opens;
  } cases[] = {{"w40Cw5Cw5X", true}, {"RRRRRRSX", false}};
  // The first script opens the menu with C and closes it with a second C before X, because a
  // restart is refused while the menu is open. The second walks six steps to the goal, goes
  // through its dialogue with S and then restarts, without opening the menu.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    int thawed = 0;  // a reload gives her back the board: frozen by the restart, free again after
    bool wasFrozen = false, opened = false;
    std::string err = wbtest::RunScript(files.path() + "/level.json", -1, c.moves, data.path(), [&](Engine& e) {
      Player* p = e.world().FindObjectOfType<Player>();
      pauseMenu* m = e.world().FindObjectOfType<pauseMenu>();
      // Frames without a player or a menu are passed over, leaving wasFrozen as it was, so the
      // count carries across the reload.
      if (!p || !m) return;
      // Counts changes from frozen to free: free, frozen, free adds one.
      if (wasFrozen && !p->frozen) ++thawed;
      wasFrozen = p->frozen;
      opened = opened || m->isOpen();
    });
    EXPECT_EQ(err, "") << "every token was taken";
    EXPECT_EQ(thawed, 1) << "X restarted the level";
    EXPECT_EQ(opened, c.opens);
  }
}

// Cancel and the lines already read ------------------------------------------------------------

// Two lines, then a choice whose first answer starts the level again: a second arrival finds
// both lines read.
class ReadLinesPauseTest : public PauseTest {
 protected:
  // Elements 0 and 1 are the two lines, element 2 is the choice with "Ring" and "Wait" as answers,
  // and the answers lead to elements 3 and 4. Elements 0 and 1 show the same text, so the test
  // tells them apart by shownElement().
  void LoadLevel() {
    const json say = [] {
      json s = json::array();
      for (int next : {1, 2}) s.push_back({{"talkText", {1}}, {"name", 0}, {"outcome", {next}}});
      s.push_back({{"talkText", {-1}}, {"name", 0}, {"outcome", {3, 4}}, {"oneliner", {3, 4}}});
      s.push_back({{"talkText", {2}}, {"name", 0}, {"outcome", {666}}});
      s.push_back({{"talkText", {2}}, {"name", 0}, {"outcome", {200}}});
      return s;
    }();
    lineFile = "Marta\nHello there.\nAgain.\nRing\nWait\n";
    // The patch reaches into the legend's G entry: its template, id and text file stay, while the
    // dialogue array is replaced whole.
    Load("T", {{"board", {{"legend", {{"G", {{"override", {{"GoalSprite", {{"dialogueArray", say}}}}}}}}}}}});
  }
  // Looked up at each call, because the restart in the middle of the test replaces the goal.
  GoalSprite* goal() { return engine->world().FindObjectOfType<GoalSprite>(); }
  // Walks the corridor and waits for the first line.
  void Arrive() {
    // Six cells lie between start and goal, and 20 frames let each step finish before the next
    // push.
    for (int i = 0; i < 6; ++i) {
      Axis(Axis::Horizontal, 1);
      Step(20);
    }
    for (int i = 0; i < 600 && !goal()->isWaitingForInput(); ++i) Step();
    // In a helper, ASSERT ends Arrive but not the calling test, which goes on to its own checks.
    ASSERT_TRUE(goal()->isWaitingForInput());
    Step();
  }
  // Submit once the goal waits for it or for an answer.
  void Confirm() {
    // The wait is bounded, so a stuck dialogue fails a later check instead of hanging the test.
    for (int i = 0; i < 300 && !goal()->isWaitingForInput() && !goal()->isWaitingForChoice(); ++i) Step();
    Step();
    Tap(Button::Submit);
  }
  // Unlike Tap, this leaves the button down through later Steps until Hold is called again with
  // false, so a press can span other checks.
  void Hold(Button b, bool down) {
    input().SetButton(InputSource::Script, b, down);
    Step();
  }
};

TEST_F(ReadLinesPauseTest, ACancelHeldOnReadLinesPassesThemAndOpensTheMenuOnlyFresh) {
  LoadLevel();
  Arrive();
  // A first reading: Cancel is the menu's, held or not.
  Hold(Button::Cancel, true);
  EXPECT_TRUE(menu()->isOpen()) << "a fresh Cancel on a line never read";
  Step(60);
  Hold(Button::Cancel, false);
  Tap(Button::Cancel);
  ASSERT_FALSE(menu()->isOpen());
  EXPECT_EQ(goal()->shownElement(), 0) << "the line stays";
  EXPECT_TRUE(goal()->isWaitingForInput());
  // Four Confirms in all: the first line, the second, the choice's first answer, and the line that
  // follows it and starts the level again.
  Confirm();
  Confirm();
  Confirm();  // the first answer: the level again
  Confirm();
  // Waits for a player who exists and is free and for a goal showing no element, -1, which
  // together mark the reloaded level.
  for (int i = 0; i < 600 && !(player() && !player()->frozen && goal()->shownElement() < 0); ++i) Step();
  ASSERT_EQ(goal()->shownElement(), -1) << "the level started again";
  Step(40);  // her start-up wait

  // Both lines now count as read, which must survive the reload. Cancel would pass such a line
  // here, so the menu is opened by a lost focus instead.
  Arrive();
  // The Cancel that closes the menu stays the menu's, however long it is held.
  input().ReportFocusLost();
  Step();
  ASSERT_TRUE(menu()->isOpen());
  Hold(Button::Cancel, true);
  // Sixty more frames with the same press. It began by closing the menu, so it must not go on to
  // pass the read line behind it.
  Step(60);
  EXPECT_FALSE(menu()->isOpen());
  EXPECT_EQ(goal()->shownElement(), 0) << "closing the menu passed a read line";
  Hold(Button::Cancel, false);

  // Held, Cancel runs through the read lines to the choice and never opens the menu.
  Hold(Button::Cancel, true);
  bool opened = false;
  // The menu is sampled after each frame, since one that opened and closed again would be missed
  // by a single check at the end. Elements 0 and 1 are passed and the run stops at 2, the choice.
  for (int i = 0; i < 240; ++i) {
    Step();
    opened = opened || menu()->isOpen();
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(goal()->shownElement(), 2);
  EXPECT_TRUE(goal()->isWaitingForChoice()) << "a choice is never taken by a held button";
  Hold(Button::Cancel, false);
  Tap(Button::Cancel);
  EXPECT_TRUE(menu()->isOpen()) << "a fresh Cancel where no read line waits";
}

}  // namespace
