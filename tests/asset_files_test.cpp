// Tests of the asset layer: a shipped chapter played from memory alone, names, the per-load existence cache and missing files.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "board/player.hpp"
#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "platform/asset_files.hpp"
#include "platform/audio.hpp"
#include "platform/camera.hpp"
#include "platform/render.hpp"
#include "platform/runner.hpp"
#include "platform/textfile.hpp"
#include "tests/test_support.hpp"

namespace {

using nlohmann::json;
using wb::AssetFiles;
using wb::MemorySource;

constexpr int kChapterOne = 2;  // build index; a win goes on to the next

// The Submit presses and highlight moves from a goal's first step to its winning close.
std::string WinningAnswer(const json& goal) {
  const json& steps = goal["dialogueArray"];
  // Searches depth first from step `at` and returns the keys up to the win. An empty string means
  // there is no win this way; it cannot be mistaken for an answer, because every winning path
  // holds at least one S.
  std::function<std::string(int, int)> walk = [&](int at, int depth) -> std::string {
    // Dialogue steps can lead back to earlier ones, so the depth limit is what ends a circle. An
    // index outside the array is simply a dead end.
    if (depth > 64 || at < 0 || at >= int(steps.size())) return "";
    const json& e = steps[at];
    // A first talkText of -1 marks a choice. Option b is reached by b presses of D and confirmed
    // with S, so the third option gives DDS. Options past maxIndex are not tried, and the first
    // one that leads to a win is taken.
    if (e["talkText"][0] == -1) {
      for (size_t b = 0; b < e["outcome"].size() && b <= size_t(goal["maxIndex"].get<int>()); ++b)
        if (auto rest = walk(e["outcome"][b].get<int>(), depth + 1); !rest.empty()) return std::string(b, 'D') + "S" + rest;
      return "";
    }
    const int out = e["outcome"][0];
    // This must come before the range check below, which would reject 777 as a step and lose the
    // win.
    if (out == 777) return "S";
    // An outcome above 1000 goes to the step 1000 lower, so 1005 continues at step 5.
    const int next = out > 1000 ? out - 1000 : out;
    if (next < 0 || next >= 100) return "";
    auto rest = walk(next, depth + 1);
    return rest.empty() ? "" : "S" + rest;
  };
  return walk(0, 0);
}

// What one run leaves behind, held by value so that two runs can be compared after their engines
// are gone. The will stays -1 if no player was ever seen, and the pixels stay empty if there was
// no offscreen target.
struct Outcome {
  std::string error;
  std::vector<int> scenes;
  int will = -1;
  json dump;
  std::vector<uint8_t> pixels;  // the last frame, drawn offscreen
  std::vector<std::string> log;
};

// Plays `moves` from a build index to the end of the run, the way --headless --moves does.
Outcome Play(wb::RunOptions o) {
  Outcome r;
  wb::Runner runner(o);
  // A run that cannot be prepared returns with only the error set.
  if (auto e = runner.Prepare()) {
    r.error = *e;
    return r;
  }
  wb::Engine& e = runner.engine();
  // A scene is recorded only when it changes, so a won chapter gives two entries however many
  // frames it took. The will is overwritten while a player exists, and a scene without one keeps
  // the last value.
  auto look = [&] {
    if (r.scenes.empty() || r.scenes.back() != e.ActiveSceneIndex()) r.scenes.push_back(e.ActiveSceneIndex());
    if (const wb::Player* p = e.world().FindObjectOfType<wb::Player>()) r.will = p->will;
  };
  // The first look comes before any step, so that the starting scene is recorded even if the first
  // frame leaves it.
  look();
  while (runner.Step()) look();
  r.error = runner.error();
  r.dump = e.Dump();
  wb::OffscreenTarget target(e, 320, 180);
  if (target.ok()) {
    target.Draw();
    SDL_Surface* s = target.surface();
    const auto* bytes = static_cast<const uint8_t*>(s->pixels);
    // The pixels are copied out because the target goes away on return. A row takes pitch bytes,
    // which can be more than its visible width.
    r.pixels.assign(bytes, bytes + size_t(s->pitch) * size_t(s->h));
  }
  for (const auto& l : e.logRecords()) r.log.push_back(l.line);
  return r;
}

class ShippedAssets : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  std::string assets = std::string(WB_SOURCE_ASSETS), generated = std::string(WB_GENERATED_ASSETS);

