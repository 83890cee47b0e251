// Telling a board object's kind from its tag and behaviours.
#include "board/kinds.hpp"

#include "board/asset.hpp"
#include "board/level_check.hpp"
#include "platform/physics.hpp"

namespace wb {

namespace {

struct Entry {
  BoardKind kind;
  const char* name;
  const char* tag;
};

constexpr Entry kEntries[] = {
#define WB_KIND_ENTRY(e, name, tag) {BoardKind::e, name, tag},
    WB_BOARD_KINDS(WB_KIND_ENTRY)
#undef WB_KIND_ENTRY
};

// The table is indexed by the enumerator; the macro keeps the order, this keeps it honest.
constexpr bool InOrder() {
  for (int i = 0; i < kBoardKinds; ++i)
    if (static_cast<int>(kEntries[i].kind) != i) return false;
  return true;
}
static_assert(InOrder());

const Entry& EntryOf(BoardKind k) { return kEntries[static_cast<int>(k)]; }

bool HasTrigger(const GameObject& o) {
  for (auto& c : o.components())
    if (auto* col = BehaviourCast<Collider2D>(c.get()); col && col->isTrigger) return true;
  return false;
}

}  // namespace

BoardKind KindOfTag(std::string_view tag) {
  for (const Entry& e : kEntries)
    if (tag == e.tag) return e.kind;
  return BoardKind::Other;
}

BoardKind KindOf(const GameObject& o) {
  const Asset* asset = o.GetComponent<Asset>();
  // The bump reads the flag, not the tag.
  if (asset && asset->voidSpace) return BoardKind::Void;
  const BoardKind k = KindOfTag(o.tag);
  // Seals carry the walls' tag; what sets them apart is that they are entered, not kicked.
  if (k == BoardKind::Wall && !asset && HasTrigger(o)) return BoardKind::Seal;
  if (k == BoardKind::Pillar && asset && asset->archMecha) return BoardKind::Core;
  return k;
}

const char* KindName(BoardKind k) { return EntryOf(k).name; }
const char* KindTag(BoardKind k) { return EntryOf(k).tag; }

namespace {

bool HasCollider(const GameObject& o) {
  for (auto& c : o.components())
    if (BehaviourCast<Collider2D>(c.get())) return true;
  return false;
}

// A mistyped tag turns a skeleton into a stone without a word; on anything the board plays (it
// can be kicked or touched) that fails the level, elsewhere the author is told.
void CheckTags(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  for (auto& o : in.engine.world().objects()) {
    if (o->destroyed() || o->tag == KindTag(BoardKind::Other) || KindOfTag(o->tag) != BoardKind::Other) continue;
    const bool played = o->GetComponent<Asset>() || HasCollider(*o);
    out.push_back({played, "object '" + o->Path() + "': tag '" + o->tag + "' names no kind of board piece" +
                               (played ? ", so it plays as an untagged one" : "")});
  }
}

}  // namespace

WB_LEVEL_CHECK(board_tags, "board tags", CheckTags)

}  // namespace wb
