// Undo: each kind of turn stepped back to the dump's objects as they stood before it.
#include <string>

#include "board/solution_hint.hpp"
#include "board/undo.hpp"
#include "tests/board_support.hpp"

using namespace wb;
using wbtest::BoardTest;
using nlohmann::json;

namespace {

class UndoTest : public BoardTest {
 protected:
  UndoHistory& history() const { return *UndoHistory::Of(engine->world()); }
  json Objects() const { return engine->Dump()["objects"]; }
  bool AtRest() const { return manager()->playerTurn && !player()->inMovement && !player()->frozen; }
  void WaitForTurn() {
    for (int i = 0; i < 600 && !AtRest(); ++i) Step();
  }
  // Holds Undo for one frame. A frame of no time shows the board as it was put back: idle
  // animations have not moved on from the moment the snapshot was taken.
  void PressUndo(float dt = 0) {
    input().SetButton(InputSource::Script, Button::Undo, true);
    engine->Frame(dt);
    input().ReleaseAll(InputSource::Script);
  }
  void Go(char c) {
    switch (c) {
      case 'L': Press(-1, 0); break;
      case 'R': Press(1, 0); break;
      case 'U': Press(0, 1); break;
      case 'D': Press(0, -1); break;
      default: FAIL() << "no move '" << c << "'";
    }
  }
  // The board at rest, long enough after the last turn that its effects have gone.
  json Rested() {
    WaitForTurn();
    Step(120);
    return Objects();
  }
};

// What the board holds, without what idles in time (bobbing pickups, glows, sound pitches):
// each object's place in the tree, activity and layer, and the pieces' places and fields.
json Board(const json& objects) {
  json out = json::array();
  for (const json& o : objects) {
    json e = {{"path", o["path"]}, {"active", o["active"]}, {"layer", o["layer"]}};
    for (const char* c : {"Player", "Asset", "Spikes", "LockboxLook"})
      if (o["components"].contains(c)) {
        e[c] = o["components"][c];
        e["position"] = o["position"];
        e["scale"] = o["scale"];
      }
    if (o["components"].contains("Manager")) e["playerTurn"] = o["components"]["Manager"]["playerTurn"];
    out.push_back(std::move(e));
  }
  return out;
}

// Names the first objects whose dump differs, with what differs in them.
std::string Differences(const json& want, const json& got) {
  std::string out;
  int shown = 0;
  if (want.size() != got.size()) {
    out += "object count " + std::to_string(want.size()) + " -> " + std::to_string(got.size()) + "; the last: ";
    out += (want.empty() ? json() : want.back()).dump().substr(0, 300) + "\n   -> " +
           (got.empty() ? json() : got.back()).dump().substr(0, 300) + "\n";
  }
  for (size_t i = 0; i < want.size() && i < got.size() && shown < 4; ++i) {
    if (want[i] == got[i]) continue;
    ++shown;
    out += want[i].value("path", "?") + " / " + got[i].value("path", "?") + ":\n";
    for (auto& [k, v] : want[i].items()) {
      if (k == "components") {
        for (auto& [c, f] : v.items())
          if (!got[i]["components"].contains(c) || got[i]["components"][c] != f)
            out += "  " + c + ": " + f.dump() + "\n   -> " + got[i]["components"].value(c, json()).dump() + "\n";
      } else if (got[i][k] != v) {
        out += "  " + k + ": " + v.dump() + " -> " + got[i][k].dump() + "\n";
      }
    }
  }
  return out;
}

struct TurnCase {
  const char* kind;
  std::vector<std::string> rows;
  int will;
  std::string setup;  // turns played first, one letter each (L R U D)
  char turn;
};


TEST_F(UndoTest, EveryKindOfTurnStepsBackToTheObjectsBeforeIt) {
  const TurnCase cases[] = {
      {"a plain step", {"######", "#P...#", "######"}, 10, "", 'R'},
      {"a skeleton kicked along", {"#######", "#Ps...#", "#######"}, 10, "", 'R'},
      {"a skeleton broken on a wall", {"#####", "#Ps##", "#####"}, 10, "", 'R'},
      {"a stone kicked along", {"#######", "#Po...#", "#######"}, 10, "", 'R'},
      {"a stone shuddering on a wall", {"#####", "#Po##", "#####"}, 10, "", 'R'},
      {"a wall kicked", {"#####", "#P###", "#####"}, 10, "", 'R'},
      {"a step onto a rising trap", {"######", "#P^..#", "######"}, 10, "", 'R'},
      {"a trap that stays up", {"######", "#P=..#", "######"}, 10, "", 'R'},
      {"a skeleton kicked onto a trap", {"#######", "#Ps^..#", "#######"}, 10, "", 'R'},
      {"taking a key", {"######", "#Pk..#", "######"}, 10, "", 'R'},
      {"taking a seal", {"######", "#Pw..#", "######"}, 10, "", 'R'},
      {"a lock box opened by her key", {"##########", "#Pk..L.L.#", "##########"}, 20, "RR", 'R'},
      {"stepping onto an open box", {"##########", "#Pk..L.L.#", "##########"}, 20, "RRR", 'R'},
      {"a box locking behind her", {"##########", "#Pk..L.L.#", "##########"}, 20, "RRRRR", 'R'},
      {"putting on armour", {"######", "#Pa..#", "######"}, 10, "", 'R'},
      {"the step that leaves no will", {"######", "#P...#", "######"}, 2, "R", 'R'},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.kind);
    Load(c.rows, c.will);
    for (char m : c.setup) Go(m);
    const json before = Rested();
    Go(c.turn);
    const json after = Rested();
    ASSERT_NE(before, after) << "the turn changed nothing, so undo is not tried";
    const size_t heard = engine->soundRecords().size();
    PressUndo();
    EXPECT_EQ(engine->soundRecords().size(), heard) << "nothing of the turn is heard again";
    const json undone = Objects();
    EXPECT_TRUE(before == undone) << Differences(before, undone);
    // Time going on from there (the contacts of her body put back) leaves the board as it was.
    const json settled = Rested();
    EXPECT_TRUE(Board(before) == Board(settled)) << Differences(Board(before), Board(settled));
    EXPECT_EQ(engine->soundRecords().size(), heard) << "nor after it";
    // And the turn plays again from there as it did the first time.
    Go(c.turn);
    const json again = Rested();
    EXPECT_TRUE(Board(after) == Board(again)) << Differences(Board(after), Board(again));
  }
}

