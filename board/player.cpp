// The player's turn cycle, will counter, spike hits and the routine that leaves the scene.
#include "board/player.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "board/asset.hpp"
#include "board/kinds.hpp"
#include "board/spikes.hpp"
#include "board/undo.hpp"
#include "board/will_budget.hpp"
#include "effects/camera_shake.hpp"
#include "host/ad_manager.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"
#include "platform/input.hpp"
#include "platform/render.hpp"
#include "platform/ui.hpp"

namespace wb {

// Update reads a direction while the Manager's playerTurn is set, clears that flag and calls
// AttemptMove, which glides onto a free tile or kicks what blocks it. Waiter then sets off the
// spikes, charges the turn's will and hands the turn back; a bump that kicks nothing returns it at
// once, free of charge. Trigger contacts deal with keys, lock boxes, armour and hurts, and share
// the protection flag, which holds off further chain and skull hits. Deaths go through GameOver
// and victories through Win, and both leave the scene by Advance.
WB_REGISTER(Player)

namespace {
constexpr float kPulseEpsilon = 1e-4f;  // keeps 0.2 - 4 x 0.05 from leaving a fifth step

Color Recover(Color c, float g, float b) {
  // Only green and blue climb, because the hurt tints set below leave red at full. The counter's
  // 0.2 green at 0.04 a step and its 0 blue at 0.05 both take about 20 updates to reach white.
  c.g = std::min(1.f, c.g + g);
  c.b = std::min(1.f, c.b + b);
  return c;
}
}  // namespace

void Player::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("sinAnimator", sinAnimator);
  v("keyMaster", keyMaster);
  v("willText", willText);
  v("bloodSound1", bloodSound1);
  v("bloodSound2", bloodSound2);
  v("deathSound", deathSound);
  v("keySound", keySound);
  v("lockSound", lockSound);
  v("winSound", winSound);
  v("sinchainSound1", sinchainSound1);
  v("sinchainSound2", sinchainSound2);
  v("sinchainSound3", sinchainSound3);
  v("spikeParent", spikeParent);
  v("bloodSplash", bloodSplash);
  v("unlockVfx", unlockVfx);
  v("deathAnim", deathAnim);
  v("perishableUI", perishableUI);
  v("door", door);
  v("will", will);
  v("textScale", textScale);
  v("frozen", frozen);
  v("unMenuable", unMenuable);
  v("inMenu", inMenu);
  v("cutscene", cutscene);
  v("hearts", hearts);
  v("protection", protection);
  v("nextHeart", nextHeart);
  v("restartable", restartable);
  v("cheater", cheater);
  v("loveAura", loveAura);
  v("labScreen", labScreen);
  v("armorSprite", armorSprite);
  v("armored", armored);
  v("breakVfx", breakVfx);
  v("breakSound", breakSound);
  v("outOfWill", outOfWill);
}

void Player::Operations(Ops<Player>& ops) {
  ops.Add("MinusWill", &Player::MinusWill)
      .Add("Spiked", &Player::Spiked)
      .Add("DialogueRestart", &Player::DialogueRestart)
      .Add("LaserDeath", &Player::LaserDeath)
      .Add("Victory", &Player::Victory)
      .Add("EndingCancel", &Player::EndingCancel)
      .Add("PowerOfLove", &Player::PowerOfLove);
}

// At the start 51 or more reads XX and the rest is the plain number, so 50 reads 50 and 0 reads 0.
// Later on 0 reads X, or XX on the lab screen, which also pads single digits: 7 becomes 07.
std::string Player::WillLabel(int will, bool labScreen, bool atStart) {
  if (atStart) return will >= 51 ? "XX" : std::to_string(will);
  if (will == 0) return labScreen ? "XX" : "X";
  if (labScreen && will <= 9) return "0" + std::to_string(will);
  return std::to_string(will);
}

void Player::ShowWill(const std::string& s) {
  if (Text* t = willText.get()) t->text = s;
}

