// Tests of the text score parser, its MIDI writer and the score2midi command.
#include "tools/score.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

using wb::score::Parse;
using wb::score::ScoreError;

// A standard MIDI file read back independently of the writer: every event with its
// absolute tick, so the tests see exactly what a synthesizer would.
struct MidiEvent {
  // Absolute, summed up from the delta times stored in the file.
  uint32_t tick;
  uint8_t status;        // 0xff for meta events
  uint8_t a = 0, b = 0;  // data bytes; for meta: a = type
  std::vector<uint8_t> meta = {};
};
struct Midi {
  // The -1 stands until a header has been read.
  int format = -1, division = 0;
  std::vector<std::vector<MidiEvent>> tracks;
};

// Walks the bytes with a single cursor p: the header first, then each track chunk. Bytes are
// fetched through at(), so a truncated number throws and fails the test instead of reading past
// the end.
Midi Decode(const std::vector<uint8_t>& f) {
  Midi m;
  size_t p = 0;
  // Reads n bytes, most significant first: 0x01 0xE0 gives 1 * 256 + 224 = 480.
  auto u = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | f.at(p++);
    return v;
  };
  // Reads a variable-length number, seven bits per byte, with the high bit set on every byte but
  // the last: 0x83 0x60 gives 3 * 128 + 96 = 480.
  auto vlq = [&]() {
    uint32_t v = 0;
    uint8_t c;
    do {
      c = f.at(p++);
      v = (v << 7) | (c & 0x7f);
    } while (c & 0x80);
    return v;
  };
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "MThd");
  p = 4;
  // The header chunk's body is six bytes: format, track count and division, two bytes apiece.
  EXPECT_EQ(u(4), 6u);
  m.format = static_cast<int>(u(2));
  const uint32_t ntracks = u(2);
  m.division = static_cast<int>(u(2));
  for (uint32_t t = 0; t < ntracks; ++t) {
    EXPECT_EQ(std::string(f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p) + 4), "MTrk");
    p += 4;
    const uint32_t length = u(4);
    // The end comes from the length the chunk states, which the check after the loop compares with
    // where the events really stop.
    const size_t end = p + length;
    std::vector<MidiEvent> ev;
    uint32_t tick = 0;
    uint8_t running = 0;
    while (p < end) {
      tick += vlq();
      uint8_t s = f.at(p);
      // A byte with its high bit set is a new status and is consumed. Anything lower is already
      // the first data byte, so p stays put and the previous channel status applies again.
      if (s & 0x80)
        ++p;
      else
        s = running;
      MidiEvent e{tick, s};
      if (s == 0xff) {
        e.a = f.at(p++);
        // A meta event carries its own length, so types the tests do not know are stepped over
        // correctly.
        const uint32_t len = vlq();
        e.meta.assign(f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p + len));
        p += len;
      } else {
        running = s;
        e.a = f.at(p++);
        // Program change (0xC0) and channel pressure (0xD0) have one data byte; reading a second
        // would swallow the next delta time.
        if ((s & 0xf0) != 0xc0 && (s & 0xf0) != 0xd0) e.b = f.at(p++);
      }
      ev.push_back(e);
    }
    EXPECT_EQ(p, end) << "track " << t << " overruns its chunk";
    m.tracks.push_back(std::move(ev));
  }
  // Bytes left over after the last track would mean a wrong track count or chunk length.
  EXPECT_EQ(p, f.size());
  return m;
}

// "on 60 @480" style summaries of a track's note events, in file order.
std::vector<std::string> Notes(const std::vector<MidiEvent>& ev) {
  std::vector<std::string> out;
  for (auto& e : ev) {
    // Drops the channel in the low four bits, so the summary reads the same on any channel.
    const int kind = e.status & 0xf0;
    if (kind == 0x90 && e.b > 0) out.push_back("on " + std::to_string(e.a) + " @" + std::to_string(e.tick));
    // A note-on with velocity 0 is a note-off by the MIDI standard, so either way of writing it
    // passes.
    if (kind == 0x80 || (kind == 0x90 && e.b == 0))
      out.push_back("off " + std::to_string(e.a) + " @" + std::to_string(e.tick));
  }
  return out;
}

// Returns the first match or null. The pointer leads into ev and is good only as long as that
// vector is.
const MidiEvent* FindMeta(const std::vector<MidiEvent>& ev, uint8_t type) {
  for (auto& e : ev)
    if (e.status == 0xff && e.a == type) return &e;
  return nullptr;
}

