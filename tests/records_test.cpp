// The sounds and log lines an engine keeps for a dump: the newest, within a bound, or none.
#include <gtest/gtest.h>

#include <string>

#include "platform/engine.hpp"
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
