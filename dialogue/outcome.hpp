// What a dialogue step's outcome code and a choice button's effect mean, told in one place.
//
// A text step's outcome: 0 to 99 shows that step, 1000 + n shows step n and starts the goal's
// track, 666 restarts the level, 777 wins it, 888 hands over to the next goal, 101 to 105 leave
// for another scene (103 quits), 106 continues the saved progress, 555 opens the chapter select,
// and every other value from 100 to 1000 closes the screen. A button's effect: 0 to 99 a step,
// 101 the chapter select, 106 the saved progress. Anything else is Invalid: the load check
// tells it, and the runner leaves the level restartable.
#pragma once

namespace wb {

enum class OutcomeKind {
  Step,           // arg: the element shown
  StepWithTrack,  // arg: the element shown, then the goal's track starts
  Restart,        // arg: the scene target handed to the player's GameOver (-2, this level)
  Win,            // the screen closes and the level is won
  HandOver,       // the screen closes and the goal's nextDialogue takes over
  LeaveScene,     // arg: the scene target handed to the player's GameOver
  Quit,
  ChapterSelect,
  Continue,       // the scene the saved progress names is loaded; without one, a new game
  Close,  // the screen closes; nothing follows but a restart
  Invalid,
};

// Where a code stands: a text step's outcome, or a choice button's effect.
enum class OutcomeSite { TextStep, Button };

struct Outcome {
  OutcomeKind kind = OutcomeKind::Invalid;
  int arg = 0;
};

Outcome ClassifyOutcome(OutcomeSite site, int code);
const char* OutcomeKindName(OutcomeKind kind);

}  // namespace wb
