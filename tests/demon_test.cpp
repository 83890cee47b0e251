// The demons' dispelling show and the characters' arrival with their attendants.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "dialogue/demon.hpp"
#include "platform/animation.hpp"
#include "platform/render.hpp"
#include "platform/scene_io.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using nlohmann::json;
using wbtest::Frames;

namespace {

// Scenes of plain figures; the effects and attendants are named marker templates, so what the
// behaviours make, where and when, is all that shows.
class CastTest : public wbtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (const char* n : {"StarBuildup", "SoftGlow", "LovePlosion", "HeartPlosion", "StarPlosion", "Attendant", "Companion"})
      files.Write(std::string("t/") + n + ".json", json{{"name", n}}.dump());
  }
  // A path under the temporary folder as the scene files name assets.
  std::string Asset(const std::string& rel) const {
    return wbtest::FromAssets(*engine, files.path() + "/" + rel);
  }
  std::string Marker(const std::string& name) const { return Asset("t/" + name + ".json"); }
  // A controller whose only state, "Idle", lasts `length` seconds; "demonDestroy" leaves it.
  std::string IdleController(float length) {
    // The length in milliseconds is part of the file name, so demons with different states don't
    // overwrite each other's controller: 2.5 s gives c/idle2500.json.
    const std::string name = "c/idle" + std::to_string(int(length * 1000)) + ".json";
    files.Write(name, json{{"parameters", {{"demonDestroy", "trigger"}}},
                           {"default", "Idle"},
                           {"states",
                            {{"Idle", {{"clip", {{"length", length}, {"loop", true}}}}},
                             {"Vanish", {{"clip", {{"length", 0.3}}}}}}},
                           {"transitions", json::array({{{"from", "Idle"}, {"to", "Vanish"}, {"trigger", "demonDestroy"}}})}}
                          .dump());
    return Asset(name);
  }
  // The sign is referred to by the demon's own name, so names must differ within a scene. A
  // stateLength of 0 leaves the Animator out altogether.
  json DemonObject(const std::string& name, Vec3 at, float rotation, float stateLength) {
    json components = json::array();
    if (stateLength > 0) components.push_back({{"type", "Animator"}, {"controller", IdleController(stateLength)}});
    components.push_back({{"type", "Demon"},
                          {"sign", "#" + name + "/Sign"},
                          {"starBuildup", Marker("StarBuildup")},
                          {"softGlow", Marker("SoftGlow")},
                          {"lovePlosion", Marker("LovePlosion")},
                          {"heartPlosion", Marker("HeartPlosion")},
                          {"starPlosion", Marker("StarPlosion")}});
    return {{"name", name},
            {"position", {at.x, at.y, at.z}},
            {"rotation", rotation},
            {"components", components},
            {"children", json::array({{{"name", "Sign"}}})}};
  }
  void LoadScene(const std::vector<json>& objects) {
    engine->jsons().Clear();  // the same file name, written again
    json scene;
    scene["objects"] = objects;
    engine->LoadSceneFileNow(files.Write("scene.json", scene.dump()));
  }
  void Step(int n = 1) { Frames(*engine, n); }
  GameObject* Find(const std::string& path) const { return engine->world().Find(path); }
  // Destroyed objects can still be in the world's list, so they are skipped and the size counts
  // only what is left. Tests take front() as the earliest made and back() as the latest.
  std::vector<GameObject*> Named(const std::string& name) const {
    std::vector<GameObject*> out;
    for (auto& o : engine->world().objects())
      if (!o->destroyed() && o->name == name) out.push_back(o.get());
    return out;
  }
};

void ExpectNear(Vec3 got, Vec3 want) {
  EXPECT_LT((got - want).SqrMagnitude(), 1e-9f) << "at " << got.x << ", " << got.y << ", " << got.z << " not "
                                                << want.x << ", " << want.y << ", " << want.z;
}

using DemonTest = CastTest;

