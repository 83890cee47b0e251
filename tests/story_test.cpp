// The shipped story played as a player would: the title, every level solved and talked through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>

#include "board/player.hpp"
#include "encounters/laser_beam.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "flow/title.hpp"
#include "manager/manager.hpp"
#include "menus/pause_menu.hpp"
#include "menus/progress.hpp"
#include "menus/widget_script.hpp"
#include "platform/settings.hpp"
#include "platform/runner.hpp"
#include "platform/ui.hpp"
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
  // A level has a board to walk, with will to spend; the epilogue, the credits and the like have
  // none: she stands on the goal and the scene is read.
  bool IsLevel(int index) const {
    if (standIns.at(index)) return false;
    wb::solver::Extracted ex = wb::solver::LoadLevelFile(File(index), {}, data.path());
    return ex.level && ex.level->will > 0;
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
  // The board of a scene of the list, read as the solver reads it; empty (and a failure) when the
  // list lacks the scene or its board cannot be read.
  std::optional<wb::solver::Level> Board(const std::string& scene) const {
    const auto at = std::find(scenes.begin(), scenes.end(), scene);
    if (at == scenes.end()) {
      ADD_FAILURE() << scene << " is not in the list";
      return std::nullopt;
    }
    wb::solver::Extracted ex = wb::solver::LoadLevelFile(File(int(at - scenes.begin())), {}, data.path());
    if (!ex.level) ADD_FAILURE() << ex.error;
    return std::move(ex.level);
  }
};

// The board's best win, played through by the rules: where it starts and ends, and how often
// armour broke on the way.
struct PlayedWin {
  wb::solver::Solution solution;
  wb::solver::State start, end;
  int armourBreaks = 0;
};
PlayedWin PlayWin(const wb::solver::Level& level) {
  PlayedWin w;
  w.solution = wb::solver::Solve(level);
  wb::solver::Rules rules(level);
  w.start = w.end = rules.Initial();
  for (wb::solver::Dir d : w.solution.moves) {
    const bool wore = w.end.armored;
    rules.Play(w.end, d);
    w.armourBreaks += wore && !w.end.armored;
  }
  return w;
}

// A run of the list from scene `index`: the scenes it passed through in order, and for each
// whether its door was the winter one (a bonus scene: on any frame; the title: on its last).
struct DoorRun {
  std::string error;
  std::vector<int> scenes;
  std::map<int, bool> winter;
};
DoorRun RunThroughDoors(int index, const std::string& moves, const std::string& data,
                        const std::function<void(wb::Engine&)>& atEnd = {}) {
  DoorRun r;
  r.error = wbtest::RunScript("", index, moves, data,
                              [&](wb::Engine& e) {
                                const wb::Manager* m = wb::Manager::instance();
                                if (!m) return;
                                const int at = e.ActiveSceneIndex();
                                if (r.scenes.empty() || r.scenes.back() != at) r.scenes.push_back(at);
                                r.winter[at] = at == 0 ? m->dlcTransition : r.winter[at] || m->dlcTransition;
                              },
                              atEnd);
  return r;
}

// No win within the board's will, the whole search done.
void ExpectNoWin(const wb::solver::Level& level) {
  const wb::solver::Solution without = wb::solver::Solve(level);
  EXPECT_TRUE(without.exhausted);
  EXPECT_FALSE(without.solved) << without.MovesText();
}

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

