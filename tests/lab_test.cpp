// The laboratory in the engine: the pillar count ending the puzzle once, core hits and phases, the reload, the skip, the gears.
#include <gtest/gtest.h>

#include "dialogue/goal_sprite.hpp"
#include "tests/lab_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

using wbtest::FixtureName;

json Animated(const std::string& name, const std::string& controller, const json& extra = json::array()) {
  json components = json::array({{{"type", "SpriteRenderer"}, {"sprite", "art/lab/gear.svg"}},
                                 {{"type", "Animator"}, {"controller", controller}}});
  for (auto& c : extra) components.push_back(c);
  return {{"name", name}, {"id", name}, {"position", {20, 20, 0}}, {"components", components}};
}

json LaserAt(const std::string& name, float x, bool active) {
  return {{"template", "templates/laser.json"}, {"name", name}, {"id", name}, {"active", active},
          {"position", {x, 10, 0}}, {"override", {{"LaserBeam", {{"playerScript", "#Player"}}}}}};
}

// The room's machinery, its lasers (one inactive at start, one outside the lasers' parent), the
// hologram, the boss's loop, the goal off the board and the lab itself, placed after the loop
// whose controller it may fire at once.
json LabObjects(int pillarCount, bool withCore) {
  json o = json::array();
  o.push_back({{"name", "Lasers"}, {"id", "Lasers"}, {"children", json::array({LaserAt("LaserA", 10, true), LaserAt("LaserB", 12, false)})}});
  o.push_back(LaserAt("Stray", 14, true));
  o.push_back(Animated("Cog", "controllers/lab_cogitator.json"));
  o.push_back(Animated("Gear", "controllers/gear.json", json::array({{{"type", "GearsAI"}, {"spinner", "#Gear"}}})));
  json holo = Animated("Holo", "controllers/lab_holo.json");
  holo["children"] = json::array({{{"name", "Image"}, {"components", {{{"type", "SpriteRenderer"}, {"sprite", "art/lab/hologram.svg"}}}}}});
  o.push_back(holo);
  o.push_back(Animated("Loop", FixtureName("lab/amd_loop.json")));
  o.push_back({{"template", "templates/goal.json"}, {"name", "Goal"}, {"id", "Goal"}, {"position", {8, 2, 0}},
               {"override", {{"GoalSprite", {{"playerScript", "#Player"}}}}}});
  json script = {{"type", "LabScript"},
                 {"pillarCount", pillarCount},
                 {"dialogue", "#Goal"},
                 {"holoPro", "#Holo"},
                 {"laserParent", "#Lasers"},
                 {"cogitators", {"#Cog"}},
                 {"aparatus", {"#Gear"}},
                 {"bossMusic", "music/boss.ogg"},
                 {"holoSound", "sfx/success.ogg"},
                 {"genSfx", "sfx/lock.ogg"},
                 {"AMDloopAnimator", "#Loop"}};
  if (withCore) script["AMDcoreScript"] = "#Core";
  o.push_back({{"name", "Lab"}, {"id", "Lab"}, {"components", json::array({script})}});
  return o;
}

class Lab : public wbtest::LabBoard {
 protected:
  LabScript* lab() const { return Find<LabScript>("Lab"); }
  std::string State(const std::string& name) const { return Find<Animator>(name)->CurrentStateName(); }
  int Mode(const std::string& laser) const {
    GameObject* o = Named(laser);
    return o ? o->GetComponent<LaserBeam>()->mode : -1;
  }
  Vec3 GoalAt() const { return engine->world().Find("Goal")->transform.position(); }
  void Kick(int x, int y) {
    Press(x, y);
    Step(20);
  }
  GameObject* Core() const { return Named("Core"); }
  bool CoreShown() const { return Core() && Core()->activeSelf(); }
  const std::vector<std::string> kPillars = {"#####", "#.q.#", "#qP.#", "#.q.#", "#####"};
  const std::vector<std::string> kCore = {"####", "#PC#", "####"};
};

TEST_F(Lab, TheLastPillarEndsThePuzzleOnce) {
  LoadLab(kPillars, 20, LabObjects(3, false));
  Step(40);
  // Shown after the lab started: not one of its lasers.
  Named("LaserB")->SetActive(true);
  Step();
  ASSERT_EQ(Mode("LaserB"), 0);
  ASSERT_EQ(lab()->collectedLasers().size(), 1u);

  Kick(0, 1);
  EXPECT_EQ(lab()->pillarCount, 2);
  Kick(-1, 0);
  EXPECT_EQ(lab()->pillarCount, 1);
  EXPECT_EQ(SoundsOf("sfx/lock.ogg"), 2u);
  EXPECT_EQ(Mode("LaserA"), 0);
  EXPECT_EQ(State("Cog"), "Working");
  EXPECT_EQ(State("Holo"), "Dark");
  EXPECT_FALSE(player()->frozen);

  Press(0, -1);
  const double broke = Now();
  Step();
  EXPECT_EQ(lab()->pillarCount, 0);
  EXPECT_EQ(SoundsOf("sfx/lock.ogg"), 3u);
  EXPECT_EQ(Mode("LaserA"), 1);
  EXPECT_EQ(State("LaserA"), "Off");
  EXPECT_EQ(Mode("LaserB"), 0);  // inactive when the lab started
  EXPECT_EQ(Mode("Stray"), 0);   // not under the lasers' parent
  EXPECT_EQ(State("Cog"), "Off");
  EXPECT_FALSE(Find<Animator>("Gear")->enabled());
  EXPECT_EQ(State("Holo"), "Rising");
  EXPECT_TRUE(player()->frozen);
  // The goal comes to her 2 s after the break, the hologram's sound 1.1 s after it.
  const Vec3 start = GoalAt();
  while (Now() < broke + 1.95) Step();
  EXPECT_EQ(GoalAt(), start);
  Step(6);
  EXPECT_EQ(GoalAt(), player()->transform().position());
  const std::vector<double> holo = SoundTimes("sfx/success.ogg");
  ASSERT_EQ(holo.size(), 1u);
  EXPECT_NEAR(holo[0] - broke, 1.1, 1.01 / 60);

  // A break past the last one counts on and ends nothing again.
  lab()->PillarBrk();
  Step(180);
  EXPECT_EQ(lab()->pillarCount, -1);
  EXPECT_EQ(SoundTimes("sfx/success.ogg").size(), 1u);
}

