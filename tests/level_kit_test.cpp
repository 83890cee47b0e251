// The level kit: levels built on the shared base, their overrides and pieces, and bad bases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board/asset.hpp"
#include "board/player.hpp"
#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "dialogue/goal_sprite.hpp"
#include "effects/camera_shake.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "platform/audio.hpp"
#include "platform/camera.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using nlohmann::json;
using wbtest::EngineTest;

namespace {

// Fixture for scenes written as JSON inside the tests; the engine and the temporary files come
// from EngineTest. Write gives back a name that another scene can put under "base", while
// LoadError and the direct loads hand the engine the file's own path.
class LevelKit : public EngineTest {
 protected:
  // A scene file of the test's, named as scene files name packaged files.
  std::string Write(const std::string& name, const json& j) { return wbtest::FromAssets(*engine, files.Write(name, j.dump())); }

  // The message of a scene that must not load; the world is left empty.
  std::string LoadError(const std::string& name, const json& j) {
    // Cases reuse one file name with new contents, so whatever JSON the engine holds from an
    // earlier load has to go first, or a case could be judged on the text of the one before it.
    engine->jsons().Clear();
    try {
      engine->LoadSceneFileNow(files.Write(name, j.dump()));
    } catch (const SceneError& e) {
      // The kit's base brings a Camera, so finding one here would mean objects were made before
      // the error stopped the load.
      EXPECT_EQ(engine->world().Find("Camera"), nullptr) << "no half scene is left behind";
      return e.what();
    }
    // Reached only if nothing was thrown. ADD_FAILURE does not end the test, and the empty string
    // then fails the caller's substring checks as well.
    ADD_FAILURE() << name << " loaded";
    return "";
  }
};

// A fresh value on each call, so a test may alter its copy freely. The middle row "#P^G#" reads
// wall, player, spikes, goal, wall from left to right, and the counts the tests expect follow from
// it: one "^" means one trap.
json ShortLevel() {
  return json::parse(R"({
    "name": "Short",
    "base": "levels/level.json",
    "override": { "Camera": { "CameraShake": { "levelTrack": "music/title.ogg" } } },
    "board": {
      "origin": [-2, 0],
      "rows": [ "#####", "#P^G#", "#####" ],
      "legend": {
        "#": "templates/wall.json",
        "^": "templates/spikes.json",
        "P": { "template": "templates/player.json", "override": { "Player": { "will": 5, "door": null } } },
        "G": { "template": "templates/goal.json", "piece": "goal with three answers", "id": "Goal",
               "override": { "GoalSprite": { "txtDir": "local/sample_level.json", "maxIndex": 2,
                                              "demonLanding": "#Dialogue/BgMask/Panel" } } }
      }
    }
  })");
}

}  // namespace

// The sample level is written the way "Adding a level" shows: its board and its own lines only.
TEST(LevelKitSample, TheShortFormLevelPlaysToItsWinAndOnToTheTitle) {
  // Declared ahead of the probe engine and so destroyed after it: the directory outlives the
  // engine that uses it. The scripted run further down shares it.
  wbtest::TempDir data;
  wb::EngineConfig cfg;
  cfg.dataDir = data.path();
  // This engine only turns the packaged scene name into a path that the solver and the script
  // runner can open.
  wb::Engine probe(cfg);
  const std::string file = probe.AssetPath("scenes/sample_level.json");
  solver::Extracted ex = solver::LoadLevelFile(file, {}, data.path());
  ASSERT_TRUE(ex.level) << ex.error;
  // The moves come from the solver, not from a fixed string, so the sample's board can change
  // without this test being edited, as long as it stays solvable.
  const solver::Solution s = solver::Solve(*ex.level);
  ASSERT_TRUE(s.solved);

  std::vector<int> scenes;
  std::vector<std::string> log;
  // Two lines, the first answer, its reply; then long enough for the victory to leave the level.
  const std::string error = wbtest::RunScript(file, -1, s.MovesText() + " SSSS w400", data.path(), [&](wb::Engine& e) {
    // Notes an index only when it differs from the last one noted: frames seeing -1, -1, 0, 0
    // leave {-1, 0}. The level is run from its file, not by build index, and shows as -1.
    if (scenes.empty() || scenes.back() != e.ActiveSceneIndex()) scenes.push_back(e.ActiveSceneIndex());
    // The engine's records are copied whole on each call, so clearing first leaves the list as the
    // last call saw it instead of a pile of repeats.
    log.clear();
    for (const LogRecord& l : e.logRecords()) log.push_back(l.line);
  });
  EXPECT_EQ(error, "");
  EXPECT_EQ(scenes, (std::vector<int>{-1, 0})) << "the first answer wins: the door closes and the next scene, the title, loads";
  for (const std::string& l : log) EXPECT_EQ(l.find("scenes/sample_level.json"), std::string::npos) << l;
}