TEST_F(DemonTest, TheShowLastsHalfASecondPlusTheCurrentStateLessOneHundredth) {
  struct Case {
    float stateLength;  // 0: the demon has no animation controller
    float vanishesAfter;
  };
  for (const Case c : {Case{1.f, 1.49f}, Case{0.3f, 0.79f}, Case{2.5f, 2.99f}, Case{0.f, 0.5f}}) {
    SCOPED_TRACE("state of " + std::to_string(c.stateLength) + " s");
    LoadScene({DemonObject("Imp", Vec3(1, 1, 0), 0, c.stateLength)});
    Step();
    // The reference turns false when the demon is destroyed, which ends the loop below; a plain
    // pointer would be left dangling.
    ObjectRef imp(Find("Imp"));
    ASSERT_TRUE(imp->SendMessage("Get")) << "the show is bound to animation events and buttons by name";
    int frames = 0;
    // 400 frames is about 6.7 s, well past the longest case of 2.99 s, so a demon that stays fails
    // the upper bound instead of hanging the test.
    while (imp && frames < 400) {
      Step();
      ++frames;
    }
    // Waits end on the first frame at or past their time.
    EXPECT_GE(frames / 60.f, c.vanishesAfter - 1e-4f);
    // One frame of leeway. For 1.49 s, or 89.4 frames, only a count of 90 lies within both bounds;
    // the 1e-4 absorbs float rounding.
    EXPECT_LE(frames / 60.f, c.vanishesAfter + 1.f / 60.f + 1e-4f);
  }
}

TEST_F(DemonTest, ShowsRunSideBySideAndLeaveTheirBurstsWhereEachDemonStands) {
  LoadScene({DemonObject("A", Vec3(2, 3, 0), 30, 1.f), DemonObject("B", Vec3(-4, 0, 0), 0, 1.f),
             DemonObject("C", Vec3(6, -2, 0), -45, 1.f)});
  Step();
  std::vector<ObjectRef> demons{Find("A"), Find("B"), Find("C")};
  // All three routines start with no step between, and the checks that follow find the first
  // effects already made: a routine runs up to its first wait as it is started.
  for (auto& d : demons) d->GetComponent<Demon>()->StartRoutine(d->GetComponent<Demon>()->GetVfx());

  // At once: a build-up and a glow on each, at its point (0.2 above it), with its rotation.
  ASSERT_EQ(Named("StarBuildup").size(), 3u);
  ASSERT_EQ(Named("SoftGlow").size(), 3u);
  GameObject* glow = Find("A/SoftGlow");
  ASSERT_NE(glow, nullptr) << "the glow is the demon's child";
  ExpectNear(glow->transform.position(), Vec3(2, 3.2f, 0));
  EXPECT_EQ(glow->transform.rotation(), 30.f);
  // A's show was started first, so the first build-up in the list is A's. It has no parent, which
  // is why it outlasts the demon while the glow, a child, goes with it.
  GameObject* buildup = Named("StarBuildup").front();
  EXPECT_EQ(buildup->parent(), nullptr);
  EXPECT_EQ(buildup->transform.position(), Vec3(2, 3.2f, 0));
  EXPECT_EQ(buildup->transform.rotation(), 30.f);

  Animator* animA = demons[0]->GetComponent<Animator>();
  Step(26);  // 0.45 s
  EXPECT_EQ(animA->CurrentStateName(), "Idle");
  Step(6);  // 0.55 s
  EXPECT_EQ(animA->CurrentStateName(), "Vanish") << "\"demonDestroy\" fired after half a second";

  // The bursts go where the demon is when they are made, not where the show began.
  Step(28);
  demons[0]->transform.SetPosition(Vec3(5, 1, 0));
  // The demon moved after 26 + 6 + 28 = 60 frames, 1 s into a show of 1.49 s. These 40 frames
  // reach 1.67 s, past the end of all three shows.
  Step(40);
  for (auto& d : demons) EXPECT_FALSE(d) << "every demon is gone";
  EXPECT_TRUE(Named("SoftGlow").empty()) << "the glows went with them";
  EXPECT_EQ(Named("StarBuildup").size(), 3u) << "the build-ups stay";

  const struct {
    Vec3 point;
    float rotation;
  } where[] = {{Vec3(5, 1.2f, 0), 30}, {Vec3(-4, 0.2f, 0), 0}, {Vec3(6, -1.8f, 0), -45}};
  std::set<float> loveTurns;
  for (const auto& w : where) {
    // Bursts of the three demons share their names, so each is told by its place. Null means none
    // lies within 0.0001 units of the point, and the assertion below stops the test before it is
    // used.
    auto at = [&](const std::string& name) -> GameObject* {
      for (GameObject* o : Named(name))
        if ((o->transform.position() - w.point).SqrMagnitude() < 1e-8f) return o;
      return nullptr;
    };
    GameObject* love = at("LovePlosion");
    GameObject* heart = at("HeartPlosion");
    GameObject* star = at("StarPlosion");
    ASSERT_TRUE(love && heart && star) << "three bursts at " << w.point.x << ", " << w.point.y;
    EXPECT_EQ(heart->transform.rotation(), w.rotation);
    EXPECT_EQ(star->transform.rotation(), w.rotation);
    const float turn = love->transform.rotation();
    EXPECT_GE(turn, -180.f);
    EXPECT_LE(turn, 180.f);
    EXPECT_NE(turn, w.rotation) << "turned at random, not with the demon";
    loveTurns.insert(turn);
  }
  EXPECT_EQ(loveTurns.size(), 3u) << "each love burst is turned by its own random angle";
}