TEST_F(Lab, CoreHitsRaiseThePhaseAndAFourthEndsTheMachine) {
  LoadLab(kCore, 30, LabObjects(0, true));
  Step(40);
  Manager* m = manager();
  const struct {
    const char* state;
    int phase;
  } hits[] = {{"Phase1", 1}, {"Phase2", 2}, {"Phase3", 3}, {"Killed", 3}};
  for (const auto& h : hits) {
    SCOPED_TRACE(h.state);
    ASSERT_TRUE(CoreShown());
    Kick(1, 0);  // the core breaks against the wall behind it
    EXPECT_FALSE(CoreShown());
    EXPECT_EQ(State("Loop"), h.state);
    EXPECT_EQ(m->AMDphase, h.phase);
    EXPECT_TRUE(Find<GoalSprite>("Goal")->started);
    Step(120);  // a music change fades out first
    if (h.phase == 1) {
      EXPECT_EQ(m->musicSource->clip.path, "music/boss.ogg");
      m->musicSource->SetClip(ClipRef{"music/board.ogg"});  // a later change would show
    } else {
      EXPECT_EQ(m->musicSource->clip.path, "music/board.ogg");
    }
    Core()->SetActive(true);  // the machine shows its heart again
    Step();
  }
}

TEST_F(Lab, AReloadDuringTheFightResumesAtItsPhase) {
  LoadLab(kCore, 30, LabObjects(0, true));
  Step(40);
  EXPECT_EQ(State("Loop"), "Idle");
  EXPECT_TRUE(CoreShown());
  manager()->AMDphase = 2;
  manager()->musicSource->SetClip(ClipRef{"music/board.ogg"});
  engine->LoadSceneNow(0);
  Step(120);
  EXPECT_EQ(State("Loop"), "Phase2");
  EXPECT_FALSE(CoreShown());
  EXPECT_EQ(manager()->AMDphase, 2);
  EXPECT_NE(manager()->musicSource->clip.path, "music/boss.ogg");
}

// The pause menu's skip (its bossHPscript is the lab), before the first hit and mid-fight.
TEST_F(Lab, TheSkipEndsTheFightWhateverThePhase) {
  for (int hitsFirst : {0, 2}) {
    SCOPED_TRACE(hitsFirst);
    LoadLab(kCore, 30, LabObjects(0, true));
    Step(40);
    for (int i = 0; i < hitsFirst; ++i) {
      Kick(1, 0);
      Core()->SetActive(true);
      Step();
    }
    EXPECT_EQ(manager()->AMDphase, hitsFirst);
    lab()->Skip();
    Step();
    EXPECT_EQ(State("Loop"), "Ended");
    EXPECT_FALSE(CoreShown());
  }
}

TEST_F(Lab, AGearFinishesOnItsSeventyFifthTurnOnly) {
  json objects = json::array({Animated("Counted", FixtureName("lab/gear_count.json"),
                                       json::array({{{"type", "GearsAI"}, {"spinner", "#Counted"}}}))});
  objects.push_back(Animated("Gear", "controllers/gear.json", json::array({{{"type", "GearsAI"}, {"spinner", "#Gear"}}})));
  LoadLab({"####", "#P.#", "####"}, 5, objects);
  GearsAI* counted = Find<GearsAI>("Counted");
  int finishedAt = 0;
  for (int call = 1; call <= 80; ++call) {
    counted->SpinCounter();
    Step();
    if (!finishedAt && State("Counted") != "Spinning") finishedAt = call;
  }
  EXPECT_EQ(finishedAt, 75);
  EXPECT_EQ(State("Counted"), "Finished");  // a second "finish" would have moved it on
  EXPECT_EQ(counted->currentSpin, 80);
  // The shipped gear counts its turns by its own animation, one every 1.2 s.
  GearsAI* gear = Find<GearsAI>("Gear");
  while (gear->currentSpin < 74) Step();
  Step(30);
  EXPECT_EQ(State("Gear"), "Spinning");
  while (gear->currentSpin < 75) Step();
  Step();
  EXPECT_EQ(State("Gear"), "Finished");
}

}  // namespace