TEST_F(UndoTest, UndosInARowWalkBackTurnByTurnUntilNoneIsLeft) {
  Load({"#######", "#Ps...#", "#.....#", "#######"}, 10);
  const json start = Rested();
  Go('R');  // the kick
  const json afterKick = Rested();
  Go('D');
  const json afterDown = Rested();
  Go('R');
  Rested();
  EXPECT_EQ(history().depth(), 3u);
  PressUndo();
  EXPECT_TRUE(afterDown == Objects()) << Differences(afterDown, Objects());
  Rested();
  PressUndo();
  EXPECT_TRUE(afterKick == Objects()) << Differences(afterKick, Objects());
  Rested();
  PressUndo();
  EXPECT_TRUE(start == Objects()) << Differences(start, Objects());
  EXPECT_EQ(history().depth(), 0u);
  EXPECT_EQ(player()->will, 10);
  // With nothing left to step back, Undo changes nothing at all.
  Rested();
  const json rested = Objects();
  PressUndo();
  EXPECT_TRUE(rested == Objects()) << Differences(rested, Objects());
}

TEST_F(UndoTest, UndoBeforeTheFirstTurnOrDuringOneDoesNothing) {
  Load({"######", "#P...#", "######"}, 10);
  Step();
  const json loading = Objects();
  PressUndo();  // the start delay: the turn is not hers yet
  EXPECT_TRUE(loading == Objects()) << Differences(loading, Objects());
  const json first = Rested();
  PressUndo();
  EXPECT_TRUE(first == Objects()) << Differences(first, Objects());

  Go('R');
  EXPECT_TRUE(player()->inMovement);
  EXPECT_FALSE(history().Undo()) << "asked for directly, too";
  PressUndo(1.f / 60);  // mid-glide
  Step(4);
  PressUndo(1.f / 60);  // glide over, the turn lock not yet given back
  ASSERT_FALSE(manager()->playerTurn);
  Rested();
  EXPECT_EQ(player()->transform().position(), Vec3(2, 1, 0)) << "the turn went through";
  EXPECT_EQ(player()->will, 9);
  EXPECT_EQ(history().depth(), 1u) << "and is still there to step back";
}

