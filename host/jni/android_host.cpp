// The JNI host: calls into the activity by method name, and the queue of its answers.
#include "host/jni/android_host.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "platform/message.hpp"

namespace wb {

namespace {

// A local reference released when it goes out of scope, so no path of a call keeps one.
class LocalRef {
 public:
  // Takes over a local reference that may be null, as after a failed lookup; the destructor then
  // releases nothing.
  LocalRef(JNIEnv* env, jobject ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_) env_->DeleteLocalRef(ref_);
  }
  // A copy would release the same reference twice. With no move either, a vector can hold these
  // only through pointers, as Call does.
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  jobject get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  JNIEnv* env_;
  jobject ref_;
};

// Guards the vector behind Queue(). Queue() hands out a bare reference and takes no lock itself,
// so a caller must hold this one for as long as it uses the result.
std::mutex queueLock;
std::vector<HostAnswer>& Queue() {
  static std::vector<HostAnswer> q;
  return q;
}

// The pending exception as its toString, cleared; "" when there is none.
std::string TakeException(JNIEnv* env) {
  LocalRef thrown(env, env->ExceptionOccurred());
  if (!thrown) return {};
  // JNI allows very few calls while an exception is pending, so it is cleared before the class and
  // method lookups below. `thrown` still keeps the object itself.
  env->ExceptionClear();
  LocalRef type(env, env->GetObjectClass(thrown.get()));
  jmethodID toString = env->GetMethodID(static_cast<jclass>(type.get()), "toString", "()Ljava/lang/String;");
  // A failed lookup leaves an exception of its own pending, which needs a second clear.
  if (!toString) {
    env->ExceptionClear();
    return "an exception";
  }
  // toString is Java code too: it may throw or return null, and both end in the fixed text.
  LocalRef text(env, env->CallObjectMethod(thrown.get(), toString));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return "an exception";
  }
  if (!text) return "an exception";
  jstring s = static_cast<jstring>(text.get());
  // The length counts UTF-16 units, not bytes. The region is copied into our own buffer, so no
  // pinned characters have to be given back to Java.
  std::u16string units(size_t(env->GetStringLength(s)), u'\0');
  env->GetStringRegion(s, 0, jsize(units.size()), reinterpret_cast<jchar*>(units.data()));
  return Utf8FromUtf16(units);
}

// Null and an empty string both give "", so a caller that must tell them apart tests for null
// first.
std::string TextOf(JNIEnv* env, jstring s) {
  if (!s) return {};
  std::u16string units(size_t(env->GetStringLength(s)), u'\0');
  env->GetStringRegion(s, 0, jsize(units.size()), reinterpret_cast<jchar*>(units.data()));
  return Utf8FromUtf16(units);
}

}  // namespace