// From the title's new game through every scene of the list, solving each level and taking its
// winning answer, reading each stand-in and each story scene on, until a story scene leads home;
// every scene after that one is played from its own index and leads home too.
void PlayTheList(const Shipped& game) {
  ASSERT_GE(game.scenes.size(), 3u);
  const int last = int(game.scenes.size()) - 1;
  std::vector<std::string> script;
  const auto start = PathsTo(game.Goal(0), 101);
  ASSERT_FALSE(start.empty()) << "the title starts a new game";
  script.push_back(start.front());
  std::vector<int> expected = {0};
  int i = 1;
  for (; i <= last; ++i) {
    expected.push_back(i);
    if (game.standIns[i]) {
      const auto on = PathsTo(game.Goal(i), 104);
      ASSERT_EQ(on.size(), 1u) << game.File(i) << ": a stand-in is read on";
      script.push_back(on.front());
    } else if (game.IsLevel(i)) {
      const json goal = game.Goal(i);
      const auto win = PathsTo(goal, 777, game.Next(i, goal));
      ASSERT_EQ(win.size(), 1u) << game.File(i) << ": exactly one answer wins";
      script.push_back(game.Solution(i));
      script.push_back(win.front());
    } else {
      EXPECT_TRUE(PathsTo(game.Goal(i), 777).empty()) << game.File(i) << ": nothing to win where nothing is walked";
      EXPECT_TRUE(PathsTo(game.Goal(i), 666).empty()) << game.File(i) << ": nothing to restart";
      const auto on = PathsTo(game.Goal(i), 104);
      const auto home = PathsTo(game.Goal(i), 102);
      ASSERT_NE(on.empty(), home.empty()) << game.File(i) << ": a story scene either leads on or leads home";
      if (!home.empty()) {
        script.push_back(home.front());
        break;
      }
      script.push_back(on.front());
    }
  }
  ASSERT_LE(i, last) << "the story never leads back to the title";
  // The story ends with the credits where the list has them; the reserved scene after them is
  // reached only on its own.
  const auto credits = std::find(game.scenes.begin(), game.scenes.end(), "scenes/credits.json");
  EXPECT_EQ(i, credits == game.scenes.end() ? last : int(credits - game.scenes.begin()))
      << game.File(i) << " leads home before the story's end";
  expected.push_back(0);
  Playthrough r = Play(0, Spaced(script), game.data.path(), {}, {}, game.source);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.scenes, expected) << Spaced(script);

  // Past the way home, only scenes that lead home themselves: nothing plays on into what follows.
  // The hidden ending is reached by its own outcome (105), so it may be a board to walk.
  const int hidden = int(std::find(game.scenes.begin(), game.scenes.end(), "scenes/hidden_ending.json") - game.scenes.begin());
  constexpr int kBonus = 20;
  const bool bonus = last >= kBonus && !game.standIns[kBonus];
  for (int after = i + 1; after <= (bonus ? kBonus - 1 : last); ++after) {
    SCOPED_TRACE(game.File(after));
    const bool walked = after == hidden && game.IsLevel(after);
    ASSERT_FALSE(game.standIns[after] || (game.IsLevel(after) && !walked)) << "a level or stand-in here is never reached";
    const auto home = PathsTo(game.Goal(after), 102);
    ASSERT_FALSE(home.empty()) << "it leads back to the title";
    EXPECT_TRUE(PathsTo(game.Goal(after), 104).empty() && PathsTo(game.Goal(after), 777).empty())
        << "it never leads on";
    const std::string walk = walked ? game.Solution(after) + " " : "";
    Playthrough alone = Play(after, walk + home.front(), game.data.path(), {}, {}, game.source);
    EXPECT_EQ(alone.error, "");
    EXPECT_EQ(alone.scenes, (std::vector<int>{after, 0}));
  }
  if (!bonus) return;
  // Back at the title with a level to go back to, she is asked to continue; the button beside it
  // opens the chapter select, and left from its first entry is the bonus one. Through the bonus
  // chapter to its last scene, and home again, on from the story's own run.
  const json title = game.Goal(0);
  const json& asks = title["dialogueArray"][title.value("continueStep", 0)];
  const auto button = std::find(asks["outcome"].begin(), asks["outcome"].end(), 101);
  ASSERT_NE(button, asks["outcome"].end()) << "the continue choice offers the chapter select";
  script.push_back(std::string(button - asks["outcome"].begin(), 'D') + "S L S");
  for (int b = kBonus; b <= last; ++b) {
    const bool home = PlayScene(game, b, script);
    expected.push_back(b);
    EXPECT_EQ(home, b == last) << game.File(b) << ": the bonus chapter goes home from its last scene only";
    if (home) break;
  }
  expected.push_back(0);
  wbtest::TempDir fresh;  // a new player: the scenes played alone above left progress behind
  Playthrough whole = Play(0, Spaced(script), fresh.path(), {}, {}, game.source);
  EXPECT_EQ(whole.error, "");
  EXPECT_EQ(whole.scenes, expected) << Spaced(script);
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

