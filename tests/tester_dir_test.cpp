// The testers' overlay and the platform's folder report behind it.
#include <filesystem>

#include "menus/tester_dir.hpp"
#include "platform/folders.hpp"
#include "platform/input.hpp"
#include "platform/ui.hpp"
#include "tests/test_support.hpp"

namespace {

using wb::Folder;

// Drives the testers' overlay on a headless engine whose folder answers are replaced by known
// strings, so each line of the panel can be checked exactly. Fire3 is pressed by script, and
// frames have to run before the panel or its lines are read. The fixed list also counts its
// queries, which tells a fresh ask from text left standing. A separate test leaves the answers
// alone and compares a headless engine's list with the platform's own.
class TesterDirTest : public wbtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("testers.json", R"({"name": "Testers", "objects": [{"template": "templates/testers.json"}]})");
    fixed = dynamic_cast<wb::FixedFolders*>(&engine->Service<wb::Folders>().backend());
    ASSERT_NE(fixed, nullptr) << "a headless engine answers from a fixed list";
    for (int i = 0; i < int(Folder::Count); ++i) fixed->Set(Folder(i), "/where/" + std::to_string(i));
  }
  // The button keeps the given state until the next call, so Fire3(true, 30) is one press lasting
  // 30 frames, not 30 presses.
  void Fire3(bool held, int frames = 1) {
    engine->Service<wb::Input>().SetButton(wb::InputSource::Script, wb::Button::Fire3, held);
    wbtest::Frames(*engine, frames);
  }
  // The panel and its lines, found whether shown or not.
  wb::GameObject* Panel() const { return engine->world().Find("Testers")->FindChild("Panel"); }
  bool Shown() const { return Panel()->activeSelf(); }
  std::string Line(int i) const {
    return Panel()->FindChild("Line" + std::to_string(i))->GetComponent<wb::Text>()->text;
  }
  wb::FixedFolders* fixed = nullptr;
};

TEST_F(TesterDirTest, AHeldPressTogglesOnceAndTheNextPressTogglesBack) {
  wbtest::Frames(*engine, 2);
  EXPECT_FALSE(Shown());
  Fire3(true, 30);
  EXPECT_TRUE(Shown()) << "held for half a second, it opened once and stayed";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Line(i), "/where/" + std::to_string(i)) << "line " << i;
  Fire3(false, 2);
  EXPECT_TRUE(Shown());
  Fire3(true, 30);
  EXPECT_FALSE(Shown());
  Fire3(false, 1);
  Fire3(true, 1);
  EXPECT_TRUE(Shown());
}

TEST_F(TesterDirTest, TheLinesAreAskedEachTimeThePanelOpensAndNeverWhileItStaysOpen) {
  Fire3(true);
  Fire3(false);
  // Read once the panel is open, so that the one query added by the end belongs to the reopening
  // alone, and covers the whole panel rather than one line.
  const int asked = fixed->queries();
  fixed->Set(Folder::Working, "/moved");
  wbtest::Frames(*engine, 20);
  EXPECT_EQ(Line(2), "/where/2") << "open: the old answer stays";
  EXPECT_EQ(fixed->queries(), asked);
  Fire3(true);  // closes
  Fire3(false);
  Fire3(true);  // opens again
  EXPECT_EQ(Line(2), "/moved");
  EXPECT_EQ(fixed->queries(), asked + 1);
}

// The six lines as the platform gives them, taken apart by what each must be.
TEST(FoldersTest, ThePlatformsAnswersHangTogether) {
  wbtest::TempDir data;
  wb::EngineConfig cfg = wbtest::FixtureConfig(WB_SOURCE_ASSETS, data.path());
  wb::Engine engine(cfg);
  const wb::FolderList headless = engine.Service<wb::Folders>().Query();
  const wb::FolderList live = wb::PlatformFolders().Query(engine);
  EXPECT_EQ(headless, live) << "a headless run starts with the platform's own answers";
  namespace fs = std::filesystem;
  const std::string data0 = live[int(Folder::Data)];
  EXPECT_TRUE(fs::is_regular_file(fs::path(data0) / "build.json")) << data0 << ": the packaged data";
  EXPECT_EQ(live[int(Folder::PersistentData)], data.path());
  EXPECT_EQ(live[int(Folder::Working)], fs::current_path().string());
  EXPECT_EQ(live[int(Folder::DataParent)], fs::path(data0).parent_path().string());
  EXPECT_FALSE(live[int(Folder::Module)].empty());
  EXPECT_EQ(live[int(Folder::CodeBase)], "file://" + live[int(Folder::Module)]);
  // The size test comes first because back() on an empty string is undefined; it also lets the
  // root folder "/" through.
  for (const std::string& line : live)
    EXPECT_TRUE(line.size() <= 1 || line.back() != '/') << line << ": folders end without a slash";
}

}  // namespace
