// The shipped story played as a player would: the title, every level solved and talked through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "board/player.hpp"
#include "encounters/laser_beam.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "menus/progress.hpp"
#include "platform/runner.hpp"
#include "tests/test_support.hpp"

namespace {

using nlohmann::json;

// A level won on time (the machine's fight) has a recorded winning play, kept beside the
// fixtures under the scene's own name: scenes/chapter7.json plays recorded/chapter7.moves
// (moves as --moves takes them, '#' lines are comments).
std::string Recorded(const std::string& scene) {
  const std::string stem = std::filesystem::path(scene).stem().string();
  std::ifstream in(std::string(WB_TEST_FIXTURES) + "/recorded/" + stem + ".moves");
  std::string moves, line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') moves += (moves.empty() ? "" : " ") + line;
  return moves;
}

// The build list a player plays: the shipped one, or a fixture folder's (tests/fixtures/standins)
// read in front of the assets, with stand-ins and a scene of its own.
struct Shipped {
  wbtest::TempDir data;
  std::string assets;
  std::vector<std::string> roots;            // where packaged files are looked for, in order
  std::shared_ptr<wb::AssetSource> source;  // null: the assets alone
  std::vector<std::string> scenes;           // build list, as paths inside the assets
  std::vector<bool> standIns;
  explicit Shipped(const std::string& fixture = {}) {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    if (!fixture.empty()) {
      roots = wbtest::RootsUnder(fixture);
      source = wbtest::AssetsUnder(fixture);
      cfg.assets = source;
    }
    wb::Engine probe(cfg);
    assets = probe.config().assetsRoot;
    if (roots.empty()) roots = {assets};
    EXPECT_TRUE(probe.LoadBuildList(probe.AssetPath("build.json")));
    scenes = probe.buildList();
    for (int i = 0; i < int(scenes.size()); ++i) standIns.push_back(probe.IsStandIn(i));
  }
  std::string File(int index) const {
    for (const std::string& root : roots)
      if (std::filesystem::is_regular_file(root + "/" + scenes.at(index))) return root + "/" + scenes.at(index);
    return assets + "/" + scenes.at(index);
  }
  json Goal(int index) const {
    std::ifstream in(File(index));
    json scene = json::parse(in, nullptr, false);
    auto isGoal = [](const json& e) {
      return e.is_object() && (e.value("template", "") == "templates/goal.json" || e.value("piece", "").rfind("goal with", 0) == 0);
    };
    for (auto& [key, entry] : scene["board"]["legend"].items()) {
      const json all = entry.is_array() ? entry : json::array({entry});
      for (const json& e : all)
        if (isGoal(e)) return e["override"]["GoalSprite"];
    }
    // A goal that waits off the board (the machine's stage) comes to her when its fight is over.
    if (scene.contains("objects"))
      for (const json& e : scene["objects"])
        if (isGoal(e)) return e["override"]["GoalSprite"];
    ADD_FAILURE() << File(index) << " has no goal";
    return json::object();
  }
  std::string Solution(int index) const {
    const std::string recorded = Recorded(scenes.at(index));
    if (!recorded.empty()) return recorded;
    wb::solver::Extracted ex = wb::solver::LoadLevelFile(File(index), {}, data.path());
    if (!ex.level) return "";
    EXPECT_TRUE(ex.timed.empty()) << File(index) << ": its win runs on time, so it needs a recorded play in "
                                  << WB_TEST_FIXTURES << "/recorded";
    wb::solver::Solution s = wb::solver::Solve(*ex.level);
    EXPECT_TRUE(s.solved) << File(index);
    return s.MovesText();
  }
};

// The Submit presses and highlight moves that take a goal's dialogue from its first element to
// a step whose outcome is `ending`, with the choice at `pick` (each choice's button taken, in
// order, from the buttons that lead there). Empty when no path leads to `ending`.
std::vector<std::string> PathsTo(const json& goal, int ending) {
  const json& elements = goal["dialogueArray"];
  std::vector<std::string> paths;
  std::function<void(int, std::string, int)> walk = [&](int at, std::string moves, int depth) {
    if (depth > 64 || at < 0 || at >= int(elements.size())) return;
    const json& e = elements[at];
    if (e["talkText"][0] == -1) {
      const json& outs = e["outcome"];
      for (size_t b = 0; b < outs.size() && b <= size_t(goal["maxIndex"].get<int>()); ++b)
        walk(outs[b].get<int>(), moves + std::string(b, 'D') + "S", depth + 1);
      return;
    }
    const int out = e["outcome"][0];
    if (out == ending) {
      paths.push_back(moves + "S");
      return;
    }
    if (out >= 0 && out < 100) walk(out, moves + "S", depth + 1);
    if (out > 1000) walk(out - 1000, moves + "S", depth + 1);  // the same, with the dialogue's music
  };
  walk(0, "", 0);
  return paths;
}

// Plays from a build index with a moves script to the end and records each scene it passes.
struct Playthrough {
  std::vector<int> scenes;
  std::string error;
  int loads = 0;
  int will = -1;
};

Playthrough Play(int sceneIndex, const std::string& moves, const std::string& dataDir,
                 const std::function<void(wb::Engine&)>& atEnd = {}, const std::string& sceneFile = {},
                 std::shared_ptr<wb::AssetSource> assets = {}) {
  Playthrough r;
  wb::ObjectRef player;
  auto look = [&](wb::Engine& e) {
    if (r.scenes.empty() || r.scenes.back() != e.ActiveSceneIndex()) r.scenes.push_back(e.ActiveSceneIndex());
    if (!player) {
      if (wb::Player* p = e.world().FindObjectOfType<wb::Player>()) {
        player = wb::ObjectRef(&p->gameObject());
        ++r.loads;
      }
    }
  };
  r.error = wbtest::RunScript(sceneFile, sceneIndex, moves, dataDir, look, [&](wb::Engine& e) {
    if (atEnd) atEnd(e);
    if (const wb::Player* p = e.world().FindObjectOfType<wb::Player>()) r.will = p->will;
  }, std::move(assets));
  return r;
}

std::string Spaced(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

// From the title's new game through every scene of the list, solving each level and taking its
// winning answer, reading each stand-in on, and home from the last.
void PlayTheList(const Shipped& game) {
  ASSERT_GE(game.scenes.size(), 3u);
  const int last = int(game.scenes.size()) - 1;
  std::vector<std::string> script;
  const auto start = PathsTo(game.Goal(0), 101);
  ASSERT_FALSE(start.empty()) << "the title starts a new game";
  script.push_back(start.front());
  std::vector<int> expected = {0};
  for (int i = 1; i < last; ++i) {
    if (game.standIns[i]) {
      const auto on = PathsTo(game.Goal(i), 104);
      ASSERT_EQ(on.size(), 1u) << game.File(i) << ": a stand-in is read on";
      script.push_back(on.front());
    } else {
      const auto win = PathsTo(game.Goal(i), 777);
      ASSERT_EQ(win.size(), 1u) << game.File(i) << ": exactly one answer wins";
      script.push_back(game.Solution(i));
      script.push_back(win.front());
    }
    expected.push_back(i);
  }
  const auto home = PathsTo(game.Goal(last), 102);
  ASSERT_FALSE(home.empty()) << game.File(last) << ": the last scene leads back to the title";
  script.push_back(home.front());
  expected.push_back(last);
  expected.push_back(0);

  Playthrough r = Play(0, Spaced(script), game.data.path(), {}, {}, game.source);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.scenes, expected) << Spaced(script);
}

TEST(Story, FromTheTitleThroughEveryLevelAndBackHome) {
  Shipped game;
  PlayTheList(game);
}

// The fixture list: chapters to index 4, stand-ins at 5 and 6, a chapter of its own at 7 and the
// intermission last. Chapter III's win leads into the stand-ins, each is read on to the next
// index, and the progress kept is the levels', never a stand-in's.
TEST(Story, StandInsAreReadOnFromTheLevelBeforeToTheOneAfter) {
  Shipped game(std::string(WB_TEST_FIXTURES) + "/standins");
  ASSERT_EQ(game.scenes.size(), 9u);
  ASSERT_EQ(game.standIns, (std::vector<bool>{false, false, false, false, false, true, true, false, false}));
  PlayTheList(game);
  wb::EngineConfig cfg;
  cfg.dataDir = game.data.path();
  cfg.assets = game.source;
  wb::Engine after(cfg);
  ASSERT_TRUE(after.LoadBuildList(after.AssetPath("build.json")));
  const wb::Progress& progress = after.Service<wb::Progress>();
  EXPECT_EQ(progress.furthest(), 7);
  EXPECT_EQ(progress.ContinueTarget(), 7) << "she continues at the last level, past the stand-ins";
}

TEST(Story, EveryWrongAnswerStartsTheLevelAgain) {
  Shipped game;
  const int last = int(game.scenes.size()) - 1;
  int wrong = 0, levels = 0;
  for (int i = 1; i < last; ++i) {
    if (game.standIns[i]) continue;  // read on, nothing to answer
    ++levels;
    const std::string solution = game.Solution(i);
    const auto restarts = PathsTo(game.Goal(i), 666);
    EXPECT_FALSE(restarts.empty()) << game.File(i) << ": a wrong answer restarts";
    for (const std::string& answer : restarts) {
      ++wrong;
      Playthrough r = Play(i, solution + " " + answer, game.data.path());
      EXPECT_EQ(r.error, "") << game.File(i) << " " << answer;
      EXPECT_EQ(r.scenes, std::vector<int>{i}) << game.File(i) << ": the same level, never the next";
      EXPECT_EQ(r.loads, 2) << game.File(i) << " " << answer << ": loaded again";
      wb::solver::Extracted ex = wb::solver::LoadLevelFile(game.File(i), {}, game.data.path());
      ASSERT_TRUE(ex.level);
      EXPECT_EQ(r.will, ex.level->will) << game.File(i) << ": back to the full will";
    }
  }
  EXPECT_GE(wrong, levels) << "each level has a wrong answer";
}

// The test scene of the contacts and the dialogue: every pickup and hazard on the way in, then
// two goals that use every outcome and mark between them.
TEST(Story, TheEncounterSceneTakesEveryContactAndEndsThroughBothGoals) {
  Shipped game;
  const std::string file = game.assets + "/scenes/test_encounter.json";
  wb::solver::Extracted ex = wb::solver::LoadLevelFile(file, {}, game.data.path());
  ASSERT_TRUE(ex.level) << ex.error;
  const wb::solver::Solution s = wb::solver::Solve(*ex.level);
  ASSERT_TRUE(s.solved);
  const json scene = wbtest::PackagedJson(game.assets, "scenes/test_encounter.json");
  const json& goalA = scene["board"]["legend"]["G"]["override"]["GoalSprite"];
  json goalB;
  for (const json& o : scene["objects"])
    if (o.value("id", "") == "GoalB") goalB = o["override"]["GoalSprite"];
  const auto handOver = PathsTo(goalA, 888);
  const auto win = PathsTo(goalB, 777);
  const auto doom = PathsTo(goalB, 666);
  ASSERT_EQ(handOver.size(), 2u) << "both answers of the first goal lead on";
  ASSERT_EQ(win.size(), 2u);
  ASSERT_EQ(doom.size(), 1u);

  // Right after the last confirm: the board shows what the walk did, the ending goal has lifted
  // her a tile, and the victory is under way.
  const std::string moves = s.MovesText() + " " + handOver[0] + " " + win[0];
  Playthrough r = Play(0, moves, game.data.path(), [&](wb::Engine& e) {
    const wb::Player* p = e.world().FindObjectOfType<wb::Player>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->keyMaster);
    EXPECT_FALSE(p->armored) << "the skull broke the armour";
    EXPECT_EQ(p->nextHeart, 1) << "the chain took a heart";
    EXPECT_TRUE(p->unMenuable) << "the victory has begun";
    const wb::GameObject* b = e.world().Find("GoalB");
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->transform.position().x, p->transform().position().x, 0.01) << "the second goal took the first one's place";
    EXPECT_NEAR(p->transform().position().y, b->transform.position().y + 1, 0.01) << "the ending goal lifts her";
  }, file);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.scenes, std::vector<int>{-1});

  // Given time, the door closes and the next scene comes (the title, for a scene run on its own).
  r = Play(0, moves + " w300", game.data.path(), {}, file);
  EXPECT_EQ(r.scenes, (std::vector<int>{-1, 0}));
  // The ominous key restarts it.
  r = Play(0, s.MovesText() + " " + handOver[1] + " " + doom[0], game.data.path(), {}, file);
  EXPECT_EQ(r.scenes, std::vector<int>{-1});
  EXPECT_EQ(r.loads, 2);
}