TEST_F(UndoTest, ABumpThatCostsNothingKeepsNoTurn) {
  Load({"######", "#.vP.#", "######"}, 10);
  Go('R');
  const json afterStep = Rested();
  Go('L');
  Go('L');  // into the void: she only turns to face it
  Rested();
  EXPECT_EQ(player()->will, 8);
  EXPECT_EQ(history().depth(), 2u);
  PressUndo();
  EXPECT_EQ(player()->transform().position(), Vec3(4, 1, 0)) << "one press steps back the step, not the bump";
  EXPECT_EQ(player()->will, 9);
}

TEST_F(UndoTest, TheHistoryKeepsTheLatestTurnsInStorageMadeAtLoad) {
  // Will from 50 up is unlimited: the ring holds its most turns, and the oldest go.
  Load({"#####", "#P..#", "#####"}, 60);
  ASSERT_EQ(history().turns(), UndoHistory::kTurns);
  const WorldSnapshot::Size made = history().capacity();
  const int turns = int(UndoHistory::kTurns) + 6;
  for (int i = 0; i < turns; ++i) Go(i % 2 ? 'L' : 'R');
  Rested();
  EXPECT_EQ(history().depth(), UndoHistory::kTurns);
  int undone = 0;
  while (undone < turns && (Rested(), history().Undo())) ++undone;
  EXPECT_EQ(undone, int(UndoHistory::kTurns)) << "the first six turns have gone";
  EXPECT_EQ(player()->transform().position(), Vec3(1, 1, 0)) << "after an even number of turns";
  const WorldSnapshot::Size now = history().capacity();
  EXPECT_EQ(now.objects, made.objects);
  EXPECT_EQ(now.components, made.components);
  EXPECT_EQ(now.bytes, made.bytes) << "no growth over the run";

  // Below 50 her will bounds the turns she can take, and so the turns kept.
  Load({"#####", "#P..#", "#####"}, 3);
  EXPECT_EQ(history().turns(), 3u);
}

TEST_F(UndoTest, ACollapseAtNoWillIsNotUndoneButTheStepBeforeItIs) {
  Load({"######", "#P...#", "######"}, 1);
  Go('R');
  Rested();
  EXPECT_EQ(player()->will, 0);
  PressUndo();
  EXPECT_EQ(player()->will, 1) << "the step that spent her last point comes back";
  EXPECT_EQ(player()->transform().position(), Vec3(1, 1, 0));
  Go('R');
  Rested();
  Go('R');  // with no will left: the collapse
  ASSERT_TRUE(player()->frozen);
  Step();
  EXPECT_EQ(history().depth(), 0u) << "a collapse ends the history";
  PressUndo(1.f / 60);
  EXPECT_TRUE(player()->frozen);
}

class UndoOffTest : public UndoTest {
 protected:
  void Extend(json& scene) const override { scene["undo"] = false; }
};

TEST_F(UndoOffTest, ASceneMarkedUndoFalseKeepsNoHistory) {
  Load({"######", "#P...#", "######"}, 10);
  EXPECT_FALSE(history().on());
  EXPECT_EQ(history().turns(), 0u) << "and no storage";
  Go('R');
  Rested();
  PressUndo();
  EXPECT_EQ(player()->transform().position(), Vec3(2, 1, 0));
  EXPECT_EQ(player()->will, 9);
}

TEST(UndoDialogue, ADialogueIsNeverSteppedBack) {
  // The dialogue test's goal waits seven steps to the right.
  wbtest::TempDir data;
  EngineConfig cfg;
  cfg.dataDir = data.path();
  Engine engine(cfg);
  engine.LoadSceneFileNow(engine.AssetPath("scenes/test_dialogue.json"));
  UndoHistory& history = *UndoHistory::Of(engine.world());
  Input& input = engine.Service<Input>();
  Player* p = engine.world().FindObjectOfType<Player>();
  ASSERT_TRUE(p && history.on());
  for (int turn = 0; turn < 7; ++turn) {
    for (int i = 0; i < 600 && !(Manager::instance()->playerTurn && !p->inMovement); ++i) wbtest::Frames(engine, 1);
    input.SetAxis(InputSource::Script, Axis::Horizontal, 1);
    wbtest::Frames(engine, 1);
    input.ReleaseAll(InputSource::Script);
  }
  wbtest::Frames(engine, 120);
  ASSERT_TRUE(p->frozen) << "the goal's dialogue is open";
  EXPECT_EQ(history.depth(), 0u);
  const Vec3 there = p->transform().position();
  input.SetButton(InputSource::Script, Button::Undo, true);
  wbtest::Frames(engine, 1);
  input.ReleaseAll(InputSource::Script);
  EXPECT_FALSE(history.Undo());
  EXPECT_EQ(p->transform().position(), there);
  EXPECT_TRUE(p->frozen);
}

