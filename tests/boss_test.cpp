// The machine boss in the engine: each attack step as a skull passes into it, the body's events, the loop through the phases, the skulls, bomb dust and cannons.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "dialogue/goal_sprite.hpp"
#include "encounters/amd_body.hpp"
#include "encounters/amd_loop.hpp"
#include "encounters/cannon_sound.hpp"
#include "encounters/skull_script.hpp"
#include "tests/lab_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

using wbtest::FixtureName;

// The name doubles as the id, so "#Name" references elsewhere in the scene resolve to this object.
// `extra` is a JSON merge patch: its keys replace those set here, an array replaces a whole array,
// and a null removes a key. It has to be an object, since a patch of another kind would replace
// the entire result.
json Obj(const std::string& name, Vec3 at, const json& components = json::array(), const json& extra = json::object()) {
  json o = {{"name", name}, {"id", name}, {"position", {at.x, at.y, at.z}}, {"components", components}};
  o.merge_patch(extra);
  return o;
}

// The animator goes in as component 0 and `more` follows in order. Controllers are looked up under
// the "boss/" fixtures; the loop that LoadBoss builds uses one from "lab/" and so calls Obj
// directly.
json Animated(const std::string& name, Vec3 at, const std::string& controller, const json& more = json::array()) {
  json c = json::array({{{"type", "Animator"}, {"controller", FixtureName("boss/" + controller)}}});
  for (auto& m : more) c.push_back(m);
  return Obj(name, at, c);
}

// Square, centred on its object. The steps use size 1 and the probe the default 0.8, so the two
// overlap while their centres are less than 0.9 apart on both axes.
json Trigger(float size = 0.8f) { return {{"type", "BoxCollider2D"}, {"isTrigger", true}, {"size", {size, size}}}; }
// Carried by the objects that are moved into steps, the probe and the fight's skull. The steps
// have a trigger collider and no body of their own.
json Kinematic() { return {{"type", "Rigidbody2D"}, {"bodyType", 1}, {"gravityScale", 0}}; }

json LaserAt(const std::string& name, float x) {
  return {{"template", "templates/laser.json"}, {"name", name}, {"id", name}, {"position", {x, 10, 0}},
          {"override", {{"LaserBeam", {{"playerScript", "#Player"}}}}}};
}

// What every step of the fixture shares: the boss's pieces, all named once.
json StepFields() {
  // The other components in these fixtures name their class under "type". A step names it under
  // "behaviour", because "type" is its own field for the kind of attack and StepAt merges that in
  // over this object.
  return {{"behaviour", "AMDLoop"},
          {"laserScripts", {"#LaserA", "#LaserB"}},
          {"amdAnimator", "#Body"},
          {"AMDBodyScript", "#Body"},
          {"bombard", FixtureName("boss/bomb.json")},
          {"bombSound", {"sfx/door_close.ogg", "sfx/door_close_alt.ogg"}},
          {"rightTurret", "#TurretR"},
          {"leftTurret", "#TurretL"},
          {"rightPomp", "#PumpR"},
          {"leftPomp", "#PumpL"},
          {"goalSprite", "#Goal"},
          {"hpBar1", "#HP1"},
          {"hpBar2", "#HP2"},
          {"hpBar3", "#HP3"},
          {"fullHpBar", "#HP"}};
}

// `fields` is patched over the shared ones, so a test may also replace a shared reference. The
// trigger stays at index 0 and the step at index 1; the test that writes a step out reads
// `components[1]`.
json StepAt(const std::string& name, Vec3 at, const json& fields, float rotation = 0) {
  json f = StepFields();
  f.merge_patch(fields);
  return Obj(name, at, json::array({Trigger(1), f}), {{"rotation", rotation}});
}

// The boss: its loop, body, hands, pumps, cannons, two lasers, the health display, heart, spikers
// and the goal, with no step yet.
json BossPieces(const json& loop) {
  // Pieces refer to one another by "#id", so renaming one here means changing the references in
  // StepFields, in the body below and in the lab of BossFight. The positions keep the pieces away
  // from the row of steps at y 30 and from the small room the player stands in.
  json o = json::array();
  o.push_back(loop);
  // Both lasers hang under one parent, which the lab in BossFight takes as its `laserParent`.
  // Steps pick lasers by index into `laserScripts`: 0 is LaserA, 1 is LaserB.
  o.push_back({{"name", "Lasers"}, {"id", "Lasers"}, {"children", json::array({LaserAt("LaserA", 10), LaserAt("LaserB", 12)})}});
  // Each sound field has a clip of its own, so a test can tell from the clip which event played.
  // Hit sounds 2 to 4 share the prefix "sfx/kick", which lets a test count a hit without knowing
  // which of the three was picked.
  json body = {{"type", "AMDBody"},
               {"cam", "#Camera"},
               {"igniterAnim", {"#Hand0", "#Hand1", "#Hand2"}},
               {"hitSound1", "sfx/step1.ogg"},
               {"hitSound2", "sfx/kick1.ogg"},
               {"hitSound3", "sfx/kick2.ogg"},
               {"hitSound4", "sfx/kick3.ogg"},
               {"hitSoundMAX", "sfx/bone1.ogg"},
               {"hitSoundULTIMATE", "sfx/bone2.ogg"},
               {"laughSound", "sfx/bone3.ogg"},
               {"heart", "#Heart"},
               {"loopAnimator", "#Loop"},
               {"sparks", FixtureName("boss/spark.json")},
               {"spikers", "#Spikers"},
               {"pomp1", "#PumpR"},
               {"pomp2", "#PumpL"},
               {"bossStart", "sfx/blood1.ogg"},
               {"bossDeath", "sfx/blood2.ogg"},
               {"bossFullDeath", "sfx/heartbreak.ogg"},
               {"erasergunSound", "sfx/spike_up.ogg"},
               {"erasergunSoundGreat", "sfx/spike_down.ogg"}};
  o.push_back(Animated("Body", {20, 20, 0}, "body.json", json::array({body})));
  for (int i = 0; i < 3; ++i) o.push_back(Animated("Hand" + std::to_string(i), {20, 22, 0}, "hand.json"));
  for (const char* p : {"PumpR", "PumpL"}) o.push_back(Animated(p, {22, 20, 0}, "pump.json"));
  for (const char* t : {"TurretR", "TurretL"}) o.push_back(Animated(t, {24, 20, 0}, "turret.json"));
  // The display starts inactive while its three segments are active in themselves. A segment
  // therefore counts as shown once the parent is switched on, unless a step has hidden that
  // segment.
  json hp = Obj("HP", {26, 20, 0}, json::array(), {{"active", false}});
  hp["children"] = json::array({Obj("HP1", {26, 20, 0}), Obj("HP2", {27, 20, 0}), Obj("HP3", {28, 20, 0})});
  o.push_back(hp);
  o.push_back(Obj("Heart", {20, 24, 0}, json::array(), {{"active", false}}));
  o.push_back(Obj("Spikers", {20, 26, 0}));
  o.push_back({{"template", "templates/goal.json"}, {"name", "Goal"}, {"id", "Goal"}, {"position", {8, 2, 0}},
               {"override", {{"GoalSprite", {{"playerScript", "#Player"}}}}}});
  return o;
}

