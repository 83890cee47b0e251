// Fuzz target: a line file of the package, read whole as lines.
#include "fuzz/fuzz_engine.hpp"
#include "platform/textfile.hpp"

// Reads the input back through ReadTextLines and aborts if the file is not found, a line keeps a
// line feed or the lines outgrow the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wbfuzz::FuzzEngine f;
  f.Put("local/fuzz.json", data, size);
  auto lines = wb::ReadTextLines("local/fuzz.json");
  if (!lines) wbfuzz::Finding("a line file in the package was not found");
  size_t total = 0;
  for (const std::string& line : *lines) {
    if (line.find('\n') != std::string::npos) wbfuzz::Finding("a line holds a line feed");
    // The 1 counts the line's feed, which the last line may lack: "a\nb" is 3 bytes, but its two
    // lines total 4, just within size + 1.
    total += line.size() + 1;
  }
  if (total > size + 1) wbfuzz::Finding("the lines hold more than the file");
  return 0;
}
