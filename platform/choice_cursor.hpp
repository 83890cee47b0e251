// A highlighted entry in a list that one axis steps through: the goal's choices, menus, pickers.
//
// The highlight moves once per deflection of the axis and wraps at both ends; the axis must be
// back at exactly 0 before the next move, so a smoothed axis easing back to rest moves nothing
// more. The owner keeps the cursor, draws the highlight and plays its pick sound in the callback
// of Update. On every frame the cursor is at rest it tells the input layer it waits for
// directions (and Submit when it confirms), so scripted runs never have to remember to.
#pragma once
#include "platform/input.hpp"

namespace wb {

class ChoiceCursor {
 public:
  enum class Reading { Raw, Smoothed };
  // What one frame did.
  enum class Step { Rest, Held, Moved };

  // `nextSign` is the sign of the axis that goes to the next entry: -1 for a list read
  // downwards on the vertical axis, 1 for a row read rightwards.
  ChoiceCursor(Axis axis, int nextSign, Reading reading, bool takesSubmit)
      : axis_(axis), nextSign_(nextSign < 0 ? -1 : 1), reading_(reading), takesSubmit_(takesSubmit) {}

  int index = 0;      // the highlighted entry
  int previous = 0;   // the entry highlighted before the last move; equal to index between moves
  bool held = false;  // the axis moved the highlight and has not yet come back to rest

  // Highlights `first`. The axis guard stays: a deflection still held from before moves nothing.
  void Highlight(int first) { index = previous = first; }

  // One frame of the axis over `count` entries; `picked(from, to)` runs on a move, after index
  // is set and before previous follows it. A list without entries never moves.
  template <class Picked>
  Step Update(Input& in, int count, Picked&& picked) {
    const float v = reading_ == Reading::Raw ? static_cast<float>(in.GetAxisRaw(axis_)) : in.GetAxis(axis_);
    if (v == 0) {
      held = false;
      in.MarkReady(InputKind::Directions);
      if (takesSubmit_) in.MarkReady(InputKind::Submit);
      return Step::Rest;
    }
    if (held || count <= 0) return Step::Held;
    const int last = count - 1;
    if (v * nextSign_ > 0)
      index = previous < last ? index + 1 : 0;
    else
      index = previous <= 0 ? last : index - 1;
    held = true;
    picked(previous, index);
    previous = index;
    return Step::Moved;
  }

 private:
  Axis axis_;
  int nextSign_;
  Reading reading_;
  bool takesSubmit_;
};

}  // namespace wb