TEST_F(DemonTest, TheShippedDemonIsHeardDispellingAndItsEffectsClearAway) {
  // The shipped figure: its own controller, sign, sound and effects.
  engine->LoadSceneFileNow(files.Write("real.json", R"({"objects": [{"template": "templates/manager.json"},
      {"template": "templates/demon.json", "id": "Imp", "position": [3, 2, 0]}]})"));
  Step();
  // Find goes by the name the template gives, not by the scene's id.
  GameObject* imp = Find("Demon");
  ASSERT_NE(imp, nullptr);
  Demon* demon = imp->GetComponent<Demon>();
  ASSERT_NE(demon->sign.get(), nullptr);
  EXPECT_EQ(demon->sign->parent(), imp) << "the sign stands beside its demon";
  ObjectRef ref(imp);
  imp->SendMessage("Get");
  for (int i = 0; i < 200 && ref; ++i) Step();
  EXPECT_FALSE(ref);
  EXPECT_EQ(Named("LovePlosion").size(), 1u);
  size_t dispels = 0;
  for (auto& s : engine->soundRecords()) dispels += s.clip == "sfx/dispel.ogg";
  EXPECT_EQ(dispels, 1u) << "the dispel is heard";
  Step(240);
  for (const char* fx : {"StarBuildup", "LovePlosion", "HeartPlosion", "StarPlosion"})
    EXPECT_TRUE(Named(fx).empty()) << fx << " removes itself";
  for (auto& r : engine->logRecords())
    EXPECT_EQ(r.line.find("text file"), std::string::npos) << "nothing missing or broken: " << r.line;
}

class CharacterTest : public CastTest {
 protected:
  // The start values let each rule show: x 10 for the slide to 8, z 0.5 to see that depth is kept,
  // a turn of 10 for the attendants to share, and the alpha of `c` as the start of the fade.
  json Character(const Color& c, bool withSlave, bool withMaid) {
    json script = {{"type", "D_charaScript"}};
    if (withSlave) script["slave"] = Marker("Attendant");
    if (withMaid) script["maid"] = Marker("Companion");
    files.Write("c/pose.json", R"({"states": {"Pose": {"clip": {"length": 1, "loop": true}}}})");
    return {{"name", "Chara"},
            {"position", {10, 2, 0.5}},
            {"rotation", 10},
            {"components",
             {{{"type", "SpriteRenderer"}, {"color", {c.r, c.g, c.b, c.a}}},
              {{"type", "Animator"}, {"controller", Asset("c/pose.json")}},
              script}}};
  }
  GameObject* chara() const { return Find("Chara"); }
  Vec3 Where() const { return chara()->transform.position(); }
  Color Tint() const { return chara()->GetComponent<SpriteRenderer>()->color; }
};

// What is left of the slide shrinks to 0.8 of itself each frame: 2 units, then 1.6 (x 9.6), then
// 1.28 (x 9.28). What is missing from the alpha shrinks to 0.9 of itself: 1, 0.9, 0.81, so the
// alpha reads 0.1, then 0.19.
TEST_F(CharacterTest, SlidesTwoUnitsLeftClosingAFifthOfTheWayAndATenthOfTheFadeEachFrame) {
  LoadScene({Character(Color(0.5f, 0.6f, 0.7f, 0), false, false)});
  Step();  // its first step runs as it starts
  EXPECT_NEAR(Where().x, 9.6f, 1e-5);
  EXPECT_NEAR(Tint().a, 0.1f, 1e-6);
  Step();
  EXPECT_NEAR(Where().x, 9.28f, 1e-5);
  EXPECT_NEAR(Tint().a, 0.19f, 1e-6);
  EXPECT_EQ(Where().y, 2.f);
  EXPECT_EQ(Where().z, 0.5f);
  EXPECT_EQ(Tint().r, 0.5f);
  EXPECT_EQ(Tint().g, 0.6f);
  EXPECT_EQ(Tint().b, 0.7f);
  // After 23 frames 2 * 0.8^23, about 0.012 units, is left and the alpha is about 0.91. Closing in
  // by fractions would not reach the target; the snap in the 24th frame, at 0.4 s, does.
  Step(21);
  EXPECT_NE(Where().x, 8.f) << "still closing in after 23 frames";
  EXPECT_LT(Tint().a, 0.95f);
  Step();
  EXPECT_EQ(Where(), Vec3(8, 2, 0.5f)) << "snapped to the target within 0.4 s";
  EXPECT_EQ(Tint(), Color(0.5f, 0.6f, 0.7f, 1)) << "and the fade completed by the snap";

  // Without attendant or companion nothing more happens, and the animation keeps running.
  Step(400);
  // 400 frames are over 6.6 s, past the 5.56 s at which the animation of a character with
  // attendants stops.
  EXPECT_TRUE(chara()->children().empty());
  EXPECT_TRUE(chara()->GetComponent<Animator>()->enabled());
  EXPECT_EQ(Where(), Vec3(8, 2, 0.5f));
}