// The shipped levels, turn by turn along their solutions: every turn is undone to the dump's
// objects before it (the HUD, the hint, the pause menu and the cast included), then played again.
class UndoShipped : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
 protected:
  wbtest::TempDir data;
  std::unique_ptr<Engine> engine;
  Player* player = nullptr;

  void Load(const std::string& scene) {
    EngineConfig cfg;
    cfg.dataDir = data.path();
    engine = std::make_unique<Engine>(cfg);
    engine->LoadBuildList(engine->AssetPath("build.json"));
    engine->LoadSceneFileNow(engine->AssetPath(scene));
    player = engine->world().FindObjectOfType<Player>();
  }
  json Rested() {
    for (int i = 0; i < 600 && !(Manager::instance()->playerTurn && !player->inMovement); ++i) wbtest::Frames(*engine, 1);
    // Past the longest effect (bones lie 3 s): one from an earlier turn that runs out during
    // this one is gone for good, as undo brings back the board, not the effects' lives.
    wbtest::Frames(*engine, 200);
    return engine->Dump()["objects"];
  }
  void Press(Axis axis, int value, Button button, float dt) {
    Input& in = engine->Service<Input>();
    if (value) in.SetAxis(InputSource::Script, axis, value);
    if (button != Button::Count) in.SetButton(InputSource::Script, button, true);
    engine->Frame(dt);
    in.ReleaseAll(InputSource::Script);
  }
  void Go(char c) {
    Press(c == 'L' || c == 'R' ? Axis::Horizontal : Axis::Vertical, c == 'R' || c == 'U' ? 1 : -1, Button::Count, 1.f / 60);
  }
};

TEST_P(UndoShipped, EveryTurnOfTheSolutionStepsBack) {
  const auto [scene, solution] = GetParam();
  Load(std::string("scenes/") + scene + ".json");
  ASSERT_TRUE(player);
  const std::string turns(solution);
  // The last turn reaches the goal, whose dialogue ends the history.
  for (size_t i = 0; i + 1 < turns.size(); ++i) {
    SCOPED_TRACE("turn " + std::to_string(i + 1) + ": " + turns[i]);
    const json before = Rested();
    Go(turns[i]);
    Rested();
    const size_t heard = engine->soundRecords().size();
    Press(Axis::Horizontal, 0, Button::Undo, 0);
    const json undone = engine->Dump()["objects"];
    ASSERT_TRUE(before == undone) << Differences(before, undone);
    EXPECT_EQ(engine->soundRecords().size(), heard) << "nothing of the turn is heard again";
    Go(turns[i]);
  }
}

TEST_P(UndoShipped, ADrawnHintIsDrawnAgainForTheBoardPutBack) {
  const auto [scene, solution] = GetParam();
  Load(std::string("scenes/") + scene + ".json");
  ASSERT_TRUE(player);
  Go(solution[0]);
  Rested();
  // The pause menu's reward puts the hint on her.
  engine->world().Find("Hint")->transform.SetPosition(player->transform().position());
  const json before = Rested();
  SolutionHint* hint = engine->world().FindObjectOfType<SolutionHint>();
  ASSERT_TRUE(hint && hint->showing);
  const std::string moves = hint->moves;
  Go(solution[1]);
  Rested();
  ASSERT_NE(hint->moves, moves) << "the hint followed her turn";
  Press(Axis::Horizontal, 0, Button::Undo, 0);
  EXPECT_EQ(hint->moves, moves);
  const json undone = engine->Dump()["objects"];
  EXPECT_TRUE(before == undone) << Differences(before, undone);
}

INSTANTIATE_TEST_SUITE_P(Levels, UndoShipped,
                         ::testing::Values(std::pair{"prologue", "RRRRDDRRRDDRRRRRR"}, std::pair{"chapter1", "LRRRRDRRRRURRRRRRDDDDLLLLDDLLLLLLLL"},
                                           std::pair{"chapter2", "DDRRRUURRRRRRRDDRDDRRUURRDD"},
                                           std::pair{"chapter3", "RDDRRDDRRRRRUURRLLDDRRRRRRRDDL"}),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
