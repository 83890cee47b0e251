// Passages between scenes: the door overlay, the exit portal and the death fade.
#include <cmath>

#include "flow/death_fade.hpp"
#include "flow/portal_enter.hpp"
#include "flow/transition_script.hpp"
#include "platform/animation.hpp"
#include "platform/render.hpp"
#include "platform/ui.hpp"
#include "tests/board_support.hpp"

using namespace wb;
using nlohmann::json;
using wbtest::BoardTest;

namespace {

// A board with the real door overlay (and 'O' for the real exit portal).
json DoorObject(const json& doorOverride) {
  json door = {{"template", "templates/door.json"}, {"id", "Door"}};
  if (!doorOverride.is_null()) door["override"] = doorOverride;
  return door;
}

void AddDoorAndPortal(json& scene, const json& doorOverride) {
  scene["objects"].push_back(DoorObject(doorOverride));
  scene["board"]["legend"]["O"] = {{"template", "templates/portal.json"},
                                   {"override", {{"portalEnter", {{"playerScript", "#Player"}}}}}};
}

class FlowTest : public BoardTest {
 protected:
  json doorOverride;  // applied to the door of every scene Load writes

  void Extend(json& scene) const override { AddDoorAndPortal(scene, doorOverride); }
  void LoadFlow(const std::vector<std::string>& rows, int will) { Load(rows, will, {{"door", "#Door/Door"}}); }

  // A build list of one board per door override, started at index 0.
  void LoadBuild(const std::vector<json>& doors, const std::vector<std::string>& rows, int will) {
    EngineConfig cfg;
    cfg.dataDir = data.path();
    engine.reset();
    engine = std::make_unique<Engine>(cfg);
    std::vector<std::string> list;
    for (size_t i = 0; i < doors.size(); ++i) {
      json scene = wbtest::BoardScene(rows, will, {{"door", "#Door/Door"}});
      AddDoorAndPortal(scene, doors[i]);
      const std::string f = scenes.Write("scene" + std::to_string(i) + ".json", scene.dump());
      list.push_back(wbtest::FromAssets(*engine, f));
    }
    engine->SetBuildList(list);
    engine->LoadSceneNow(0);
  }

