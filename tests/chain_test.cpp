// The chain stage in the engine: summoners one-shot and looping, reverse groups and hand-overs, chains that warn and strike, the spike wall, the boss bar, the plain loop, ritual steps and torches.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "board/asset.hpp"
#include "dialogue/goal_sprite.hpp"
#include "encounters/boss_hp.hpp"
#include "encounters/chain_loop.hpp"
#include "encounters/sin_chain.hpp"
#include "encounters/sin_shaker.hpp"
#include "board/level_check.hpp"
#include "encounters/sin_spike.hpp"
#include "tests/lab_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

json Obj(const std::string& name, Vec3 at, const json& components = json::array(), const json& extra = json::object()) {
  json o = {{"name", name}, {"id", name}, {"position", {at.x, at.y, at.z}}, {"components", components}};
  o.merge_patch(extra);
  return o;
}
json Trigger(float w = 1, float h = 1) { return {{"type", "BoxCollider2D"}, {"isTrigger", true}, {"size", {w, h}}}; }
json Kinematic() { return {{"type", "Rigidbody2D"}, {"bodyType", 1}, {"gravityScale", 0}}; }

const json kChains = {{"chainVer", "templates/sin_chain_column.json"}, {"chainHor", "templates/sin_chain_row.json"}};

json Summoner(const std::string& name, Vec3 at, json fields) {
  fields["type"] = "sinChainSummon";
  fields.merge_patch(kChains);
  return Obj(name, at, json::array({Trigger(), fields}));
}
json PlainLoop(const std::string& name, Vec3 at, json fields) {
  fields["type"] = "chainLoopSummon";
  fields.merge_patch(kChains);
  return Obj(name, at, json::array({Trigger(), fields}));
}
json Groups(const std::vector<std::vector<float>>& gs) {
  json a = json::array();
  for (auto& g : gs) a.push_back({{"summons", g}});
  return a;
}

const Vec3 kRest(40, 40, 0);
// Far from the board, so that no strike reaches the player unless a test puts one on her.
const Vec3 kAway(20, 20, 0);

class Chains : public wbtest::LabBoard {
 protected:
  // A room of seven by three with the player at (1, 1), the hearts wired, the pieces given and
  // a free collider tagged "SIN" to carry into them.
  void LoadStage(const json& pieces, const json& playerExtra = json::object()) {
    json o = pieces;
    o.push_back(Obj("Pacer", kRest, json::array({Trigger(0.3f, 0.3f), Kinematic()}), {{"tag", "SIN"}}));
    json extra = {{"hearts", {"#Heart0", "#Heart1", "#Heart2"}}};
    extra.merge_patch(playerExtra);
    LoadLab({"#########", "#P......#", "#########"}, 30, o, json::object(), extra);
    Step(40);
  }
  // The pacer passes into a trigger and out again.
  void Enter(const std::string& name, const std::string& tag = "SIN") {
    Stand(name, tag);
    Step(2);
    Leave();
  }
  void Stand(const std::string& name, const std::string& tag = "SIN") {
    GameObject* pacer = Named("Pacer");
    GameObject* at = Named(name);
    ASSERT_TRUE(pacer && at) << name;
    pacer->tag = tag;
    pacer->transform.SetPosition(at->transform.position());
  }
  void Leave() {
    Named("Pacer")->transform.SetPosition(kRest);
    Step(2);
  }
  // Chains of both kinds on the stage now, decoys included.
  std::vector<GameObject*> Summoned() const {
    std::vector<GameObject*> all;
    for (const char* n : {"Chain column", "Chain row", "Chain column decoy", "Chain row decoy"})
      for (GameObject* o : Copies(n)) all.push_back(o);
    return all;
  }
  // Steps for `seconds`, noting when each chain first shows and where.
  struct Seen {
    double at;
    std::string name;
    Vec3 where;
  };
  std::vector<Seen> Watch(double seconds) {
    std::vector<Seen> out;
    const double end = Now() + seconds;
    while (Now() < end) {
      Step();
      for (GameObject* o : Summoned()) {
        const ObjectRef r(o);
        if (std::find(known.begin(), known.end(), r) != known.end()) continue;
        known.push_back(r);
        out.push_back({Now(), o->name, o->transform.position()});
      }
    }
    return out;
  }
  template <class T>
  T* Of(const std::string& name) const {
    GameObject* o = Named(name);
    return o ? o->GetComponent<T>() : nullptr;
  }
  std::vector<ObjectRef> known;
};

std::vector<float> Xs(const std::vector<GameObject*>& chains) {
  std::vector<float> out;
  for (GameObject* c : chains) out.push_back(c->transform.position().x);
  std::sort(out.begin(), out.end());
  return out;
}

