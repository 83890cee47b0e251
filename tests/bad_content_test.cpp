// Broken scene, template and controller files: each is one message naming the file and the place.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "board/solver_scene.hpp"
#include "platform/animation.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

class BadContent : public wbtest::EngineTest {
 protected:
  struct Case {
    const char* what;
    std::string scene;               // the text of the scene file
    std::vector<std::string> said;   // every piece must be in the message
  };

  // A file of the test's, named as scene files name packaged files.
  std::string Asset(const std::string& name, const std::string& text) {
    return wbtest::FromAssets(*engine, files.Write(name, text));
  }

  // Only the loader's own error may come out; the world is left empty.
  std::string LoadError(const std::string& text) {
    engine->jsons().Clear();
    try {
      engine->LoadSceneFileNow(files.Write("bad.json", text));
    } catch (const SceneError& e) {
      EXPECT_TRUE(engine->world().Roots().empty()) << "no half scene left behind";
      return e.what();
    }
    ADD_FAILURE() << "loaded: " << text.substr(0, 200);
    return "";
  }

  void ExpectMessages(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string message = LoadError(c.scene);
      for (const std::string& s : c.said) EXPECT_NE(message.find(s), std::string::npos) << message << "\n  wants: " << s;
    }
  }

  // One object with one component.
  static std::string With(const std::string& component) {
    return R"({"objects": [{"name": "P", "components": [)" + component + "]}]}";
  }
};

// A value of the wrong kind where the loader reads a name, and a number the parser cannot hold.
TEST_F(BadContent, ParserFaultsBecomeTheLoadersOwnMessage) {
  const std::string numberName = Asset("number_name.json", R"({"name": 7, "components": []})");
  const std::string hugeTemplate = Asset("huge.json", R"({"name": "H",
    "position": [0, -1e400]})");
  ExpectMessages({
      {"a scene's name that is a number", R"({"name": 3, "objects": []})", {"bad.json: \"name\" must be a text, got a number"}},
      {"a scene's undo that is a text", R"({"undo": "no", "objects": []})",
       {"bad.json: \"undo\" must be true or false, got a text"}},
      {"a placed template's name that is a number", R"({"objects": [{"template": "templates/wall.json", "name": 5}]})",
       {"bad.json: object 'Wall': field 'name': expected a text"}},
      {"a template whose name is a number", R"({"objects": [{"template": ")" + numberName + R"("}]})",
       {numberName + ": object '?': field 'name': expected a text"}},
      {"a number beyond a double in the scene", "{\"objects\": [{\"name\": \"P\",\n \"position\": [1e400, 0]}]}",
       {"bad.json: not valid JSON at line 2", "1e400"}},
      {"a number beyond a double in a template", R"({"objects": [{"template": ")" + hugeTemplate + R"("}]})",
       {"bad.json: object: template '" + hugeTemplate + "'", "not valid JSON at line 2", "-1e400"}},
  });
}

// The dump is written even when a line of text holds bytes that are not UTF-8.
TEST_F(BadContent, TheDumpWritesTextThatIsNotUtf8Replaced) {
  wb::RunOptions o;
  o.headless = true;
  o.frames = 1;
  o.dataDir = data.path();
  o.sceneFile = files.Write("one.json", R"({"objects": [{"name": "One"}]})");
  o.dumpPath = files.path() + "/dump.json";
  wb::Runner runner(o);
  ASSERT_EQ(runner.Prepare(), std::nullopt);
  runner.engine().Log("a line \xff\xfe from a text file");
  while (runner.Step()) {
  }
  ASSERT_EQ(runner.WriteOutputs(), std::nullopt);
  std::ifstream in(o.dumpPath);
  std::stringstream text;
  text << in.rdbuf();
  const json dump = json::parse(text.str());  // valid UTF-8 again
  bool found = false;
  for (auto& l : dump["log"]) found = found || l["line"] == "a line \xEF\xBF\xBD\xEF\xBF\xBD from a text file";
  EXPECT_TRUE(found) << text.str();
}

