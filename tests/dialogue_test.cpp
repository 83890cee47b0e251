// The goal's dialogue: line files, steps through Submit, choices, outcomes, the screen and load checks.
#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>

#include "dialogue/outcome.hpp"
#include "host/achiever.hpp"
#include "platform/achievements.hpp"
#include "platform/settings.hpp"
#include "platform/textfile.hpp"
#include "tests/dialogue_support.hpp"

using namespace wb;
using nlohmann::json;
using wbtest::Choice;
using wbtest::DialogueTest;
using wbtest::Say;

namespace {

// Line 5 is empty; line 9 looks like broken JSON and must reach the screen as it stands.
constexpr const char* kLines =
    "Marta\nGrummet\nFirst line\r\nSecond line\nThird line\n\nSoup\nHum\nFlat\n  {\"half\": [1, 2 \n";

// Compares whole entries, so a clip is found only by its full path with extension, such as
// sfx/boop.ogg.
bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST_F(DialogueTest, TextStepsShowTheirLinesAndNamesAndWaitForAFreshSubmit) {
  LoadDialogue(json::array({Say({2, 3}, 0, {1}), Say({4, 2, 3}, -1, {2}), Say({5}, 1, {3}), Say({9}, 1, {200})}),
               kLines);
  // Counted before the encounter begins, so that SoundsSince sees the start sound as well.
  const size_t before = engine->soundRecords().size();
  Arrive();
  EXPECT_TRUE(player()->frozen);
  EXPECT_EQ(Said(), "First line\nSecond line") << "two lines joined by one line feed, CRLF dropped";
  EXPECT_EQ(Name(), "Marta");
  EXPECT_TRUE(goal()->booper->activeSelf());
  std::vector<std::string> sounds = SoundsSince(before);
  EXPECT_TRUE(Has(sounds, "sfx/dialogue_start.ogg"));
  EXPECT_FALSE(Has(sounds, "sfx/boop.ogg")) << "the first step of an encounter is silent";

  // Held down for a second, Submit confirms one step only.
  input().SetButton(InputSource::Script, Button::Submit, true);
  Step(60);
  EXPECT_EQ(Said(), "Third line\nFirst line") << "a third entry of talkText is not shown";
  EXPECT_EQ(Name(), "Marta") << "name -1 keeps the speaker";
  // The outcome of the step on screen is stored when the step shows, and a confirm acts on it
  // later. Here it is still 2, the number of the next element.
  EXPECT_EQ(goal()->pendingOutcome(), 2) << "still held: the step does not take it";
  input().SetButton(InputSource::Script, Button::Submit, false);
  Step();
  EXPECT_TRUE(goal()->isWaitingForInput());

  // A press during the step's 0.2 s wait, still held when it ends, is ignored as well.
  Hold(Button::Submit);
  // The 0.2 s wait lasts 12 frames and the button stays down for 40, so the wait ends with Submit
  // still held. Element 2 must stay up until the button is released and pressed again.
  input().SetButton(InputSource::Script, Button::Submit, true);
  Step(40);
  EXPECT_EQ(Said(), "");
  EXPECT_EQ(Name(), "Grummet");
  EXPECT_EQ(goal()->pendingOutcome(), 3);
  input().SetButton(InputSource::Script, Button::Submit, false);
  const size_t mid = engine->soundRecords().size();
  Submit();
  EXPECT_EQ(Said(), "  {\"half\": [1, 2 ") << "a line is never parsed or trimmed";
  EXPECT_EQ(SoundsSince(mid), std::vector<std::string>{"sfx/boop.ogg"}) << "later steps boop";
}

TEST_F(DialogueTest, ChoiceHighlightWrapsMovesOncePerDeflectionAndConfirms) {
  LoadDialogue(json::array({Say({2}, 0, {1}), Choice(1, {6, 7, 8}, {2, 3, 4}), Say({3}, 0, {200}),
                            Say({4}, 0, {200}, {{"success", "#Note"}}), Say({2}, 0, {200})}),
               kLines);
  Arrive();
  Submit();
  ASSERT_TRUE(WaitForGoal());
  ASSERT_TRUE(goal()->isWaitingForChoice());
  EXPECT_EQ(Said(), "") << "three buttons blank the line";
  EXPECT_EQ(Name(), "Grummet") << "and show the choice's speaker";
  EXPECT_EQ(Caption(0), "Soup");
  EXPECT_EQ(Caption(1), "Hum");
  EXPECT_EQ(Caption(2), "Flat");
  EXPECT_FALSE(goal()->booper->activeSelf());
  EXPECT_EQ(goal()->buttonEffectArray, (std::vector<int>{2, 3, 4}));
  // Reads the highlight from the animators, so the picture is checked separately from the index
  // that highlighted() returns.
  auto lit = [&] {
    std::vector<bool> on;
    for (int i = 0; i < 3; ++i) on.push_back(ButtonAnim(i)->GetBool("activeAnim"));
    return on;
  };
  EXPECT_EQ(lit(), (std::vector<bool>{true, false, false}));

  Tilt(1);
  EXPECT_EQ(goal()->highlighted(), 2) << "up from the first button wraps to the last";
  EXPECT_EQ(lit(), (std::vector<bool>{false, false, true}));
  Tilt(-1);
  EXPECT_EQ(goal()->highlighted(), 0) << "down from the last wraps to the first";

  // Held down: one move. Let go for a frame and press again before the axis is back at rest:
  // still that one move.
  input().SetAxis(InputSource::Script, Axis::Vertical, -1);
  // Thirty frames of steady deflection must move the highlight once, from 0 to 1.
  Step(30);
  input().SetAxis(InputSource::Script, Axis::Vertical, 0);
  Step();
  // The axis eases back to rest over several frames. If it were already zero here, the next press
  // would rightly count as a second move, and the check below would no longer test what it is
  // meant to.
  ASSERT_NE(input().GetAxis(Axis::Vertical), 0.f);
  input().SetAxis(InputSource::Script, Axis::Vertical, -1);
  Step(5);
  input().SetAxis(InputSource::Script, Axis::Vertical, 0);
  Step(20);
  EXPECT_EQ(goal()->highlighted(), 1);
  // Three moves were made in all, 0 to 2, 2 to 0 and 0 to 1, and each plays one pick sound.
  EXPECT_EQ(SoundsOf("sfx/pick"), 3u);

  const size_t before = engine->soundRecords().size();
  // The highlight stands on button 1, so this confirm takes buttonEffectArray[1], which is 3.
  Hold(Button::Submit);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ButtonAnim(i)->CurrentStateName(), "Hide") << i;
  Step(30);
  EXPECT_EQ(Said(), "Third line") << "button 1 leads to element 3";
  EXPECT_TRUE(Obj("Note") != nullptr) << "its success object shows with it";
  EXPECT_EQ(SoundsSince(before), std::vector<std::string>{"sfx/success.ogg"}) << "success outranks confirm";
  Submit();
  EXPECT_EQ(Obj("Note"), nullptr) << "hidden again at the next confirm";
}