void Player::Start() {
  // The turn stays closed until Starter opens it half a second later; in a cutscene Starter leaves
  // it closed.
  if (Manager* m = Manager::instance()) m->playerTurn = false;
  playerSprite = GetComponent<SpriteRenderer>();
  spikes.clear();
  if (GameObject* parent = spikeParent.get()) {
    std::vector<Spikes*> found;
    parent->GetComponentsInChildren<Spikes>(found);
    spikes.assign(found.begin(), found.end());
  }
  ShowWill(WillLabel(will, labScreen, true));
  Moving::Start();
  StartRoutine(Starter());
}

Routine Player::Starter() {
  co_await Wait(0.5);
  inMenu = false;
  if (!cutscene) {
    unMenuable = false;
    if (Manager* m = Manager::instance()) m->playerTurn = true;
  }
}

void Player::Update() {
  if (Text* t = willText.get()) {
    if (!(t->color == Color::White())) {
      t->color = Recover(t->color, 0.04f, 0.05f);
      if (SpriteRenderer* s = playerSprite.get()) s->color = Recover(s->color, 0.05f, 0.05f);
    }
    // textScale is how far the counter still stands above its normal size. A turn's 0.2 shrinks
    // away in four updates and a spike hit's 0.5 in ten; the end sets the scale to exactly 1, so
    // rounding errors do not pile up from pulse to pulse.
    if (textScale > kPulseEpsilon) {
      Vec3& sc = t->transform().localScale;
      sc.x -= 0.05f;
      sc.y -= 0.05f;
      textScale -= 0.05f;
      if (textScale <= kPulseEpsilon) {
        textScale = 0;
        sc.x = 1;
        sc.y = 1;
      }
    }
  }
  Manager* m = Manager::instance();
  if (!m || !m->playerTurn || frozen || inMenu) return;
  Input& in = Input::Get();
  if (!inMovement) in.MarkReady(InputKind::Directions);
  UndoHistory* undo = UndoHistory::Of(gameObject().world());
  // Put back, she is someone else now: this frame's reading of her is over.
  if (undo && in.GetButtonDown(Button::Undo) && undo->Undo()) return;
  const int xDir = in.GetAxisRaw(Axis::Horizontal);
  // Sideways wins when both axes are held, so a move is never diagonal.
  const int yDir = xDir == 0 ? in.GetAxisRaw(Axis::Vertical) : 0;
  if ((xDir == 0 && yDir == 0) || inMovement) return;
  // Spending the last point does not kill; the next attempt to move does, even towards a wall,
  // since this comes before the cast. The -2 has Advance load the same scene again.
  if (will == 0) {
    m->playerTurn = false;
    StartRoutine(GameOver(-2));  // a move with no will left kills
    return;
  }
  // The history is told before AttemptMove changes her facing or the board.
  if (undo) undo->TurnStarts();
  // This must be cleared before AttemptMove. OnCantMove sets it again for a bump, and the test
  // after the call reads that as a refused turn.
  m->playerTurn = false;
  AttemptMove(xDir, yDir);
  if (undo && m->playerTurn) undo->TurnRefused();  // a bump: the turn came straight back
}

void Player::AttemptMove(int xDir, int yDir) {
  if (xDir < 0 && facing == face::right)
    SetFacing(face::left);
  else if (xDir > 0 && facing == face::left)
    SetFacing(face::right);
  // A blocked move has already been through OnCantMove when this returns, and a kick started its
  // own Waiter there. Starting one below only when lastMove is true keeps it to one Waiter, and
  // one charge, per turn.
  Moving::AttemptMove(xDir, yDir);
  if (lastMove) {
    if (Animator* a = animator.get()) a->SetTrigger("playerMove");
    StartRoutine(Waiter());
  }
}

void Player::OnCantMove(Asset* kicked, int xDir, int yDir) {
  if (!kicked) {
    // A blocker with nothing to kick: the bump costs nothing and the turn comes back.
    if (Manager* m = Manager::instance()) m->playerTurn = true;
    return;
  }
  // A Void piece carries an Asset but cannot be kicked, so it counts as a plain bump.
  if (KindOf(kicked->gameObject()) == BoardKind::Void) {
    if (Manager* m = Manager::instance()) m->playerTurn = true;
    return;
  }
  if (Animator* a = animator.get()) a->SetTrigger("playerKick");
  kicked->OnKicked(xDir, yDir);
  StartRoutine(Waiter());
}