TEST(ScoreMidi, PhraseBecomesNoteEventsAtTheirTicks) {
  const auto score = Parse(
      "tempo 90\n"
      "time 3/4\n"
      "track tune program=72 velocity=70\n"
      "tune: C4/8 D4 E4/2 | [F4 A4]/4. r/8 G4/4 | C4/4 C4 r |\n");
  const Midi m = Decode(wb::score::WriteMidi(score));
  EXPECT_EQ(m.format, 1);
  EXPECT_EQ(m.division, 480);
  // The conductor track with tempo and time signature comes first, then the one track of the
  // score.
  ASSERT_EQ(m.tracks.size(), 2u);

  const MidiEvent* tempo = FindMeta(m.tracks[0], 0x51);
  // A fatal check, because the pointer is dereferenced next.
  ASSERT_NE(tempo, nullptr);
  EXPECT_EQ(tempo->tick, 0u);
  EXPECT_EQ(tempo->meta, (std::vector<uint8_t>{0x0a, 0x2c, 0x2a}));  // 666666 us a quarter
  const MidiEvent* timeSig = FindMeta(m.tracks[0], 0x58);
  ASSERT_NE(timeSig, nullptr);
  EXPECT_EQ(timeSig->meta[0], 3);
  EXPECT_EQ(timeSig->meta[1], 2);  // a quarter is 2^2
  // The conductor ends with the music, trailing rest included: three bars of 3/4.
  EXPECT_EQ(m.tracks[0].back().tick, 3u * 1440u);

  const auto& t = m.tracks[1];
  const MidiEvent* program = nullptr;
  for (auto& e : t)
    if ((e.status & 0xf0) == 0xc0) program = &e;
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->a, 71);  // program=72 counts from 1 as the GM list does
  // Durations carry over: C4/8 and D4 take 240 ticks each and E4/2 takes 960, which fills the 1440
  // of bar one. The dotted chord lasts 720 to 2160, the rest runs to 2400, and G4 ends bar two at
  // 2880.
  EXPECT_EQ(Notes(t),
            (std::vector<std::string>{"on 60 @0", "off 60 @240", "on 62 @240", "off 62 @480", "on 64 @480",
                                      "off 64 @1440", "on 65 @1440", "on 69 @1440", "off 65 @2160",
                                      "off 69 @2160", "on 67 @2400", "off 67 @2880",
                                      // the same key again: its note-off comes before the next note-on
                                      "on 60 @2880", "off 60 @3360", "on 60 @3360", "off 60 @3840"}));
  for (auto& e : t) {
    if ((e.status & 0xf0) == 0x90) {
      EXPECT_EQ(e.b, 70);
    }
  }
  // The track closes with an end-of-track event (0x2f) placed after the final rest, at 4320, and
  // not at the last note-off, at 3840.
  EXPECT_EQ(t.back().status, 0xff);
  EXPECT_EQ(t.back().a, 0x2f);
  EXPECT_EQ(t.back().tick, 4320u);
}

TEST(ScoreMidi, TrackSettingsReachTheirChannel) {
  std::string text = "tempo 60\n";
  // These ten are declared before the tracks that name a channel, so the parser has to know of
  // later requests when it hands out automatic ones.
  for (int i = 0; i < 10; ++i) text += "track t" + std::to_string(i) + " program=1\n";
  text += "track drums channel=10 volume=90 pan=20 reverb=7\n";
  text += "track lead channel=2\n";
  for (int i = 0; i < 10; ++i) text += "t" + std::to_string(i) + ": C4\n";
  text += "drums: C2\nlead: C5\n";
  const auto score = Parse(text);
  ASSERT_EQ(score.tracks.size(), 12u);
  // Automatic channels go round the ones asked for by name, later ones too, and never 10.
  std::vector<int> channels;
  for (auto& t : score.tracks) channels.push_back(t.channel);
  // Channels are stored from 0. The written 10 and 2 become 9 and 1, and the ten automatic ones
  // skip both: 0, 2 to 8, 10, 11.
  EXPECT_EQ(channels, (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 10, 11, 9, 1}));

  const Midi m = Decode(wb::score::WriteMidi(score));
  // Index 0 is the conductor and t0 to t9 take 1 to 10, which puts the drums at 11.
  const auto& drums = m.tracks[11];
  std::vector<std::pair<int, int>> controls;
  for (auto& e : drums) {
    if (e.status != 0xff) {
      // The low four bits of a channel event's status are its channel.
      EXPECT_EQ(e.status & 0x0f, 9);
    }
    if ((e.status & 0xf0) == 0xb0) controls.emplace_back(e.a, e.b);
  }
  // Controllers 7, 10 and 91 are volume, pan and reverb depth in the MIDI standard. The exact list
  // also shows that no controller is sent beyond those the track set.
  EXPECT_EQ(controls, (std::vector<std::pair<int, int>>{{7, 90}, {10, 20}, {91, 7}}));
  EXPECT_EQ(FindMeta(m.tracks[0], 0x51)->meta, (std::vector<uint8_t>{0x0f, 0x42, 0x40}));  // 1 s
  EXPECT_EQ(FindMeta(m.tracks[0], 0x58), nullptr);  // no time signature given
}