  GameObject* doorObject() const { return engine->world().Find("DoorOverlay/Door"); }
  transitionScript* door() const { return doorObject()->GetComponent<transitionScript>(); }
  Image* doorImage() const { return doorObject()->GetComponent<Image>(); }
  Animator* doorAnimator() const { return doorObject()->GetComponent<Animator>(); }
  GameObject* bonusDoor() const { return doorObject()->FindChild("DlcDoor"); }
  std::string DoorState() const { return doorAnimator()->CurrentStateName(); }
  SpriteRenderer* blackout() const {
    return engine->world().Find("Portal")->FindChild("Blackout")->GetComponent<SpriteRenderer>();
  }
  int SceneIndex() const { return engine->ActiveSceneIndex(); }
  // Frames until the active scene is replaced (a fresh player), at most `limit`.
  int FramesUntilLoad(int limit = 600) {
    ObjectRef before(&player()->gameObject());
    int n = 0;
    while (before && n < limit) {
      Step();
      ++n;
    }
    return n;
  }
  // Index of the last sound record whose clip is exactly `clip`, or -1.
  int LastSound(const std::string& clip) const {
    const auto& s = engine->soundRecords();
    for (int i = int(s.size()) - 1; i >= 0; --i)
      if (s[i].clip == clip) return i;
    return -1;
  }
};

constexpr const char* kOpen = "sfx/door_open.ogg";
constexpr const char* kClose = "sfx/door_close.ogg";
constexpr const char* kOpenAlt = "sfx/door_open_alt.ogg";
constexpr const char* kCloseAlt = "sfx/door_close_alt.ogg";

TEST_F(FlowTest, DeathClosesTheDoorThroughTheDeathSilenceAndTheRestartOpensIt) {
  LoadFlow({"#####", "#P..#", "#####"}, 1);
  Step();
  EXPECT_EQ(DoorState(), "Opening") << "a scene starts with its door opening";
  EXPECT_EQ(SoundsOf(kOpen), 1u);
  Step(90);
  EXPECT_EQ(DoorState(), "Open");

  Press(1, 0);  // the last point of will
  Settle();
  Press(1, 0);  // no will left: she dies
  ASSERT_TRUE(player()->frozen);
  ASSERT_GE(LastSound("sfx/death.ogg"), 0);
  int frames = 0;
  while (DoorState() == "Open" && frames < 120) {
    Step();
    ++frames;
  }
  EXPECT_EQ(DoorState(), "Closing") << "the death routine fires \"gameOver\"";
  EXPECT_NEAR(frames / 60.f, 0.9f, 0.05f);
  EXPECT_TRUE(manager()->deadSound) << "effects are silenced after the death sound";
  EXPECT_GT(LastSound(kClose), LastSound("sfx/death.ogg")) << "yet the door is heard";
  EXPECT_FALSE(manager()->doorsClosing) << "the door's pass admits exactly its own sound";

  ObjectRef oldDoor(doorObject());
  EXPECT_EQ(FramesUntilLoad(), 60) << "the scene is replaced one second after the door starts closing";
  EXPECT_FALSE(oldDoor);
  EXPECT_EQ(SceneIndex(), 0) << "a death restarts the level";
  Step();
  EXPECT_EQ(DoorState(), "Opening");
  EXPECT_EQ(SoundsOf(kOpen), 2u) << "the new scene's door opens with its sound";
  EXPECT_EQ(player()->will, 1);
}

TEST_F(FlowTest, WinCoversTheScreenBeforeTheNextSceneLoadsAndOpensThere) {
  LoadFlow({"#####", "#P..#", "#####"}, 5);
  Step(90);
  player()->Victory();
  for (int i = 0; i < 600 && DoorState() == "Open"; ++i) Step();
  EXPECT_EQ(DoorState(), "Closing");
  // The door slides in from the side and is shut by the last frame of the old scene.
  EXPECT_GT(doorObject()->transform.localPosition.x, 1000.f) << "starts off screen";
  for (int i = 0; i < 59; ++i) Step();
  EXPECT_EQ(doorObject()->transform.localPosition.x, 0.f) << "closed before the scene goes";
  EXPECT_EQ(SoundsOf(kClose), 1u);
  Step();
  EXPECT_EQ(SceneIndex(), 1) << "a win goes on to the next scene in build order";
  Step();
  EXPECT_EQ(DoorState(), "Opening");
  EXPECT_EQ(doorObject()->transform.localPosition.x, 0.f) << "and opens from shut";
  Step(90);
  EXPECT_GT(doorObject()->transform.localPosition.x, 1900.f) << "open: out of the way";
}

TEST_F(FlowTest, DoorSoundsFollowTheBonusFlagAndTheDoorsAlpha) {
  // The door's own clips are driven here through its animation events by name.
  doorOverride = {{"Door:Animator", {{"enabled", false}}}};
  struct Case {
    bool bonus;
    float alpha;
    const char* open;  // nullptr: silent
    const char* close;
  };
  const Case cases[] = {
      {false, 1.f, kOpen, kClose},
      {true, 1.f, kOpenAlt, kCloseAlt},
      {false, 0.5f, nullptr, kClose},  // only an opaque door is heard opening
      {true, 0.f, nullptr, kCloseAlt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bonus ? "bonus" : "main") + " door, alpha " + std::to_string(c.alpha));
    LoadFlow({"####", "#P.#", "####"}, 5);
    manager()->dlcTransition = c.bonus;
    Step();
    doorImage()->color.a = c.alpha;
    const size_t before = engine->soundRecords().size();
    ASSERT_TRUE(doorObject()->SendMessage("Opening"));
    const auto& s = engine->soundRecords();
    // Opening first silences the two boss sources, then plays (or not) the door.
    ASSERT_GE(s.size(), before + 2);
    EXPECT_EQ(s[before].clip, "");
    EXPECT_EQ(s[before + 1].clip, "");
    if (c.open) {
      ASSERT_EQ(s.size(), before + 3);
      EXPECT_EQ(s.back().clip, c.open);
      EXPECT_EQ(s.back().pitch, 1.f) << "door sounds keep their pitch";
    } else {
      EXPECT_EQ(s.size(), before + 2);
    }

    manager()->deadSound = true;  // as right after the player's death sound
    ASSERT_TRUE(doorObject()->SendMessage("Closing"));
    EXPECT_EQ(s.back().clip, c.close) << "Closing lets its own sound through the death silence";
    EXPECT_FALSE(manager()->doorsClosing);
    EXPECT_TRUE(manager()->sinLoopSource->mute) << "the machine loop is muted";
    const size_t after = s.size();
    manager()->RandomizeSfx(false, {&player()->keySound});
    EXPECT_EQ(s.size(), after) << "and only its own";
  }
}

