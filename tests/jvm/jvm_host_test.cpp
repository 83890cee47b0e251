// The JNI host against a real Java VM: names, texts and order of each call, the answers coming
// back on the game's thread, and failing calls that clear their exception and keep no reference.
#include <jni.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/ad_manager.hpp"
#include "host/jni/android_host.hpp"
#include "host/support.hpp"
#include "platform/ui.hpp"
#include "platform/ui_button.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using nlohmann::json;

// The library the game's native methods live in, linked into this program: a VM looks for
// JNI_OnLoad_<name> in the program before it looks for a file.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad_willbound_host(JavaVM*, void*) { return JNI_VERSION_1_8; }

namespace {

// What the VM prints (its -Xcheck:jni warnings among it), kept for the tests to read.
std::mutex vmOutputLock;
std::string vmOutput;
// The VM may print from threads of its own, so the shared text is touched only under the lock. A
// message longer than 2047 characters is kept cut short, while the return value is still its full
// length, as vfprintf would give.
jint JNICALL KeepVmOutput(FILE*, const char* format, va_list args) {
  char line[2048];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> hold(vmOutputLock);
  vmOutput += line;
  return n;
}
std::string TakeVmOutput() {
  std::lock_guard<std::mutex> hold(vmOutputLock);
  // The exchange leaves an empty string behind, so each reader sees only what was printed since
  // the last take.
  return std::exchange(vmOutput, {});
}

// One VM per process (a VM cannot be made twice), checking every JNI call the bridge makes.
JNIEnv* Java() {
  // The static initialiser runs once, so a failed start is remembered as null and not tried again.
  // The JNIEnv belongs to the thread that made the VM, so these helpers must be called on that
  // same thread.
  static JNIEnv* env = [] {
    // The options hold bare pointers into this string, so it has to live until JNI_CreateJavaVM
    // has returned.
    std::string classPath = std::string("-Djava.class.path=") + WB_JVM_CLASSES;
    JavaVMOption options[] = {
        {const_cast<char*>(classPath.c_str()), nullptr},
        {const_cast<char*>("-Xcheck:jni"), nullptr},
        {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&KeepVmOutput)},
    };
    JavaVMInitArgs init{};
    init.version = JNI_VERSION_1_8;
    init.nOptions = sizeof options / sizeof options[0];
    init.options = options;
    // With JNI_FALSE an option the VM doesn't know makes the start fail, so the JNI checks can't
    // be dropped in silence.
    init.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* made = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&made), &init) != JNI_OK) return static_cast<JNIEnv*>(nullptr);
    jclass c = made->FindClass("net/willbound/test/RecordingActivity");
    if (!c) return static_cast<JNIEnv*>(nullptr);
    made->CallStaticVoidMethod(c, made->GetStaticMethodID(c, "loadGame", "()V"));
    // Native code that never returns to Java must free its own local references. This is one of
    // the few JNI calls allowed while an exception is pending, so it may come before the check.
    made->DeleteLocalRef(c);
    if (made->ExceptionCheck()) {
      made->ExceptionDescribe();
      return static_cast<JNIEnv*>(nullptr);
    }
    return made;
  }();
  return env;
}

// Needs a running VM, which SetUp asserts before it calls this.
JavaVM* Vm() {
  JavaVM* vm = nullptr;
  Java()->GetJavaVM(&vm);
  return vm;
}

// The class name takes slashes and the field type is a JNI descriptor, with L in front and a
// semicolon behind. The host under test and the helpers below share these names, so both look at
// the same activity field.
const JavaHostNames kNames{"net/willbound/test/RecordingActivity", "currentActivity",
                           "Lnet/willbound/test/RecordingActivity;"};