TEST(ScoreParse, DurationsInTicks) {
  // A quarter is 480 ticks. A dot adds half and a second dot a quarter: "/16.." is 120 + 60 + 30 =
  // 210. "+" adds two lengths: "/2+8" is 960 + 240. "t" takes two thirds: "/4.t" is 720 * 2 / 3 =
  // 480.
  const struct {
    const char* written;
    uint32_t ticks;
  } cases[] = {
      {"/1", 1920}, {"/2", 960},    {"/4", 480},    {"/8", 240},  {"/16", 120},  {"/32", 60},  {"/4.", 720},
      {"/8.", 360}, {"/16..", 210}, {"/2+8", 1200}, {"/8t", 160}, {"/4.t", 480}, {"/32t", 40}, {"/1+1", 3840},
  };
  for (const auto& c : cases) {
    const auto s = Parse(std::string("track a\na: C4") + c.written + " D4\n");
    ASSERT_EQ(s.tracks[0].notes.size(), 2u) << c.written;
    EXPECT_EQ(s.tracks[0].notes[0].end, c.ticks) << c.written;
    // a note without a duration takes the last one written
    EXPECT_EQ(s.tracks[0].length, 2 * c.ticks) << c.written;
  }
}

TEST(ScoreParse, PitchNamesAndOctaves) {
  // The key is 12 * (octave + 1) plus the letter's step plus its accidentals. The octave belongs
  // to the letter as written, so "B#3" is 48 + 11 + 1 = 60, the same key as C4, and "Cb4" is 59.
  // G9 is the highest key MIDI has.
  const struct {
    const char* name;
    int key;
  } cases[] = {{"C4", 60},  {"A4", 69},   {"F#3", 54},  {"Bb2", 46}, {"E#4", 65}, {"Cb4", 59},
               {"B#3", 60}, {"C##4", 62}, {"Dbb4", 60}, {"C0", 12},  {"G9", 127}};
  for (const auto& c : cases) {
    const auto s = Parse(std::string("track a\na: ") + c.name + "\n");
    EXPECT_EQ(s.tracks[0].notes.at(0).key, c.key) << c.name;
  }
}

std::vector<int> Keys(const wb::score::Track& t) {
  std::vector<int> k;
  for (auto& n : t.notes) k.push_back(n.key);
  return k;
}

