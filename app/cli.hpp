// The command line of the willbound executable.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/runner.hpp"

namespace wb {

struct CommandLine {
  RunOptions run;
  bool help = false, version = false;
};

// Parses argv; the error names the argument at fault.
std::optional<std::string> ParseCommandLine(const std::vector<std::string>& args, CommandLine& out);
const char* UsageText();

}  // namespace wb