TEST_F(CharacterTest, ACharacterAlreadyOpaqueSlidesWithoutAFade) {
  LoadScene({Character(Color(1, 0.8f, 0.9f, 1), false, false)});
  // 30 frames run past the snap at 24, so the colour is checked during the slide, at its end and
  // after it.
  for (int i = 0; i < 30; ++i) {
    Step();
    ASSERT_EQ(Tint(), Color(1, 0.8f, 0.9f, 1)) << "frame " << i + 1;
  }
  EXPECT_EQ(Where(), Vec3(8, 2, 0.5f));
}

TEST_F(CharacterTest, TheCompanionComesAtOnceAndTheAttendantsBesideTheCharacterWhereItEnded) {
  LoadScene({Character(Color(1, 1, 1, 0), true, true)});
  Step();
  std::vector<GameObject*> maids = Named("Companion");
  ASSERT_EQ(maids.size(), 1u) << "the companion comes at once";
  GameObject* maid = maids.front();
  EXPECT_EQ(maid->parent(), chara());
  // The character's first step has already run, so the offset of 4.75 is taken from 9.6, not 10.
  // The companion stands at depth 0, not at the character's 0.5.
  ExpectNear(maid->transform.position(), Vec3(9.6f - 4.75f, 2, 0));  // left of where the character is
  EXPECT_EQ(maid->transform.rotation(), 10.f);

  // Frames count from the character's start, in the first frame.
  int frame = 1;
  // Returns the running frame count, which goes on from one call to the next, so all the times
  // below share one start. If the condition is not met within 600 frames, 10 s, the time check
  // after the call fails.
  auto until = [&](auto done) {
    while (!done() && frame < 600) {
      Step();
      ++frame;
    }
    return frame;
  };
  const int first = until([&] { return !Named("Attendant").empty(); });
  EXPECT_NEAR((first - 1) / 60.f, 3.2f, 1.f / 60.f + 1e-4f);
  GameObject* a1 = Named("Attendant").front();
  EXPECT_EQ(a1->parent(), chara());
  ExpectNear(a1->transform.position(), Vec3(6, 2, 0));  // two left of where the slide ended
  EXPECT_EQ(a1->transform.rotation(), 10.f);
  // As a child it was carried along the remaining 1.6 units of the slide: 4.85 - 1.6 = 3.25, still
  // 4.75 left of the character at 8.
  ExpectNear(maid->transform.position(), Vec3(3.25f, 2, 0));  // the companion moved along with it

  const int second = until([&] { return Named("Attendant").size() == 2; });
  EXPECT_NEAR((second - first) / 60.f, 0.2f, 1.f / 60.f + 1e-4f);
  // The later attendant is last in the list. It stands six units right of the character, 8 + 6,
  // where the first came two units left.
  ExpectNear(Named("Attendant").back()->transform.position(), Vec3(14, 2, 0));

  Animator* anim = chara()->GetComponent<Animator>();
  // 5.56 s is 333.6 frames, so with one frame of leeway only 333 or 334 frames after the start
  // pass.
  const int frozen = until([&] { return !anim->enabled(); });
  EXPECT_NEAR((frozen - 1) / 60.f, 5.56f, 1.f / 60.f + 1e-4f) << "its animation stops in its pose";
  Step(120);
  EXPECT_EQ(Named("Attendant").size(), 2u);
  EXPECT_EQ(Named("Companion").size(), 1u);
}

}  // namespace
