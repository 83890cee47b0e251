// Laboratory boards for the tests: the solver's legend plus lasers, beam stops, lab walls and pillars, on the real templates.
#pragma once
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "encounters/lab_script.hpp"
#include "encounters/laser_beam.hpp"
#include "platform/animation.hpp"
#include "platform/asset_files.hpp"
#include "platform/render.hpp"
#include "tests/solver_support.hpp"

namespace wbtest {

// The pitches a sound was played at: varied a little around 1 when its first clip is set, else
// always exactly 1.
inline void ExpectPitches(const std::set<float>& pitches, bool varied) {
  ASSERT_FALSE(pitches.empty());
  if (varied) {
    EXPECT_GT(pitches.size(), 1u);
    for (float p : pitches) EXPECT_TRUE(p >= 0.95f && p <= 1.05f) << p;
  } else {
    EXPECT_EQ(pitches, std::set<float>{1.f});
  }
}

// A packaged name for a test fixture file, as a scene names a controller; no engine needed.
inline std::string FixtureName(const std::string& rel) {
  return wb::NameUnderRoot(std::string(WB_TEST_FIXTURES) + "/" + rel, wb::FolderSource::DefaultRoot());
}

// SolverScene's legend, and # a lab wall (it stops beams), E a puzzle laser and R a pattern laser
// (true, false, true; audible) both aiming up, > and < puzzle lasers aiming right and left, f the
// page shade (a row follower that stops beams), F the player with a page shade on her tile, b a
// beam stop, q a pillar of the lab "#Lab", C the machine's core. The player carries the laser
// target. `laser` is laid over both lasers' own.
inline nlohmann::json LabScene(const std::vector<std::string>& rows, int will, const nlohmann::json& objects = nlohmann::json::array(),
                               const nlohmann::json& laser = nlohmann::json::object(), const nlohmann::json& playerExtra = {}) {
  using nlohmann::json;
  json scene = SolverScene(rows, will, objects);
  json& legend = scene["board"]["legend"];
  const json cam = {{"Asset", {{"cam", "#Camera"}}}};
  const json lab = {{"Asset", {{"cam", "#Camera"}, {"labScript", "#Lab"}}}};
  json puzzle = {{"playerScript", "#Player"}, {"audible", true}};
  json pattern = {{"playerScript", "#Player"}, {"mode", 2}, {"laserLoop", {true, false, true}}, {"audible", true}};
  if (laser.is_object()) {
    puzzle.merge_patch(laser);
    pattern.merge_patch(laser);
  }
  legend["#"] = {{"template", "templates/lab_wall.json"}, {"override", cam}};
  legend["b"] = {{"template", "templates/beam_stop.json"}, {"override", cam}};
  legend["q"] = {{"template", "templates/pillar.json"}, {"override", lab}};
  json core = lab;
  core["Asset"]["archMecha"] = true;
  legend["C"] = {{"template", "templates/pillar.json"}, {"id", "Core"}, {"name", "Core"}, {"override", core}};
  legend["E"] = {{"template", "templates/laser.json"}, {"id", "Laser"}, {"override", {{"LaserBeam", puzzle}}}};
  legend[">"] = {{"template", "templates/laser_right.json"}, {"override", {{"LaserBeam", puzzle}}}};
  legend["<"] = {{"template", "templates/laser_left.json"}, {"override", {{"LaserBeam", puzzle}}}};
  legend["f"] = {{"template", "templates/page_shade.json"}, {"override", {{"pusherScript", {{"player", "#Player"}}}}}};
  legend["R"] = {{"template", "templates/laser_pattern.json"}, {"id", "Pattern"}, {"name", "Laser"}, {"override", {{"LaserBeam", pattern}}}};
  json& p = legend["P"];
  p["children"] = json::array({{{"template", "templates/laser_target.json"}}});
  for (auto& [k, v] : playerExtra.items()) p["override"]["Player"][k] = v;
  legend["F"] = json::array({p, legend["f"]});
  return scene;
}

class LabBoard : public SolverBoard {
 protected:
  void LoadLab(const std::vector<std::string>& rows, int will, const nlohmann::json& objects = nlohmann::json::array(),
               const nlohmann::json& laser = nlohmann::json::object(), const nlohmann::json& playerExtra = {}) {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine.reset();
    engine = std::make_unique<wb::Engine>(cfg);
    file = scenes.Write("lab.json", LabScene(rows, will, objects, laser, playerExtra).dump());
    engine->SetBuildList({FromAssets(*engine, file)});
    engine->LoadSceneNow(0);
    wb::solver::Extracted ex = wb::solver::ExtractLevel(engine->world());
    ASSERT_TRUE(ex.level) << ex.error;
    level = *ex.level;
    notes = ex.notes;
  }
  // Objects of that name not destroyed, shown or not (World::Find sees shown ones only).
  std::vector<wb::GameObject*> Copies(const std::string& name) const {
    std::vector<wb::GameObject*> out;
    for (auto& o : engine->world().objects())
      if (o->name == name && !o->destroyed()) out.push_back(o.get());
    return out;
  }
  wb::GameObject* Named(const std::string& name) const {
    std::vector<wb::GameObject*> all = Copies(name);
    return all.empty() ? nullptr : all.front();
  }
  template <class T>
  T* Find(const std::string& path) const {
    wb::GameObject* o = engine->world().Find(path);
    return o ? o->GetComponent<T>() : nullptr;
  }
  wb::LaserBeam* laser() const { return Find<wb::LaserBeam>("Laser"); }
  // Where a drawn line of the laser ends, in the world.
  wb::Vec3 BeamEnd(const std::string& line) const {
    wb::GameObject* o = engine->world().Find("Laser/" + line);
    EXPECT_NE(o, nullptr) << line;
    if (!o) return {};
    auto* r = o->GetComponent<wb::LineRenderer>();
    return o->transform.TransformPoint(r->GetPosition(1));
  }
  double Now() const { return engine->time().time; }
  // Times (game seconds) at which a clip started, in order.
  std::vector<double> SoundTimes(const std::string& clip) const {
    std::vector<double> out;
    for (auto& s : engine->soundRecords())
      if (s.clip == clip) out.push_back(double(s.frame) / 60.0);
    return out;
  }
  bool Dead() const { return player()->frozen; }
  std::vector<std::string> notes;
};

}  // namespace wbtest
