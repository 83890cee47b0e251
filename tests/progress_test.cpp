// Saved progress: recorded as the story's levels load, read back, offered on the title and marked
// in the chapter select; a progress file that cannot be read or parsed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "dialogue/dialogue_screen.hpp"
#include "dialogue/goal_sprite.hpp"
#include "menus/progress.hpp"
#include "menus/widget_script.hpp"
#include "platform/ui.hpp"
#include "tests/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ProgressTest : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  std::string path = data.path() + "/progress.json";
  std::unique_ptr<wb::Engine> engine;

  void TearDown() override { wb::Store::SetStepHook(nullptr); }
  void Start() {
    engine.reset();
    wb::EngineConfig cfg;
    cfg.headless = true;
    cfg.dataDir = data.path();
    engine = std::make_unique<wb::Engine>(cfg);
    ASSERT_TRUE(engine->LoadBuildList(engine->AssetPath("build.json")));
  }
  void Load(int index, int frames = 5) {
    engine->LoadSceneNow(index);
    wbtest::Frames(*engine, frames);
  }
  wb::Progress& progress() { return engine->Service<wb::Progress>(); }
  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Store(const std::string& text) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  size_t LinesNaming(const std::string& text) const {
    size_t n = 0;
    for (auto& r : engine->logRecords()) n += r.line.find(text) != std::string::npos;
    return n;
  }
  wb::GoalSprite* goal() { return engine->world().Find("Board/Goal")->GetComponent<wb::GoalSprite>(); }
};

TEST_F(ProgressTest, EachLevelLoadedIsTheSceneSheIsInAndTheFurthestOnlyGrows) {
  Start();
  Load(0);
  EXPECT_FALSE(fs::exists(path)) << "the title is not progress";
  struct Step {
    int load, scene, furthest;
  };
  // The title (0), the epilogue (16) and the intermission (18) are not levels: nothing to walk,
  // nothing to go back to.
  const Step steps[] = {{1, 1, 1}, {3, 3, 3}, {2, 2, 3}, {0, 2, 3}, {16, 2, 3}, {18, 2, 3}, {5, 5, 5}, {4, 4, 5}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.load);
    Load(s.load);
    EXPECT_EQ(json::parse(Bytes(path)), (json{{"scene", s.scene}, {"furthest", s.furthest}}));
  }
  Start();  // a new run reads it back
  EXPECT_EQ(progress().scene(), 4);
  EXPECT_EQ(progress().furthest(), 5);
  EXPECT_EQ(progress().ContinueTarget(), 4);
}

// A stand-in holds an index for a level not built yet: walking through it is no progress, it is
// not a level reached, and a saved scene that holds one now is nothing to continue. Chapter II stands in for one here, its
// player's will and all.
TEST_F(ProgressTest, AStandInIsNeitherRecordedNorContinuedTo) {
  Start();
  const std::vector<std::string> list = engine->buildList();
  engine->SetBuildList(list, {3});
  struct Step {
    int load, scene, furthest;
  };
  const Step steps[] = {{2, 2, 2}, {3, 2, 2}, {4, 4, 4}, {3, 4, 4}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.load);
    Load(s.load);
    EXPECT_EQ(json::parse(Bytes(path)), (json{{"scene", s.scene}, {"furthest", s.furthest}}));
  }
  std::vector<bool> reached;
  for (int i = 0; i <= 5; ++i) reached.push_back(progress().Reached(i));
  EXPECT_EQ(reached, (std::vector<bool>{false, true, true, false, true, false})) << "passed on the way, not reached";
  Store(R"({"scene": 3, "furthest": 4})");
  for (const bool marked : {true, false}) {
    Start();
    engine->SetBuildList(list, marked ? std::vector<int>{3} : std::vector<int>{});
    EXPECT_EQ(progress().ContinueTarget(), marked ? -1 : 3) << (marked ? "a stand-in" : "the level");
  }
}

TEST_F(ProgressTest, ARunOnItsOwnSceneFileOrWithoutItsOwnDataFolderKeepsNothing) {
  Start();
  engine->LoadSceneFileNow(engine->AssetPath("scenes/sample_level.json"));
  wbtest::Frames(*engine, 5);
  EXPECT_FALSE(fs::exists(path)) << "a scene file run on its own is not in the story";
  // A headless run without --data-dir must never touch the player's real files.
  wb::EngineConfig cfg;
  cfg.headless = true;
  EXPECT_FALSE(wb::Engine(cfg).keepsPlayerFiles());
  cfg.dataDir = data.path();
  EXPECT_TRUE(wb::Engine(cfg).keepsPlayerFiles());
}

