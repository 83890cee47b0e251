// Parser of the text score format and its standard MIDI file writer.
#include "tools/score.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace wb::score {
namespace {

// A whole note is 1920 ticks, which makes the shortest plain duration, /32, 60 ticks.
constexpr uint32_t kWhole = 4 * kTicksPerQuarter;
// Past this a score is surely a runaway repeat, not music.
constexpr uint64_t kMaxTicks = uint64_t{kTicksPerQuarter} * 120 * 60 * 2;  // two hours at 120
// Counted per track. Single notes last at least 40 ticks (/32t), so they meet the tick limit
// first, at 172,800 notes; this limit is for chords, which add many notes without moving time.
constexpr size_t kMaxNotes = 2'000'000;

enum class Kind { Note, Rest, ChordOpen, ChordClose, Velocity, Bar, RepeatOpen, RepeatClose };

// Line and column are those of the place where the token was written. A token spliced in from a
// phrase keeps its position in the definition, so errors point there.
struct Token {
  Kind kind;
  int line = 0, col = 0;
  int value = 0;       // key, velocity or repeat count
  uint32_t ticks = 0;  // 0: the track's last duration
};

// The flat tokens become a tree of these, so that a repeat can be played by walking its body
// again.
struct Node {
  Token tok;
  std::vector<Token> chord = {};  // ChordClose: its notes
  std::vector<Node> body = {};    // RepeatOpen: what repeats, tok.value times
};

// A ':' is not a delimiter but '|' is: 'C4|' reads as a note and a bar, while a repeat's end needs
// a space before it, as in 'C4 :|'. Counting '\r' as space lets files with Windows line ends
// parse.
bool Delimiter(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '[' || c == ']' || c == '|'; }
bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// One line of the file, with the column of each byte kept for messages.
struct Line {
  std::string_view text;  // comment removed
  int number = 0;