// What the base gives a level: its objects by id, its camera changed in place, its pieces wired.
TEST_F(LevelKit, ALevelReachesTheBaseByIdOverridesItAndGetsThePiecesWired) {
  engine->jsons().Clear();
  engine->LoadSceneFileNow(files.Write("short.json", ShortLevel().dump()));
  World& w = engine->world();
  GameObject* camera = w.Find("Camera");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetComponent<CameraShake>()->levelTrack.path, "music/title.ogg") << "the level's own track";
  // The level's override names only CameraShake on this object; the Camera component beside it
  // must keep what the base wrote.
  EXPECT_FLOAT_EQ(camera->GetComponent<Camera>()->orthographicSize, 5.4f) << "the base's size stays";

  const Player* p = w.FindObjectOfType<Player>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->will, 5);
  EXPECT_EQ(p->cam.get(), camera->GetComponent<CameraShake>());
  EXPECT_EQ(p->spikeParent.get(), w.Find("Spikes")) << "the player piece's wiring";
  EXPECT_FALSE(p->door.get()) << "a null takes the piece's door away";
  // One "^" in the rows, so exactly one child. The trap hangs under Spikes, not under Board.
  EXPECT_EQ(w.Find("Spikes")->children().size(), 1u) << "the spikes piece puts traps under Spikes";
  // Tiles without an Asset are passed over; each one that has it must point at the same
  // CameraShake as the player does.
  for (GameObject* tile : w.Find("Board")->children())
    if (const Asset* a = tile->GetComponent<Asset>()) {
      EXPECT_EQ(a->cam.get(), camera->GetComponent<CameraShake>()) << tile->Path();
    }

  const GoalSprite* g = w.FindObjectOfType<GoalSprite>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->buttonAnimatorArray.size(), 3u) << "the piece it names";
  EXPECT_EQ(g->txtDir, "local/sample_level.json");
  EXPECT_EQ(g->bgMask.get(), w.Find("DialogueScreen/BgMask"));
  // The level wrote "#Dialogue/BgMask/Panel", yet the world knows the object as
  // DialogueScreen/BgMask/Panel: the part after "#" is an id, not a name, and the rest is the path
  // below that object.
  EXPECT_EQ(g->demonLanding.get(), w.Find("DialogueScreen/BgMask/Panel")) << "the level's own reference into the base";
  EXPECT_EQ(g->playerScript.get(), p);
}

