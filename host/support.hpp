// The support mail label and the more-games and privacy-policy buttons, filled in by the host.
#pragma once
#include <string>

#include "platform/engine.hpp"

namespace wb {

class Text;

// Each registers with the host whenever its object is enabled, giving its object's name as the
// address of the answer; the host's "-1" hides the element.
class EmailManager : public Behaviour {
  WB_BEHAVIOUR(EmailManager, Behaviour)
 public:
  Ref<Text> EmailNum;
  std::string TestValue = "-1";
  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<EmailManager>& ops);
  void OnEnable() override;
  void SetEmail(const std::string& EmailManagerName, const std::string& SetMethod, const std::string& testValue);
  void setEmail(const std::string& value);
  // The at sign and the mail domain of this build (WB_MAIL_DOMAIN).
  static std::string MailSuffix();
};

class MoreGameManager : public Behaviour {
  WB_BEHAVIOUR(MoreGameManager, Behaviour)
 public:
  std::string TestValue = "-1";
  bool FirstEnable = false;
  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<MoreGameManager>& ops);
  void OnEnable() override;
  void SetMoreGame(const std::string& MoreGameManagerName, const std::string& SetMethod, const std::string& testValue);
  void setMoreGame(const std::string& value);
  void MoreGame();
};

class PolicyManager : public Behaviour {
  WB_BEHAVIOUR(PolicyManager, Behaviour)
 public:
  std::string TestValue = "-1";
  bool FirstEnable = false;
  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<PolicyManager>& ops);
  void OnEnable() override;
  void SetPolicy(const std::string& PolicyManagerName, const std::string& SetMethod, const std::string& testValue);
  void setPolicy(const std::string& value);
  void Policy();
};

}  // namespace wb
