// The stage props in the engine: the idle timer and its bubbles, wave spikes and their igniter, the row follower.
#include <gtest/gtest.h>

#include "encounters/move_detector.hpp"
#include "encounters/pusher_script.hpp"
#include "encounters/wave_spike.hpp"
#include "platform/animation.hpp"
#include "tests/board_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

// The board legend adds D, the idle timer's area; y, a stone tagged "utility"; W, a wave spike;
// I, an igniter that follows her row. The bubbles wait off the board and the health display shows.
class Props : public wbtest::BoardTest {
 protected:
  bool healthShown = true;
  void Extend(json& scene) const override {
    json& legend = scene["board"]["legend"];
    legend["D"] = {{"name", "Detector"}, {"id", "Detector"}, {"layer", 0},
                   {"components", json::array({{{"type", "BoxCollider2D"}, {"size", {0.8, 0.8}}, {"isTrigger", true}},
                                               {{"type", "MoveDetector"}, {"talkSprite1", "#Bubble1"}, {"talkSprite2", "#Bubble2"},
                                                {"playerSprite", "#Player"}, {"healthBar", "#Health"}}})}};
    legend["y"] = {{"template", "templates/stone.json"}, {"tag", "utility"}, {"name", "Crate"}, {"override", {{"Asset", {{"cam", "#Camera"}}}}}};
    legend["W"] = "templates/wave_spike.json";
    // An igniter on a follower, as the stair's props pair them.
    legend["I"] = {{"name", "Igniter"}, {"tag", "spikeIgniter"},
                   {"components", json::array({{{"type", "BoxCollider2D"}, {"size", {0.6, 0.6}}, {"isTrigger", true}},
                                               {{"type", "Rigidbody2D"}, {"bodyType", 0}, {"gravityScale", 0}, {"fixedRotation", true}},
                                               {{"type", "pusherScript"}, {"player", "#Player"}}})}};
    for (const char* b : {"Bubble1", "Bubble2"})
      scene["objects"].push_back({{"template", "templates/bubble.json"}, {"name", b}, {"id", b}});
    scene["objects"].push_back({{"name", "Health"}, {"id", "Health"}, {"active", healthShown}});
  }
  void LoadProps(const std::vector<std::string>& rows, int will) { Load(rows, will); }
  GameObject* Obj(const std::string& name) const {
    for (auto& o : engine->world().objects())
      if (o->name == name && !o->destroyed()) return o.get();
    return nullptr;
  }
  bool OnHer(const std::string& bubble) const { return Obj(bubble)->transform.position() == player()->transform().position(); }
  bool HealthShown() const { return Obj("Health")->activeSelf(); }
  double Now() const { return engine->time().time; }
  // Runs until `done` or `seconds` pass; the time it first held, or -1.
  template <class F>
  double When(F done, double seconds) {
    for (int i = 0; i < int(seconds * 60); ++i) {
      if (done()) return Now();
      Step();
    }
    return done() ? Now() : -1;
  }
};

TEST_F(Props, LeftAloneTheFirstBubbleComesToHerAfterTwentySeconds) {
  LoadProps({"######", "#P..D#", "######"}, 9);
  const double at = When([&] { return OnHer("Bubble1"); }, 25);
  EXPECT_NEAR(at, 20, 2.0 / 60);
  EXPECT_FALSE(HealthShown());
  EXPECT_FALSE(OnHer("Bubble2"));
}

TEST_F(Props, EveryEntryStartsTheCountAgain) {
  LoadProps({"######", "#PD..#", "######"}, 99);
  Step(40);
  // In and out of the area every five seconds, for half a minute.
  for (int round = 0; round < 7; ++round) {
    Press(1, 0);
    Step(20);
    Press(-1, 0);
    Step(5 * 60 - 60);
  }
  EXPECT_GT(Now(), 31);
  EXPECT_FALSE(OnHer("Bubble1"));
  EXPECT_TRUE(HealthShown());
  EXPECT_LE(engine->world().Find("Detector")->GetComponent<MoveDetector>()->count, 6);
}

