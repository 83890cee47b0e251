// The rules of the build list while scenes are missing: stand-ins hold the fixed indexes.
//
// A scene stands at the index the game's code jumps to (the title 0, a new game 1, the chapter
// select's entries at 2 to 9, 15 and 20), and the list has no holes, so an index whose scene is
// not built yet holds a stand-in: a short passage whose dialogue only leads on to the next
// index. The last scene leads back to the title and to nothing past the end. The rules:
// - every entry loads;
// - indexes 0 and 1 are real scenes;
// - every chapter select index short of the last holds the file the select names for it, or a stand-in;
// - every goal of a stand-in, read from its first step, ends only in leading on (outcome 104);
// - the last scene is no stand-in, some goal of it leads to the title (102), and none wins or leads on.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

// Checks the build list `e` holds, named `listName` in the messages, by loading each of its
// scenes in `e` (the title first, for the select's files). One message per fault, naming the
// list, the index and the file; none when the list keeps the rules.
std::vector<std::string> CheckBuildList(Engine& e, const std::string& listName);

}  // namespace wb