// Where a coordinate puts its chain, for both summoners: columns at x = c - 1 two tiles up, rows
// three right of the chain summoner (one left of the plain loop) and c + 5 up.
TEST_F(Chains, ACoordinateNamesTheChainAndItsPlace) {
  const Vec3 at(10, 4, 0);
  LoadStage(json::array({Summoner("Caller", at, json::object()), PlainLoop("Plain", at, json::object())}));
  const struct {
    const char* summoner;
    float cord;
    const char* chain;
    Vec3 where;
  } cases[] = {
      {"Caller", 3, "Chain column", {2, 6, 0}},   {"Caller", -2, "Chain row", {13, 7, 0}},
      {"Caller", 0, "Chain row", {13, 9, 0}},     {"Caller", 0.5f, "Chain column", {-0.5f, 6, 0}},
      {"Plain", -1, "Chain row", {9, 8, 0}},   {"Plain", 5, "Chain column", {4, 6, 0}},
      {"Plain", 0, "Chain row", {9, 9, 0}},
  };
  ASSERT_TRUE(Of<sinChainSummon>("Caller") && Of<chainLoopSummon>("Plain"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.summoner) + " " + std::to_string(c.cord));
    for (GameObject* o : Summoned()) engine->world().Destroy(o);
    Step();
    if (std::string(c.summoner) == "Caller")
      Of<sinChainSummon>("Caller")->Summon(c.cord);
    else
      Of<chainLoopSummon>("Plain")->Summon(c.cord);
    std::vector<GameObject*> made = Summoned();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->name, c.chain);
    EXPECT_EQ(made[0]->transform.position(), c.where);
    // A row's picture sits a fifth of a tile higher than the row; a column's does not move.
    Step();
    const Vec3 pic = engine->world().Find(std::string(c.chain) + "/Picture")->transform.position();
    const bool row = std::string(c.chain) == "Chain row";
    EXPECT_NEAR(pic.y - c.where.y, row ? 0.2f : 0.f, 1e-5f);
  }
}

TEST_F(Chains, AOneShotSummonerActsOnceAndGoesOnTheSecondEntry) {
  LoadStage(json::array({Summoner("Once", kAway, {{"summons", {3, -1, 7}},
                                                   {"chainblinkSound2", "sfx/chain_rattle.ogg"},
                                                   {"chainblinkSound3", "sfx/chain_rattle.ogg"},
                                                   {"chainblinkSound4", "sfx/chain_rattle.ogg"}})}));
  for (const char* tag : {"player", "Untagged", "gigachain"}) {
    Enter("Once", tag);
    EXPECT_TRUE(Summoned().empty()) << tag;
    EXPECT_FALSE(Of<sinChainSummon>("Once")->hasSummoned()) << tag;
  }
  Enter("Once");
  const double entered = Now();
  EXPECT_EQ(Xs(Summoned()), (std::vector<float>{2, 6, 23})) << "two columns and a row, at once";
  EXPECT_TRUE(Of<sinChainSummon>("Once")->hasSummoned());
  Step(60);
  std::vector<double> rattles = SoundTimes("sfx/chain_rattle.ogg");
  ASSERT_EQ(rattles.size(), 1u);
  EXPECT_NEAR(rattles[0] - entered, 0.5 - 2.0 / 60, 1.5 / 60) << "the rattle comes half a second after the summons";
  // The second entry: nothing new, and the summoner is gone.
  Enter("Once");
  Step(2);
  EXPECT_TRUE(Summoned().empty());
  EXPECT_EQ(Named("Once"), nullptr);
}

// Every group's rattle varies in pitch exactly when the first blink clip is assigned.
TEST_F(Chains, TheRattleVariesInPitchOnlyWithTheFirstClipSet) {
  for (bool first : {false, true}) {
    SCOPED_TRACE(first);
    json f = {{"looping", true}, {"chn", Groups(std::vector<std::vector<float>>(12, {9}))}, {"delay", 0.1}, {"delayInit", 0.1},
              {"chainblinkSound2", "sfx/chain_rattle.ogg"}, {"chainblinkSound3", "sfx/chain_rattle.ogg"},
              {"chainblinkSound4", "sfx/chain_rattle.ogg"}};
    if (first) f["chainblinkSound1"] = "sfx/chain.ogg";
    LoadStage(json::array({Summoner("Loop", kAway, f)}));
    Enter("Loop");
    Step(120);
    std::set<float> pitches;
    for (auto& r : engine->soundRecords())
      if (r.clip == "sfx/chain_rattle.ogg") pitches.insert(r.pitch);
    EXPECT_TRUE(SoundTimes("sfx/chain.ogg").empty()) << "the first clip is never played";
    wbtest::ExpectPitches(pitches, first);
  }
}

// Reverse mode leaves the group's first two free of every coordinate of the stage.
TEST_F(Chains, ReverseModeSummonsAllButTheTwoLeftFree) {
  const json all = {1, 2, 3, 4};
  LoadStage(json::array({Summoner("Once", kAway, {{"reverse", true}, {"allSummons", all}, {"summons", {2, 4}}}),
                         Summoner("Looped", kAway + Vec3(0, 10, 0),
                                  {{"reverse", true}, {"allSummons", all}, {"looping", true}, {"chn", Groups({{4, 1, 2}})},
                                   {"delayInit", 0.1}, {"delay", 5}}),
                         PlainLoop("Plain", kAway + Vec3(0, 20, 0),
                                   {{"reverse", true}, {"allSummons", {-2, -1, 0, 1}}, {"chn", Groups({{0, -1}})}})}));
  Enter("Once");
  EXPECT_EQ(Xs(Summoned()), (std::vector<float>{0, 2}));
  Step(60);
  Enter("Looped");
  std::vector<Seen> s = Watch(0.3);
  ASSERT_EQ(s.size(), 2u) << "the third entry of a group is summoned like any other";
  EXPECT_EQ(s[0].where.x, 1);
  EXPECT_EQ(s[1].where.x, 2);
  Step(60);
  Enter("Plain");
  s = Watch(0.3);
  ASSERT_EQ(s.size(), 2u);
  std::set<std::pair<std::string, std::pair<float, float>>> got;
  for (const Seen& c : s) got.insert({c.name, {c.where.x, c.where.y}});
  const std::set<std::pair<std::string, std::pair<float, float>>> want = {
      {"Chain row", {19, 43}},      // coordinate -2: one left of the summoner, three up
      {"Chain column", {0, 42}}};  // coordinate 1
  EXPECT_EQ(got, want);
}