// The test's own calls into the recording class, each in a local frame of its own so that the
// only references left over are the bridge's.
std::vector<std::string> TakeCalls() {
  JNIEnv* env = Java();
  std::vector<std::string> out;
  env->PushLocalFrame(16);
  jclass c = env->FindClass(kNames.mainClass.c_str());
  jmethodID take = env->GetStaticMethodID(c, "takeCalls", "()[Ljava/lang/String;");
  auto calls = static_cast<jobjectArray>(env->CallStaticObjectMethod(c, take));
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  for (jsize i = 0; i < env->GetArrayLength(calls); ++i) {
    auto s = static_cast<jstring>(env->GetObjectArrayElement(calls, i));
    // The UTF-16 units are read because JNI's own UTF-8 calls give a modified form, in which a
    // character past U+FFFF becomes two three-byte halves. The units needn't end in a zero, so the
    // length is asked for separately.
    const jchar* units = env->GetStringChars(s, nullptr);
    out.push_back(Utf8FromUtf16(std::u16string(reinterpret_cast<const char16_t*>(units), size_t(env->GetStringLength(s)))));
    env->ReleaseStringChars(s, units);
    // Freed on each turn, so a long list of calls doesn't outgrow the frame's 16 references.
    env->DeleteLocalRef(s);
  }
  env->PopLocalFrame(nullptr);
  return out;
}

// Calls a static method that takes no arguments. A void call counts as true, and a Java exception
// is printed, cleared and turned into false.
bool CallStatic(const char* name, const char* signature) {
  JNIEnv* env = Java();
  env->PushLocalFrame(16);
  jclass c = env->FindClass(kNames.mainClass.c_str());
  jmethodID m = env->GetStaticMethodID(c, name, signature);
  // With empty brackets the return type is the third character: "()Z" has Z at index 2 and takes
  // the boolean call, while "()V" takes the void one and the comma yields true.
  bool result = signature[2] == 'Z' ? env->CallStaticBooleanMethod(c, m) != JNI_FALSE : (env->CallStaticVoidMethod(c, m), true);
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    result = false;
  }
  env->PopLocalFrame(nullptr);
  return result;
}

// The field lives in the VM and outlasts the test's engine, so a test that calls this puts an
// activity back with replaceWatched.
void SetNoActivity() {
  JNIEnv* env = Java();
  env->PushLocalFrame(16);
  jclass c = env->FindClass(kNames.mainClass.c_str());
  env->SetStaticObjectField(c, env->GetStaticFieldID(c, kNames.activityField.c_str(), kNames.activityType.c_str()), nullptr);
  env->PopLocalFrame(nullptr);
}

// Takes the reward message, noting the thread it came on.
class RewardProbe : public Behaviour {
  WB_BEHAVIOUR(RewardProbe, Behaviour)
 public:
  // The name given here is the one ShowVideo passes as its answer, which is how the reward finds
  // giftTip.
  static void Operations(Ops<RewardProbe>& ops) { ops.Add("giftTip", &RewardProbe::giftTip); }
  void giftTip() { threads.push_back(std::this_thread::get_id()); }
  // One entry for each delivery, so the size counts the rewards and the values tell their threads.
  std::vector<std::thread::id> threads;
};
WB_REGISTER(RewardProbe)

json SupportScene() {
  auto rect = [](float y) { return json{{"type", "UIRect"}, {"anchoredPosition", {0, y}}, {"sizeDelta", {200, 100}}}; };
  // The names matter to the tests: pauseMenu receives the reward, and the three canvas children
  // are the names sent to the host when their managers register.
  return {{"name", "Support"},
          {"objects",
           json::array({{{"name", "pauseMenu"}, {"components", json::array({{{"type", "RewardProbe"}}})}},
                        {{"name", "Canvas"},
                         {"components", json::array({{{"type", "Canvas"}}})},
                         {"children",
                          json::array({{{"name", "Mail"},
                                        {"components", json::array({rect(300), {{"type", "Text"}, {"text", "mail"}},
                                                                    {{"type", "EmailManager"}, {"EmailNum", "#Canvas/Mail"}}})}},
                                       {{"name", "MoreGames"},
                                        {"components", json::array({rect(0), {{"type", "UIButton"}}, {{"type", "MoreGameManager"}}})}},
                                       {{"name", "Policy"},
                                        {"components", json::array({rect(-300), {{"type", "UIButton"}}, {{"type", "PolicyManager"}}})}}})}}})}};
}

