// Laser beams in the engine: drawn to the first obstacle, the kill ray and armour, the pattern's steps, live and boss lasers.
#include <gtest/gtest.h>

#include "tests/lab_support.hpp"

using namespace wb;

namespace {

class Laser : public wbtest::LabBoard {
 protected:
  // Runs frames until `done` or `seconds` pass; false when it never held.
  template <class F>
  bool Until(F done, double seconds) {
    for (int i = 0; i < int(seconds * 60) + 1; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  GameObject* Obj(const std::string& path) const { return engine->world().Find(path); }
  bool Shown(const std::string& path) const {
    for (auto& o : engine->world().objects())
      if (o->Path() == path) return o->activeInHierarchy();
    return false;
  }
};

// The beam from the emitter at the bottom runs up column 3 to the wall above; the beam stop
// kicked into it takes the beam's end and shields the tile above it, and kicked on it lets go.
TEST_F(Laser, ABeamEndsAtTheFirstObstacleAndFollowsAPieceKickedIntoIt) {
  LoadLab({"#######", "#.....#", "#Pb...#", "###E###"}, 20);
  Step(40);
  // The wall's box, a hair smaller than its tile, starts at 2.52.
  EXPECT_NEAR(BeamEnd("BeamCore").y, 2.52f, 1e-3f);
  EXPECT_NEAR(BeamEnd("BeamGlow").y, 2.52f, 1e-3f);
  EXPECT_NEAR(BeamEnd("BeamCore").x, 3.f, 1e-3f);
  // A puzzle laser is in mode 0 while it runs: the third line keeps its authored points.
  EXPECT_NEAR(BeamEnd("BeamAim").y, 0.01f, 1e-3f);
  Press(1, 0);  // kick the stop into the beam
  Settle();
  ASSERT_NE(At("Beam stop", 3, 1), nullptr);
  EXPECT_NEAR(BeamEnd("BeamCore").y, 0.52f, 1e-3f);
  // Behind it she stands in the beam's column unharmed: the kill ray meets the stop first.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {1, 0}}) {
    Press(x, y);
    Step(20);
  }
  Settle();
  EXPECT_NE(At("Player", 3, 2), nullptr);
  EXPECT_FALSE(Dead());
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {1, 0}}) {
    Press(x, y);
    Step(20);
  }
  Settle();
  ASSERT_NE(At("Beam stop", 4, 1), nullptr);
  EXPECT_NEAR(BeamEnd("BeamCore").y, 2.52f, 1e-3f);
  EXPECT_FALSE(Dead());
  // Every hit came through the kill ray in mode 0: not one shot sound, audible as it is.
  EXPECT_TRUE(SoundTimes("sfx/laser.ogg").empty());
}