// Numbers a field cannot hold are told, never wrapped or turned into infinity.
TEST_F(BadContent, NumbersBeyondAFieldsRangeAreRejected) {
  ExpectMessages({
      {"a position beyond a float", R"({"objects": [{"name": "P", "position": [1e39, 0]}]})",
       {"bad.json: object 'P': field 'position': 1e+39 is beyond the range"}},
      {"a scale beyond a float", R"({"objects": [{"name": "P", "scale": [1, 1, -1e39]}]})", {"object 'P': field 'scale'", "beyond"}},
      {"a rotation beyond a float", R"({"objects": [{"name": "P", "rotation": 1e39}]})", {"object 'P': field 'rotation'", "beyond"}},
      {"a box size beyond a float", With(R"({"type": "BoxCollider2D", "size": [1e39, 1]})"),
       {"bad.json: object 'P', BoxCollider2D.size[0]: 1e+39 is beyond"}},
      {"an offset beyond a float", With(R"({"type": "BoxCollider2D", "offset": [0, -1e39]})"),
       {"object 'P', BoxCollider2D.offset[1]", "beyond"}},
      {"a camera size beyond a float", With(R"({"type": "Camera", "orthographicSize": 1e39})"),
       {"object 'P', Camera.orthographicSize", "beyond"}},
      {"a board origin beyond a float", R"({"board": {"origin": [1e39, 0], "rows": ["#"], "legend": {"#": "templates/wall.json"}}})",
       {"bad.json: board: \"origin\"", "beyond"}},
      {"a will beyond an int", With(R"({"type": "Player", "will": 99999999999})"),
       {"bad.json: object 'P', Player.will: 99999999999 is out of range (-2147483648 to 2147483647)"}},
      {"a will below an int", With(R"({"type": "Player", "will": -2147483649})"), {"Player.will", "out of range"}},
      {"a will of 1e300", With(R"({"type": "Player", "will": 1e300})"), {"Player.will", "out of range"}},
      {"a will that is not whole", With(R"({"type": "Player", "will": 2.5})"), {"Player.will: expected a whole number"}},
      {"a layer that would wrap to 1", R"({"objects": [{"name": "P", "layer": 4294967297}]})",
       {"object 'P': field 'layer': expected a layer number 0 to 31"}},
  });
}

// "@slot.generation" must be whole: a malformed one once bound to the object in slot 0.
TEST_F(BadContent, MalformedLiveReferencesAreRejected) {
  std::vector<Case> cases;
  for (const char* ref : {"@abc.1", "@99999999999999999999.1", "@1.", "@.1", "@1.2x", "@12"}) {
    const std::string r = ref;
    cases.push_back({ref, With(R"({"type": "GoalSprite", "demonLanding": ")" + r + R"("})"),
                     {"object 'P', GoalSprite.demonLanding: '" + r + "' is not a live object's reference"}});
    cases.push_back({ref, With(R"({"type": "Player", "door": ")" + r + R"("})"), {"Player.door: '" + r + "'"}});
    cases.push_back({ref, With(R"({"type": "Asset", "hitVfx": [")" + r + R"("]})"), {"Asset.hitVfx[0]: '" + r + "'"}});
  }
  ExpectMessages(cases);
}

// The bounds themselves, since the messages above only show the far side.
TEST(FieldNumbers, WholeNumbersAndFloatsAreReadUpToTheirBounds) {
  struct Whole {
    const char* text;
    const char* problem;  // "" when it reads
    int64_t value;
  };
  for (const Whole& w : std::initializer_list<Whole>{{"2147483647", "", INT32_MAX},
                                                      {"-2147483648", "", INT32_MIN},
                                                      {"3.0", "", 3},
                                                      {"-0.0", "", 0},
                                                      {"2147483648", "out of range", 0},
                                                      {"-2147483649", "out of range", 0},
                                                      {"18446744073709551615", "out of range", 0},
                                                      {"1e300", "out of range", 0},
                                                      {"-1e300", "out of range", 0},
                                                      {"0.5", "expected a whole number", 0},
                                                      {"\"7\"", "expected a whole number, got a text", 0}}) {
    SCOPED_TRACE(w.text);
    int64_t got = -99;
    const std::string problem = ReadWhole(json::parse(w.text), INT32_MIN, INT32_MAX, got);
    if (*w.problem == '\0') {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(got, w.value);
    } else {
      EXPECT_NE(problem.find(w.problem), std::string::npos) << problem;
      EXPECT_EQ(got, -99) << "nothing is written on a failure";
    }
  }
  struct Float {
    const char* text;
    bool reads;
  };
  for (const Float& f : std::initializer_list<Float>{
           {"3.4e38", true}, {"-3.4e38", true}, {"18446744073709551615", true}, {"1e-50", true},
           {"3.5e38", false}, {"-1e39", false}, {"1e300", false}, {"true", false}}) {
    SCOPED_TRACE(f.text);
    float got = 0;
    EXPECT_EQ(ReadFloat(json::parse(f.text), got).empty(), f.reads);
    if (f.reads) {
      EXPECT_LE(std::fabs(got), FLT_MAX);
    }
  }
}

