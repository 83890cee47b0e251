// Parsing and playing scripted input.
#include "platform/script.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/touch.hpp"

namespace wb {

namespace {

// The character at m[i] as the user typed it: a whole UTF-8 sequence, or the byte's value when
// it is not one (half a character would print as garbage).
std::string CharacterAt(const std::string& m, size_t i) {
  // The lead byte tells the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. A continuation
  // byte such as 0x80 matches none of them and gives 0, so it is reported by value.
  const unsigned char c = static_cast<unsigned char>(m[i]);
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // The length is checked before the bytes after the lead are read, so a sequence cut off by the
  // end of the text, such as a lone final 0xE2, becomes "byte 0xE2".
  bool whole = n > 0 && i + n <= m.size();
  for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(m[i + k]) & 0xC0) == 0x80;
  if (whole) return m.substr(i, n);
  static const char* kHex = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
}

}  // namespace

// Returns nothing on success, else the message for the first bad move. Tokens are appended as they
// are read, so those before the bad one are already in tokens_ by then. Positions in messages
// count bytes from 1.
std::optional<std::string> InputScript::ParseMoves(const std::string& m) {
  // The waits of the whole text added up, in 64 bits so that adding one more int cannot overflow
  // before the limit is checked.
  int64_t waited = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    Token t;
    t.text = std::string(1, c);
    switch (c) {
      case 'L': t.kind = Token::Axis; t.axis = Axis::Horizontal; t.value = -1; break;
      case 'R': t.kind = Token::Axis; t.axis = Axis::Horizontal; t.value = 1; break;
      case 'U': t.kind = Token::Axis; t.axis = Axis::Vertical; t.value = 1; break;
      case 'D': t.kind = Token::Axis; t.axis = Axis::Vertical; t.value = -1; break;
      case 'S': t.kind = Token::Button; t.button = Button::Submit; break;
      case 'C': t.kind = Token::Button; t.button = Button::Cancel; break;
      case 'X': t.kind = Token::Button; t.button = Button::Restart; break;
      case 'A': t.kind = Token::Button; t.button = Button::Advice; break;
      case 'Z': t.kind = Token::Button; t.button = Button::Undo; break;
      case 'w': {
        size_t j = i + 1;
        while (j < m.size() && std::isdigit(static_cast<unsigned char>(m[j]))) ++j;
        if (j == i + 1) return "--moves: 'w' at position " + std::to_string(i + 1) + " needs a number of frames";
        t.kind = Token::Wait;
        t.text = m.substr(i, j - i);
        // Too many digits for an int make stoi throw; the -1 then fails the check below, so it
        // gets the same message as any wait that is too long.
        try {
          t.frames = std::stoi(m.substr(i + 1, j - i - 1));
        } catch (...) {
          t.frames = -1;
        }
        waited += t.frames;
        if (t.frames < 0 || waited > kMaxRunFrames)
          return "--moves: the wait at position " + std::to_string(i + 1) + " is too long (a run lasts at most " +
                 std::to_string(kMaxRunFrames) + " frames)";
        // The loop's own ++i moves on to j: in "w12R" j is 3, i becomes 2, and the next turn reads
        // 'R'.
        i = j - 1;
        break;
      }
      default:
        return "--moves: unknown move '" + CharacterAt(m, i) + "' at position " + std::to_string(i + 1) +
               " (use L R U D S C X A Z and wN)";
    }
    if (t.kind == Token::Axis) t.needs = Input::KindOf(t.axis);
    if (t.kind == Token::Button) t.needs = Input::KindOf(t.button);
    tokens_.push_back(std::move(t));
  }
  return std::nullopt;
}

