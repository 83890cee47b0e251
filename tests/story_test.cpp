// The shipped story played as a player would: the title, every level solved and talked through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "board/player.hpp"
#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "manager/manager.hpp"
#include "menus/progress.hpp"
#include "menus/widget_script.hpp"
#include "platform/settings.hpp"
#include "platform/runner.hpp"
#include "tests/test_support.hpp"

namespace {

using nlohmann::json;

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
    for (auto& [key, entry] : scene["board"]["legend"].items()) {
      const json all = entry.is_array() ? entry : json::array({entry});
      for (const json& e : all)
        if (e.is_object() && (e.value("template", "") == "templates/goal.json" ||
                              e.value("piece", "").rfind("goal with", 0) == 0))
          return e["override"]["GoalSprite"];
    }
    ADD_FAILURE() << File(index) << " has no goal";
    return json::object();
  }
  // The goal that takes over when `goal`'s dialogue hands on (outcome 888), or null.
  json Next(int index, const json& goal) const {
    const std::string id = goal.value("nextDialogue", "");
    if (id.size() < 2) return nullptr;
    std::ifstream in(File(index));
    const json scene = json::parse(in, nullptr, false);
    for (const json& o : scene.value("objects", json::array()))
      if (o.value("id", "") == id.substr(1)) return o["override"]["GoalSprite"];
    ADD_FAILURE() << File(index) << " has no goal " << id;
    return nullptr;
  }
  std::string Solution(int index) const {
    wb::solver::Extracted ex = wb::solver::LoadLevelFile(File(index), {}, data.path());
    if (!ex.level) return "";
    wb::solver::Solution s = wb::solver::Solve(*ex.level);
    EXPECT_TRUE(s.solved) << File(index);
    return s.MovesText();
  }
};