  std::string SceneFile(int index) const {
    return assets + "/" + SceneName(index);
  }
  // A throwaway engine reads the build list, so the index means the same scene here as in the
  // runs.
  std::string SceneName(int index) const {
    wb::Engine probe(wbtest::FixtureConfig(assets, data.path()));
    EXPECT_TRUE(probe.LoadBuildList(probe.AssetPath("build.json")));
    return probe.buildList().at(index);
  }
  // Builds a complete script for a chapter: the solver's moves to the goal, then the keys that win
  // its dialogue, then a wait of 400 frames. It returns an empty string, with a failure already
  // recorded, if the level does not load or has no goal.
  std::string Moves(int index) const {
    wb::solver::Extracted ex = wb::solver::LoadLevelFile(SceneFile(index), assets, data.path());
    EXPECT_TRUE(ex.level) << ex.error;
    if (!ex.level) return "";
    const json scene = wbtest::PackagedJson(assets, SceneName(index));
    // Legend entries need not be objects, and value() throws on anything else, so the type is
    // checked first.
    for (auto& [key, entry] : scene["board"]["legend"].items())
      if (entry.is_object() && entry.value("template", "") == "templates/goal.json")
        // The victory takes longer than a run waits after its last token.
        return wb::solver::Solve(*ex.level).MovesText() + " " + WinningAnswer(entry["override"]["GoalSprite"]) + " w400";
    ADD_FAILURE() << "no goal in " << SceneFile(index);
    return "";
  }
  // Both runs of a comparison start from these options, so the only differences are the ones the
  // test sets itself.
  wb::RunOptions Options(int index, const std::string& moves) const {
    wb::RunOptions o;
    o.headless = true;
    o.sceneIndex = index;
    o.moves = moves;
    o.dataDir = data.path();
    o.assetsRoot = assets;
    return o;
  }
};

// Plays the chapter once from the folders and once from memory and compares everything the runs
// leave. The second run's assets root does not exist, so code that opened a file directly would
// fail there and show up as a difference.
TEST_F(ShippedAssets, AChapterPlaysTheSameWithEveryFileServedFromMemory) {
  auto memory = std::make_shared<MemorySource>();
  ASSERT_TRUE(memory->AddFolder(assets));
  ASSERT_TRUE(memory->AddFolder(generated)) << "the sounds and music made at build time";
  // The package's own fonts, where the system has the faces to lend.
  for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
    if (auto bytes = AssetFiles::ReadOutside(std::string("/usr/share/fonts/truetype/dejavu/") + face))
      memory->Add(std::string("fonts/") + face, std::move(*bytes));

  // The script is worked out once, from the folder, and given to both runs, so a difference cannot
  // come from the moves.
  const std::string moves = Moves(kChapterOne);
  ASSERT_FALSE(moves.empty());
  const Outcome folder = Play(Options(kChapterOne, moves));
  wb::RunOptions o = Options(kChapterOne, moves);
  wbtest::TempDir gone;
  o.assetsRoot = gone.path() + "/no-such-folder";  // a read that goes around the layer finds nothing
  o.assets = memory;
  const Outcome fromMemory = Play(o);

  // Checked first, since a run that stopped early would make all the comparisons below fail
  // without telling why.
  ASSERT_EQ(fromMemory.error, "");
  EXPECT_EQ(folder.scenes, (std::vector<int>{kChapterOne, kChapterOne + 1})) << "the folder run wins the chapter";
  EXPECT_EQ(fromMemory.scenes, folder.scenes);
  EXPECT_EQ(fromMemory.will, folder.will);
  EXPECT_EQ(fromMemory.log, folder.log);
  EXPECT_EQ(fromMemory.dump, folder.dump) << "the same objects, sounds and log, frame for frame";
  // Equal logs are not enough: a file absent from both sources would be reported alike in both
  // runs. This looks for the complaints themselves.
  for (const std::string& line : fromMemory.log)
    for (const char* fault : {"missing", "cannot", "not found", "no font"})
      EXPECT_EQ(line.find(fault), std::string::npos) << line;
  // Two empty pictures would compare equal, so there must be pixels before the next check means
  // anything.
  ASSERT_FALSE(fromMemory.pixels.empty()) << "no offscreen drawing";
  EXPECT_EQ(fromMemory.pixels, folder.pixels) << "pictures and texts drawn from memory as from the folder";

  // Every kind of packaged file was read from memory.
  auto opened = [&](const std::string& suffix) {
    // The length is compared first because the unsigned subtraction would wrap around for a name
    // shorter than the suffix.
    for (auto& [name, n] : memory->opens())
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
    return false;
  };
  // opens() counts reads by normalized name. These checks prove that the memory source was really
  // used for each kind of file, and not just that the results match.
  EXPECT_GE(memory->opens().count("build.json"), 1u);
  EXPECT_GE(memory->opens().count("scenes/chapter1.json"), 1u);
  EXPECT_GE(memory->opens().count("local/m.json"), 1u) << "a line file";
  EXPECT_TRUE(opened(".svg")) << "a picture";
  EXPECT_TRUE(opened(".ogg")) << "a sound";
  bool controller = false;
  for (auto& [name, n] : memory->opens()) controller = controller || name.rfind("controllers/", 0) == 0;
  EXPECT_TRUE(controller);
  // The last frame's texts are bold, so which face is read depends on the scene; either is
  // served from memory when the system lent it.
  if (memory->Exists("fonts/DejaVuSans.ttf") || memory->Exists("fonts/DejaVuSans-Bold.ttf")) {
    EXPECT_TRUE(opened(".ttf")) << "a font";
  }
}

