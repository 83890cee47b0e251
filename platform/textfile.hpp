// Packaged text files read whole as lines.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// Lines of a UTF-8 text file of the assets, without their LF or CRLF; a leading slash
// resolves against the same root. Nothing (and one log line) when the file is missing.
std::optional<std::vector<std::string>> ReadTextLines(std::string_view path);
// The same, splitting text already in memory.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace wb