TEST_F(DialogueTest, ConfirmedButtonsPlayTheConfirmSoundAndTwoButtonsKeepTheLine) {
  // The final 2 gives the scene two buttons. Both effects lead to element 2, so the result does
  // not depend on which button is highlighted.
  LoadDialogue(json::array({Say({2}, 0, {1}), Choice(1, {6, 7}, {2, 2}), Say({3}, 0, {200})}), kLines, {}, 2);
  Arrive();
  Submit();
  ASSERT_TRUE(WaitForGoal());
  EXPECT_EQ(Said(), "First line") << "with two buttons the line stays above them";
  // The choice names speaker 1, Grummet, yet with two buttons the earlier line stays up, and its
  // speaker has to stay with it.
  EXPECT_EQ(Name(), "Marta");
  const size_t before = engine->soundRecords().size();
  Submit();
  EXPECT_EQ(Said(), "Second line");
  EXPECT_EQ(SoundsSince(before), std::vector<std::string>{"sfx/confirm.ogg"}) << "never the boop";
}

// Covers the text outcomes that end the scene. Index 3 is the dialogue's own scene, so it is still
// the active one right after the confirm, and the new index is read a second later.
TEST_F(DialogueTest, LeavingOutcomesBoopAndLoadTheirScene) {
  struct Case {
    int code, index;
  };
  for (Case c : {Case{101, 1}, Case{102, 0}, Case{104, 4}, Case{105, 19}, Case{666, 3}}) {
    SCOPED_TRACE(c.code);
    LoadDialogue(json::array({Say({2}, 0, {c.code})}), kLines);
    Arrive();
    const size_t before = engine->soundRecords().size();
    Submit();
    // Calling front() on an empty vector is undefined, so an empty list has to stop the test here.
    ASSERT_FALSE(SoundsSince(before).empty());
    // Only the first sound is compared, which leaves room for others that the change of scene may
    // add.
    EXPECT_EQ(SoundsSince(before).front(), "sfx/boop.ogg");
    EXPECT_EQ(engine->ActiveSceneIndex(), 3) << "the door closes first";
    Step(60);
    EXPECT_EQ(engine->ActiveSceneIndex(), c.index);
  }
  // Code 103 stands apart from the table because it raises the engine's quit request instead of
  // loading a scene, and the request is already there right after the confirm.
  LoadDialogue(json::array({Say({2}, 0, {103})}), kLines);
  Arrive();
  Submit();
  EXPECT_TRUE(engine->quitRequested());
}

// The same number can mean different things by where it stands. As the outcome of a text step 101
// loads scene 1, as the test above shows, while as a button effect it opens the chapter select.
TEST_F(DialogueTest, ChapterSelectOpensFromAnOutcomeOrAButtonAndHandsTheDialogueBack) {
  LoadDialogue(json::array({Say({2}, 0, {555}), Choice(1, {6, 7, 8}, {101, 0, 0}), Say({4}, 1, {200})}), kLines);
  Arrive();
  const size_t before = engine->soundRecords().size();
  Submit();
  EXPECT_TRUE(Obj("Widget") != nullptr);
  EXPECT_FALSE(goal()->booper->activeSelf());
  EXPECT_EQ(SoundsSince(before), std::vector<std::string>{"sfx/boop.ogg"});

  Obj("Widget")->SetActive(false);  // the widget closes itself and hands back element 1
  // The test plays the widget's part: BackFromWidget takes the element at which the dialogue
  // resumes, here the choice.
  goal()->BackFromWidget(1);
  ASSERT_TRUE(WaitForGoal());
  ASSERT_TRUE(goal()->isWaitingForChoice());
  EXPECT_EQ(SoundsSince(before), std::vector<std::string>{"sfx/boop.ogg"}) << "the return is silent";
  // The highlight starts on button 0, whose effect is 101.
  Submit();
  EXPECT_TRUE(Obj("Widget") != nullptr) << "effect 101 opens it too";
  EXPECT_EQ(SoundsSince(before), (std::vector<std::string>{"sfx/boop.ogg", "sfx/confirm.ogg"}));
  Obj("Widget")->SetActive(false);
  goal()->BackFromWidget(2);
  ASSERT_TRUE(WaitForGoal());
  EXPECT_EQ(Said(), "Third line");
  // The boop and the confirm are the two sounds so far. A third would mean that the confirm sound
  // was still pending and played again with element 2.
  EXPECT_EQ(SoundsSince(before).size(), 2u) << "the confirm sound was used up by the widget";
}

