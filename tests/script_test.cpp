// Scripted input and the choice cursor: what a --moves token waits for, and the highlight menus share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/player.hpp"
#include "platform/choice_cursor.hpp"
#include "platform/input.hpp"
#include "platform/script.hpp"
#include "tests/test_support.hpp"

using namespace wb;

namespace {

class ScriptTest : public ::testing::Test {
 protected:
  wbtest::TempDir data;
  Engine engine{wbtest::FixtureConfig(std::string(WB_TEST_FIXTURES), data.path())};
  // Refers into the engine, so it has to be declared after it.
  Input& input = engine.Service<Input>();
};

// What a token holds once pressed, as the next frame samples it.
bool Pressed(const Input& in, char token) {
  // Directions are compared with the exact raw values -1 and 1. Z is a button here, although the
  // table in the next test has it wait for Directions.
  switch (token) {
    case 'L': return in.GetAxisRaw(Axis::Horizontal) == -1;
    case 'R': return in.GetAxisRaw(Axis::Horizontal) == 1;
    case 'U': return in.GetAxisRaw(Axis::Vertical) == 1;
    case 'D': return in.GetAxisRaw(Axis::Vertical) == -1;
    case 'S': return in.GetButton(Button::Submit);
    case 'C': return in.GetButton(Button::Cancel);
    case 'X': return in.GetButton(Button::Restart);
    case 'A': return in.GetButton(Button::Advice);
    case 'Z': return in.GetButton(Button::Undo);
  }
  return false;
}

TEST_F(ScriptTest, ATokenIsPressedOnlyAfterAFrameReadyForItsOwnKind) {
  struct Row {
    char token;
    // The kind of readiness that lets this token through; a frame ready for either of the other
    // two must leave it waiting.
    InputKind needs;
  };
  const Row rows[] = {{'L', InputKind::Directions}, {'R', InputKind::Directions}, {'U', InputKind::Directions},
                      {'D', InputKind::Directions}, {'S', InputKind::Submit},     {'C', InputKind::Cancel},
                      {'X', InputKind::Cancel},     {'A', InputKind::Cancel},     {'Z', InputKind::Directions}};
  const InputKind kinds[] = {InputKind::Directions, InputKind::Submit, InputKind::Cancel};
  // All nine tokens are tried against all three kinds, 27 pairs in one engine.
  for (const Row& row : rows) {
    for (InputKind ready : kinds) {
      SCOPED_TRACE(::testing::Message() << "'" << row.token << "' after a frame ready for " << Input::Name(ready));
      InputScript script;
      ASSERT_FALSE(script.ParseMoves(std::string(1, row.token)).has_value());
      // The input layer is shared by all pairs, so a press left over from the previous pair would
      // make this one pass wrongly.
      input.ReleaseAll(InputSource::Script);
      engine.Frame(1.f / 60);  // nothing marked: a frame the game takes nothing
      script.Apply(input, 1);
      engine.Frame(1.f / 60);
      ASSERT_FALSE(Pressed(input, row.token)) << "nothing was ready";
      // Stands in for the game marking itself ready during the frame just run. The script looks at
      // that mark in Apply and presses, and the frame after it samples the press.
      input.MarkReady(ready);
      script.Apply(input, 2);
      engine.Frame(1.f / 60);
      EXPECT_EQ(Pressed(input, row.token), ready == row.needs);
      // Both Apply calls count as stalled when the kind is wrong. A press brings the count back to
      // 0, even though the first call had found nothing ready.
      EXPECT_EQ(script.stalledFrames(), ready == row.needs ? 0u : 2u);
      // The position moves past a token once it is pressed; a waiting token stays where it is and
      // is not skipped.
      EXPECT_EQ(script.position(), ready == row.needs ? 1u : 0u);
    }
  }
}

// A button that is live on every frame, as the pause menu's Cancel will be, must not let the
// script's directions land while a turn is still running: each would be lost.
TEST(ScriptedRun, AnAlwaysLiveButtonNeverLetsADirectionFireInTheMiddleOfATurn) {
  const std::string board = std::string(WB_SOURCE_ASSETS) + "/scenes/test_board.json";
  // Plays the same six moves with or without Cancel marked ready, and returns where the player
  // ended and how much will was left.
  auto play = [&](bool cancelLive) {
    wbtest::TempDir data;
    Vec3 at;
    // A value the expected result does not have, so a run that finds no player fails the
    // comparison.
    int will = -1;
    const std::string err = wbtest::RunScript(
        board, 0, "RRRDDD", data.path(),
        [&](Engine& e) {
          if (cancelLive) e.Service<Input>().MarkReady(InputKind::Cancel);
        },
        [&](Engine& e) {
          std::vector<Player*> players;
          e.world().FindObjectsOfType(players);
          // With no player, or more than one, nothing is recorded and the starting values stand.
          if (players.size() != 1) return;
          // Copied out as values, because the player belongs to an engine that is out of reach
          // once RunScript has returned.
          at = players[0]->transform().position();
          will = players[0]->will;
        });
    EXPECT_EQ(err, "");
    return std::make_pair(at, will);
  };
  const auto alone = play(false);
  EXPECT_EQ(alone.first, Vec3(3, 5, 0));
  EXPECT_EQ(alone.second, 24 - 5);
  // Compared with the plain run, so that a direction pressed in the middle of a turn shows up as a
  // different position or will.
  EXPECT_EQ(play(true), alone) << "the same six turns, none lost";
}

TEST(ChoiceCursor, WrapsAtBothEndsAndMovesOncePerDeflection) {
  wbtest::TempDir data;
  Engine engine{wbtest::FixtureConfig(std::string(WB_TEST_FIXTURES), data.path())};
  Input& in = engine.Service<Input>();
  struct Row {
    const char* what;
    // nextSign is the axis sign that means "next": -1 for a list read downwards, 1 for a row. From
    // 0 in a list of three, axis -1 leads to 1; from 3 in a row of four, axis 1 wraps to 0.
    int nextSign, count, from, axis, to;
  };
  const Row rows[] = {
      {"down a list", -1, 3, 0, -1, 1},       {"down from the last wraps to the first", -1, 3, 2, -1, 0},
      {"up from the first wraps to the last", -1, 3, 0, 1, 2}, {"up a list", -1, 3, 2, 1, 1},
      {"one entry stays put", -1, 1, 0, -1, 0}, {"right along a row of four", 1, 4, 3, 1, 0},
      {"left from the first of a row", 1, 4, 0, -1, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The vertical axis serves the row cases too, since the sign alone decides which way is next.
    ChoiceCursor c(Axis::Vertical, r.nextSign, ChoiceCursor::Reading::Raw, true);
    c.Highlight(r.from);
    std::vector<std::pair<int, int>> picks;
    auto pick = [&](int from, int to) { picks.emplace_back(from, to); };
    in.SetAxis(InputSource::Script, Axis::Vertical, r.axis);
    for (int frame = 0; frame < 3; ++frame) {  // held for three frames: one move
      engine.Frame(1.f / 60);
      c.Update(in, r.count, pick);
    }
    EXPECT_EQ(c.index, r.to);
    // After the two held frames previous has caught up with index.
    EXPECT_EQ(c.previous, r.to);
    // With a single entry the pick is still reported, as 0 to 0.
    EXPECT_EQ(picks, (std::vector<std::pair<int, int>>{{r.from, r.to}})) << "one pick sound for one deflection";
    in.SetAxis(InputSource::Script, Axis::Vertical, 0);
    engine.Frame(1.f / 60);
    // Rest comes back as soon as the raw axis reads zero, which also drops the guard that held
    // back further moves.
    EXPECT_EQ(c.Update(in, r.count, pick), ChoiceCursor::Step::Rest);
    EXPECT_FALSE(c.held);
  }
}

TEST(ChoiceCursor, ASmoothedAxisMustComeBackToRestAndAnEmptyListNeverMoves) {
  wbtest::TempDir data;
  Engine engine{wbtest::FixtureConfig(std::string(WB_TEST_FIXTURES), data.path())};
  Input& in = engine.Service<Input>();
  // A smoothed axis eases towards its target over several frames, so letting go of the key is not
  // yet being at rest.
  ChoiceCursor c(Axis::Vertical, -1, ChoiceCursor::Reading::Smoothed, true);
  int picks = 0;
  auto frame = [&](int axis) {
    in.SetAxis(InputSource::Script, Axis::Vertical, axis);
    engine.Frame(1.f / 60);
    return c.Update(in, 3, [&](int, int) { ++picks; });
  };
  // Twenty frames of holding down make one move, from 0 to 1.
  for (int i = 0; i < 20; ++i) frame(-1);
  EXPECT_EQ(frame(0), ChoiceCursor::Step::Held) << "still easing back";
  EXPECT_EQ(frame(-1), ChoiceCursor::Step::Held) << "pressed again before it got there: no second move";
  // Releases until the axis has eased all the way back; after that a press counts as a new
  // deflection.
  while (frame(0) != ChoiceCursor::Step::Rest) {
  }
  EXPECT_EQ(frame(-1), ChoiceCursor::Step::Moved);
  // One move for the long hold and one for the press after rest; the presses in between made no
  // sound.
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(c.index, 2);

  // A new list highlights its first entry but keeps the guard of an axis still held.
  c.Highlight(0);
  // The axis is still deflected by the press that moved to entry 2. Without the guard, a freshly
  // opened list would jump at once.
  EXPECT_EQ(frame(-1), ChoiceCursor::Step::Held);
  EXPECT_EQ(c.index, 0);

  ChoiceCursor empty(Axis::Vertical, -1, ChoiceCursor::Reading::Raw, true);
  in.SetAxis(InputSource::Script, Axis::Vertical, 1);
  engine.Frame(1.f / 60);
  // A deflection over zero entries is taken as held, with no pick and no wrapping by a count of
  // zero.
  EXPECT_EQ(empty.Update(in, 0, [&](int, int) { ++picks; }), ChoiceCursor::Step::Held);
  EXPECT_EQ(empty.index, 0);
  EXPECT_EQ(picks, 2);
}

TEST(ChoiceCursor, AtRestItTellsTheInputLayerWhatItWaitsFor) {
  wbtest::TempDir data;
  Engine engine{wbtest::FixtureConfig(std::string(WB_TEST_FIXTURES), data.path())};
  Input& in = engine.Service<Input>();
  // Reads the marks collected since the last frame began, in the order directions, submit, cancel.
  auto ready = [&] {
    return std::vector<bool>{in.ReadyPending(InputKind::Directions), in.ReadyPending(InputKind::Submit),
                             in.ReadyPending(InputKind::Cancel)};
  };
  // The last argument says whether the cursor also confirms; it decides whether Submit is marked
  // along with the directions.
  ChoiceCursor list(Axis::Vertical, -1, ChoiceCursor::Reading::Raw, true);
  ChoiceCursor row(Axis::Horizontal, 1, ChoiceCursor::Reading::Raw, false);
  auto none = [](int, int) {};
  engine.Frame(1.f / 60);
  list.Update(in, 3, none);
  EXPECT_EQ(ready(), (std::vector<bool>{true, true, false})) << "a list that confirms takes both";
  // Starting a frame turns the pending marks into those of the last frame and empties the pending
  // set, so the row's marks can be read by themselves below.
  engine.Frame(1.f / 60);
  EXPECT_TRUE(in.ReadyLastFrame(InputKind::Submit)) << "and the next frame knows it";
  row.Update(in, 4, none);
  EXPECT_EQ(ready(), (std::vector<bool>{true, false, false})) << "a row that only steps takes directions";
  in.SetAxis(InputSource::Script, Axis::Vertical, 1);
  engine.Frame(1.f / 60);
  list.Update(in, 3, none);
  // The first update moves and the second finds the axis held; neither may invite the script to
  // press again.
  list.Update(in, 3, none);
  EXPECT_EQ(ready(), (std::vector<bool>{false, false, false})) << "moving or held, it takes nothing";
}

// A bad --moves names the character as typed, whole, and a wait the run could never reach.
TEST(MovesScript, BadMovesAreToldAsTyped) {
  struct Case {
    std::string moves;
    // An empty string means the moves are accepted. A wait may be 10000000 frames at most, and the
    // limit holds for the sum: 5000000 + 5000001 is refused at the second wait, whose "w" is the
    // tenth character.
    std::string said;
  };
  const Case cases[] = {
      {"RQ", "unknown move 'Q' at position 2"},
      {"R\xc3\xa9", "unknown move '\xc3\xa9' at position 2"},               // two bytes
      {"\xf0\x9f\x99\x82", "unknown move '\xf0\x9f\x99\x82' at position 1"},  // four bytes
      {"R\xff", "unknown move 'byte 0xFF' at position 2"},                  // not UTF-8
      {"R\xc3", "unknown move 'byte 0xC3' at position 2"},                  // cut short
      {"w10000000", ""},
      {"w10000001", "the wait at position 1 is too long"},
      {"w5000000 w5000001", "the wait at position 10 is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    std::optional<std::string> err = InputScript().ParseMoves(c.moves);
    if (c.said.empty()) {
      // The message is evaluated only when the check fails, and err does hold a value then.
      EXPECT_FALSE(err) << *err;
    } else {
      // A fatal check, since the next line dereferences err.
      ASSERT_TRUE(err);
      EXPECT_NE(err->find(c.said), std::string::npos) << *err;
    }
  }
}

}  // namespace