// Ten units above the row of steps, so the probe touches none of them while it waits.
const Vec3 kRest(40, 40, 0);

// Fixture for single steps and body events. LoadBoss builds a fresh scene, Enter carries a tagged
// probe through one step, and the small readers below report what changed. Tests call the body's
// methods directly where an animation event would.
class Boss : public wbtest::LabBoard {
 protected:
  const std::vector<std::string> kRoom = {"####", "#P.#", "####"};

  // The pieces, the given steps and a free skull to carry into them.
  void LoadBoss(const json& steps, const json& more = json::array()) {
    // This loop has no skull of its own, so nothing reaches a step unless a test sends the probe
    // there.
    json o = BossPieces(Obj("Loop", {60, 0, 0}, json::array({{{"type", "Animator"}, {"controller", FixtureName("lab/amd_loop.json")}}})));
    for (auto& s : steps) o.push_back(s);
    for (auto& m : more) o.push_back(m);
    // Tagged as a skull from the start. Enter overwrites the tag on each call, and a test that
    // moves the probe by hand has to set the tag itself.
    o.push_back(Obj("Probe", kRest, json::array({Trigger(), Kinematic()}), {{"tag", "skull"}}));
    LoadLab(kRoom, 30, o);
    // Forty frames, about 0.67 s, take the scene past its start frame and past the 0.5 s before
    // the player gets her first turn.
    Step(40);
  }
  // Reads the state in the hierarchy, so a child of a hidden parent is not shown. A missing object
  // also gives false, which means a false result does not tell hidden from destroyed.
  bool Shown(const std::string& name) const {
    GameObject* o = Named(name);
    return o && o->activeInHierarchy();
  }
  // The object must exist and carry an Animator; there is no null check here or in the accessors
  // below.
  std::string State(const std::string& name) const { return Named(name)->GetComponent<Animator>()->CurrentStateName(); }
  LaserBeam* Laser(const std::string& name) const { return Named(name)->GetComponent<LaserBeam>(); }
  AMDBody* body() const { return Named("Body")->GetComponent<AMDBody>(); }
  GoalSprite* goal() const { return Named("Goal")->GetComponent<GoalSprite>(); }
  // The probe passes into a step and out again.
  void Enter(const std::string& step, const std::string& tag = "skull") {
    // The step's position is read before any frame runs and the step is not touched afterwards,
    // because some steps destroy themselves when they act. Moving the probe back out is what
    // allows the same step to be entered again. The whole pass takes four frames, which matters to
    // tests that read the time afterwards.
    GameObject* probe = Named("Probe");
    GameObject* s = Named(step);
    // An assertion in a helper returns from the helper alone; the calling test goes on after the
    // failure is recorded.
    ASSERT_TRUE(probe && s) << step;
    probe->tag = tag;
    probe->transform.SetPosition(s->transform.position());
    Step(2);
    probe->transform.SetPosition(kRest);
    Step(2);
  }
  float ShakeLeft() const { return engine->world().Find("Camera")->GetComponent<CameraShake>()->shakeDurationLeft(); }
};

// Every kind of step, each at its own place.
json AllSteps() {
  json s = json::array();
  // Steps stand 3 apart: index 2 is at (26, 30) and index 11 at (53, 30). The probe overlaps a
  // step within 0.9 of its centre, so it can set off one at a time.
  auto at = [](int i) { return Vec3(20.f + 3 * i, 30, 0); };
  // Lists laser 1 alone, so a test can check that LaserB is armed and LaserA left as it was. Hit2
  // lists the other one, which shows whether a later hit arms anything.
  s.push_back(StepAt("Open", at(0), {{"type", 0}, {"activation", true}, {"laserShots", {1}}, {"hpLeft", 3}}));
  s.push_back(StepAt("Hit2", at(1), {{"type", 0}, {"activation", true}, {"laserShots", {0}}, {"hpLeft", 2}}));
  s.push_back(StepAt("Fire", at(2), {{"type", 1}, {"laserShots", {0, 1}}}));
  s.push_back(StepAt("Arm", at(3), {{"type", 1}, {"activation", true}, {"laserShots", {0}}}));
  s.push_back(StepAt("Right", at(4), {{"type", 2}, {"attack", "right"}}));
  s.push_back(StepAt("Left", at(5), {{"type", 2}, {"attack", "left"}}));
  s.push_back(StepAt("Sweep", at(6), {{"type", 2}, {"attack", "sweep"}}));
  // The rotation of 90 is there to be found again on the bombs.
  s.push_back(StepAt("Bombs", at(7), {{"type", 3}, {"bombs", {8, 9, 17, 24}}}, 90));
  s.push_back(StepAt("Raise", at(8), {{"type", 4}, {"activation", true}}));
  s.push_back(StepAt("Salvo", at(9), {{"type", 4}}));
  s.push_back(StepAt("Close", at(10), {{"type", 5}}));
  // A kind that the steps do not know, used to check that it is ignored.
  s.push_back(StepAt("Other", at(11), {{"type", 6}}));
  return s;
}