Routine Player::Waiter() {
  for (const Ref<Spikes>& trap : spikes)
    if (Spikes* t = trap.get()) t->Spike();
  co_await Wait(0.14);
  // A spike hit during the wait has already taken its own point through Spiked, so such a turn can
  // cost two: 5 becomes 4, then 3. With 1 left the hit takes it, and this test keeps the count
  // from going below 0.
  if (will >= 1) MinusWill();
  // A larger pulse still running, such as the one from a spike hit, is left to finish.
  if (!labScreen && textScale < 0.2f) {
    if (Text* t = willText.get()) t->transform().localScale = Vec3(1.2f, 1.2f, 0);
    textScale = 0.2f;
  }
  co_await Wait(0.01);
  // The turn comes back even if she died meanwhile; it is GameOver's frozen flag that keeps Update
  // from reading another move.
  if (Manager* m = Manager::instance()) m->playerTurn = true;
}

void Player::MinusWill() {
  if (!WillSpends(will)) return;  // an unlimited budget keeps its count and its text
  --will;
  ShowWill(WillLabel(will, labScreen, false));
}

void Player::Spiked() {
  if (will > 0) MinusWill();
  if (Text* t = willText.get()) {
    t->transform().localScale = Vec3(1.5f, 1.5f, 0);
    t->color = Color(1, 0.2f, 0, 1);
  }
  // Has to match the 1.5 scale set above, since Update takes both down by the same steps.
  textScale = 0.5f;
  if (SpriteRenderer* s = playerSprite.get()) s->color = Color(1, 0, 0, 1);
  if (CameraShake* c = cam.get()) c->Shakedown(0.14f, 0.1f);
  if (Manager* m = Manager::instance()) {
    m->RandomizeVfx(bloodSplash, transform().position(), false);
    m->RandomizeSfx(bloodSound1.IsSet(), {&bloodSound2});
  }
}

// The number is handed on to Advance and picks the next scene. A second call while she is already
// frozen skips the death display and its 0.9 seconds, but still closes the door and leaves.
Routine Player::GameOver(int i) {
  ADManager::ShowDie();
  unMenuable = true;
  Manager* m = Manager::instance();
  if (m) {
    m->LoopMute();
    m->SinMuter(true);
  }
  if (!frozen) {  // a real death, not a menu sending the player elsewhere
    frozen = true;
    if (m) {
      m->RandomizeSfx(false, {&deathSound});
      m->deadSound = true;
    }
    gameObject().world().InstantiateAt(deathAnim, transform().position());
    // The death animation draws her collapse in her place.
    if (SpriteRenderer* sprite = playerSprite.get()) sprite->SetEnabled(false);
    if (GameObject* ui = perishableUI.get()) ui->SetActive(false);
    // The sign goes by the count alone, so another kind of death with no will left shows it too.
    if (will == 0)
      if (GameObject* o = outOfWill.get()) o->SetActive(true);
    if (CameraShake* c = cam.get()) c->Shakedown(1.f, 0.1f);
    co_await Wait(0.9);
  }
  if (Animator* d = door.get()) d->SetTrigger("gameOver");
  co_await Wait(1.0);
  Advance(i);
}

void Player::DialogueRestart(int i) { StartRoutine(GameOver(i)); }

// -2 reloads the current scene, -1 goes to the next, lower numbers step back and the rest are
// build indices. From scene 5, -1 gives 6, -3 gives 4, -4 gives 3 and 7 gives 7.
void Player::Advance(int i) {
  Engine& e = Engine::Current();
  const int current = e.ActiveSceneIndex();
  if (i == -2) {
    if (current < 0)
      e.LoadSceneFile(e.ActiveSceneFile());  // a scene run on its own, outside the build list
    else
      e.LoadScene(current);
    return;
  }
  const int target = i == -1 ? current + 1 : i < 0 ? current + i + 2 : i;
  e.LoadSceneWithin(target, "the player's way on");
}

