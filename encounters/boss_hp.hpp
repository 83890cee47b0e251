// The chain boss's health bar: named from the menu lines, shortened by each kick of a giant chain, and when empty the end of the loop.
#pragma once
#include "platform/engine.hpp"

namespace wb {

class GoalSprite;
class Text;
class UIRect;

class bossHp : public Behaviour {
  WB_BEHAVIOUR(bossHp, Behaviour)
 public:
  Ref<Text> title;
  int currentLevel = 0;    // the name's line in the menu lines
  float multiplayer = 0;   // one hit, in units of the bar's horizontal scale
  Ref<UIRect> bar;         // 22 units wide, so that its left end stays put as it shrinks
  Ref<GoalSprite> dialogue;
  ObjectRef loop;
  float def = 1;

  static constexpr float kShift = 11;  // half the bar's width per unit of scale
  static constexpr float kHandOver = 1.0f;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<bossHp>& ops);
  void Start() override;
  void Dmg();
};

}  // namespace wb