TEST_F(Chains, ALoopSummonsItsGroupsInTimeAndRepeatsWithoutAHandOver) {
  LoadStage(json::array({Summoner("Loop", kAway, {{"looping", true}, {"chn", Groups({{1}, {2}, {3}})}})}));
  Enter("Loop");
  const double entered = Now() - 2.0 / 60;
  std::vector<Seen> s = Watch(4.5);
  ASSERT_EQ(s.size(), 4u);
  const float xs[] = {0, 1, 2, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(s[i].at - entered, 1.0 + i, 1.5 / 60) << i;
    EXPECT_EQ(s[i].where.x, xs[i]) << i;
  }
  EXPECT_FALSE(Of<sinChainSummon>("Loop")->hasSummoned()) << "a loop never marks itself summoned";
  // A second entry starts a pass of its own beside the first.
  Enter("Loop");
  s = Watch(1.1);
  EXPECT_GE(s.size(), 2u);
}

// After its last group a loop puts the next one in its place and steps aside; the pacer still
// standing there sets the next one off.
TEST_F(Chains, ALoopHandsOverToTheNextInItsPlace) {
  LoadStage(json::array({Summoner("First", kAway, {{"looping", true}, {"chn", Groups({{1}, {2}})}, {"nextLoop", "#Second"},
                                                   {"delayInit", 0.5}, {"delay", 0.5}}),
                         Summoner("Second", kAway + Vec3(10, 0, 0), {{"looping", true}, {"chn", Groups({{6}})}, {"delayInit", 0.5}})}));
  Stand("First");
  Step(2);
  std::vector<Seen> s = Watch(1.4);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].where.x, 0);
  EXPECT_EQ(s[1].where.x, 1);
  Step(8);
  EXPECT_FALSE(engine->world().Find("First")) << "the first loop stands aside";
  ASSERT_TRUE(engine->world().Find("Second"));
  EXPECT_EQ(Named("Second")->transform.position(), kAway);
  s = Watch(0.8);
  ASSERT_EQ(s.size(), 1u) << "the second loop starts on the pacer at the old place";
  EXPECT_EQ(s[0].where.x, 5);
  // The first one's groups never come back.
  s = Watch(3);
  for (const Seen& c : s) EXPECT_EQ(c.where.x, 5);
}

TEST_F(Chains, AnEmptyLoopWithoutAHandOverEndsInsteadOfSpinning) {
  LoadStage(json::array({Summoner("Empty", kAway, {{"looping", true}, {"delayInit", 0.1}})}));
  Enter("Empty");
  Step(30);  // it would hang here
  EXPECT_TRUE(Summoned().empty());
}

// The final trigger raises the giant chains to their roots, shows the bar and sounds once, each
// time it is entered, a one-shot's removing entry included.
TEST_F(Chains, TheFinalTriggerRaisesTheGiantChainsAndTheBar) {
  json giants = json::array();
  for (int i = 0; i < 2; ++i)
    giants.push_back(Obj("Giant" + std::to_string(i), {30.f + i, 30, 0},
                         json::array({{{"type", "Animator"}, {"controller", "controllers/giant_chain.json"}}}),
                         {{"children", json::array({Obj("Art", {30.f + i, 30, 0}, json::array({{{"type", "SpriteRenderer"}}}),
                                                     {{"id", "Art" + std::to_string(i)}})})}}));
  json pieces = giants;
  pieces.push_back(Obj("Bar", {0, 0, 0}, json::array(), {{"active", false}}));
  pieces.push_back(Summoner("Final", kAway, {{"final", true}, {"summons", {2}}, {"bossHP", "#Bar"},
                                             {"gigachains", {"#Giant0", "#Giant1"}}, {"giganimators", {"#Giant0", "#Giant1"}},
                                             {"chainRoot", {{3, 2, 0}, {5, 2, 0}}},
                                             {"gigachainSound1", "sfx/giant_chain_hit.ogg"},
                                             {"gigachainSound2", "sfx/giant_chain_hit.ogg"}}));
  LoadStage(pieces);
  EXPECT_FALSE(Named("Bar")->activeSelf());
  Enter("Final");
  EXPECT_TRUE(Named("Bar")->activeSelf());
  EXPECT_EQ(Named("Giant0")->transform.position(), Vec3(3, 2, 0));
  EXPECT_EQ(Named("Giant1")->transform.position(), Vec3(5, 2, 0));
  for (const char* g : {"Giant0", "Giant1"}) EXPECT_EQ(Of<Animator>(g)->CurrentStateName(), "Hit") << g;
  ASSERT_EQ(SoundTimes("sfx/giant_chain_hit.ogg").size(), 1u);
  EXPECT_EQ(engine->soundRecords().back().pitch, 1.f);
  // Moved away and entered again: the one-shot goes, but the giants rise once more.
  Named("Giant0")->transform.SetPosition({30, 30, 0});
  Named("Bar")->SetActive(false);
  Step(60);
  Enter("Final");
  EXPECT_EQ(Named("Final"), nullptr);
  EXPECT_EQ(Named("Giant0")->transform.position(), Vec3(3, 2, 0));
  EXPECT_TRUE(Named("Bar")->activeSelf());
  EXPECT_EQ(SoundTimes("sfx/giant_chain_hit.ogg").size(), 2u);
}