// Contacts --------------------------------------------------------------------------------

void Player::OnTriggerEnter2D(Collider2D& other) {
  Moving::OnTriggerEnter2D(other);  // spike registration comes first
  GameObject& o = other.gameObject();
  Manager* m = Manager::instance();
  const BoardKind kind = KindOf(o);
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (kind) {
    case BoardKind::LockBox:
      // Boxes she stands in are remembered, once each, even without a key, so that a key taken
      // later can open them.
      if (std::find(locksInside.begin(), locksInside.end(), ObjectRef(&o)) == locksInside.end())
        locksInside.push_back(ObjectRef(&o));
      if (keyMaster) OpenLockbox(o);
      return;
    case BoardKind::Seal:
    case BoardKind::Key:
      if (m) m->RandomizeSfx(false, {kind == BoardKind::Seal ? &lockSound : &keySound});
      keyMaster = true;
      gameObject().world().Instantiate(unlockVfx, o.transform.position(), o.transform.rotation());
      o.SetActive(false);
      // A key taken inside a box's area opens it now, whichever trigger the step reported first.
      for (ObjectRef& t : locksInside)
        if (GameObject* trigger = t.get()) OpenLockbox(*trigger);
      return;
    case BoardKind::Armour:
      if (armored) return;  // a second pickup stays on the board
      if (m) m->RandomizeSfx(false, {&keySound});
      gameObject().world().Instantiate(unlockVfx, o.transform.position(), o.transform.rotation());
      // ArmorBreak takes this 1 off again; the armored test above keeps the two in pairs.
      if (SpriteRenderer* a = armorSprite.get()) a->color.a += 1;
      armored = true;
      o.SetActive(false);
      return;
    case BoardKind::ChainSpike:
      protection = true;
      if (Animator* a = sinAnimator.get()) a->SetEnabled(false);
      StartRoutine(GameOver(-2));
      return;
    case BoardKind::ChainHurt:
      if (protection || cheater) return;
      // From nextHeart 0, three hits cost hearts 0, 1 and 2, and the fourth finds 3 and kills.
      // ChainHurt cannot count past 3, so a value of 10 or more has to be set elsewhere; it sends
      // her on to the next scene instead of restarting this one.
      if (nextHeart <= 2) {
        StartRoutine(ChainHurt());
        return;
      }
      protection = true;
      if (nextHeart >= 10) {
        StartRoutine(GameOver(-1));
      } else {
        if (Animator* a = sinAnimator.get()) a->SetEnabled(false);
        StartRoutine(GameOver(-2));
      }
      return;
    case BoardKind::Skull:
      // LaserDeath does not look at protection itself, so the test is made here.
      if (!protection) LaserDeath();
      return;
    // Traps are Moving's; the goal and the exit hear her themselves; the rest is not entered.
    case BoardKind::Other:
    case BoardKind::Player:
    case BoardKind::Skeleton:
    case BoardKind::Stone:
    case BoardKind::Wall:
    case BoardKind::Void:
    case BoardKind::Pillar:
    case BoardKind::Core:
    case BoardKind::Laser:
    case BoardKind::BeamStop:
    case BoardKind::GiantChain:
    case BoardKind::Trap:
    case BoardKind::Goal:
    case BoardKind::ChainPacer:
    case BoardKind::SecretStone:
    case BoardKind::Utility:
    case BoardKind::Igniter:
      return;
  }
}

// The trigger is a child of the box, and layer 0 lies outside the mask that moves cast against. A
// pending re-lock is stopped as well, or Locker would close the box again under her.
void Player::OpenLockbox(GameObject& trigger) {
  if (GameObject* box = trigger.parent()) box->layer = 0;
  for (auto it = locker.begin(); it != locker.end();) {
    if (it->trigger.get() == &trigger) {
      it->routine.Stop();
      it = locker.erase(it);
    } else {
      ++it;
    }
  }
}