// What the steps can change, read at once, so "nothing happened" is one comparison.
struct Look {
  // The comparison is memberwise, so a new field joins it without further code. `sounds` counts
  // every record of the engine, not just the boss's, so a scene that makes noise by itself would
  // break the comparison.
  std::string body, pumpR, pumpL, turretR, turretL, laserA, laserB;
  bool hp, hp3, started;
  size_t bombs, sounds;
  bool operator==(const Look&) const = default;
};

TEST_F(Boss, OnlyASkullSetsOffAStep) {
  LoadBoss(AllSteps());
  // Reads the live scene on each call, so it has to be called again after each step; `before`
  // keeps the first reading.
  auto look = [&] {
    return Look{State("Body"), State("PumpR"), State("PumpL"), State("TurretR"), State("TurretL"),
                State("LaserA"), State("LaserB"), Shown("HP"), Shown("HP3"), goal()->started,
                Copies("Bomb").size(), engine->soundRecords().size()};
  };
  const Look before = look();
  // One scene serves all 24 passes, since none of them may change it. The comparison is always
  // with the first reading, so an effect from one pass would go on failing the later ones too.
  for (const char* tag : {"player", "pillar", "Untagged"})
    for (const char* step : {"Open", "Fire", "Arm", "Right", "Bombs", "Raise", "Salvo", "Close"}) {
      SCOPED_TRACE(std::string(tag) + " into " + step);
      Enter(step, tag);
      // Gives delayed effects time to appear: a bomb step's sound comes 0.6 s after entry, and
      // these 40 frames with the four of Enter make about 0.73 s.
      Step(40);
      EXPECT_TRUE(look() == before);
      EXPECT_TRUE(Named(step)) << "still there";
    }
  // An unknown step type does nothing even for a skull.
  Enter("Other");
  Step(40);
  EXPECT_TRUE(look() == before);
  // And a skull does set one off, here.
  Enter("Salvo");
  // The control case. Without it the test would also pass if the probe could not set off steps at
  // all.
  EXPECT_EQ(State("TurretR"), "Firing");
}

// What separates the two cases is the goal's `started` flag: the first step of type 0 sets it, and
// a later one finds it set and plays the hit instead.
TEST_F(Boss, TheFirstOpeningStartsTheFightAndLaterOnesAreHits) {
  LoadBoss(AllSteps());
  EXPECT_FALSE(Shown("HP"));
  EXPECT_FALSE(manager()->amdStatus);
  Enter("Open");
  EXPECT_TRUE(manager()->amdStatus) << "the boss's loop track";
  EXPECT_TRUE(Shown("HP") && Shown("HP1") && Shown("HP2") && Shown("HP3"));
  EXPECT_EQ(State("PumpR"), "Active");
  EXPECT_EQ(State("PumpL"), "Active");
  EXPECT_EQ(State("Body"), "Started");
  EXPECT_TRUE(goal()->started);
  // Only the listed laser is armed, as a boss laser.
  EXPECT_EQ(State("LaserB"), "Armed");
  EXPECT_TRUE(Laser("LaserB")->boss);
  EXPECT_EQ(Laser("LaserB")->mode, 1);
  EXPECT_NE(State("LaserA"), "Armed");
  EXPECT_FALSE(Laser("LaserA")->boss);
  EXPECT_EQ(State("TurretR"), "Raised");
  EXPECT_EQ(State("TurretL"), "Raised");

  // The second: the hit reaction, with the display and pumps updated, nothing re-armed or raised.
  Named("PumpR")->GetComponent<Animator>()->Play("Still");
  // The pump was put into "Still" just before, so finding it "Active" again can only come from
  // this step.
  Enter("Hit2");
  EXPECT_EQ(State("Body"), "Hit");
  EXPECT_FALSE(Shown("HP3"));
  EXPECT_TRUE(Shown("HP2") && Shown("HP1"));
  EXPECT_EQ(State("PumpR"), "Active");
  // Hit2 has activation on and lists laser 0, so LaserA would be armed here if a hit mid-fight
  // still armed its lasers.
  EXPECT_NE(State("LaserA"), "Armed");
  EXPECT_EQ(State("TurretR"), "Raised") << "raised once only";
}

TEST_F(Boss, TheHealthDisplayShowsWhatIsLeft) {
  // The first segment stays on throughout, so 1 and 0 left look the same: the second needs at
  // least 2 left and the third needs 3.
  const struct {
    int hpLeft;
    bool hp2, hp3;
  } cases[] = {{3, true, true}, {2, true, false}, {1, false, false}, {0, false, false}};
  for (bool started : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.hpLeft) + (started ? " mid-fight" : " at the opening"));
      LoadBoss(json::array({StepAt("Hit", {20, 30, 0}, {{"type", 0}, {"hpLeft", c.hpLeft}})}));
      // Sets the flag by hand to choose between opening and hit without playing an opening first,
      // which would change the display on its own.
      goal()->started = started;
      Enter("Hit");
      EXPECT_TRUE(Shown("HP"));
      EXPECT_TRUE(Shown("HP1"));
      EXPECT_EQ(Shown("HP2"), c.hp2);
      EXPECT_EQ(Shown("HP3"), c.hp3);
      EXPECT_EQ(State("Body"), started ? "Hit" : "Started");
      EXPECT_EQ(State("TurretR"), "Down") << "without activation the cannons stay down";
    }
}

