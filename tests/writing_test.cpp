// The shipped writing: one spelling, one way to say a thing, and narration apart from speech.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/asset_files.hpp"
#include "platform/engine.hpp"
#include "platform/textfile.hpp"
#include "tests/test_support.hpp"

namespace {

using nlohmann::json;

struct LineFile {
  std::string name;
  std::vector<std::string> lines;
};

// Reads each file found directly in the two folders; subfolders are not walked. A file that cannot
// be read is left out instead of failing here, so callers have to check the count. The folder
// stays in the name because both folders may hold a file of the same name.
std::vector<LineFile> ShippedLineFiles(const std::string& root) {
  std::vector<LineFile> out;
  for (const char* dir : {"local", "localQV"})
    for (auto& f : std::filesystem::directory_iterator(root + "/" + dir))
      if (auto text = wb::AssetFiles::ReadOutside(f.path().string()))
        out.push_back({std::string(dir) + "/" + f.path().filename().string(), wb::SplitLines(*text)});
  return out;
}

// The cast matters: tolower is undefined for a negative char, which a byte of a UTF-8 letter can
// be.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Writing, OneSpellingAndOneWayToSayStartAgain) {
  // This engine is built only to learn the assets root from its default configuration.
  wb::Engine probe{wb::EngineConfig{}};
  const auto files = ShippedLineFiles(probe.config().assetsRoot);
  // With no files the loops below would pass without checking anything.
  ASSERT_GT(files.size(), 5u);
  // The British spelling the lines keep, against the ones that slipped in.
  const std::pair<const char*, const char*> words[] = {
      {"drafty", "draughty"}, {"color", "colour"},  {"center", "centre"},     {"favor", "favour"},
      {"honor", "honour"},    {"gray", "grey"},     {"theater", "theatre"},   {"realize", "realise"},
      {"organize", "organise"}, {"traveled", "travelled"}, {"try again", "start again"},
  };
  for (const LineFile& f : files)
    for (size_t i = 0; i < f.lines.size(); ++i)
      for (auto [wrong, right] : words)
        EXPECT_EQ(Lower(f.lines[i]).find(wrong), std::string::npos)
            << f.name << " line " << i << ": '" << wrong << "' where the game says '" << right << "': " << f.lines[i];
}

TEST(Writing, TheNarratorTellsHerToStartAgainWithNoNameplate) {
  wbtest::TempDir data;
  wb::EngineConfig cfg;
  cfg.dataDir = data.path();
  wb::Engine e(cfg);
  ASSERT_TRUE(e.LoadBuildList(e.AssetPath("build.json")));
  int narrated = 0;
  for (const std::string& scene : e.buildList()) {
    const json s = wbtest::PackagedJson(e.config().assetsRoot, scene);
    if (!s.contains("board")) continue;
    for (auto& [key, entry] : s["board"]["legend"].items()) {
      if (!entry.is_object() || !entry.contains("override") || !entry["override"].contains("GoalSprite")) continue;
      const json& goal = entry["override"]["GoalSprite"];
      const auto lines = wb::ReadTextLines(goal.value("txtDir", ""));
      ASSERT_TRUE(lines) << scene;
      for (size_t a = 0; a < goal["dialogueArray"].size(); ++a) {
        const json& step = goal["dialogueArray"][a];
        const int talk = step["talkText"][0];
        // A talk index outside the file is skipped as having no line to judge, whereas the name
        // index of a matching step must be valid.
        if (talk < 0 || talk >= int(lines->size())) continue;
        const std::string& said = (*lines)[talk];
        if (said.find("Start again.") == std::string::npos) continue;
        const int name = step["name"];
        ASSERT_TRUE(name >= 0 && name < int(lines->size())) << scene << " element " << a;
        // The name is an index into the same lines as the speech, and an empty line there means no
        // nameplate.
        EXPECT_EQ((*lines)[name], "") << scene << " element " << a << " is narration, shown under '" << (*lines)[name]
                                      << "': " << said;
        ++narrated;
      }
    }
  }
  // The filters above skip silently, so this count proves that they still find the narration.
  EXPECT_GE(narrated, 7) << "every wrong answer of the four levels";
}

}  // namespace
