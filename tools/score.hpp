// Text scores for the game's music: a small readable format, parsed into notes and written as MIDI.
//
// A score is read line by line. A '#' that begins a word starts a comment (F#4 is a note).
//
//   tempo 84                  quarter notes per minute, 20-300 (120 when not given); once
//   time 3/4                  optional; makes every '|' a bar check
//   track NAME key=value ...  a track, declared before its notes. Keys:
//                               program=1-128   General MIDI instrument, numbered as in the GM list
//                               channel=1-16    default: the first no other track asked for,
//                                               never 10 (drums)
//                               volume=0-127 (100)  pan=0-127 (64)  reverb=0-127 (40)
//                               velocity=1-127 (80) the starting loudness of its notes
//                               gate=1-100 (100)    percent of each note that sounds
//   def NAME: ...             a named phrase, spliced in as @NAME (define before use)
//   NAME: ...                 notes of track NAME; its lines follow one another in time
//
// Notes and the rest, separated by spaces:
//   C4 F#3 Bb2                letter A-G, any number of '#' or 'b', octave 0-9; C4 is middle C
//   C4/8 D4/4. E4/8t G4/2+8   duration: /1 /2 /4 /8 /16 /32, then dots, 't' for a triplet,
//                             '+' ties on more (/2+8 is a half tied to an eighth). Without one a
//                             note lasts as long as the last duration written in its track
//                             (a quarter at first)
//   r/4  r                    a rest
//   [C4 E4 G4]/2              a chord; the duration goes after ']'
//   v96                       velocity of the notes that follow, 1-127
//   |                         bar line: with `time` it must fall on a bar boundary
//   |: ... :|   |: ... :|3    plays what is between twice (three times); repeats nest
//   @NAME                     the phrase NAME
//
// Every mistake is reported with its line and column, and nothing is written.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wb::score {

inline constexpr int kTicksPerQuarter = 480;

class ScoreError : public std::runtime_error {
 public:
  ScoreError(int line, int column, const std::string& message)
      : std::runtime_error(message), line_(line), column_(column) {}
  int line() const { return line_; }      // 1-based
  int column() const { return column_; }  // 1-based, in bytes

 private:
  int line_, column_;
};

struct Note {
  uint32_t start = 0, end = 0;  // ticks
  uint8_t key = 60, velocity = 80;
};

struct Track {
  std::string name;
  int program = 1;  // 1-128, as numbered in the General MIDI list
  int channel = 0;  // 0-15 on the wire
  int volume = 100, pan = 64, reverb = 40, velocity = 80, gate = 100;
  std::vector<Note> notes;  // in order of start
  uint32_t length = 0;      // ticks, trailing rests included
};

struct Score {
  int tempo = 120;                    // quarter notes per minute
  int beatsPerBar = 0, beatUnit = 0;  // 0 when the score gives no time signature
  std::vector<Track> tracks;

  uint32_t length() const;  // ticks of the longest track
  double seconds() const;
};

// Throws ScoreError.
Score Parse(std::string_view text);

// A format 1 standard MIDI file: a conductor track (tempo, time signature) that ends with the
// score, then one track per score track.
std::vector<uint8_t> WriteMidi(const Score& score);

}  // namespace wb::score
