// Host calls with their log lines, on whichever host the running engine has.
#include "host/ad_manager.hpp"

#include "host/host.hpp"

namespace wb {

// Passes calls by name to the running engine's host. The named calls go through ShowAD, which logs
// the method before calling it, so a refused call still leaves its name in the log; the success
// line is written only when the host returns true.
WB_REGISTER(ADManager)

namespace {
// The host is looked up on each call, so one swapped in through HostBridge::Use serves the very
// next call.
bool Call(const std::string& method, std::vector<std::string> args) {
  Engine& e = Engine::Current();
  return HostBridge::Of(e).host().Call(method, args);
}
}  // namespace

void ADManager::Start() {
  gameObject().world().DontDestroyOnLoad(&gameObject());
  Log("不可删除单例广告类生成完毕");
}

bool ADManager::ShowAD(const std::string& str) {
  Log(str);
  return Call(str, {});
}

bool ADManager::ShowAD(const std::string& str, const std::string& arg) {
  Log(str);
  return Call(str, {arg});
}

void ADManager::ShowYS() {
  if (ShowAD("ShowYS")) Log("原生调用成功");
}

void ADManager::ShowCtrl() {
  if (ShowAD("ShowCtrl")) Log("ShowCtrl调用成功");
}

void ADManager::ShowPause() {
  if (ShowAD("ShowPause")) Log("ShowPause调用成功");
}

void ADManager::ShowStartGame() {
  if (ShowAD("ShowStartGame")) Log("ShowStartGame调用成功");
}

void ADManager::ShowDie() {
  if (ShowAD("ShowDie")) Log("ShowDie调用成功");
}

// The unnamed texts are not passed on: the host gets an empty argument list here, and `arg` alone
// in the overload below.
void ADManager::ShowVideo(const std::string& name, const std::string&, const std::string&) {
  if (ShowAD(name)) Log(name + "激励调用成功");
}

void ADManager::ShowVideo(const std::string& name, const std::string&, const std::string&, const std::string& arg) {
  if (ShowAD(name, arg)) Log(name + "激励调用成功");
}

void ADManager::ExitGame() {
  if (ShowAD("Exit")) Log("退出游戏调用成功");
}

}  // namespace wb