// The Submit presses and highlight moves that take a goal's dialogue from its first element to
// a step whose outcome is `ending`, with the choice at `pick` (each choice's button taken, in
// order, from the buttons that lead there). Empty when no path leads to `ending`.
// A hand-over (888) goes on in `next`, the goal that follows, from its first element.
std::vector<std::string> PathsTo(const json& goal, int ending, const json& next = nullptr) {
  std::vector<std::string> paths;
  std::function<void(const json&, int, std::string, int)> walkIn = [&](const json& g, int at, std::string moves,
                                                                      int depth) {
    const json& elements = g["dialogueArray"];
    auto walk = [&](int to, std::string m, int d) { walkIn(g, to, std::move(m), d); };
    if (depth > 64 || at < 0 || at >= int(elements.size())) return;
    const json& e = elements[at];
    if (e["talkText"][0] == -1) {
      const json& outs = e["outcome"];
      for (size_t b = 0; b < outs.size() && b <= size_t(g["maxIndex"].get<int>()); ++b)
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
    if (out == 888 && &g == &goal && next.is_object()) walkIn(next, 0, moves + "S", depth + 1);
  };
  walkIn(goal, 0, "", 0);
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

// One scene played to its way out: the board solved, then the answer that wins (777), leads on
// (104) or leads home (102), the first of these it has; a stand-in is read on. True when it
// went home.
bool PlayScene(const Shipped& game, int i, std::vector<std::string>& script) {
  const json goal = game.Goal(i);
  const json next = game.Next(i, goal);
  if (game.standIns[i]) {
    const auto on = PathsTo(goal, 104);
    EXPECT_EQ(on.size(), 1u) << game.File(i) << ": a stand-in is read on";
    if (!on.empty()) script.push_back(on.front());
    return false;
  }
  for (int ending : {777, 104, 102}) {
    const auto way = PathsTo(goal, ending, next);
    if (way.empty()) continue;
    if (ending == 777) EXPECT_EQ(way.size(), 1u) << game.File(i) << ": exactly one answer wins";
    script.push_back(game.Solution(i));
    script.push_back(way.front());
    return ending == 102;
  }
  ADD_FAILURE() << game.File(i) << ": no way out of its dialogue";
  return true;
}

// From the title's new game through every scene of the story, solving each level and taking its
// winning answer and reading each stand-in on, home from the scene that leads there; then, when
// the list has it, into the bonus chapter from the chapter select's bonus entry, through it to
// the last scene and home again.
void PlayTheList(const Shipped& game) {
  ASSERT_GE(game.scenes.size(), 3u);
  const int last = int(game.scenes.size()) - 1;
  std::vector<std::string> script;
  const auto start = PathsTo(game.Goal(0), 101);
  ASSERT_FALSE(start.empty()) << "the title starts a new game";
  script.push_back(start.front());
  std::vector<int> expected = {0};
  int i = 1;
  for (bool home = false; !home; ++i) {
    ASSERT_LE(i, last) << "the story leads home before the end of the list";
    home = PlayScene(game, i, script);
    expected.push_back(i);
  }
  expected.push_back(0);
  constexpr int kBonus = 20;
  if (last >= kBonus && !game.standIns[kBonus]) {
    // Back at the title with a level to go back to, she is asked to continue; the button beside
    // it opens the chapter select, and left from its first entry is the bonus one.
    const json title = game.Goal(0);
    const json& asks = title["dialogueArray"][title.value("continueStep", 0)];
    const auto button = std::find(asks["outcome"].begin(), asks["outcome"].end(), 101);
    ASSERT_NE(button, asks["outcome"].end()) << "the continue choice offers the chapter select";
    script.push_back(std::string(button - asks["outcome"].begin(), 'D') + "S L S");
    for (i = kBonus; i <= last; ++i) {
      const bool home = PlayScene(game, i, script);
      expected.push_back(i);
      EXPECT_EQ(home, i == last) << game.File(i) << ": the bonus chapter goes home from its last scene only";
      if (home) break;
    }
    expected.push_back(0);
  } else {
    EXPECT_EQ(i - 1, last) << "without the bonus chapter, the story's way home is the last scene";
  }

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
  for (int i = 1; i <= last; ++i) {
    if (game.standIns[i]) continue;  // read on, nothing to answer
    const json goal = game.Goal(i);
    const json next = game.Next(i, goal);
    // The scenes between the levels (the intermission, the bonus chapter's way in) ask nothing.
    if (PathsTo(goal, 777, next).empty() && PathsTo(goal, 666, next).empty()) continue;
    ++levels;
    const std::string solution = game.Solution(i);
    const auto restarts = PathsTo(goal, 666, next);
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

// Chapter IV teaches armour: its win spends armour on skulls more than once, and with only the
// first pickup left (the lesson's, by the door) the goal is out of reach: no walk around the
// later skulls skips the test.
TEST(Story, ChapterFourIsWonOnlyByWearingArmourPastItsSkulls) {
  Shipped game;
  const auto at = std::find(game.scenes.begin(), game.scenes.end(), "scenes/chapter4.json");
  ASSERT_NE(at, game.scenes.end());
  wb::solver::Extracted ex = wb::solver::LoadLevelFile(game.File(int(at - game.scenes.begin())), {}, game.data.path());
  ASSERT_TRUE(ex.level) << ex.error;
  const wb::solver::Solution s = wb::solver::Solve(*ex.level);
  ASSERT_TRUE(s.solved);
  wb::solver::Rules rules(*ex.level);
  wb::solver::State state = rules.Initial();
  int breaks = 0;
  for (wb::solver::Dir d : s.moves) {
    const bool wore = state.armored;
    rules.Play(state, d);
    breaks += wore && !state.armored;
  }
  EXPECT_GE(breaks, 2) << s.MovesText();

  wb::solver::Level bare = *ex.level;
  const auto far = [&](const wb::solver::Level::Area& a) {
    const int c = a.cells.at(0);
    return std::abs(bare.X(c) - bare.X(bare.player)) + std::abs(bare.Y(c) - bare.Y(bare.player));
  };
  std::sort(bare.armors.begin(), bare.armors.end(), [&](const auto& a, const auto& b) { return far(a) < far(b); });
  ASSERT_GE(bare.armors.size(), 2u);
  bare.armors.resize(1);
  const wb::solver::Solution without = wb::solver::Solve(bare);
  EXPECT_TRUE(without.exhausted);
  EXPECT_FALSE(without.solved) << without.MovesText();
}

// Each demon's line brings the demon's voice once: the speaker is made anew for every line it
// says, and its voice must neither repeat nor fall silent. Walked on the winning answer, which
// passes every line of the demon's on that path, up to its win or its hand-over to the goal after.
TEST(Story, EachDemonsVoiceSoundsOnceForEachOfItsLines) {
  Shipped game;
  const struct {
    const char* scene;
    const char* speaker;
    const char* voice;
    int ending;  // how the winning path leaves the demon's own goal
  } demons[] = {{"scenes/chapter4.json", "templates/speakers/gorget.json", "sfx/voice_gorget.ogg", 777},
                {"scenes/bonus1.json", "templates/speakers/sleet.json", "sfx/voice_sleet.ogg", 888}};
  for (const auto& d : demons) {
    SCOPED_TRACE(d.scene);
    const int index = int(std::find(game.scenes.begin(), game.scenes.end(), d.scene) - game.scenes.begin());
    ASSERT_LT(index, int(game.scenes.size()));
    const json goal = game.Goal(index);
    const json next = game.Next(index, goal);
    const auto own = PathsTo(goal, d.ending);
    ASSERT_EQ(own.size(), 1u);
    // Its lines on the way: the elements the winning presses pass that bring its speaker.
    const size_t pick = std::count(own.front().begin(), own.front().end(), 'D');  // its one choice
    int lines = 0;
    for (int at = 0, presses = 0;; ++presses) {
      const json& e = goal["dialogueArray"][at];
      lines += e.value("newChara", "") == d.speaker;
      const int out = e["outcome"][e["talkText"][0] == -1 ? pick : 0].get<int>();
      if (out == d.ending) break;
      at = out > 1000 ? out - 1000 : out;
      ASSERT_LT(presses, 64);
    }
    ASSERT_GE(lines, 4);
    const auto win = d.ending == 888 ? PathsTo(goal, 102, next) : own;
    ASSERT_EQ(win.size(), 1u);
    // The run keeps its sound records only when it is to write a dump.
    wb::RunOptions o;
    o.headless = true;
    o.sceneIndex = index;
    o.moves = game.Solution(index) + " " + win.front();
    o.dataDir = game.data.path();
    o.dumpPath = game.data.path() + "/dump.json";
    wb::Runner runner(o);
    ASSERT_EQ(runner.Prepare(), std::nullopt);
    while (runner.Step()) {
    }
    EXPECT_EQ(runner.error(), "");
    size_t voices = 0;
    for (const wb::SoundRecord& s : runner.engine().soundRecords()) voices += s.clip == d.voice;
    EXPECT_EQ(voices, size_t(lines));
  }
}

// Bonus chapter I brings the winter door for the scenes after it, and the title takes it away
// again; its right answer completes the code "Alfa" and every wrong one leaves it as it was.
TEST(Story, BonusChapterOneSwapsInTheWinterDoorAndItsRightAnswerKeepsACode) {
  Shipped game;
  const int index = int(std::find(game.scenes.begin(), game.scenes.end(), "scenes/bonus1.json") - game.scenes.begin());
  ASSERT_LT(index, int(game.scenes.size()));
  const json goal = game.Goal(index);
  const json next = game.Next(index, goal);
  const auto right = PathsTo(goal, 102, next);
  const auto wrong = PathsTo(goal, 666);
  ASSERT_EQ(right.size(), 1u);
  ASSERT_FALSE(wrong.empty());
  struct Case {
    std::string answer;
    bool home;
  };
  std::vector<Case> cases = {{right.front(), true}};
  for (const std::string& w : wrong) cases.push_back({w, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    wbtest::TempDir data;
    bool winterDoor = false, winterAtHome = true;
    int lastScene = -1;
    const std::string error = wbtest::RunScript("", index, game.Solution(index) + " " + c.answer + " w300", data.path(),
                                                [&](wb::Engine& e) {
                                                  const wb::Manager* m = wb::Manager::instance();
                                                  if (!m) return;
                                                  lastScene = e.ActiveSceneIndex();
                                                  if (lastScene == index) winterDoor = winterDoor || m->dlcTransition;
                                                  if (lastScene == 0) winterAtHome = m->dlcTransition;
                                                },
                                                [&](wb::Engine& e) {
                                                  EXPECT_EQ(e.Service<wb::Settings>().GetInt("Alfa", 0), c.home ? 6 : 0);
                                                });
    EXPECT_EQ(error, "");
    EXPECT_TRUE(winterDoor) << "its own door swapped to the winter one";
    EXPECT_EQ(lastScene, c.home ? 0 : index);
    if (c.home) EXPECT_FALSE(winterAtHome) << "the title swaps the main door back";
  }
}

// The bonus chapter's way in, on a return: with a later bonus chapter reached it opens the bonus
// select at once, whose first entry comes back to the dialogue and leads on to bonus chapter I,
// and whose second loads the index after it.
TEST(Story, TheWayInOnAReturnOffersTheBonusSelect) {
  Shipped game;
  constexpr int kWayIn = 20;
  ASSERT_GT(int(game.scenes.size()), kWayIn + 1);
  ASSERT_EQ(game.scenes[kWayIn], "scenes/bonus_intro.json");
  struct Case {
    int progress;
    std::string moves;
    std::vector<int> scenes;
  } cases[] = {
      {0, "SSSS", {kWayIn, kWayIn + 1}},             // a first play: the story, then on
      {1, "S S S", {kWayIn, kWayIn + 1}},            // the select's "I", its line, then on
      {1, "S R S", {kWayIn, 0}},                     // "II": past the list for now, so home
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    wbtest::TempDir data;
    bool picked = false;
    std::vector<int> scenes;
    {
      wb::EngineConfig cfg;
      cfg.dataDir = data.path();
      wb::Engine e(cfg);
      e.Service<wb::Settings>().SetInt("dlcProgress", c.progress);
    }
    const std::string error = wbtest::RunScript("", kWayIn, c.moves + " w200", data.path(), [&](wb::Engine& e) {
      if (scenes.empty() || scenes.back() != e.ActiveSceneIndex()) scenes.push_back(e.ActiveSceneIndex());
      if (const wb::widgetScript_ch2* w = e.world().FindObjectOfType<wb::widgetScript_ch2>(true))
        picked = picked || w->gameObject().activeInHierarchy();
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(scenes, c.scenes);
    EXPECT_EQ(picked, c.progress != 0) << "the select opens only once a later chapter was reached";
  }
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

}  // namespace