// A .. removes the folder before it, but one with nothing left to remove is kept: in a/../../b the
// first cancels a and the second stays, giving ../b. Keeping it lets an asset name reach a file
// outside the root.
TEST(AssetNames, LeadingSlashesDotsAndClimbsFold) {
  const std::pair<const char*, const char*> cases[] = {
      {"/localQV/qv_m.json", "localQV/qv_m.json"},
      {"scenes//a.json", "scenes/a.json"},
      {"./scenes/./a.json", "scenes/a.json"},
      {"art/x/../y.svg", "art/y.svg"},
      {"../../tmp/t/a.json", "../../tmp/t/a.json"},
      {"a/../../b", "../b"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(AssetFiles::Normalize(in), out) << in;
  EXPECT_EQ(wb::NameUnderRoot("/game/assets/scenes/a.json", "/game/assets"), "scenes/a.json");
  // A path outside the root is not refused; its name climbs out with .. instead.
  EXPECT_EQ(wb::NameUnderRoot("/game/tests/a.json", "/game/assets"), "../tests/a.json");
}

// An engine on a few files in memory.
class MemoryAssets : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  std::shared_ptr<MemorySource> files = std::make_shared<MemorySource>();
  std::unique_ptr<wb::Engine> engine;

  // Builds the engine on the files in memory, with an assets root that does not exist. It must run
  // before anything that uses engine, including LinesNaming. The source stays shared with the
  // test, so files can still be added afterwards.
  void Start() {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    cfg.assetsRoot = data.path() + "/no-such-folder";
    cfg.assets = files;
    engine = std::make_unique<wb::Engine>(cfg);
  }
  // Searches the log from the engine's start, so counts add up over several loads and draws.
  std::vector<std::string> LinesNaming(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& l : engine->logRecords())
      if (l.line.find(name) != std::string::npos) out.push_back(l.line);
    return out;
  }
};

TEST_F(MemoryAssets, AnEmptyFileIsThereAndReadsAsNoLines) {
  files->Add("local/empty.json", "");
  files->Add("local/one.json", "a");
  Start();
  EXPECT_TRUE(engine->assets().Exists("local/empty.json"));
  // An empty string and no value are different answers: the first is an empty file, the second a
  // missing one.
  EXPECT_EQ(engine->assets().Read("local/empty.json"), std::optional<std::string>(""));
  auto lines = wb::ReadTextLines("local/empty.json");
  ASSERT_TRUE(lines) << "an empty line file is not a missing one";
  EXPECT_TRUE(lines->empty());
  EXPECT_EQ(wb::ReadTextLines("local/one.json"), std::optional<std::vector<std::string>>({"a"}));
  EXPECT_TRUE(LinesNaming("empty.json").empty());
}

