// The settings store: restarts, unreadable and broken files, bad values, volume levels, games
// sharing a data folder, and writes killed or failed at every step.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "manager/manager.hpp"
#include "platform/settings.hpp"
#include "tests/test_support.hpp"

using namespace wb;
namespace fs = std::filesystem;

namespace {

// Each test gets its own data folder, and the engines built by Game() share it, so a restart is
// one engine destroyed and another built. Expectations compare three views: the store's values in
// memory, the raw bytes or parsed JSON on disk, and the engine's log. Settings::Get() serves while
// one engine lives; the test with two takes each store from its engine.
class SettingsTest : public ::testing::Test {
 protected:
  // Scene files get a folder of their own, since Others() would report them if they lay in the
  // data folder.
  wbtest::TempDir data, scenes;
  // Built from data.path(), so it must stay declared after data: members are initialised in order
  // of declaration.
  std::string path = data.path() + "/settings.json";

  // The hook is static, so it outlives any one engine. Clearing it here, which also runs after a
  // failed ASSERT, keeps an injected error out of the next test.
  void TearDown() override { Settings::SetStepHook(nullptr); }
  // The settings are expected to be read while the engine is constructed. A test that wants that
  // read to fail must therefore set its hook before calling this, and may clear it right after.
  std::unique_ptr<Engine> Game() {
    EngineConfig cfg;
    cfg.dataDir = data.path();
    return std::make_unique<Engine>(cfg);
  }
  // A file that cannot be opened gives an empty string, not an error.
  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Reads the disk, not the store's memory. Anything that is not valid JSON, a missing file
  // included, makes parse throw and so fails the test.
  nlohmann::json Stored() const { return nlohmann::json::parse(Bytes(path)); }
  // The temporary stream closes at the end of the statement, so the text is on file before a game
  // or another process opens it.
  void Store(const std::string& text) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  // The files of the data folder other than the settings and their lock.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(data.path())) {
      std::string n = e.path().filename().string();
      if (n != "settings.json" && n != "settings.json.lock") names.push_back(n);
    }
    // Directory iteration has no fixed order, so the names are sorted to compare reliably with an
    // expected list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Matches by substring over the records of one engine. The counts of exactly one line hold
  // because each case starts a new engine.
  static std::vector<std::string> LinesNaming(const Engine& e, const std::string& text) {
    std::vector<std::string> lines;
    for (auto& r : e.logRecords())
      if (r.line.find(text) != std::string::npos) lines.push_back(r.line);
    return lines;
  }
};

TEST_F(SettingsTest, ValuesSurviveRestartsAndAStrayTemporaryFile) {
  {
    auto first = Game();
    Settings::Get().SetInt("musicVol", 3);
    Settings::Get().SetInt("efxVol", 1);
    Settings::Get().SetInt("gone", 5);
    Settings::Get().DeleteKey("gone");
  }
  // A game killed mid-write leaves only its temporary file; the next start clears it away.
  data.Write("settings.json.tmp-99999-1", "{\"musicVol\": 9");
  auto second = Game();
  EXPECT_EQ(Settings::Get().GetInt("musicVol"), 3);
  EXPECT_EQ(Settings::Get().GetInt("efxVol"), 1);
  EXPECT_FALSE(Settings::Get().HasKey("gone"));
  EXPECT_EQ(Settings::Get().GetInt("missing", -7), -7);
  EXPECT_EQ(Others(), std::vector<std::string>{});
  // The whole object is compared, so the deleted key must be gone from the file too, not only from
  // memory.
  EXPECT_EQ(Stored(), (nlohmann::json{{"musicVol", 3}, {"efxVol", 1}}));
}

