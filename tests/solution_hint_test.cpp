// The hint: solving when it is moved onto the player, drawing her next turns, following and re-solving.
#include <gtest/gtest.h>

#include "board/solution_hint.hpp"
#include "platform/render.hpp"
#include "tests/solver_support.hpp"

using namespace wb;
using wb::solver::Dir;

namespace {

const nlohmann::json kHint = nlohmann::json::array({{{"template", "templates/hint.json"}, {"id", "Hint"}}});

// Straight through the skeleton is seven turns: step, kick, step, kick it onto the goal tile,
// step, kick it to pieces against the wall, step onto the goal. Round the wall is eight.
const std::vector<std::string> kCorridor = {
    "#######",
    "#P.s.G#",
    "#.###.#",
    "#.....#",
    "#######",
};

class HintTest : public wbtest::SolverBoard {
 protected:
  void LoadWithHint(const std::vector<std::string>& rows, int will) {
    LoadScene(rows, will, kHint);
    Step(40);  // the start delay: her turn
  }
  SolutionHint* hint() const { return engine->world().Find("Hint")->GetComponent<SolutionHint>(); }
  LineRenderer* line() const { return engine->world().Find("Hint")->GetComponent<LineRenderer>(); }
  // What the pause menu's reward does: the marker onto the player.
  void Reward() {
    engine->world().Find("Hint")->transform.SetPosition(player()->transform().position());
    Step(2);
  }
  std::vector<Vec3> Path() const { return line()->positions; }
  std::vector<GameObject*> Named(const std::string& name) const {
    std::vector<GameObject*> out;
    for (auto& o : engine->world().objects())
      if (!o->destroyed() && o->activeInHierarchy() && o->name == name) out.push_back(o.get());
    return out;
  }
  // The solver's answer for the board as it stands now.
  std::string SolveNow() const {
    solver::Extracted ex = solver::ExtractLevel(engine->world(), false);
    EXPECT_TRUE(ex.level) << ex.error;
    return ex.level ? solver::Solve(*ex.level).MovesText() : "";
  }
};

TEST_F(HintTest, NothingIsShownUntilTheMarkerIsMovedOntoHer) {
  LoadWithHint(kCorridor, 12);
  Step(30);
  EXPECT_FALSE(hint()->showing);
  EXPECT_TRUE(Path().empty());
  // Placed on her tile by the scene, it is not a reward either.
  LoadScene(kCorridor, 12, nlohmann::json::array({{{"template", "templates/hint.json"}, {"id", "Hint"}, {"position", {1, 3, 0}}}}));
  Step(60);
  EXPECT_FALSE(hint()->showing);
}

TEST_F(HintTest, TheRewardDrawsTheNextTurnsOfTheShortestSolution) {
  LoadWithHint(kCorridor, 12);
  const std::string expected = SolveNow();
  ASSERT_EQ(expected, "RRRRRRR");
  Reward();
  ASSERT_TRUE(hint()->showing);
  EXPECT_EQ(hint()->moves, expected);
  // The line runs over the tiles she walks; the three kicks get a marker each, on the edge
  // she kicks across, pointing right.
  EXPECT_EQ(Path(), (std::vector<Vec3>{{1, 3, 0}, {2, 3, 0}, {3, 3, 0}, {4, 3, 0}, {5, 3, 0}}));
  std::vector<GameObject*> kicks = Named("Hint kick");
  ASSERT_EQ(kicks.size(), 3u);
  std::vector<float> xs;
  for (GameObject* k : kicks) {
    EXPECT_EQ(k->transform.position().y, 3);
    EXPECT_EQ(k->transform.rotation(), 0);
    xs.push_back(k->transform.position().x);
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<float>{2.5f, 3.5f, 4.5f}));
}

TEST_F(HintTest, OnlyTheNextTurnsAreDrawn) {
  LoadWithHint(kCorridor, 12);
  hint()->turns = 3;  // step, kick, step
  Reward();
  EXPECT_EQ(Path(), (std::vector<Vec3>{{1, 3, 0}, {2, 3, 0}, {3, 3, 0}}));
  EXPECT_EQ(Named("Hint kick").size(), 1u);
}

TEST_F(HintTest, FollowingThePathTakesItsStepsOffAndStrayingSolvesAgain) {
  LoadWithHint(kCorridor, 12);
  Reward();
  Play('R');
  Step(2);
  EXPECT_EQ(hint()->moves, "RRRRRR") << "one step taken off";
  EXPECT_EQ(Path().front(), Vec3(2, 3, 0));
  EXPECT_EQ(Named("Hint kick").size(), 3u) << "the markers are redrawn, not added";

  Play('L');  // off the path, back where she started
  Step(2);
  ASSERT_TRUE(hint()->showing);
  EXPECT_EQ(hint()->moves, SolveNow()) << "solved again from where she stands";
  EXPECT_EQ(hint()->moves, "RRRRRRR");
  EXPECT_EQ(Path().front(), Vec3(1, 3, 0));
}

TEST_F(HintTest, FollowedToTheEndItLeadsHerIntoTheGoal) {
  LoadWithHint(kCorridor, 12);
  Reward();
  const std::string all = hint()->moves;
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(hint()->moves, all.substr(i)) << "after " << i << " turns";
    Play(hint()->moves.front());
    Step(2);
  }
  EXPECT_EQ(player()->transform().position(), Vec3(5, 3, 0));
  EXPECT_EQ(player()->will, 12 - int(all.size()));
}

TEST_F(HintTest, WithTheGoalOutOfReachItShowsTheStuckMarkerAboveHer) {
  LoadWithHint(kCorridor, 6);  // seven turns needed
  Reward();
  ASSERT_TRUE(hint()->showing);
  EXPECT_EQ(hint()->moves, "");
  EXPECT_TRUE(Path().empty());
  std::vector<GameObject*> stuck = Named("Hint stuck");
  ASSERT_EQ(stuck.size(), 1u);
  EXPECT_EQ(stuck[0]->parent(), &player()->gameObject()) << "it goes where she goes";
  EXPECT_EQ(stuck[0]->transform.position(), Vec3(1, 3.6f, 0));
}

TEST_F(HintTest, ASearchCutShortShowsNothingRatherThanAGuess) {
  LoadWithHint(kCorridor, 12);
  hint()->maxStates = 3;
  Reward();
  EXPECT_FALSE(hint()->showing);
  EXPECT_TRUE(Path().empty());
  EXPECT_TRUE(Named("Hint stuck").empty());
  int told = 0;
  for (const auto& r : engine->logRecords())
    told += r.line == "hint: the search stopped at the state budget of 3 states, so no hint is shown";
  EXPECT_EQ(told, 1);
}

TEST_F(HintTest, TheDrawingGoesWhenSheIsFrozen) {
  LoadWithHint(kCorridor, 12);
  Reward();
  ASSERT_TRUE(hint()->showing);
  player()->frozen = true;  // the goal's dialogue, a death, a restart
  Step();
  EXPECT_FALSE(hint()->showing);
  EXPECT_TRUE(Path().empty());
  EXPECT_TRUE(Named("Hint kick").empty());
}

TEST_F(HintTest, ARewardDuringATurnWaitsForTheBoardToComeToRest) {
  LoadWithHint(kCorridor, 12);
  Press(1, 0);  // she is gliding to (2, 3)
  engine->world().Find("Hint")->transform.SetPosition(Vec3(1, 3, 0));
  Step();
  EXPECT_FALSE(hint()->showing) << "not while the turn runs";
  Settle();
  ASSERT_TRUE(hint()->showing);
  EXPECT_EQ(hint()->moves, "RRRRRR");
}

}  // namespace