// A real chain warns for 0.6 s, strikes for its instant and is gone at 0.92 s; a decoy only fades.
TEST_F(Chains, AChainStrikesOnlyAfterItsWarningAndOnlyForItsInstant) {
  LoadStage(json::array());
  const struct {
    const char* tmpl;
    const char* name;
    bool strikes;
    double life;
  } cases[] = {{"templates/sin_chain_column.json", "Chain column", true, 0.92},
               {"templates/sin_chain_row.json", "Chain row", true, 0.92},
               {"templates/sin_chain_column_decoy.json", "Chain column decoy", false, 0.45},
               {"templates/sin_chain_row_decoy.json", "Chain row decoy", false, 0.45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* chain = engine->world().InstantiateAt(TemplateRef{c.tmpl, {}}, kAway);
    ASSERT_NE(chain, nullptr);
    const ObjectRef ref(chain);
    const double made = Now();
    double firstOn = -1, lastOn = -1, gone = -1;
    int strikeSounds = 0;
    const size_t soundsBefore = SoundTimes("sfx/chain_strike.ogg").size();
    while (Now() < made + 1.2) {
      Step();
      if (!ref) {
        if (gone < 0) gone = Now() - made;
        continue;
      }
      for (auto& o : engine->world().objects())
        if (!o->destroyed() && o->tag == "sinHurt" && o->activeInHierarchy() && o->parent() == ref.get()) {
          if (firstOn < 0) firstOn = Now() - made;
          lastOn = Now() - made;
        }
    }
    strikeSounds = int(SoundTimes("sfx/chain_strike.ogg").size() - soundsBefore);
    // Each wait ends on a frame, the strike's 0.02 s taking two.
    EXPECT_NEAR(gone, c.life, 2.5 / 60);
    if (c.strikes) {
      EXPECT_NEAR(firstOn, 0.6, 1.5 / 60) << "not before the warning is over";
      EXPECT_LE(lastOn - firstOn, 0.02 + 1e-6) << "on for an instant only";
      EXPECT_EQ(strikeSounds, 1);
    } else {
      EXPECT_LT(firstOn, 0) << "a decoy never strikes";
      EXPECT_EQ(strikeSounds, 0);
    }
  }
}

// The strike costs the player a heart when it lies on her row or column, and kills her once
// they are spent; elsewhere it leaves her be.
TEST_F(Chains, AStrikeOnHerLineCostsAHeartAndTheLastOneKills) {
  // The summoner at (-2, -4): rows at x = 1 (one right of the wall) and y = c + 1, columns two up.
  const struct {
    float cord;
    int heartsSpent;
    bool hit, dies;
  } cases[] = {{0, 0, true, false},    // her row, y = 1
               {2, 1, true, false},    // her column, x = 1
               {-1, 0, false, false},  // the row below
               {4, 0, false, false},   // another column
               {0, 3, true, true}};    // no heart left
  // And none of it while she is frozen in a dialogue: she could not step aside.
  for (bool frozen : {false, true}) {
    SCOPED_TRACE(frozen ? "frozen" : "free");
    known.clear();
    LoadStage(json::array({Summoner("Caller", {-2, -4, 0}, json::object())}));
    player()->frozen = frozen;
    Of<sinChainSummon>("Caller")->Summon(0);
    Step(60);
    EXPECT_EQ(player()->nextHeart, frozen ? 0 : 1);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cord) + " after " + std::to_string(c.heartsSpent));
    known.clear();
    LoadStage(json::array({Summoner("Caller", {-2, -4, 0}, {{"summons", {c.cord}}})}), {{"nextHeart", c.heartsSpent}});
    Step(40);
    Of<sinChainSummon>("Caller")->Summon(c.cord);
    Step(30);
    EXPECT_EQ(player()->nextHeart, c.heartsSpent) << "the warning costs nothing";
    Step(30);
    EXPECT_EQ(player()->nextHeart, c.heartsSpent + (c.hit && !c.dies ? 1 : 0));
    EXPECT_EQ(player()->frozen, c.dies);
  }
}

