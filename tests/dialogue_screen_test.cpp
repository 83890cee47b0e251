// The dialogue screen around its goals: the question above the buttons, narration, read lines.
#include <gtest/gtest.h>

#include <cmath>

#include "dialogue/dialogue_screen.hpp"
#include "dialogue/level_memory.hpp"
#include "platform/ui.hpp"
#include "tests/dialogue_support.hpp"

namespace {

using nlohmann::json;
using wbtest::Choice;
using wbtest::Say;

class DialogueScreenTest : public wbtest::DialogueTest {
 protected:
  // Looked up on each call, since LoadDialogue replaces the engine and a pointer kept over it
  // would dangle.
  wb::DialogueScreen* screen() const {
    return engine->world().FindObjectOfType<wb::DialogueScreen>(true);
  }
  wb::Text* Question() const { return screen()->question.get(); }
  // The panel must be active up to its root and hold text; an active panel with nothing to say
  // counts as not shown. A missing text object fails the test and returns before it is
  // dereferenced.
  bool QuestionShown() const {
    EXPECT_NE(Question(), nullptr);
    if (!Question()) return false;
    wb::GameObject* p = screen()->questionPanel.get();
    return p && p->activeInHierarchy() && !Question()->text.empty();
  }
  wb::Text* Body() const { return goal()->dialogueText.get(); }
};

// The line that asks -------------------------------------------------------------------------

TEST_F(DialogueScreenTest, TheAskingLineStaysAboveTheButtonsWhileTheGoalBlanksTheBox) {
  struct Case {
    int buttons;
    bool blanked;  // the goal empties the box for more than two buttons
  } cases[] = {{3, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    // Talk, name and caption numbers count lines of the file from 0: 0 names the speaker, 1 is the
    // question, 2 to 4 the captions, 5 the reply. The choice's effects count steps instead, so
    // every button leads to the third step and it doesn't matter which one Submit takes.
    LoadDialogue(json::array({Say({1}, 0, {1}), Choice(0, {2, 3, 4}, {2, 2, 2}), Say({5}, 0, {200})}),
                 "Tocsin\nWill you ring us in at midnight?\nYes\nNo\nLater\nThen we begin.\n", {}, c.buttons);
    Arrive();
    EXPECT_FALSE(QuestionShown()) << "no choice yet";
    Hold(wb::Button::Submit);
    // Hold has already taken two frames, one down and one up, so four have passed after this,
    // about 0.07 s of the 0.4.
    Step(2);  // the buttons come up; the goal takes a choice only 0.4 s later
    ASSERT_TRUE(goal()->choiceOnScreen());
    ASSERT_FALSE(goal()->isWaitingForChoice());
    EXPECT_EQ(Body()->text.empty(), c.blanked);
    if (c.blanked) {
      EXPECT_TRUE(QuestionShown()) << "shown with the buttons, not after the wait";
      EXPECT_EQ(Question()->text, "Will you ring us in at midnight?");
    } else {
      EXPECT_FALSE(QuestionShown()) << "the box still holds the line: nothing said twice";
    }
    ASSERT_TRUE(WaitForGoal());
    EXPECT_EQ(QuestionShown(), c.blanked) << "for the whole choice";
    Hold(wb::Button::Submit);
    Step();
    EXPECT_FALSE(goal()->choiceOnScreen());
    EXPECT_FALSE(QuestionShown()) << "gone with the buttons";
    Step(30);
    EXPECT_EQ(Said(), "Then we begin.");
    EXPECT_FALSE(QuestionShown());
  }
}

TEST_F(DialogueScreenTest, AChoiceThatOpensTheDialogueAsksItsOwnLineOrSaysWhyNot) {
  struct Case {
    int line;
    const char* question;  // shown above the buttons; empty for none
  } cases[] = {{1, "Will you ring us in at midnight?"}, {99, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    nlohmann::json first = Choice(0, {2, 3, 4}, {1, 1, 1});
    // Choice writes -1 alone as the talk text; the second number added here is the line it asks.
    // The file's six lines are 0 to 5, so 1 is found and 99 isn't.
    first["talkText"] = {-1, c.line};
    LoadDialogue(json::array({first, Say({5}, 0, {200})}),
                 "Tocsin\nWill you ring us in at midnight?\nYes\nNo\nLater\nThen we begin.\n");
    Arrive();
    Step(30);
    ASSERT_TRUE(goal()->choiceOnScreen());
    EXPECT_EQ(Question()->text, c.question);
    EXPECT_EQ(QuestionShown(), *c.question != 0);
    EXPECT_EQ(LogWith("choice 0 asks line 99, outside the file (the file has 6 lines)"), c.line == 99 ? 1u : 0u)
        << "told once, naming the goal and its file";
  }
}

// Narration ------------------------------------------------------------------------------------

TEST_F(DialogueScreenTest, ALineWithAnEmptyNameIsNarrationInItsOwnStyleAndSpeechGetsItsStyleBack) {
  // Line 3 is the narrator: an empty name.
  LoadDialogue(json::array({Say({1}, 0, {1}), Say({2}, 3, {2}), Say({1}, 0, {3}),
                            Say({2}, 666, {200}, {{"newChara", "templates/speakers/marta.json"}})}),
               "Grummet\nHalt.\nGrummet sits on you. Start again.\n\n");
  Arrive();
  wb::Text* body = Body();
  // Copied before the first narrated line, because `body` points at the live text, whose style the
  // narration changes.
  const std::string speechFont = body->font;
  const wb::Color speechColour = body->color;
  const wb::TextAlign speechAlign = body->alignment;
  const int speechSize = body->fontSize;
  EXPECT_FALSE(screen()->narrating());

  Submit();
  EXPECT_EQ(Said(), "Grummet sits on you. Start again.");
  EXPECT_EQ(Name(), "") << "no nameplate over narration";
  EXPECT_TRUE(screen()->narrating());
  EXPECT_EQ(body->font, screen()->narrationFont);
  EXPECT_EQ(body->alignment, screen()->narrationAlignment);
  // If the two fonts were equal, the font checks before and after this one would pass without any
  // change of style.
  EXPECT_NE(body->font, speechFont);
  EXPECT_EQ(body->fontSize, int(std::lround(speechSize * screen()->narrationScale)));

  Submit();
  EXPECT_EQ(Name(), "Grummet");
  EXPECT_FALSE(screen()->narrating());
  EXPECT_EQ(body->font, speechFont);
  EXPECT_EQ(body->alignment, speechAlign);
  EXPECT_EQ(body->color.r, speechColour.r);
  EXPECT_EQ(body->fontSize, speechSize);

  // The ominous speaker has no name either, but its bold red is the goal's and stays.
  Submit();
  // These are the words that were narrated two steps ago, so the text itself doesn't decide the
  // style.
  EXPECT_EQ(Said(), "Grummet sits on you. Start again.");
  EXPECT_FALSE(screen()->narrating());
  EXPECT_TRUE(body->bold);
  EXPECT_EQ(body->color.r, wb::Color::FromBytes(206, 20, 16, 255).r);
  EXPECT_EQ(body->font, speechFont);
}

// Lines already read ---------------------------------------------------------------------------

class ReadLinesTest : public DialogueScreenTest {
 protected:
  // Two lines, then a choice whose first button is wrong and starts the level again.
  void LoadLevel() {
    // Steps 0 and 1 are lines, 2 is the choice, 3 the wrong reply whose outcome 666 restarts the
    // level, 4 the right one with outcome 200. The first button leads to 3 and the other two to 4,
    // so a Submit at the choice without a tilt goes wrong.
    LoadDialogue(json::array({Say({1}, 0, {1}), Say({2}, 0, {2}), Choice(0, {3, 4, 5}, {3, 4, 4}),
                              Say({6}, 0, {666}), Say({7}, 0, {200})}),
                 "Quillon\nShh.\nThis is an archive.\nHand them over\nCopy them\nBring them\nStart again.\nGood.\n");
  }
  // Holds the button from before the first step for `frames` frames, never letting go.
  void HoldThroughTheDialogue(wb::Button b, int frames) {
    input().SetButton(wb::InputSource::Script, b, true);
    Step(frames);
    input().SetButton(wb::InputSource::Script, b, false);
    Step();
  }
  // The button goes down after the walk but before the goal first waits, so to the lines it is an
  // old press, not a fresh one.
  void ArriveHolding(wb::Button b, int frames) {
    Press(1, 0);
    input().SetButton(wb::InputSource::Script, b, true);
    WaitForGoal();
    HoldThroughTheDialogue(b, frames);
  }
};

TEST_F(ReadLinesTest, AHeldButtonPassesOnlyLinesReadBeforeInThisLevel) {
  struct Case {
    wb::Button button;
    const char* name;
  } cases[] = {{wb::Button::Submit, "Submit"}, {wb::Button::Cancel, "Cancel, with no pause menu to take it"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each load makes a new engine, so the second button too begins with nothing read.
    LoadLevel();
    // A first reading: a button held since before the line never passes it.
    ArriveHolding(c.button, 240);
    EXPECT_EQ(goal()->shownElement(), 0);
    EXPECT_TRUE(goal()->isWaitingForInput());
    Step(30);
    Submit();  // read the second line too, then back out through the wrong answer
    Submit();
    WaitForGoal();
    // Takes the first button, the wrong one; the Submit after it confirms the reply and sets off
    // the restart.
    Hold(wb::Button::Submit);
    Step(30);
    Submit();
    // Goal and player are looked up and tested for null every frame, because the restart replaces
    // them. The level is ready when no step is shown (-1) and the player is no longer frozen; the
    // limit is 600 frames, 10 s.
    for (int i = 0; i < 600 && !(goal() && goal()->shownElement() < 0 && player() && !player()->frozen); ++i) Step();
    ASSERT_EQ(goal()->shownElement(), -1) << "the level started again";
    Step(60);

    // Every line up to the choice was read: the held button runs through them to the choice,
    // which it does not answer.
    ArriveHolding(c.button, 240);
    EXPECT_EQ(goal()->shownElement(), 2);
    EXPECT_TRUE(goal()->isWaitingForChoice()) << "a choice is never taken by a held button";
  }
}

TEST_F(ReadLinesTest, SubmitHeldFromTheAnswerRunsThroughItsReplyOnlyOnceItWasRead) {
  // Loaded once, outside the loop: the second pass has to meet the lines the first pass read.
  // Loading in each pass would make a new engine and forget them.
  LoadLevel();
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read ? "the reply read before" : "a first reading");
    Arrive();
    Submit();  // fresh presses confirm read lines as ever
    Submit();
    ASSERT_TRUE(WaitForGoal());
    ASSERT_TRUE(goal()->isWaitingForChoice());
    input().SetButton(wb::InputSource::Script, wb::Button::Submit, true);  // answers, and stays down
    Step(60);
    EXPECT_EQ(goal()->shownElement(), 3);
    // Submit is still down from the answer. Unread, the reply at step 3 waits; read, it is passed
    // within the same 60 frames and its outcome is pending.
    EXPECT_EQ(goal()->isWaitingForInput(), !read) << "the reply waits for a fresh press only the first time";
    input().SetButton(wb::InputSource::Script, wb::Button::Submit, false);
    Step();
    if (read) {
      EXPECT_EQ(goal()->pendingOutcome(), 666) << "on its way to the restart";
      return;
    }
    Submit();
    for (int i = 0; i < 600 && !(goal() && goal()->shownElement() < 0 && player() && !player()->frozen); ++i) Step();
    ASSERT_EQ(goal()->shownElement(), -1) << "the level started again";
    Step(60);
  }
}

TEST(ReadLinesMemory, KeptWhileTheSameSceneLoadsAgainAndClearedByAnother) {
  wbtest::TempDir data, files;
  wb::EngineConfig cfg;
  cfg.dataDir = data.path();
  wb::Engine engine(cfg);
  const std::string a = files.Write("a.json", R"({"name": "A", "objects": []})");
  const std::string b = files.Write("b.json", R"({"name": "B", "objects": []})");
  // The memory belongs to the engine, not to a scene, so this one pointer serves over all four
  // loads.
  wb::LevelMemory* lines = wb::LevelMemory::Of(engine);
  ASSERT_NE(lines, nullptr);
  engine.LoadSceneFileNow(a);
  EXPECT_FALSE(lines->restarted());
  // Read tells whether the line was read before and also marks it, so asking twice gives false,
  // then true; WasRead only asks.
  EXPECT_FALSE(lines->Read("Goal#0")) << "new";
  EXPECT_TRUE(lines->Read("Goal#0")) << "read before";
  engine.LoadSceneFileNow(a);
  EXPECT_TRUE(lines->restarted());
  EXPECT_TRUE(lines->WasRead("Goal#0")) << "the level restarted";
  EXPECT_FALSE(lines->WasRead("Goal#1"));
  engine.LoadSceneFileNow(b);
  EXPECT_FALSE(lines->restarted());
  EXPECT_FALSE(lines->WasRead("Goal#0")) << "a new level";
  // Only the scene loaded just before counts: A was loaded earlier, but B came between, so A's
  // lines are new again.
  engine.LoadSceneFileNow(a);
  EXPECT_FALSE(lines->WasRead("Goal#0")) << "coming back is a new level too";
}

}  // namespace
