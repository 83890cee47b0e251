// Support elements: registration with the host, its answers, and the two buttons' taps.
#include "host/support.hpp"

#include "host/host.hpp"
#include "platform/ui.hpp"
#include "platform/ui_button.hpp"

#ifndef WB_MAIL_DOMAIN
#error "WB_MAIL_DOMAIN is a build setting (CMake option WB_MAIL_DOMAIN)"
#endif

namespace wb {

// Lets the host fill in or hide support elements through calls that are answered later. On each
// enable a component sends its object's name, the name of its answering operation and TestValue;
// the answer comes back as a text to that operation, so the names given in Operations and OnEnable
// must agree. All three answers pass through Hidden first. The two button components also attach a
// tap handler, which calls the host without arguments.
WB_REGISTER(EmailManager)
WB_REGISTER(MoreGameManager)
WB_REGISTER(PolicyManager)

namespace {
// The support components call the host without a log line of their own.
void Call(const std::string& method, std::vector<std::string> args) { HostBridge::Of(Engine::Current()).host().Call(method, args); }

// The answer "-1" hides the element.
bool Hidden(Behaviour& b, const std::string& value) {
  // True tells the caller to stop. Any other text changes nothing here, and does not show a hidden
  // element again.
  if (value != "-1") return false;
  Log("隐藏" + b.gameObject().name);
  b.gameObject().SetActive(false);
  return true;
}

// Attaches the tap handler once per component, however often its object is enabled.
template <class T>
void AttachOnce(T& self, void (T::*tap)()) {
  if (self.FirstEnable) return;
  // Set before the button is looked up, so a missing button is logged once and not at every
  // enable.
  self.FirstEnable = true;
  if (UIButton* b = self.template GetComponent<UIButton>()) {
    // The handler holds a Ref and tests it at each tap, because the button may still call it after
    // the component is gone.
    Ref<T> me(&self);
    b->AddTapHandler([me, tap] {
      if (T* t = me.get()) (t->*tap)();
    });
  } else {
    Log(self.gameObject().Path() + ": " + T::StaticType().name + " needs a UIButton on its object");
  }
}
}  // namespace

// WB_MAIL_DOMAIN has to expand to a quoted string, since it is appended as text.
std::string EmailManager::MailSuffix() { return std::string("@") + WB_MAIL_DOMAIN; }

void EmailManager::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("EmailNum", EmailNum);
  v("TestValue", TestValue);
}

void EmailManager::Operations(Ops<EmailManager>& ops) { ops.Add("setEmail", &EmailManager::setEmail); }

void EmailManager::OnEnable() {
  SetEmail(gameObject().name, "setEmail", TestValue);
  // The address is only shown; its button takes no taps.
  if (UIButton* b = GetComponent<UIButton>()) b->interactable = false;
}

void EmailManager::SetEmail(const std::string& EmailManagerName, const std::string& SetMethod, const std::string& testValue) {
  Call("SetEmail", {EmailManagerName, SetMethod, testValue});
}

void EmailManager::setEmail(const std::string& value) {
  if (Hidden(*this, value)) return;
  // The host sends only the part before the at sign: "help" is shown as "客服邮箱：help@" and the
  // domain. Without a label the answer is dropped.
  if (Text* t = EmailNum.get()) t->text = "客服邮箱：" + value + MailSuffix();
}

void MoreGameManager::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("TestValue", TestValue);
  v("FirstEnable", FirstEnable);
}

void MoreGameManager::Operations(Ops<MoreGameManager>& ops) {
  // MoreGame is listed as well, so it can be reached by name and not only by a tap.
  ops.Add("setMoreGame", &MoreGameManager::setMoreGame).Add("MoreGame", &MoreGameManager::MoreGame);
}

void MoreGameManager::OnEnable() {
  SetMoreGame(gameObject().name, "setMoreGame", TestValue);
  AttachOnce(*this, &MoreGameManager::MoreGame);
}

void MoreGameManager::SetMoreGame(const std::string& MoreGameManagerName, const std::string& SetMethod, const std::string& testValue) {
  Call("SetMoreGame", {MoreGameManagerName, SetMethod, testValue});
}

// Only "-1" has an effect; the result is not needed, as there is no text to fill in.
void MoreGameManager::setMoreGame(const std::string& value) { Hidden(*this, value); }

void MoreGameManager::MoreGame() { Call("MoreGame", {}); }

void PolicyManager::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("TestValue", TestValue);
  v("FirstEnable", FirstEnable);
}

void PolicyManager::Operations(Ops<PolicyManager>& ops) {
  ops.Add("setPolicy", &PolicyManager::setPolicy).Add("Policy", &PolicyManager::Policy);
}

void PolicyManager::OnEnable() {
  // Registration is repeated at every enable, while the tap handler below is attached only at the
  // first.
  SetPolicy(gameObject().name, "setPolicy", TestValue);
  AttachOnce(*this, &PolicyManager::Policy);
}

void PolicyManager::SetPolicy(const std::string& PolicyManagerName, const std::string& SetMethod, const std::string& testValue) {
  Call("SetPolicy", {PolicyManagerName, SetMethod, testValue});
}

// As with setMoreGame, an answer other than "-1" leaves the button as it is.
void PolicyManager::setPolicy(const std::string& value) { Hidden(*this, value); }

void PolicyManager::Policy() { Call("Policy", {}); }

}  // namespace wb