// The wall: a tile down per beat, the top row three down to be the new front, the colliders
// leapfrogging two down with their rearm, the rows' flags following.
TEST_F(Chains, TheSpikeWallMovesDownATileAndCyclesItsRowsAndColliders) {
  json pieces = json::array();
  for (int r = 0; r < 3; ++r)
    pieces.push_back(Obj("Row" + std::to_string(r), {10, 10.f - r, 0},
                         json::array({{{"type", "SpriteRenderer"}}, {{"type", "Animator"}, {"controller", "controllers/spike_row.json"}}})));
  for (int k = 0; k < 2; ++k)
    pieces.push_back(Obj("Killer" + std::to_string(k), {10, 9.f - k, 0}, json::array({Trigger(7, 0.8f)}), {{"tag", "sinSpike"}}));
  pieces.push_back(Obj("Wall", {20, 10, 0},
                       json::array({Trigger(1, 9), {{"type", "sinSpikeScript"},
                                                   {"spikeCollider", {"#Killer0", "#Killer1"}},
                                                   {"spikeTransform", {"#Row0", "#Row1", "#Row2"}},
                                                   {"spikeAnimator", {"#Row0", "#Row1", "#Row2"}}}})));
  LoadStage(pieces);
  auto y = [&](const std::string& n) { return Named(n)->transform.position().y; };
  auto up = [&](int r) { return Of<Animator>("Row" + std::to_string(r))->GetBool("ascending"); };
  EXPECT_FALSE(up(0));
  EXPECT_TRUE(up(1) && up(2)) << "the rows below the top stand raised";
  float rows[3] = {10, 9, 8}, killers[2] = {9, 8}, wall = 10;
  int closer = 0, killer = 0;
  for (int beat = 0; beat < 6; ++beat) {
    SCOPED_TRACE(beat);
    Enter("Wall", beat == 0 ? "player" : "SIN");
    if (beat == 0) {
      EXPECT_EQ(y("Wall"), 10) << "only the pacer moves it";
      Enter("Wall");
    }
    wall -= 1;
    rows[closer] -= 3;
    killers[killer] -= 2;
    EXPECT_EQ(y("Wall"), wall);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(y("Row" + std::to_string(r)), rows[r]) << r;
    for (int k = 0; k < 2; ++k) EXPECT_EQ(y("Killer" + std::to_string(k)), killers[k]) << k;
    const int opener = closer;
    closer = (closer + 1) % 3;
    EXPECT_TRUE(up(opener));
    EXPECT_FALSE(up(closer));
    EXPECT_FALSE(Named("Killer" + std::to_string(killer))->activeSelf()) << "off while it moves";
    Step(16);  // 0.3 s after the beat, two frames of it spent leaving
    EXPECT_TRUE(Named("Killer" + std::to_string(killer))->activeSelf()) << "back after 0.3 s";
    killer = 1 - killer;
    const sinSpikeScript* w = Of<sinSpikeScript>("Wall");
    EXPECT_EQ(w->killerIndex(), killer);
    EXPECT_EQ(w->closerIndex(), closer);
    EXPECT_EQ(w->openerIndex(), opener);
  }
}

TEST_F(Chains, TheShakerShakesOnlyWhenOperationalAndAlwaysSounds) {
  for (bool operational : {false, true}) {
    SCOPED_TRACE(operational);
    LoadStage(json::array({Obj("Shaker", kAway, json::array({{{"type", "sinShaker"}, {"cam", "#Camera"},
                                                              {"operational", operational},
                                                              {"sound", "sfx/wall_grind.ogg"}}}))}));
    sinShaker* s = Of<sinShaker>("Shaker");
    CameraShake* cam = engine->world().Find("Camera")->GetComponent<CameraShake>();
    s->CamShaker();
    EXPECT_NEAR(cam->shakeDurationLeft(), operational ? 0.2f - 1.f / 60 : 0.f, 1e-4f);
    s->SoundPlay();
    const std::vector<double> t = SoundTimes("sfx/wall_grind.ogg");
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(engine->soundRecords().back().pitch, 1.f);
  }
}

class Bar : public Chains {
 protected:
  // The bar under a canvas, a goal to hand over to and a loop to stop; `giant` adds a giant
  // chain of four hits right of the player.
  void LoadBar(float multiplayer, bool giant = false) {
    json bar = Obj("Boss", kAway, json::array({{{"type", "bossHp"}, {"title", "#Boss/Name"}, {"currentLevel", 2},
                                                {"multiplayer", multiplayer}, {"bar", "#Boss/Fill"},
                                                {"dialogue", "#Goal"}, {"loop", "#Loop"}}}));
    bar["children"] = json::array({Obj("Name", kAway, json::array({{{"type", "Text"}}})),
                                   Obj("Fill", kAway, json::array({{{"type", "UIRect"}, {"sizeDelta", {22, 2}}}}))});
    json canvas = {{"name", "Canvas"}, {"components", json::array({{{"type", "Canvas"}}})}, {"children", json::array({bar})}};
    json pieces = json::array({canvas, Obj("Landing", kAway, json::array(), {{"active", false}}),
                               Summoner("Loop", kAway + Vec3(5, 0, 0), {{"looping", true}, {"chn", Groups({{9}})}}),
                               {{"template", "templates/goal.json"}, {"name", "Goal"}, {"id", "Goal"}, {"position", {30, 2, 0}},
                                {"override", {{"GoalSprite", {{"playerScript", "#Player"}, {"demonLanding", "#Landing"}}}}}}});
    if (giant)
      pieces.push_back({{"template", "templates/giant_chain.json"}, {"name", "Giant"}, {"id", "Giant"}, {"position", {2, 1, 0}},
                        {"override", {{"Asset", {{"bossHP", "#Boss"}, {"breakPoints", 4}}}}}});
    LoadStage(pieces);
  }
  UIRect* fill() const { return Of<UIRect>("Fill"); }
};

