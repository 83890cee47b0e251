// The host bridge's JNI side: the game's calls into the Android activity, and its answers back.
//
// What it promises:
// - Each call finds the host application's main class, reads the current activity from its
//   static field, calls the activity's void method of that name with the texts as String
//   arguments (none, one, three), and releases every local reference it made, on every path.
// - A failing call (no class, no activity, no such method, a Java exception) clears the
//   exception, says why in the log and answers false.
// - The activity's answers (net.willbound.game.HostAnswers.send) may come from any Java thread;
//   they wait in a queue and reach the message call (platform/message.hpp) on the game's thread,
//   once a frame, in the order they were sent.
// What it leaves to the host: what each method does, and when it answers.
#pragma once
#include <jni.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace wb {

// Where the host activity is found.
struct JavaHostNames {
  std::string mainClass = "net/willbound/game/WillboundActivity";
  std::string activityField = "currentActivity";
  std::string activityType = "Lnet/willbound/game/WillboundActivity;";
};

class JniHost : public Host {
 public:
  JniHost(Engine& engine, JavaVM* vm, JavaHostNames names = {});
  bool Call(const std::string& method, const std::vector<std::string>& args) override;
  void Deliver() override;

 private:
  bool Fail(JNIEnv* env, const std::string& method, const std::string& why);
  Engine& engine_;
  JavaVM* vm_;
  JavaHostNames names_;
};

// One answer of the host: the operation `op` of the object named `object`, with a text or none.
struct HostAnswer {
  std::string object, op;
  std::optional<std::string> value;
};
// Thread-safe; the native method queues, JniHost::Deliver takes.
void QueueHostAnswer(HostAnswer answer);
std::vector<HostAnswer> TakeHostAnswers();

// Texts between the game's UTF-8 and Java's UTF-16; a broken sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& s);
std::string Utf8FromUtf16(const std::u16string& s);

}  // namespace wb

extern "C" JNIEXPORT void JNICALL Java_net_willbound_game_HostAnswers_send(JNIEnv* env, jclass, jstring object,
                                                                           jstring op, jstring value);