TEST_F(FlowTest, OpeningLeavesTheBossSourcesAloneDuringTheDeathSilence) {
  doorOverride = {{"Door:Animator", {{"enabled", false}}}};
  LoadFlow({"####", "#P.#", "####"}, 5);
  Step();
  manager()->sinSource->SetClip("sfx/laser.ogg");
  manager()->amdSource->SetClip("sfx/chain.ogg");
  manager()->deadSound = true;
  doorObject()->SendMessage("Opening");
  EXPECT_EQ(manager()->sinSource->clip.path, "sfx/laser.ogg");
  EXPECT_EQ(manager()->amdSource->clip.path, "sfx/chain.ogg");
  manager()->deadSound = false;
  doorObject()->SendMessage("Opening");
  EXPECT_FALSE(manager()->sinSource->clip.IsSet()) << "silenced";
  EXPECT_FALSE(manager()->amdSource->clip.IsSet());
}

TEST_F(FlowTest, DoorSwapActsOnlyOnTheBonusChaptersFirstLevelAndTheTitle) {
  doorOverride = {{"Door:Animator", {{"enabled", false}}}};
  struct Case {
    bool dlcFirstLevel, mainMenu, bonusBefore;
    bool imageAfter, bonusDoorAfter, flagAfter;
  };
  const Case cases[] = {
      {true, false, false, false, true, true},
      {true, true, false, false, true, true},  // the bonus chapter's first level wins
      {false, true, true, true, false, false},
      {false, false, true, false, true, true},  // neither: unchanged
      {false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dlcFirstLevel " << c.dlcFirstLevel << ", mainMenu " << c.mainMenu
                                      << ", bonus door in use " << c.bonusBefore);
    doorOverride["Door:transitionScript"] = {{"dlcFirstLevel", c.dlcFirstLevel}, {"mainMenu", c.mainMenu}};
    LoadFlow({"####", "#P.#", "####"}, 5);
    manager()->dlcTransition = c.bonusBefore;
    Step();
    EXPECT_EQ(doorImage()->enabled(), !c.bonusBefore) << "the door a scene starts with";
    EXPECT_EQ(bonusDoor()->activeSelf(), c.bonusBefore);
    ASSERT_TRUE(doorObject()->SendMessage("DoorSwap"));
    EXPECT_EQ(doorImage()->enabled(), c.imageAfter);
    EXPECT_EQ(bonusDoor()->activeSelf(), c.bonusDoorAfter);
    EXPECT_EQ(manager()->dlcTransition, c.flagAfter);
  }
}

