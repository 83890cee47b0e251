// The credits' lines from the menu and bonus tables, on the sample credits scene.
#include "flow/title.hpp"
#include "manager/manager.hpp"
#include "platform/ui.hpp"
#include "tests/test_support.hpp"

namespace {

class CreditsTest : public wbtest::EngineTest {
 protected:
  wb::Manager* manager() { return engine->world().FindObjectOfType<wb::Manager>(); }
  // A path that finds nothing gives back a marker naming it, so the comparison fails with the path
  // in its message instead of dereferencing null. An object that is found must carry a Text.
  std::string Shown(const std::string& path) {
    wb::GameObject* o = engine->world().Find(path);
    return o ? o->GetComponent<wb::Text>()->text : "(missing " + path + ")";
  }
};

TEST_F(CreditsTest, EachElementShowsItsLineOfTheTableItNames) {
  engine->LoadSceneFileNow(engine->AssetPath("scenes/sample_credits.json"));
  wbtest::Frames(*engine, 1);
  const std::vector<std::string>& menu = manager()->menuTxt;
  const std::vector<std::string>& bonus = manager()->dlcTxt;
  // Asserted, not expected, because the indexing below would read past the end of a shorter table.
  ASSERT_GE(menu.size(), 2u);
  ASSERT_GE(bonus.size(), 1u);
  ASSERT_NE(menu[0], bonus[0]) << "the tables must differ for this to tell them apart";
  EXPECT_EQ(Shown("Roll/Panel/GameName"), menu[0]);
  EXPECT_EQ(Shown("Roll/Panel/Choir"), menu[1]);
  EXPECT_EQ(Shown("Roll/Panel/Encore"), bonus[0]) << "the same index, from the bonus table";
}

TEST_F(CreditsTest, ALineOutsideItsTableIsToldOnceByTheSceneAndTheElement) {
  // The text "as authored" is the witness for the last check: it must outlive the failed lookup of
  // 9999.
  LoadScene("credits.json", R"({"name": "Credits", "objects": [
    {"template": "templates/manager.json"},
    {"name": "Line", "components": [{"type": "Text", "text": "as authored"},
      {"type": "Credits", "creditsText": "#Line", "txtNumber": 9999, "dlc": true}]}]})");
  // Three frames, so that a message repeated every frame would be counted more than once.
  wbtest::Frames(*engine, 3);
  std::vector<std::string> told;
  // The match is case-sensitive: the file name "credits.json" alone does not select a record.
  for (const wb::LogRecord& r : engine->logRecords())
    if (r.line.find("Credits") != std::string::npos) told.push_back(r.line);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("credits.json"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("'Line'"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("9999"), std::string::npos) << told[0];
  EXPECT_EQ(Shown("Line"), "as authored");
}

}  // namespace
