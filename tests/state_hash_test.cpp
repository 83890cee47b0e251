// The state hash of a frame (--hash-log): equal for equal runs, and moved by each part of the state.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "board/player.hpp"
#include "platform/input.hpp"
#include "tests/test_support.hpp"

namespace {

const std::string kChapter1 = std::string(WB_SOURCE_ASSETS) + "/scenes/chapter1.json";

// Plays the moves in a headless run until Step returns false. Entry 0 is the state after Prepare
// and before any step, so entry n is the state after n steps.
std::vector<uint64_t> HashesOf(const std::string& moves, uint64_t seed, const std::string& dataDir) {
  wb::RunOptions o;
  o.headless = true;
  o.sceneFile = kChapter1;
  o.moves = moves;
  o.seed = seed;
  o.dataDir = dataDir;
  wb::Runner runner(o);
  // An ASSERT here would not compile, since gtest's fatal checks return without a value and this
  // function returns a vector.
  EXPECT_EQ(runner.Prepare(), std::nullopt);
  std::vector<uint64_t> hashes{wb::StateHash(runner.engine())};
  while (runner.Step()) hashes.push_back(wb::StateHash(runner.engine()));
  return hashes;
}

TEST(StateHash, EqualRunsHashAlikeOnEveryFrameAndASeedShowsAtOnce) {
  wbtest::TempDir a, b, c;
  const std::string moves = "RRRRDD w20 RDD";
  // Each run gets a data folder of its own, so nothing one run saves there can change what the
  // next one loads.
  std::vector<uint64_t> first = HashesOf(moves, 3, a.path()), again = HashesOf(moves, 3, b.path());
  // Two vectors cut short in the same way would also compare equal, so the length is checked
  // first.
  ASSERT_GT(first.size(), 200u);
  EXPECT_EQ(first, again);
  // The generator is part of the state: another seed differs from the load on, before any draw
  // could show in a field.
  std::vector<uint64_t> other = HashesOf(moves, 4, c.path());
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other[0], first[0]);
}

// Does nothing but wait, so two of these differ only in the seconds they were given.
wb::Routine Sleep(double seconds) { co_await wb::Wait(seconds); }

TEST(StateHash, EachPartOfTheStateMovesIt) {
  // Two engines on the same scene and frames; one is changed in one place.
  const struct {
    const char* what;
    std::function<void(wb::Engine&, wb::RoutineHandle sleeping)> change;
  } cases[] = {
      {"a behaviour's field", [](wb::Engine& e, wb::RoutineHandle) { e.world().Find("Board/Player")->GetComponent<wb::Player>()->will -= 1; }},
      {"an object's place", [](wb::Engine& e, wb::RoutineHandle) { e.world().Find("Board/Player")->transform.localPosition.x += 1e-4f; }},
      {"an object switched off", [](wb::Engine& e, wb::RoutineHandle) { e.world().Find("Board/Player")->SetActive(false); }},
      {"a behaviour disabled", [](wb::Engine& e, wb::RoutineHandle) { e.world().Find("Board/Player")->GetComponent<wb::Player>()->SetEnabled(false); }},
      {"a routine's timer",
       [](wb::Engine& e, wb::RoutineHandle sleeping) {
         e.routines().Stop(sleeping);  // its slot is taken again: only the length differs
         e.routines().Start(*e.world().Find("Board"), Sleep(2));
       }},
      {"a draw from the generator", [](wb::Engine& e, wb::RoutineHandle) { e.random().Range(0, 10); }},
      {"a button held", [](wb::Engine& e, wb::RoutineHandle) { e.Service<wb::Input>().SetButton(wb::InputSource::Script, wb::Button::Advice, true); e.Service<wb::Input>().Sample(0); }},
      {"the time scale", [](wb::Engine& e, wb::RoutineHandle) { e.time().timeScale = 0.5f; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    wbtest::TempDir da, db;
    wb::Engine a(wbtest::FixtureConfig("", da.path())), b(wbtest::FixtureConfig("", db.path()));
    wb::RoutineHandle sleeping;
    // The handle is overwritten on each pass and b comes last, so it ends up naming b's routine,
    // the engine that is changed below. Swapping the order would hand the change a handle from the
    // wrong engine.
    for (wb::Engine* e : {&a, &b}) {
      e->LoadSceneFileNow(kChapter1);
      wbtest::Frames(*e, 40);
      sleeping = e->routines().Start(*e->world().Find("Board"), Sleep(1));
    }
    // Had the engines already drifted apart, the inequality below would pass without the change
    // having any part in it.
    ASSERT_EQ(wb::StateHash(a), wb::StateHash(b)) << "before the change";
    c.change(b, sleeping);
    // No frame runs after the change, so the hash must pick up the altered state itself, not its
    // later effects.
    EXPECT_NE(wb::StateHash(a), wb::StateHash(b));
  }
}

TEST(StateHash, TheHashLogHasALineForTheLoadAndEachFrame) {
  wbtest::TempDir out;
  const std::string log = out.path() + "/h.txt";
  auto r = wbtest::RunCommand(std::string(WB_BINARY) + " --headless --data-dir " + out.path() + " --scene-file " +
                              kChapter1 + " --frames 50 --hash-log " + log + " 2>&1");
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // 50 frames and the load, numbered 0 to 50, make 51 lines.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0].substr(0, 2), "0 ");
  EXPECT_EQ(lines[50].substr(0, 3), "50 ");
  // Three characters for "50 " and sixteen for the hash, so a hash written without padding would
  // fail here whenever it came out shorter.
  EXPECT_EQ(lines[50].size(), 3u + 16u) << lines[50];

  // The log's folder does not exist, so the run must end with code 1 and name the option. The
  // message is found in the output even if it goes to stderr, because of the 2>&1.
  auto bad = wbtest::RunCommand(std::string(WB_BINARY) + " --headless --scene-file " + kChapter1 +
                                " --frames 5 --hash-log " + out.path() + "/no/such/folder/h.txt 2>&1");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.output.find("--hash-log: cannot write"), std::string::npos) << bad.output;
}

}  // namespace