// The credits turn a page with each line Marta says: the page of that step shows, alone, every
// line it names from the table it names (the menu table, or the bonus table for the encore's own
// lines), and the last step goes home. The encore's credits are a stage she walks onto first.
TEST(Story, TheCreditsShowEachPageInTurnWithItsLinesAndGoHome) {
  Shipped game;
  for (const char* scene : {"scenes/credits.json", "scenes/bonus_credits.json"}) {
    SCOPED_TRACE(scene);
    const auto at = std::find(game.scenes.begin(), game.scenes.end(), scene);
    ASSERT_NE(at, game.scenes.end()) << "the credits are in the list";
    const int credits = int(at - game.scenes.begin());
    const json steps = game.Goal(credits)["dialogueArray"];
    std::vector<std::string> pages;
    for (const json& step : steps) pages.push_back(step.value("success", ""));
    ASSERT_GE(pages.size(), 3u);
    std::string moves = "w60 " + (game.IsLevel(credits) ? game.Solution(credits) : "");
    std::set<bool> tables;  // which tables the shown lines came from
    for (size_t k = 0; k < pages.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      ASSERT_FALSE(pages[k].empty()) << "each step shows a page";
      Playthrough r = Play(credits, moves, game.data.path(), [&](wb::Engine& e) {
        const wb::Manager* m = wb::Manager::instance();
        ASSERT_NE(m, nullptr);
        for (const std::string& page : pages) {
          const std::string path = page.substr(1);  // "#Roll/Page": the roll, then its page
          const wb::GameObject* roll = e.world().Find(path.substr(0, path.find('/')));
          ASSERT_NE(roll, nullptr) << page;
          const wb::GameObject* o = roll->FindChild(path.substr(path.find('/') + 1));
          ASSERT_NE(o, nullptr) << page;
          EXPECT_EQ(o->activeSelf(), page == pages[k]) << page;
        }
        std::vector<wb::Credits*> lines;
        e.world().FindObjectsOfType(lines, false);
        ASSERT_GE(lines.size(), 2u) << "the page shows its lines";
        for (const wb::Credits* c : lines) {
          const std::vector<std::string>& table = c->dlc ? m->dlcTxt : m->menuTxt;
          ASSERT_LT(c->txtNumber, int(table.size())) << c->gameObject().Path();
          EXPECT_EQ(c->creditsText.get()->text, table.at(c->txtNumber)) << c->gameObject().Path();
          EXPECT_FALSE(c->creditsText.get()->text.empty()) << c->gameObject().Path();
          tables.insert(c->dlc);
        }
      });
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.scenes, std::vector<int>{credits}) << "still reading";
      moves += " S";
    }
    EXPECT_EQ(tables.count(true), std::string(scene) == "scenes/bonus_credits.json" ? 1u : 0u)
        << "only the encore's credits have lines of their own in the bonus table";
    Playthrough r = Play(credits, moves, game.data.path());
    EXPECT_EQ(r.scenes, (std::vector<int>{credits, 0})) << "the last page goes home";
  }
}