TEST(ScoreParse, RepeatsPhrasesVelocityAndGate) {
  const auto s = Parse(
      "tempo 120\n"
      "time 2/4\n"
      "track a gate=50 velocity=40\n"
      "def rise: C4/8 D4 E4 F4\n"
      "a: |: C4/4 D4 :|3 | |: E4/8 |: F4 :| r :| | @rise | v100 @rise\n"
      "a: G4/2 |\n");
  // Bars of 2/4 are 960 ticks. The first repeat fills 3 * 960 = 2880, the nested one adds 8 * 240
  // = 1920, and the two phrases add 960 each, so the last line starts at 6720.
  const auto& t = s.tracks[0];
  EXPECT_EQ(Keys(t), (std::vector<int>{60, 62, 60, 62, 60, 62, 64, 65, 65, 64, 65,
                                       65, 60, 62, 64, 65, 60, 62, 64, 65, 67}));
  // The third pass of the first repeat: quarters, half of each sounding.
  EXPECT_EQ(t.notes[4].start, 1920u);
  // gate=50 halves how long the quarter sounds, 240 of its 480 ticks, without moving the start of
  // the next note.
  EXPECT_EQ(t.notes[4].end, 2160u);
  // Nested repeat: E F F and a rest twice, in eighths.
  EXPECT_EQ(t.notes[6].start, 2880u);
  // The second pass of the outer repeat begins after E, F, F and the rest. The rest yields no note
  // but does take its eighth.
  EXPECT_EQ(t.notes[9].start, 2880u + 4 * 240u);
  EXPECT_EQ(t.notes[11].start, 2880u + 6 * 240u);
  // Note 15 closes the first use of the phrase, at the track's own velocity; v100 applies from the
  // second use on.
  EXPECT_EQ(t.notes[15].velocity, 40);
  EXPECT_EQ(t.notes[16].velocity, 100);
  EXPECT_EQ(t.notes[20].velocity, 100);  // velocity carries on to the next line
  EXPECT_EQ(t.notes[20].start, 2880u + 8 * 240u + 8 * 240u);
  // The track's length counts the half note in full, all 960 ticks, although the gate silences its
  // second half.
  EXPECT_EQ(t.length, t.notes[20].start + 960u);
  // 7680 ticks are 16 quarters, and at tempo 120 a quarter lasts half a second: 8 seconds.
  EXPECT_DOUBLE_EQ(s.seconds(), t.length / 480.0 * 0.5);
}

TEST(ScoreParse, CommentsAndSharpsTellApart) {
  const auto s = Parse("# a comment line\ntrack a program=3 # the lead\na: F#4 C#5 # F4\n");
  // "#" straight after a letter is a sharp, while one after a space opens a comment, so the F4 at
  // the end of the line must not appear.
  EXPECT_EQ(Keys(s.tracks[0]), (std::vector<int>{66, 73}));
  // The parsed score keeps the program as written, counted from 1; the step down to MIDI's 0-based
  // number shows up in the written file.
  EXPECT_EQ(s.tracks[0].program, 3);
}

TEST(ScoreParse, MistakesNameTheirLineAndColumn) {
  const struct {
    const char* text;
    // Both count from 1. The place is where the mistake was made, not where it was noticed: a bad
    // phrase points at its def line, an unclosed repeat at its "|:". The sixteenth track fails at
    // its name because fifteen channels remain once 10 is set aside.
    int line, col;
    const char* says;
  } cases[] = {
      {"track a\na: C4 H4 D4\n", 2, 7, "unknown note name 'H4'"},
      {"track a\na: c4\n", 2, 4, "unknown note name 'c4'"},
      {"track a\na: Cx4\n", 2, 4, "unknown note name 'Cx4'"},
      {"track a\na: C/4\n", 2, 4, "needs an octave"},
      {"track a\na: G#9\n", 2, 4, "outside the MIDI range"},
      {"track a\na: C4/3\n", 2, 6, "bad duration '/3'"},
      {"track a\na: C4/\n", 2, 6, "bad duration"},
      {"track a\na: D4 C4/4x\n", 2, 9, "bad duration '/4x'"},
      {"track a\na: C4/8+\n", 2, 6, "bad duration"},
      {"track a\na: C4 |: D4 E4\na: F4\n", 2, 7, "repeat '|:' is never closed"},
      {"track a\na: |: C4 |: D4 :|\n", 2, 4, "repeat '|:' is never closed"},
      {"track a\na: C4 :| D4\n", 2, 7, "without a matching '|:'"},
      {"track a\na: C4 :|1\n", 2, 9, "2 to 64 times"},
      {"track a\na: [C4 E4\n", 2, 4, "chord '[' is never closed"},
      {"track a\na: [C4/4 E4]\n", 2, 5, "duration after ']'"},
      {"track a\na: [C4 r]\n", 2, 8, "only notes"},
      {"track a\na: []/4\n", 2, 4, "empty chord"},
      {"track a\na: C4 ]\n", 2, 7, "without a matching '['"},
      {"track a\na: v0 C4\n", 2, 4, "v1 to v127"},
      {"track a\na: @tune\n", 2, 4, "no phrase named 'tune'"},
      {"track a\nb: C4\n", 2, 1, "no track named 'b'"},
      {"tempo 400\n", 1, 7, "tempo must be"},
      {"tempo 90\n", 1, 1, "no tracks"},
      {"tempo 90\ntempo 80\n", 2, 1, "already set"},
      {"time 3-4\n", 1, 6, "time 3/4"},
      {"track a\ntrack a\n", 2, 7, "already declared"},
      {"track a progam=3\n", 1, 9, "unknown track key 'progam'"},
      {"track a program=0\n", 1, 17, "program must be"},
      {"track a\n\n  chord: C4\n", 3, 3, "no track named 'chord'"},
      {"track a\nplay C4\n", 2, 1, "unknown line 'play'"},
      {"track a\ntrack b\na: C4\n", 2, 7, "track 'b' has no notes"},
      {"time 3/4\ntrack a\na: C4/4 D4 E4 | F4/2 |\n", 3, 22, "bar line 960 ticks into a bar of 1440"},
      {"track a\ndef x: C4/9\na: @x\n", 2, 10, "bad duration"},
      {"track a\ntrack b\ntrack c\ntrack d\ntrack e\ntrack f\ntrack g\ntrack h\ntrack i\ntrack j\n"
       "track k\ntrack l\ntrack m\ntrack n\ntrack o\ntrack p\n"
       "a: C4\nb: C4\nc: C4\nd: C4\ne: C4\nf: C4\ng: C4\nh: C4\ni: C4\nj: C4\nk: C4\nl: C4\n"
       "m: C4\nn: C4\no: C4\np: C4\n",
       16, 7, "no MIDI channel left for track 'p'"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.text);
      // Reached when Parse returns normally, which is a failure for every row of the table.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScoreError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text << " -> " << e.what();
      EXPECT_EQ(e.column(), c.col) << c.text << " -> " << e.what();
      // The expected text is part of the message, so it is searched for instead of compared whole.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.text << " -> " << e.what();
    }
  }
}

