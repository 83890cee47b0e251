// What the dialogue screen adds around its goals: the question above the buttons, the style of
// narration and the passing of lines already read.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/ui.hpp"

namespace wb {

class GoalSprite;

// Sits on the dialogue screen and serves every goal that writes into its texts.
// - While a choice is up and the goal has blanked the box, the line that asked stays readable
//   in `question`, above the buttons. A choice that opens a dialogue has no line before it: it
//   names its own as the second entry of its talkText ([-1, line]).
// - A line with no speaker's name (a name line left empty) is narration: drawn in
//   `narrationFont`, `narrationColor`, `narrationAlignment` and `narrationScale` instead of the
//   speech style.
// - A line already read since the level loaded passes at once: Submit held from before confirms
//   it, and so does Cancel. Where a pause menu owns Cancel it hands it here first (PassOnCancel).
class DialogueScreen : public Behaviour {
  WB_BEHAVIOUR(DialogueScreen, Behaviour)
 public:
  Ref<Text> nameText;
  Ref<Text> dialogueText;
  Ref<Text> question;
  ObjectRef questionPanel;
  std::string narrationFont = "narration";
  Color narrationColor{0.24f, 0.16f, 0.12f, 1};
  TextAlign narrationAlignment = TextAlign::MiddleCenter;
  // Of the speech size in force, whatever the text size option made it: the italic face runs small.
  float narrationScale = 1.1f;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

  // A line shown under the question of one step of `goal` (the title names the chapter
  // Continue leads to).
  void AddToQuestion(const GoalSprite& goal, int step, const std::string& line);

  // Passes the line that waits if it was read before; false leaves Cancel to its owner.
  bool PassOnCancel();

  // For the tests and the dump.
  bool narrating() const { return narration; }
  const std::string& askingLine() const { return asked; }

 private:
  void FollowQuestion(const std::vector<GoalSprite*>& mine);
  const std::string* OwnQuestion(const GoalSprite& g);  // null when the step asks no line of its own
  void FollowNarration();
  void PassReadLines(const std::vector<GoalSprite*>& mine);
  // The goals still alive, in a list made at Start: a frame makes no allocation.
  const std::vector<GoalSprite*>& Goals();
  GoalSprite* Waiting(const std::vector<GoalSprite*>& mine) const;
  static std::string StepKey(const GoalSprite& g);

  std::vector<Ref<GoalSprite>> goals;
  std::vector<GoalSprite*> alive;
  bool cancelPasses = false;
  std::string asked;  // the last line the box showed
  std::string line_;  // the question being put together, kept to spare a string a frame
  const GoalSprite* noteGoal = nullptr;
  int noteStep = -1;
  std::string note;
  std::vector<std::string> told;  // choices whose own asking line is not in their file
  bool narration = false;
  struct Style {
    std::string font;
    Color color;
    TextAlign alignment = TextAlign::UpperLeft;
    int fontSize = 0;
  } speech;
  Ref<GoalSprite> waiting;  // the goal whose step waits, and which step
  int waitingStep = -1;
  bool passable = false;
  bool submitHeldOn = false;  // Submit has been down since before the step waited
};

}  // namespace wb
