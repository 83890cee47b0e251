// Board play through the real engine: turns, glides, will, kicks, shudders, spikes, death.
#include <cmath>

#include "tests/board_support.hpp"

using namespace wb;
using wbtest::BoardTest;

namespace {

const std::vector<std::string> kCorridor = {
    "#######",
    "#P....#",
    "#######",
};

TEST_F(BoardTest, TurnLockIsHeldForPointFifteenSecondsOfGameTime) {
  // The lock is given back on the first frame after its two waits, 0.14 s and 0.01 s, have
  // each passed; at 100 frames per second that is exactly 0.15 s.
  struct Case {
    float dt;
    int framesHeld;
  };
  for (Case c : {Case{0.01f, 15}, Case{1.f / 60, 10}, Case{1.f / 30, 6}}) {
    Load(kCorridor, 10);
    engine->Frame(c.dt);  // the start frame
    const int startDelay = static_cast<int>(std::ceil(0.5 / c.dt - 1e-4));
    for (int i = 1; i < startDelay; ++i) engine->Frame(c.dt);
    EXPECT_FALSE(manager()->playerTurn) << "the player takes the turn 0.5 s after the scene starts";
    engine->Frame(c.dt);
    EXPECT_TRUE(manager()->playerTurn) << "dt " << c.dt;
    input().SetAxis(InputSource::Script, Axis::Horizontal, 1);
    engine->Frame(c.dt);
    input().ReleaseAll(InputSource::Script);
    EXPECT_FALSE(manager()->playerTurn);
    int held = 0;
    while (!manager()->playerTurn && held < 100) {
      engine->Frame(c.dt);
      ++held;
    }
    EXPECT_EQ(held, c.framesHeld) << "dt " << c.dt;
    EXPECT_EQ(player()->will, 9);
  }
}

TEST_F(BoardTest, GlideEndsExactlyOnTheTileAtAnyFrameRate) {
  for (float dt : {1.f / 60, 1.f / 30, 1.f / 144, 1.f / 20}) {
    Load(kCorridor, 10);
    Step(31);
    input().SetAxis(InputSource::Script, Axis::Horizontal, 1);
    engine->Frame(dt);
    input().ReleaseAll(InputSource::Script);
    EXPECT_TRUE(player()->inMovement);
    for (int i = 0; i < 60; ++i) engine->Frame(dt);
    EXPECT_FALSE(player()->inMovement);
    EXPECT_EQ(player()->transform().position(), Vec3(2, 1, 0)) << "dt " << dt;
  }
}

TEST_F(BoardTest, HoldingADirectionWalksOneTilePerTurnAndHorizontalWins) {
  Load({"#######", "#.....#", "#P....#", "#######"}, 10);
  Step(31);  // the turn is handed out in the routine step of frame 31
  input().SetAxis(InputSource::Script, Axis::Horizontal, 1);
  input().SetAxis(InputSource::Script, Axis::Vertical, 1);
  Step(34);  // the turn comes back in the routine step of the tenth frame: moves 11 frames apart
  input().ReleaseAll(InputSource::Script);
  Settle();
  EXPECT_EQ(player()->transform().position(), Vec3(5, 1, 0));
  EXPECT_EQ(player()->will, 6);
}

TEST_F(BoardTest, WillCounterShowsItsStyleRules) {
  struct Case {
    int will;
    bool lab;
    std::string atStart, afterOneMove;
  };
  const Case cases[] = {
      {7, false, "7", "6"},  {7, true, "7", "06"},  {10, true, "10", "09"}, {1, false, "1", "X"},
      {1, true, "1", "XX"},  {50, false, "50", "50"}, {51, false, "XX", "XX"}, {99, true, "XX", "XX"},
      // Raised by a secret stage, the counter counts down again; past that band it is unlimited.
      {199, false, "XX", "XX"}, {200, false, "XX", "199"}, {201, true, "XX", "200"}, {300, false, "XX", "XX"},
  };
  for (const Case& c : cases) {
    Load(kCorridor, c.will, {{"labScreen", c.lab}});
    Step(1);
    EXPECT_EQ(WillText(), c.atStart) << c.will << (c.lab ? " lab" : "");
    Press(1, 0);
    Settle();
    EXPECT_EQ(WillText(), c.afterOneMove) << c.will << (c.lab ? " lab" : "");
  }
}

TEST_F(BoardTest, AMoveAtWillZeroKillsAndRestartsTheLevel) {
  Load(kCorridor, 1);
  Press(1, 0);
  Settle();
  EXPECT_EQ(player()->will, 0);
  EXPECT_EQ(WillText(), "X");
  EXPECT_FALSE(player()->frozen) << "reaching 0 does not kill by itself";
  ObjectRef before(&player()->gameObject());
  Press(1, 0);
  EXPECT_TRUE(player()->frozen);
  EXPECT_TRUE(manager()->deadSound);
  EXPECT_EQ(SoundsOf("sfx/death"), 1u);
  EXPECT_EQ(Count("Death"), 1u);
  EXPECT_FALSE(engine->world().Find("HUD")) << "the interface goes when the death show starts";
  EXPECT_EQ(player()->transform().position(), Vec3(2, 1, 0)) << "the fatal press does not move";
  Step(113);  // 0.9 s of show, then the door's 1 s
  EXPECT_TRUE(before) << "not before 1.9 s";
  Step(2);
  EXPECT_FALSE(before);
  ASSERT_NE(player(), nullptr);
  EXPECT_EQ(player()->will, 1) << "the level starts again";
  Step(1);
  EXPECT_FALSE(manager()->deadSound) << "the new scene's camera opens the sound again";
}

TEST_F(BoardTest, BumpingAVoidCostsNothing) {
  Load({"#####", "#vP.#", "#####"}, 5);
  Press(-1, 0);
  EXPECT_TRUE(manager()->playerTurn) << "the turn comes back at once";
  EXPECT_EQ(player()->transform().localScale.x, -1) << "she turns to face it";
  Step();
  EXPECT_TRUE(manager()->playerTurn);
  EXPECT_EQ(player()->will, 5);
  EXPECT_EQ(SoundsOf("sfx/kick"), 0u);
}

TEST_F(BoardTest, KicksSlideBreakOrShudderByTag) {
  // Skeleton with room behind it slides and turns back towards her.
  Load({"#######", "#Ps...#", "#######"}, 10);
  Press(1, 0);
  EXPECT_EQ(SoundsOf("sfx/kick"), 1u);
  Settle();
  EXPECT_NE(At("Skeleton", 3, 1), nullptr);
  EXPECT_EQ(At("Skeleton", 3, 1)->transform.localScale.x, -1) << "kicked right, faces left";
  EXPECT_EQ(player()->transform().position(), Vec3(1, 1, 0)) << "a kick does not move her";
  EXPECT_EQ(player()->will, 9) << "a kick is a full turn";

  // Skeleton against a wall breaks: bones, break sound, gone.
  Load({"#####", "#Ps#.", "#####"}, 10);
  Press(1, 0);
  EXPECT_EQ(Count("Skeleton"), 0u);
  EXPECT_EQ(Count("Bones"), 1u);
  EXPECT_EQ(SoundsOf("sfx/bone"), 1u);
  Settle();
  Press(1, 0);
  Settle();
  EXPECT_EQ(player()->transform().position(), Vec3(2, 1, 0)) << "the broken skeleton no longer blocks";

  // A stone slides; kicked against a wall it shudders and ends where it was; a wall never moves.
  Load({"######", "#Po.##", "######"}, 10);
  Press(1, 0);
  Settle();
  EXPECT_NE(At("Stone", 3, 1), nullptr);
  Press(1, 0);
  Settle();
  EXPECT_NE(At("Stone", 3, 1), nullptr) << "blocked: stays";
  EXPECT_EQ(player()->will, 8);
}

TEST_F(BoardTest, ShudderAmplitudesFallByTwoHundredthsAndRestExactly) {
  Load({"####", "#P##", "####"}, 10);
  GameObject* wall = At("Wall", 2, 1);
  ASSERT_NE(wall, nullptr);
  Asset* a = wall->GetComponent<Asset>();
  Press(1, 0);
  std::vector<float> amps = {a->shakeLeft()};
  for (int i = 0; i < 6; ++i) {
    Step();
    amps.push_back(a->shakeLeft());
  }
  const float want[] = {0.1f, 0.08f, 0.06f, 0.04f, 0.02f, 0.f, 0.f};
  for (size_t i = 0; i < amps.size(); ++i) EXPECT_NEAR(amps[i], want[i], 1e-6) << "frame " << i << " got " << amps[i];
  EXPECT_EQ(wall->transform.position(), Vec3(2, 1, 0)) << "back exactly on its tile";
  Step(20);
  EXPECT_EQ(wall->transform.position(), Vec3(2, 1, 0));
}

TEST_F(BoardTest, SpikeTrapsRiseFallAndHurt) {
  // Onto a lowered trap: it rises and costs one more point, with tint, shake and blood.
  Load({"#####", "#P^.#", "#####"}, 10);
  Press(1, 0);
  Step(9);
  EXPECT_EQ(player()->will, 8) << "two points for that turn";
  EXPECT_EQ(player()->willText->color, Color(1, 0.2f, 0, 1));
  EXPECT_GT(engine->world().Find("Camera")->GetComponent<CameraShake>()->shakeDurationLeft(), 0);
  EXPECT_EQ(Count("Blood"), 1u);
  EXPECT_EQ(SoundsOf("sfx/blood"), 1u);
  Step(30);
  EXPECT_EQ(player()->willText->color, Color::White()) << "the hit tint fades back";
  // The next turn lowers it: unhurt.
  Press(1, 0);
  Settle();
  EXPECT_EQ(player()->will, 7);

  // A raised trap lowers as she steps on: unhurt. A static one hurts every turn.
  Load({"######", "#Pu=##", "######"}, 10);
  Press(1, 0);
  Settle();
  EXPECT_EQ(player()->will, 9);
  Press(1, 0);
  Settle();
  EXPECT_EQ(player()->will, 7) << "the static trap hurts";
  Press(1, 0);  // kicks the wall, standing on the static trap
  Settle();
  EXPECT_EQ(player()->will, 5) << "and hurts again every turn";
}

TEST_F(BoardTest, RisingTrapShattersASkeletonButSparesAStone) {
  Load({"######", "#Ps^.#", "######"}, 10);
  Press(1, 0);  // kicks the top skeleton onto the trap, which rises this turn
  Settle();
  EXPECT_EQ(Count("Skeleton"), 0u);
  EXPECT_EQ(Count("Bones"), 1u);
  Load({"######", "#Po^.#", "######"}, 10);
  Press(1, 0);
  Settle();
  EXPECT_NE(At("Stone", 3, 1), nullptr) << "a stone on a rising trap is not harmed";
}

TEST_F(BoardTest, SpikesRecordTheLastMoverAsVictim) {
  Load({"######", "#P^..#", "######"}, 10);
  Spikes* trap = engine->world().FindObjectOfType<Spikes>();
  ASSERT_NE(trap, nullptr);
  EXPECT_FALSE(trap->victim);
  Press(1, 0);
  Settle();
  EXPECT_EQ(trap->victim.get(), &player()->gameObject());
  Press(1, 0);
  Settle();
  EXPECT_EQ(trap->victim.get(), &player()->gameObject()) << "leaving does not clear it";
}

TEST_F(BoardTest, AShudderBesideATrapDoesNotTakeItsVictim) {
  // Kicking the wall while standing on a static trap: the wall jostles towards the trap, but
  // she stays the one it hurts, every turn.
  Load({"####", "#P=#", "####"}, 20);
  Spikes* trap = engine->world().FindObjectOfType<Spikes>();
  Press(1, 0);
  Settle();
  ASSERT_EQ(player()->will, 18);
  for (int kick = 1; kick <= 6; ++kick) {
    Press(1, 0);
    Settle();
    EXPECT_EQ(trap->victim.get(), &player()->gameObject()) << "kick " << kick;
    EXPECT_EQ(player()->will, 18 - 2 * kick) << "kick " << kick;
  }
}

}  // namespace