TEST_F(DialogueTest, TheScreenOpensWhileTheBoardInterfaceLeavesAndAPlainCloseEmptiesIt) {
  LoadDialogue(json::array({Say({2}, 0, {1}, {{"newChara", "templates/speakers/grummet.json"}}), Say({3}, 1, {200})}),
               kLines);
  GameObject* mask = Obj("DialogueScreen/BgMask");
  SpriteRenderer* blackout = Obj("DialogueScreen/Blackout")->GetComponent<SpriteRenderer>();
  Animator* hud = Obj("HUD")->GetComponent<Animator>();
  // A vertical scale of zero is the closed screen. The mask opens and closes in y alone, while x
  // and z stay at 1.
  EXPECT_EQ(mask->transform.localScale.y, 0.f);
  Arrive();
  EXPECT_EQ(mask->transform.localScale, Vec3(1, 1, 1));
  EXPECT_EQ(blackout->color.a, 1.f);
  EXPECT_EQ(hud->CurrentStateName(), "Away");
  EXPECT_EQ(goal()->background->sprite.path, "art/dialogue/backdrop.svg");
  EXPECT_NE(goal()->talker(), nullptr);
  EXPECT_TRUE(Obj("Demon/Sign") == nullptr) << "signs go once the screen has opened";

  // This confirm goes from element 0 to element 1, and the next one takes outcome 200, the plain
  // close.
  Submit();
  Submit();
  Step(60);
  EXPECT_EQ(mask->transform.localScale, Vec3(1, 0, 1));
  EXPECT_EQ(blackout->color.a, 0.f);
  EXPECT_EQ(Said(), "");
  EXPECT_EQ(Name(), "");
  EXPECT_EQ(goal()->talker(), nullptr);
  // Looks for the speaker's object as well as the goal's pointer to it, so a speaker left behind
  // in the scene would be noticed.
  EXPECT_EQ(Count("Grummet"), 0u);
  EXPECT_FALSE(goal()->booper->activeSelf());
  EXPECT_EQ(hud->CurrentStateName(), "Shown");
  EXPECT_TRUE(player()->frozen) << "after a plain close the player stays where the dialogue left her";
  // A plain close leaves the goal in its place, unlike a hand-over, which moves it away.
  EXPECT_EQ(goal()->transform().position(), Vec3(2, 1, 0));
}

TEST_F(DialogueTest, AConfirmBeforeTheScreenHasOpenedClosesItAllTheSame) {
  LoadDialogue(json::array({Say({2}, 0, {200})}), kLines);
  Arrive();
  GameObject* mask = Obj("DialogueScreen/BgMask");
  // Without this guard the test could confirm on an opened screen and pass without trying the
  // overlap of opening and closing.
  ASSERT_LT(mask->transform.localScale.y, 1.f) << "still opening";
  Hold(Button::Submit);
  // The second of waiting matters: an opening that kept running after the close would have pulled
  // the mask up again by now.
  Step(60);
  EXPECT_EQ(mask->transform.localScale, Vec3(1, 0, 1));
  EXPECT_FALSE(goal()->isTriggered());
}

// The goal stands at (2, 1, 0), so the player ends one unit above it. The signs, which go away in
// an ordinary encounter once the screen is open, remain.
TEST_F(DialogueTest, AnEndingGoalLiftsThePlayerAndKeepsTheSigns) {
  LoadDialogue(json::array({Say({2}, 0, {200})}), kLines, {{"epilogueNumber", 1}});
  Arrive();
  Submit();
  Step(60);
  EXPECT_EQ(player()->transform().position(), Vec3(2, 2, 0));
  EXPECT_TRUE(Obj("Demon/Sign") != nullptr);
}

TEST_F(DialogueTest, WinningDispelsTheDemonsGrantsTheAchievementAndGoesOn) {
  LoadDialogue(json::array({Say({2}, 0, {1}), Say({3}, 0, {777})}), kLines);
  // The achievement needs both the manager's steam flag and a running service. The recorder keeps
  // a list of the calls, which the test reads back below.
  manager()->steam = true;
  AchievementService::Get().UseRecorder(true);
  Arrive();
  Step(30);  // the screen has opened
  Submit();
  // Element 1 with outcome 777 is on screen now, but showing it wins nothing because the opening
  // was over before it appeared. Here the win waits for the confirm.
  EXPECT_EQ(Count("Demon"), 1u);
  EXPECT_EQ(SoundsOf("sfx/win"), 0u);
  Submit();
  // The victory runs in two stages. After 170 frames the demon is gone and the scene is still the
  // same; the next scene loads within the 200 frames that follow.
  Step(170);
  ASSERT_EQ(engine->ActiveSceneIndex(), 3);
  EXPECT_EQ(Count("Demon"), 0u) << "its show is over";
  EXPECT_TRUE(Has(AchievementService::Get().calls(), "SetAchievement achiev_00"));
  EXPECT_EQ(SoundsOf("sfx/win"), 1u);
  Step(200);
  EXPECT_EQ(engine->ActiveSceneIndex(), 4);
}

