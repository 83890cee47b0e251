// Reading packaged text files as lines.
#include "platform/textfile.hpp"

#include "platform/asset_files.hpp"
#include "platform/engine.hpp"

namespace wb {

// Cuts text at each LF into lines that own their characters; an asset is first read whole, then
// cut the same way.
std::vector<std::string> SplitLines(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
  std::vector<std::string> lines;
  size_t start = 0;
  // A final LF adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// An empty file yields an empty list, so callers can tell it from a missing one, which yields
// nullopt.
std::optional<std::vector<std::string>> ReadTextLines(std::string_view path) {
  Engine& e = Engine::Current();
  std::optional<std::string> text = e.assets().Read(path);
  if (!text) {
    e.Log("text file '" + std::string(path) + "' is missing (" + e.assets().Where(path) + ")");
    return std::nullopt;
  }
  return SplitLines(*text);
}

}  // namespace wb