TEST_F(SettingsTest, AnUnreadableFileIsLeftAsItIsAndNeverWrittenOver) {
  // Valid JSON, so that the failure to read is what is tested and not the handling of broken text.
  const std::string kept = R"({"dlcProgress": 4, "musicVol": 1})";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* error;
  };
  const Case cases[] = {
      {"a read that fails", [&] {
         Store(kept);
         // The hook is asked at each step: an errno value makes that step fail with it, and 0 lets
         // it go on.
         Settings::SetStepHook([](StoreStep s) { return s == StoreStep::Reading ? EIO : 0; });
       }, "Input/output error"},
      {"a folder in its place", [&] {
         // The file placed inside shows afterwards that the folder was neither moved nor replaced.
         fs::create_directory(path);
         std::ofstream(path + "/inside") << kept;
       }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a file at this path and the second needs a folder there; remove_all
    // clears either kind.
    fs::remove_all(path);
    c.make();
    auto game = Game();
    Settings::SetStepHook(nullptr);  // the disk reads again: the game must still keep off
    Settings& s = Settings::Get();
    EXPECT_FALSE(s.HasKey("dlcProgress")) << "the game runs on defaults";
    s.SetInt("musicVol", 3);
    s.SetInt("efxVol", 0);
    EXPECT_EQ(s.GetInt("musicVol"), 3) << "changes still hold in memory";
    auto lines = LinesNaming(*game, "settings.json");
    ASSERT_EQ(lines.size(), 1u) << "one line, and none for each change";
    EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("nothing will be saved over it"), std::string::npos) << lines[0];
    EXPECT_EQ(Others(), std::vector<std::string>{}) << "not set aside as if it were broken";
    if (fs::is_regular_file(path)) EXPECT_EQ(Bytes(path), kept);
    else EXPECT_EQ(Bytes(path + "/inside"), kept);
  }
}

TEST_F(SettingsTest, AFileWithoutReadPermissionIsAReadError) {
  Store(R"({"dlcProgress": 4})");
  fs::permissions(path, fs::perms::none);
  // A superuser can read the file whatever its mode, so the error under test would not arise.
  if (std::ifstream(path).good()) GTEST_SKIP() << "this user reads files without permission";
  auto game = Game();
  Settings::Get().SetInt("musicVol", 3);
  // Given back only after SetInt, so the change is made while the file is still unreadable; the
  // test itself then needs to read it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Bytes(path), R"({"dlcProgress": 4})");
  EXPECT_EQ(LinesNaming(*game, "Permission denied").size(), 1u);
}

TEST_F(SettingsTest, EachBrokenFileIsSetAsideUnderANewName) {
  // Four ways to be broken: cut short, valid JSON that is not an object, a number beyond the range
  // of a double, and no text at all.
  const char* broken[] = {"{\"musicVol\": 4, \"efx", "[1, 2]", "{\"musicVol\": 1e400}", ""};
  // The folder is not emptied between rounds, so n is both the row and the expected suffix: in
  // round 3, names 1 and 2 are taken and the file must become .corrupt-3.
  for (int n = 1; n <= 4; ++n) {
    const std::string text = broken[n - 1];
    SCOPED_TRACE(text);
    Store(text);
    auto game = Game();
    EXPECT_FALSE(Settings::Get().HasKey("musicVol"));
    const std::string aside = path + ".corrupt-" + std::to_string(n);
    EXPECT_EQ(Bytes(aside), text);
    auto lines = LinesNaming(*game, "settings.json");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept as " + aside), std::string::npos) << lines[0];
    Settings::Get().SetInt("musicVol", n);
    EXPECT_EQ(Stored(), (nlohmann::json{{"musicVol", n}})) << "a fresh file in its place";
  }
  // Checked again after the last round, so that no later file may have replaced an earlier one.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(Bytes(path + ".corrupt-" + std::to_string(n)), broken[n - 1]);
}

