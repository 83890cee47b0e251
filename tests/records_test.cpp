// The sounds and log lines an engine keeps for a dump: the newest, within a bound, or none.
#include <gtest/gtest.h>

#include <string>

#include "platform/asset_files.hpp"
#include "platform/engine.hpp"
#include "platform/runner.hpp"
#include "tests/test_support.hpp"

using namespace wb;

namespace {

std::unique_ptr<Engine> EngineKeeping(size_t limit, const wbtest::TempDir& data) {
  EngineConfig cfg;
  cfg.dataDir = data.path();
  cfg.recordLimit = limit;
  return std::make_unique<Engine>(cfg);
}

}  // namespace

// A long run keeps only a bounded tail, newest last and in order, and the dump says how much
// went; a run that kept everything dumps as it always did.
TEST(Records, ALongRunKeepsTheNewestWithinItsBoundAndTheDumpCountsWhatWent) {
  wbtest::TempDir data;
  auto engine = EngineKeeping(8, data);
  GameObject* source = engine->world().CreateObject("Speaker");
  for (int i = 0; i < 100; ++i) {
    engine->Log("line " + std::to_string(i));
    engine->RecordSound(*source, "sfx/tick.ogg", 1.f + i * 0.001f, 1.f);
    ASSERT_LE(engine->logRecords().size(), 10u) << "never more than a quarter over the bound";
    ASSERT_LE(engine->soundRecords().size(), 10u);
  }
  const auto& log = engine->logRecords();
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log.back().line, "line 99");
  for (size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i - 1].line, "line " + std::to_string(99 - log.size() + i));
  EXPECT_EQ(engine->logDropped() + log.size(), 100u);
  EXPECT_EQ(engine->soundsDropped() + engine->soundRecords().size(), 100u);
  EXPECT_FLOAT_EQ(engine->soundRecords().back().pitch, 1.099f);
  EXPECT_EQ(engine->soundRecords().back().clip, "sfx/tick.ogg");

  const auto dump = engine->Dump();
  EXPECT_EQ(dump["log"].size(), log.size());
  EXPECT_EQ(dump["logDropped"], engine->logDropped());
  EXPECT_EQ(dump["soundsDropped"], engine->soundsDropped());

  auto whole = EngineKeeping(1000, data);
  whole->Log("one");
  EXPECT_FALSE(whole->Dump().contains("logDropped"));
  EXPECT_FALSE(whole->Dump().contains("soundsDropped"));
}

TEST(Records, AnEngineKeepingNoneRecordsNothing) {
  wbtest::TempDir data;
  auto engine = EngineKeeping(0, data);
  GameObject* source = engine->world().CreateObject("Speaker");
  for (int i = 0; i < 50; ++i) {
    engine->Log("line");
    engine->RecordSound(*source, "sfx/tick.ogg", 1.f, 1.f);
  }
  EXPECT_TRUE(engine->logRecords().empty());
  EXPECT_TRUE(engine->soundRecords().empty());
}

// A scene change that fails mid-run leaves her in a sound scene (the one she was in, started
// again, or else the title), says so, and is remembered for the run's exit code.
class FailedLoad : public wbtest::EngineTest {
 protected:
  std::string Scene(const std::string& file, const std::string& name, bool broken) {
    nlohmann::json j = {{"name", name}, {"objects", {{{"name", "Lamp"}}}}};
    if (broken) j["objects"][0]["components"] = {{{"type", "NoSuchBehaviour"}}};
    return wbtest::FromAssets(*engine, files.Write(file, j.dump()));
  }
};

TEST_F(FailedLoad, TheSceneBeforeStartsAgainAndTheFailureIsKept) {
  engine->SetBuildList({Scene("title.json", "Title", false), Scene("one.json", "One", false), Scene("bad.json", "Bad", true)});
  engine->LoadSceneNow(1);
  engine->Frame(1.f / 60);
  EXPECT_TRUE(engine->loadFailure().empty());
  engine->LoadScene(2);
  engine->Frame(1.f / 60);
  engine->Frame(1.f / 60);
  EXPECT_EQ(engine->ActiveSceneIndex(), 1) << "back where she was";
  EXPECT_NE(engine->world().Find("Lamp"), nullptr) << "a whole scene, not an empty world";
  EXPECT_NE(engine->loadFailure().find("NoSuchBehaviour"), std::string::npos) << engine->loadFailure();
  bool told = false;
  for (const auto& l : engine->logRecords()) told = told || l.line.find("back in 'One'") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(FailedLoad, WithTheSceneBeforeBrokenTooItIsTheTitle) {
  const std::string bad = Scene("bad.json", "Bad", true);
  engine->SetBuildList({Scene("title.json", "Title", false), bad});
  engine->LoadSceneNow(0);
  // The scene she is in is rewritten broken on disk: going back to it fails as well.
  Scene("one.json", "One", false);
  engine->LoadSceneFileNow(files.path() + "/one.json");
  engine->jsons().Clear();
  Scene("one.json", "One", true);
  engine->LoadScene(1);
  engine->Frame(1.f / 60);
  EXPECT_EQ(engine->ActiveSceneIndex(), 0) << "the title";
  EXPECT_NE(engine->world().Find("Lamp"), nullptr);
}

// Played as a player would: the title's first answer leads to a prologue that does not load.
// The run goes on in a sound scene but ends with exit 1, so a script cannot pass over it.
TEST(FailedLoadRun, AHeadlessRunThatReachedABrokenSceneExitsWithOne) {
  wbtest::TempDir data;
  auto files = std::make_shared<MemorySource>();
  files->Add("scenes/prologue.json", R"({"name": "Prologue", "objects": [{"components": [{"type": "NoSuchBehaviour"}]}]})");
  ASSERT_TRUE(files->AddFolder(WB_SOURCE_ASSETS));
  ASSERT_TRUE(files->AddFolder(WB_GENERATED_ASSETS));
  RunOptions o;
  o.headless = true;
  o.assets = files;
  o.dataDir = data.path();
  o.moves = "w60SSS";
  Runner runner(o);
  ASSERT_FALSE(runner.Prepare().has_value());
  EXPECT_EQ(runner.Run(), 1);
  EXPECT_NE(runner.engine().loadFailure().find("NoSuchBehaviour"), std::string::npos) << runner.engine().loadFailure();
  EXPECT_EQ(runner.engine().ActiveSceneIndex(), 0) << "back on the title, whole";
  EXPECT_NE(runner.engine().world().Find("Camera"), nullptr);
}
