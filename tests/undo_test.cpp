// Undo: each kind of turn stepped back to the dump's objects as they stood before it.
#include <string>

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
  if (want.size() != got.size())
    out += "object count " + std::to_string(want.size()) + " -> " + std::to_string(got.size()) + "\n";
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
    PressUndo();
    const json undone = Objects();
    EXPECT_TRUE(before == undone) << Differences(before, undone);
    // Time going on from there (the contacts of her body put back) leaves the board as it was.
    const json settled = Rested();
    EXPECT_TRUE(Board(before) == Board(settled)) << Differences(Board(before), Board(settled));
    // And the turn plays again from there as it did the first time.
    Go(c.turn);
    const json again = Rested();
    EXPECT_TRUE(Board(after) == Board(again)) << Differences(Board(after), Board(again));
  }
}

}  // namespace