TEST_F(SettingsTest, ABrokenFileThatCannotBeSetAsideIsSaidSoAndKept) {
  Store("{\"musicVol\": 4, \"efx");
  Settings::SetStepHook([](StoreStep s) { return s == StoreStep::SettingAside ? EROFS : 0; });
  auto game = Game();
  Settings::SetStepHook(nullptr);
  // The hook is already cleared, so this write could succeed on disk. That the bytes stay the same
  // shows the store keeps off the file after the failure at start.
  Settings::Get().SetInt("musicVol", 2);
  auto lines = LinesNaming(*game, "settings.json");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("failed (Read-only file system)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("kept as"), std::string::npos) << lines[0];
  EXPECT_EQ(Bytes(path), "{\"musicVol\": 4, \"efx") << "not written over";
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

TEST_F(SettingsTest, ABadValueDropsOnlyItsKey) {
  // Six values that are not integers, then three integers that do not fit an int: one above the
  // maximum, one below the minimum, and one too large even for 64 bits.
  const char* bad[] = {R"("x")", "2.5", "true", "null", "[1]", R"({"a": 1})", "2147483648", "-2147483649",
                       "99999999999999999999"};
  for (const char* value : bad) {
    SCOPED_TRACE(value);
    // The dlcProgress value is the lowest int itself, which must be accepted, while -2147483649 in
    // the table must not.
    Store(std::string(R"({"efxVol": 1, "musicVol": )") + value + R"(, "dlcProgress": -2147483648})");
    auto game = Game();
    Settings& s = Settings::Get();
    EXPECT_FALSE(s.HasKey("musicVol"));
    EXPECT_EQ(s.GetInt("efxVol"), 1);
    EXPECT_EQ(s.GetInt("dlcProgress"), INT_MIN);
    auto lines = LinesNaming(*game, "settings.json");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'musicVol'"), std::string::npos) << lines[0];
    EXPECT_EQ(Others(), std::vector<std::string>{}) << "the file is not set aside";
    s.SetInt("efxVol", 2);
    // The next write also removes the bad key from the file.
    EXPECT_EQ(Stored(), (nlohmann::json{{"efxVol", 2}, {"dlcProgress", INT_MIN}}));
  }
}

TEST_F(SettingsTest, VolumeLevelsAreBroughtIntoRangeWhenRead) {
  Store(R"({"musicVol": 1000000, "efxVol": -4, "other": 1000000})");
  {
    auto game = Game();
    // Levels run from 0 to 3. A stored 1000000 reads as 3 and -4 as 0; the fallback is clamped as
    // well, so a missing key with fallback 9 also gives 3.
    const struct {
      const char* key;
      int fallback, level;
    } rows[] = {{"musicVol", 2, 3}, {"efxVol", 2, 0}, {"missing", 2, 2}, {"missing", 9, 3}};
    for (auto& r : rows) EXPECT_EQ(Settings::Get().GetLevel(r.key, r.fallback), r.level) << r.key;
    EXPECT_EQ(Settings::Get().GetInt("other"), 1000000) << "other numbers are not levels";
    // The manager plays at the clamped levels and stores them.
    game->LoadSceneFileNow(scenes.Write("m.json", R"({"objects": [{"template": "templates/manager.json"}]})"));
    wbtest::Frames(*game, 2);
    // Level 3 is full volume and level 0 is silence.
    EXPECT_FLOAT_EQ(Manager::instance()->musicSource->volume, 1.f);
    EXPECT_FLOAT_EQ(Manager::instance()->efxSourceArray[0]->volume, 0.f);
  }
  EXPECT_EQ(Stored(), (nlohmann::json{{"musicVol", 3}, {"efxVol", 0}, {"other", 1000000}}));
}

// A write is expected to start from what is on disk and apply only the keys this game changed
// since. The second game's musicVol 3 lands on {musicVol 1, dlcProgress 7}, giving {3, 7}, and its
// remembered "old" is not put back.
TEST_F(SettingsTest, TwoGamesOnOneFolderKeepEachOthersChanges) {
  auto a = Game();
  Settings& first = a->Service<Settings>();
  first.SetInt("musicVol", 1);
  first.SetInt("old", 1);
  auto b = Game();  // reads musicVol 1 and old 1
  Settings& second = b->Service<Settings>();
  first.SetInt("dlcProgress", 7);
  first.DeleteKey("old");
  second.SetInt("musicVol", 3);  // knows nothing of dlcProgress, still has old
  EXPECT_EQ(Stored(), (nlohmann::json{{"musicVol", 3}, {"dlcProgress", 7}})) << "neither a lost key nor a deleted one back";
  EXPECT_EQ(second.GetInt("dlcProgress"), 7) << "a write brings in the other game's keys";
  first.SetInt("efxVol", 2);  // its stale musicVol 1 is not one it changed since
  EXPECT_EQ(Stored(), (nlohmann::json{{"musicVol", 3}, {"dlcProgress", 7}, {"efxVol", 2}}));
  // Its own write also refreshed its memory, from the 1 it had set to the other game's 3.
  EXPECT_EQ(first.GetInt("musicVol"), 3);
}

#ifndef _WIN32
// Runs the writer helper: the game that shares the folder, in a process of its own.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string exe = WB_SETTINGS_WRITER;
  argv.push_back(exe.data());
  // execv wants mutable char pointers, so they point into this copy. It must be complete before
  // the pointers are taken and live until the call.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The arguments are built before the fork, leaving the child only execv, or _exit with 127 if
  // that fails. A failed fork returns -1, which callers catch by asserting that the pid is above
  // 0.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Blocks until the process ends. Gives -1 if the wait fails or a signal ended the process, so 0
// means a normal, successful exit.
int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SettingsTest, TwoProcessesWritingAtOnceLoseNoKey) {
  const int rounds = 150;
  pid_t a = Spawn({data.path(), "a", std::to_string(rounds)});
  // Started before the first is waited for, so that the two overlap.
  pid_t b = Spawn({data.path(), "b", std::to_string(rounds)});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(ExitCode(a), 0);
  EXPECT_EQ(ExitCode(b), 0);
  nlohmann::json stored = Stored();
  int missing = 0;
  for (const char* p : {"a", "b"})
    for (int i = 1; i <= rounds; ++i) missing += stored.value(p + std::to_string(i), 0) != i;
  // Each writer leaves its prefix with 1 to 150, each key holding its own number, 300 in all. An
  // absent key reads as 0, which matches no i because the count starts at 1.
  EXPECT_EQ(missing, 0) << stored.dump();
  EXPECT_EQ(Others(), std::vector<std::string>{}) << "no temporary file left";
}

TEST_F(SettingsTest, AWriteKilledAtAnyStepLeavesTheOldFileOrTheNew) {
  const nlohmann::json before = {{"kept", 1}};
  const nlohmann::json after = {{"kept", 1}, {"new1", 1}};
  // The rename is the step that swaps the files: at each step before it the old content must still
  // be there, and after it the new.
  const struct {
    StoreStep step;
    bool done;  // the new file is in place
  } steps[] = {{StoreStep::Locked, false},  {StoreStep::Reading, false}, {StoreStep::TempOpened, false},
               {StoreStep::PartWritten, false}, {StoreStep::Written, false}, {StoreStep::Synced, false},
               {StoreStep::Renamed, true}};
  for (auto& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.step));
    Store(before.dump());
    // The last argument is the step at which the writer stops itself and waits.
    pid_t pid = Spawn({data.path(), "new", "1", std::to_string(static_cast<int>(s.step))});
    ASSERT_GT(pid, 0);
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child too; without it the test would wait
    // forever for a writer that stands still.
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer reached the step";
    EXPECT_EQ(Stored(), s.done ? after : before) << "while it stands there";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // The second wait reaps the child and replaces the status, which must now show death by signal
    // and not a normal exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Stored(), s.done ? after : before) << "once it is killed";
    // The next game finds a sound file, clears the dead writer's leftovers and is not locked out.
    auto game = Game();
    EXPECT_EQ(Others(), std::vector<std::string>{});
    Settings::Get().SetInt("later", 2);
    EXPECT_EQ(Stored().value("later", 0), 2);
  }
}
TEST_F(SettingsTest, AFirstWriteOrOneAfterABrokenFileKilledAtAnyStepLosesNothing) {
  const std::string broken = "{\"kept\": 1,";  // set aside at start, never written over
  const std::string aside = path + ".corrupt-1";
  // With a broken file at start, the write steps before the rename expect "none": the file was set
  // aside at start, so its place is empty until the new one is renamed in.
  const struct {
    bool startBroken;  // else there is no file yet
    StoreStep step;
    bool atStart;       // stopped while the game reads its settings at start
    const char* file;   // settings.json then: "none", "broken" or "new"
  } cases[] = {
      {false, StoreStep::Locked, false, "none"},       {false, StoreStep::TempOpened, false, "none"},
      {false, StoreStep::PartWritten, false, "none"},  {false, StoreStep::Written, false, "none"},
      {false, StoreStep::Synced, false, "none"},       {false, StoreStep::Renamed, false, "new"},
      {true, StoreStep::Reading, true, "broken"},      {true, StoreStep::SettingAside, true, "broken"},
      {true, StoreStep::Locked, false, "none"},        {true, StoreStep::PartWritten, false, "none"},
      {true, StoreStep::Synced, false, "none"},        {true, StoreStep::Renamed, false, "new"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.startBroken ? "broken file, " : "no file, ") + "step " +
                 std::to_string(static_cast<int>(c.step)));
    // Set-aside files go as well, so in each case the broken file gets suffix 1, as the fixed name
    // in aside needs.
    for (auto& e : fs::directory_iterator(data.path())) fs::remove(e.path());
    if (c.startBroken) Store(broken);
    std::vector<std::string> args = {data.path(), "new", "1", std::to_string(static_cast<int>(c.step))};
    // Makes the writer stop at the step during its start, not during the later write; both pass
    // through Reading.
    if (c.atStart) args.push_back("start");
    pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer reached the step";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string want = c.file;
    if (want == "none")
      EXPECT_FALSE(fs::exists(path));
    else if (want == "broken")
      EXPECT_EQ(Bytes(path), broken);
    else
      EXPECT_EQ(Stored(), nlohmann::json({{"new1", 1}}));
    // The broken file is never lost: in place, or set aside under its own name.
    if (c.startBroken) {
      // Stopped at SettingAside, the broken file has not been moved yet, so it is still looked for
      // in its own place.
      EXPECT_EQ(want == "broken" ? Bytes(path) : Bytes(aside), broken);
    }
    // The next game is not locked out and leaves no dead writer's temporary file behind.
    auto game = Game();
    Settings::Get().SetInt("later", 2);
    EXPECT_EQ(Stored().value("later", 0), 2);
    // rfind with position 0 gives 0 only if the name begins with the prefix, so set-aside files
    // may stay and anything else fails.
    for (const std::string& n : Others()) EXPECT_EQ(n.rfind("settings.json.corrupt-", 0), 0u) << n;
  }
}
#else
// Stands in on Windows for the tests above that need fork and signals, so the run reports them as
// skipped.
TEST_F(SettingsTest, WritersInOtherProcesses) { GTEST_SKIP() << "needs POSIX processes and signals"; }
#endif

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFileAndIsCarriedByTheNext) {
  // Each fault strikes before the rename, so the old file must remain byte for byte.
  const struct {
    StoreStep step;
    int error;
    const char* said;
  } faults[] = {{StoreStep::Locked, EIO, "Input/output error"},
                {StoreStep::TempOpened, ENOSPC, "No space left on device"},
                {StoreStep::PartWritten, ENOSPC, "No space left on device"},
                {StoreStep::Written, EIO, "Input/output error"},
                {StoreStep::Synced, EIO, "Input/output error"}};
  for (auto& f : faults) {
    SCOPED_TRACE(f.said);
    Store(R"({"kept": 1})");
    auto game = Game();
    // The lambda holds references to the loop's f, so the hook must be cleared before the round
    // ends.
    Settings::SetStepHook([&](StoreStep s) { return s == f.step ? f.error : 0; });
    Settings::Get().SetInt("musicVol", 2);
    Settings::SetStepHook(nullptr);
    EXPECT_EQ(Bytes(path), R"({"kept": 1})");
    EXPECT_EQ(Others(), std::vector<std::string>{}) << "no temporary file left";
    // The failed SetInt shows only as this one log line; the value stays in memory as a change
    // still to be saved.
    auto lines = LinesNaming(*game, "not saved");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(f.said), std::string::npos) << lines[0];
    Settings::Get().SetInt("efxVol", 1);
    // The file gets musicVol from the failed write together with efxVol, and keeps the key that
    // was there before.
    EXPECT_EQ(Stored(), (nlohmann::json{{"kept", 1}, {"musicVol", 2}, {"efxVol", 1}}));
  }
}

}  // namespace