// Decodes one sequence per round. A bad one yields U+FFFD and moves on by a single byte, so
// decoding picks up again at the next valid lead byte: a text cut off as E2 82 gives two U+FFFD.
std::u16string Utf16FromUtf8(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // How many bytes follow the lead byte: C3 gives 1, E2 gives 2, F0 gives 3. A continuation byte
    // in the lead's place, or F8 and above, gives -1.
    const int more = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    char32_t c = more == 0 ? b : more == 1 ? (b & 0x1F) : more == 2 ? (b & 0x0F) : (b & 0x07);
    // Tested before the loop reads ahead; a -1 stops at the first condition and never becomes a
    // huge size_t.
    bool ok = more >= 0 && i + size_t(more) < s.size();
    for (int k = 1; ok && k <= more; ++k) {
      const unsigned char n = static_cast<unsigned char>(s[i + size_t(k)]);
      ok = (n & 0xC0) == 0x80;
      c = (c << 6) | (n & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not text.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // The outer test keeps a -1 from indexing kLeast. C0 80 decodes to 0, below the 0x80 a
    // two-byte form must reach, and is refused.
    if (ok) ok = c >= kLeast[more] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, make D83D and its lower ten,
      // 0x200, make DE00.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
    i += size_t(more) + 1;
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string& s) {
  std::string out;
  // Only a first guess: one unit can become three bytes, and the string then grows.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Reverses the split above: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
      // low half is then skipped so that it is not read again as a lone one.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half a pair
    }
    // The value's range sets the byte count, so the shortest form is written: U+20AC falls in the
    // third range and becomes E2 82 AC.
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

void QueueHostAnswer(HostAnswer answer) {
  std::lock_guard<std::mutex> hold(queueLock);
  Queue().push_back(std::move(answer));
}

std::vector<HostAnswer> TakeHostAnswers() {
  std::lock_guard<std::mutex> hold(queueLock);
  // Swaps in an empty vector under the lock, so each answer is handed out once and in the order
  // queued.
  return std::exchange(Queue(), {});
}

JniHost::JniHost(Engine& engine, JavaVM* vm, JavaHostNames names) : engine_(engine), vm_(vm), names_(std::move(names)) {}

// Returns false so that callers can write `return Fail(...)`. Pass a null env only when the thread
// has none; otherwise the pending exception is cleared here, before control goes back to the game.
bool JniHost::Fail(JNIEnv* env, const std::string& method, const std::string& why) {
  std::string thrown = env ? TakeException(env) : std::string();
  engine_.Log("host: " + method + " failed: " + why + (thrown.empty() ? "" : " (" + thrown + ")"));
  return false;
}

bool JniHost::Call(const std::string& method, const std::vector<std::string>& args) {
  JNIEnv* env = nullptr;
  // A native thread unknown to the VM reports JNI_EDETACHED. Once attached it has no Java frame
  // whose return would free local references, which is why LocalRef matters here.
  jint got = vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (got == JNI_EDETACHED) {
    // The game's thread stays attached from its first call on.
#ifdef __ANDROID__
    got = vm_->AttachCurrentThread(&env, nullptr);
#else
    got = vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
#endif
  }
  if (got != JNI_OK || !env) return Fail(nullptr, method, "this thread has no Java environment");

  // Found through the class loader of the Java code that called into the game: on Android the
  // game's thread runs inside SDL's activity, whose loader knows the application's classes.
  LocalRef mainClass(env, env->FindClass(names_.mainClass.c_str()));
  if (!mainClass) return Fail(env, method, "no class " + names_.mainClass);
  jfieldID field = env->GetStaticFieldID(static_cast<jclass>(mainClass.get()), names_.activityField.c_str(),
                                         names_.activityType.c_str());
  if (!field) return Fail(env, method, "no field " + names_.activityField + " in " + names_.mainClass);
  // A null field value throws nothing, so this failure is logged without an exception text.
  LocalRef activity(env, env->GetStaticObjectField(static_cast<jclass>(mainClass.get()), field));
  if (!activity) return Fail(env, method, "no current activity");

  // Looked up on the activity's own class, so a host that extends the main class is found.
  LocalRef activityClass(env, env->GetObjectClass(activity.get()));
  // The descriptor depends only on the argument count: none gives "()V", two give
  // "(Ljava/lang/String;Ljava/lang/String;)V". A Java method with another parameter type or a
  // result is not found.
  std::string signature = "(";
  for (size_t i = 0; i < args.size(); ++i) signature += "Ljava/lang/String;";
  signature += ")V";
  jmethodID m = env->GetMethodID(static_cast<jclass>(activityClass.get()), method.c_str(), signature.c_str());
  if (!m) return Fail(env, method, "the activity has no method " + method + signature);

  // `values` holds bare references, so `texts` must keep them alive until the call below has
  // returned.
  std::vector<std::unique_ptr<LocalRef>> texts;
  std::vector<jvalue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string units = Utf16FromUtf8(args[i]);
    // Built from UTF-16 because JNI's NewStringUTF expects modified UTF-8, which encodes
    // characters above U+FFFF differently.
    jstring s = env->NewString(reinterpret_cast<const jchar*>(units.data()), jsize(units.size()));
    if (!s) return Fail(env, method, "argument " + std::to_string(i + 1) + " could not be made");
    texts.push_back(std::make_unique<LocalRef>(env, s));
    values[i].l = s;
  }
  env->CallVoidMethodA(activity.get(), m, values.data());
  if (env->ExceptionCheck()) return Fail(env, method, "the activity threw");
  return true;
}

void JniHost::Deliver() {
  // The whole batch is taken before the first send, so the lock is free while handlers run. An
  // answer queued meanwhile waits for the next Deliver.
  std::vector<HostAnswer> answers = TakeHostAnswers();
  if (answers.empty()) return;
  Messages& messages = Messages::Of(engine_);
  for (HostAnswer& a : answers) {
    OpArgs args;
    // An answer without a value leaves args.s at its default.
    if (a.value) args.s = std::move(*a.value);
    messages.SendTo(a.object, a.op, args);
  }
}

}  // namespace wb

// JNI finds this function by its name, which spells out the package, class and method; renaming
// any of them on one side breaks the link. It runs on the calling Java thread and therefore only
// queues.
extern "C" JNIEXPORT void JNICALL Java_net_willbound_game_HostAnswers_send(JNIEnv* env, jclass, jstring object,
                                                                           jstring op, jstring value) {
  wb::HostAnswer a{wb::TextOf(env, object), wb::TextOf(env, op), std::nullopt};
  // A null value stays absent instead of turning into an empty text.
  if (value) a.value = wb::TextOf(env, value);
  wb::QueueHostAnswer(std::move(a));
}
