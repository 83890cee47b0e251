// Tests of two engines in one process: each keeps its own parsed files, object handles and physics.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "board/player.hpp"
#include "platform/asset_files.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene_io.hpp"
#include "tests/test_support.hpp"

namespace {

using wb::MemorySource;

struct Game {
  wbtest::TempDir data;
  std::shared_ptr<MemorySource> files = std::make_shared<MemorySource>();
  std::unique_ptr<wb::Engine> engine;

  void Start() {
    wb::EngineConfig cfg;
    cfg.headless = true;
    cfg.dataDir = data.path();
    cfg.assetsRoot = data.path() + "/no-such-folder";
    cfg.assets = files;
    engine = std::make_unique<wb::Engine>(cfg);
  }
  void Load(const std::string& name) { engine->LoadSceneFileNow(engine->AssetPath(name)); }
};

// One name, other bytes in each engine's files: a cache shared by name would hand the second
// engine the first one's scene.
TEST(TwoEngines, EachReadsItsOwnFilesUnderOneName) {
  Game a, b;
  a.files->Add("scenes/s.json", R"({"objects": [{"name": "OnlyInA"}]})");
  b.files->Add("scenes/s.json", R"({"objects": [{"name": "OnlyInB"}]})");
  a.Start();
  b.Start();
  a.Load("scenes/s.json");
  b.Load("scenes/s.json");
  EXPECT_NE(a.engine->world().Find("OnlyInA"), nullptr);
  EXPECT_EQ(a.engine->world().Find("OnlyInB"), nullptr);
  EXPECT_NE(b.engine->world().Find("OnlyInB"), nullptr);
  EXPECT_EQ(b.engine->world().Find("OnlyInA"), nullptr);

  a.engine->jsons().Clear();
  EXPECT_FALSE(a.engine->jsons().Holds("scenes/s.json"));
  EXPECT_TRUE(b.engine->jsons().Holds("scenes/s.json")) << "clearing one engine's files leaves the other's";
}

// The same shipped chapter in both: a destroy, a physics lookup and a whole engine going away
// in one leave the other as it was.
TEST(TwoEngines, TheSameChapterInBothSharesNoHandlesOrPhysics) {
  Game a, b;
  for (Game* g : {&a, &b}) {
    ASSERT_TRUE(g->files->AddFolder(WB_SOURCE_ASSETS));
    ASSERT_TRUE(g->files->AddFolder(WB_GENERATED_ASSETS));
    g->Start();
    g->Load("scenes/chapter1.json");
    wbtest::Frames(*g->engine, 2);
  }
  wb::Player* playerA = a.engine->world().FindObjectOfType<wb::Player>();
  wb::Player* playerB = b.engine->world().FindObjectOfType<wb::Player>();
  ASSERT_NE(playerA, nullptr);
  ASSERT_NE(playerB, nullptr);
  ASSERT_NE(playerA, playerB);
  EXPECT_EQ(a.engine->Dump()["objects"], b.engine->Dump()["objects"]);
  // An object's id is its handle slot: with a table of its own, each engine numbers its
  // objects from the first, and the same scene gives the same ids.
  EXPECT_EQ(playerA->gameObject().id(), playerB->gameObject().id());

  wb::Physics2D* physicsA = wb::Physics2D::Of(a.engine->world());
  wb::Physics2D* physicsB = wb::Physics2D::Of(b.engine->world());
  EXPECT_EQ(physicsA, a.engine->ServiceOrNull<wb::Physics2D>());
  EXPECT_EQ(physicsB, b.engine->ServiceOrNull<wb::Physics2D>());
  EXPECT_NE(physicsA, physicsB);

  const wb::ObjectRef refA(&playerA->gameObject()), refB(&playerB->gameObject());
  a.engine->world().Destroy(&playerA->gameObject());
  wbtest::Frames(*a.engine, 1);
  EXPECT_FALSE(refA) << "the destroyed player's handle is empty";
  ASSERT_TRUE(refB) << "the other engine's player is untouched";
  EXPECT_EQ(refB.get(), &playerB->gameObject());

  a.engine.reset();
  EXPECT_EQ(refB.get(), &playerB->gameObject()) << "a gone engine takes only its own handles";
  EXPECT_EQ(wb::Physics2D::Of(b.engine->world()), physicsB);
  wbtest::Frames(*b.engine, 5);
  EXPECT_EQ(b.engine->world().FindObjectOfType<wb::Player>(), playerB);
  EXPECT_TRUE(b.engine->jsons().Holds("scenes/chapter1.json"));
}

}  // namespace
