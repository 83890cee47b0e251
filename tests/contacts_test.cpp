// What the heroine's touch does: keys, lock boxes, armour, skulls, chains and the victory.
#include <cmath>

#include "platform/animation.hpp"
#include "platform/physics.hpp"
#include "platform/render.hpp"
#include "tests/board_support.hpp"

using namespace wb;
using wbtest::BoardTest;

namespace {

// Each test draws a small board as rows of characters, loads it with a starting will and walks the
// heroine over it. The middle row of a three-row board is y = 1 and x counts from the left wall at
// 0, so the P in "#Pk" stands at (1, 1). Some tests call her trigger handlers directly, to time a
// touch exactly or repeat it without a move.
class ContactsTest : public BoardTest {
 protected:
  // The row is fixed at y = 1, so this finds boxes only on boards whose boxes lie in that row.
  GameObject* Box(float x) const { return At("Lock box", x, 1); }
  Collider2D& TriggerOf(GameObject* o) {
    EXPECT_NE(o, nullptr);
    std::vector<Collider2D*> all;
    o->GetComponentsInChildren(all);
    for (Collider2D* c : all)
      if (c->isTrigger) return *c;
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded and some collider is still returned.
    ADD_FAILURE() << o->name << " has no trigger";
    return *all.front();
  }
  float ArmorAlpha() const { return player()->armorSprite->color.a; }
  // Settles once, after the last press. A test that must look at her between two steps needs
  // separate walks.
  void Walk(int x, int y, int times = 1) {
    for (int i = 0; i < times; ++i) Press(x, y);
    Settle();
  }
};

// The boxes stand at x = 5 and x = 7, and a box's trigger reaches one tile to each side. The two
// overlap only at x = 6: at 4 she is inside the first alone, at 7 she has left it.
TEST_F(ContactsTest, OneKeyOpensEveryLockBoxWhileSheIsNearAndEachRelocksBehindHer) {
  Load({"##########",
        "#Pk..L.L.#",
        "##########"},
       20);
  GameObject* first = Box(5);
  GameObject* second = Box(7);
  ASSERT_TRUE(first && second);

  Walk(1, 0, 2);  // onto the key, then beside nothing
  EXPECT_TRUE(player()->keyMaster);
  EXPECT_EQ(Count("Key"), 0u) << "the key leaves the board";
  EXPECT_EQ(SoundsOf("sfx/key"), 1u);
  // Open and shut are read from the layer: a shut box is on the blocking layer, an open one on
  // layer 0, where she can step onto it.
  EXPECT_EQ(first->layer, kBlockingLayer);

  Walk(1, 0);  // beside the first box: inside its trigger
  EXPECT_EQ(first->layer, 0) << "a key holder inside the trigger opens the box";
  EXPECT_EQ(second->layer, kBlockingLayer);
  Walk(1, 0);  // onto the open box
  EXPECT_EQ(player()->transform().position(), Vec3(5, 1, 0));
  Walk(1, 0);  // between the boxes: inside both triggers
  EXPECT_EQ(first->layer, 0);
  EXPECT_EQ(second->layer, 0) << "the same key opens the second box";
  Walk(1, 0);  // onto the second box: out of the first one's trigger
  EXPECT_EQ(player()->transform().position(), Vec3(7, 1, 0));
  EXPECT_EQ(first->layer, kBlockingLayer) << "the first box locks again behind her";
  EXPECT_EQ(second->layer, 0);
  EXPECT_TRUE(player()->keyMaster) << "the key is never used up";

  Walk(-1, 0);  // back between them: the first box opens again for the holder
  EXPECT_EQ(first->layer, 0);
}

TEST_F(ContactsTest, WithoutAKeyALockBoxStaysShutAndBlocks) {
  Load({"######",
        "#P.L.#",
        "######"},
       10);
  Walk(1, 0);
  EXPECT_EQ(Box(3)->layer, kBlockingLayer);
  Walk(1, 0);
  // The first step took her from 1 to 2 and will from 10 to 9. The second press runs into the box,
  // so both stay as they are.
  EXPECT_EQ(player()->transform().position(), Vec3(2, 1, 0)) << "the closed box blocks";
  EXPECT_EQ(player()->will, 9) << "bumping the box costs nothing";
}

TEST_F(ContactsTest, ASealPickupActsAsAKeyWithTheLockSound) {
  Load({"######",
        "#Pw.L#",
        "######"},
       10);
  Press(1, 0);
  Step(6);
  EXPECT_EQ(Count("Unlock"), 1u) << "the unlock sparkle plays where it lay";
  Settle();
  EXPECT_TRUE(player()->keyMaster);
  EXPECT_EQ(SoundsOf("sfx/lock"), 1u);
  EXPECT_EQ(SoundsOf("sfx/key"), 0u);
  // From x = 2 to x = 3, the tile beside the box at 4, which brings her inside its trigger.
  Walk(1, 0);
  EXPECT_EQ(Box(4)->layer, 0);
}

TEST_F(ContactsTest, TheRelockWaitsOneHundredthOfASecondAndAReentryCancelsIt) {
  Load({"#####",
        "#PkL#",
        "#####"},
       10);
  // The key lies on the tile next to the box, so the step that picks it up also ends inside the
  // trigger, and the box opens without a further move.
  Walk(1, 0);  // the key, beside the box
  GameObject* box = Box(3);
  ASSERT_EQ(box->layer, 0);
  Collider2D& trigger = TriggerOf(box);

  // Left and entered again within the wait: the box stays open.
  player()->OnTriggerExit2D(trigger);
  engine->Frame(0.004f);
  EXPECT_EQ(box->layer, 0);
  player()->OnTriggerEnter2D(trigger);
  // Ten frames of 0.004 s make 0.04 s, well past the 0.01 s wait, so a relock still pending would
  // have shut the box by now.
  for (int i = 0; i < 10; ++i) engine->Frame(0.004f);
  EXPECT_EQ(box->layer, 0) << "the re-entry stopped the pending relock";

  // Left for good: shut on the first frame after 0.01 s.
  player()->OnTriggerExit2D(trigger);
  engine->Frame(0.004f);
  // Two frames come to 0.008 s, still short of the wait. The third makes 0.012 s and shuts the
  // box.
  engine->Frame(0.004f);
  EXPECT_EQ(box->layer, 0);
  engine->Frame(0.004f);
  EXPECT_EQ(box->layer, kBlockingLayer);
}

TEST_F(ContactsTest, ArmourTakesOneLethalHitThenTheNextOneKills) {
  Load({"#########",
        "#PaaK..K#",
        "#########"},
       20);
  EXPECT_EQ(ArmorAlpha(), 0) << "the overlay starts hidden";
  Walk(1, 0);
  EXPECT_TRUE(player()->armored);
  EXPECT_EQ(ArmorAlpha(), 1);
  Walk(1, 0);
  EXPECT_TRUE(At("Armor pickup", 3, 1)) << "a second suit while armoured stays on the board";
  EXPECT_EQ(player()->transform().position(), Vec3(3, 1, 0));
  EXPECT_EQ(ArmorAlpha(), 1);

  Press(1, 0);  // onto the skull
  // Only a few frames pass here, because the checks below need the protection from the broken
  // armour still running. The longer step further down lets it run out.
  Step(12);
  EXPECT_EQ(player()->transform().position(), Vec3(4, 1, 0));
  EXPECT_FALSE(player()->armored);
  EXPECT_TRUE(player()->protection);
  EXPECT_FALSE(player()->frozen) << "the armour saved her";
  EXPECT_EQ(ArmorAlpha(), 0);
  EXPECT_EQ(SoundsOf("sfx/armor_break"), 1u);

  // Still protected: another skull does nothing.
  player()->OnTriggerEnter2D(TriggerOf(At("Skull", 7, 1)));
  EXPECT_FALSE(player()->frozen);
  Step(40);
  EXPECT_FALSE(player()->protection) << "the protection lasts 0.6 s";

  Walk(1, 0);  // off the first skull: it does not strike again
  EXPECT_FALSE(player()->frozen);
  Walk(1, 0, 2);  // the second skull
  EXPECT_EQ(player()->transform().position(), Vec3(7, 1, 0));
  EXPECT_TRUE(player()->frozen);
  EXPECT_TRUE(player()->protection);
  EXPECT_TRUE(manager()->deadSound) << "the death show has begun";
}

TEST_F(ContactsTest, ChainsTakeThreeHeartsThenKill) {
  Load({"#####",
        "#Pc.#",
        "#####"},
       30, {{"hearts", {"#Heart0", "#Heart1", "#Heart2"}}});
  // This reference turns false once the object it points to is destroyed, which is how the test
  // sees that the old scene has gone.
  ObjectRef scene(&player()->gameObject());
  ASSERT_EQ(player()->hearts.size(), 3u);
  const std::vector<ObjectRef> hearts = player()->hearts;
  // The first hit comes from the left. Each later one steps off to x = 3 and back onto the chain
  // at 2, two moves a round, so will reads 29, 27 and 25. Hearts go from index 0 up: after the
  // second hit only heart 2 is still active.
  for (int hit = 0; hit < 3; ++hit) {
    if (hit > 0) Walk(1, 0);
    Press(hit == 0 ? 1 : -1, 0);  // onto the chain
    Step(12);
    EXPECT_EQ(player()->nextHeart, hit + 1);
    for (int h = 0; h < 3; ++h) EXPECT_EQ(hearts[h]->activeSelf(), h > hit) << "hit " << hit << ", heart " << h;
    EXPECT_TRUE(player()->protection);
    EXPECT_EQ(player()->will, 30 - (2 * hit + 1)) << "a chain costs no will, only the move does";
    // Protected for 0.4 s: touching the chain again does nothing.
    player()->OnTriggerEnter2D(TriggerOf(At("Chain", 2, 1)));
    EXPECT_EQ(player()->nextHeart, hit + 1);
    EXPECT_GE(Count("Blood"), 1u) << "each hit bleeds";
    Step(20);
    EXPECT_FALSE(player()->protection);
  }
  Walk(1, 0);
  Press(-1, 0);  // the fourth hit
  Step(12);
  EXPECT_TRUE(player()->frozen);
  EXPECT_EQ(player()->nextHeart, 3) << "no heart is left to lose";
  Step(130);
  EXPECT_FALSE(scene) << "the level restarts";
  ASSERT_NE(player(), nullptr);
  EXPECT_EQ(engine->ActiveSceneIndex(), 0) << "the same scene, not the next";
}

// Compare the previous test, where the lethal hit at index 3 reloads scene 0. Here the index
// starts at 10, and the first chain freezes her and leads to scene 1.
TEST_F(ContactsTest, AHeartIndexOfTenTurnsTheFirstChainIntoThePassageOn) {
  Load({"#####",
        "#Pc.#",
        "#####"},
       30, {{"nextHeart", 10}});
  Walk(1, 0);
  EXPECT_TRUE(player()->frozen);
  EXPECT_TRUE(player()->protection);
  Step(130);
  EXPECT_EQ(engine->ActiveSceneIndex(), 1) << "the next scene of the build list loads, not this one";
}

TEST_F(ContactsTest, ChainsAreHarmlessAfterTheHintButChainSpikesAlwaysKill) {
  Load({"######",
        "#Pc.x#",
        "######"},
       30, {{"cheater", true}});
  Walk(1, 0);
  EXPECT_EQ(player()->nextHeart, 0);
  EXPECT_FALSE(player()->frozen);
  // Set by hand, so that she is sure to be protected when she reaches the spike at x = 4.
  player()->protection = true;
  Walk(1, 0, 2);
  EXPECT_TRUE(player()->frozen) << "protection does not save her from a chain spike";
}

TEST_F(ContactsTest, VictorySlowsTimeThenClosesTheDoorAndLoadsTheNextScene) {
  Load({"#####",
        "#P..#",
        "#####"},
       10);
  Step(31);
  ObjectRef scene(&player()->gameObject());
  player()->Victory();
  EXPECT_TRUE(player()->unMenuable);
  EXPECT_EQ(SoundsOf("sfx/win"), 1u);

  // Record the scale over game time until the scene goes.
  std::vector<std::pair<double, float>> scales;
  const double start = Time::time();
  scales.push_back({0, Time::timeScale()});
  Step();
  EXPECT_EQ(player()->GetComponent<Animator>()->CurrentStateName(), "Win");
  // Ends when the old scene's heroine is destroyed. The limit of 400 steps keeps the test from
  // hanging if that never happens, and the assertion after the loop then fails.
  for (int i = 0; i < 400 && scene; ++i) {
    scales.push_back({Time::time() - start, Time::timeScale()});
    Step();
  }
  ASSERT_FALSE(scene);
  std::vector<float> distinct;
  // Collapses runs of equal samples, leaving the order of the scale changes without their lengths.
  for (auto& [t, s] : scales)
    if (distinct.empty() || distinct.back() != s) distinct.push_back(s);
  EXPECT_EQ(distinct, (std::vector<float>{1.f, 0.2f, 0.6f, 1.f}));
  // Gives the time a scale is first seen and how long it lasts, up to the sample after its last
  // one. If 0.2 is first seen at 1.7 and 0.6 follows at 1.8, the result is (1.7, 0.1). Samples
  // from the first second are skipped, and a scale never seen gives (-1, 0), which fails the
  // checks.
  auto span = [&](float s) {
    double first = -1, last = -1;
    for (size_t i = 0; i + 1 < scales.size(); ++i)
      if (scales[i].second == s && scales[i].first > 1) {
        if (first < 0) first = scales[i].first;
        last = scales[i + 1].first;
      }
    return std::make_pair(first, last - first);
  };
  auto [slowStart, slowFor] = span(0.2f);
  EXPECT_NEAR(slowStart, 1.7, 0.02) << "1.5 s of pose, then 0.2 s after the shake";
  EXPECT_NEAR(slowFor, 0.1, 0.005);
  EXPECT_NEAR(span(0.6f).second, 0.05, 0.005);
  EXPECT_NEAR(scales.back().first, 4.1, 0.05) << "the door closes at 3.1 s, the next scene 1 s later";
  EXPECT_EQ(Time::timeScale(), 1.f);
  EXPECT_EQ(engine->ActiveSceneIndex(), 1);
}

TEST_F(ContactsTest, EndingCancelAndPowerOfLove) {
  Load({"#####",
        "#P..#",
        "#...#",
        "#####"},
       10, {{"loveAura", "templates/fx/unlock.json"}});
  Step(31);
  Transform& t = player()->transform();
  // The z of 0.5 is there to make its reset visible. One tile up from y = 2 is the wall row at y =
  // 3, so the wall does not stop this move.
  t.SetPosition(Vec3(1, 2, 0.5f));
  player()->EndingCancel();
  EXPECT_EQ(t.position(), Vec3(1, 3, 0)) << "one tile up, z back on the board";
  player()->PowerOfLove();
  // The aura is searched for by the name "Unlock" because the board sets loveAura to the unlock
  // effect's template.
  GameObject* aura = engine->world().Find("Unlock");
  ASSERT_NE(aura, nullptr);
  EXPECT_EQ(aura->parent(), &player()->gameObject()) << "the aura follows her";
}

}  // namespace
