// The level solver in the laboratory: beams that kill up to the first stop, kicks that move a stop, the pillar puzzle's win, what it leaves out.
#include <gtest/gtest.h>

#include "board/level_check.hpp"
#include "tests/lab_support.hpp"

using namespace wb;
using namespace wb::solver;
using wbtest::ParseMoves;
using nlohmann::json;

namespace {

class LabSolver : public wbtest::LabBoard {};

struct BeamCase {
  const char* name;
  std::vector<std::string> rows;
  const char* moves;
  bool dies;  // on the last move
  json player;
};

// Column 3 (or 2) is the beam's, from the emitter at the bottom up to the wall.
const BeamCase kBeams[] = {
    {"walking into a beam kills", {"#####", "#P..#", "##E##"}, "R", true, {}},
    {"armour does not carry her through a beam", {"#####", "#P..#", "##E##"}, "R", true, {{"armored", true}}},
    {"a beam stop kicked into the beam shields the tiles past it", {"#######", "#.....#", "#Pb...#", "###E###"}, "RURR", false, {}},
    {"kicked on out of the beam, the stop lets it through again", {"#######", "#.....#", "#Pb...#", "###E###"}, "RURRLDR", false, {}},
    {"a plain stone is no shield", {"#######", "#.....#", "#Po...#", "###E###"}, "RURR", true, {}},
    {"a stop standing in the beam shields the row past it", {"#######", "#P....#", "#..b..#", "###E###"}, "RRRR", false, {}},
    {"and not the row before it", {"#######", "#.....#", "#..b..#", "#P....#", "###E###"}, "RR", true, {}},
    // The page shade keeps column 3 and takes her row: the beam along her row stops there, not
    // where the shade stood at the start.
    {"the shade cuts the beam along her row before her", {"#######", "#P.f..#", ">.....#", "#######"}, "RRRD", false, {}},
    {"it comes up into the beam's row with her", {"#######", ">.....#", "#P.f..#", "#######"}, "RRRU", false, {}},
    {"but not on the emitter's side of it", {"#######", "#P....#", ">..f..#", "#######"}, "RD", true, {}},
    {"on its own tile it shields her", {"#######", "#P....#", ">..f..#", "#######"}, "RRD", false, {}},
    {"and from a beam that runs the shade's column, going down it too", {"#######", "#.....#", "#P.f..#", "###E###"}, "RRUD", false, {}},
    {"any other column of that beam kills", {"#######", "#.....#", "#P...f#", "###E###"}, "RR", true, {}},
};

void PrintTo(const BeamCase& c, std::ostream* os) { *os << c.name; }

class BeamRule : public LabSolver, public ::testing::WithParamInterface<BeamCase> {};

// The model and the engine agree on who dies and on the board she leaves.
TEST_P(BeamRule, ModelAgreesWithTheEngine) {
  const BeamCase& c = GetParam();
  LoadLab(c.rows, 20, json::array(), json::object(), c.player);
  ASSERT_EQ(level.lasers.size(), 1u);
  Rules rules(level);
  State s = rules.Initial();
  const std::vector<Dir> moves = ParseMoves(c.moves);
  TurnResult last = TurnResult::Played;
  for (size_t i = 0; i < moves.size(); ++i) {
    last = rules.Play(s, moves[i]);
    if (i + 1 < moves.size()) {
      ASSERT_EQ(last, TurnResult::Played) << "move " << i;
    }
  }
  EXPECT_EQ(last == TurnResult::Died, c.dies);
  PlayInEngine(c.moves);
  EXPECT_EQ(Dead(), c.dies);
  if (!c.dies) {
    EXPECT_EQ(WorldSignature(), Signature(level, s));
  }
}

INSTANTIATE_TEST_SUITE_P(Lab, BeamRule, ::testing::ValuesIn(kBeams), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// A page shade placed off her row reaches it a frame late: the model has it in her row from the
// start, the engine lets that frame's beam through, and the reader says so; on her tile it is quiet.
TEST_F(LabSolver, APageShadeStartingOffHerRowIsTold) {
  auto told = [&] {
    for (const auto& n : notes)
      if (n.find("starts off her row") != std::string::npos) return true;
    return false;
  };
  LoadLab({"#######", "#..f..#", ">..P..#", "#######"}, 9);
  ASSERT_EQ(level.followers.size(), 1u);
  EXPECT_EQ(level.X(level.followers[0]), level.X(level.player)) << "the shade's column, hers too";
  EXPECT_TRUE(told());
  PlayInEngine("");
  EXPECT_TRUE(Dead()) << "the first frame's beam";
  LoadLab({"#######", "#.....#", ">..F..#", "#######"}, 9);
  EXPECT_FALSE(told());
  PlayInEngine("R");
  EXPECT_FALSE(Dead());
}

// The way past the beam goes through kicking the stop into it: the straight walk dies, and with
// no stop to kick there is no way at all.
TEST_F(LabSolver, ProvesABeamRoomAndRefusesTheWayThroughTheBeam) {
  const std::vector<std::string> room = {"#########", "#P......#", "#....#..#", "#.b..#..#", "#....#.G#", "####E####"};
  LoadLab(room, 15);
  const Solution s = Solve(level);
  ASSERT_TRUE(s.solved);
  EXPECT_EQ(s.willLeft, 0);
  EXPECT_EQ(s.moves.size(), 15u);
  bool won = false;
  EXPECT_EQ(ReplayInModel(level, ParseMoves("RRRRRRRDDD"), &won), std::nullopt) << "the top row crosses the beam";
  EXPECT_EQ(ReplayInModel(level, s.moves, &won), 0);
  EXPECT_TRUE(won);
  std::vector<std::string> bare = room;
  bare[3][2] = '.';
  LoadLab(bare, 30);
  const Solution none = Solve(level);
  EXPECT_FALSE(none.solved);
  EXPECT_TRUE(none.exhausted);
}

// Three pillars report to the lab: the third break wins on the spot, wherever she stands.
TEST_F(LabSolver, TheLastPillarWinsAndNoEarlierOne) {
  const json lab = json::array(
      {{{"template", "templates/goal.json"}, {"name", "Goal"}, {"id", "Goal"}, {"position", {9, 9, 0}},
        {"override", {{"GoalSprite", {{"playerScript", "#Player"}}}}}},
       {{"name", "Lab"}, {"id", "Lab"},
        {"components", json::array({{{"type", "LabScript"}, {"pillarCount", 3}, {"dialogue", "#Goal"}}})}}});
  LoadLab({"#####", "#.q.#", "#qP.#", "#.q.#", "#####"}, 9, lab);
  EXPECT_EQ(level.pillarsToWin, 3);
  Rules rules(level);
  State s = rules.Initial();
  EXPECT_EQ(rules.Play(s, Dir::Up), TurnResult::Played);
  EXPECT_EQ(rules.Play(s, Dir::Left), TurnResult::Played);
  EXPECT_EQ(rules.Play(s, Dir::Down), TurnResult::Won);
  const Solution best = Solve(level);
  ASSERT_TRUE(best.solved);
  EXPECT_EQ(best.moves.size(), 3u);
  EXPECT_EQ(best.willLeft, 6);
  // A count above the pillars that report never ends, and the reader says so.
  json more = lab;
  more[1]["components"][0]["pillarCount"] = 4;
  LoadLab({"#####", "#.q.#", "#qP.#", "#.q.#", "#####"}, 9, more);
  EXPECT_FALSE(Solve(level).solved);
  bool told = false;
  for (const auto& n : notes) told = told || n.find("never ends") != std::string::npos;
  EXPECT_TRUE(told);
  // With no dialogue to hand over to, the last break is only a break, and the reader says so.
  json mute = lab;
  mute[1]["components"][0].erase("dialogue");
  LoadLab({"#####", "#.q.#", "#qP.#", "#.q.#", "#####"}, 9, mute);
  EXPECT_EQ(level.pillarsToWin, 0);
  Rules plain(level);
  State m = plain.Initial();
  EXPECT_EQ(plain.Play(m, Dir::Up), TurnResult::Played);
  EXPECT_EQ(plain.Play(m, Dir::Left), TurnResult::Played);
  EXPECT_EQ(plain.Play(m, Dir::Down), TurnResult::Played);
  told = false;
  for (const auto& n : notes) told = told || n.find("no dialogue to hand over to") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(LabSolver, WhatTheModelLeavesOutIsSaid) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    json player;
    const char* note;
  };
  const Case cases[] = {
      {"a pattern laser", {"#####", "#P.G#", "#...#", "##R##"}, {}, "pattern laser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadLab(c.rows, 9, json::array(), json::object(), c.player);
    EXPECT_TRUE(level.lasers.empty());
    bool told = false;
    for (const auto& n : notes) told = told || n.find(c.note) != std::string::npos;
    EXPECT_TRUE(told);
    // And the tool tells the author.
    const wbtest::CommandResult r = wbtest::RunCommand(std::string(WB_SOLVE) + " " + file + " 2>/dev/null");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find(c.note), std::string::npos) << r.output;
  }
  // Without the laser target on her no beam can hurt her, and the model says so.
  json scene = wbtest::LabScene({"#####", "#P.G#", "##E##"}, 9);
  scene["board"]["legend"]["P"].erase("children");
  wbtest::TempDir dir;
  Extracted ex = LoadLevelFile(dir.Write("untargeted.json", scene.dump()), {}, dir.path());
  ASSERT_TRUE(ex.level) << ex.error;
  EXPECT_TRUE(ex.level->lasers.empty());
  bool told = false;
  for (const auto& n : ex.notes) told = told || n.find("no laser can hurt her") != std::string::npos;
  EXPECT_TRUE(told);
}

// What the behaviours and the solver's reader take the laboratory's pieces for.
TEST_F(LabSolver, EveryLabPieceIsOfItsKind) {
  const json lab = json::array({{{"name", "Lab"}, {"id", "Lab"}, {"components", json::array({{{"type", "LabScript"}}})}}});
  LoadLab({"#######", "#PbqC.#", "###E###"}, 9, lab);
  const struct {
    const char* name;
    float x, y;
    BoardKind kind;
    Kind model;
  } cases[] = {{"Lab wall", 0, 1, BoardKind::Wall, Kind::Wall},
               {"Beam stop", 2, 1, BoardKind::BeamStop, Kind::Stone},
               {"Pillar", 3, 1, BoardKind::Pillar, Kind::Pillar},
               {"Core", 4, 1, BoardKind::Core, Kind::Pillar},
               {"Laser", 3, 0, BoardKind::Laser, Kind::Void}};
  for (const auto& c : cases) {
    GameObject* o = At(c.name, c.x, c.y);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(KindName(KindOf(*o)), std::string(KindName(c.kind))) << c.name;
    // The emitter has nothing to kick: bumping it costs nothing.
    const bool kickable = o->GetComponent<Asset>() != nullptr;
    EXPECT_EQ(kickable ? ModelKind(KindOf(*o)) : Kind::Void, c.model) << c.name;
  }
  // The beam stop, the pillar and the core carry the kill ray's layer; the lab wall is fixed.
  int stopping = 0;
  for (const auto& p : level.pieces) stopping += p.stopsBeam;
  EXPECT_EQ(stopping, 3);
  EXPECT_TRUE(level.beamStop[level.Cell(3, 2)]);
}

// The level check names a laser that cannot kill and a pattern that never fires.
TEST(LabCheck, ALaserWithoutItsPlayerOrPatternIsToldByName) {
  wbtest::TempDir dir;
  json scene = wbtest::LabScene({"######", "#P..G#", "##E.R#"}, 9, json::array(), {{"laserLoop", json::array()}});
  scene["board"]["legend"]["E"]["override"]["LaserBeam"]["playerScript"] = nullptr;
  scene["board"]["legend"]["E"]["name"] = "Blind";
  levels::Options o;
  o.dataDir = dir.path();
  const levels::Report r = levels::CheckScene(dir.Write("lasers.json", scene.dump()), o);
  auto said = [&](const std::string& text, bool error) {
    for (const auto& p : r.problems)
      if (p.error == error && p.text.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(said("object 'Blind', LaserBeam.playerScript: not set, so the laser never kills", true));
  EXPECT_TRUE(said("object 'Laser', LaserBeam.laserLoop: empty, so the pattern never fires", false));
  EXPECT_FALSE(said("object 'Laser', LaserBeam.playerScript", true));
  EXPECT_FALSE(r.ok());
}

}  // namespace