TEST_F(FlowTest, TheBonusDoorStaysFromTheChaptersFirstLevelUntilTheTitle) {
  std::vector<json> doors(3);
  doors[0]["Door:transitionScript"]["dlcFirstLevel"] = true;  // the bonus chapter's first level
  doors[2]["Door:transitionScript"]["mainMenu"] = true;       // the title
  LoadBuild(doors, {"#####", "#P..#", "#####"}, 5);
  Step();
  // The first level of the bonus chapter swaps as its door starts to open, so the winter door
  // is the one seen and heard opening.
  EXPECT_TRUE(manager()->dlcTransition);
  EXPECT_FALSE(doorImage()->enabled());
  EXPECT_TRUE(bonusDoor()->activeInHierarchy());
  EXPECT_EQ(SoundsOf(kOpenAlt), 1u);
  EXPECT_EQ(SoundsOf(kOpen), 0u);

  Step(90);
  player()->Victory();
  FramesUntilLoad();
  EXPECT_EQ(SoundsOf(kCloseAlt), 1u);
  EXPECT_EQ(SceneIndex(), 1);
  Step();
  EXPECT_FALSE(doorImage()->enabled()) << "a later scene starts with the bonus door";
  EXPECT_TRUE(bonusDoor()->activeInHierarchy());
  EXPECT_EQ(SoundsOf(kOpenAlt), 2u);

  Step(90);
  player()->Victory();
  FramesUntilLoad();
  EXPECT_EQ(SoundsOf(kCloseAlt), 2u);
  EXPECT_EQ(SceneIndex(), 2);
  Step();
  EXPECT_FALSE(manager()->dlcTransition) << "the title swaps back";
  EXPECT_TRUE(doorImage()->enabled());
  EXPECT_FALSE(bonusDoor()->activeSelf());
  EXPECT_EQ(SoundsOf(kOpen), 1u);
}

TEST_F(FlowTest, AHiddenDoorShowsTwoSecondsOfGameTimeLaterAndOnlyThen) {
  doorOverride = {{"Door:Image", {{"color", {0.3, 0.4, 0.5, 0}}}}};
  LoadFlow({"####", "#P.#", "####"}, 5);
  Step();
  EXPECT_EQ(SoundsOf(kOpen), 0u) << "a hidden door opens silently";
  Step(60);
  Time::SetTimeScale(0);  // the pause menu freezes the wait
  Step(300);
  EXPECT_EQ(doorImage()->color, Color(0.3f, 0.4f, 0.5f, 0));
  Time::SetTimeScale(1);
  Step(57);
  EXPECT_EQ(doorImage()->color.a, 0.f);
  Step(4);
  EXPECT_EQ(doorImage()->color, Color(1, 1, 1, 1)) << "shown as opaque white";

  // A door neither hidden nor opaque is left as it is, and opens silently.
  doorOverride = {{"Door:Image", {{"color", {1, 1, 1, 0.5}}}}};
  LoadFlow({"####", "#P.#", "####"}, 5);
  Step(200);
  EXPECT_EQ(doorImage()->color, Color(1, 1, 1, 0.5f));
  EXPECT_EQ(SoundsOf(kOpen), 0u);
}

TEST_F(FlowTest, ThePortalBlacksOutStopsTheMusicAndLoadsTheNextSceneTwoSecondsLater) {
  LoadFlow({"######", "#P.O.#", "######"}, 10);
  Press(1, 0);
  Settle();
  ASSERT_TRUE(manager()->musicSource->isPlaying()) << "the level's track is on";
  const Color before = blackout()->color;
  EXPECT_EQ(before.a, 0.f);
  Press(1, 0);
  int frames = 0;
  while (blackout()->color.a == 0.f && frames < 60) {
    Step();
    ++frames;
  }
  EXPECT_EQ(blackout()->color, Color(before.r, before.g, before.b, 1)) << "an instant blackout";
  EXPECT_TRUE(player()->frozen);
  EXPECT_TRUE(player()->unMenuable);
  EXPECT_FALSE(manager()->musicSource->clip.IsSet());
  EXPECT_FALSE(manager()->musicSource->isPlaying());

  // The pause menu's time scale of 0 holds the wait.
  Time::SetTimeScale(0);
  Step(300);
  EXPECT_EQ(SceneIndex(), 0);
  Time::SetTimeScale(1);
  EXPECT_EQ(FramesUntilLoad(), 120);
  EXPECT_EQ(SceneIndex(), 1) << "the next build index";
  EXPECT_EQ(blackout()->color.a, 0.f) << "a fresh scene";
}

