// The build list: its entries and stand-in marks as the loader reads them, and its rules as the check reads them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "menus/build_list_check.hpp"
#include "tests/test_support.hpp"

namespace {

using nlohmann::json;

const std::string kFixture = std::string(WB_TEST_FIXTURES) + "/standins";

// Counts log records, not occurrences: a record holding the text twice still adds one, since each
// comparison with npos yields 0 or 1. Tests use it to demand that a message was logged exactly
// once.
size_t LinesNaming(const wb::Engine& e, const std::string& text) {
  size_t n = 0;
  for (const auto& r : e.logRecords()) n += r.line.find(text) != std::string::npos;
  return n;
}

// An entry is a file's name or an object with "scene" and "standIn"; anything else refuses the
// whole list with one line naming the file and the entry, and the list held before stays.
TEST(BuildList, EntriesAreNamesOrMarkedObjectsAndABadOneIsToldByItsPlace) {
  struct Case {
    const char* text;
    std::vector<std::string> scenes;  // the list read, when it is read
    // Zero-based indices of the entries expected to be marked, in rising order, because the test
    // gathers them by counting upward.
    std::vector<int> standIns;
    // Null means the list must load. Otherwise the text starts with the colon that follows the
    // path, so path + message gives the text to look for.
    const char* message;  // the line told instead, after the file's name
  };
  // The second row names the same file twice with the keys in either order: both entries must
  // survive, giving two names and the marks 0 and 1. Rows with an empty name and rows with a wrong
  // type expect different messages, so the two refusals stay distinct.
  const Case cases[] = {
      {R"(["a.json", {"scene": "b.json", "standIn": true}, {"scene": "c.json"}, {"scene": "d.json", "standIn": false}])",
       {"a.json", "b.json", "c.json", "d.json"}, {1}, nullptr},
      {R"([{"scene": "a.json", "standIn": true}, {"standIn": true, "scene": "a.json"}])", {"a.json", "a.json"}, {0, 1}, nullptr},
      {R"(["a.json", 3])", {}, {}, ": entry 1 is not a scene file path"},
      {R"(["a.json", null])", {}, {}, ": entry 1 is not a scene file path"},
      {R"(["a.json", ""])", {}, {}, ": entry 1 names no scene file"},
      {R"([{"scene": ""}])", {}, {}, ": entry 0 names no scene file"},
      {R"([{"scene": 5}])", {}, {}, ": entry 0 is not a scene file path"},
      {R"(["a.json", {"standIn": true}])", {}, {}, ": entry 1: names no \"scene\""},
      {R"([{"scene": "a.json", "standin": true}])", {}, {}, ": entry 0: unknown key \"standin\""},
      {R"([{"scene": "a.json", "standIn": "yes"}])", {}, {}, ": entry 0: \"standIn\" is true or false, not \"yes\""},
      {R"({"scene": "a.json"})", {}, {}, ": expected an array of scene files"},
  };
  wbtest::TempDir data, files;
  wb::EngineConfig cfg;
  cfg.headless = true;
  cfg.dataDir = data.path();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    wb::Engine e(cfg);
    // Seeds a list that a refused load must leave whole. Both names are equal and only index 1 is
    // marked, so the mark has to be kept by position, not by file name.
    e.SetBuildList({"before.json", "before.json"}, {1});
    // The counter gives each case its own file, list1.json, list2.json and so on, so a message
    // that includes the path can belong to one case only.
    const std::string path = files.Write("list" + std::to_string(++n) + ".json", c.text);
    const bool read = e.LoadBuildList(path);
    EXPECT_EQ(read, c.message == nullptr);
    if (read) {
      EXPECT_EQ(e.buildList(), c.scenes);
      std::vector<int> marked;
      // Runs from one before the first entry to one past the last, so out-of-range indices must
      // answer false too. For the four-entry row it asks about -1 to 4 and must collect only 1.
      for (int i = -1; i <= int(c.scenes.size()); ++i)
        if (e.IsStandIn(i)) marked.push_back(i);
      EXPECT_EQ(marked, c.standIns);
    } else {
      EXPECT_EQ(LinesNaming(e, path + c.message), 1u);
      EXPECT_EQ(e.buildList(), (std::vector<std::string>{"before.json", "before.json"})) << "the list held before stays";
      EXPECT_TRUE(e.IsStandIn(1));
    }
  }
}