  // Positions inside the parser count from 0, and the column reported counts from 1.
  [[noreturn]] void Fail(size_t pos, const std::string& msg) const {
    throw ScoreError(number, static_cast<int>(pos) + 1, msg);
  }
  std::string_view Word(size_t pos) const {
    size_t end = pos;
    while (end < text.size() && !Delimiter(text[end])) ++end;
    return text.substr(pos, end - pos);
  }
  size_t SkipSpace(size_t pos) const {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
    return pos;
  }
};

// The whole string has to be a number that fits an int. Empty text, trailing characters and
// overflow all give nullopt, so callers need a single test. A minus sign is accepted here and is
// left to the callers' range checks.
std::optional<int> ToInt(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

size_t Digits(std::string_view s, size_t pos) {
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  return pos;
}

// Reads "/4.", "/8t", "/2+8" at pos (which holds '/'); returns ticks and moves pos past it.
uint32_t ReadDuration(const Line& ln, size_t& pos) {
  const size_t start = pos;
  auto bad = [&]() {
    ln.Fail(start, "bad duration '" + std::string(ln.Word(start)) +
                       "': use /1 /2 /4 /8 /16 /32 with dots, 't' or '+' ties");
  };
  // Ties add up here, one turn of the loop for each part: /2+8 gives 960 + 240 = 1200 ticks.
  uint64_t total = 0;
  ++pos;  // '/'
  while (true) {
    const size_t end = Digits(ln.text, pos);
    auto value = ToInt(ln.text.substr(pos, end - pos));
    if (!value || (*value != 1 && *value != 2 && *value != 4 && *value != 8 && *value != 16 && *value != 32))
      bad();
    pos = end;
    // d dots make b * (2^(d+1) - 1) / 2^d
    const uint64_t base = kWhole / static_cast<uint32_t>(*value);
    uint64_t den = 1;
    // Three dots at most. A fourth is left unread and fails the check for trailing characters at
    // the end.
    while (pos < ln.text.size() && ln.text[pos] == '.' && den < 8) {
      den *= 2;
      ++pos;
    }
    // Numerator and denominator stay apart until the end so that nothing is rounded on the way.
    // For /4. the base is 480 and den is 2, so num is 480 * 3 = 1440 and the result 720 ticks.
    uint64_t num = base * (2 * den - 1);
    // A triplet note lasts two thirds of its plain length: /8t is 240 * 2 / 3 = 160 ticks.
    if (pos < ln.text.size() && ln.text[pos] == 't') {
      num *= 2;
      den *= 3;
      ++pos;
    }
    // Only whole ticks are accepted, since rounding would make bars drift. /32 with three dots is
    // 60 * 15 / 8 = 112.5 ticks and is refused.
    if (num % den != 0) ln.Fail(start, "duration '" + std::string(ln.Word(start)) + "' is too short");
    total += num / den;
    if (pos < ln.text.size() && ln.text[pos] == '+') {
      ++pos;
      continue;
    }
    break;
  }
  if (pos < ln.text.size() && !Delimiter(ln.text[pos])) bad();
  return static_cast<uint32_t>(total);
}

class Parser {
 public:
  // Works in two passes. Every line is first read into settings, phrases and per-track tokens;
  // only then are channels assigned and notes timed. The tempo and time lines may therefore stand
  // anywhere, even below the notes they govern.
  Score Run(std::string_view text) {
    size_t begin = 0;
    int number = 0;
    while (begin <= text.size()) {
      size_t end = text.find('\n', begin);
      if (end == std::string_view::npos) end = text.size();
      Line ln{StripComment(text.substr(begin, end - begin)), ++number};
      Directive(ln);
      if (end == text.size()) break;
      begin = end + 1;
    }
    Score score;
    score.tempo = tempo_.value_or(120);
    score.beatsPerBar = beats_;
    score.beatUnit = unit_;
    // Must be set before Emit, which checks bar lines against it. 3/4 gives 3 * 480 = 1440 ticks
    // and 6/8 gives 6 * 240 = 1440; 0 turns the check off.
    barTicks_ = beats_ ? static_cast<uint32_t>(beats_) * (kWhole / static_cast<uint32_t>(unit_)) : 0;
    if (tracks_.empty()) throw ScoreError(1, 1, "the score has no tracks: declare one with 'track NAME'");
    AssignChannels();
    for (auto& t : tracks_) {
      if (t.tokens.empty()) throw ScoreError(t.line, t.col, "track '" + t.track.name + "' has no notes");
      size_t i = 0;
      auto nodes = Build(t.tokens, i, nullptr);
      Emit(t, nodes);
      // Emit leaves tick_ at the end of the track, so rests after the last note count towards its
      // length. The cast cannot overflow because Advance stops at kMaxTicks.
      t.track.length = static_cast<uint32_t>(tick_);
      score.tracks.push_back(std::move(t.track));
    }
    return score;
  }

 private:
  // Tokens gather here over all the lines of a track and are grouped only at the end, which is why
  // a chord or a repeat may run on from one line to the next. The position is kept for errors
  // found after reading.
  struct Pending {
    Track track;
    int line = 0, col = 0;
    bool autoChannel = true;
    std::vector<Token> tokens;
  };

  // Channels are handed out once every track is declared, so that none given automatically
  // lands on one a later track asked for; 10 (index 9) is the drums'.
  void AssignChannels() {
    bool taken[16] = {};
    // This bars channel 10 from automatic choice only; a track may still ask for it, and several
    // tracks may ask for the same channel.
    taken[9] = true;
    for (auto& t : tracks_)
      if (!t.autoChannel) taken[t.track.channel] = true;
    // One upward sweep is enough, as everything below next is already taken. If the second of
    // three tracks asks for channel 1, the first gets index 1 and the third index 2.
    int next = 0;
    for (auto& t : tracks_) {
      if (!t.autoChannel) continue;
      while (next < 16 && taken[next]) ++next;
      if (next == 16)
        throw ScoreError(t.line, t.col, "no MIDI channel left for track '" + t.track.name + "'");
      t.track.channel = next++;
    }
  }

  // A '#' inside a word is a sharp and stays. Cutting only the tail leaves the columns of the
  // remaining text unchanged.
  static std::string_view StripComment(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
    return s;
  }

  void Directive(const Line& ln) {
    size_t pos = ln.SkipSpace(0);
    if (pos >= ln.text.size()) return;
    size_t end = pos;
    while (end < ln.text.size() && ln.text[end] != ' ' && ln.text[end] != '\t' && ln.text[end] != ':') ++end;
    const std::string word(ln.text.substr(pos, end - pos));
    const bool colon = end < ln.text.size() && ln.text[end] == ':';
    // The colon form is tested before the keywords, so a track may even be named 'tempo' and
    // written as 'tempo:'.
    if (colon) {  // NAME: notes
      auto it = std::find_if(tracks_.begin(), tracks_.end(),
                             [&](const Pending& p) { return p.track.name == word; });
      if (it == tracks_.end())
        ln.Fail(pos, "no track named '" + word + "' (declare it with 'track " + word + "')");
      // Lex appends, so each further line of a track continues where the last one stopped.
      Lex(ln, end + 1, it->tokens);
    } else if (word == "tempo") {
      if (tempo_) ln.Fail(pos, "tempo is already set");
      tempo_ = Number(ln, end, 20, 300, "tempo", true);
    } else if (word == "time") {
      ReadTime(ln, ln.SkipSpace(end));
    } else if (word == "track") {
      DeclareTrack(ln, ln.SkipSpace(end));
    } else if (word == "def") {
      size_t at = ln.SkipSpace(end);
      size_t nameEnd = at;
      while (nameEnd < ln.text.size() && NameChar(ln.text[nameEnd])) ++nameEnd;
      if (nameEnd == at || nameEnd >= ln.text.size() || ln.text[nameEnd] != ':')
        ln.Fail(at, "write a phrase as 'def NAME: notes'");
      const std::string name(ln.text.substr(at, nameEnd - at));
      if (phrases_.count(name)) ln.Fail(at, "phrase '" + name + "' is already defined");
      // The phrase is stored only after its notes are read, so it cannot refer to itself. Phrases
      // it uses are copied in at once, which keeps every stored phrase a flat list.
      std::vector<Token> tokens;
      Lex(ln, nameEnd + 1, tokens);
      phrases_[name] = std::move(tokens);
    } else {
      ln.Fail(pos, "unknown line '" + word + "': expected tempo, time, track, def or 'NAME:'");
    }
  }

  // A whole number at pos; `alone` demands that nothing follows it on the line.
  static int Number(const Line& ln, size_t& pos, int lo, int hi, const std::string& what, bool alone) {
    pos = ln.SkipSpace(pos);
    const size_t end = Digits(ln.text, pos);
    auto v = ToInt(ln.text.substr(pos, end - pos));
    if (!v || *v < lo || *v > hi || (end < ln.text.size() && !Delimiter(ln.text[end])))
      ln.Fail(pos, what + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    // Leaves pos on the next word, where DeclareTrack looks for its next key.
    pos = ln.SkipSpace(end);
    if (alone && pos < ln.text.size()) ln.Fail(pos, "unexpected '" + std::string(ln.Word(pos)) + "'");
    return *v;
  }

  void ReadTime(const Line& ln, size_t pos) {
    if (beats_) ln.Fail(pos, "time is already set");
    const size_t slash = ln.text.find('/', pos);
    // Without a slash this converts an empty string and yields nullopt, so a missing slash ends in
    // the same message as a bad number. Spaces around the slash are refused too.
    auto n = ToInt(ln.text.substr(pos, slash == std::string_view::npos ? 0 : slash - pos));
    std::optional<int> d;
    if (slash != std::string_view::npos) {
      size_t end = Digits(ln.text, slash + 1);
      d = ToInt(ln.text.substr(slash + 1, end - slash - 1));
      if (ln.SkipSpace(end) != ln.text.size()) d.reset();
    }
    if (!n || !d || *n < 1 || *n > 32 || (*d != 1 && *d != 2 && *d != 4 && *d != 8 && *d != 16))
      ln.Fail(pos, "write the time signature as 'time 3/4'");
    // The count is at least 1, so a nonzero beats_ also serves as the mark that the time has been
    // set.
    beats_ = *n;
    unit_ = *d;
  }

  void DeclareTrack(const Line& ln, size_t pos) {
    size_t end = pos;
    while (end < ln.text.size() && NameChar(ln.text[end])) ++end;
    if (end == pos) ln.Fail(pos, "write a track as 'track NAME program=N ...'");
    Pending p;
    p.track.name = std::string(ln.text.substr(pos, end - pos));
    p.line = ln.number;
    p.col = static_cast<int>(pos) + 1;
    for (auto& t : tracks_)
      if (t.track.name == p.track.name) ln.Fail(pos, "track '" + p.track.name + "' is already declared");
    pos = ln.SkipSpace(end);
    while (pos < ln.text.size()) {
      const size_t eq = ln.text.find('=', pos);
      const size_t wordEnd = ln.text.find_first_of(" \t\r", pos);
      // An '=' beyond the end of this word belongs to a later one, so this word is not a key=value
      // pair. With no space left wordEnd is npos, which is larger than any position found.
      if (eq == std::string_view::npos || eq > wordEnd)
        ln.Fail(pos, "expected key=value, found '" + std::string(ln.Word(pos)) + "'");
      const std::string key(ln.text.substr(pos, eq - pos));
      size_t at = eq + 1;
      auto value = [&](int lo, int hi) { return Number(ln, at, lo, hi, key, false); };
      if (key == "program")
        p.track.program = value(1, 128);
      else if (key == "channel") {
        // Written as 1-16 but held as 0-15, the form WriteMidi puts into the status bytes.
        // Clearing autoChannel keeps AssignChannels from replacing the choice.
        p.track.channel = value(1, 16) - 1;
        p.autoChannel = false;
      } else if (key == "volume")
        p.track.volume = value(0, 127);
      else if (key == "pan")
        p.track.pan = value(0, 127);
      else if (key == "reverb")
        p.track.reverb = value(0, 127);
      else if (key == "velocity")
        p.track.velocity = value(1, 127);
      else if (key == "gate")
        p.track.gate = value(1, 100);
      else
        ln.Fail(pos,
                "unknown track key '" + key + "': program, channel, volume, pan, reverb, velocity, gate");
      pos = at;
    }
    tracks_.push_back(std::move(p));
  }

  // Checks the spelling of each token but not its pairing: brackets and repeats are matched later
  // by Build. The order of the branches matters, since '|:' has to be tried before a plain '|'.
  void Lex(const Line& ln, size_t pos, std::vector<Token>& out) {
    const std::string_view s = ln.text;
    // Looking past the end gives '\0', which matches no test below, so the branches can peek ahead
    // without checking the length.
    auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
    while ((pos = ln.SkipSpace(pos)) < s.size()) {
      Token t{Kind::Bar, ln.number, static_cast<int>(pos) + 1};
      const char c = s[pos];
      if (c == '[') {
        t.kind = Kind::ChordOpen;
        ++pos;
      } else if (c == ']') {
        t.kind = Kind::ChordClose;
        ++pos;
        if (at(pos) == '/')
          t.ticks = ReadDuration(ln, pos);
        else if (pos < s.size() && !Delimiter(s[pos]))
          ln.Fail(pos, "expected a duration after ']', as in ]/4");
      } else if (c == '|' && at(pos + 1) == ':') {
        t.kind = Kind::RepeatOpen;
        pos += 2;
      } else if (c == '|') {
        t.kind = Kind::Bar;
        ++pos;
      } else if (c == ':' && at(pos + 1) == '|') {
        t.kind = Kind::RepeatClose;
        pos += 2;
        t.value = 2;
        // The count must touch the sign. In ':| 3' the repeat plays twice and the 3 is then read
        // as a note and refused.
        if (at(pos) >= '0' && at(pos) <= '9') {
          const size_t end = Digits(s, pos);
          auto n = ToInt(s.substr(pos, end - pos));
          if (!n || *n < 2 || *n > 64) ln.Fail(pos, "a repeat plays 2 to 64 times");
          t.value = *n;
          pos = end;
        }
        if (pos < s.size() && !Delimiter(s[pos]))
          ln.Fail(pos, "unexpected '" + std::string(ln.Word(pos)) + "' after ':|'");
      } else if (c == 'v' && at(pos + 1) >= '0' && at(pos + 1) <= '9') {
        t.kind = Kind::Velocity;
        const size_t end = Digits(s, pos + 1);
        auto v = ToInt(s.substr(pos + 1, end - pos - 1));
        if (!v || *v < 1 || *v > 127 || (end < s.size() && !Delimiter(s[end])))
          ln.Fail(pos, "velocity '" + std::string(ln.Word(pos)) + "' must be v1 to v127");
        t.value = *v;
        pos = end;
      } else if (c == 'r' && (pos + 1 >= s.size() || Delimiter(s[pos + 1]) || s[pos + 1] == '/')) {
        t.kind = Kind::Rest;
        ++pos;
        if (at(pos) == '/') t.ticks = ReadDuration(ln, pos);
      } else if (c == '@') {
        size_t end = pos + 1;
        while (end < s.size() && NameChar(s[end])) ++end;
        const std::string name(s.substr(pos + 1, end - pos - 1));
        auto it = phrases_.find(name);
        if (it == phrases_.end())
          ln.Fail(pos, "no phrase named '" + name + "' (define it above with 'def " + name + ":')");
        if (end < s.size() && !Delimiter(s[end]))
          ln.Fail(end, "unexpected '" + std::string(ln.Word(end)) + "'");
        // The copy is by tokens, not by finished notes, so a note without a duration takes the
        // last one in force where the phrase is used.
        out.insert(out.end(), it->second.begin(), it->second.end());
        pos = end;
        continue;
      } else {
        t.kind = Kind::Note;
        t.value = ReadPitch(ln, pos);
        if (at(pos) == '/') t.ticks = ReadDuration(ln, pos);
      }
      out.push_back(t);
    }
  }

  // A pitch such as C4, F#3 or Bb2 at pos; returns its MIDI key.
  static int ReadPitch(const Line& ln, size_t& pos) {
    // Semitones above C, indexed by letter from A, because octaves are counted from C.
    static constexpr int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const size_t start = pos;
    const std::string word(ln.Word(start).substr(0, ln.Word(start).find('/')));
    const char letter = ln.text[pos];
    if (letter < 'A' || letter > 'G') ln.Fail(start, "unknown note name '" + word + "'");
    int key = kSteps[letter - 'A'];
    ++pos;
    while (pos < ln.text.size() && (ln.text[pos] == '#' || ln.text[pos] == 'b'))
      key += ln.text[pos++] == '#' ? 1 : -1;
    if (pos >= ln.text.size() || ln.text[pos] < '0' || ln.text[pos] > '9') {
      if (pos >= ln.text.size() || Delimiter(ln.text[pos]) || ln.text[pos] == '/')
        ln.Fail(start, "note '" + word + "' needs an octave, as in C4");
      ln.Fail(start, "unknown note name '" + word + "'");
    }
    // C4 gives 0 + 12 * 5 = 60 and Bb2 gives 11 - 1 + 36 = 46. Just one octave digit is read, so
    // C10 fails on the character after it.
    key += 12 * (ln.text[pos++] - '0' + 1);
    if (pos < ln.text.size() && !Delimiter(ln.text[pos]) && ln.text[pos] != '/')
      ln.Fail(start, "unknown note name '" + word + "'");
    if (key < 0 || key > 127) ln.Fail(start, "note '" + word + "' is outside the MIDI range C-1 to G9");
    return key;
  }

  [[noreturn]] static void Fail(const Token& t, const std::string& msg) {
    throw ScoreError(t.line, t.col, msg);
  }

  // Groups the tokens into chords and repeats; `open` is the '|:' being closed, if any.
  std::vector<Node> Build(const std::vector<Token>& toks, size_t& i, const Token* open,
                          int* count = nullptr) {
    // The recursion shares i: a call for a repeat's body returns just past its ':|', and the
    // caller goes on from there.
    std::vector<Node> out;
    while (i < toks.size()) {
      const Token& t = toks[i++];
      switch (t.kind) {
        case Kind::RepeatOpen: {
          Node n{t};
          // The play count stands at the closing sign, so the inner call writes it back into this
          // node. Both open and count are passed here, hence a non-null open means that count can
          // be written.
          n.body = Build(toks, i, &t, &n.tok.value);
          out.push_back(std::move(n));
          break;
        }
        case Kind::RepeatClose:
          if (!open) Fail(t, "':|' without a matching '|:'");
          *count = t.value;
          return out;
        case Kind::ChordOpen: {
          Node n{t};
          while (true) {
            if (i >= toks.size()) Fail(t, "chord '[' is never closed");
            const Token& c = toks[i++];
            if (c.kind == Kind::ChordClose) {
              if (n.chord.empty()) Fail(t, "empty chord");
              // A finished chord goes on as ChordClose with the duration found after ']', but
              // keeps the position of '[' for messages.
              n.tok.kind = Kind::ChordClose;
              n.tok.ticks = c.ticks;
              break;
            }
            if (c.kind != Kind::Note) Fail(c, "only notes go inside a chord");
            if (c.ticks) Fail(c, "put the chord's duration after ']', as in [C4 E4]/2");
            // Compared by key, so C#4 and Db4, both 61, count as the same note.
            for (auto& other : n.chord)
              if (other.value == c.value) Fail(c, "the same note twice in a chord");
            n.chord.push_back(c);
          }
          out.push_back(std::move(n));
          break;
        }
        case Kind::ChordClose:
          Fail(t, "']' without a matching '['");
        default:
          out.push_back(Node{t});
      }
    }
    if (open) Fail(*open, "repeat '|:' is never closed");
    return out;
  }

  // Every track starts again at tick 0 with a quarter as its duration and its own velocity;
  // nothing carries over from the track before.
  void Emit(Pending& p, const std::vector<Node>& nodes) {
    tick_ = 0;
    last_ = kTicksPerQuarter;
    velocity_ = p.track.velocity;
    EmitNodes(p.track, nodes);
  }

  void EmitNodes(Track& tr, const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
      const Token& t = n.tok;
      switch (t.kind) {
        case Kind::Velocity:
          velocity_ = t.value;
          break;
        case Kind::Bar:
          // In 3/4 a bar line passes at ticks 0, 1440, 2880 and so on. Only the position is
          // tested, so a bar line may be left out or written twice.
          if (barTicks_ && tick_ % barTicks_ != 0)
            Fail(t, "bar line " + std::to_string(tick_ % barTicks_) + " ticks into a bar of " +
                        std::to_string(barTicks_) + " (" + std::to_string(kTicksPerQuarter) + " a quarter)");
          break;
        case Kind::RepeatOpen:
          // Velocity and last duration run on from one pass into the next. In '|: C4 D4/8 :|' C4
          // can be a quarter the first time and is an eighth the second.
          for (int k = 0; k < t.value; ++k) EmitNodes(tr, n.body);
          break;
        case Kind::Rest:
          Advance(t);
          break;
        case Kind::Note:
        case Kind::ChordClose: {
          const uint64_t start = tick_;
          const uint32_t d = Advance(t);
          // The gate shortens the sound but not the step to the next note: 240 ticks at gate 50
          // sound for 120. The minimum of 1 keeps a note from ending at the tick it starts on.
          const uint32_t sounding = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{d} * tr.gate / 100));
          auto add = [&](int key) {
            if (tr.notes.size() >= kMaxNotes) Fail(t, "too many notes");
            tr.notes.push_back(Note{static_cast<uint32_t>(start), static_cast<uint32_t>(start + sounding),
                                    static_cast<uint8_t>(key), static_cast<uint8_t>(velocity_)});
          };
          if (t.kind == Kind::Note)
            add(t.value);
          else
            for (auto& c : n.chord) add(c.value);
          break;
        }
        default:
          break;
      }
    }
  }