TEST_F(Boss, ALaserStepFiresOrArmsItsLasers) {
  LoadBoss(AllSteps());
  Enter("Fire");
  EXPECT_EQ(State("LaserA"), "Shot");
  EXPECT_EQ(State("LaserB"), "Shot");
  EXPECT_FALSE(Laser("LaserA")->boss) << "a shot arms nothing";
  // Two seconds of frames separate the shots from the arming, which is tried on a laser that has
  // already fired.
  Step(120);
  Enter("Arm");
  EXPECT_EQ(State("LaserA"), "Armed");
  EXPECT_TRUE(Laser("LaserA")->boss);
  EXPECT_EQ(Laser("LaserA")->mode, 1);
  EXPECT_FALSE(Laser("LaserB")->boss);
}

TEST_F(Boss, AHandStepPicksTheHandThatTheBodyThenSwings) {
  // The table pairs each attack with the index of its hand in `igniterAnim` and with the number of
  // "sfx/kick" clips the swing adds. The sweep adds none.
  const struct {
    const char* step;
    int hand;
    size_t hitSounds;
  } cases[] = {{"Right", 0, 1}, {"Left", 1, 1}, {"Sweep", 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    LoadBoss(AllSteps());
    // A value that no hand has, so a right answer below proves that the step wrote it.
    body()->igniterNumber = 7;
    Enter(c.step);
    // The body's controller names its states after the attacks, so the step's own `attack` string
    // is the expected state.
    EXPECT_EQ(State("Body"), Named(c.step)->GetComponent<AMDLoop>()->attack);
    EXPECT_EQ(body()->igniterNumber, c.hand);
    const size_t kicks = SoundsOf("sfx/kick");
    // Stands in for the animation event of the swing. The step has only stored the hand's number;
    // this call uses it to strike that hand, shake the camera and make the sound.
    body()->ShakeSpawn();
    // One frame is already gone from the 0.14 s, which leaves about 0.123 s.
    EXPECT_NEAR(ShakeLeft(), 0.14f - 1.f / 60, 1e-4f);
    Step();
    // The hands are read one frame after the call, and all three are checked so that a swing
    // cannot move a second hand unnoticed.
    for (int h = 0; h < 3; ++h) EXPECT_EQ(State("Hand" + std::to_string(h)), h == c.hand ? "Struck" : "Resting") << h;
    EXPECT_EQ(SoundsOf("sfx/kick") - kicks, c.hitSounds);
  }
}

TEST_F(Boss, TheHandHitVariesInPitchOnlyWhenTheFirstClipIsSet) {
  for (bool first : {true, false}) {
    SCOPED_TRACE(first);
    LoadBoss(json::array());
    // An empty clip reference switches the variation off. The clips that are heard are hits 2 to
    // 4, so the first one acts here as a switch and is not itself counted.
    if (!first) body()->hitSound1 = ClipRef{};
    std::set<float> pitches;
    for (int i = 0; i < 12; ++i) {
      body()->ShakeSpawn();
      Step();
    }
    // The set keeps distinct pitches, so twelve equal ones collapse into a single entry.
    for (auto& s : engine->soundRecords())
      if (s.clip.rfind("sfx/kick", 0) == 0) pitches.insert(s.pitch);
    wbtest::ExpectPitches(pitches, first);
  }
}

TEST_F(Boss, BombsLandOnTheirCellsAndSoundOnceAfterTheDrop) {
  LoadBoss(AllSteps());
  Enter("Bombs");
  const double dropped = Now();
  std::vector<GameObject*> bombs = Copies("Bomb");
  ASSERT_EQ(bombs.size(), 4u);
  // Cells 8, 9, 17 and 24 in the order the step lists them. They are the end of the first row, the
  // starts of the second and third, and the end of the third, where a slip in the row arithmetic
  // would show.
  const Vec3 expected[] = {{6.5f, 1.5f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {6.5f, -0.5f, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bombs[i]->transform.position(), expected[i]) << i;
    EXPECT_EQ(bombs[i]->transform.rotation(), 90) << "the step's own rotation";
  }
  while (Now() < dropped + 1.5) Step();
  // The step has two clips to choose from, so the times of both go into one list. A size of 1 then
  // means one sound for all four bombs, whichever clip was picked.
  std::vector<double> sounds = SoundTimes("sfx/door_close.ogg");
  for (double t : SoundTimes("sfx/door_close_alt.ogg")) sounds.push_back(t);
  ASSERT_EQ(sounds.size(), 1u);
  // The skull entered two frames before `dropped` was read.
  EXPECT_NEAR(sounds[0] - dropped, 0.6 - 2.0 / 60, 1.5 / 60);
  const auto& rec = engine->soundRecords();
  for (auto& s : rec)
    if (s.clip.rfind("sfx/door_close", 0) == 0) {
      EXPECT_TRUE(s.pitch >= 0.95f && s.pitch <= 1.05f);
    }
}

// A step's own field "type" and the name of its behaviour live side by side in scene files.
TEST_F(Boss, AStepIsWrittenAndCopiedWithItsType) {
  LoadBoss(AllSteps());
  GameObject* bombs = Named("Bombs");
  const json written = WriteObject(*bombs, WriteMode::Dump);
  // Index 1 because StepAt puts the trigger first.
  const json& step = written["components"][1];
  EXPECT_EQ(step.value("behaviour", ""), "AMDLoop");
  EXPECT_EQ(step.value("type", json()), 3);
  // A reference to a live object serves as the template here, so the copy has to take its fields
  // from the running step and not from a scene file.
  TemplateRef copyOf;
  copyOf.object = ObjectRef(bombs);
  GameObject* copy = engine->world().Instantiate(copyOf, Vec3(50, 30, 0));
  ASSERT_NE(copy, nullptr);
  AMDLoop* loop = copy->GetComponent<AMDLoop>();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->type, 3);
  EXPECT_EQ(loop->bombs, (std::vector<int>{8, 9, 17, 24}));
}

// Cells count from 1, left to right and then down: x is (n - 1) % 8 - 0.5 and y is 1.5 - (n - 1) /
// 8 in whole numbers. Cell 17 gives 16 % 8 = 0 and 16 / 8 = 2, so (-0.5, -0.5).
TEST_F(Boss, CellsLieInThreeRowsOfEight) {
  const struct {
    int n;
    Vec3 at;
  } cells[] = {{1, {-0.5f, 1.5f, 0}}, {8, {6.5f, 1.5f, 0}}, {9, {-0.5f, 0.5f, 0}}, {16, {6.5f, 0.5f, 0}},
               {17, {-0.5f, -0.5f, 0}}, {24, {6.5f, -0.5f, 0}}};
  for (const auto& c : cells) EXPECT_EQ(AMDLoop::CellPosition(c.n), c.at) << c.n;
}

TEST_F(Boss, TheCannonsRiseOnceAndFireAtEverySalvoStep) {
  LoadBoss(AllSteps());
  Enter("Raise");
  EXPECT_EQ(State("TurretR"), "Up");
  EXPECT_EQ(State("TurretL"), "Up");
  EXPECT_EQ(Named("Raise"), nullptr) << "a rising step acts once and goes";
  // A fresh scene, so that the salvo is tried on cannons that have not been raised.
  LoadBoss(AllSteps());
  Enter("Salvo");
  EXPECT_EQ(State("TurretR"), "Firing");
  EXPECT_EQ(State("TurretL"), "Firing");
  Enter("Salvo");
  // The controller has a second firing state, so a repeated shot can be told from one that is
  // still running.
  EXPECT_EQ(State("TurretR"), "FiringAgain");
  EXPECT_EQ(State("TurretL"), "FiringAgain");
  EXPECT_NE(Named("Salvo"), nullptr);
}

TEST_F(Boss, TheClosingStepPutsTheMachineDownAndHandsOverToTheGoal) {
  LoadBoss(AllSteps());
  // The opening arms LaserB alone. The close can then be checked on one armed laser and on one
  // that the fight has not used.
  Enter("Open");
  ASSERT_EQ(State("LaserB"), "Armed");
  ASSERT_NE(State("LaserA"), "Armed");
  ASSERT_TRUE(Shown("HP"));
  const Vec3 goalAt = Named("Goal")->transform.position();
  Enter("Close");
  const double closed = Now();
  EXPECT_FALSE(Shown("HP"));
  EXPECT_EQ(State("Body"), "Skipped");
  // Every laser of the boss, not only those a step listed.
  for (const char* l : {"LaserA", "LaserB"}) {
    EXPECT_EQ(State(l), "Off") << l;
    EXPECT_EQ(Laser(l)->mode, 1) << l;
  }
  EXPECT_EQ(State("PumpR"), "Destroyed");
  EXPECT_EQ(State("PumpL"), "Destroyed");
  // The goal's hand-over: she is met 5 s later.
  while (Now() < closed + 4.8) Step();
  // The limits of 4.8 s and 5.2 s bracket the 5 s delay and leave room for the few frames between
  // the skull's entry and the reading of `closed`.
  EXPECT_EQ(Named("Goal")->transform.position(), goalAt);
  while (Now() < closed + 5.2) Step();
  EXPECT_EQ(Named("Goal")->transform.position(), player()->transform().position());
}

TEST_F(Boss, HandSoundsPlayOnEverySecondCallFromTheFirst) {
  LoadBoss(json::array());
  std::vector<size_t> after;
  for (int i = 0; i < 4; ++i) {
    body()->HandSound();
    after.push_back(SoundsOf("sfx/bone1.ogg"));
  }
  // The count after calls 1 to 4 goes 1, 1, 2, 2: the first and third calls play, the second and
  // fourth are silent.
  EXPECT_EQ(after, (std::vector<size_t>{1, 1, 2, 2}));
  EXPECT_EQ(manager()->amdSource->clip.path, "sfx/bone1.ogg") << "on the hands' channel";
  body()->UltimateHandSound();
  EXPECT_EQ(manager()->amdSource->clip.path, "sfx/bone2.ogg");
  body()->Laugh();
  EXPECT_EQ(manager()->amdSource->clip.path, "sfx/bone3.ogg");
  // A new scene life clears what the hands left playing.
  engine->LoadSceneNow(0);
  Step(2);
  EXPECT_EQ(manager()->amdSource->clip.path, "");
}

TEST_F(Boss, TheBodysVoiceFollowsThePhase) {
  // In phase 1 the opening voice plays whatever `final` is. In phases 2 and 3 the full death needs
  // `final` set to 1, and phase 2 without it is silent. The stronger eraser sound belongs to phase
  // 3.
  const struct {
    int phase, final;
    const char* voice;  // on the machine's channel, empty for none
    const char* eraser;
  } cases[] = {{1, 1, "sfx/blood1.ogg", "sfx/spike_up.ogg"},
               {1, 0, "sfx/blood1.ogg", "sfx/spike_up.ogg"},
               {2, 1, "sfx/heartbreak.ogg", "sfx/spike_up.ogg"},
               {2, 0, "", "sfx/spike_up.ogg"},
               {3, 1, "sfx/heartbreak.ogg", "sfx/spike_down.ogg"},
               {0, 0, "", "sfx/spike_up.ogg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.phase) + "/" + std::to_string(c.final));
    LoadBoss(json::array());
    manager()->AMDphase = c.phase;
    // Empties the channel first, so an expected empty voice means that the call put nothing there.
    manager()->sinSource->SetClip(ClipRef{});
    body()->SparkSplash(c.final);
    EXPECT_EQ(manager()->sinSource->clip.path, c.voice);
    std::vector<GameObject*> sparks = Copies("Spark");
    ASSERT_EQ(sparks.size(), 2u);
    EXPECT_EQ(sparks[0]->transform.position(), Vec3(2, 4, 0));
    EXPECT_EQ(sparks[1]->transform.position(), Vec3(4, 5, 0));
    EXPECT_EQ(sparks[0]->transform.rotation(), 30) << "the template's own rotation";
    body()->EraserGunSounder();
    EXPECT_EQ(manager()->amdSource->clip.path, c.eraser);
    manager()->AMDphase = 0;
  }
}

TEST_F(Boss, TheBodysEventsShakeShowAndEnd) {
  LoadBoss(json::array());
  body()->EraserShake();
  // The shake's routine takes its first frame's share at once.
  EXPECT_NEAR(ShakeLeft(), 0.15f - 1.f / 60, 1e-4f);
  // Takes its duration from the argument, where EraserShake has a fixed 0.15 s.
  body()->EraserShakeHARD(0.4f);
  EXPECT_NEAR(ShakeLeft(), 0.4f - 1.f / 60, 1e-4f);
  Step(60);

  EXPECT_FALSE(Shown("Heart"));
  body()->WeakSpot();
  EXPECT_TRUE(Shown("Heart"));

  body()->ScreenSparkSplash();
  body()->Overdrive();
  std::vector<GameObject*> sparks = Copies("Spark");
  // The two calls above are counted together, so the list holds the sparks of both.
  ASSERT_EQ(sparks.size(), 4u);
  const Vec3 at[] = {{1, 7, 0}, {5, 8, 0}, {-4, 1, 0}, {10, 0, 0}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sparks[i]->transform.position(), at[i]) << i;
  Step();
  // Read after a frame, as the animators have to run before the new state shows.
  EXPECT_EQ(State("PumpR"), "Hyper");
  EXPECT_EQ(State("PumpL"), "Hyper");

  body()->End();
  Step();
  EXPECT_EQ(State("Loop"), "Ended");

  // The loop track and the hands' channel are both started first, so that Death has something to
  // silence in each.
  manager()->LoopAMD();
  body()->Laugh();
  body()->Death();
  EXPECT_EQ(SoundsOf("sfx/blood2.ogg"), 1u);
  EXPECT_FALSE(manager()->amdStatus) << "the loop track is muted";
  EXPECT_TRUE(manager()->sinLoopSource->mute);
  EXPECT_FALSE(Shown("Spikers"));
  EXPECT_EQ(manager()->amdSource->clip.path, "") << "the hands fall silent";
}

// The fight as the loop runs it: the skull is put on the opening by hand before any hit, then the
// loop's own animation carries it onto one hit step per phase, and onto the close at the kill or
// the skip. The lab (after the loop) raises the phases.
class BossFight : public Boss {
 protected:
  void LoadFight() {
    // The skull is a child of the loop, so the loop's animation can carry it. It starts on the
    // loop's own position, away from every step.
    json loop = Animated("Loop", {60, 0, 0}, "loop.json");
    loop["children"] = json::array({Obj("Skull", {60, 0, 0}, json::array({Trigger(), Kinematic()}), {{"tag", "skull"}})});
    json idle = StepAt("Opening", {63, 3, 0}, {{"type", 0}, {"activation", true}, {"laserShots", {0, 1}}, {"hpLeft", 3}});
    // The steps lie 3 units from the loop's centre: phase 1 to the right, 2 above, 3 to the left
    // and the close below, with the opening on the corner at (63, 3). They have to match where the
    // loop's animation takes the skull.
    json steps = json::array({idle});
    // Health left is 4 minus the phase: 3, 2, 1. Each phase step has activation on and lists both
    // lasers, although a running fight treats it as a plain hit, because after a reload it has to
    // open the fight by itself.
    steps.push_back(StepAt("P1", {63, 0, 0}, {{"type", 0}, {"activation", true}, {"laserShots", {0, 1}}, {"hpLeft", 3}}));
    steps.push_back(StepAt("P2", {60, 3, 0}, {{"type", 0}, {"activation", true}, {"laserShots", {0, 1}}, {"hpLeft", 2}}));
    steps.push_back(StepAt("P3", {57, 0, 0}, {{"type", 0}, {"activation", true}, {"laserShots", {0, 1}}, {"hpLeft", 1}}));
    steps.push_back(StepAt("End", {60, -3, 0}, {{"type", 5}}));
    json lab = Obj("Lab", {0, 0, 0}, json::array({{{"type", "LabScript"},
                                                   {"dialogue", "#Goal"},
                                                   {"laserParent", "#Lasers"},
                                                   {"AMDloopAnimator", "#Loop"},
                                                   {"AMDcoreScript", "#Core"}}}));
    json o = BossPieces(loop);
    for (auto& s : steps) o.push_back(s);
    o.push_back(lab);
    LoadLab({"####", "#PC#", "####"}, 30, o);
  }
  LabScript* lab() const { return Named("Lab")->GetComponent<LabScript>(); }
  // Puts the skull on the opening and then back on the loop's centre, two frames each, so that it
  // leaves the trigger before the loop starts to carry it.
  void OpenFight() {
    GameObject* skull = Named("Skull");
    skull->transform.SetPosition(Vec3(63, 3, 0));
    Step(2);
    skull->transform.SetPosition(Vec3(60, 0, 0));
    Step(2);
  }
  // The lab raises the phase and moves the loop on; the 40 frames give the animation time to bring
  // the skull onto that phase's step.
  void Hit() {
    lab()->AMDhit();
    Step(40);
  }
  bool Segments(bool two, bool three) const { return Shown("HP1") && Shown("HP2") == two && Shown("HP3") == three; }
};

TEST_F(BossFight, ThreePhasesOfHitsThenTheKillEndsTheLoop) {
  LoadFight();
  Step(40);
  OpenFight();
  EXPECT_EQ(State("Body"), "Started");
  EXPECT_EQ(State("LaserA"), "Armed");
  EXPECT_TRUE(Shown("HP") && Segments(true, true));
  const struct {
    const char* loop;
    bool two, three;
  } phases[] = {{"Phase1", true, true}, {"Phase2", true, false}, {"Phase3", false, false}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(phases[i].loop);
    // Puts the body back to idle, so that "Hit" below belongs to this round and not to the one
    // before.
    Named("Body")->GetComponent<Animator>()->Play("Idle");
    Hit();
    EXPECT_EQ(manager()->AMDphase, i + 1);
    EXPECT_EQ(State("Loop"), phases[i].loop);
    EXPECT_EQ(State("Body"), "Hit") << "the machine reels";
    EXPECT_TRUE(Segments(phases[i].two, phases[i].three));
    EXPECT_TRUE(Shown("HP"));
  }
  Hit();  // the kill
  const double killed = Now();
  EXPECT_EQ(State("Loop"), "Killed");
  // The fourth hit does not raise the phase beyond 3.
  EXPECT_EQ(manager()->AMDphase, 3);
  EXPECT_FALSE(Shown("HP"));
  EXPECT_EQ(State("Body"), "Skipped");
  EXPECT_EQ(State("LaserA"), "Off");
  EXPECT_EQ(State("LaserB"), "Off");
  while (Now() < killed + 5.2) Step();
  EXPECT_EQ(Named("Goal")->transform.position(), player()->transform().position()) << "the dialogue takes over";
}

TEST_F(BossFight, AReloadMidFightOpensTheFightAgainAtItsPhase) {
  LoadFight();
  Step(40);
  OpenFight();
  Hit();
  Hit();
  ASSERT_EQ(manager()->AMDphase, 2);
  // The phase survives the reload in the manager. OpenFight is not called again: the loop resumes
  // in phase 2 and brings the skull to that step by itself.
  engine->LoadSceneNow(0);
  Step(40);
  EXPECT_EQ(State("Loop"), "Phase2");
  // A new scene life: the phase's step opens the fight afresh, lasers, cannons and all.
  EXPECT_TRUE(goal()->started);
  EXPECT_EQ(State("Body"), "Started");
  EXPECT_EQ(State("LaserA"), "Armed");
  EXPECT_EQ(State("LaserB"), "Armed");
  EXPECT_EQ(State("TurretR"), "Raised");
  EXPECT_TRUE(Shown("HP") && Segments(true, false));
  Hit();
  EXPECT_EQ(State("Loop"), "Phase3");
  EXPECT_TRUE(Segments(false, false));
}

TEST_F(BossFight, TheSkipClosesTheFightAndHandsOver) {
  // The skip is tried straight after the opening and again in phase 2.
  for (int hits : {0, 2}) {
    SCOPED_TRACE(hits);
    LoadFight();
    Step(40);
    OpenFight();
    for (int i = 0; i < hits; ++i) Hit();
    lab()->Skip();
    Step(40);
    // Read 40 frames after the skip, so a further 5 s is certain to cover the goal's delay.
    const double skipped = Now();
    EXPECT_EQ(State("Loop"), "Ended");
    EXPECT_FALSE(Shown("HP"));
    EXPECT_EQ(State("Body"), "Skipped");
    EXPECT_EQ(State("PumpR"), "Destroyed");
    while (Now() < skipped + 5) Step();
    EXPECT_EQ(Named("Goal")->transform.position(), player()->transform().position());
  }
}

TEST_F(Boss, ASkullSoundsAtHerTouchAndExplodesOnCue) {
  // Stands on the free tile beside the player, so one press to the right walks her into it.
  json skull = Obj("Skull", {2, 1, 0},
                   json::array({Trigger(), {{"type", "SkullScript"}, {"skullSound", "sfx/boop.ogg"}, {"breakVfx", FixtureName("boss/dust_a.json")}}}),
                   {{"tag", "skull"}, {"rotation", 90}});
  LoadBoss(json::array(), json::array({skull}));
  // Another collider (the probe) brings no sound.
  Named("Probe")->tag = "pillar";
  // The probe has a body and overlaps the skull completely, so the silence comes from what it is
  // and not from a missed contact.
  Named("Probe")->transform.SetPosition(Vec3(2, 1, 0));
  Step(4);
  EXPECT_EQ(SoundsOf("sfx/boop.ogg"), 0u);
  Named("Probe")->transform.SetPosition(kRest);
  Press(1, 0);
  Step(20);
  EXPECT_EQ(SoundsOf("sfx/boop.ogg"), 1u);
  for (auto& s : engine->soundRecords())
    if (s.clip == "sfx/boop.ogg") {
      EXPECT_EQ(s.pitch, 1.f);
    }
  EXPECT_TRUE(player()->frozen) << "and the skull is lethal";

  Named("Skull")->GetComponent<SkullScript>()->Explode();
  std::vector<GameObject*> blast = Copies("DustA");
  ASSERT_EQ(blast.size(), 1u);
  EXPECT_EQ(blast[0]->transform.position(), Vec3(2, 1, 0));
  // The DustA template is turned by 45 of its own, as the next test shows, so 90 can only come
  // from the skull.
  EXPECT_EQ(blast[0]->transform.rotation(), 90) << "the skull's rotation, not the template's";
  EXPECT_FALSE(Shown("Skull"));
}

TEST_F(Boss, AnImpactThrowsThreePuffsCloseAround) {
  json bomb = Obj("Impact", {5, 5, 0},
                  json::array({{{"type", "BombardParticles"}, {"dust", {FixtureName("boss/dust_a.json"), FixtureName("boss/dust_b.json")}}}}));
  LoadBoss(json::array(), json::array({bomb}));
  BombardParticles* b = Named("Impact")->GetComponent<BombardParticles>();
  // Offsets are collected in whole tenths from both axes. Forty impacts of three puffs give 240 of
  // them, enough to expect both ends of the range, -5 and 4, to turn up.
  std::set<int> offsets;
  for (int i = 0; i < 40; ++i) {
    const size_t before = Copies("DustA").size() + Copies("DustB").size();
    b->Impact();
    EXPECT_EQ(Copies("DustA").size() + Copies("DustB").size() - before, 3u);
  }
  for (const char* name : {"DustA", "DustB"}) {
    ASSERT_FALSE(Copies(name).empty()) << name << " is picked too";
    for (GameObject* d : Copies(name)) {
      const Vec3 p = d->transform.position();
      EXPECT_EQ(p.z, 0);
      for (float off : {p.x - 5, p.y - 5}) {
        // Rounding takes out the float error of the subtraction: 5.3 - 5 comes out slightly off
        // 0.3 and still gives 3. The check on the next line then proves that the offset lay on a
        // tenth.
        const int tenths = int(std::lround(off * 10));
        EXPECT_NEAR(off, tenths / 10.f, 1e-4f);
        offsets.insert(tenths);
      }
      // Puffs keep the rotation of their template, unlike the blast of a skull.
      EXPECT_EQ(d->transform.rotation(), std::string(name) == "DustA" ? 45 : 0);
    }
  }
  EXPECT_EQ(*offsets.begin(), -5);
  EXPECT_EQ(*offsets.rbegin(), 4);
}

TEST_F(Boss, ACannonPlaysItsRiseAndSalvosInOrderWhenAudible) {
  for (bool audible : {true, false}) {
    SCOPED_TRACE(audible);
    json cannon = Obj("Cannon", {30, 30, 0},
                      json::array({{{"type", "cannonSoundScript"},
                                    {"audible", audible},
                                    {"emerge", "sfx/door_open.ogg"},
                                    {"cannonSalvo", {"sfx/pick.ogg", "sfx/confirm.ogg"}}}}));
    LoadBoss(json::array(), json::array({cannon}));
    cannonSoundScript* c = Named("Cannon")->GetComponent<cannonSoundScript>();
    c->Emerge();
    // Notes the channel's clip after the rise and after each of three salvos, one more than the
    // cannon has clips for.
    std::vector<std::string> heard{manager()->sinSource->clip.path};
    for (int i = 0; i < 3; ++i) {
      c->Salvo();
      heard.push_back(manager()->sinSource->clip.path);
    }
    if (audible) {
      EXPECT_EQ(heard, (std::vector<std::string>{"sfx/door_open.ogg", "sfx/pick.ogg", "sfx/confirm.ogg", "sfx/confirm.ogg"}));
      // The channel still holds the last clip after the third call, so the list alone could not
      // show whether it was played again; the count of sounds does.
      EXPECT_EQ(SoundsOf("sfx/confirm.ogg"), 1u) << "past the last salvo nothing more plays";
      EXPECT_EQ(c->nextSalvo(), 3);
    } else {
      EXPECT_EQ(SoundsOf("sfx/door_open.ogg") + SoundsOf("sfx/pick.ogg"), 0u);
      // A cannon that is not audible does not advance its counter either.
      EXPECT_EQ(c->nextSalvo(), 0);
    }
  }
}

}  // namespace

namespace {

// The shipped pieces together: the sample's loop opens the fight, and its first bombs fall on
// the tiles up and right of their cells, lethal there and nowhere else.
class SampleBoss : public wbtest::BoardTest {
 protected:
  void LoadSample() {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine = std::make_unique<wb::Engine>(cfg);
    // Loads a shipped scene instead of a board built from rows, so the object names and positions
    // in the test below belong to that file.
    engine->LoadSceneFileNow(engine->AssetPath("scenes/sample_boss.json"));
  }
  // Takes a path such as "CannonR/Gun". A missing object is recorded as a failure and gives an
  // empty state, so the test can go on.
  std::string State(const std::string& path) const {
    GameObject* o = engine->world().Find(path);
    EXPECT_NE(o, nullptr) << path;
    return o ? o->GetComponent<Animator>()->CurrentStateName() : "";
  }
};

TEST_F(SampleBoss, TheLoopOpensTheFightAndItsBombsKillOnTheirTiles) {
  for (bool onACell : {false, true}) {
    SCOPED_TRACE(onACell);
    LoadSample();
    ASSERT_NE(player(), nullptr);
    Step(40);
    // Cell 11 lies at (1.5, 0.5), as 10 % 8 = 2 and 10 / 8 = 1, and the tile up and right of it is
    // (2, 1). She starts on (3, 1), so one step left puts her there.
    if (onACell) Press(-1, 0);  // onto cell 11's tile
    Step(20);
    const Vec3 at = player()->transform().position();
    EXPECT_EQ(at, onACell ? Vec3(2, 1, 0) : Vec3(3, 1, 0));
    Step(60 * 2);
    EXPECT_EQ(State("Machine"), "Awake");
    EXPECT_NE(engine->world().Find("Health"), nullptr) << "the display shows at the opening";
    EXPECT_EQ(State("CannonR/Gun"), "Up");
    // She dies once the first bombs land (about 4.3 s in), and the level starts again.
    bool died = false;
    // About 3 s have passed by now, so up to 3 s more covers the landing at 4.3 s. The loop stops
    // on the first frame she is frozen, before the restart can replace her, which keeps the
    // position check below meaningful.
    for (int f = 0; f < 60 * 3 && !died; ++f) {
      Step();
      died = player() && player()->frozen;
    }
    EXPECT_EQ(died, onACell);
    if (died) {
      EXPECT_EQ(player()->transform().position(), at) << "where she stood";
    }
  }
}

}  // namespace