// The machine's stage, played alone from its index with the recorded play: three phases of hits
// and the kill, with her alive throughout, then the goal comes to her and its winning answer
// leads on to the next scene.
TEST(Story, TheRecordedPlayBeatsTheMachineInThreePhases) {
  Shipped game;
  int machine = -1;
  for (int i = 0; i < int(game.scenes.size()); ++i)
    if (game.scenes[i] == "scenes/chapter7.json") machine = i;
  ASSERT_EQ(machine, 8);
  const std::string play = Recorded(game.scenes[machine]);
  ASSERT_FALSE(play.empty());
  // The last phase drives both pumps into overdrive, and the kill breaks them.
  bool overdrive = true;
  const std::string phase3 = wbtest::RunScript({}, machine, play, game.data.path(), [&](wb::Engine& e) {
    const wb::Manager* m = wb::Manager::instance();
    if (!m || m->AMDphase != 3) return;
    for (const char* pump : {"PumpR", "PumpL"})
      if (const wb::GameObject* o = e.world().Find(pump); o && o->GetComponent<wb::Animator>()->CurrentStateName() == "Pumping")
        overdrive = overdrive && e.world().Find("Loop")->GetComponent<wb::Animator>()->CurrentStateName() == "Phase3";
  });
  EXPECT_EQ(phase3, "");
  EXPECT_TRUE(overdrive) << "a pump went back to its plain pumping in the last phase";
  int highest = 0;
  std::string loopAtEnd;
  Playthrough r = Play(machine, play + " w400", game.data.path(), [&](wb::Engine& e) {
    if (wb::Manager* m = wb::Manager::instance()) highest = m->AMDphase;
    if (wb::GameObject* loop = e.world().Find("Loop")) loopAtEnd = loop->GetComponent<wb::Animator>()->CurrentStateName();
    const wb::Player* p = e.world().FindObjectOfType<wb::Player>();
    const wb::GameObject* goal = e.world().Find("Goal");
    ASSERT_TRUE(p && goal);
    EXPECT_TRUE(p->frozen) << "the dialogue holds her";
    EXPECT_FALSE(p->protection) << "nothing hit her";
    EXPECT_EQ(goal->transform.position(), p->transform().position()) << "the goal came to her";
    for (const char* pump : {"PumpR", "PumpL"})
      EXPECT_EQ(e.world().Find(pump)->GetComponent<wb::Animator>()->CurrentStateName(), "Broken") << pump;
  });
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.loads, 1) << "she never died on the way";
  EXPECT_EQ(highest, 3);
  EXPECT_EQ(loopAtEnd, "Over") << "the kill closed the fight";

  const auto win = PathsTo(game.Goal(machine), 777);
  ASSERT_EQ(win.size(), 1u);
  r = Play(machine, play + " " + win.front() + " w200", game.data.path());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.scenes, (std::vector<int>{machine, machine + 1}));
}

