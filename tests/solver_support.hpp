// Boards for the solver's tests: the real templates plus a goal and a giant chain, played in the engine.
#pragma once
#include <fstream>

#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "tests/board_support.hpp"

namespace wbtest {

// BoardScene's legend, and G a goal (a trigger tagged "goal"), g a giant chain of two hits, h one
// of none left, p a pillar, S a skeleton standing on a lowered trap, W a wave spike that stays up
// once set off, V one that falls again, I a spike igniter kicked as a stone is.
inline nlohmann::json SolverScene(const std::vector<std::string>& rows, int will,
                                  const nlohmann::json& extraObjects = nlohmann::json::array()) {
  nlohmann::json scene = BoardScene(rows, will);
  std::ifstream in(std::string(WB_TEST_FIXTURES) + "/solver/legend.json");
  nlohmann::json extra = nlohmann::json::parse(in);
  for (auto& [k, v] : extra.items()) scene["board"]["legend"][k] = v;
  for (auto& o : extraObjects) scene["objects"].push_back(o);
  return scene;
}

inline std::vector<wb::solver::Dir> ParseMoves(const std::string& s) {
  using wb::solver::Dir;
  std::vector<Dir> out;
  for (char c : s) out.push_back(c == 'L' ? Dir::Left : c == 'R' ? Dir::Right : c == 'U' ? Dir::Up : Dir::Down);
  return out;
}

class SolverBoard : public BoardTest {
 protected:
  // Loads the board and reads its model before the first frame.
  void LoadScene(const std::vector<std::string>& rows, int will,
                 const nlohmann::json& extraObjects = nlohmann::json::array()) {
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine.reset();
    engine = std::make_unique<wb::Engine>(cfg);
    file = scenes.Write("board.json", SolverScene(rows, will, extraObjects).dump());
    engine->LoadSceneFileNow(file);
    wb::solver::Extracted ex = wb::solver::ExtractLevel(engine->world());
    ASSERT_TRUE(ex.level) << ex.error;
    level = *ex.level;
  }
  // One turn: waits for the turn, presses the direction, lets the board come to rest.
  void Play(char c) {
    Press(c == 'L' ? -1 : c == 'R' ? 1 : 0, c == 'D' ? -1 : c == 'U' ? 1 : 0);
    Step(20);
  }
  void PlayInEngine(const std::string& moves) {
    Step(40);  // the start delay
    for (char c : moves) Play(c);
    Settle();
  }
  // The engine's board now, read as the model reads a board in the middle of play.
  std::vector<int> WorldSignature() const {
    wb::solver::Extracted now = wb::solver::ExtractLevel(engine->world(), false);
    EXPECT_TRUE(now.level) << now.error;
    if (!now.level) return {};
    return wb::solver::Signature(*now.level, wb::solver::Rules(*now.level).Initial());
  }
  wb::solver::Level level;
};

}  // namespace wbtest