// Reads one change per line and returns nothing on success, else a message with the path and line
// number.
std::optional<std::string> InputScript::ParseInputFile(const std::string& path) {
  std::error_code ec;
  // On some platforms a folder opens as a stream and reads as empty, which would pass for a script
  // with no changes. The ec overload reports failure without throwing.
  if (std::filesystem::is_directory(path, ec)) return "--input: '" + path + "' is a folder, not a script";
  std::ifstream in(path);
  if (!in) return "--input: cannot open '" + path + "'";
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream ss(line);
    long long frame;
    std::string name;
    int value;
    if (!(ss >> frame)) {
      std::string rest;
      // ss has already failed, so a fresh stream tells a blank line from one that starts with
      // something other than a number.
      if (std::istringstream(line) >> rest) return path + ":" + std::to_string(n) + ": expected FRAME NAME VALUE";
      continue;  // blank or comment
    }
    std::string extra;
    const std::string at = path + ":" + std::to_string(n) + ": ";
    if (frame > kMaxRunFrames)
      return at + "frame " + std::to_string(frame) + " is past the longest run (" + std::to_string(kMaxRunFrames) + " frames)";
    if (ss >> name && name == "touch") {
      Change c{static_cast<uint64_t>(frame), false, false, Axis::Horizontal, Button::Submit, 0};
      std::string action;
      if (frame < 1 || !(ss >> c.finger >> action)) return at + "expected FRAME touch ID down|move|up [X Y]";
      if (action == "up") {
        c.touch = Change::Up;
      } else if (action == "down" || action == "move") {
        c.touch = action == "down" ? Change::Down : Change::Move;
        if (!(ss >> c.x >> c.y)) return at + "a touch " + action + " needs X and Y";
        if (!(c.x >= 0 && c.x <= 1 && c.y >= 0 && c.y <= 1)) return at + "X and Y run from 0 to 1 across the screen";
      } else {
        return at + "a touch is down, move or up, not '" + action + "'";
      }
      if (ss >> extra) return at + "unexpected '" + extra + "' after the touch";
      changes_.push_back(c);
      continue;
    }
    // Leftover text is an error, which also catches fractions: "0.5" reads as the int 0 and leaves
    // ".5" in extra.
    if (!(ss >> value) || (ss >> extra) || frame < 1) return at + "expected FRAME NAME VALUE";
    Change c{static_cast<uint64_t>(frame), false, false, Axis::Horizontal, Button::Submit, value};
    if (name == "Focus") {
      c.isFocus = true;
      if (value < 0 || value > 1) return at + "Focus takes 0 (lost) or 1";
    } else if (Input::AxisFromName(name, c.axis)) {
      c.isAxis = true;
      if (value < -1 || value > 1) return path + ":" + std::to_string(n) + ": an axis takes -1, 0 or 1";
    } else if (Input::ButtonFromName(name, c.button)) {
      if (value < 0 || value > 1) return path + ":" + std::to_string(n) + ": a button takes 0 or 1";
    } else {
      return path + ":" + std::to_string(n) + ": unknown axis or button '" + name + "' (or Focus)";
    }
    changes_.push_back(c);
  }
  // Apply stops at the first change of a later frame, so the list must be in frame order. Stable,
  // so that a touch's down and up on one frame stay in the order written.
  std::stable_sort(changes_.begin(), changes_.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
  return std::nullopt;
}

// Plays one frame: first the file's changes that are due, then either the release of the last
// press or the next move token. A press is let go on the following call, so "RR" takes four calls:
// press, release, press, release.
void InputScript::Apply(Input& input, uint64_t frame) {
  while (nextChange_ < changes_.size() && changes_[nextChange_].frame <= frame) {
    const Change& c = changes_[nextChange_++];
    if (c.touch != Change::None) {
      if (auto* touch = input.engine().ServiceOrNull<TouchControls>()) {
        // Scripts give fractions of the screen, so 0.5 on a width of 1080 is 540.
        const float x = c.x * touch->screenWidth(), y = c.y * touch->screenHeight();
        if (c.touch == Change::Down) touch->PointerDown(c.finger, x, y);
        if (c.touch == Change::Move) touch->PointerMove(c.finger, x, y);
        if (c.touch == Change::Up) touch->PointerUp(c.finger);
      }
    } else if (c.isFocus) {
      if (c.value == 0) input.ReportFocusLost();
    } else if (c.isAxis)
      input.SetAxis(InputSource::Script, c.axis, c.value);
    else
      input.SetButton(InputSource::Script, c.button, c.value != 0);
    if (nextChange_ == changes_.size() && next_ >= tokens_.size()) finishedAt_ = frame;
  }
  if (holding_) {
    input.ReleaseAll(InputSource::Script);
    holding_ = false;
    if (next_ >= tokens_.size() && nextChange_ >= changes_.size()) finishedAt_ = frame;
    return;
  }
  if (next_ >= tokens_.size()) return;
  Token& t = tokens_[next_];
  if (t.kind == Token::Wait) {
    // Negative means the wait has not begun. With w2, two calls count down and return, and the
    // third goes on to the next token; w0 costs no frame.
    if (waitLeft_ < 0) waitLeft_ = t.frames;
    if (waitLeft_ > 0) {
      --waitLeft_;
      return;
    }
    waitLeft_ = -1;
    ++next_;
    if (next_ >= tokens_.size()) {
      // Changes may still be due on later frames; the last of them sets this again.
      finishedAt_ = frame;
      return;
    }
    // The due changes are consumed and nothing is held, so this call goes straight to the next
    // token.
    Apply(input, frame);  // the next token may go on this very frame
    return;
  }
  // A press is held back, not dropped, until the input is ready for its kind; stalled_ counts the
  // calls in a row spent waiting here.
  if (!input.ReadyPending(t.needs)) {
    ++stalled_;
    return;
  }
  stalled_ = 0;
  if (t.kind == Token::Axis)
    input.SetAxis(InputSource::Script, t.axis, t.value);
  else
    input.SetButton(InputSource::Script, t.button, true);
  holding_ = true;
  ++next_;
}

// The last press must also have been released. An empty script is finished from the start.
bool InputScript::Finished() const {
  return next_ >= tokens_.size() && !holding_ && nextChange_ >= changes_.size();
}

}  // namespace wb