// Standing still loses: on the core's tile below the machine a bomb gets her, one row lower the
// first laser volley does. The stage comes back at the phase she reached, with the core shut away.
TEST(Story, TheMachineCanBeLostToABombOrALaser) {
  Shipped game;
  const struct {
    const char* name;
    const char* moves;  // from the start: up to the first hit, then wait where she stands
    bool bomb;
  } cases[] = {{"a bomb at the core", "R R R U U w200", true}, {"a laser in the bottom row", "R R R U U D w240", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool died = false, byBomb = false, byLaser = false;
    int phaseAfter = -1;
    bool coreShown = true, socketShown = false;
    std::string loopAfter;
    wb::ObjectRef firstPlayer, player;
    int loads = 0, sinceReload = 0;
    const std::string error = wbtest::RunScript({}, 8, std::string(c.moves) + " w200", game.data.path(), [&](wb::Engine& e) {
      wb::Player* p = e.world().FindObjectOfType<wb::Player>();
      if (!p) return;
      if (!player) {
        player = wb::ObjectRef(&p->gameObject());
        ++loads;
      }
      if (!firstPlayer) firstPlayer = player;
      // A second after the stage came back.
      if (loads == 2 && ++sinceReload == 60) {
        if (wb::Manager* m = wb::Manager::instance()) phaseAfter = m->AMDphase;
        coreShown = e.world().Find("Core") != nullptr;
        socketShown = e.world().Find("Loop/Socket") != nullptr;
        if (wb::GameObject* loop = e.world().Find("Loop")) loopAfter = loop->GetComponent<wb::Animator>()->CurrentStateName();
      }
      if (firstPlayer.get() == &p->gameObject() && p->protection && !died) {
        died = true;
        const wb::Vec3 at = p->transform().position();
        for (auto& o : e.world().objects()) {
          if (o->destroyed() || !o->activeInHierarchy()) continue;
          const wb::Vec3 q = o->transform.position();
          if (o->name == "Blast" && o->tag == "skull" && std::abs(q.x - at.x) < 0.5f && std::abs(q.y - at.y) < 0.5f) byBomb = true;
          if (const wb::LaserBeam* l = o->GetComponent<wb::LaserBeam>()) {
            const wb::Vec2 from = l->RayOrigin(), d = l->RayDirection();
            const bool inLine = d.x == 0 ? std::abs(from.x - at.x) < 0.5f : std::abs(from.y - at.y) < 0.5f;
            if (inLine && o->GetComponent<wb::Animator>()->CurrentStateName() == "Shot") byLaser = true;
          }
        }
      }
    });
    EXPECT_EQ(error, "");
    ASSERT_TRUE(died);
    EXPECT_EQ(byBomb, c.bomb);
    EXPECT_EQ(byLaser, !c.bomb);
    EXPECT_EQ(loads, 2) << "the stage is loaded again";
    EXPECT_EQ(phaseAfter, 1) << "the fight goes on at the phase she reached";
    EXPECT_FALSE(coreShown);
    EXPECT_TRUE(socketShown);
    EXPECT_EQ(loopAfter.rfind("Loop1", 0), 0u) << loopAfter;
  }
}

// The pause menu's skip ends the fight at once, before a single hit: the machine goes down and
// Klaxon comes to her, and the winning answer still leads on.
TEST(Story, ThePauseMenusSkipHandsTheMachineStageToItsDialogue) {
  Shipped game;
  const auto win = PathsTo(game.Goal(8), 777);
  ASSERT_EQ(win.size(), 1u);
  int phase = -1;
  Playthrough r = Play(8, "R C D S w400", game.data.path(), [&](wb::Engine& e) {
    const wb::Player* p = e.world().FindObjectOfType<wb::Player>();
    const wb::GameObject* goal = e.world().Find("Goal");
    ASSERT_TRUE(p && goal);
    EXPECT_EQ(goal->transform.position(), p->transform().position());
    EXPECT_EQ(e.world().Find("Core"), nullptr) << "the skip put the heart away";
    if (wb::Manager* m = wb::Manager::instance()) phase = m->AMDphase;
  });
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(phase, 0);
  r = Play(8, "R C D S " + win.front() + " w200", game.data.path());
  EXPECT_EQ(r.scenes, (std::vector<int>{8, 9}));
}

// Through the whole recorded fight the heart and the socket that stands in for it take turns on
// one tile, never both at once, and the heart never comes out where she stands.
TEST(Story, TheMachinesHeartAndItsSocketNeverShareTheTile) {
  Shipped game;
  int both = 0, onHer = 0, heartFrames = 0, socketFrames = 0;
  const std::string error = wbtest::RunScript({}, 8, Recorded("scenes/chapter7.json"), game.data.path(), [&](wb::Engine& e) {
    const wb::GameObject* core = e.world().Find("Core");
    const bool socket = e.world().Find("Loop/Socket") != nullptr;
    heartFrames += core != nullptr;
    socketFrames += socket;
    both += core && socket;
    if (const wb::Player* p = e.world().FindObjectOfType<wb::Player>(); p && core) {
      const wb::Vec3 a = p->transform().position(), b = core->transform.position();
      onHer += std::abs(a.x - b.x) < 0.5f && std::abs(a.y - b.y) < 0.5f;
    }
  });
  EXPECT_EQ(error, "");
  EXPECT_GT(heartFrames, 0);
  EXPECT_GT(socketFrames, 0);
  EXPECT_EQ(both, 0);
  EXPECT_EQ(onHer, 0);
}

}  // namespace
