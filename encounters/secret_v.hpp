// The last point of will: up with one point left raises the counter by 200, and at 199 the interface goes dark and two threats fade in.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class Image;
class Player;
class SpriteRenderer;
class Text;

// The interface of a will secret's stage, darkened once its counter, raised past 200, comes down to 199.
struct SecretInterface {
  static constexpr int kEndingWill = 199;
  static constexpr float kBlackoutStep = 0.2f;

  // The counter has come down to 199 and the darkening has not happened yet.
  static bool Due(const Player* p, const ObjectRef& frames);
  // The music stops, the counter, the chapter label and the frames go, the statues take the
  // shadow and the blackout darkens by one step.
  static void Darken(ObjectRef& willTxt, ObjectRef& chapterTxt, ObjectRef& frames, Ref<Image>& statue1, Ref<Image>& statue2,
                     Ref<SpriteRenderer>& blackout, Color shadow);
  static void ReadLines(std::vector<std::string>& txt);
};

class secret_V : public Behaviour {
  WB_BEHAVIOUR(secret_V, Behaviour)
 public:
  // Reads the up press and the turn before the player's own frame step takes them as a move.
  static constexpr int kFrameOrder = -1;
  static constexpr int kRaise = 200;
  static constexpr int kMarkedWill = 666;  // a counter authored so enters found at once
  static constexpr double kBeforeFirst = 4, kBeforeSecond = 4, kBeforeLeaving = 3, kFadeStep = 0.1;

  Ref<Player> player;
  ObjectRef willTxt, chapterTxt, frames, menu;
  Ref<Image> statue1, statue2;
  Ref<SpriteRenderer> blackout;
  Ref<Text> threat1, threat2;
  std::vector<std::string> txt;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void OnTriggerEnter2D(Collider2D& other) override;
  void Update() override;
  Routine Ending();

  bool entered() const { return active; }

 private:
  Routine FadeIn(Ref<Text> threat);
  Color shadow{1, 1, 1, 0.6f};
  Color textAlph{0, 0, 0, 0.05f};
  bool active = false;
};

}  // namespace wb
