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

}  // namespace