// The title opens at its continue entry when there is a level to go back to; one Submit takes her there.
TEST_F(ProgressTest, TheTitleContinuesAtTheStoredSceneInOnePress) {
  struct Case {
    const char* file;  // progress.json, or null for none
    int scene;         // where one Submit on the title leads
  };
  const Case cases[] = {
      {R"({"scene": 3, "furthest": 4})", 3},
      {R"({"scene": 4, "furthest": 4})", 4},
      {nullptr, 0},                            // the first step of a new player: a line to read
      {R"({"scene": 99, "furthest": 99})", 0},  // not in the build list any more: nothing to continue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    wbtest::TempDir folder;
    if (c.file) std::ofstream(folder.path() + "/progress.json") << c.file;
    int scene = -1;
    std::string caption;
    const std::string error = wbtest::RunScript("", 0, "S", folder.path(), {}, [&](wb::Engine& e) {
      scene = e.ActiveSceneIndex();
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(scene, c.scene);
  }
}

TEST_F(ProgressTest, TheContinueEntryIsTheChoiceThatOpensTheTitle) {
  Store(R"({"scene": 2, "furthest": 3})");
  Start();
  Load(0, 60);
  EXPECT_EQ(goal()->chapterNumber, wb::GoalSprite::kContinueMark);
  ASSERT_TRUE(goal()->isWaitingForChoice());
  EXPECT_EQ(goal()->highlighted(), 0);
  EXPECT_EQ(goal()->buttonTextArray[0]->text, "Continue");
  EXPECT_EQ(goal()->buttonTextArray[1]->text, goal()->txt.at(11)) << "the chapters are still there";
}

// The continue choice opens the title with no line before it: it asks its own, and names the
// chapter it leads to when that chapter is built.
TEST_F(ProgressTest, TheContinueChoiceAsksAndNamesTheChapterItLeadsTo) {
  Start();
  struct Case {
    int scene;
    const char* chapter;  // the question's second line, or null for none
  } cases[] = {{1, "Prologue: A Choir Short of Basses"},
               {2, "I. The Stairs Only Go Down"},
               {4, "III. Spikes in Three-Four Time"},
               {5, "IV. Skeletons Have No Lungs"},
               {6, "V. A Laboratory of Bells"},
               {8, "VII. The Machine That Hums Flat"},
               {9, "VIII. Chains and Harmony"},
               {16, nullptr},  // the epilogue is in no chapter: none to name
               {20, "Encore: The Second Verse"},  // the bonus chapter's way in, titled as in the select
               {21, nullptr},   // past the way in, the bonus select picks the chapter
               {22, nullptr},
               {23, nullptr},
               {24, nullptr},
               {25, nullptr},
               {26, nullptr},
               {27, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    Store(json{{"scene", c.scene}, {"furthest", 4}}.dump());
    Start();
    Load(0, 60);
    ASSERT_TRUE(goal()->isWaitingForChoice());
    wb::DialogueScreen* screen = engine->world().FindObjectOfType<wb::DialogueScreen>(true);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->question.get(), nullptr);
    const std::string asks = goal()->txt.at(15);
    EXPECT_EQ(asks, "Pick up where you left off?");
    EXPECT_EQ(screen->question->text, c.chapter ? asks + "\n" + c.chapter : asks);
    EXPECT_TRUE(screen->questionPanel.get()->activeInHierarchy());
  }
}

TEST_F(ProgressTest, TheChapterSelectMarksTheChaptersReached) {
  Store(R"({"scene": 2, "furthest": 3})");
  Start();
  Load(0, 5);
  wb::GameObject* w = goal()->widget.get();
  w->SetActive(true);
  wbtest::Frames(*engine, 2);
  const wb::widgetScript* select = w->GetComponent<wb::widgetScript>();
  ASSERT_EQ(select->reachedMarks.size(), size_t(wb::widgetScript::kEntries));
  std::vector<bool> shown;
  for (auto& m : select->reachedMarks) shown.push_back(m.get() && m.get()->activeSelf());
  // The prologue (1), chapters I (2) and II (3); not III (4) nor anything past it.
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, false, false, false, false, false, false, false, false}));
}

TEST_F(ProgressTest, AnUnreadableFileIsLeftAsItIsAndSaidOnce) {
  const std::string kept = R"({"scene": 3, "furthest": 3})";
  Store(kept);
  wb::Store::SetStepHook([](wb::StoreStep s) { return s == wb::StoreStep::Reading ? EIO : 0; });
  Start();
  wb::Store::SetStepHook(nullptr);  // the disk reads again: the game must still keep off
  EXPECT_EQ(progress().ContinueTarget(), -1) << "nothing to continue in this run";
  Load(0);
  Load(1);
  Load(2);
  EXPECT_EQ(Bytes(path), kept) << "never written over";
  EXPECT_EQ(LinesNaming("progress.json"), 1u);
  EXPECT_EQ(LinesNaming("Input/output error"), 1u);
  EXPECT_EQ(progress().scene(), 2) << "this run's progress is kept in memory";
}

TEST_F(ProgressTest, ABrokenFileIsSetAsideUnderANewNameAndAFreshOneWritten) {
  fs::create_directories(data.path());
  std::ofstream(path + ".corrupt-1") << "an earlier one";
  Store(R"({"scene": 3, "furth)");
  Start();
  EXPECT_EQ(Bytes(path + ".corrupt-2"), R"({"scene": 3, "furth)");
  EXPECT_EQ(Bytes(path + ".corrupt-1"), "an earlier one");
  EXPECT_EQ(LinesNaming("kept as " + path + ".corrupt-2"), 1u);
  Load(2);
  EXPECT_EQ(json::parse(Bytes(path)), (json{{"scene", 2}, {"furthest", 2}}));
  EXPECT_EQ(LinesNaming("progress.json"), 1u) << "said once";
}

}  // namespace