// Gives each test a new engine with a JniHost on the one shared VM. Calls, answers and output from
// an earlier test would still be there, so SetUp drains them before it installs the host, and
// TearDown fails a test that leaves an exception or a VM message.
class JvmHost : public wbtest::EngineTest {
 protected:
  void SetUp() override {
    wbtest::EngineTest::SetUp();
    ASSERT_NE(Java(), nullptr) << "no Java VM could be started";
    CallStatic("replaceWatched", "()V");
    TakeCalls();
    TakeHostAnswers();
    TakeVmOutput();
    HostBridge::Of(*engine).Use(std::make_unique<JniHost>(*engine, Vm(), kNames));
  }
  void TearDown() override {
    EXPECT_FALSE(Java()->ExceptionCheck()) << "the bridge left an exception pending";
    EXPECT_EQ(TakeVmOutput(), "") << "the VM's JNI checks warned";
  }
  Host& host() { return HostBridge::Of(*engine).host(); }
  // Callers note the log's size before a call and pass it here, to get just the lines that call
  // added.
  std::vector<std::string> LogSince(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < engine->logRecords().size(); ++i) out.push_back(engine->logRecords()[i].line);
    return out;
  }
};

TEST_F(JvmHost, EveryCallReachesTheActivityByNameWithItsTextsInOrder) {
  LoadScene("support.json", SupportScene().dump());
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetEmail(Mail,setEmail,-1)", "SetMoreGame(MoreGames,setMoreGame,-1)",
                                                   "SetPolicy(Policy,setPolicy,-1)"}))
      << "each element registers with its object's name, its answer and its test value";
  engine->world().Find("Canvas/Policy")->GetComponent<UIButton>()->Tap();
  engine->world().Find("Canvas/MoreGames")->GetComponent<UIButton>()->Tap();
  ADManager::ShowYS();
  ADManager::ShowCtrl();
  ADManager::ShowPause();
  ADManager::ShowStartGame();
  ADManager::ShowDie();
  // Only the method name and the text show up in the recorded call. The note sign is U+1F3B5,
  // which crosses as the pair D83C DFB5.
  ADManager::ShowVideo("Tip", "pauseMenu", "giftTip", "合唱 🎵 ok");
  ADManager::ExitGame();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Policy()", "MoreGame()", "ShowYS()", "ShowCtrl()", "ShowPause()",
                                                   "ShowStartGame()", "ShowDie()", "Tip(合唱 🎵 ok)", "Exit()"}))
      << "a text outside the first plane of Unicode crosses whole";
  EXPECT_EQ(engine->logRecords().back().line, "退出游戏调用成功");
}

TEST_F(JvmHost, AnswersArriveOnTheGameThreadAtItsNextFrame) {
  // Loading already makes the three registering calls, so their answers are waiting beside the
  // reward when the frame runs.
  LoadScene("support.json", SupportScene().dump());
  GameObject* mail = engine->world().Find("Canvas/Mail");
  GameObject* more = engine->world().Find("Canvas/MoreGames");
  auto* probe = engine->world().Find("pauseMenu")->GetComponent<RewardProbe>();
  ASSERT_TRUE(mail && more && probe);
  ADManager::ShowVideo("Tip", "pauseMenu", "giftTip");
  // Each answer came from a Java thread of the host's and has waited for the game.
  EXPECT_EQ(mail->GetComponent<Text>()->text, "mail");
  EXPECT_TRUE(more->activeSelf());
  EXPECT_TRUE(probe->threads.empty());
  wbtest::Frames(*engine, 1);
  EXPECT_EQ(mail->GetComponent<Text>()->text, "客服邮箱：80042" + EmailManager::MailSuffix());
  EXPECT_FALSE(more->activeSelf()) << "the host's -1 hides the more-games button";
  EXPECT_TRUE(engine->world().Find("Canvas/Policy")->activeSelf()) << "an address keeps the policy button";
  ASSERT_EQ(probe->threads.size(), 1u) << "the reward is given once";
  EXPECT_EQ(probe->threads[0], std::this_thread::get_id());
  // Further frames would repeat the reward if the first one had left its answer in the queue.
  wbtest::Frames(*engine, 2);
  EXPECT_EQ(probe->threads.size(), 1u) << "an answer is delivered once";
}