  // Notes, chords and rests all pass through here, so a rest also sets the duration that later
  // notes inherit: after r/8 a bare C4 is an eighth.
  uint32_t Advance(const Token& t) {
    if (t.ticks) last_ = t.ticks;
    tick_ += last_;
    if (tick_ > kMaxTicks) Fail(t, "the score is too long (a runaway repeat?)");
    return last_;
  }

  std::optional<int> tempo_;
  int beats_ = 0, unit_ = 0;
  std::vector<Pending> tracks_;
  std::map<std::string, std::vector<Token>> phrases_;
  uint32_t barTicks_ = 0;
  uint64_t tick_ = 0;
  uint32_t last_ = kTicksPerQuarter;
  int velocity_ = 80;
};

// MIDI's variable-length number: seven bits a byte, highest group first, with the top bit set on
// all but the last. 480 becomes 0x83 0x60. Groups are produced lowest first, hence the buffer read
// backwards; 32 bits need at most five.
void Vlq(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t buf[5];
  int n = 0;
  buf[n++] = v & 0x7f;
  while (v >>= 7) buf[n++] = static_cast<uint8_t>(0x80 | (v & 0x7f));
  while (n) out.push_back(buf[--n]);
}

void Be(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The bytes hold no time; Chunk works out the gap from the event before once all are sorted.
struct Event {
  uint32_t tick;
  int order;  // note-offs before note-ons at the same tick, so a repeated key sounds again
  std::vector<uint8_t> bytes;
};

void Chunk(std::vector<uint8_t>& file, std::vector<Event> events, uint32_t endTick) {
  // Stability keeps events with equal tick and order as they were added, so a track's name and
  // controller settings stay in sequence.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::vector<uint8_t> data;
  uint32_t now = 0;
  for (auto& e : events) {
    Vlq(data, e.tick - now);
    now = e.tick;
    data.insert(data.end(), e.bytes.begin(), e.bytes.end());
  }
  // The end mark waits until endTick, which preserves a closing rest. The max prevents the
  // unsigned subtraction from wrapping if an event lies later than endTick.
  Vlq(data, std::max(endTick, now) - now);
  data.insert(data.end(), {0xff, 0x2f, 0x00});
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  // The length precedes the data in the file, so the data is built separately first.
  Be(file, static_cast<uint32_t>(data.size()), 4);
  file.insert(file.end(), data.begin(), data.end());
}

std::vector<uint8_t> Meta(uint8_t type, std::vector<uint8_t> payload) {
  std::vector<uint8_t> b{0xff, type};
  Vlq(b, static_cast<uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

}  // namespace

uint32_t Score::length() const {
  uint32_t n = 0;
  for (auto& t : tracks) n = std::max(n, t.length);
  return n;
}

// 1440 ticks at tempo 120 are 3 quarters, or 1.5 seconds.
double Score::seconds() const { return length() / static_cast<double>(kTicksPerQuarter) * 60.0 / tempo; }

Score Parse(std::string_view text) { return Parser().Run(text); }

std::vector<uint8_t> WriteMidi(const Score& score) {
  std::vector<uint8_t> file{'M', 'T', 'h', 'd'};
  Be(file, 6, 4);
  Be(file, 1, 2);
  // One more than the score's tracks, for the conductor track written first.
  Be(file, static_cast<uint32_t>(score.tracks.size() + 1), 2);
  Be(file, kTicksPerQuarter, 2);

  std::vector<Event> conductor;
  std::vector<uint8_t> tempo;
  // MIDI states tempo as microseconds per quarter: 84 gives 714285. The slowest tempo Parse
  // accepts, 20, gives 3,000,000, which fits the three bytes. A score built by hand needs a tempo
  // above 0.
  Be(tempo, static_cast<uint32_t>(60'000'000 / score.tempo), 3);
  conductor.push_back({0, 0, Meta(0x51, tempo)});
  if (score.beatsPerBar) {
    // The beat unit is stored as a power of two, so 8 is written as 3.
    uint8_t log2 = 0;
    while ((1 << log2) < score.beatUnit) ++log2;
    conductor.push_back({0, 0, Meta(0x58, {static_cast<uint8_t>(score.beatsPerBar), log2, 24, 8})});
  }
  Chunk(file, conductor, score.length());

  for (const Track& t : score.tracks) {
    const auto ch = static_cast<uint8_t>(t.channel);
    std::vector<Event> ev;
    ev.push_back({0, 0, Meta(0x03, std::vector<uint8_t>(t.name.begin(), t.name.end()))});
    // Order 0 puts the settings ahead of any note at tick 0, so the first note already sounds with
    // the right program and volume.
    ev.push_back({0, 0, {static_cast<uint8_t>(0xb0 | ch), 7, static_cast<uint8_t>(t.volume)}});
    ev.push_back({0, 0, {static_cast<uint8_t>(0xb0 | ch), 10, static_cast<uint8_t>(t.pan)}});
    ev.push_back({0, 0, {static_cast<uint8_t>(0xb0 | ch), 91, static_cast<uint8_t>(t.reverb)}});
    ev.push_back({0, 0, {static_cast<uint8_t>(0xc0 | ch), static_cast<uint8_t>(t.program - 1)}});
    for (const Note& n : t.notes) {
      ev.push_back({n.start, 2, {static_cast<uint8_t>(0x90 | ch), n.key, n.velocity}});
      ev.push_back({n.end, 1, {static_cast<uint8_t>(0x80 | ch), n.key, 64}});
    }
    Chunk(file, std::move(ev), t.length);
  }
  return file;
}

}  // namespace wb::score
