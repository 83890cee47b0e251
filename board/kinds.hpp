// The kinds of board piece and contact, and the one function that tells an object's kind.
//
// Adding a kind (the laboratory and the chain stages will):
//   1. Add its line to WB_BOARD_KINDS: the enumerator, the name messages use, the tag that marks
//      it in a scene file. If the tag alone cannot tell it (a tag shared with another kind),
//      teach KindOf in board/kinds.cpp what else does.
//   2. Build. No switch over BoardKind has a `default`, and the build makes a missing case an
//      error, so the compiler lists every place that must say what the new kind does: the kick
//      and the break (board/asset.cpp), the trap's victim (board/spikes.cpp), the player's
//      contacts (board/player.cpp) and the solver's level reader (board/solver_scene.cpp), which
//      either plays it or notes that it does not.
//   3. If the search must play it as a new kind of blocker, add a solver::Kind (board/solver.hpp)
//      and its turn in Rules::Play and in the packed model; the compiler leads on from there, and
//      tests/solver_search_test.cpp holds the two models together turn by turn.
//   4. Add a row to the rule table of tests/solver_test.cpp that plays it in the engine and in
//      the model.
#pragma once
#include <string_view>

namespace wb {

class GameObject;

// X(enumerator, name, tag). The first kind listed with a tag is the one the tag alone means.
#define WB_BOARD_KINDS(X)                                                                    \
  X(Other, "other", "Untagged")          /* no tag a kind claims: kicked, it slides like a stone */ \
  X(Player, "player", "player")                                                              \
  X(Skeleton, "skeleton", "breakable")   /* slides; breaks when blocked or when a trap rises */ \
  X(Stone, "stone", "stone")             /* slides; shudders when blocked */                  \
  X(Wall, "wall", "wall")                /* shudders; the kick is a full turn */              \
  X(Seal, "seal", "wall")                /* a wall's tag on a pickup: taken as a key */        \
  X(Void, "void", "void")                /* the bump costs nothing */                         \
  X(Pillar, "pillar", "pillar")          /* slides; breaks when blocked; traps leave it */     \
  X(Core, "machine core", "pillar")      /* a pillar with archMecha: its break hits the machine */ \
  X(Laser, "laser", "laser")             /* an emitter: blocks, draws a beam that kills */     \
  X(BeamStop, "beam stop", "beamStop")   /* slides as a stone does; its colliders stop beams */ \
  X(GiantChain, "giant chain", "gigachain") /* stays; takes hits until its break points run out */ \
  X(Key, "key", "key")                                                                       \
  X(LockBox, "lock box", "lockbox")      /* the trigger round a box, a child of the box */     \
  X(Armour, "armour", "armor")                                                               \
  X(Skull, "skull", "skull")             /* kills, or breaks her armour */                    \
  X(Trap, "trap", "spikes")                                                                  \
  X(Goal, "goal", "goal")                                                                    \
  X(ChainSpike, "chain spike", "sinSpike") /* the chain encounter's lethal spike */            \
  X(ChainHurt, "chain hurt", "sinHurt")  /* the chain encounter's hit that costs a heart */ \
  X(ChainPacer, "chain pacer", "SIN")    /* the chain stage's beat: its passing fires summoners and the wall */ \
  X(SecretStone, "secret stone", "unBreakable") /* slides as a stone does; arms the inscription */ \
  X(Utility, "utility", "utility")       /* a stage prop that restarts the idle timer's short count */ \
  X(Igniter, "spike igniter", "spikeIgniter") /* a moving prop that sets off wave spikes */

enum class BoardKind : unsigned char {
#define WB_KIND_ENUM(e, name, tag) e,
  WB_BOARD_KINDS(WB_KIND_ENUM)
#undef WB_KIND_ENUM
};

#define WB_KIND_COUNT(e, name, tag) +1
inline constexpr int kBoardKinds = 0 WB_BOARD_KINDS(WB_KIND_COUNT);
#undef WB_KIND_COUNT

// What `o` is on the board: its tag, and where the tag is not enough its behaviours. An Asset
// marked voidSpace is a void whatever its tag; a "wall" with no Asset and a trigger collider is
// a seal; a "pillar" whose Asset has archMecha is the machine's core.
BoardKind KindOf(const GameObject& o);
// The kind a tag alone names: the first listed with it, Other for any tag no kind claims.
BoardKind KindOfTag(std::string_view tag);
// For messages and dumps: "giant chain".
const char* KindName(BoardKind k);
// The tag a scene file gives it: "gigachain".
const char* KindTag(BoardKind k);

}  // namespace wb