// A win can start in two places, at the end of the opening when the step on screen already has
// outcome 777, and at the confirm of such a step. This dialogue meets both, and the victory may
// run once.
TEST_F(DialogueTest, AWinOnScreenWhenTheOpeningEndsWinsOnceOnly) {
  LoadDialogue(json::array({Say({2}, 0, {777})}), kLines);
  Arrive();
  Step(30);
  EXPECT_EQ(SoundsOf("sfx/win"), 1u) << "the opening ends on a winning step";
  Submit();
  Step(60);
  EXPECT_EQ(SoundsOf("sfx/win"), 1u) << "its confirm closes without a second victory";
  // Closing without a second victory must not cancel the first one, which still has to load scene
  // 4.
  Step(400);
  EXPECT_EQ(engine->ActiveSceneIndex(), 4);
}

TEST_F(DialogueTest, AFollowingGoalTakesOverWhereTheFirstStood) {
  // Code 888 hands over to the goal named by nextDialogue. ritualNumber names the settings key
  // that is read at the end.
  LoadDialogue(json::array({Say({2}, 0, {888})}), kLines, {{"nextDialogue", "#Goal2"}, {"epilogueNumber", 666}, {"ritualNumber", "Beta"}});
  Arrive();
  Step(30);  // the screen has opened
  Submit();
  Step(60);
  // The first goal moves 20 units to the right, from x 2 to x 22, which frees its place on the
  // player for the second.
  EXPECT_EQ(goal()->transform().position(), Vec3(22, 1, 0));
  EXPECT_EQ(goal("Goal2")->transform().position(), Vec3(2, 1, 0));
  EXPECT_TRUE(player()->frozen);
  EXPECT_TRUE(goal("Goal2")->isWaitingForInput()) << "its encounter started on the player";
  // An unset key would give the default 0, so 6 proves that the value was written.
  EXPECT_EQ(Settings::Get().GetInt("Beta", 0), 6);

  // Without nextDialogue the same code ends the chain and unfreezes the player, whereas the plain
  // close 200 leaves her frozen.
  LoadDialogue(json::array({Say({2}, 0, {888})}), kLines);
  Arrive();
  Submit();
  Step(60);
  EXPECT_FALSE(player()->frozen) << "the last goal of a chain lets her walk";
}

TEST_F(DialogueTest, AnOutcomeAbove1000ShowsTheStepAndThenStartsTheTrack) {
  // The element is the code minus 1000, so 1002 shows element 2. Its outcome 1 leads back to
  // element 1, whose 1000 closes the screen and does not mean element 0 with a track.
  LoadDialogue(json::array({Say({2}, 0, {1002}), Say({3}, 0, {1000}), Say({4}, 0, {1})}), kLines);
  Arrive();
  Submit();
  EXPECT_EQ(Said(), "Third line");
  // The track starts some time after the text appears, so the test gives it two seconds before
  // counting.
  Step(120);
  EXPECT_EQ(SoundsOf("music/abbysTrack"), 1u);
  Submit();
  EXPECT_EQ(Said(), "Second line");
  Submit();
  Step(60);
  EXPECT_EQ(Obj("DialogueScreen/BgMask")->transform.localScale.y, 0.f) << "1000 itself closes";
}

TEST_F(DialogueTest, TheOminousSpeakerTurnsTheTextRedAndTakesTheRestartAway) {
  // The 666 in the third element is the mark of the ominous speaker and no line number, as kLines
  // has ten lines. Element 1 names no newChara, so Grummet stays until element 2 replaces him.
  LoadDialogue(json::array({Say({2}, 0, {1}, {{"newChara", "templates/speakers/grummet.json"}}), Say({3}, 0, {2}),
                            Say({4}, 666, {200}, {{"newChara", "templates/speakers/ominous.json"}})}),
               kLines);
  Arrive();
  // Used for the null check alone. The object is gone after the speakers change, so the pointer
  // must not be followed later.
  GameObject* first = goal()->talker();
  ASSERT_NE(first, nullptr);
  Submit();
  // Taken after the first confirm so that its boop is not counted. The ominous step has to play
  // the heartbreak in place of the boop.
  const size_t before = engine->soundRecords().size();
  Submit();
  EXPECT_EQ(Count("Grummet"), 0u) << "the new speaker replaces the old one";
  EXPECT_EQ(goal()->talker()->name, "Ominous");
  Text* t = goal()->dialogueText.get();
  EXPECT_EQ(t->text, "Third line");
  EXPECT_TRUE(t->bold);
  EXPECT_EQ(t->color, Color::FromBytes(206, 20, 16, 255));
  EXPECT_EQ(Name(), "") << "the ominous speaker has no name";
  EXPECT_FALSE(player()->restartable);
  EXPECT_FALSE(goal()->booper->activeSelf());
  EXPECT_EQ(SoundsSince(before), std::vector<std::string>{"sfx/heartbreak.ogg"});
}

TEST_F(DialogueTest, MarksInAnimationTimeQuietStopAndShake) {
  // These values of animationTime act as commands: 5.55 quiets the music, 0.02 shakes the camera
  // and 0.01 stops the music.
  LoadDialogue(json::array({Say({2}, 0, {1}, {{"animationTime", 5.55}}), Say({3}, 0, {2}, {{"animationTime", 0.02}}),
                            Say({4}, 0, {200}, {{"animationTime", 0.01}})}),
               kLines);
  Arrive();
  EXPECT_EQ(manager()->mute, 0.1f) << "5.55 on the first step quiets the music for the encounter";
  // Shows that the camera is at rest first, so the shake found below must come from element 1.
  EXPECT_EQ(player()->cam->shakeDurationLeft(), 0.f);
  // A confirm counts only while the goal waits for input, so the wait has to be over before Submit
  // is pressed.
  WaitForGoal();
  Hold(Button::Submit);
  EXPECT_GT(player()->cam->shakeDurationLeft(), 0.f) << "0.02 shakes the camera";
  Step(30);
  // Gives the source a clip to lose. With none set, the check after the confirm would hold even if
  // nothing had stopped the music.
  manager()->musicSource->SetClip(ClipRef{"music/board.ogg"});
  Submit();
  EXPECT_FALSE(manager()->musicSource->clip.IsSet()) << "0.01 stops it";
}

