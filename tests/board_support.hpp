// A board on the game's real templates, built from rows, and played frame by frame.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board/asset.hpp"
#include "board/player.hpp"
#include "board/spikes.hpp"
#include "effects/camera_shake.hpp"
#include "manager/manager.hpp"
#include "platform/input.hpp"
#include "platform/scene_io.hpp"
#include "platform/ui.hpp"
#include "tests/test_support.hpp"

namespace wbtest {

// Legend: # wall, s skeleton, o stone, v void, ^ trap down, u trap up, = static trap, P player,
// k key, w seal (a key that sounds like a lock), L lock box, a armour, K skull, c chain, x chain spike.
inline nlohmann::json BoardScene(const std::vector<std::string>& rows, int will, const nlohmann::json& playerExtra = {}) {
  using nlohmann::json;
  json playerOverride = {{"will", will},
                         {"cam", "#Camera"},
                         {"willText", "#HUD/WillBadge/WillText"},
                         {"spikeParent", "#Spikes"},
                         {"perishableUI", "#HUD"}};
  for (auto& [k, v] : playerExtra.items()) playerOverride[k] = v;
  json cam = {{"Asset", {{"cam", "#Camera"}}}};
  return {{"name", "Fixture"},
          {"objects",
           json::array({{{"template", "templates/manager.json"}},
                        {{"template", "templates/camera.json"}, {"id", "Camera"}},
                        {{"template", "templates/hud.json"}, {"id", "HUD"}},
                        {{"name", "Spikes"}, {"id", "Spikes"}},
                        {{"name", "Heart0"}, {"id", "Heart0"}},
                        {{"name", "Heart1"}, {"id", "Heart1"}},
                        {{"name", "Heart2"}, {"id", "Heart2"}}})},
          {"board",
           {{"rows", rows},
            {"legend",
             {{"#", {{"template", "templates/wall.json"}, {"override", cam}}},
              {"s", {{"template", "templates/skeleton.json"}, {"override", cam}}},
              {"o", {{"template", "templates/stone.json"}, {"override", cam}}},
              {"v", "templates/void.json"},
              {"^", {{"template", "templates/spikes.json"}, {"parent", "#Spikes"}}},
              {"u", {{"template", "templates/spikes_up.json"}, {"parent", "#Spikes"}}},
              {"=", {{"template", "templates/spikes_static.json"}, {"parent", "#Spikes"}}},
              {"k", "templates/key.json"},
              {"w", "templates/seal.json"},
              {"L", "templates/lockbox.json"},
              {"a", "templates/armor.json"},
              {"K", "templates/skull.json"},
              {"c", "templates/chain.json"},
              {"x", "templates/chain_spike.json"},
              {"P", {{"template", "templates/player.json"}, {"id", "Player"}, {"override", {{"Player", playerOverride}}}}}}}}}};
}

class BoardTest : public ::testing::Test {
 protected:
  TempDir data, scenes;
  std::unique_ptr<wb::Engine> engine;
  std::string file;

  void Load(const std::vector<std::string>& rows, int will, const nlohmann::json& playerExtra = {}) {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine.reset();
    engine = std::make_unique<wb::Engine>(cfg);
    nlohmann::json scene = BoardScene(rows, will, playerExtra);
    Extend(scene);
    file = scenes.Write("board.json", scene.dump());
    // The board is build index 0 and a copy of it index 1, so restarts and the next scene show.
    const std::string next = scenes.Write("next.json", scene.dump());
    engine->SetBuildList({FromAssets(*engine, file), FromAssets(*engine, next)});
    engine->LoadSceneFileNow(file);
  }
  void TearDown() override { engine.reset(); }
  // Fixtures that need more than the board (a door, a portal) add it to both scenes here.
  virtual void Extend(nlohmann::json& /*scene*/) const {}

  void Step(int n = 1) { Frames(*engine, n); }
  wb::Player* player() const {
    wb::GameObject* o = engine->world().Find("Player");
    return o ? o->GetComponent<wb::Player>() : nullptr;
  }
  wb::Manager* manager() const { return wb::Manager::instance(); }
  wb::Input& input() const { return engine->Service<wb::Input>(); }
  // Waits for the turn, then holds a direction for one frame.
  void Press(int x, int y) {
    for (int i = 0; i < 600 && !(manager()->playerTurn && !player()->inMovement && !player()->frozen); ++i) Step();
    input().SetAxis(wb::InputSource::Script, wb::Axis::Horizontal, x);
    input().SetAxis(wb::InputSource::Script, wb::Axis::Vertical, y);
    Step();
    input().ReleaseAll(wb::InputSource::Script);
  }
  void Settle() { Step(40); }
  std::string WillText() const { return player()->willText->text; }
  // Objects at a tile, by name.
  wb::GameObject* At(const std::string& name, float x, float y) const {
    for (auto& o : engine->world().objects()) {
      if (o->destroyed() || !o->activeInHierarchy() || o->name != name) continue;
      wb::Vec3 p = o->transform.position();
      if (p.x == x && p.y == y) return o.get();
    }
    return nullptr;
  }
  size_t Count(const std::string& name) const {
    size_t n = 0;
    for (auto& o : engine->world().objects()) n += !o->destroyed() && o->activeInHierarchy() && o->name == name;
    return n;
  }
  size_t SoundsOf(const std::string& clipPrefix) const {
    size_t n = 0;
    for (auto& s : engine->soundRecords()) n += s.clip.rfind(clipPrefix, 0) == 0;
    return n;
  }
};

}  // namespace wbtest
