// Messages addressed to a scene object by its name: the way answers from outside the game get in.
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "platform/engine.hpp"

namespace wb {

// Delivers an operation call to the active object called `name` (a name or a path, as
// World::Find takes it). A name that matches no object is logged the first time only, so a
// sender that keeps calling cannot flood the log; a matching object without the operation is
// logged the same way. False when nothing took the call.
class Messages : public System {
 public:
  explicit Messages(Engine& e) : engine_(e) {}
  bool SendTo(std::string_view name, std::string_view op, const OpArgs& args = {});
  static Messages& Of(Engine& e) { return e.Service<Messages>(); }

 private:
  Engine& engine_;
  std::set<std::string, std::less<>> told_;
};

}  // namespace wb