void Player::OnTriggerExit2D(Collider2D& other) {
  if (KindOf(other.gameObject()) != BoardKind::LockBox) return;
  const ObjectRef trigger(&other.gameObject());
  // Forgotten before the early return below, so that a later key does not open a box she has left.
  locksInside.erase(std::remove(locksInside.begin(), locksInside.end(), trigger), locksInside.end());
  if (!gameObject().activeInHierarchy()) return;  // leaving because the player is gone
  // One pending re-lock per box: leaving it again starts its wait over.
  auto pending = std::find_if(locker.begin(), locker.end(), [&](const PendingLock& p) { return p.trigger == trigger; });
  if (pending == locker.end()) pending = locker.insert(locker.end(), {trigger, {}});
  pending->routine.Start(*this, Locker(trigger));
}

// The trigger is taken by value because the routine resumes after OnTriggerExit2D has returned,
// when a reference to its local would dangle.
Routine Player::Locker(ObjectRef trigger) {
  co_await Wait(0.01);
  if (GameObject* t = trigger.get())
    if (GameObject* box = t->parent()) box->layer = kBlockingLayer;
  // Comes last, since the erased entry holds this routine's own handle.
  std::erase_if(locker, [&](const PendingLock& p) { return p.trigger == trigger; });
}

Routine Player::ChainHurt() {
  protection = true;
  if (nextHeart >= 0 && nextHeart < static_cast<int>(hearts.size()))
    if (GameObject* h = hearts[nextHeart].get()) h->SetActive(false);
  ++nextHeart;
  if (Text* t = willText.get()) t->color = Color(1, 0.2f, 0, 1);
  if (SpriteRenderer* s = playerSprite.get()) s->color = Color(1, 0, 0, 1);
  if (CameraShake* c = cam.get()) c->Shakedown(0.14f, 0.1f);
  if (Manager* m = Manager::instance()) {
    m->RandomizeVfx(bloodSplash, transform().position(), false);
    m->RandomizeSfx(sinchainSound1.IsSet(), {&sinchainSound2, &sinchainSound3});
  }
  co_await Wait(0.4);
  protection = false;
}

// Armour takes one hit in place of her life. ArmorBreak then shields her for 0.6 seconds, and a
// hit after that kills.
void Player::LaserDeath() {
  if (armored) {
    StartRoutine(ArmorBreak());
    return;
  }
  protection = true;
  StartRoutine(GameOver(-2));
}

Routine Player::ArmorBreak() {
  protection = true;
  if (SpriteRenderer* a = armorSprite.get()) a->color.a -= 1;
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&breakSound});
  gameObject().world().Instantiate(breakVfx, transform().position(), transform().rotation());
  armored = false;
  if (CameraShake* c = cam.get()) c->Shakedown(0.14f, 0.1f);
  co_await Wait(0.6);
  protection = false;
}

Routine Player::Win() {
  unMenuable = true;
  if (Animator* a = animator.get()) a->SetTrigger("playerWin");
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&winSound});
  co_await Wait(1.5);
  if (CameraShake* c = cam.get()) c->Shakedown(0.14f, 0.1f);
  co_await Wait(0.2);
  // Slow motion at a fifth of normal speed, which the loop below brings back in two steps, 0.6 and
  // then 1.
  Time::SetTimeScale(0.2f);
  co_await Wait(0.1);
  while (Time::timeScale() != 1.f) {
    // In single precision 0.2 + 0.4 + 0.4 is exactly 1; the clamp only guards a scene that
    // changed the scale meanwhile.
    Time::SetTimeScale(std::min(1.f, Time::timeScale() + 0.4f));
    co_await Wait(0.05);
  }
  co_await Wait(1.2);
  if (Animator* d = door.get()) d->SetTrigger("gameOver");
  co_await Wait(1.0);
  Advance(-1);
}

void Player::Victory() { StartRoutine(Win()); }

void Player::EndingCancel() {
  const Vec3 p = transform().position();
  // She is set one tile up directly, with no cast, glide or will spent.
  transform().SetPosition(Vec3(p.x, p.y + 1, 0));
}

void Player::PowerOfLove() {
  gameObject().world().Instantiate(loveAura, transform().position(), transform().rotation(), &gameObject());
}

}  // namespace wb