// A "utility" entry shows the health display and adds the short count; both add to one count, so
// the short one ends in about half its 15 seconds, and the first then counts on from 0 to 20.
TEST_F(Props, AUtilityEntryShowsTheHealthAndEndsItsShortCountFirst) {
  healthShown = false;
  LoadProps({"#######", "#PyD..#", "#######"}, 99);
  Step(40);
  Press(1, 0);  // the crate slides into the area
  const double in = When([&] { return HealthShown(); }, 1);
  ASSERT_GT(in, 0) << "the utility entry never showed the health display";
  const double second = When([&] { return OnHer("Bubble2"); }, 15);
  ASSERT_GT(second, 0);
  EXPECT_GT(second - in, 6.5);
  EXPECT_LT(second - in, 8.5);
  EXPECT_FALSE(HealthShown());
  EXPECT_FALSE(OnHer("Bubble1"));
  const double first = When([&] { return OnHer("Bubble1"); }, 25);
  EXPECT_NEAR(first - second, 20, 1.1);
}

TEST_F(Props, OnlyAUtilityEntryShowsTheHealth) {
  healthShown = false;
  for (const char* board : {"#PoD.#", "#PyD.#"}) {
    SCOPED_TRACE(board);
    LoadProps({"######", board, "######"}, 9);
    Step(40);
    Press(1, 0);
    Step(30);
    EXPECT_EQ(HealthShown(), board[2] == 'y');
  }
}

// She climbs column 1; the igniter keeps column 3 and her row, frame by frame, and the wave
// spikes of column 3 rise in the order it passes them; the one a plain stone lands on stays down.
TEST_F(Props, TheFollowerKeepsItsColumnAndTheWaveRunsAlongItsPath) {
  LoadProps({"#######", "#.#W###", "#.#W###", "#.#W###", "#P#I#.#", "###.#o#", "###.#W#", "#######"}, 20);
  GameObject* igniter = Obj("Igniter");
  ASSERT_NE(igniter, nullptr);
  const Vec3 start = igniter->transform.position();
  std::vector<Animator*> wave;  // bottom to top
  for (int y = 4; y <= 6; ++y)
    for (auto& o : engine->world().objects())
      if (o->name == "Wave spike" && o->transform.position() == Vec3(3, y, 0)) wave.push_back(o->GetComponent<Animator>());
  ASSERT_EQ(wave.size(), 3u);
  std::vector<double> rose(3, -1);
  Step(40);
  for (int step = 0; step < 3; ++step) {
    Press(0, 1);
    for (int i = 0; i < 20; ++i) {
      const Vec3 p = igniter->transform.position(), her = player()->transform().position();
      EXPECT_EQ(p.x, start.x);
      EXPECT_EQ(p.z, start.z);
      EXPECT_EQ(p.y, her.y) << "frame " << i << " of step " << step;
      for (size_t k = 0; k < 3; ++k)
        if (rose[k] < 0 && wave[k]->CurrentStateName() == "Rising") rose[k] = Now();
      Step();
    }
  }
  for (size_t k = 0; k < 3; ++k) EXPECT_GT(rose[k], 0) << "spike " << k << " never rose";
  EXPECT_LT(rose[0], rose[1]);
  EXPECT_LT(rose[1], rose[2]);
  // A stone that is no igniter, kicked onto a wave spike.
  Animator* stoneSpike = nullptr;
  for (auto& o : engine->world().objects())
    if (o->name == "Wave spike" && o->transform.position() == Vec3(5, 1, 0)) stoneSpike = o->GetComponent<Animator>();
  ASSERT_NE(stoneSpike, nullptr);
  GameObject* stone = At("Stone", 5, 2);
  ASSERT_NE(stone, nullptr);
  stone->transform.SetPosition(Vec3(5, 1, 0));
  Step(30);
  EXPECT_EQ(stoneSpike->CurrentStateName(), "Down");
}

}  // namespace