TEST_F(FlowTest, OnlyThePlayerTakesThePortal) {
  LoadFlow({"######", "#PoO.#", "######"}, 10);
  Press(1, 0);  // kicks the stone onto the portal
  Settle();
  ASSERT_NE(At("Stone", 3, 1), nullptr);
  Step(200);
  EXPECT_EQ(blackout()->color.a, 0.f);
  EXPECT_FALSE(player()->frozen);
  EXPECT_TRUE(manager()->musicSource->isPlaying());
  EXPECT_EQ(SceneIndex(), 0);
  ObjectRef same(&player()->gameObject());
  Step(200);
  EXPECT_TRUE(same) << "no scene load";
}

TEST_F(FlowTest, APortalInTheLastSceneLeadsBackToTheTitle) {
  LoadFlow({"######", "#P.O.#", "######"}, 10);
  engine->LoadSceneNow(1);  // the last of the two
  ASSERT_EQ(SceneIndex(), 1);
  Press(1, 0);
  Press(1, 0);
  FramesUntilLoad();
  EXPECT_EQ(SceneIndex(), 0) << "not past the end of the build list";
  ASSERT_FALSE(engine->logRecords().empty());
  const std::string& line = engine->logRecords().back().line;
  EXPECT_NE(line.find("next.json"), std::string::npos) << line;
  EXPECT_NE(line.find("past the last scene"), std::string::npos) << line;
  for (const auto& r : engine->logRecords())
    EXPECT_EQ(r.line.find("scene not loaded"), std::string::npos) << r.line;

  // A scene with no build list at all starts again.
  engine->SetBuildList({});
  engine->LoadSceneFileNow(file);
  ASSERT_EQ(SceneIndex(), -1);
  Press(1, 0);
  Press(1, 0);
  FramesUntilLoad();
  EXPECT_EQ(engine->ActiveSceneFile(), file);
  EXPECT_FALSE(player()->frozen);
  EXPECT_EQ(blackout()->color.a, 0.f);
}

TEST_F(FlowTest, ThePlayersWayOnStaysInsideTheBuildList) {
  // From the last of two scenes: relative and absolute targets, and those the list lacks.
  struct Case {
    int argument;
    int scene;  // what loads
    bool told;  // with a line in the log
  };
  const Case cases[] = {
      {-2, 1, false}, {-3, 0, false}, {0, 0, false},  // reload, the one before, the title
      {-1, 0, true},  {-4, 0, true},  {7, 0, true},   // past the end, before the start, not built
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("GameOver(" + std::to_string(c.argument) + ")");
    LoadFlow({"#####", "#P..#", "#####"}, 5);
    engine->LoadSceneNow(1);
    Step();
    const size_t lines = engine->logRecords().size();
    player()->DialogueRestart(c.argument);
    FramesUntilLoad();
    EXPECT_EQ(SceneIndex(), c.scene);
    bool told = false;  // the host's death call logs too: only the way on counts here
    for (size_t i = lines; i < engine->logRecords().size(); ++i)
      told = told || engine->logRecords()[i].line.find("way on") != std::string::npos;
    EXPECT_EQ(told, c.told);
    for (const auto& r : engine->logRecords())
      EXPECT_EQ(r.line.find("scene not loaded"), std::string::npos) << r.line;
  }

  // A win in the last scene of the list goes back to the title too.
  LoadFlow({"#####", "#P..#", "#####"}, 5);
  engine->LoadSceneNow(1);
  Step(90);
  player()->Victory();
  FramesUntilLoad();
  EXPECT_EQ(SceneIndex(), 0);
  Step();
  EXPECT_EQ(DoorState(), "Opening");
}