TEST_F(DialogueTest, TheChapterLabelPicksTheFirstElement) {
  json elements = json::array();
  std::string lines;
  // Element i shows the line "L" plus i, so the text on screen tells which element came first.
  for (int i = 0; i < 11; ++i) {
    elements.push_back(Say({i}, -1, {200}));
    lines += "L" + std::to_string(i) + "\n";
  }
  struct Case {
    const char* label;
    int progress;
    const char* shown;
  };
  // The label x starts at element 8 and xxx at 10, and dlcIntro goes by the saved progress, where
  // 0 gives element 0 and 3 gives element 2. VIII has no start of its own and begins at 0.
  for (Case c : {Case{"x", 0, "L8"}, Case{"xxx", 0, "L10"}, Case{"dlcIntro", 0, "L0"}, Case{"dlcIntro", 3, "L2"},
                 Case{"VIII", 0, "L0"}}) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.progress));
    LoadDialogue(elements, lines.c_str(), {{"chapterNumber", c.label}});
    // Written on every pass, so the 3 of one case does not carry over into the next.
    Settings::Get().SetInt("dlcProgress", c.progress);
    Step();
    EXPECT_EQ(goal()->chapterText->text, c.label);
    Arrive();
    EXPECT_EQ(Said(), c.shown);
  }
}

