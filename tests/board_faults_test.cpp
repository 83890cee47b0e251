// Board faults at the edges of play: low frame rates, traps that go away, movers off the plane.
#include <cstdio>

#include "tests/board_support.hpp"

using namespace wb;
using wbtest::BoardTest;

namespace {

// A board played at a frame time of its own, with the random generator seeded for the shudders.
class PacedBoardTest : public BoardTest {
 protected:
  float dt = 1.f / 60;

  void LoadAt(float frameTime, uint64_t seed, const std::vector<std::string>& rows, int will) {
    dt = frameTime;
    Load(rows, will);
    engine->random().Seed(seed);
  }
  void StepAt(int n = 1) { wbtest::Frames(*engine, n, dt); }
  // Waits for the turn, then holds a direction for one frame.
  void PressAt(int x, int y) {
    for (int i = 0; i < 600 && !(manager()->playerTurn && !player()->inMovement && !player()->frozen); ++i) StepAt();
    ASSERT_TRUE(manager()->playerTurn) << "the turn never came";
    input().SetAxis(InputSource::Script, Axis::Horizontal, x);
    input().SetAxis(InputSource::Script, Axis::Vertical, y);
    StepAt();
    input().ReleaseAll(InputSource::Script);
  }
  // Two seconds of game time: every glide, shudder and trap of the turn is over.
  void SettleAt() { StepAt(static_cast<int>(2.f / dt)); }
};

struct Pace {
  const char* name;
  float dt;
};
const Pace kLowRates[] = {{"20 fps", 1.f / 20}, {"24 fps", 1.f / 24}};
constexpr uint64_t kSeeds = 30;

TEST_F(PacedBoardTest, AWallShudderingBesideARisingTrapHurtsNobodyOffIt) {
  // She crosses the trap (and stays its last victim), then kicks the wall above it from the
  // next tile on the turn it rises: the shudder jostles the wall into the trap's tile.
  const std::vector<std::string> rows = {
      "#####",
      "#.#.#",
      "#P^.#",
      "#####",
  };
  for (const Pace& pace : kLowRates)
    for (uint64_t seed = 0; seed < kSeeds; ++seed) {
      SCOPED_TRACE(std::string(pace.name) + ", seed " + std::to_string(seed));
      LoadAt(pace.dt, seed, rows, 20);
      PressAt(1, 0);  // onto the trap: it rises, two points
      SettleAt();
      ASSERT_EQ(player()->will, 18);
      PressAt(1, 0);  // off it: it falls
      SettleAt();
      PressAt(1, 0);  // kicks the far wall: it rises over nobody
      SettleAt();
      PressAt(0, 1);  // up beside the wall above the trap: it falls
      SettleAt();
      ASSERT_EQ(player()->will, 15);
      const int bloodBefore = static_cast<int>(SoundsOf("sfx/blood"));
      PressAt(-1, 0);  // kicks that wall as the trap rises
      SettleAt();
      EXPECT_EQ(player()->transform().position(), Vec3(3, 2, 0));
      EXPECT_EQ(player()->will, 14) << "only the turn's point";
      EXPECT_EQ(static_cast<int>(SoundsOf("sfx/blood")), bloodBefore);
    }
}

TEST_F(PacedBoardTest, ATrapStillHurtsHerOnItWhileTheWallBesideItShudders) {
  // Standing on a static trap she kicks the wall beside it, turn after turn.
  for (const Pace& pace : kLowRates)
    for (uint64_t seed = 0; seed < kSeeds; ++seed) {
      SCOPED_TRACE(std::string(pace.name) + ", seed " + std::to_string(seed));
      LoadAt(pace.dt, seed, {"#####", "#P=##", "#####"}, 20);
      PressAt(1, 0);
      SettleAt();
      ASSERT_EQ(player()->will, 18);
      for (int kick = 1; kick <= 3; ++kick) {
        PressAt(1, 0);
        SettleAt();
        EXPECT_EQ(player()->will, 18 - 2 * kick) << "kick " << kick;
      }
    }
}

TEST_F(PacedBoardTest, ATrapDestroyedDuringPlayLeavesTheOthersWorking) {
  // The first trap goes, either while her first turn runs or once it is over; she walks on
  // over its tile and onto the second trap as that one rises.
  struct Case {
    const char* name;
    bool midTurn;
  };
  for (Case c : {Case{"mid-turn", true}, Case{"between turns", false}}) {
    SCOPED_TRACE(c.name);
    LoadAt(1.f / 60, 0, {"########", "#P.^..^#", "########"}, 20);
    GameObject* first = At("Spikes", 3, 1);
    GameObject* second = At("Spikes", 6, 1);
    ASSERT_TRUE(first && second);
    StepAt();  // she gathers the traps as she starts
    ASSERT_EQ(player()->traps().size(), 2u);
    PressAt(1, 0);
    if (c.midTurn) StepAt(2);  // her glide and the traps' rise are under way
    ObjectRef gone(first);
    engine->world().Destroy(first);
    SettleAt();
    ASSERT_FALSE(gone);
    for (int turn = 2; turn <= 5; ++turn) {
      PressAt(1, 0);
      SettleAt();
    }
    EXPECT_EQ(player()->transform().position(), Vec3(6, 1, 0));
    EXPECT_TRUE(second->GetComponent<Spikes>()->spikeUp) << "the second trap kept rising and falling";
    EXPECT_EQ(player()->will, 20 - 5 - 1) << "five turns and the second trap's hit";
    EXPECT_TRUE(manager()->playerTurn) << "the turn comes back";
  }
}

}  // namespace
