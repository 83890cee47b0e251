// Kickable objects: skeletons slide and shatter, stones slide or shudder, walls shudder,
// pillars break, giant chains take hits.
#pragma once
#include "board/moving.hpp"

namespace wb {

class Asset : public Moving {
  WB_BEHAVIOUR(Asset, Moving)
 public:
  TemplateRef boneSplash;
  ObjectRef bossHP;  // the chain boss's health bar; told "Dmg" on every chain hit
  bool voidSpace = false;
  int breakPoints = 0;
  ClipRef kickedSound1, kickedSound2, kickedSound3;
  ClipRef boneSound1, boneSound2, boneSound3;
  ObjectRef labScript;  // the laboratory; told "PillarBrk" or "AMDhit"
  Ref<Animator> pillarAnimator;
  bool archMecha = false;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<Asset>& ops);
  void Start() override;
  void Update() override;
  void OnTriggerEnter2D(Collider2D& other) override;

  void OnKicked(int xDir, int yDir);
  void AttemptMove(int xDir, int yDir) override;
  void OnCantMove(Asset* kicked, int xDir, int yDir) override;
  void Broken();

  float shakeLeft() const { return shake; }

 private:
  void PreShaker(bool gigachain);
  void Shaker();
  float shake = 0;
  Vec3 basePosition;
  Vec3 shakePosition;
  uint64_t shakeFrame = 0;
};

}  // namespace wb