// A base on a base: every layer's objects are one scene, and each layer may change the one below.
TEST_F(LevelKit, ABaseMayStandOnABase) {
  json level = ShortLevel();
  // The middle layer of three: levels/level.json lies below it and the level above. It overrides
  // the camera, adds an object and changes a piece, and each of these is checked at the end.
  level["base"] = Write("stage.json", json::parse(R"({
    "base": "levels/level.json",
    "override": { "Camera": { "Camera": { "orthographicSize": 7 } } },
    "objects": [ { "name": "Lamp", "id": "Lamp" } ],
    "pieces": { "templates/stone.json": { "name": "Boulder" } }
  })"));
  // Lamp exists only in the middle layer, so this reference has to reach an object that neither
  // the level nor the lowest base declares.
  level["board"]["legend"]["G"]["override"]["GoalSprite"]["demonLanding"] = "#Lamp";
  // The stone takes the place of the spikes in the row. Its legend entry is a bare template path,
  // so the name Boulder can only come from the stage's "pieces".
  level["board"]["rows"] = {"#####", "#PoG#", "#####"};
  level["board"]["legend"]["o"] = "templates/stone.json";
  engine->jsons().Clear();
  engine->LoadSceneFileNow(files.Write("on_stage.json", level.dump()));
  World& w = engine->world();
  ASSERT_NE(w.Find("Lamp"), nullptr);
  EXPECT_EQ(w.FindObjectOfType<GoalSprite>()->demonLanding.get(), w.Find("Lamp"));
  EXPECT_FLOAT_EQ(w.Find("Camera")->GetComponent<Camera>()->orthographicSize, 7.f) << "the middle layer's size";
  // Both layers override the same Camera object but different components, and neither change may
  // push out the other.
  EXPECT_EQ(w.Find("Camera")->GetComponent<CameraShake>()->levelTrack.path, "music/title.ogg") << "the level's track";
  EXPECT_NE(w.Find("Board/Boulder"), nullptr) << "the middle layer's piece";
  // Neither the stage nor the level lists a Manager, so finding one shows that the lowest layer
  // arrived too.
  EXPECT_NE(w.Find("Manager"), nullptr);
}

// The layer nearest the level decides: first the level's own "undo", then its base's, and true if
// neither has one. With false in the stage and true in the level the result is true.
TEST_F(LevelKit, UndoIsOnUnlessTheLevelOrABaseSaysOtherwise) {
  struct Case {
    const char* what;
    json stage, level;  // "undo" of the middle layer and of the level; null leaves it out
    bool undo;
  };
  const Case cases[] = {
      {"neither says", nullptr, nullptr, true},
      {"the base says false", false, nullptr, false},
      {"the level says false", nullptr, false, false},
      {"the level overrules its base", false, true, true},
      {"the level's false over a base's true", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json stage = {{"base", "levels/level.json"}};
    // A null in the table leaves the key out altogether; it is not written to the file as null.
    if (!c.stage.is_null()) stage["undo"] = c.stage;
    json level = ShortLevel();
    level["base"] = Write("undo_stage.json", stage);
    if (!c.level.is_null()) level["undo"] = c.level;
    engine->jsons().Clear();
    engine->LoadSceneFileNow(files.Write("undo_level.json", level.dump()));
    EXPECT_EQ(engine->ActiveSceneUndoable(), c.undo);
  }
}

// Each bad base or override is one message naming the file and the place.
TEST_F(LevelKit, BadBasesAndOverridesAreToldNamingTheFileAndThePlace) {
  // The loop needs both names before either file is complete, so loop_a is first written empty to
  // get its name and then written again with loop_b as its base.
  const std::string loopA = Write("loop_a.json", json::object());
  const std::string loopB = Write("loop_b.json", {{"base", loopA}});
  Write("loop_a.json", {{"base", loopB}});
  // Written as raw text, because dumping a json value can only produce valid JSON.
  files.Write("broken.json", "{ \"objects\": [ ");
  const std::string broken = wbtest::FromAssets(*engine, files.path() + "/broken.json");
  // The fault lies in the base while the level on top is sound, so the message has to name this
  // file and not level.json.
  const std::string badRef = Write("bad_ref.json", json::parse(R"({ "objects": [
      { "template": "templates/goal.json", "name": "Lamp", "override": { "GoalSprite": { "demonLanding": "#Nowhere" } } } ] })"));

  struct Case {
    const char* what;
    json level;
    std::vector<std::string> said;  // every piece must be in the message
  };
  // For cases whose base is good and whose added keys alone are wrong.
  auto based = [](json extra) {
    json j = {{"base", "levels/level.json"}};
    j.update(extra);
    return j;
  };
  // The expected text names the file where the fault is written. For the loop, level.json leads to
  // loop_a, loop_a to loop_b, and loop_b back to loop_a, so loop_b.json is the one named.
  const std::vector<Case> cases = {
      {"a missing base", {{"base", "levels/nope.json"}}, {"level.json: base 'levels/nope.json'", "cannot be opened"}},
      {"a base that is not JSON", {{"base", broken}}, {"level.json: base '" + broken + "'", "not valid JSON"}},
      {"a base that is not a path", {{"base", 3}}, {"level.json: \"base\" must be a scene path"}},
      {"a base of itself", {{"base", "LOOP_SELF"}}, {"leads back to itself"}},
      {"bases in a loop", {{"base", loopA}}, {"loop_b.json: base '" + loopA + "' leads back to itself", loopA + " -> " + loopB}},
      {"an override of an id the base lacks", based({{"override", {{"Camra", {{"Camera", {{"orthographicSize", 3}}}}}}}}),
       {"level.json: override 'Camra': the base has no object 'Camra'"}},
      {"an override of a field the object lacks", based({{"override", {{"Camera", {{"CameraShake", {{"volume", 3}}}}}}}}),
       {"level.json: override 'Camera', CameraShake: unknown field 'volume'"}},
      {"an override without a base", {{"override", {{"Camera", json::object()}}}}, {"level.json: override: a scene without a \"base\""}},
      {"an id the base already has", based({{"objects", {{{"name", "Cam"}, {"id", "Camera"}}}}}),
       {"level.json: object 'Cam': id 'Camera' is used twice"}},
      {"a piece the kit lacks", based({{"objects", {{{"template", "templates/goal.json"}, {"piece", "goal with nine answers"}}}}}),
       {"level.json: object: no piece 'goal with nine answers' in the kit"}},
      {"a piece that is not an object", based({{"pieces", {{"templates/wall.json", "templates/stone.json"}}}}),
       {"level.json: piece 'templates/wall.json': expected an object"}},
      {"a broken reference in the base", {{"base", badRef}}, {badRef + ": object 'Lamp', GoalSprite.demonLanding: no object '#Nowhere'"}},
      {"an unknown key", based({{"bases", json::array()}}), {"level.json: unknown key 'bases'"}},
  };
  // A copy, since the marker LOOP_SELF may be replaced in it.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    // A level that is its own base needs its own name. Writing an empty level.json yields that
    // name, and LoadError then writes the real content over the same file. Asking for "base" with
    // a json default keeps the row whose base is a number from throwing here.
    if (c.level.value("base", json()) == "LOOP_SELF") c.level["base"] = Write("level.json", json::object());
    const std::string message = LoadError("level.json", c.level);
    for (const std::string& s : c.said) EXPECT_NE(message.find(s), std::string::npos) << message << "\n  wants: " << s;
  }
}

