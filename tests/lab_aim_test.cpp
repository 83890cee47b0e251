// Lasers aimed the four ways: each draws its beam to the wall it faces and kills along that line only.
#include <gtest/gtest.h>

#include "tests/lab_support.hpp"

namespace {

class AimedLaser : public wbtest::LabBoard {
 protected:
  // The lab board with `key` standing for `templ`, named "Laser" so the helpers find its lines.
  void LoadAimed(const std::vector<std::string>& rows, const std::string& key, const std::string& templ) {
    nlohmann::json scene = wbtest::LabScene(rows, 20);
    scene["board"]["legend"][key] = {{"template", templ},
                                     {"id", "Laser"},
                                     {"name", "Laser"},
                                     {"override", {{"LaserBeam", {{"playerScript", "#Player"}}}}}};
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine.reset();
    engine = std::make_unique<wb::Engine>(cfg);
    file = scenes.Write("aimed.json", scene.dump());
    engine->SetBuildList({wbtest::FromAssets(*engine, file)});
    engine->LoadSceneNow(0);
  }
};

// Five by five rooms, the player at (1, 1); a wall's box is a hair inside its tile, so a beam
// stops 0.48 short of the wall's centre. One step across the beam's line kills her.
TEST_F(AimedLaser, EachWayDrawsItsBeamToTheWallItFacesAndKillsAlongIt) {
  struct Case {
    const char* templ;
    std::vector<std::string> rows;
    float endX, endY;
    int intoX, intoY;  // the step that puts her on the beam
  } cases[] = {
      {"templates/laser.json", {"#####", "#...#", "#...#", "#P..#", "##L##"}, 2.f, 3.52f, 1, 0},
      {"templates/laser_down.json", {"##L##", "#...#", "#...#", "#P..#", "#####"}, 2.f, 0.48f, 1, 0},
      {"templates/laser_left.json", {"#####", "#...#", "#...L", "#P..#", "#####"}, 0.48f, 2.f, 0, 1},
      {"templates/laser_right.json", {"#####", "#...#", "L...#", "#P..#", "#####"}, 3.52f, 2.f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    LoadAimed(c.rows, "L", c.templ);
    Step(40);
    ASSERT_NE(laser(), nullptr);
    for (const char* line : {"BeamCore", "BeamGlow"}) {
      const wb::Vec3 end = BeamEnd(line);
      EXPECT_NEAR(end.x, c.endX, 1e-3f) << line;
      EXPECT_NEAR(end.y, c.endY, 1e-3f) << line;
    }
    EXPECT_FALSE(Dead());
    Press(c.intoY, c.intoX);  // a step along the beam, beside it
    Step(30);
    EXPECT_FALSE(Dead()) << "beside the beam she lives";
    Press(c.intoX, c.intoY);
    Step(30);
    EXPECT_TRUE(Dead()) << "on the beam's line she dies";
  }
}

}  // namespace