TEST_F(Laser, ABeamKillsAndArmourOrProtectionTakesTheHit) {
  struct Case {
    const char* name;
    nlohmann::json player;
    bool diesAtOnce;
    bool diesWhenItWearsOff;  // she stays in the beam
  };
  const Case cases[] = {
      {"bare", {}, true, true},
      {"armoured", {{"armored", true}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadLab({"#####", "#P..#", "##E##"}, 20, nlohmann::json::array(), {}, c.player);
    Step(40);
    Press(1, 0);  // into the beam
    ASSERT_TRUE(Until([&] { return player()->protection; }, 0.5));
    Step();
    EXPECT_EQ(Dead(), c.diesAtOnce);
    if (!c.diesAtOnce) {
      EXPECT_FALSE(player()->armored);
      Step(30);  // half a second after the hit the armour's immunity still holds
      EXPECT_FALSE(Dead());
    }
    Step(10);
    EXPECT_EQ(Dead(), c.diesWhenItWearsOff);
    EXPECT_EQ(SoundsOf("sfx/death.ogg"), 1u);
  }
  // Protection already set: no laser kills her again, however long she stands there.
  LoadLab({"#####", "#P..#", "##E##"}, 20);
  Step(40);
  player()->protection = true;
  Press(1, 0);
  Step(240);
  EXPECT_FALSE(Dead());
  EXPECT_EQ(SoundsOf("sfx/death.ogg"), 0u);
}

// A pattern of true, false, true: shots 0.88 s after the second orb shows, then every second
// step, 2.64, 3.52, 5.28, and nothing at 1.76 or 4.4.
TEST_F(Laser, APatternFiresOneStepEvery088Seconds) {
  LoadLab({"#####", "#P..#", "#...#", "##R##"}, 20);
  double orbB = -1;
  ASSERT_TRUE(Until([&] { return Shown("Laser/OrbB"); }, 1.0));
  orbB = Now();
  EXPECT_NEAR(orbB, 0.13, 1.5 / 60);
  Step(int(5.6 * 60));
  std::vector<double> shots = SoundTimes("sfx/laser.ogg");
  // Each wait ends on the first frame past its 0.88 s, so a shot may come up to a frame late
  // for each step before it, never early.
  const int steps[] = {1, 3, 4, 6};
  ASSERT_EQ(shots.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_GE(shots[i] - orbB, 0.88 * steps[i] - 1e-6) << "shot " << i;
    EXPECT_LE(shots[i] - orbB, 0.88 * steps[i] + steps[i] / 60.0 + 1e-6) << "shot " << i;
  }
}

// Standing in a pattern's beam is safe between shots and deadly at one.
TEST_F(Laser, APatternKillsOnlyAtItsShots) {
  LoadLab({"#####", "#...#", "#.P.#", "##R##"}, 20);
  Step(int(0.9 * 60));  // the first shot is 0.13 + 0.88 s in
  EXPECT_FALSE(Dead());
  Step(10);
  EXPECT_TRUE(Dead());
}

TEST_F(Laser, ALiveLaserKillsFromTheFirstFrameAndAPuzzleLaserShowsItsOrbs) {
  // Mode 0 from the scene: no routine, no orbs, the kill ray cast on frame 1.
  LoadLab({"#####", "#.P.#", "##E##"}, 20, nlohmann::json::array(), {{"mode", 0}});
  Step();
  EXPECT_TRUE(Dead());
  EXPECT_TRUE(player()->protection);
  Step(30);
  EXPECT_FALSE(Shown("Laser/Orb"));
  EXPECT_FALSE(Shown("Laser/OrbB"));
  // Mode 1: the puzzle routine turns it live (mode 0) with its first orb at once, the second later.
  LoadLab({"#####", "#P..#", "##E##"}, 20);
  Step();
  EXPECT_EQ(laser()->mode, 0);
  EXPECT_TRUE(Shown("Laser/Orb"));
  EXPECT_FALSE(Shown("Laser/OrbB"));
  Step(int(0.13 * 60) + 1);
  EXPECT_TRUE(Shown("Laser/OrbB"));
  EXPECT_EQ(Find<Animator>("Laser")->CurrentStateName(), "Live");
}

// Armed by the boss it kills only through the shots it is told to fire, whatever pattern it has.
TEST_F(Laser, AnArmedBossLaserKillsOnlyThroughItsShots) {
  LoadLab({"#####", "#.P.#", "##E##"}, 20, nlohmann::json::array(), {{"mode", 3}, {"laserLoop", {true}}});
  Step(40);
  laser()->Activate();
  EXPECT_TRUE(laser()->boss);
  EXPECT_EQ(laser()->mode, 1);
  Step(180);
  EXPECT_FALSE(Dead());
  EXPECT_EQ(Find<Animator>("Laser")->CurrentStateName(), "Armed");
  laser()->ShotCommand();
  Step(2);
  EXPECT_TRUE(Dead());
  EXPECT_EQ(SoundTimes("sfx/laser.ogg").size(), 1u);  // an armed boss laser is not in mode 0
}

TEST_F(Laser, DeactivateEndsAPatternsShotsFromTheNextStep) {
  LoadLab({"#####", "#P..#", "#...#", "##R##"}, 20);
  Step(int(1.2 * 60));
  ASSERT_EQ(SoundTimes("sfx/laser.ogg").size(), 1u);
  laser()->Deactivate();
  EXPECT_EQ(laser()->mode, 1);
  Step(6 * 60);
  EXPECT_EQ(SoundTimes("sfx/laser.ogg").size(), 1u);
  EXPECT_EQ(Find<Animator>("Laser")->CurrentStateName(), "Off");
}

}  // namespace
