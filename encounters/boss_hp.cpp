// The boss bar: its name, the shortening per hit and the hand-over to the goal when it runs out.
#include "encounters/boss_hp.hpp"

#include "board/level_check.hpp"
#include "dialogue/goal_sprite.hpp"
#include "manager/manager.hpp"
#include "platform/ui.hpp"

namespace wb {

WB_REGISTER(bossHp)

void bossHp::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("title", title);
  v("currentLevel", currentLevel);
  v("multiplayer", multiplayer);
  v("bar", bar);
  v("dialogue", dialogue);
  v("loop", loop);
  v("def", def);
}

void bossHp::Operations(Ops<bossHp>& ops) { ops.Add("Dmg", &bossHp::Dmg); }

void bossHp::Start() {
  Text* t = title.get();
  Manager* m = Manager::instance();
  if (!t || !m) return;
  if (currentLevel >= 0 && size_t(currentLevel) < m->menuTxt.size()) t->text = m->menuTxt[currentLevel];
}

void bossHp::Dmg() {
  UIRect* r = bar.get();
  if (!r) return;
  const float hit = multiplayer * def;
  r->anchoredPosition.x -= kShift * hit;
  Vec3& s = r->gameObject().transform.localScale;
  s.x -= hit;
  if (s.x > 0) return;
  if (GoalSprite* g = dialogue.get()) g->AfterChains(kHandOver);
  if (GameObject* l = loop.get()) l->SetActive(false);
  gameObject().SetActive(false);
}

namespace {

// A bar that never empties never hands over: the fight could not be won.
void CheckBars(const levels::CheckInput& in, std::vector<levels::Problem>& out) {
  std::vector<bossHp*> all;
  in.engine.world().FindObjectsOfType(all, true);
  for (bossHp* b : all) {
    const std::string where = "object '" + b->gameObject().Path() + "', bossHp.";
    if (b->multiplayer * b->def <= 0) out.push_back({true, where + "multiplayer: a hit must shorten the bar"});
    if (!b->dialogue.IsSet()) out.push_back({true, where + "dialogue: not set, so the empty bar hands over to no one"});
    if (!b->bar.IsSet()) out.push_back({true, where + "bar: not set"});
  }
}

}  // namespace

WB_LEVEL_CHECK(boss_bars, "boss bars", CheckBars)

}  // namespace wb
