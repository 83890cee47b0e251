// The soak's watch: soft locks planted in small levels are found, and a finding replays exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/soak/soak.hpp"
#include "tests/test_support.hpp"

namespace {

const std::string kFixtures = std::string(WB_TEST_FIXTURES) + "/soak/";

wbsoak::Options Soak(const wbtest::TempDir& dir, const std::string& fixture, uint64_t seed) {
  wbsoak::Options o;
  o.sceneFile = kFixtures + fixture;
  o.seed = seed;
  o.frames = 30000;
  o.logPath = dir.path() + "/input.txt";
  o.dataDir = dir.path() + "/data";
  return o;
}

TEST(Soak, PlantedSoftLocksAreFound) {
  const struct {
    const char* fixture;
    const char* finding;  // how the report starts
  } cases[] = {
      // The goal's one line closes the screen and no pause menu is behind it: she stands frozen.
      {"stranded.json", "stranded: nothing has waited for input for 1800 frames"},
      // A board without a goal, a pause menu or an end to her will: she walks for ever.
      {"endless.json", "no way on: no scene change or restart for 18000 frames"},
      // The bonus select, with every bonus chapter reached, offers chapters past the build list.
      {"broken_exit.json", "a way on leads outside the build list"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    for (uint64_t seed : {1, 2}) {
      wbtest::TempDir dir;
      wbsoak::Options o = Soak(dir, c.fixture, seed);
      o.assets = wbtest::AssetsUnder(kFixtures + "short_list");
      wbsoak::Report r = wbsoak::Run(o);
      EXPECT_EQ(r.finding.rfind(c.finding, 0), 0u) << "seed " << seed << ": " << r.finding;
      EXPECT_LT(r.findingFrame, 30000u);
    }
  }
}

TEST(Soak, ALevelThatLeadsOnHasNoFinding) {
  // The stranded level with its pause menu left on: Restart and the menu are a way on.
  wbtest::TempDir dir;
  const std::string scene = dir.Write("menu_on.json", [] {
    std::ifstream in(kFixtures + "stranded.json");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::string off = "\"override\": {\"PauseMenu\": {\"pauseMenu\": {\"enabled\": false}}},";
    text.erase(text.find(off), off.size());
    return text;
  }());
  wbsoak::Options o = Soak(dir, "", 3);
  o.sceneFile = scene;
  wbsoak::Report r = wbsoak::Run(o);
  EXPECT_EQ(r.finding, "");
  EXPECT_TRUE(r.frames == 30000u || r.quit) << r.frames << " frames; scenes: " << r.framesIn.size();
  EXPECT_GT(r.loads, 0);
  EXPECT_GT(r.presses[int(wb::InputKind::Cancel)], 0u);
}

TEST(Soak, AFindingReplaysExactlyFromItsInputLog) {
  wbtest::TempDir dir;
  wbsoak::Options o = Soak(dir, "stranded.json", 5);
  wbsoak::Report r = wbsoak::Run(o);
  ASSERT_NE(r.finding, "");
  ASSERT_GT(r.presses[int(wb::InputKind::Submit)], 0u) << "the run reached the goal's line";
  const std::string hashes = dir.path() + "/replay.hash";
  auto run = wbtest::RunCommand(wbsoak::ReplayCommand(WB_BINARY, o, r) + " --hash-log " + hashes + " 2>&1");
  ASSERT_EQ(run.code, 0) << run.output;
  std::ifstream in(hashes);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  char want[64];
  std::snprintf(want, sizeof want, "%llu %016llx", static_cast<unsigned long long>(r.findingFrame),
                static_cast<unsigned long long>(r.findingHash));
  EXPECT_EQ(last, want) << "the replay ends in the state the soak found";
}

}  // namespace