class DeathFadeTest : public wbtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("fade.json", R"({"objects": [{"name": "Ghost", "components": [
        {"type": "SpriteRenderer", "sprite": "art/fx/death_flash.svg", "color": [0.2, 0.4, 0.6, 1]},
        {"type": "DeathFade"}]}]})");
  }
};

TEST_F(DeathFadeTest, AlphaFallsAFixedStepEveryFrameAndKeepsFalling) {
  GameObject* ghost = engine->world().Find("Ghost");
  SpriteRenderer* s = ghost->GetComponent<SpriteRenderer>();
  wbtest::Frames(*engine, 1);
  EXPECT_FLOAT_EQ(s->color.a, 0.95f) << "from its first frame";
  wbtest::Frames(*engine, 9, 1.f / 15.f);  // slow frames: the same step each
  EXPECT_NEAR(s->color.a, 0.5f, 1e-5);
  wbtest::Frames(*engine, 20);
  EXPECT_NEAR(s->color.a, -0.5f, 1e-5) << "not clamped at zero";
  EXPECT_EQ(s->color.r, 0.2f);
  EXPECT_EQ(s->color.g, 0.4f);
  EXPECT_EQ(s->color.b, 0.6f);
  EXPECT_TRUE(ghost->GetComponent<DeathFade>()->enabled());
  EXPECT_EQ(engine->world().Find("Ghost"), ghost) << "it never removes itself";
}

TEST_F(FlowTest, TheHeroinesDeathFlashFadesOutInAThirdOfASecond) {
  LoadFlow({"#####", "#P..#", "#####"}, 0);
  Press(1, 0);
  Step();
  GameObject* flash = engine->world().Find("Death/Flash");
  ASSERT_NE(flash, nullptr);
  EXPECT_GT(flash->GetComponent<SpriteRenderer>()->color.a, 0.8f);
  Step(20);
  EXPECT_LT(flash->GetComponent<SpriteRenderer>()->color.a, 0.f) << "invisible after 20 frames";
}

}  // namespace

// Phones are wider than the door's art: opened, it must be clear of the widest screen; closed,
// it must cover the interface's frame.
TEST_F(FlowTest, TheOpenDoorLeavesEveryScreenShapeAndTheClosedDoorCoversIt) {
  const std::vector<std::pair<int, int>> screens = {{800, 600}, {1280, 720}, {2048, 1536}, {2400, 1080}, {3840, 1080}};
  LoadFlow({"#####", "#P..#", "#####"}, 5);
  Step(90);
  ASSERT_EQ(DoorState(), "Open");
  for (auto [w, h] : screens) {
    ScreenRect r;
    ASSERT_TRUE(UIScreenRect(*doorObject(), w, h, r));
    EXPECT_GE(r.x, float(w)) << w << "x" << h << ": the open door still shows at the right";
  }
  doorAnimator()->SetTrigger("gameOver");
  Step(70);
  ASSERT_EQ(DoorState(), "Closed");
  for (auto [w, h] : screens) {
    ScreenRect r;
    ASSERT_TRUE(UIScreenRect(*doorObject(), w, h, r));
    // The interface keeps its 16:9 frame; the bars beside it hold only the dark backdrop.
    const ScreenRect area = CanvasArea(*doorObject()->parent()->GetComponent<Canvas>(), w, h);
    EXPECT_LE(r.x, area.x) << w << "x" << h;
    EXPECT_GE(r.x + r.w, area.x + area.w) << w << "x" << h << ": the closed door leaves a gap";
  }
}
