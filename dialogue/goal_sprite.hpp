// The goal character: its encounter, the dialogue runner, choices, outcomes and the screen's mask.
#pragma once
#include <string>
#include <vector>

#include "dialogue/outcome.hpp"
#include "platform/choice_cursor.hpp"
#include "platform/engine.hpp"

namespace wb {

class Animator;
class Demon;
class Image;
class Player;
class SpriteRenderer;
class Text;

// One step of a goal's dialogue; every number that names a line indexes the goal's text file.
struct dialogueElement {
  std::vector<int> talkText;  // first line, optional second line; -1 first makes a choice
  ObjectRef success;          // shown while this step is on screen
  int name = 0;               // speaker's name line; -1 keeps the name, 666 the ominous speaker
  TemplateRef newChara;       // replaces the speaker
  PictureRef newSprite;
  float animationTime = 0;  // entrance wait; 0.01, 0.02 and 5.55 are marks
  std::string achiev;
  std::vector<int> oneliner;  // caption line of each button
  std::vector<int> outcome;   // what the confirm does, or each button's effect
  void Visit(FieldVisitor& v);
  bool IsChoice() const { return !talkText.empty() && talkText[0] == -1; }
};

class GoalSprite : public Behaviour {
  WB_BEHAVIOUR(GoalSprite, Behaviour)
 public:
  PictureRef backgroundSprite;
  Ref<SpriteRenderer> background;
  ObjectRef widget;
  std::string chapterNumber;
  int maxIndex = 0;
  Ref<Player> playerScript;
  bool firstDialogue = true;
  Ref<Text> nameText;
  Ref<Text> dialogueText;
  ObjectRef booper;
  ObjectRef bgMask;
  Ref<SpriteRenderer> blackoutMask;
  Ref<Animator> textAnimator;
  Ref<Image> statue01, statue02;
  Ref<Text> willText;
  Ref<Text> chapterText;
  std::vector<Ref<Animator>> buttonAnimatorArray;
  std::vector<Ref<Text>> buttonTextArray;
  std::vector<int> buttonEffectArray;
  std::vector<Ref<Demon>> demons;
  Ref<SpriteRenderer> demonAlpha;
  ObjectRef demonLanding;
  std::vector<dialogueElement> dialogueArray;
  std::vector<std::string> txt;
  std::string txtDir;
  ClipRef pickSound, confirmSound, successSound, startSound, boopSound, heartbreakSound;
  ClipRef abbysTrack;
  ObjectRef nextDialogue;
  int epilogueNumber = 0;
  std::string ritualNumber;
  bool started = false;
  bool cheatproof = true;
  // The step a title opens at when it has saved progress to continue (chapterNumber kContinueMark).
  int continueStep = 0;
  static constexpr const char* kContinueMark = "continue";

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<GoalSprite>& ops);
  void Start() override;
  void Update() override;
  void OnTriggerEnter2D(Collider2D& other) override;

  // The chapter select hands the dialogue back at element i.
  void BackFromWidget(int i);
  // Encounter entry points: the goal comes to the player once a fight is over.
  void AfterChains(float i);
  Routine BrokenChains(float i);
  void AfterPillars(float i);
  Routine BrokenPillars(float i);
  void AfterAMD();
  Routine BrokenAMD();

  // Reads the line file named by txtDir; false when it is missing (the dialogue then has no lines).
  bool LoadLines();
  // What is wrong with element a, or "" when it can be shown safely.
  std::string ElementProblem(int a) const;
  // Every authoring fault of the dialogue, one message each, naming the file and element.
  // Judged against the lines LoadLines read.
  std::vector<std::string> CheckDialogue() const;
  // Why a code at that site would leave the level with no way on ("" when it is sound), as the
  // end of a sentence that begins with the code.
  std::string OutcomeProblem(OutcomeSite site, int code) const;

  // Read-only views of the runner's state, for the tests and the dump.
  bool isWaitingForInput() const { return waitingForInput; }
  bool isWaitingForChoice() const { return waitingForChoice; }
  bool isTriggered() const { return triggered; }
  int highlighted() const { return choices.index; }
  // A touch or click on choice button i: highlights it and confirms it, as Submit would.
  void TapChoice(int i);
  int pendingOutcome() const { return nextPart; }
  GameObject* talker() const { return currentTalker.get(); }
  // The element whose step was shown last (-1 before the first), and whether a choice's buttons
  // are up: from their entrance until the confirm.
  int shownElement() const { return shown; }
  bool choiceOnScreen() const { return buttonsUp; }
  bool hasWon() const { return victory; }

  // Confirms the text step that waits for Submit, as a press would; false when none waits.
  // For the screen's passing of lines already read.
  bool PassStep();

 private:
  Routine Dialogue(int a);
  Routine OpenMask(float end);
  void ShowMask(float end);
  void ChoiceChange(int from, int to);
  void ChoiceInput();
  void ConfirmChoice();
  // The choice buttons take taps only while this goal waits for a choice.
  void SetButtonsTappable(bool on);
  void ConfirmStep();
  // A menu or the options screen has the input: the dialogue takes none.
  bool InputElsewhere() const;
  void ActOnOutcome(int code);
  void ActOnButton(int effect);
  void CloseScreen();
  void OpenWidget();
  void Continue();
  bool HandsOverToAGoal() const;
  void LeaveScene(int i);
  void Stranded();
  void Sfx(const ClipRef& clip);
  const std::string& Line(int i) const;
  bool HasLine(int i) const { return i >= 0 && i < static_cast<int>(txt.size()); }
  int ButtonCount() const { return static_cast<int>(buttonAnimatorArray.size()); }
  void MoveToPlayer();

  bool waitingForInput = false;
  bool waitingForChoice = false;
  int nextPart = 0;
  ObjectRef currentTalker;
  // The highlighted button (dialogueIndex), the one before (tempIndex) and the axis guard (keyDown).
  ChoiceCursor choices{Axis::Vertical, -1, ChoiceCursor::Reading::Smoothed, true};
  bool submitBlock = false;
  bool widgetExit = false;
  ObjectRef success;
  Ref<Animator> UIanimator;
  bool triggered = false;
  bool confirmSoundneeded = false;
  bool songBegins = false;
  bool achiev = false;
  bool txtLoaded = false;
  RoutineSlot maskRoutine;
  bool victory = false;
  int shown = -1;
  bool buttonsUp = false;
};

}  // namespace wb