// Lists over the shipped scenes and the fixture's, and what the check says of each: every
// expected text is a line of its own, and nothing else is said.
TEST(BuildList, TheCheckKeepsStandInsOnTheWayAndTheLastSceneGoingHome) {
  const std::string title = "scenes/title.json", prologue = "scenes/prologue.json", one = "scenes/chapter1.json",
                    two = "scenes/chapter2.json", three = "scenes/chapter3.json", standIn = "scenes/stand_in.json",
                    six = "scenes/chapter6.json", home = "scenes/intermission.json";
  struct Case {
    const char* what;
    std::vector<std::string> scenes;
    std::vector<int> standIns;
    // The start of each expected line, without the "list.json: " that the loop puts in front.
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"the shipped list", {title, prologue, one, two, three, home}, {}, {}},
      {"the fixture: stand-ins at 5 and 6, a chapter at 7", {title, prologue, one, two, three, standIn, standIn, six, home}, {5, 6}, {}},
      {"a chapter landed without a stand-in before it",
       {title, prologue, one, two, three, home, standIn, six, home},
       {6},
       {"index 5 (scenes/intermission.json): the chapter select jumps here for 'scenes/chapter4.json'; until that "
        "scene is built, this index holds a stand-in"}},
      {"the intermission left behind a new chapter",
       {title, prologue, one, two, three, standIn, standIn, six},
       {5, 6},
       {"index 7 (scenes/chapter6.json): the last scene has no way back to the title (outcome 102)",
        "index 7 (scenes/chapter6.json): the last scene wins or leads on, past the end of the list"}},
      {"a stand-in last", {title, prologue, one, standIn}, {3},
       {"index 3 (scenes/stand_in.json): is a stand-in, and the last scene must lead back to the title, not on past the end"}},
      {"a stand-in where a new game starts", {title, standIn, one, home}, {1},
       {"index 1 (scenes/stand_in.json): is a stand-in, but a new game starts here"}},
      {"a level marked as a stand-in", {title, prologue, one, home}, {2},
       {"index 2 (scenes/chapter1.json), goal 'Board/Goal': a stand-in's dialogue ends only in leading on (outcome 104)"}},
      {"a stand-in that is no scene", {title, prologue, "scenes/missing.json", home}, {2},
       {"index 2 (scenes/missing.json): does not load: "}},
      {"a list without its title", {prologue, one, home}, {},
       {"index 0 (scenes/prologue.json): the title has no chapter select naming the chapters' files"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wbtest::TempDir data;
    wb::EngineConfig cfg = wbtest::FixtureConfig("", data.path());
    // The assets must be replaced before the engine is constructed from cfg, so that it can find
    // the fixture's scenes.
    cfg.assets = wbtest::AssetsUnder(kFixture);
    wb::Engine e(cfg);
    e.SetBuildList(c.scenes, c.standIns);
    // The list was set in memory and no list.json is written; the name only labels the lines that
    // come back.
    const std::vector<std::string> said = wb::CheckBuildList(e, "list.json");
    // The size check catches extra lines, which the search below would pass over; the search
    // catches a wrong line when the count happens to match.
    EXPECT_EQ(said.size(), c.problems.size()) << ::testing::PrintToString(said);
    for (const std::string& p : c.problems) {
      size_t found = 0;
      // rfind with position 0 tests only whether the line starts with the text. A prefix is enough
      // because some lines go on, as "does not load: " does with its reason.
      for (const std::string& s : said) found += s.rfind("list.json: " + p, 0) == 0;
      EXPECT_EQ(found, 1u) << p << "\nsaid: " << ::testing::PrintToString(said);
    }
  }
}

// The tool a level author runs says the same of the shipped list, and fails on a broken one.
TEST(BuildList, TheLevelCheckToolRunsTheRulesOnTheWholeList) {
  const std::string tool = WB_CHECK_LEVELS;
  // Standard error is merged into the captured output, so the text checks work whichever stream
  // the tool writes to.
  wbtest::CommandResult ok = wbtest::RunCommand(tool + " --assets " + wb::FolderSource::DefaultRoot() + " 2>&1");
  EXPECT_EQ(ok.code, 0) << ok.output;
  EXPECT_NE(ok.output.find("ok   build.json: stand-ins lead on"), std::string::npos) << ok.output;
  // A list whose stand-in is last, beside the shipped ones.
  wbtest::TempDir folder;
  // Index 2 is both marked and last, which is the one rule this list is meant to break.
  const std::string list = folder.Write("broken.json", R"(["scenes/title.json", "scenes/prologue.json", {"scene": "scenes/stand_in.json", "standIn": true}])");
  wbtest::CommandResult bad = wbtest::RunCommand(tool + " --assets " + wb::FolderSource::DefaultRoot() + " --build " + list + " 2>&1");
  EXPECT_EQ(bad.code, 1) << bad.output;
  EXPECT_NE(bad.output.find("[2] scenes/stand_in.json (stand-in)"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("FAIL " + list + ": breaks the build list's rules"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("is a stand-in, and the last scene must lead back to the title"), std::string::npos) << bad.output;
}

}  // namespace
