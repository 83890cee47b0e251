// Board faults at the edges of play: low frame rates, traps that go away, movers off the plane.
#include <algorithm>

#include "board/level_check.hpp"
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
    ASSERT_TRUE(manager()->playerTurn && !player()->inMovement) << "the turn never came";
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
const std::vector<std::string> kCorridorOfThree = {"######", "#P...#", "######"};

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

// The same boards with one piece taken off its tile and placed by hand, at a height of its own.
class OffPlaneTest : public PacedBoardTest {
 protected:
  char piece = 0;
  Vec3 placedAt;

  void Extend(nlohmann::json& scene) const override {
    if (!piece) return;
    nlohmann::json& board = scene["board"];
    nlohmann::json entry = board["legend"][std::string(1, piece)];
    if (entry.is_string()) entry = {{"template", entry}};
    for (auto& row : board["rows"]) {
      std::string r = row.get<std::string>();
      std::replace(r.begin(), r.end(), piece, '.');
      row = r;
    }
    entry["position"] = {placedAt.x, placedAt.y, placedAt.z};
    scene["objects"].push_back(entry);
  }
  std::vector<std::string> LogLines(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& l : engine->logRecords())
      if (l.line.find(part) != std::string::npos) out.push_back(l.line);
    return out;
  }
};

TEST_F(OffPlaneTest, APlayerOffTheBoardPlaneWalksAndGetsHerNextTurn) {
  // Placed off the plane in the file she is put on it; lifted off it later by code, her glides
  // still end.
  struct Case {
    float z;
    bool inTheFile;
  };
  for (Case c : {Case{0.5f, true}, Case{-1.f, true}, Case{0.5f, false}}) {
    SCOPED_TRACE("z " + std::to_string(c.z) + (c.inTheFile ? " in the file" : " set in play"));
    piece = c.inTheFile ? 'P' : 0;
    placedAt = Vec3(1, 1, c.z);
    LoadAt(1.f / 60, 0, kCorridorOfThree, 10);
    StepAt();
    if (!c.inTheFile) player()->transform().SetPosition(placedAt);
    PressAt(1, 0);
    SettleAt();
    EXPECT_FALSE(player()->inMovement) << "the glide ends";
    PressAt(1, 0);
    SettleAt();
    EXPECT_FALSE(player()->inMovement);
    const Vec3 at = player()->transform().position();
    EXPECT_EQ(at.xy(), Vec2(3, 1));
    if (c.inTheFile) {
      EXPECT_EQ(at.z, 0) << "on the board plane";
    }
    EXPECT_EQ(player()->will, 8);
  }
}

TEST_F(OffPlaneTest, AStonePlacedOffTheBoardPlaneSlidesAndStops) {
  piece = 'o';
  placedAt = Vec3(2, 1, 0.5f);
  LoadAt(1.f / 60, 0, {"######", "#Po..#", "######"}, 10);
  PressAt(1, 0);
  SettleAt();
  GameObject* stone = At("Stone", 3, 1);
  ASSERT_NE(stone, nullptr) << "slid one tile, onto the plane";
  EXPECT_FALSE(stone->GetComponent<Asset>()->inMovement);
}

TEST_F(OffPlaneTest, TheLoadNamesTheFileTheMoverAndItsPosition) {
  piece = 'P';
  placedAt = Vec3(1, 1, 0.5f);
  LoadAt(1.f / 60, 0, kCorridorOfThree, 10);
  StepAt();
  const auto lines = LogLines("off the board plane");
  ASSERT_EQ(lines.size(), 1u) << "told once";
  EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("'Player'"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("position"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("0.5"), std::string::npos) << lines[0];
  StepAt(60);
  EXPECT_EQ(LogLines("off the board plane").size(), 1u) << "not again while it plays";

  piece = 0;
  LoadAt(1.f / 60, 0, kCorridorOfThree, 10);
  StepAt(60);
  EXPECT_TRUE(LogLines("off the board plane").empty()) << "a board on the plane says nothing";
}

TEST_F(OffPlaneTest, TheLevelCheckRejectsAMoverOffThePlane) {
  auto planeProblems = [&] {
    levels::Options o;
    o.dataDir = data.path();
    std::vector<std::string> found;
    for (const auto& p : levels::CheckScene(file, o).problems)
      if (p.error && p.text.find("off the board plane") != std::string::npos) found.push_back(p.text);
    return found;
  };
  piece = 'o';
  placedAt = Vec3(2, 1, -1);
  LoadAt(1.f / 60, 0, {"######", "#Po..#", "######"}, 10);
  const auto found = planeProblems();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("'Stone'"), std::string::npos) << found[0];
  EXPECT_NE(found[0].find("position: z is -1"), std::string::npos) << found[0];

  piece = 0;
  LoadAt(1.f / 60, 0, {"######", "#Po..#", "######"}, 10);
  EXPECT_TRUE(planeProblems().empty());
}

}  // namespace
