// Where the desktop game finds its files and keeps the player's: assets beside the program, the pictures folder, the data folder.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/asset_files.hpp"
#include "platform/folders.hpp"
#include "tests/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using wbtest::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each layout a program may find itself in, by what lies beside it.
TEST(AssetRoots, TheProgramFindsItsAssetsFromWhereItIs) {
  TempDir t;
  const std::string d = t.path();
  t.Write("src/assets/build.json", "[]");
  t.Write("tree/willbound-assets.txt", d + "/src/assets\n" + d + "/tree/assets\n");
  t.Write("usr/share/willbound/assets/build.json", "[]");
  fs::create_directories(d + "/usr/bin");
  t.Write("unpacked/assets/build.json", "[]");
  t.Write("moved/willbound-assets.txt", d + "/gone/assets\n" + d + "/gone/build/assets\n");
  fs::create_directories(d + "/bare/bin");
  struct Case {
    const char* base;
    std::string assets, generated;
  } cases[] = {
      {"tree/", d + "/src/assets", d + "/tree/assets"},  // a build folder: its file names both
      {"usr/bin/", d + "/usr/share/willbound/assets", d + "/usr/share/willbound/assets"},  // installed, merged
      {"unpacked/", d + "/unpacked/assets", d + "/unpacked/assets"},
      // A build folder whose source is gone is no build tree; the message names the installed place.
      {"moved/", d + "/share/willbound/assets", d + "/share/willbound/assets"},
      {"bare/bin/", d + "/bare/share/willbound/assets", d + "/bare/share/willbound/assets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const wb::FolderSource::Roots r = wb::FolderSource::RootsBeside(d + "/" + c.base);
    EXPECT_EQ(r.assets, c.assets);
    EXPECT_EQ(r.generated, c.generated);
  }
  // One folder named twice is asked once, and messages name it once.
  wb::FolderSource twice({d + "/unpacked/assets", d + "/unpacked/assets"});
  EXPECT_EQ(twice.roots().size(), 1u);
  EXPECT_TRUE(twice.Exists("build.json"));
}

TEST(PicturesFolder, UserDirsNamesThePicturesFolder) {
  struct Case {
    const char* text;
    const char* home;
    std::string folder;
  } cases[] = {
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/m", "/home/m/Bilder"},
      {"XDG_PICTURES_DIR=\"/data/photos/\"\n", "/home/m", "/data/photos"},
      {"  XDG_PICTURES_DIR=\"$HOME/Mes \\\"images\\\"\"  \r\n", "/home/m", "/home/m/Mes \"images\""},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/m", "/home/m/b"},  // the last wins
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/m", ""},  // the home folder itself: switched off
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/m", ""},
      {"#XDG_PICTURES_DIR=\"$HOME/old\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/m", ""},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", "/home/m", ""},      // neither absolute nor under $HOME
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", "/home/m", ""},    // unquoted: not the file's form
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "", ""},       // no home to read it under
      {"", "/home/m", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wb::PicturesDirFromUserDirs(c.text, c.home), c.folder);
  }
}

// The player's files move up out of the folder an earlier version kept them in, one by one;
// none is written over, and the old folder goes only once nothing of worth is left in it.
TEST(PlayerFiles, FilesOfTheEarlierDataFolderMoveWithoutWritingOverAny) {
  TempDir t;
  const std::string to = t.path(), from = to + "/willbound";
  t.Write("willbound/settings.json", "old settings");
  t.Write("willbound/progress.json", "old progress");
  t.Write("willbound/options.json", "old options");
  t.Write("willbound/settings.json.corrupt-1", "set aside");
  t.Write("options.json", "new options");
  const std::vector<std::string> kept = wb::MoveOldPlayerFiles(from, to);
  EXPECT_EQ(ReadFile(to + "/settings.json"), "old settings");
  EXPECT_EQ(ReadFile(to + "/progress.json"), "old progress");
  EXPECT_EQ(ReadFile(to + "/settings.json.corrupt-1"), "set aside");
  EXPECT_EQ(ReadFile(to + "/options.json"), "new options") << "a file in the new place is the newer";
  EXPECT_EQ(ReadFile(from + "/options.json"), "old options") << "and the old one is not lost";
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find(from + "/options.json: kept where it is"), std::string::npos) << kept[0];
  EXPECT_FALSE(fs::exists(from + "/settings.json"));

  // Once only locks are left, and with nothing to move, the old folder stays or goes as it should.
  fs::remove(from + "/options.json");
  t.Write("willbound/progress.json.lock", "");
  EXPECT_TRUE(wb::MoveOldPlayerFiles(from, to).empty());
  EXPECT_FALSE(fs::exists(to + "/progress.json.lock")) << "a lock is no player's data";
  EXPECT_TRUE(fs::exists(from)) << "a folder still holding a lock stays";
  fs::remove(from + "/progress.json.lock");
  EXPECT_TRUE(wb::MoveOldPlayerFiles(from, to).empty());
  EXPECT_FALSE(fs::exists(from));
  EXPECT_TRUE(wb::MoveOldPlayerFiles(from, to).empty()) << "no earlier folder: nothing to do";
}

}  // namespace
