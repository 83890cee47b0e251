// The game's calls into the host application (adverts and pages on Android).
#pragma once

namespace wb {

// Fire-and-forget calls at fixed moments of play. On desktop there is no host application,
// so they do nothing; the Android bridge fills them in.
class ADManager {
 public:
  static void ShowDie();
  static void ShowCtrl();
};

}  // namespace wb
