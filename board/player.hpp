// The player: the turn cycle, the will counter, spike hits, and leaving the scene.
#pragma once
#include <vector>

#include "board/moving.hpp"

namespace wb {

class Spikes;
class Text;
class SpriteRenderer;

class Player : public Moving {
  WB_BEHAVIOUR(Player, Moving)
 public:
  Ref<Animator> sinAnimator;
  bool keyMaster = false;
  Ref<Text> willText;
  ClipRef bloodSound1, bloodSound2, deathSound, keySound, lockSound, winSound;
  ClipRef sinchainSound1, sinchainSound2, sinchainSound3;
  ObjectRef spikeParent;
  std::vector<TemplateRef> bloodSplash;
  TemplateRef unlockVfx, deathAnim;
  ObjectRef perishableUI;
  Ref<Animator> door;
  int will = 0;
  bool frozen = false;
  bool unMenuable = true;
  bool inMenu = true;
  bool cutscene = false;
  std::vector<ObjectRef> hearts;
  bool protection = false;
  int nextHeart = 0;
  bool restartable = true;
  bool cheater = false;
  TemplateRef loveAura;
  bool labScreen = false;
  Ref<SpriteRenderer> armorSprite;
  bool armored = false;
  TemplateRef breakVfx;
  ClipRef breakSound;
  ObjectRef outOfWill;  // shown when she collapses with no will left

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<Player>& ops);
  void Start() override;
  void Update() override;
  void AttemptMove(int xDir, int yDir) override;
  void OnCantMove(Asset* kicked, int xDir, int yDir) override;

  Routine Starter();
  Routine Waiter();
  void MinusWill();
  void Spiked();
  Routine GameOver(int i);
  void DialogueRestart(int i);

  // Contacts and endings.
  void OnTriggerEnter2D(Collider2D& other) override;
  void OnTriggerExit2D(Collider2D& other) override;
  Routine Locker(ObjectRef box);
  Routine ChainHurt();
  void LaserDeath();
  Routine ArmorBreak();
  Routine Win();
  void Victory();
  void EndingCancel();
  void PowerOfLove();

  // The text the counter shows for `will` in either style.
  static std::string WillLabel(int will, bool labScreen, bool atStart);
  const std::vector<Ref<Spikes>>& traps() const { return spikes; }

 private:
  void Advance(int i);
  void ShowWill(const std::string& s);
  void OpenLockbox(GameObject& trigger);
  std::vector<Ref<Spikes>> spikes;  // handles: a trap can be destroyed during play
  Ref<SpriteRenderer> playerSprite;
  float textScale = 0;
  // Lock-box triggers she stands in, and the pending re-lock of each one she has left: a
  // re-lock belongs to its own box, so walking from one box's area into another's cannot
  // leave the first one open for good.
  std::vector<ObjectRef> locksInside;
  struct PendingLock {
    ObjectRef trigger;
    RoutineSlot routine;
  };
  std::vector<PendingLock> locker;
};

}  // namespace wb