TEST_F(Bar, TheBarIsNamedFromTheMenuLines) {
  LoadBar(0.25f);
  ASSERT_GT(manager()->menuTxt.size(), 2u);
  EXPECT_EQ(Of<Text>("Name")->text, manager()->menuTxt[2]);
}

// Four hits of a quarter each: 2.75 to the left and a quarter shorter each, the last one ends
// the loop and hands over to the goal once.
TEST_F(Bar, FourQuarterHitsEmptyTheBarAndHandOverOnce) {
  LoadBar(0.25f);
  Enter("Loop");
  bossHp* hp = Of<bossHp>("Boss");
  const float x0 = fill()->anchoredPosition.x;
  for (int hit = 1; hit <= 4; ++hit) {
    SCOPED_TRACE(hit);
    EXPECT_TRUE(Named("Boss")->activeSelf());
    EXPECT_TRUE(Named("Loop")->activeSelf()) << "the loop runs until the bar is empty";
    hp->Dmg();
    EXPECT_NEAR(fill()->anchoredPosition.x, x0 - 2.75f * hit, 1e-4f);
    EXPECT_NEAR(fill()->gameObject().transform.localScale.x, 1 - 0.25f * hit, 1e-5f);
    EXPECT_EQ(fill()->gameObject().transform.localScale.y, 1);
  }
  EXPECT_FALSE(Named("Boss")->activeSelf());
  EXPECT_FALSE(Named("Loop")->activeSelf());
  EXPECT_FALSE(Named("Landing")->activeSelf()) << "the goal waits its second";
  Step(64);
  EXPECT_TRUE(Named("Landing")->activeSelf()) << "the demon lands";
  Step(200);
  EXPECT_TRUE(player()->frozen) << "and the goal comes to her";
}

// Through the board: each kick of the giant chain is one hit, and def scales it.
TEST_F(Bar, EachKickOfAGiantChainShortensTheBar) {
  LoadBar(0.5f, true);
  Of<bossHp>("Boss")->def = 0.5f;
  for (int kick = 1; kick <= 4; ++kick) {
    SCOPED_TRACE(kick);
    Press(1, 0);
    Step(20);
    EXPECT_NEAR(fill()->gameObject().transform.localScale.x, 1 - 0.25f * kick, 1e-5f);
    EXPECT_EQ(player()->transform().position(), Vec3(1, 1, 0)) << "the giant chain stays put";
  }
  EXPECT_FALSE(Named("Boss")->activeSelf());
}

// Before its bar is shown the fight has not begun: kicks at the giant chain neither shorten the
// hidden bar nor wear the chain, so none is spent unseen; once the bar shows, the same kick counts.
TEST_F(Bar, AGiantChainCountsNoKickUntilItsBarIsShown) {
  LoadBar(0.5f, true);
  Of<bossHp>("Boss")->def = 0.5f;
  Named("Boss")->SetActive(false);
  for (int kick = 1; kick <= 4; ++kick) {
    Press(1, 0);
    Step(20);
  }
  EXPECT_EQ(fill()->gameObject().transform.localScale.x, 1);
  EXPECT_EQ(Of<Asset>("Giant")->breakPoints, 4) << "unbroken, and not worn";
  EXPECT_EQ(player()->transform().position(), Vec3(1, 1, 0)) << "it stands fast";
  Named("Boss")->SetActive(true);
  Press(1, 0);
  Step(20);
  EXPECT_NEAR(fill()->gameObject().transform.localScale.x, 0.75f, 1e-5f);
  EXPECT_EQ(Of<Asset>("Giant")->breakPoints, 3);
}

TEST_F(Chains, ThePlainLoopRunsItsGroupsOncePerEntry) {
  LoadStage(json::array({PlainLoop("Plain", kAway, {{"chn", Groups({{1}, {2}, {3}})}}),
                         PlainLoop("Empty", kAway + Vec3(0, 5, 0), json::object())}));
  for (const char* tag : {"player", "Untagged"}) {
    Enter("Plain", tag);
    EXPECT_TRUE(Watch(0.5).empty()) << tag;
  }
  Enter("Plain");
  const double entered = Now() - 2.0 / 60;
  std::vector<Seen> s = Watch(5);
  ASSERT_EQ(s.size(), 3u) << "once through, no repeat";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(s[i].at - entered, 0.1 + i, 1.5 / 60) << i;
    EXPECT_EQ(s[i].where.x, float(i)) << i;
  }
  Enter("Empty");
  EXPECT_TRUE(Watch(1).empty());
}

