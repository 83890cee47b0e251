// score2midi: turns a text score (format in tools/score.hpp) into a standard MIDI file.
//
//   score2midi IN.score OUT.mid [--seconds]
//
// A bad score prints "IN:line:col: message" and exits 1 without writing OUT; --seconds
// prints the score's length, which the music build uses to cut the rendered audio.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/score.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--seconds")) {
    std::cerr << "usage: score2midi IN.score OUT.mid [--seconds]\n";
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    std::cerr << in << ": cannot open the score\n";
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();

  wb::score::Score score;
  try {
    score = wb::score::Parse(text.str());
  } catch (const wb::score::ScoreError& e) {
    std::cerr << in << ":" << e.line() << ":" << e.column() << ": " << e.what() << "\n";
    return 1;
  }
  const auto bytes = wb::score::WriteMidi(score);
  const std::string tmp = out + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!o.flush()) {
      std::cerr << out << ": cannot write the MIDI file\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::cerr << out << ": cannot write the MIDI file\n";
    std::remove(tmp.c_str());
    return 1;
  }
  if (argc == 4) std::cout << score.seconds() << "\n";
  return 0;
}
