// A phone's app events through the window's real event path: going to the background and Back.
#include <SDL.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "menus/pause_menu.hpp"
#include "platform/asset_files.hpp"
#include "platform/input.hpp"
#include "platform/settings.hpp"
#include "platform/window.hpp"
#include "tests/test_support.hpp"

using namespace wb;

namespace {

class AppLifecycle : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<Window> window;

  // Chapter I of the game's own build list, past her start-up wait, in a window on the dummy driver.
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    EngineConfig cfg;
    cfg.dataDir = data.path();
    engine = std::make_unique<Engine>(cfg);
    window = std::make_unique<Window>(*engine);
    ASSERT_TRUE(window->Open("lifecycle"));
    ASSERT_TRUE(engine->LoadBuildList(engine->AssetPath("build.json")));
    engine->LoadSceneNow(2);
    Frames(60);
    ASSERT_NE(menu(), nullptr);
    ASSERT_FALSE(menu()->isOpen());
  }
  void TearDown() override { window->Close(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(window->PumpEvents());
      engine->Frame(1.f / 60);
    }
  }
  pauseMenu* menu() { return engine->world().FindObjectOfType<pauseMenu>(); }
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
};

TEST_F(AppLifecycle, GoingToTheBackgroundOpensThePauseMenuWithProgressOnDisk) {
  // What SDL sends around a stay in the background; no frame runs between them.
  for (Uint32 type : {SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND, SDL_APP_WILLENTERFOREGROUND,
                      SDL_APP_DIDENTERFOREGROUND}) {
    SDL_Event e{};
    e.type = type;
    Push(e);
  }
  const uint64_t frame = engine->time().frameCount;
  ASSERT_TRUE(window->PumpEvents());
  EXPECT_FALSE(window->minimized()) << "back in front";
  // The app may be stopped in the background without another frame: what she has is on disk.
  auto bytes = AssetFiles::ReadOutside(data.path() + "/progress.json");
  ASSERT_TRUE(bytes) << "no progress file in the data folder";
  nlohmann::json saved = nlohmann::json::parse(*bytes, nullptr, false);
  EXPECT_EQ(saved.value("scene", -1), 2);
  engine->Frame(1.f / 60);
  EXPECT_EQ(engine->time().frameCount, frame + 1);
  EXPECT_TRUE(menu()->isOpen()) << "she comes back to the game paused";
  EXPECT_EQ(engine->time().timeScale, 0.f);
  Frames(5);
  EXPECT_TRUE(menu()->isOpen());
}

TEST_F(AppLifecycle, BackIsCancel) {
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON), "1") << "else Android's Back closes the activity";
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
  e.key.keysym.sym = SDLK_AC_BACK;
  Push(e);
  Frames(1);
  EXPECT_TRUE(engine->Service<Input>().GetButton(Button::Cancel));
  e.type = SDL_KEYUP;
  Push(e);
  Frames(2);
  EXPECT_TRUE(menu()->isOpen()) << "Back opens the pause menu as Escape does";
}

}  // namespace
