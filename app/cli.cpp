// Parsing the command line.
#include "app/cli.hpp"

#include <charconv>
#include <filesystem>

#include "platform/script.hpp"

namespace wb {

namespace {
// Turns the argument list into run options in one left-to-right pass, stopping at the first
// argument it can't accept and returning the message for it. Options with a value consume the
// following argument through two small helpers, and numbers go through a strict parser that must
// use the whole string. Results are written straight into the caller's struct as they are found,
// so after an error it may be partly filled and should not be used. A repeated option overwrites
// the earlier value.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // Both checks matter: "12abc" parses as 12 without an error code, but stops at the 'a', so the
  // end pointer rejects it. Empty, out-of-range and space-led input fail too.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}
}  // namespace

const char* UsageText() {
  return "usage: willbound [options]\n"
         "  (no options)         play in a window from the title scene\n"
         "  --scene N            start at build index N\n"
         "  --scene-file PATH    run one scene file\n"
         "  --headless           no window and no audio; every frame is 1/60 s of game time\n"
         "  --frames N           stop after N frames\n"
         "  --input FILE         scripted input: a line per change, FRAME NAME VALUE\n"
         "  --moves STRING       L R U D S C X A Z, wN waits N frames (see the README)\n"
         "  --seed N             seed of the random generator (default 0)\n"
         "  --dump FILE          write the state at the end of the run as JSON\n"
         "  --screenshot FILE    write the last frame as PNG\n"
         "  --hash-log FILE      write the state hash of every frame, a line each\n"
         "  --size WxH           screenshot and window size (default 1280x720)\n"
         "  --assets DIR         packaged files (default: found next to the program)\n"
         "  --data-dir DIR       settings folder (default: the user's data folder)\n"
         "  --touch              show the on-screen touch controls\n"
         "  --help, --version\n";
}

std::optional<std::string> ParseCommandLine(const std::vector<std::string>& args, CommandLine& out) {
  RunOptions& r = out.run;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advancing i here makes the loop skip the value. Whatever follows is taken, even another
    // option: "--dump --headless" names a file "--headless". The reference a still points at the
    // option, so messages name the right argument.
    auto value = [&](std::string& v) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return a + " needs a value";
      v = args[++i];
      return std::nullopt;
    };
    // An empty file name would be ignored as if the option were not given.
    auto file = [&](std::string& v) -> std::optional<std::string> {
      if (auto e = value(v)) return e;
      if (v.empty()) return a + ": the file name is empty";
      return std::nullopt;
    };
    std::string v;
    // Parsing goes on after this flag, so a bad argument later in the list still returns an error
    // instead of the help.
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--version") {
      out.version = true;
    } else if (a == "--headless") {
      r.headless = true;
    } else if (a == "--touch") {
      r.touch = true;
    } else if (a == "--scene") {
      if (auto e = value(v)) return e;
      if (!ParseNumber(v, r.sceneIndex) || r.sceneIndex < 0) return "--scene: '" + v + "' is not a build index";
    } else if (a == "--frames") {
      if (auto e = value(v)) return e;
      if (!ParseNumber(v, r.frames) || r.frames < 0) return "--frames: '" + v + "' is not a number of frames";
      // A count too large for the type of r.frames already failed above, with the other message.
      if (r.frames > kMaxRunFrames)
        return "--frames: " + v + " is past the longest run (" + std::to_string(kMaxRunFrames) + " frames)";
    } else if (a == "--seed") {
      if (auto e = value(v)) return e;
      if (!ParseNumber(v, r.seed)) return "--seed: '" + v + "' is not a whole number";
    } else if (a == "--size") {
      if (auto e = value(v)) return e;
      auto x = v.find('x');
      // The missing 'x' is tested first, so both substr calls have a real position. "1280x720"
      // splits at 4 into "1280" and "720"; "1280x720x2" fails because "720x2" is not wholly a
      // number.
      if (x == std::string::npos || !ParseNumber(v.substr(0, x), r.width) || !ParseNumber(v.substr(x + 1), r.height) ||
          r.width < 16 || r.height < 16 || r.width > 8192 || r.height > 8192)
        return "--size: '" + v + "' is not WIDTHxHEIGHT (16 to 8192)";
    } else if (a == "--scene-file") {
      if (auto e = file(r.sceneFile)) return e;
    } else if (a == "--input") {
      if (auto e = file(r.inputFile)) return e;
      // A malformed script is a bad argument, as for --moves; one that cannot be read is told
      // when the run starts, as a file that could not be loaded.
      std::error_code ec;
      // The ec overload returns false instead of throwing. The temporary script only checks the
      // syntax; its parsed content is dropped and just the path is kept.
      if (std::filesystem::is_regular_file(r.inputFile, ec))
        if (auto e = InputScript().ParseInputFile(r.inputFile)) return e;
    } else if (a == "--moves") {
      if (auto e = value(r.moves)) return e;
      // A bad script is a bad argument, told before anything loads.
      if (auto e = InputScript().ParseMoves(r.moves)) return e;
    } else if (a == "--dump") {
      if (auto e = file(r.dumpPath)) return e;
    } else if (a == "--hash-log") {
      if (auto e = file(r.hashLogPath)) return e;
    } else if (a == "--screenshot") {
      if (auto e = file(r.screenshotPath)) return e;
    } else if (a == "--assets") {
      // Unlike the file options, an empty value is accepted here and for --data-dir.
      if (auto e = value(r.assetsRoot)) return e;
    } else if (a == "--data-dir") {
      if (auto e = value(r.dataDir)) return e;
    } else {
      return "unknown argument '" + a + "' (see --help)";
    }
  }
  return std::nullopt;
}

}  // namespace wb
