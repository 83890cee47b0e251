// The title's arrival check and the credits screens' lines.
#pragma once
#include <string>

#include "platform/engine.hpp"

namespace wb {

class GoalSprite;
class Image;
class Text;

// Tells the first arrival at the title from a return: a return starts with the door shut and
// the menu dialogue at its return entry. With saved progress to continue, either opens at the
// dialogue's continue step (its GoalSprite's continueStep) instead, with the chapter it leads to
// under that choice's question.
class MainMenuStart : public Behaviour {
  WB_BEHAVIOUR(MainMenuStart, Behaviour)
 public:
  Ref<Image> transitionDoor;
  Ref<GoalSprite> menuDialogue;

  void Fields(FieldVisitor& v) override;
  void Awake() override;

  // The chapter's line of local/m2.json for a build index, when the chapter select has it built.
  static std::string ChapterOf(World& world, int buildIndex);
};

// One line of the menu table, or of the bonus table, in a text element of a credits screen.
class Credits : public Behaviour {
  WB_BEHAVIOUR(Credits, Behaviour)
 public:
  Ref<Text> creditsText;
  int txtNumber = 0;
  bool dlc = false;

  void Fields(FieldVisitor& v) override;
  void Start() override;
};

}  // namespace wb
