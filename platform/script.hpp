// Scripted input for headless runs: --input files and --moves strings.
//
// --moves STRING: L R U D (a direction), S (Submit), C (Cancel), X (Restart), A (Advice), Z
// (Undo), each held for exactly one frame and released the next; wN waits N frames; spaces are
// ignored.
// A token is pressed on a frame only when, in the frame before (with the previous token already
// released), some behaviour said it would take that token's kind of input (Input::MarkReady):
// a direction or Z waits for the board or a list, S for a Submit wait, C X A for the buttons live
// beside play. So no press is lost to a turn still running and none counts twice. A wait starts
// counting once the previous token is released.
// --input FILE: a line per change, "FRAME NAME VALUE" (FRAME counts from 1, NAME an axis or a
// button, VALUE -1, 0 or 1 for axes and 0 or 1 for buttons); "FRAME Focus 0" is the window
// losing focus, "FRAME Focus 1" getting it back; '#' starts a comment. A touch is
// "FRAME touch ID down X Y", "FRAME touch ID move X Y" or "FRAME touch ID up", X and Y from 0
// to 1 across the screen, played through the touch controls as a finger would.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.hpp"

namespace wb {

// The longest run a script or --frames may ask for (about 46 hours of game time): a frame or a
// wait past it is a mistake, and would keep a headless run going all but for ever.
constexpr int64_t kMaxRunFrames = 10'000'000;

class InputScript {
 public:
  // Both return an error message naming the place, or nothing when the script is good.
  std::optional<std::string> ParseMoves(const std::string& moves);
  std::optional<std::string> ParseInputFile(const std::string& path);

  // Sets the script's input for the coming frame (called before Engine::Frame).
  void Apply(Input& input, uint64_t frame);
  bool Finished() const;
  uint64_t finishedAt() const { return finishedAt_; }
  // Frames the current token has waited for the game to take input.
  uint64_t stalledFrames() const { return stalled_; }
  size_t position() const { return next_; }
  const std::string& TokenText(size_t i) const { return tokens_[i].text; }
  // The kind of input a press token waits for (a wait token waits for nothing).
  InputKind TokenNeeds(size_t i) const { return tokens_[i].needs; }
  size_t tokenCount() const { return tokens_.size(); }

 private:
  struct Token {
    enum Kind { Axis, Button, Wait } kind;
    wb::Axis axis = wb::Axis::Horizontal;
    int value = 0;
    wb::Button button = wb::Button::Submit;
    int frames = 0;
    InputKind needs = InputKind::Directions;
    std::string text;
  };
  struct Change {
    uint64_t frame;
    bool isAxis;
    bool isFocus;
    wb::Axis axis;
    wb::Button button;
    int value;
    enum Touch { None, Down, Move, Up } touch = None;
    int finger = 0;
    float x = 0, y = 0;
  };
  std::vector<Token> tokens_;
  std::vector<Change> changes_;
  size_t next_ = 0, nextChange_ = 0;
  bool holding_ = false;
  int waitLeft_ = -1;
  uint64_t stalled_ = 0;
  uint64_t finishedAt_ = 0;
};

}  // namespace wb
