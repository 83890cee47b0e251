// The game's calls into the host application (adverts and pages on Android).
#pragma once
#include <string>

#include "platform/engine.hpp"

namespace wb {

// Fire-and-forget calls at fixed moments of play. Each writes the host method's name to the
// log, calls it on the running engine's host (host/host.hpp), then logs that it went through;
// a call the host could not take is not logged as gone through, and ShowAD answers false.
// Placed in a scene, the object lives on across scene loads.
class ADManager : public Behaviour {
  WB_BEHAVIOUR(ADManager, Behaviour)
 public:
  void Start() override;

  static bool ShowAD(const std::string& str);
  static bool ShowAD(const std::string& str, const std::string& arg);

  static void ShowYS();
  static void ShowCtrl();
  static void ShowPause();
  static void ShowStartGame();
  static void ShowDie();
  // A rewarded video; `str` and `str1` name who takes the reward, which the host must know.
  static void ShowVideo(const std::string& name, const std::string& str, const std::string& str1);
  static void ShowVideo(const std::string& name, const std::string& str, const std::string& str1, const std::string& arg);
  static void ExitGame();
};

}  // namespace wb
