// The pause menu of every level, with the on-screen restart and hint controls it manages.
#pragma once
#include <vector>

#include "platform/choice_cursor.hpp"
#include "platform/engine.hpp"

namespace wb {

class Asset;
class GoalSprite;
class Image;
class Player;
class Skippable;
class Text;
class DialogueScreen;

// Five entries: music volume, effects volume, back to the title, resume, skip. While it is open
// game time stands still and the board is darkened. Outside it, it takes Restart (the level
// again at once), Advice (the host's hint video) and Cancel (open); it shows the restart and
// hint controls exactly while she can act on the board. Losing focus opens it as Cancel would.
// A line already read that waits in a dialogue takes Cancel first and is passed, so a held
// Cancel runs through read lines; a Cancel that opened or closed the menu passes nothing.
class pauseMenu : public Behaviour {
  WB_BEHAVIOUR(pauseMenu, Behaviour)
 public:
  // Left empty, the scene's player, goal and hint are taken.
  Ref<Player> player;
  ObjectRef playerObj;
  ObjectRef menu;
  Ref<Image> black;
  ObjectRef hint;
  ObjectRef goal;
  std::vector<Ref<Image>> bracketL, bracketR;
  std::vector<Ref<Text>> buttonText;
  int tempIndex = 0;
  int maxIndex = 0;
  int currentIndex = 0;
  std::vector<Ref<Text>> volumeText;
  ObjectRef restart, advice;
  Ref<Text> restartText, adviceText;
  Ref<Image> code01, code02, code03;
  PictureRef doneCode01, doneCode02, doneCode03, emptyCode;
  ClipRef pickSound, confirmSound;
  bool DLC = false;
  std::vector<Ref<Asset>> pillars;
  Ref<Skippable> bossHPscript;
  int DLCChapter = 0;

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<pauseMenu>& ops);
  void Start() override;
  void Update() override;

  void Resume(bool i);
  void ButtonFeedback(int i);
  void giftTip();

  bool isOpen() const;
  // The hint is for sale here: not in the bonus chapter, and only beside the restart control.
  bool OffersHint() const { return !DLC && adviceable && restart.get(); }
  const std::vector<int>& volumes() const { return vol; }
  static constexpr Color kGreyText = Color::FromBytes(212, 185, 191);
  static constexpr Color kGreyBracket = Color::FromBytes(101, 61, 72);
  static constexpr Color kRedBracket = Color::FromBytes(230, 77, 81);

 private:
  void Controls();
  void Buttons();
  void MenuInput();
  void Open();
  void Skip();
  void Play(const ClipRef& clip);
  const std::string& MenuLine(int i) const;
  std::string Chapter() const;
  GoalSprite* goalScript = nullptr;
  DialogueScreen* screen = nullptr;
  float timescale = 0;
  bool keyDown = false;
  bool cancelSpent = false;  // this hold of Cancel opened or closed a menu
  std::vector<int> vol = std::vector<int>(2, 0);
  bool start = false;
  bool adviceable = true;
  // The highlight (keyDown2) and the volume level (keyDown3) move once per deflection.
  ChoiceCursor entries{Axis::Vertical, -1, ChoiceCursor::Reading::Raw, true};
  ChoiceCursor levels{Axis::Horizontal, 1, ChoiceCursor::Reading::Raw, false};
};

}  // namespace wb