// A controller's numbers go through the same checks.
TEST_F(BadContent, ControllerNumbersBeyondTheirRangeAreRejected) {
  struct ControllerCase {
    const char* text;
    const char* said;
  };
  const ControllerCase cases[] = {
      {R"({"states": {"Idle": {"speed": 1e39}}})", "c.json: states.Idle.speed: 1e+39 is beyond"},
      {R"({"states": {"Idle": {"clip": {"events": [{"time": 0, "op": "Bump", "int": 4294967297}]}}}})",
       "c.json: states.Idle.clip.events[0].int: 4294967297 is out of range"},
      {R"({"states": {"Idle": {"clip": {"tracks": [{"property": "position", "keys": [[0, [1e39, 0]]]}]}}}})",
       "states.Idle.clip.tracks[0].keys[0]: 1e+39 is beyond"},
  };
  for (const ControllerCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      anim::ParseController(*engine, "c.json", json::parse(c.text));
      ADD_FAILURE() << "parsed";
    } catch (const SceneError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
}

// Templates that lead back to themselves, and trees too deep to build, are told, not recursed.
TEST_F(BadContent, LoopsAndDeepTreesAreToldByName) {
  const std::string self = Asset("self.json", "{}");
  Asset("self.json", R"({"name": "Self", "template": ")" + self + R"("})");
  const std::string a = Asset("a.json", "{}");
  const std::string b = Asset("b.json", R"({"name": "B", "template": ")" + a + R"("})");
  Asset("a.json", R"({"name": "A", "children": [{"template": ")" + b + R"("}]})");
  // Written as text: a json value this deep could not even be copied.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += R"({"name": "N", "children": [)";
      close += "]}";
    }
    return R"({"objects": [)" + open + R"({"name": "Leaf"})" + close + "]}";
  };
  auto arrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  ExpectMessages({
      {"a template of itself", R"({"objects": [{"template": ")" + self + R"("}]})",
       {self + ": object 'Self': template '" + self + "' leads back to itself: " + self + " -> " + self}},
      {"two templates in a loop", R"({"objects": [{"template": ")" + a + R"("}]})",
       {b + ": object 'B': template '" + a + "' leads back to itself: " + a + " -> " + b + " -> " + a}},
      {"children nested too deep", nested(100), {"bad.json: object 'N'/child", "nested deeper than 64 levels"}},
      {"children nested deeper than the stack", nested(100000), {"bad.json: line 1: nested deeper than 256 levels"}},
      {"a field nested deeper than the stack", "{\"objects\": [{\"name\": \"P\", \"components\": [{\"type\": \"Player\",\n\"will\": " + arrays(100000) + "}]}]}",
       {"bad.json: line 2: nested deeper than 256 levels"}},
  });
  // Sixty levels are far from the limit and load.
  engine->jsons().Clear();
  engine->LoadSceneFileNow(files.Write("deep.json", nested(60)));
  EXPECT_NE(engine->world().Find("N/N/N"), nullptr);
}

// The solver's tools load a level through the same loader and get the same message.
TEST_F(BadContent, TheSolverToolsTellALoopedTemplate) {
  const std::string self = Asset("self.json", "{}");
  Asset("self.json", R"({"name": "Self", "template": ")" + self + R"("})");
  const std::string level = files.Write("level.json", R"({"objects": [{"template": ")" + self + R"("}]})");
  solver::Extracted ex = solver::LoadLevelFile(level, "", data.path());
  EXPECT_FALSE(ex.level);
  EXPECT_NE(ex.error.find("leads back to itself"), std::string::npos) << ex.error;
}

}  // namespace

// A board past any level's size is refused before a single tile is built; the largest allowed
// still loads.
TEST_F(BadContent, ABoardTooLargeToBuildIsTold) {
  auto board = [](size_t rows, size_t cols) {
    json j = {{"board", {{"rows", std::vector<std::string>(rows, std::string(cols, '.'))}, {"legend", json::object()}}}};
    return j.dump();
  };
  ExpectMessages({
      {"too many rows", board(kMaxBoardSide + 1, 3), {"bad.json", "board", std::to_string(kMaxBoardSide + 1) + " rows", "at most"}},
      {"a row too long", board(2, kMaxBoardSide + 1), {"bad.json", "board", std::to_string(kMaxBoardSide + 1) + " tiles", "at most"}},
      {"far too large", board(2000, 2000), {"board", "2000 rows of up to 2000 tiles"}},
  });
  engine->jsons().Clear();
  EXPECT_NO_THROW(engine->LoadSceneFileNow(files.Write("edge.json", board(kMaxBoardSide, kMaxBoardSide))));
}

// A camera that could not show the board (no size, or a size past any use) is refused by the
// loader rather than left to ask the renderer for gigabytes.
TEST_F(BadContent, ACameraWithoutASensibleSizeIsTold) {
  auto camera = [](const std::string& size) {
    return With(R"({"type": "Camera", "orthographicSize": )" + size + "}");
  };
  ExpectMessages({
      {"zero", camera("0"), {"bad.json", "'P'", "Camera", "orthographicSize"}},
      {"below zero", camera("-5.4"), {"orthographicSize", "above 0.01"}},
      {"past any use", camera("1e20"), {"orthographicSize"}},
  });
  engine->jsons().Clear();
  EXPECT_NO_THROW(engine->LoadSceneFileNow(files.Write("fine.json", camera("5.4"))));
}
