// The two pickers a dialogue opens: the chapter select and the bonus or number picker.
#pragma once
#include <string>
#include <vector>

#include "platform/choice_cursor.hpp"
#include "platform/engine.hpp"

namespace wb {

class Animator;
class GoalSprite;
class Text;

// The chapter select: eleven entries stepped through left and right, one marker each.
class widgetScript : public Behaviour {
  WB_BEHAVIOUR(widgetScript, Behaviour)
 public:
  static constexpr int kEntries = 11;
  static constexpr int kBonusEntry = 10;
  static constexpr int kUnopened = 666;  // currentIndex until the first enabling

  Ref<GoalSprite> goalScript;
  bool submitBlock = false;
  Ref<Text> chapterTitle;
  std::vector<Ref<Animator>> chapterAnimator;
  std::vector<std::string> chapterTxt;
  ClipRef pickSound, confirmSound;
  // The scene file each entry's chapter is, as the build list names it; an entry whose index
  // in the list holds another file, a stand-in or nothing is not built yet. Entry 0 goes back
  // to the dialogue and is always there.
  std::vector<std::string> chapterScenes;
  float dimAlpha = 0.35f;  // title and marker of an entry not built yet
  // One per entry, shown when the saved progress has reached that entry's chapter.
  std::vector<ObjectRef> reachedMarks;

  widgetScript() { cursor.index = kUnopened; }
  void Fields(FieldVisitor& v) override;
  void OnEnable() override;
  void Update() override;

  // The build index an entry's Submit loads; -1 for entry 0, which hands back to the dialogue.
  static int EntryTarget(int entry);
  // The build index of an entry's chapter: entry 0's is the prologue, where a new game starts.
  static int ChapterIndex(int entry) { return entry == 0 ? 1 : EntryTarget(entry); }
  // Whether the build list holds this entry's chapter, and not as a stand-in.
  bool Built(int entry) const;
  // Whether the saved progress has reached this entry's chapter (entry 0 is the prologue).
  static bool Reached(int entry);
  int currentIndex() const { return cursor.index; }

 private:
  void ChapterChange();
  void Sfx(const ClipRef& clip);
  // currentIndex is the cursor's index, keyDown its axis guard.
  ChoiceCursor cursor{Axis::Horizontal, 1, ChoiceCursor::Reading::Smoothed, false};
  int tempIndex = 0;
  bool leaving = false;  // a chapter is loading: one Submit, one scene
  bool refreshMarkers = false;
};

// In bonus mode, one of the bonus chapters reached so far by its numeral; else a number 1 to 10.
class widgetScript_ch2 : public Behaviour {
  WB_BEHAVIOUR(widgetScript_ch2, Behaviour)
 public:
  static constexpr int kNumbers = 10;

  Ref<GoalSprite> goalScript;
  bool submitBlock = false;
  Ref<Text> score;
  ClipRef pickSound, confirmSound;
  bool dlc = false;
  int dlcProgress = 0;
  std::vector<std::string> roman{"I", "II", "III", "IV", "V", "VI", "VII"};

  void Fields(FieldVisitor& v) override;
  void OnEnable() override;
  void Update() override;
  int currentIndex() const { return cursor.index; }

 private:
  void Act();
  void Sfx(const ClipRef& clip);
  // Kept between openings, as the shown value is.
  ChoiceCursor cursor{Axis::Horizontal, 1, ChoiceCursor::Reading::Smoothed, true};
};

}  // namespace wb