TEST_F(JvmHost, AFailingCallSaysWhyClearsTheExceptionAndKeepsNoReference) {
  LoadScene("empty.json", R"({"name": "Empty", "objects": []})");
  struct Case {
    std::string method;
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {"NoSuchThing", {}, "the activity has no method NoSuchThing()V (java.lang.NoSuchMethodError: NoSuchThing)"},
      {"ShowYS", {"one too many"}, "the activity has no method ShowYS(Ljava/lang/String;)V"},
      {"Broken", {}, "the activity threw (java.lang.IllegalStateException: the advert service is down)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const size_t from = engine->logRecords().size();
    EXPECT_FALSE(host().Call(c.method, c.args));
    ASSERT_EQ(LogSince(from).size(), 1u);
    // Searching back from position 0 matches only at the start, so the log may carry more detail
    // after the expected reason, as it does for ShowYS, whose exception isn't spelled out here.
    EXPECT_EQ(LogSince(from)[0].rfind("host: " + c.method + " failed: " + c.why, 0), 0u) << LogSince(from)[0];
    EXPECT_FALSE(Java()->ExceptionCheck());
    EXPECT_TRUE(host().Call("ShowDie", {})) << "the next call goes through";
  }
  EXPECT_FALSE(ADManager::ShowAD("NoSuchThing")) << "the named calls pass the failure on";

  // Many failing and good calls on this one native thread, whose references are freed only
  // when released: the watched activity must be collectable and the VM's checks quiet.
  for (int i = 0; i < 300; ++i) {
    // 300 turns over three cases run each failure 100 times.
    const Case& c = cases[i % 3];
    host().Call(c.method, c.args);
    host().Call("SetPolicy", {"Policy", "setPolicy", "-1"});
  }
  TakeCalls();
  TakeHostAnswers();
  // With its checks on, the VM prints this warning when local references pile up past the reserved
  // capacity, as one leaked per call would.
  EXPECT_EQ(TakeVmOutput().find("JNI local refs"), std::string::npos) << "a call keeps a local reference";
  EXPECT_TRUE(CallStatic("releaseWatched", "()Z")) << "a call still holds the activity";

  // No current activity, and no main class: both fail the same way.
  SetNoActivity();
  EXPECT_FALSE(host().Call("ShowDie", {}));
  EXPECT_EQ(engine->logRecords().back().line, "host: ShowDie failed: no current activity");
  // This host is called directly and never installed in the bridge, so the fixture's own host
  // stays in use.
  JniHost lost(*engine, Vm(), {"net/willbound/test/NoSuchActivity", "currentActivity", "Ljava/lang/Object;"});
  EXPECT_FALSE(lost.Call("ShowDie", {}));
  EXPECT_EQ(engine->logRecords().back().line.rfind("host: ShowDie failed: no class net/willbound/test/NoSuchActivity", 0), 0u);
  CallStatic("replaceWatched", "()V");
}

TEST(JvmTexts, Utf8AndUtf16CrossWholeAndBrokenBytesBecomeReplacements) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } whole[] = {{"", u""}, {"Marta", u"Marta"}, {"客服邮箱：", u"客服邮箱："}, {"🎵x", u"\U0001F3B5x"}};
  for (const auto& c : whole) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.utf8;
  }
  // Each bad byte becomes one U+FFFD, not each broken sequence: E5 AE is a proper start of a
  // three-byte character, yet it gives two.
  const struct {
    std::string bytes;
    std::u16string text;
  } broken[] = {
      {"a\xC0\xAF" "b", u"a\uFFFD\uFFFDb"},   // an overlong slash
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written out
      {"\xE5\xAE", u"\uFFFD\uFFFD"},            // cut short
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : broken) EXPECT_EQ(Utf16FromUtf8(c.bytes), c.text);
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // The lone D800 comes out as EF BF BD, which is U+FFFD in UTF-8.
  EXPECT_EQ(Utf8FromUtf16(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b") << "half a pair";
}

}  // namespace
