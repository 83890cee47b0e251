// Fuzz target: --moves strings and --input files; a script that parses is also played a while.
#include <fstream>

#include "fuzz/fuzz_engine.hpp"
#include "platform/input.hpp"
#include "platform/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wbfuzz::FuzzEngine f;
  if (size == 0) return 0;
  // The first byte picks the form, the rest is the script.
  const bool asFile = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  wb::InputScript script;
  std::optional<std::string> error;
  if (asFile) {
    const std::string path = (f.data / "input.txt").string();
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    error = script.ParseInputFile(path);
  } else {
    error = script.ParseMoves(text);
  }
  if (error) {
    if (error->empty()) wbfuzz::Finding("a script was refused with no message");
    return 0;
  }
  wb::Input& input = f.engine->Service<wb::Input>();
  for (uint64_t frame = 1; frame <= 64 && !script.Finished(); ++frame) script.Apply(input, frame);
  return 0;
}
