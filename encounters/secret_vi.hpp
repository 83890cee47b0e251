// The endless stair: any contact frees her and sets the counter to 200; from 199 the interface goes dark and a finisher follows her every 5 seconds.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class Image;
class Player;
class SpriteRenderer;

class secret_VI : public Behaviour {
  WB_BEHAVIOUR(secret_VI, Behaviour)
 public:
  static constexpr int kRaisedTo = 200;
  static constexpr double kBeforeFinisher = 3, kAfterFinisher = 2;

  Ref<Player> player;
  ObjectRef playerTransf;
  ObjectRef willTxt, chapterTxt, frames, menu;
  Ref<Image> statue1, statue2;
  Ref<SpriteRenderer> blackout;
  std::vector<std::string> txt;  // read with the stage, as the other will secret reads it
  TemplateRef finisher;
  ObjectRef finisherMove;  // the newest finisher, the one that follows her

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnTriggerEnter2D(Collider2D& other) override;
  void Update() override;
  Routine Ending();

 private:
  Vec3 PlayerAt() const;
  Color shadow{1, 1, 1, 0.6f};
  Color textAlph{0, 0, 0, 0.05f};  // kept with the stage's values; the stair has no threats to fade
};

}  // namespace wb