// The title's camera resets the machine boss's phase and restarts the hum silently, each time
// the title is entered; a level's camera leaves them alone.
TEST(TitleCamera, EnteringTheTitleResetsTheMachinePhaseAndMutesTheHum) {
  wbtest::TempDir data;
  wb::EngineConfig cfg;
  cfg.dataDir = data.path();
  cfg.headless = true;
  wb::Engine engine(cfg);
  // Scenes are loaded by index below, and the indexes refer to this list.
  ASSERT_TRUE(engine.LoadBuildList(engine.AssetPath("build.json")));
  engine.LoadSceneNow(1);
  wbtest::Frames(engine, 2);
  Manager* m = Manager::instance();
  ASSERT_NE(m, nullptr);
  // Set by hand to values the title must change, so the checks after scene 0 cannot pass merely
  // because nothing ever touched them.
  m->AMDphase = 3;
  m->amdStatus = true;
  engine.LoadSceneNow(2);
  wbtest::Frames(engine, 2);
  EXPECT_EQ(m->AMDphase, 3) << "a level keeps the phase";

  engine.LoadSceneNow(0);
  wbtest::Frames(engine, 2);
  // An ASSERT because m is read through afterwards: had the manager been replaced by the load, the
  // pointer would be stale.
  ASSERT_EQ(Manager::instance(), m) << "the manager lives on";
  EXPECT_EQ(m->AMDphase, 0);
  EXPECT_FALSE(m->amdStatus);
  AudioSource* hum = m->sinLoopSource.get();
  ASSERT_NE(hum, nullptr);
  EXPECT_EQ(hum->clip.path, m->sinLoopTrack.path);
  EXPECT_TRUE(hum->mute) << "restarted silently";
}
