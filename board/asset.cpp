// What a kick does to each kind of object, shudders and breaking.
#include "board/asset.hpp"

#include "board/kinds.hpp"
#include "effects/camera_shake.hpp"
#include "manager/manager.hpp"
#include "platform/animation.hpp"

namespace wb {

WB_REGISTER(Asset)

void Asset::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("boneSplash", boneSplash);
  v("bossHP", bossHP);
  v("shake", shake);
  v("basePosition", basePosition);
  v("shakePosition", shakePosition);
  v("voidSpace", voidSpace);
  v("breakPoints", breakPoints);
  v("kickedSound1", kickedSound1);
  v("kickedSound2", kickedSound2);
  v("kickedSound3", kickedSound3);
  v("boneSound1", boneSound1);
  v("boneSound2", boneSound2);
  v("boneSound3", boneSound3);
  v("labScript", labScript);
  v("pillarAnimator", pillarAnimator);
  v("archMecha", archMecha);
}

void Asset::Operations(Ops<Asset>& ops) { ops.Add("Broken", &Asset::Broken); }

void Asset::Start() { Moving::Start(); }

void Asset::OnTriggerEnter2D(Collider2D& other) {
  // A shudder only jostles the object on its own tile; brushing a neighbouring trap on the way
  // must not make it that trap's victim in place of whoever stands on it.
  if (shake > 0) return;
  Moving::OnTriggerEnter2D(other);
}

void Asset::OnKicked(int xDir, int yDir) {
  Manager* m = Manager::instance();
  if (m) m->RandomizeSfx(kickedSound1.IsSet(), {&kickedSound2, &kickedSound3});
  switch (KindOf(gameObject())) {
    case BoardKind::Wall:
    case BoardKind::Laser:  // an emitter stands fast; its beam shivers with it
      PreShaker(false);
      return;
    case BoardKind::GiantChain:
      // Until its bar is shown the fight has not begun: the chain stands fast and counts nothing,
      // so no hit is spent where the player cannot see it.
      if (GameObject* bar = bossHP.get(); bar && !bar->activeInHierarchy()) {
        PreShaker(false);
        return;
      }
      if (Animator* a = animator.get()) a->SetTrigger("chain_hit");
      --breakPoints;
      if (GameObject* bar = bossHP.get()) bar->SendMessage("Dmg");
      if (breakPoints > 0) {
        PreShaker(true);
        return;
      }
      // Broken: it stops blocking but stays for its animation.
      if (BoxCollider2D* c = boxCollider.get()) c->SetEnabled(false);
      if (CameraShake* c = cam.get()) c->Shakedown(0.2f, 0.1f);
      if (Animator* a = animator.get()) a->SetTrigger("chain_break");
      if (m) m->RandomizeSfx(false, {&boneSound1});
      return;
    case BoardKind::Void:
      return;  // the player's bump stops short of it
    case BoardKind::Skeleton:
    case BoardKind::Stone:
    case BoardKind::Pillar:
    case BoardKind::Core:
    case BoardKind::BeamStop:
    case BoardKind::SecretStone:
    // Any other kickable thing slides as a stone does.
    case BoardKind::Other:
    case BoardKind::Utility:
    case BoardKind::Igniter:
    case BoardKind::Player:
    case BoardKind::Seal:
    case BoardKind::Key:
    case BoardKind::LockBox:
    case BoardKind::Armour:
    case BoardKind::Skull:
    case BoardKind::Trap:
    case BoardKind::Goal:
    case BoardKind::ChainSpike:
    case BoardKind::ChainHurt:
    case BoardKind::ChainPacer:
      AttemptMove(xDir, yDir);
      return;
  }
}

void Asset::AttemptMove(int xDir, int yDir) {
  Moving::AttemptMove(xDir, yDir);
  if (!lastMove) return;
  if (Manager* m = Manager::instance()) m->RandomizeVfx(hitVfx, transform().position(), true);
  if (KindOf(gameObject()) == BoardKind::Skeleton) {
    // A skeleton ends up looking back at the side it was kicked from.
    if (xDir == 1 && facing == face::right)
      SetFacing(face::left);
    else if (xDir == -1 && facing == face::left)
      SetFacing(face::right);
    if (Animator* a = animator.get()) a->SetTrigger("assetKick");
  }
}

void Asset::OnCantMove(Asset*, int, int) {
  switch (KindOf(gameObject())) {
    case BoardKind::Skeleton:
    case BoardKind::Pillar:
    case BoardKind::Core:
      Broken();
      return;
    case BoardKind::Stone:
    case BoardKind::SecretStone:
    case BoardKind::Utility:
    case BoardKind::Igniter:
    case BoardKind::Laser:
    case BoardKind::BeamStop:
    case BoardKind::Wall:
    case BoardKind::GiantChain:
    case BoardKind::Void:
    case BoardKind::Other:
    case BoardKind::Player:
    case BoardKind::Seal:
    case BoardKind::Key:
    case BoardKind::LockBox:
    case BoardKind::Armour:
    case BoardKind::Skull:
    case BoardKind::Trap:
    case BoardKind::Goal:
    case BoardKind::ChainSpike:
    case BoardKind::ChainHurt:
    case BoardKind::ChainPacer:
      PreShaker(false);
      return;
  }
}

void Asset::PreShaker(bool gigachain) {
  if (Manager* m = Manager::instance()) m->RandomizeVfx(gigachain ? hitVfx : smallHitVfx, transform().position(), true);
  const Vec3 p = transform().position();
  basePosition = Vec3(p.x, p.y, 0);
  shake = 0.1f;
  shakeFrame = Time::frameCount();
  Shaker();
}

void Asset::Shaker() {
  Random& rng = Engine::Current().random();
  shakePosition = Vec3(rng.Range(-shake, shake), rng.Range(-shake, shake), 0);
  transform().SetPosition(basePosition + shakePosition);
}

void Asset::Update() {
  // The kick's own frame shows the full amplitude, whichever of us updates first.
  if (shake <= 0 || shakeFrame == Time::frameCount()) return;
  transform().SetPosition(basePosition);
  shake -= 0.02f;
  // Rounding would leave a sliver of amplitude after the fifth step; that step ends it.
  if (shake < 1e-4f) shake = 0;
  Shaker();
}

void Asset::Broken() {
  Manager* m = Manager::instance();
  if (m) m->RandomizeSfx(false, {&boneSound1, &boneSound2, &boneSound3});
  const Vec3 here = transform().position();
  if (m) m->RandomizeVfx(hitVfx, here, true);
  if (!archMecha && boneSplash.IsSet()) {
    gameObject().world().InstantiateAt(boneSplash, here);
  }
  if (const BoardKind k = KindOf(gameObject()); k == BoardKind::Pillar || k == BoardKind::Core) {
    if (CameraShake* c = cam.get()) c->Shakedown(0.14f, 0.1f);
    if (GameObject* lab = labScript.get()) {
      lab->SendMessage(archMecha ? "AMDhit" : "PillarBrk");
    }
    if (!archMecha)
      if (Animator* a = pillarAnimator.get()) a->SetTrigger("break");
  }
  gameObject().SetActive(false);
}

}  // namespace wb