TEST_F(DialogueTest, AStepsAchievementNeedsTheServiceAndAnHonestPlayer) {
  json elements = json::array({Say({2}, 0, {1}, {{"achiev", "achiev_05"}})});
  struct Case {
    bool steam, up, cheater, granted;
  };
  // The fields are steam, service up, cheater and granted. Each refused case differs from the
  // first in a single flag, so every condition is shown to block the achievement by itself.
  for (Case c : {Case{true, true, false, true}, Case{false, true, false, false}, Case{true, false, false, false},
                 Case{true, true, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.steam << c.up << c.cheater);
    // With cheatproof off, the cheater flag set below survives the opening of the screen. With the
    // default it would be cleared and the last case would be granted.
    LoadDialogue(elements, kLines, {{"cheatproof", false}});
    manager()->steam = c.steam;
    AchievementService::Get().UseRecorder(c.up);
    player()->cheater = c.cheater;
    // The achievement comes with the step's appearance, so no confirm is needed.
    Arrive();
    EXPECT_EQ(Has(AchievementService::Get().calls(), "SetAchievement achiev_05"), c.granted);
  }
  // A goal that keeps its cheatproof default clears the flag when its screen opens.
  LoadDialogue(elements, kLines);
  manager()->steam = true;
  AchievementService::Get().UseRecorder(true);
  player()->cheater = true;
  Arrive();
  EXPECT_TRUE(Has(AchievementService::Get().calls(), "SetAchievement achiev_05"));
}

TEST_F(DialogueTest, AuthoringFaultsAreToldAtLoadAndTheGameGoesOn) {
  // A null lines pointer means that no text file exists, goal holds overrides for the goal's
  // fields, and message is a part of the expected log line.
  struct Case {
    json elements;
    const char* lines;
    json goal;
    const char* message;
  };
  // Lines and elements are counted from zero in the messages. kLines has ten lines, 0 to 9,
  // because the closing line feed does not begin another one. Each row breaks one rule, so that
  // one message is expected.
  const Case cases[] = {
      {json::array({Say({2}, 0, {200})}), nullptr, {}, "text file is missing"},
      {json::array({Say({2}, 0, {1}), Say({2, 40}, 0, {200})}), kLines, {}, "element 1: talkText line 40 is outside the file (the file has 10 lines)"},
      {json::array({Say({2}, 12, {200})}), kLines, {}, "element 0: name line 12 is outside the file"},
      {json::array({Choice(0, {6, 7, 99}, {0, 0, 0})}), kLines, {}, "element 0: oneliner line 99 is outside the file"},
      {json::array({Choice(0, {6, 7, 8}, {0, 0})}), kLines, {}, "element 0: choice has 2 outcome entries for 3 buttons"},
      {json::array({Choice(-1, {6, 7, 8}, {0, 0, 0})}), kLines, {}, "element 0: name line -1 is outside the file"},
      {json::array({Say({2}, 0, {-5})}), kLines, {}, "element 0: outcome -5 is neither a code nor an element"},
      {json::array({Say({2}, 0, {7})}), kLines, {}, "element 0: outcome 7 is neither a code nor an element"},
      {json::array({Say({2}, 0, {1003})}), kLines, {}, "element 0: outcome 1003 is neither a code nor an element"},
      {json::array({Choice(0, {6, 7, 8}, {0, 9, 102})}), kLines, {}, "element 0: button 1 effect 9 is not an element"},
      {json::array({Choice(0, {6, 7, 8}, {0, 0, 102})}), kLines, {}, "element 0: button 2 effect 102 leads nowhere"},
      {json::array({Say({2}, 0, {555})}), kLines, {{"widget", nullptr}}, "outcome 555 opens the chapter select, but the goal has no widget"},
      {json::array({Say({}, 0, {200})}), kLines, {}, "element 0: talkText is empty"},
      {json::array({Say({2}, 0, {200})}), kLines, {{"maxIndex", 3}}, "maxIndex 3 is not the last of 3 buttons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LoadDialogue(c.elements, c.lines, c.goal);
    // Several frames pass before the count, so a check that reported again on every frame would be
    // caught.
    Step(5);
    std::vector<std::string> told;
    for (const std::string& line : Log())
      if (line.find(c.message) != std::string::npos) told.push_back(line);
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(Log());
    EXPECT_NE(told[0].find("board.json: goal 'Goal' (" + goal()->txtDir + ")"), std::string::npos)
        << "the scene, the goal and its line file are named: " << told[0];
  }

  // A bad first element shows nothing; the board freezes, but the level can still restart.
  LoadDialogue(json::array({Say({2, 40}, 0, {200})}), kLines);
  Arrive();
  Step(60);
  EXPECT_EQ(Said(), "");
  EXPECT_FALSE(goal()->isWaitingForInput());
  EXPECT_TRUE(player()->restartable);
  // A bad element reached through a good one, after the ominous speaker took the restart away.
  LoadDialogue(json::array({Say({2}, 666, {5}, {{"newChara", "templates/speakers/ominous.json"}})}), kLines);
  Arrive();
  EXPECT_FALSE(player()->restartable);
  Submit();
  EXPECT_TRUE(player()->restartable);
  EXPECT_EQ(goal()->pendingOutcome(), 5);
}

// Every outcome and button effect the load check lets through must leave the level a way on;
// every one it refuses is told at load. The step before speaks with the ominous voice, which
// takes the restart away, so a close that left her frozen without it would be stranded.
TEST_F(DialogueTest, ACodeAcceptedAtLoadNeverLeavesTheLevelStranded) {
  // The ways a confirm can lead on. Walks means that the player is no longer frozen;
  // ClosedWithRestart means that she is still frozen but the screen is shut and the level can be
  // restarted.
  enum class Way { Rejected, NextStep, LeftTheScene, Quit, ChapterSelect, Walks, NextGoal, ClosedWithRestart };
  // The fixture has three elements.
  auto expected = [](Outcome o) {
    switch (o.kind) {
      case OutcomeKind::Step:
      case OutcomeKind::StepWithTrack: return o.arg < 3 ? Way::NextStep : Way::Rejected;
      case OutcomeKind::Restart:
      case OutcomeKind::Win:
      case OutcomeKind::LeaveScene:
      case OutcomeKind::Continue: return Way::LeftTheScene;  // the saved scene, or a new game
      case OutcomeKind::Quit: return Way::Quit;
      case OutcomeKind::ChapterSelect: return Way::ChapterSelect;
      case OutcomeKind::HandOver: return Way::Walks;
      case OutcomeKind::Close: return Way::ClosedWithRestart;
      case OutcomeKind::Invalid: return Way::Rejected;
    }
    return Way::Rejected;
  };
  // Indexed by the value of Way, so both lists must keep the same order.
  const char* const kWayNames[] = {"rejected", "next step", "left the scene", "quit", "chapter select", "walks",
                                   "next goal", "closed with the restart live"};
  struct Row {
    OutcomeSite site;
    int code;
    json goal = json::object();
    std::optional<Way> way = std::nullopt;  // when the goal's own values change what the code leads to
  };
  std::vector<Row> rows;
  // Includes the neighbours of the special codes, such as 665 and 667 around 666, where an
  // off-by-one would show, and both ends of int, where arithmetic on the code could overflow.
  const int codes[] = {INT_MIN, -1, 0, 2, 3, 99, 100, 101, 102, 103, 104, 105, 106, 300, 554, 555, 556, 665, 666, 667,
                       776, 777, 778, 887, 888, 889, 999, 1000, 1001, 1002, 1003, 1099, 1100, 5000, INT_MAX};
  for (OutcomeSite site : {OutcomeSite::TextStep, OutcomeSite::Button})
    for (int code : codes) rows.push_back({site, code});
  // These rows set their result by hand because the goal's fields decide it. Code 888 goes on to
  // Goal2, but #Note is an object without a goal, and the chapter select cannot open without a
  // widget.
  rows.push_back({OutcomeSite::TextStep, 888, {{"nextDialogue", "#Goal2"}}, Way::NextGoal});
  rows.push_back({OutcomeSite::TextStep, 888, {{"nextDialogue", "#Note"}}, Way::Rejected});
  rows.push_back({OutcomeSite::TextStep, 555, {{"widget", nullptr}}, Way::Rejected});
  rows.push_back({OutcomeSite::Button, 101, {{"widget", nullptr}}, Way::Rejected});

  const json ominous = {{"newChara", "templates/speakers/ominous.json"}};
  for (const Row& row : rows) {
    const bool text = row.site == OutcomeSite::TextStep;
    const Way want = row.way.value_or(expected(ClassifyOutcome(row.site, row.code)));
    SCOPED_TRACE(::testing::Message() << (text ? "outcome " : "button effect ") << row.code << " " << row.goal.dump()
                                      << ", expected: " << kWayNames[int(want)]);
    // A button's choice comes after the ominous line.
    const json elements = text ? json::array({Say({2}, 666, {row.code}, ominous), Say({3}, 0, {200}), Say({4}, 0, {200})})
                               : json::array({Say({2}, 666, {1}, ominous), Choice(0, {6, 7, 8}, {row.code, 2, 2}),
                                              Say({4}, 0, {200})});
    LoadDialogue(elements, kLines, row.goal);
    Step();
    const std::vector<std::string> problems = goal()->CheckDialogue();
    ASSERT_EQ(problems.empty(), want != Way::Rejected) << ::testing::PrintToString(problems);
    if (!problems.empty()) {
      const std::string told = text ? "element 0: outcome " + std::to_string(row.code)
                                    : "element 1: button 0 effect " + std::to_string(row.code);
      EXPECT_EQ(LogWith(told), 1u) << "told once at load: " << ::testing::PrintToString(Log());
    }

    Arrive();
    ASSERT_TRUE(goal()->isWaitingForInput());
    ASSERT_FALSE(player()->restartable) << "the ominous voice took the restart away";
    if (!text) {
      Submit();
      ASSERT_TRUE(WaitForGoal());
      ASSERT_TRUE(goal()->isWaitingForChoice());
    }
    // Taken before the confirm. The reference becomes null when the scene is torn down, which
    // shows a restart too, where the scene index would stay the same.
    const ObjectRef before(&goal()->gameObject());
    Hold(Button::Submit);

    // The first way on the level reaches within ten seconds.
    std::optional<Way> way;
    // The order of the checks matters. Quitting and leaving come first, since after a change of
    // scene the later lookups would concern the new scene's objects. Stepping in the loop header
    // means that the state right after the confirm is looked at before another frame runs.
    for (int frame = 0; frame < 600 && !way; ++frame, Step()) {
      if (engine->quitRequested()) way = Way::Quit;
      else if (!before.get()) way = Way::LeftTheScene;
      else if (goal()->isWaitingForInput() || goal()->isWaitingForChoice()) way = Way::NextStep;
      else if (goal("Goal2")->isWaitingForInput()) way = Way::NextGoal;
      else if (Obj("Widget")) way = Way::ChapterSelect;
      else if (!player()->frozen) way = Way::Walks;
      else if (player()->restartable && !player()->unMenuable) {
        // A refused code leaves the screen as it was; a close must have closed it.
        if (want == Way::Rejected) way = Way::Rejected;
        else if (!goal()->isTriggered() && Obj("DialogueScreen/BgMask")->transform.localScale.y == 0) way = Way::ClosedWithRestart;
      }
    }
    ASSERT_TRUE(way.has_value()) << "stranded: frozen, nothing on screen waits, and no restart";
    // Compares the names instead of the numbers so that a failure reads in words.
    EXPECT_EQ(kWayNames[int(*way)], kWayNames[int(want)]);
  }
}

TEST_F(DialogueTest, EncounterEntryPointsBringTheGoalToThePlayer) {
  // Columns give x, so the player P starts at (1, 1) and the goal G at (4, 1). A goal that has
  // come to the player is at x 1, and one that never moved is at x 4.
  const std::vector<std::string> rows = {"######", "#P..G#", "######"};
  json one = json::array({Say({2}, 0, {200})});
  LoadDialogue(one, kLines, {}, 3, rows);
  Step(60);
  // The argument is a delay in seconds. Two seconds are 120 frames, so nothing is triggered after
  // 110 frames and the goal has moved after 130.
  goal()->AfterPillars(2);
  EXPECT_TRUE(player()->frozen) << "the pillars freeze her at once";
  Step(110);
  EXPECT_FALSE(goal()->isTriggered());
  Step(20);
  EXPECT_EQ(goal()->transform().position(), Vec3(1, 1, 0));
  ASSERT_TRUE(WaitForGoal());

  LoadDialogue(one, kLines, {}, 3, rows);
  Step(60);
  // AfterPillars does nothing if the player is already frozen. She is released right after the
  // call, and 200 frames are well past the one second asked for, so a move that had merely been
  // put off would show.
  player()->frozen = true;  // dead, say
  goal()->AfterPillars(1);
  player()->frozen = false;
  Step(200);
  EXPECT_EQ(goal()->transform().position(), Vec3(4, 1, 0)) << "nothing, not even later";

  LoadDialogue(one, kLines, {{"demonLanding", "#Note"}}, 3, rows);
  Step(60);
  // Half a second is 30 frames. The demonLanding object is out by frame 35, the encounter has
  // begun by frame 70, and the object is gone again by frame 105.
  goal()->AfterChains(0.5f);
  Step(35);
  EXPECT_TRUE(Obj("Note") != nullptr);
  Step(35);
  EXPECT_TRUE(goal()->isTriggered()) << "moved onto her, the goal starts its encounter";
  Step(35);
  EXPECT_EQ(Obj("Note"), nullptr);

  LoadDialogue(one, kLines, {}, 3, rows);
  Step(60);
  goal()->AfterAMD();
  // The delay is fixed here and ends between frames 290 and 310, about five seconds after the
  // call.
  Step(290);
  EXPECT_EQ(goal()->transform().position(), Vec3(4, 1, 0));
  Step(20);
  EXPECT_EQ(goal()->transform().position(), Vec3(1, 1, 0));
}

// The packaged tables hold every line a fixed position reads.
TEST(PackagedLines, MenuBonusAndChapterTablesHaveEveryFixedLine) {
  wbtest::TempDir data;
  EngineConfig cfg;
  cfg.dataDir = data.path();
  Engine e(cfg);
  struct Table {
    const char* path;
    std::vector<int> used;
  };
  // Each list names the positions that must hold text. Positions left out are not checked, so they
  // may be empty.
  for (const Table& t : {Table{"local/m.json", {2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16, 17}}, Table{"/localQV/qv_m.json", {0, 1, 2}},
                         Table{"local/m2.json", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}) {
    SCOPED_TRACE(t.path);
    auto lines = ReadTextLines(t.path);
    ASSERT_TRUE(lines.has_value());
    for (int i : t.used) {
      // Indexing past the end of a vector is undefined, so a table that is too short stops the
      // test first.
      ASSERT_LT(i, static_cast<int>(lines->size()));
      EXPECT_FALSE((*lines)[i].empty()) << "line " << i;
    }
  }
  // Readers take these lines by position: each must stand where its reader looks, so a line
  // moved or an order swapped fails here, not only a line gone missing.
  struct Placed {
    // role appears in the failure message alone and tells which reader would get the wrong line.
    const char* path;
    int line;
    const char* role;
    const char* text;
  };
  const Placed placed[] = {
      {"local/m.json", 2, "the restart control", "Start the descent again"},
      {"local/m.json", 3, "the hint control", "Ask the choir for a hint"},
      {"local/m.json", 4, "the pause menu's title", "Intermission"},
      {"local/m.json", 5, "the music entry", "Music"},
      {"local/m.json", 6, "the effects entry", "Sound effects"},
      {"local/m.json", 7, "back to the title", "Walk back up to the village"},
      {"local/m.json", 8, "resume", "Back to the singing"},
      {"local/m.json", 9, "skip", "Skip ahead, no one's looking"},
      {"local/m.json", 14, "volume level 0", "Silent"},
      {"local/m.json", 15, "volume level 1", "Hushed"},
      {"local/m.json", 16, "volume level 2", "Warm"},
      {"local/m.json", 17, "volume level 3", "Full voice"},
      {"local/m.json", 18, "the chain boss's title (its bar's currentLevel)", "The Fettered Cantor"},
      {"/localQV/qv_m.json", 1, "the love aura in chapter XX", "Take a bow"},
      {"/localQV/qv_m.json", 2, "skip of the laboratory's boss", "Skip the duet"},
      {"/localQV/qv_m.json", 5, "the heading of the encore's company in its credits", "The Encore's Company"},
      {"/localQV/qv_m.json", 11, "the thanks of the encore's credits", "Thank you for staying for the encore"},
  };
  for (const Placed& p : placed) {
    auto lines = ReadTextLines(p.path);
    ASSERT_TRUE(lines.has_value()) << p.path;
    ASSERT_LT(p.line, static_cast<int>(lines->size())) << p.path << ": " << p.role;
    // A mismatch does not stop the loop, so swapping two lines reports both places at once.
    EXPECT_EQ((*lines)[p.line], p.text) << p.path << " line " << p.line << " is read as " << p.role;
  }
}

TEST(PackagedLines, TheTestDialogueSceneHasNoAuthoringFaults) {
  wbtest::TempDir data;
  EngineConfig cfg;
  cfg.dataDir = data.path();
  Engine e(cfg);
  e.LoadSceneFileNow(e.AssetPath("scenes/test_dialogue.json"));
  wbtest::Frames(e, 2);
  std::vector<GoalSprite*> goals;
  e.world().FindObjectsOfType(goals);
  // With no goal found, the loop below would check nothing and still pass.
  ASSERT_EQ(goals.size(), 2u);
  for (GoalSprite* g : goals) EXPECT_EQ(g->CheckDialogue(), std::vector<std::string>{}) << g->txtDir;
}

// The test scene played by the executable, as a level author checks it.
struct Played {
  int code;
  json dump;
};
// Runs the real executable in a fresh data directory, so saved settings from elsewhere play no
// part. With frames at 0 the option is left out and the program uses its own limit. Standard error
// is merged into the output, which is printed if the exit code is not 0.
Played Play(const std::string& moves, int frames = 0) {
  wbtest::TempDir out;
  const std::string dump = out.path() + "/d.json";
  std::string cmd = std::string(WB_BINARY) + " --headless --data-dir " + out.path() + " --scene-file " + WB_SOURCE_ASSETS +
                    "/scenes/test_dialogue.json --moves \"" + moves + "\" --dump " + dump +
                    (frames ? " --frames " + std::to_string(frames) : "") + " 2>&1";
  const wbtest::CommandResult run = wbtest::RunCommand(cmd);
  // An ASSERT cannot be used in a function that returns a value, so the code is also returned and
  // the callers assert on it.
  EXPECT_EQ(run.code, 0) << run.output;
  Played r{run.code, {}};
  std::ifstream in(dump);
  // If no dump was written, dump stays a null JSON value.
  if (in) r.dump = json::parse(in);
  return r;
}
// Reading a missing key of a const json is undefined, so callers make sure that the run succeeded
// before they come here.
std::vector<std::string> Clips(const json& dump) {
  std::vector<std::string> out;
  for (auto& s : dump["sounds"]) out.push_back(s["clip"]);
  return out;
}

TEST(TestDialogueScene, HeadlessMovesReachTheWin) {
  // Seven steps onto the goal, five steps to the first choice, soup, Ottoline, sopranos, the close.
  Played r = Play("RRRRRRR SSSSS S S S S S S", 900);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.dump["scene"]["index"], 0) << "the win loads the next scene in build order";
  std::vector<std::string> clips = Clips(r.dump);
  EXPECT_TRUE(Has(clips, "sfx/success.ogg"));
  EXPECT_TRUE(Has(clips, "music/abbysTrack.ogg"));
  EXPECT_TRUE(Has(clips, "sfx/win.ogg"));
}

TEST(TestDialogueScene, TheFlatRemarkRestartsTheLevel) {
  // Five confirms reach the first choice, two presses down move the highlight from button 0 to
  // button 2, and S takes it. The last S confirms the remark, which restarts the level.
  Played r = Play("RRRRRRR SSSSS DDS S", 700);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.dump["scene"]["name"], "Dialogue test");
  EXPECT_TRUE(Has(Clips(r.dump), "sfx/confirm.ogg"));
  const json* player = nullptr;
  for (auto& o : r.dump["objects"])
    if (o["name"] == "Player") player = &o;
  ASSERT_NE(player, nullptr) << "the restarted level has its player";
  // The seven moves to the right had taken her away from this spot, so finding her here shows that
  // the level was loaded anew.
  EXPECT_EQ((*player)["position"], json::array({-4.0, 0.0, 0.0})) << "back at the start";
}

}  // namespace