// A step of the path shows the next and hides its own group, for the player only; the torches
// light for anything.
TEST_F(Chains, RitualStepsHandOnAndTorchesLightForAnything) {
  json step1 = Obj("Step1", {3, 1, 0}, json::array({Trigger(0.8f, 0.8f), {{"type", "ritualScript"}, {"next", "#Group2"}, {"parent", "#Group1"}}}));
  json step2 = Obj("Step2", {5, 1, 0}, json::array({Trigger(0.8f, 0.8f), {{"type", "ritualScript"}, {"next", "#Done"}, {"parent", "#Group2"}}}));
  json pieces = json::array({Obj("Group1", {0, 0, 0}, json::array(), {{"children", json::array({step1})}}),
                             Obj("Group2", {0, 0, 0}, json::array(), {{"children", json::array({step2})}, {"active", false}}),
                             Obj("Done", kAway, json::array(), {{"active", false}})});
  for (int t = 0; t < 2; ++t)
    pieces.push_back(Obj("Torch" + std::to_string(t), {20.f + t, 20, 0},
                         json::array({{{"type", "SpriteRenderer"}}, {{"type", "Animator"}, {"controller", "controllers/torch.json"}}})));
  pieces.push_back(Obj("Igniter", {30, 30, 0}, json::array({Trigger(), {{"type", "fireIgniter"}, {"torch0", "#Torch0"}, {"torch1", "#Torch1"}}})));
  LoadStage(pieces);
  auto shown = [&](const char* n) { return Named(n)->activeInHierarchy(); };
  Enter("Step1", "SIN");
  Enter("Step1", "Untagged");
  EXPECT_TRUE(shown("Group1"));
  EXPECT_FALSE(shown("Group2"));
  // She walks onto the first step, then on to the second.
  Press(1, 0);
  Step(20);
  EXPECT_TRUE(shown("Group1")) << "one tile short";
  Press(1, 0);
  Step(20);
  EXPECT_FALSE(shown("Group1"));
  EXPECT_TRUE(shown("Group2"));
  Press(1, 0);
  Step(20);
  Press(1, 0);
  Step(20);
  EXPECT_FALSE(shown("Group2"));
  EXPECT_TRUE(shown("Done"));

  for (int t = 0; t < 2; ++t) EXPECT_EQ(Of<Animator>("Torch" + std::to_string(t))->CurrentStateName(), "Cold");
  Enter("Igniter", "Untagged");
  Step();
  for (int t = 0; t < 2; ++t) {
    EXPECT_TRUE(Of<Animator>("Torch" + std::to_string(t))->GetBool("lit")) << t;
    EXPECT_EQ(Of<Animator>("Torch" + std::to_string(t))->CurrentStateName(), "Lit") << t;
  }
}

}  // namespace