TEST(Story, EveryWrongAnswerStartsTheLevelAgain) {
  Shipped game;
  const int last = int(game.scenes.size()) - 1;
  int wrong = 0, levels = 0;
  for (int i = 1; i <= last; ++i) {
    if (!game.IsLevel(i)) continue;  // read on, nothing to answer
    const json goal = game.Goal(i);
    const json next = game.Next(i, goal);
    // A board with nothing to answer wrongly (the hidden ending) is only walked and read.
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
  const auto board = game.Board("scenes/chapter4.json");
  ASSERT_TRUE(board);
  const PlayedWin win = PlayWin(*board);
  ASSERT_TRUE(win.solution.solved);
  EXPECT_GE(win.armourBreaks, 2) << win.solution.MovesText();

  wb::solver::Level bare = *board;
  const auto far = [&](const wb::solver::Level::Area& a) {
    const int c = a.cells.at(0);
    return std::abs(bare.X(c) - bare.X(bare.player)) + std::abs(bare.Y(c) - bare.Y(bare.player));
  };
  std::sort(bare.armors.begin(), bare.armors.end(), [&](const auto& a, const auto& b) { return far(a) < far(b); });
  ASSERT_GE(bare.armors.size(), 2u);
  bare.armors.resize(1);
  ExpectNoWin(bare);
}

// Bonus chapter III is won by ringing handbells into the idle timer's hollows: its win puts one
// in the hollow by the door, where the board teaches it, and another in a later hollow; with that
// later hollow walled up, the lock is out of reach within the will.
TEST(Story, TheVestryIsWonByRingingItsBellsIntoTheHollows) {
  Shipped game;
  const auto at = std::find(game.scenes.begin(), game.scenes.end(), "scenes/bonus3.json");
  ASSERT_NE(at, game.scenes.end());
  const std::string file = game.File(int(at - game.scenes.begin()));
  wb::solver::Extracted ex = wb::solver::LoadLevelFile(file, {}, game.data.path());
  ASSERT_TRUE(ex.level) << ex.error;
  const wb::solver::Level& level = *ex.level;
  // The hollows and the bells, from the board's rows and legend.
  std::ifstream in(file);
  const json board = json::parse(in)["board"];
  std::vector<int> hollows;
  std::set<int> bells;
  const int n = int(board["rows"].size());
  for (int r = 0; r < n; ++r) {
    const std::string row = board["rows"][r];
    for (int c = 0; c < int(row.size()); ++c) {
      const json e = board["legend"].value(std::string(1, row[c]), json());
      if (!e.is_object()) continue;
      const int cell = level.Cell(board["origin"][0].get<int>() + c, board["origin"][1].get<int>() + n - 1 - r);
      if (e.value("tag", "") == "utility") bells.insert(cell);
      for (const json& comp : e.value("components", json::array()))
        if (comp.value("type", "") == "MoveDetector") hollows.push_back(cell);
    }
  }
  ASSERT_GE(hollows.size(), 2u);
  std::vector<int> bellPieces;
  for (size_t i = 0; i < level.pieces.size(); ++i)
    if (bells.count(level.pieces[i].cell)) bellPieces.push_back(int(i));
  ASSERT_EQ(bellPieces.size(), bells.size());

  const wb::solver::Solution s = wb::solver::Solve(level);
  ASSERT_TRUE(s.solved);
  wb::solver::Rules rules(level);
  wb::solver::State state = rules.Initial();
  std::vector<int> rung;  // the hollows in the order bells entered them
  for (wb::solver::Dir d : s.moves) {
    const wb::solver::State before = state;
    rules.Play(state, d);
    for (int b : bellPieces)
      if (state.piece[b] != before.piece[b] && std::count(hollows.begin(), hollows.end(), state.piece[b])) rung.push_back(state.piece[b]);
  }
  ASSERT_GE(rung.size(), 2u) << s.MovesText();
  const auto nearest = *std::min_element(hollows.begin(), hollows.end(), [&](int a, int b) {
    auto far = [&](int c) { return std::abs(level.X(c) - level.X(level.player)) + std::abs(level.Y(c) - level.Y(level.player)); };
    return far(a) < far(b);
  });
  EXPECT_EQ(rung.front(), nearest) << "the first bell rings in the hollow by the door";
  ASSERT_NE(rung.back(), nearest);

  wb::solver::Level walled = level;
  walled.fixed[rung.back()] = int8_t(wb::solver::Kind::Wall);
  ExpectNoWin(walled);
}

// The encore's last board asks for everything: its win wears armour through two skulls, breaks a
// skeleton and moves a stone; and each of the pickups on its way is needed: the key for the lock
// box, the armour by the door for the first skull, and the armour beside the key, kept through
// the skull by the key for the one before the lock (the armour in the far corner is too far to
// make up for it).
TEST(Story, TheEncoresLastBoardIsWonOnlyWithEachOfItsPickups) {
  Shipped game;
  const auto board = game.Board("scenes/bonus7.json");
  ASSERT_TRUE(board);
  const wb::solver::Level& level = *board;
  const PlayedWin win = PlayWin(level);
  ASSERT_TRUE(win.solution.solved);
  const wb::solver::Solution& s = win.solution;
  const wb::solver::State &start = win.start, &state = win.end;
  EXPECT_GE(win.armourBreaks, 2) << s.MovesText();
  bool skeletonBroken = false, stoneMoved = false;
  for (size_t i = 0; i < level.pieces.size(); ++i) {
    const bool skeleton = level.pieces[i].kind == wb::solver::Kind::Skeleton;
    skeletonBroken = skeletonBroken || (skeleton && state.piece[i] < 0);
    stoneMoved = stoneMoved || (level.pieces[i].kind == wb::solver::Kind::Stone && state.piece[i] != start.piece[i]);
  }
  EXPECT_TRUE(skeletonBroken) << s.MovesText();
  EXPECT_TRUE(stoneMoved) << s.MovesText();

  // Without one of them, no win within the will.
  ASSERT_EQ(level.keys.size(), 1u);
  const int key = level.keys[0].cells.at(0);
  const auto distance = [&](const wb::solver::Level::Area& a, int to) {
    const int c = a.cells.at(0);
    return std::abs(level.X(c) - level.X(to)) + std::abs(level.Y(c) - level.Y(to));
  };
  const auto nearest = [&](int to) {
    return int(std::min_element(level.armors.begin(), level.armors.end(),
                                [&](const auto& a, const auto& b) { return distance(a, to) < distance(b, to); }) -
               level.armors.begin());
  };
  ASSERT_EQ(level.armors.size(), 3u);
  const int door = nearest(level.player), byKey = nearest(key);
  ASSERT_NE(door, byKey);
  const struct {
    const char* without;
    std::function<void(wb::solver::Level&)> take;
  } cases[] = {
      {"the armour by the door", [&](wb::solver::Level& l) { l.armors.erase(l.armors.begin() + door); }},
      {"the armour beside the key", [&](wb::solver::Level& l) { l.armors.erase(l.armors.begin() + byKey); }},
      {"the key", [](wb::solver::Level& l) { l.keys.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.without);
    wb::solver::Level bare = level;
    c.take(bare);
    ExpectNoWin(bare);
  }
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
    int out;     // and how it leaves the scene
  } demons[] = {{"scenes/chapter4.json", "templates/speakers/gorget.json", "sfx/voice_gorget.ogg", 777, 777},
                {"scenes/bonus1.json", "templates/speakers/sleet.json", "sfx/voice_sleet.ogg", 888, 777},
                {"scenes/bonus2.json", "templates/speakers/flurry.json", "sfx/voice_flurry.ogg", 888, 777},
                {"scenes/bonus3.json", "templates/speakers/eiderdown.json", "sfx/voice_eiderdown.ogg", 888, 777},
                {"scenes/bonus6.json", "templates/speakers/glissade.json", "sfx/voice_glissade.ogg", 888, 777},
                {"scenes/bonus7.json", "templates/speakers/longnight.json", "sfx/voice_longnight.ogg", 888, 777},
                {"scenes/bonus4.json", "templates/speakers/glister.json", "sfx/voice_glister.ogg", 888, 777},
                {"scenes/bonus5.json", "templates/speakers/glint.json", "sfx/voice_glint.ogg", 888, 777}};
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
    const auto win = d.ending == 888 ? PathsTo(goal, d.out, next) : own;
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
// again; its right answer completes the code "Alfa" and leads on to bonus chapter II, and on
// through the rest of the bonus chapter, still behind the winter door, until its last scene goes
// home; every wrong one leaves the code as it was.
TEST(Story, BonusChapterOneSwapsInTheWinterDoorAndItsRightAnswerKeepsACode) {
  Shipped game;
  const int index = int(std::find(game.scenes.begin(), game.scenes.end(), "scenes/bonus1.json") - game.scenes.begin());
  const int last = int(game.scenes.size()) - 1;
  ASSERT_LT(index + 1, int(game.scenes.size()));
  ASSERT_EQ(game.scenes[index + 1], "scenes/bonus2.json");
  const json goal = game.Goal(index);
  const auto right = PathsTo(goal, 777, game.Next(index, goal));
  const auto wrong = PathsTo(goal, 666);
  ASSERT_EQ(right.size(), 1u);
  ASSERT_FALSE(wrong.empty());
  std::vector<std::string> onward = {right.front(), "w300"};
  for (int i = index + 1; i <= last; ++i) {
    const bool home = PlayScene(game, i, onward);
    ASSERT_EQ(home, i == last) << game.File(i) << ": only the last scene goes home";
  }
  struct Case {
    std::string answer;
    bool right;
  };
  std::vector<Case> cases = {{Spaced(onward), true}};
  for (const std::string& w : wrong) cases.push_back({w, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    wbtest::TempDir data;
    const DoorRun run = RunThroughDoors(index, game.Solution(index) + " " + c.answer + " w300", data.path(), [&](wb::Engine& e) {
      EXPECT_EQ(e.Service<wb::Settings>().GetInt("Alfa", 0), c.right ? 6 : 0);
    });
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.winter.at(index)) << "its own door swapped to the winter one";
    std::vector<int> expected = {index};
    if (c.right) {
      for (int i = index + 1; i <= last; ++i) expected.push_back(i);
      expected.push_back(0);
    }
    EXPECT_EQ(run.scenes, expected);
    if (!c.right) continue;
    for (int i = index + 1; i <= last; ++i) EXPECT_TRUE(run.winter.at(i)) << game.File(i) << " keeps the winter door";
    EXPECT_FALSE(run.winter.at(0)) << "the title swaps the main door back";
  }
}

// The last scene of the list, the encore's curtain call, keeps the winter door when played on its
// own, and its way out goes home, where the title swaps the main door back.
TEST(Story, TheLastBonusLevelGoesHomeThroughTheTitlesOwnDoor) {
  Shipped game;
  const int index = int(game.scenes.size()) - 1;
  ASSERT_GT(index, 21) << "the list ends in the bonus chapter";
  const json goal = game.Goal(index);
  const auto home = PathsTo(goal, 102, game.Next(index, goal));
  ASSERT_EQ(home.size(), 1u);
  wbtest::TempDir data;
  const DoorRun run = RunThroughDoors(index, game.Solution(index) + " " + home.front() + " w300", data.path());
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.scenes, (std::vector<int>{index, 0}));
  EXPECT_TRUE(run.winter.at(index)) << "its own door is the winter one";
  EXPECT_FALSE(run.winter.at(0)) << "the title swaps the main door back";
}

// The three codes: each is kept by the right answer of its own scene, the one that hands its
// dialogue on to a closing goal, and never by a wrong one. A player who has all three sees their
// three pictures in the pause menu.
TEST(Story, EachCodeIsKeptByItsRightAnswerAndThePauseMenuShowsAllThree) {
  Shipped game;
  const struct {
    const char* scene;
    const char* key;
    const char* picture;
  } codes[] = {{"scenes/bonus1.json", "Alfa", "art/ui/code_alfa.svg"},
               {"scenes/ritual.json", "Beta", "art/ui/code_beta.svg"},
               {"scenes/secret_stair.json", "Gamma", "art/ui/code_gamma.svg"}};
  auto keys = [&](wb::Engine& e) {
    std::vector<int> held;
    for (const auto& c : codes) held.push_back(e.Service<wb::Settings>().GetInt(c.key, 0));
    return held;
  };
  std::vector<std::string> rights;
  for (size_t k = 0; k < std::size(codes); ++k) {
    SCOPED_TRACE(codes[k].scene);
    const int index = int(std::find(game.scenes.begin(), game.scenes.end(), codes[k].scene) - game.scenes.begin());
    ASSERT_LT(index, int(game.scenes.size()));
    const json goal = game.Goal(index);
    const json next = game.Next(index, goal);
    ASSERT_TRUE(next.is_object()) << "the right answer hands on to a closing goal";
    EXPECT_EQ(goal.value("epilogueNumber", 0), 666);
    auto right = PathsTo(goal, 777, next);
    for (const std::string& home : PathsTo(goal, 102, next)) right.push_back(home);
    ASSERT_EQ(right.size(), 1u);
    const auto wrong = PathsTo(goal, 666);
    ASSERT_FALSE(wrong.empty());
    const std::string play = "w40 " + game.Solution(index) + " ";
    rights.push_back(play + right.front() + " w400");
    std::vector<std::pair<std::string, bool>> answers = {{right.front(), true}};
    for (const std::string& w : wrong) answers.push_back({w, false});
    for (const auto& [answer, kept] : answers) {
      SCOPED_TRACE(answer);
      wbtest::TempDir data;
      std::vector<int> held;
      int lastScene = -1;
      const std::string error =
          wbtest::RunScript("", index, play + answer + " w400", data.path(),
                            [&](wb::Engine& e) { lastScene = e.ActiveSceneIndex(); }, [&](wb::Engine& e) { held = keys(e); });
      EXPECT_EQ(error, "");
      std::vector<int> expected(std::size(codes), 0);
      if (kept) expected[k] = 6;
      EXPECT_EQ(held, expected) << "only its own code, and only on the right answer";
      EXPECT_EQ(lastScene != index, kept) << "the right answer leaves the scene, a wrong one starts it again";
    }
  }
  // All three kept by one player, then the pause menu opened in a level.
  wbtest::TempDir player;
  auto pictures = [&] {
    std::vector<std::string> shown;
    bool open = false;
    const std::string error = wbtest::RunScript("", 2, "w40 C w5", player.path(), {}, [&](wb::Engine& e) {
      if (const wb::pauseMenu* m = e.world().FindObjectOfType<wb::pauseMenu>(true)) {
        open = m->isOpen();
        for (const wb::Image* i : {m->code01.get(), m->code02.get(), m->code03.get()})
          shown.push_back(i ? i->sprite.path : "");
      }
    });
    EXPECT_EQ(error, "");
    EXPECT_TRUE(open);
    return shown;
  };
  for (size_t k = 0; k < std::size(codes); ++k) {
    const int index = int(std::find(game.scenes.begin(), game.scenes.end(), codes[k].scene) - game.scenes.begin());
    EXPECT_EQ(wbtest::RunScript("", index, rights[k], player.path()), "");
    if (k == 1)
      EXPECT_EQ(pictures(), (std::vector<std::string>{codes[0].picture, codes[1].picture, "art/ui/code_empty.svg"}))
          << "two of three";
  }
  EXPECT_EQ(pictures(), (std::vector<std::string>{codes[0].picture, codes[1].picture, codes[2].picture}));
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
      {1, "S R S", {kWayIn, kWayIn + 2}},            // "II": bonus chapter II
      {2, "S R R S", {kWayIn, kWayIn + 3}},          // "III": bonus chapter III
      {3, "S R R R S", {kWayIn, kWayIn + 4}},        // "IV": bonus chapter IV
      {4, "S R R R R S", {kWayIn, kWayIn + 5}},      // "V": bonus chapter V
      {5, "S R R R R R S", {kWayIn, kWayIn + 6}},    // "VI": bonus chapter VI
      {6, "S R R R R R R S", {kWayIn, kWayIn + 7}},  // "VII", the last entry: bonus chapter VII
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

// Each bonus level, loaded, records how far into the bonus chapter she has come (chapter I is the
// select's first entry, so 0), for the bonus select to offer on her next way in; a later visit to
// an earlier level never takes it back. A stand-in and the encore's credits are no chapter of it
// and leave the record as it was.
TEST(Story, EachBonusLevelRecordsItsPlaceInTheBonusChapter) {
  Shipped game;
  constexpr int kFirst = 21;
  ASSERT_GT(int(game.scenes.size()), kFirst + 1);
  wbtest::TempDir data;
  int furthest = 0;
  for (int i = kFirst; i < int(game.scenes.size()); ++i) {
    if (game.standIns[i]) continue;  // a stand-in is no level and records nothing
    SCOPED_TRACE(game.File(i));
    const bool chapter = game.scenes[i] != "scenes/bonus_credits.json";
    if (chapter) furthest = i - kFirst;
    int progress = -1;
    const std::string error = wbtest::RunScript("", i, "w30", data.path(), {}, [&](wb::Engine& e) {
      progress = e.Service<wb::Settings>().GetInt("dlcProgress", 0);
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(progress, furthest);
  }
  int again = -1;
  EXPECT_EQ(wbtest::RunScript("", kFirst, "w30", data.path(), {},
                              [&](wb::Engine& e) { again = e.Service<wb::Settings>().GetInt("dlcProgress", 0); }),
            "");
  EXPECT_EQ(again, furthest) << "bonus chapter I again keeps the furthest";
}

// The laboratory can be lost: a walk straight into a live beam kills her and the same level
// starts again at its full will, while the solution of the same board wins it.
TEST(Story, WalkingIntoABeamInTheLaboratoryStartsTheLevelAgain) {
  Shipped game;
  struct Case {
    const char* scene;
    const char* intoTheBeam;
  } cases[] = {{"scenes/chapter5.json", "DDDD"}, {"scenes/chapter6.json", "DDRRRRRR"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    const auto at = std::find(game.scenes.begin(), game.scenes.end(), c.scene);
    ASSERT_NE(at, game.scenes.end()) << "in the build list";
    const int i = int(at - game.scenes.begin());
    wb::solver::Extracted ex = wb::solver::LoadLevelFile(game.File(i), {}, game.data.path());
    ASSERT_TRUE(ex.level) << ex.error;
    ASSERT_GT(ex.level->will, int(std::string(c.intoTheBeam).size())) << "the will alone would not end her";
    Playthrough r = Play(i, c.intoTheBeam, game.data.path());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.scenes, std::vector<int>{i});
    EXPECT_EQ(r.loads, 2) << "the beam killed her and the level loaded again";
    EXPECT_EQ(r.will, ex.level->will);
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

// The chain stage keeps time, which the solver does not: its scenes are proved by input recorded
// here, won from their own index, and lost by a player who stands where the beat falls.
TEST(Story, TheChainStageIsWonByRecordedInputAndLostByStandingInTheBeat) {
  Shipped game;
  auto indexOf = [&](const std::string& scene) {
    for (int i = 0; i < int(game.scenes.size()); ++i)
      if (game.scenes[i] == scene) return i;
    ADD_FAILURE() << scene << " is not in the build list";
    return -1;
  };
  const struct {
    const char* scene;
    const char* moves;  // the board, recorded here or, when empty, in the fixtures
  } wins[] = {{"scenes/chapter8.json", ""}, {"scenes/chain_loop.json", "RRRURRRUU"}};
  for (const auto& w : wins) {
    SCOPED_TRACE(w.scene);
    const int i = indexOf(w.scene);
    ASSERT_GE(i, 0);
    const auto answer = PathsTo(game.Goal(i), 777);
    ASSERT_EQ(answer.size(), 1u);
    // The victory's show takes longer than a run's tail after its last token.
    const std::string moves = *w.moves ? std::string(w.moves) : Recorded(w.scene);
    ASSERT_FALSE(moves.empty());
    Playthrough r = Play(i, moves + " " + answer.front() + " w400", game.data.path());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.scenes, (std::vector<int>{i, i + 1})) << "won, and on to the next";
  }
  // Standing still: in chapter VIII the wall's first beat brings its spikes onto her row; in the
  // loop the chains come round onto her row and column until her hearts are gone.
  const struct {
    const char* scene;
    int waitFrames;
  } losses[] = {{"scenes/chapter8.json", 360}, {"scenes/chain_loop.json", 1500}};
  for (const auto& l : losses) {
    SCOPED_TRACE(l.scene);
    const int i = indexOf(l.scene);
    ASSERT_GE(i, 0);
    Playthrough r = Play(i, "w" + std::to_string(l.waitFrames), game.data.path());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.scenes, std::vector<int>{i}) << "never the next scene";
    EXPECT_GE(r.loads, 2) << "struck down, the level starts again";
  }
}

// The secret stages played by recorded input: each secret's way through, not the board's
// ordinary one, and the scene each leads to.
json LegendGoal(const Shipped& game, int index, const std::string& key) {
  std::ifstream in(game.File(index));
  const json scene = json::parse(in, nullptr, false);
  return scene["board"]["legend"][key]["override"]["GoalSprite"];
}

TEST(Story, TheSecretStagesLeadOnByTheirSecrets) {
  Shipped game;
  ASSERT_GT(game.scenes.size(), 19u);
  struct Case {
    const char* name;
    int scene;
    std::string moves;
    std::vector<int> scenes;
  };
  // The inscription: the cornerstone kicked onto the brazier, up on her turn slides the tablet
  // aside, and the reading behind it wins the stage.
  const auto reading = PathsTo(LegendGoal(game, 12, "H"), 777);
  ASSERT_EQ(reading.size(), 1u);
  // The stair: her step on the oldest step frees the will, the long way round reaches the
  // depths, and its first answer goes all the way down.
  const auto down = PathsTo(LegendGoal(game, 14, "H"), 105);
  ASSERT_EQ(down.size(), 1u);
  const Case cases[] = {
      {"the inscription", 12, "RRRDLULLUU " + reading[0] + " w400", {12, 13}},
      // Into the nook, back and forth to one point of will, up: 201; one step down to 199, and
      // the dark ending takes her to the next scene.
      {"the last point of will", 13, "RRDDUDUDUUD w1300", {13, 14}},
      {"the endless stair", 14, "DDRRRRRRRRRRRRDDLLLLLLLLLLLL " + down[0] + " w200", {14, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Playthrough r = Play(c.scene, "w40 " + c.moves, game.data.path());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.scenes, c.scenes);
  }
  // Without the secret the same walk stays: the tablet was never moved, the nook never raised
  // her will, and the long way round runs out of will.
  EXPECT_EQ(Play(12, "w40 RRRDRULLUU " + reading[0] + " w400", game.data.path()).scenes, std::vector<int>{12});
  EXPECT_EQ(Play(13, "w40 RRDUDUDUDUUD w1300", game.data.path()).scenes, std::vector<int>{13});
}
