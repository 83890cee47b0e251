// Messages by object name, with each unknown address told once.
#include "platform/message.hpp"

namespace wb {

// Resolves the name on every send, so earlier failures affect only the logging, not the delivery.
WB_SYSTEM(Messages, 2)

bool Messages::SendTo(std::string_view name, std::string_view op, const OpArgs& args) {
  GameObject* target = engine_.world().Find(name);
  if (target && target->SendMessage(op, args)) return true;
  // The newline separates the parts: "ab" with "c" and "a" with "bc" get different keys.
  std::string key = std::string(name) + "\n" + std::string(op);
  if (told_.insert(key).second) {
    if (!target)
      engine_.Log("message " + std::string(op) + ": no object named \"" + std::string(name) + "\" in the scene");
    else
      engine_.Log("message " + std::string(op) + ": object \"" + std::string(name) + "\" has no such operation");
  }
  return false;
}

}  // namespace wb