namespace {

// What the chain pieces cannot play as written is told by name; the shipped stage is clean.
TEST(ChainCheck, PiecesThatCannotPlayAreToldByName) {
  wbtest::TempDir dir;
  json o = json::array();
  o.push_back(Summoner("OneFree", kAway, {{"reverse", true}, {"allSummons", {1, 2, 3}}, {"summons", {2}}}));
  o.push_back(Summoner("ShortGroup", kAway, {{"reverse", true}, {"looping", true}, {"allSummons", {1, 2}}, {"chn", Groups({{1, 2}, {1}})}}));
  o.push_back(Summoner("Idle", kAway, {{"looping", true}}));
  o.push_back(Summoner("Rootless", kAway, {{"summons", {1}}, {"gigachains", {"#Idle"}}}));
  json bare = Summoner("Bare", kAway, {{"summons", {1}}});
  bare["components"][1].erase("chainHor");
  o.push_back(bare);
  o.push_back(Obj("HalfWall", kAway, json::array({Trigger(), {{"type", "sinSpikeScript"}, {"spikeCollider", {"#Idle"}}}})));
  o.push_back(Obj("Stuck", kAway, json::array({{{"type", "bossHp"}, {"multiplayer", 0}}})));
  json plain = PlainLoop("PlainShort", kAway, {{"reverse", true}, {"chn", Groups({{0}})}});
  o.push_back(plain);
  const json scene = wbtest::SolverScene({"#####", "#P.G#", "#####"}, 9, o);
  levels::Options opt;
  opt.dataDir = dir.path();
  const levels::Report r = levels::CheckScene(dir.Write("chains.json", scene.dump()), opt);
  auto said = [&](const std::string& text) {
    for (const auto& p : r.problems)
      if (p.error && p.text.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(said("object 'OneFree', sinChainSummon.summons: reverse mode needs the two coordinates left free"));
  EXPECT_TRUE(said("object 'ShortGroup', sinChainSummon.chn[1]: reverse mode"));
  EXPECT_FALSE(said("object 'ShortGroup', sinChainSummon.chn[0]"));
  EXPECT_TRUE(said("object 'Idle', sinChainSummon.chn: a loop with no group and no nextLoop does nothing"));
  EXPECT_TRUE(said("object 'Rootless', sinChainSummon.chainRoot: fewer places than gigachains"));
  EXPECT_TRUE(said("object 'Rootless', sinChainSummon.giganimators: fewer controllers than gigachains"));
  EXPECT_TRUE(said("object 'Bare', sinChainSummon.chainVer / chainHor"));
  EXPECT_TRUE(said("object 'HalfWall', sinSpikeScript.spikeCollider: needs two colliders"));
  EXPECT_TRUE(said("object 'HalfWall', sinSpikeScript.spikeTransform: needs three rows"));
  EXPECT_TRUE(said("object 'Stuck', bossHp.multiplayer: a hit must shorten the bar"));
  EXPECT_TRUE(said("object 'Stuck', bossHp.dialogue: not set"));
  EXPECT_TRUE(said("object 'PlainShort', chainLoopSummon.chn[0]: reverse mode"));
  EXPECT_FALSE(r.ok());

  for (const char* shipped : {"scenes/chapter8.json", "scenes/chain_loop.json", "scenes/ritual.json", "scenes/sample_chain.json"}) {
    SCOPED_TRACE(shipped);
    const levels::Report s = levels::CheckScene(wb::FolderSource::DefaultRoot() + "/" + shipped, opt);
    for (const auto& p : s.problems) EXPECT_FALSE(p.error) << p.text;
    EXPECT_TRUE(s.ok());
  }
}

}  // namespace

namespace {

class PacerOnTheBoard : public wbtest::SolverBoard {};

// The pacer's collider on her way is walked through in the engine as in the model, and the
// solver says that what it drives keeps time it does not model.
TEST_F(PacerOnTheBoard, SheWalksThroughItAndTheSolverSaysItKeepsTime) {
  const json pacer = Obj("Beat", {2, 1, 0}, json::array({Trigger(0.3f, 0.3f), Kinematic()}), {{"tag", "SIN"}});
  LoadScene({"######", "#P..G#", "######"}, 6, json::array({pacer}));
  wb::solver::Extracted ex = wb::solver::ExtractLevel(engine->world());
  bool noted = false;
  for (const std::string& n : ex.notes) noted = noted || n.find("'Beat'") != std::string::npos && n.find("keep time") != std::string::npos;
  EXPECT_TRUE(noted);
  wb::solver::Rules rules(level);
  wb::solver::State s = rules.Initial();
  for (wb::solver::Dir d : wbtest::ParseMoves("RR")) ASSERT_NE(rules.Play(s, d), wb::solver::TurnResult::Died);
  PlayInEngine("RR");
  EXPECT_EQ(WorldSignature(), wb::solver::Signature(level, s));
  EXPECT_EQ(player()->transform().position(), Vec3(3, 1, 0));
  EXPECT_FALSE(player()->frozen);
}


// A giant chain whose bar is still hidden counts no kick until the loop shows it: the solver says
// the board runs on time; with the bar already shown it is searched as any board.
TEST_F(PacerOnTheBoard, AGiantChainBehindAHiddenBarMakesTheBoardTimed) {
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    const json bar = Obj("Bar", {30, 0, 0}, json::array(), {{"active", shown}});
    const json giant = {{"template", "templates/giant_chain.json"},
                        {"name", "Giant"},
                        {"position", {2, 1, 0}},
                        {"override", {{"Asset", {{"bossHP", "#Bar"}, {"breakPoints", 1}}}}}};
    LoadScene({"######", "#P..G#", "######"}, 6, json::array({bar, giant}));
    wb::solver::Extracted ex = wb::solver::ExtractLevel(engine->world());
    EXPECT_EQ(ex.timed.empty(), shown) << ex.timed;
    if (!shown) EXPECT_NE(ex.timed.find("'Giant'"), std::string::npos) << ex.timed;
  }
}

}  // namespace

namespace {

class ChainArt : public wbtest::EngineTest {};

// Every chain of the shipped stage, summoned or placed, draws over the floor tiles of its scene:
// a column summoned from below the board must not pass under it.
TEST_F(ChainArt, EveryChainDrawsAboveTheFloor) {
  for (const char* scene : {"scenes/chapter8.json", "scenes/chain_loop.json"}) {
    SCOPED_TRACE(scene);
    engine->LoadSceneFileNow(wb::FolderSource::DefaultRoot() + "/" + scene);
    std::vector<SpriteRenderer*> all;
    engine->world().FindObjectsOfType(all, true);
    std::pair<int, int> floor{INT_MIN, INT_MIN};
    for (const SpriteRenderer* r : all)
      if (r->gameObject().name == "Floor") floor = std::max(floor, {r->sortingLayer, r->sortingOrder});
    ASSERT_NE(floor.first, INT_MIN) << "the board has floor tiles";
    std::vector<GameObject*> chains;
    for (const char* t : {"templates/sin_chain_column.json", "templates/sin_chain_row.json",
                          "templates/sin_chain_column_decoy.json", "templates/sin_chain_row_decoy.json"})
      chains.push_back(engine->world().InstantiateAt(TemplateRef{t, {}}, Vec3(0, -3, 0)));
    for (const char* giant : {"GiantA", "GiantB"})
      if (GameObject* g = engine->world().Find(giant)) chains.push_back(g);
    EXPECT_EQ(chains.size(), std::string(scene) == "scenes/chapter8.json" ? 6u : 4u) << "chapter VIII's giant chains too";
    for (GameObject* c : chains) {
      ASSERT_NE(c, nullptr);
      std::vector<SpriteRenderer*> pictures;
      c->GetComponentsInChildren(pictures, true);
      ASSERT_FALSE(pictures.empty()) << c->name;
      for (const SpriteRenderer* r : pictures)
        EXPECT_GT(std::make_pair(r->sortingLayer, r->sortingOrder), floor) << c->name << "/" << r->gameObject().name;
    }
  }
}

}  // namespace