// Follows missing files of each kind through load and use. A missing picture, sound, controller,
// line file or build list is logged and the game goes on, while a missing template or scene throws
// SceneError.
TEST_F(MemoryAssets, AMissingFileIsToldOnceNamingTheFile) {
  files->Add("scenes/s.json", R"({"objects": [
      {"name": "Camera", "components": [{"type": "Camera", "orthographicSize": 5}]},
      {"name": "A", "components": [{"type": "SpriteRenderer", "sprite": "art/gone.svg"},
                                   {"type": "AudioSource", "clip": "sfx/gone.ogg"},
                                   {"type": "Animator", "controller": "controllers/gone.json"}]},
      {"name": "B", "components": [{"type": "SpriteRenderer", "sprite": "art/gone.svg"}]}]})");
  files->Add("scenes/t.json", R"({"objects": [{"name": "T", "template": "templates/gone.json"}]})");
  Start();
  engine->LoadSceneFileNow(engine->AssetPath("scenes/s.json"));
  // The frames let the sound and the animator be used, which adds their second line. Pictures are
  // not used until something is drawn, so art/gone.svg still has only its two load lines, from A
  // and B.
  wbtest::Frames(*engine, 2);
  ASSERT_NE(engine->world().Find("A"), nullptr);
  ASSERT_NE(wb::Camera::Main(engine->world()), nullptr) << "without a camera no sprite is drawn";
  // At load, each field that names it; once when used.
  EXPECT_EQ(LinesNaming("art/gone.svg").size(), 2u) << "one line per field naming the missing picture";
  EXPECT_EQ(LinesNaming("sfx/gone.ogg").size(), 2u) << "the field at load, the sound once";
  EXPECT_EQ(LinesNaming("controllers/gone.json").size(), 2u) << "the field at load, the animator once";
  wb::OffscreenTarget target(*engine, 64, 64);
  ASSERT_TRUE(target.ok());
  target.Draw();
  // Two draws of two sprites ask for the picture four times, yet only one line may come of it.
  target.Draw();
  const auto picture = LinesNaming("picture 'art/gone.svg': cannot open");
  ASSERT_EQ(picture.size(), 1u) << "drawn twice by two sprites, told once";
  EXPECT_NE(picture[0].find("among the files in memory"), std::string::npos) << picture[0];
  const auto clip = engine->Service<wb::Audio>().Clip("sfx/gone.ogg");
  // A missing sound still gives a clip object, which reports that it is not ok, so callers ask
  // ok() instead of testing for null.
  EXPECT_FALSE(clip->ok());

  EXPECT_FALSE(wb::ReadTextLines("local/gone.json"));
  EXPECT_EQ(LinesNaming("local/gone.json").size(), 1u);

  try {
    engine->LoadSceneFileNow(engine->AssetPath("scenes/t.json"));
    // Reached only if the load did not throw; an exception of another type would escape the catch
    // and fail the test too.
    ADD_FAILURE() << "a scene with a missing template loaded";
  } catch (const wb::SceneError& e) {
    EXPECT_NE(std::string(e.what()).find("templates/gone.json"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("cannot be opened"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(engine->LoadBuildList(engine->AssetPath("build.json")));
  EXPECT_EQ(LinesNaming("build.json").size(), 1u);
  try {
    engine->LoadSceneFileNow(engine->AssetPath("scenes/none.json"));
    ADD_FAILURE() << "a missing scene loaded";
  } catch (const wb::SceneError& e) {
    // The message must begin with the name under the assets root, although the load was given the
    // full path from AssetPath.
    EXPECT_EQ(std::string(e.what()).rfind("scenes/none.json: cannot be opened", 0), 0u) << e.what();
  }
}

// The answer to whether a file exists is kept for one load only. Within a load it spares repeated
// questions, and dropping it at the next load lets a file added in between be found.
TEST_F(MemoryAssets, EachLoadAsksAgainWhetherAFileExistsAndOnlyOncePerName) {
  json objects = json::array();
  for (int i = 0; i < 30; ++i)
    objects.push_back({{"name", std::to_string(i)},
                       {"components", json::array({{{"type", "SpriteRenderer"}, {"sprite", "art/late.svg"}}})}});
  files->Add("scenes/s.json", json{{"objects", objects}}.dump());
  Start();
  const std::string scene = engine->AssetPath("scenes/s.json");
  engine->LoadSceneFileNow(scene);
  EXPECT_EQ(LinesNaming("art/late.svg").size(), 30u);
  EXPECT_EQ(engine->assets().existsAsked(), 1u) << "thirty fields, one question";

  // Added to the source behind the running engine, which is not told about it.
  files->Add("art/late.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)");
  engine->LoadSceneFileNow(scene);
  // Still 30 in a log that is never cleared, so the second load added no complaint.
  EXPECT_EQ(LinesNaming("art/late.svg").size(), 30u) << "the file that came between loads is found";
  EXPECT_EQ(engine->assets().existsAsked(), 2u);
}

// Folders are searched in the order given: x.txt is in both and comes from a, while y.txt is only
// in b. A missing file's location names both places, so a message can tell everywhere that was
// searched.
TEST(FolderAssets, TheGeneratedFolderServesWhatTheAssetsFolderLacks) {
  wbtest::TempDir a, b;
  a.Write("x.txt", "from a");
  // Written only so that the folder dir exists for the checks below.
  a.Write("dir/keep.txt", "");
  b.Write("x.txt", "from b");
  b.Write("y.txt", "from b");
  wb::FolderSource source({a.path(), b.path()});
  AssetFiles files(std::make_shared<wb::FolderSource>(source));
  EXPECT_EQ(files.Read("x.txt"), "from a");
  EXPECT_EQ(files.Read("/y.txt"), "from b");
  EXPECT_FALSE(files.Read("z.txt"));
  EXPECT_FALSE(files.Exists("dir")) << "a folder is not a file";
  EXPECT_EQ(files.Open("dir"), nullptr);
  EXPECT_EQ(files.Where("z.txt"), a.path() + "/z.txt or " + b.path() + "/z.txt");
}

}  // namespace
