// The willbound executable as level authors and tests use it: command line, dump, determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/test_support.hpp"

namespace {

using Result = wbtest::CommandResult;

// The arguments are pasted into one shell command, so the shell splits them at spaces and turns ''
// into an empty argument. The 2>&1 folds the error stream into Result.output, where the tests look
// for both normal output and messages.
Result RunGame(const std::string& args) { return wbtest::RunCommand(std::string(WB_BINARY) + " " + args + " 2>&1"); }

// A dump that was never written leaves the stream failed, and the parse then throws, which fails
// the test. That is why the tests check the exit code before they read the dump.
nlohmann::json ReadJson(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// Finds the first object with this full path by a linear scan. The pointer goes into the dump
// itself, so the dump must outlive it; null means that no object has the path.
const nlohmann::json* Object(const nlohmann::json& dump, const std::string& path) {
  for (auto& o : dump["objects"])
    if (o["path"] == path) return &o;
  return nullptr;
}

class AppTest : public ::testing::Test {
 protected:
  wbtest::TempDir out;
  // Flags shared by the runs on the test board. Saved data goes to the fixture's own temporary
  // folder, so nothing carries over from one test to the next, though runs within one test share
  // it.
  std::string Common() const { return "--headless --data-dir " + out.path() + " --scene-file " + WB_SOURCE_ASSETS + "/scenes/test_board.json"; }
};

// Each case plays two scripts and expects the same end state. RRRZZ makes three moves and takes
// two back, which leaves R. In RZZZR the first Z undoes the R, the other two find nothing to undo,
// and the last R still counts.
TEST_F(AppTest, ZInMovesStepsBackTheTurnsBeforeIt) {
  // Each Z waits for the board as a direction does, so it lands between turns and is taken.
  struct Case {
    const char* moves;
    const char* same;  // the moves without what was undone
  };
  for (Case c : {Case{"RRZ", "R"}, Case{"RRRZZ", "R"}, Case{"ZR", "R"}, Case{"RZZZR", "R"}}) {
    SCOPED_TRACE(c.moves);
    const std::string undone = out.path() + "/undone.json", plain = out.path() + "/plain.json";
    ASSERT_EQ(RunGame(Common() + " --moves " + c.moves + " --dump " + undone).code, 0);
    ASSERT_EQ(RunGame(Common() + " --moves " + c.same + " --dump " + plain).code, 0);
    const nlohmann::json a = ReadJson(undone), b = ReadJson(plain);
    for (const char* path : {"Board/Player", "HUD/WillBadge/WillText"}) {
      SCOPED_TRACE(path);
      // Both lookups must succeed before the lines below dereference them.
      ASSERT_TRUE(Object(a, path) && Object(b, path));
      EXPECT_EQ((*Object(a, path))["position"], (*Object(b, path))["position"]);
      // The player has no Text to compare and the will text has no Player. The null default makes
      // an absent component equal on both sides, so one loop serves both objects.
      EXPECT_EQ((*Object(a, path))["components"].value("Player", nlohmann::json()),
                (*Object(b, path))["components"].value("Player", nlohmann::json()));
      EXPECT_EQ((*Object(a, path))["components"].value("Text", nlohmann::json()),
                (*Object(b, path))["components"].value("Text", nlohmann::json()));
    }
  }
}

TEST_F(AppTest, HeadlessRunOfTheTestBoardDumpsItsState) {
  // Right twice, the third right kicks the skeleton at (4, 7); down twice, then a free bump
  // into the pit.
  std::string dump = out.path() + "/d.json";
  // The player starts at (1, 7). RR brings her to (3, 7), the third R kicks and leaves her there,
  // DD takes her to (3, 5), and the last D changes nothing.
  Result r = RunGame(Common() + " --moves RRRDDD --dump " + dump);
  ASSERT_EQ(r.code, 0) << r.output;
  nlohmann::json d = ReadJson(dump);
  EXPECT_EQ(d["scene"]["name"], "Test board");
  EXPECT_TRUE(d["scene"]["index"].is_number_integer());
  EXPECT_GT(d["frame"].get<int>(), 180);
  // Game time advances by exactly 1/60 s a frame in a headless run, whatever the real clock does.
  // The determinism tests and the frame numbers in the input scripts depend on this.
  EXPECT_NEAR(d["time"].get<double>(), d["frame"].get<int>() / 60.0, 1e-6);
  const nlohmann::json* player = Object(d, "Board/Player");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ((*player)["tag"], "player");
  EXPECT_EQ((*player)["layer"], 8);
  EXPECT_EQ((*player)["position"], nlohmann::json({3.0, 5.0, 0.0}));
  const nlohmann::json& p = (*player)["components"]["Player"];
  EXPECT_EQ(p["will"], 24 - 5) << "five turns; the bump into the pit is free";
  EXPECT_EQ(p["spikeParent"], "Spikes");
  EXPECT_EQ((*player)["components"]["Animator"]["state"], "Idle");
  EXPECT_EQ(Object(d, "HUD/WillBadge/WillText")->at("components")["Text"]["text"], "19");
  // Sounds are counted by clip name prefix: rfind with position 0 matches only at the start, and
  // the comparison adds 0 or 1. Numbered variants of a clip thus count together.
  int steps = 0, kicks = 0, spikes = 0;
  for (auto& s : d["sounds"]) {
    std::string clip = s["clip"];
    steps += clip.rfind("sfx/step", 0) == 0;
    kicks += clip.rfind("sfx/kick", 0) == 0;
    spikes += clip.rfind("sfx/spike", 0) == 0;
    EXPECT_TRUE(s.contains("frame") && s.contains("source") && s.contains("pitch") && s.contains("volume"));
  }
  // Four of the five turns are walks (RR and DD), and the remaining one is the kick.
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(kicks, 1);
  EXPECT_EQ(spikes, 5 * 3) << "three traps sound on each of the five turns; the static one stays up silently";
  EXPECT_TRUE(d["log"].is_array());
}

// Runs a and b must agree in the whole dump, including the frame of every sound. Run c plays the
// same moves with another seed, and its sounds must differ; without that check a game that ignored
// the seed would pass. The w30 waits 30 frames between moves.
TEST_F(AppTest, SameSeedSameRunFrameForFrame) {
  std::string a = out.path() + "/a.json", b = out.path() + "/b.json", c = out.path() + "/c.json";
  ASSERT_EQ(RunGame(Common() + " --seed 7 --moves RRDLLUw30R --dump " + a).code, 0);
  ASSERT_EQ(RunGame(Common() + " --seed 7 --moves RRDLLUw30R --dump " + b).code, 0);
  ASSERT_EQ(RunGame(Common() + " --seed 8 --moves RRDLLUw30R --dump " + c).code, 0);
  EXPECT_EQ(ReadJson(a), ReadJson(b));
  EXPECT_NE(ReadJson(a)["sounds"], ReadJson(c)["sounds"]) << "the pitch of each step follows the seed";
}

// An input line is a frame, an axis or button, and a value, and # starts a comment. The direction
// is held from frame 40 and let go on 41, well before the turn ends, so exactly one step is made,
// from x 1 to x 2.
TEST_F(AppTest, ScriptedInputFileDrivesTheSameAxes) {
  std::string input = out.Write("in.txt", "# walk right for one turn\n40 Horizontal 1\n41 Horizontal 0\n");
  std::string dump = out.path() + "/d.json";
  ASSERT_EQ(RunGame(Common() + " --input " + input + " --dump " + dump).code, 0);
  EXPECT_EQ(Object(ReadJson(dump), "Board/Player")->at("position"), nlohmann::json({2.0, 7.0, 0.0}));
}

// The first tap starts a turn on frame 40; the board takes directions again on frame 51. A
// second tap (pressed and let go within one frame) in the turn's last 0.1 s is the next move.
TEST_F(AppTest, ATapLateInATurnIsTheNextMove) {
  // At 60 frames a second the last 0.1 s is 6 frames, so with the board free again on 51 the
  // window opens on 45. A tap on 44 is 7 frames early and is dropped. A remembered tap steps on
  // 52, while a direction still held, or pressed on 51, steps on 51.
  struct Case {
    const char* second;  // the second press and its release
    double x;
    std::vector<int> steps;  // frames a step sounds on
  } cases[] = {
      {"44 Horizontal 1\n44 Horizontal 0\n", 2, {40}},  // 0.117 s before: lost
      {"45 Horizontal 1\n45 Horizontal 0\n", 3, {40, 52}},
      {"50 Horizontal 1\n50 Horizontal 0\n", 3, {40, 52}},
      {"47 Horizontal 1\n60 Horizontal 0\n", 3, {40, 51}},  // held on: moves when the turn comes back, once
      {"51 Horizontal 1\n51 Horizontal 0\n", 3, {40, 51}},  // after the turn: taken at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // The first tap is common to all cases and in.txt is written anew for each, so the cases
    // differ only in the second press.
    std::string input = out.Write("in.txt", std::string("40 Horizontal 1\n40 Horizontal 0\n") + c.second);
    std::string dump = out.path() + "/d.json";
    Result r = RunGame(Common() + " --input " + input + " --dump " + dump);
    ASSERT_EQ(r.code, 0) << r.output;
    nlohmann::json d = ReadJson(dump);
    EXPECT_EQ(Object(d, "Board/Player")->at("position"), nlohmann::json({c.x, 7.0, 0.0}));
    std::vector<int> steps;
    // Only step sounds are kept, with their frames. The position shows how many moves were made,
    // and these frames show when.
    for (auto& s : d["sounds"])
      if (s["clip"].get<std::string>().rfind("sfx/step", 0) == 0) steps.push_back(s["frame"]);
    EXPECT_EQ(steps, c.steps);
  }
}

// Only the file's signature is checked, not the picture. A PNG begins with one non-text byte and
// then the letters P, N, G, hence sig + 1. The zeroed buffer makes a missing or short file fail
// the comparison.
TEST_F(AppTest, ScreenshotOfTheLastFrame) {
  std::string png = out.path() + "/shot.png";
  Result r = RunGame(Common() + " --frames 5 --size 320x200 --screenshot " + png);
  ASSERT_EQ(r.code, 0) << r.output;
  std::ifstream in(png, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

// Exit code 2 stands for a bad command line or a bad line in an input script, and 1 for a file or
// folder that cannot be used. Each case also names a piece of text that the output must contain.
TEST_F(AppTest, BadArgumentsAndFilesFailWithAClearMessage) {
  struct Case {
    std::string args;
    int code;
    std::string mustSay;
  };
  // The field name is not one the Player has. Loading must refuse it and name the object and
  // component, not ignore it.
  const std::string bad = out.Write("bad.json", R"({"objects": [{"name": "X", "components": [{"type": "Player", "wil": 3}]}]})");
  // A bad argument is told before any file is read: the scene named after it does not exist.
  const std::string missing = " --headless --scene-file /nonexistent/level.json";
  // 1e400 is beyond the range of a double, whose largest value is about 1.8e308, so the JSON
  // parser itself rejects the number.
  const std::string huge = out.Write("huge.json", R"({"objects": [{"name": "X", "position": [1e400, 0]}]})");
  // As the assets name a file outside them.
  const std::string selfName = std::filesystem::relative(out.path() + "/self.json", WB_SOURCE_ASSETS).generic_string();
  // The scene's object uses self.json as its template, and self.json names itself as its own. The
  // loader has to notice the circle instead of following it forever.
  const std::string looped = out.Write("looped.json", R"({"objects": [{"template": ")" + selfName + R"("}]})");
  out.Write("self.json", R"({"name": "S", "template": ")" + selfName + R"("})");
  const std::string farInput = out.Write("far.txt", "1 Horizontal 1\n99999999999 Submit 1\n");
  const std::string badFocus = out.Write("focus.txt", "1 Focus 2\n");
  // Positions in messages count from 1. In w6000000Rw6000000 each wait fits under the 10000000
  // frame limit but their sum does not, so the second is blamed: w6000000 fills positions 1 to 8,
  // R is 9, and the next w is 10. The two escaped cases are characters of two and three bytes,
  // which must be shown whole and not cut at the first byte.
  const Case cases[] = {
      {"--frobnicate", 2, "unknown argument '--frobnicate'"},
      {"--scene", 2, "--scene needs a value"},
      {"--scene -3", 2, "not a build index"},
      {"--frames x", 2, "not a number of frames"},
      {"--frames -1", 2, "--frames: '-1' is not a number of frames"},
      {"--seed x" + missing, 2, "--seed: 'x' is not a whole number"},
      {"--seed -4" + missing, 2, "--seed: '-4' is not a whole number"},
      {"--seed 99999999999999999999999" + missing, 2, "--seed: '99999999999999999999999'"},
      {"--size 10x" + missing, 2, "--size: '10x' is not WIDTHxHEIGHT"},
      {"--size 8x8" + missing, 2, "--size: '8x8' is not WIDTHxHEIGHT"},
      {"--moves RQ" + missing, 2, "--moves: unknown move 'Q' at position 2"},
      {"--moves RRw" + missing, 2, "--moves: 'w' at position 3 needs a number of frames"},
      {"--moves w99999999999" + missing, 2, "--moves: the wait at position 1 is too long"},
      {"--moves", 2, "--moves needs a value"},
      {"--headless --scene-file /nonexistent/level.json", 1, "/nonexistent/level.json"},
      {"--headless --data-dir " + out.path() + " --scene-file " + bad, 1, "bad.json: object 'X', Player: unknown field 'wil'"},
      {"--headless --input /nonexistent/in.txt --scene-file " + bad, 1, "cannot open '/nonexistent/in.txt'"},
      {"--dump ''" + missing, 2, "--dump: the file name is empty"},
      {"--screenshot ''" + missing, 2, "--screenshot: the file name is empty"},
      {"--scene-file ''", 2, "--scene-file: the file name is empty"},
      {"--frames 99999999999" + missing, 2, "--frames: 99999999999 is past the longest run (10000000 frames)"},
      {"--moves w99999999" + missing, 2, "--moves: the wait at position 1 is too long"},
      {"--moves w6000000Rw6000000" + missing, 2, "--moves: the wait at position 10 is too long"},
      {"--moves R\xc3\xa9" + missing, 2, "--moves: unknown move '\xc3\xa9' at position 2"},
      {"--moves R\xe2\x86\x92" + missing, 2, "--moves: unknown move '\xe2\x86\x92' at position 2"},
      {"--input " + farInput + missing, 2, farInput + ":2: frame 99999999999 is past the longest run"},
      {"--input " + badFocus + missing, 2, badFocus + ":1: Focus takes 0 (lost) or 1"},
      {"--headless --data-dir " + out.path() + " --input " + out.path() + " --scene-file " + bad, 1,
       "--input: '" + out.path() + "' is a folder"},
      {"--headless --data-dir " + out.path() + " --scene-file " + huge, 1, "huge.json: not valid JSON at line 1"},
      {"--headless --data-dir " + out.path() + " --scene-file " + looped, 1, "leads back to itself"},
      {"--headless --data-dir " + out.path() + " --scene-file " + out.path(), 1,
       "--scene-file: '" + out.path() + "' is a folder, not a scene file"},
  };
  for (const Case& c : cases) {
    Result r = RunGame(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.mustSay), std::string::npos) << c.args << "\n" << r.output;
    if (c.code == 2) {
      // An argument error prints exactly one line, with no usage text or second complaint after
      // it.
      EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << "one message: " << r.output;
    }
  }
  // A position of 0 means that the output starts with the program's name.
  EXPECT_EQ(RunGame("--version").output.rfind("willbound ", 0), 0u);
  EXPECT_NE(RunGame("--help").output.find("--moves"), std::string::npos);
}

TEST_F(AppTest, AStalledMoveScriptStopsWithItsOwnExitCode) {
  // Nothing in this scene ever takes input.
  std::string empty = out.Write("empty.json", R"({"objects": [{"name": "Nothing"}]})");
  // With no board to take the R, the script can never advance. The run has to give up with code 3
  // instead of hanging, which keeps a stall distinct from the codes for bad arguments and files.
  Result r = RunGame("--headless --data-dir " + out.path() + " --scene-file " + empty + " --moves R");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.output.find("stopped at move 1 ('R')"), std::string::npos) << r.output;

  // The board takes directions only: a Submit on it waits, and the run names what it waited for.
  r = RunGame(Common() + " --moves RS");
  EXPECT_EQ(r.code, 3);
  // The R is taken as move 1, so the stall is reported at move 2. The limit of 1800 frames is 30
  // seconds of game time.
  EXPECT_NE(r.output.find("stopped at move 2 ('S'): the game took no Submit for 1800 frames"), std::string::npos)
      << r.output;
}

}  // namespace