TEST(ScoreParse, RunawayRepeatIsRefused) {
  std::string line = "a: ";
  // Eight nested repeats of 64 passes ask for 64^8 = 2^48 whole notes. Every count is legal by
  // itself, so the parser has to limit the total, and has to do so before it expands them into
  // memory.
  for (int i = 0; i < 8; ++i) line += "|: ";
  line += "C4/1 ";
  for (int i = 0; i < 8; ++i) line += ":|64 ";
  EXPECT_THROW(Parse("track a\n" + line + "\n"), ScoreError);
}

// Runs the real command as a separate process, so exit status, error text and output file are
// checked as a user would meet them.
struct ScoreTool : ::testing::Test {
  wbtest::TempDir dir;
  // Built from dir, which therefore has to be declared first.
  std::string in = dir.path() + "/song.score", out = dir.path() + "/song.mid";
  // Writes the score, runs the tool on it and fills err with all it printed to stderr. The result
  // is what std::system returned, with 0 taken as success.
  int Run(const std::string& score, std::string& err) {
    dir.Write("song.score", score);
    const std::string errFile = dir.path() + "/err.txt";
    // The paths are quoted so that a space in the temporary directory's name does not split an
    // argument.
    const std::string cmd =
        std::string("\"") + WB_SCORE2MIDI + "\" \"" + in + "\" \"" + out + "\" 2>\"" + errFile + "\"";
    const int rc = std::system(cmd.c_str());
    std::ifstream e(errFile);
    err.assign(std::istreambuf_iterator<char>(e), {});
    return rc;
  }
};

TEST_F(ScoreTool, BadScoreFailsWithFileLineAndColumn) {
  std::string err;
  EXPECT_NE(Run("tempo 90\ntrack a\na: C4 D4 |: E4\n", err), 0);
  // Compared whole: the message starts with the input path as given, and nothing else may be
  // printed.
  EXPECT_EQ(err, in + ":3:10: repeat '|:' is never closed\n");
  // A failed run must not leave a file that could pass for a finished song.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ScoreTool, GoodScoreWritesTheMidiFile) {
  std::string err;
  EXPECT_EQ(Run("tempo 90\ntrack a\na: C4 D4\n", err), 0) << err;
  std::ifstream f(out, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  // The file goes through the same independent decoder, which checks the chunk lengths and that no
  // bytes are left over.
  const Midi m = Decode(bytes);
  ASSERT_EQ(m.tracks.size(), 2u);
  EXPECT_EQ(Notes(m.tracks[1]),
            (std::vector<std::string>{"on 60 @0", "off 60 @480", "on 62 @480", "off 62 @960"}));
}

}  // namespace
