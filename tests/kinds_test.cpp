// The kinds of board piece: what each shipped piece is, the tags that name them, and the check on tags no kind claims.
#include <gtest/gtest.h>

#include <set>

#include "board/kinds.hpp"
#include "board/level_check.hpp"
#include "tests/solver_support.hpp"

using namespace wb;

namespace {

class Kinds : public wbtest::SolverBoard {};

// What the behaviours and the solver's reader take each piece of the board legends for; a wrong
// answer here plays a seal as a wall or a void as a stone.
TEST_F(Kinds, EveryShippedPieceIsOfItsKind) {
  const std::string row = "#Psov^u=kwLaKcxgpG";
  LoadScene({std::string(row.size() + 1, '#'), row + "#", std::string(row.size() + 1, '#')}, 5);
  struct Case {
    char tile;
    const char* name;
    BoardKind kind;
  };
  const Case cases[] = {
      {'#', "Wall", BoardKind::Wall},          {'P', "Player", BoardKind::Player},
      {'s', "Skeleton", BoardKind::Skeleton},  {'o', "Stone", BoardKind::Stone},
      {'v', "Void", BoardKind::Void},          {'^', "Spikes", BoardKind::Trap},
      {'u', "Spikes", BoardKind::Trap},        {'=', "Spikes", BoardKind::Trap},
      {'k', "Key", BoardKind::Key},            {'w', "Seal", BoardKind::Seal},
      {'L', "Lock box", BoardKind::Other},     {'L', "Lock", BoardKind::LockBox},
      {'a', "Armor pickup", BoardKind::Armour}, {'K', "Skull", BoardKind::Skull},
      {'c', "Chain", BoardKind::ChainHurt},    {'x', "Chain spike", BoardKind::ChainSpike},
      {'g', "Giant chain", BoardKind::GiantChain}, {'p', "Pillar", BoardKind::Pillar},
      {'G', "Goal", BoardKind::Goal},
  };
  for (const Case& c : cases) {
    const size_t column = row.find(c.tile);
    ASSERT_NE(column, std::string::npos) << c.tile;
    // Row 1 of three stands at y = 1.
    GameObject* o = At(c.name, static_cast<float>(column), 1);
    ASSERT_NE(o, nullptr) << c.name << " at column " << column;
    EXPECT_EQ(KindName(KindOf(*o)), std::string(KindName(c.kind))) << "'" << c.tile << "' " << c.name;
  }
}

// The flag decides a void, whatever the tag says, and the walls' tag on something kickable is a
// wall, not a seal.
TEST_F(Kinds, BehavioursDecideWhereTheTagIsNotEnough) {
  LoadScene({"#####", "#Pso#", "#####"}, 5);
  GameObject* stone = At("Stone", 3, 1);
  GameObject* wall = At("Wall", 0, 1);
  ASSERT_TRUE(stone && wall);
  stone->GetComponent<Asset>()->voidSpace = true;
  EXPECT_EQ(KindOf(*stone), BoardKind::Void);
  // A wall with an extra trigger stays a wall while it can be kicked.
  wall->AddComponent<BoxCollider2D>()->isTrigger = true;
  EXPECT_EQ(KindOf(*wall), BoardKind::Wall);
  GameObject* skeleton = At("Skeleton", 2, 1);
  ASSERT_TRUE(skeleton);
  skeleton->tag = "breakble";
  EXPECT_EQ(KindOf(*skeleton), BoardKind::Other);
}

// A kind copied with another's tag would never be told: every tag names its own kind, but the
// seal's, which it shares with the walls on purpose. Names are unique, for messages.
TEST(KindList, EveryTagNamesItsOwnKind) {
  std::set<std::string> names;
  for (int i = 0; i < kBoardKinds; ++i) {
    const BoardKind k = static_cast<BoardKind>(i);
    EXPECT_TRUE(names.insert(KindName(k)).second) << KindName(k);
    // Kinds that share a tag are told apart by behaviours; the tag alone names the first.
    const BoardKind byTag = k == BoardKind::Seal ? BoardKind::Wall : k == BoardKind::Core ? BoardKind::Pillar : k;
    EXPECT_EQ(KindOfTag(KindTag(k)), byTag) << KindName(k);
  }
  EXPECT_EQ(KindOfTag("no such tag"), BoardKind::Other);
}

bool Mentions(const levels::Report& r, const std::string& text, bool error) {
  for (const auto& p : r.problems)
    if (p.error == error && p.text.find(text) != std::string::npos) return true;
  return false;
}

TEST(KindCheck, ATagNoKindClaimsFailsAPieceAndIsNotedElsewhere) {
  wbtest::TempDir dir;
  const nlohmann::json extra = {
      {{"name", "Banner"}, {"tag", "decor"}},
      {{"name", "Odd"}, {"tag", "breakble"}, {"position", {9, 9, 0}}, {"components", {{{"type", "BoxCollider2D"}}}}},
  };
  const std::string file = dir.Write("level.json", wbtest::SolverScene({"#####", "#P.G#", "#####"}, 5, extra).dump());
  levels::Options o;
  o.dataDir = dir.path();
  const levels::Report r = levels::CheckScene(file, o);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(Mentions(r, "object 'Odd': tag 'breakble' names no kind of board piece, so it plays as an untagged one", true));
  EXPECT_TRUE(Mentions(r, "object 'Banner': tag 'decor' names no kind of board piece", false));
  EXPECT_FALSE(Mentions(r, "object 'Banner'", true));
}

}  // namespace
