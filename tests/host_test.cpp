// The host bridge: its calls and log lines, the support elements and the desktop host's answers.
#include <nlohmann/json.hpp>

#include "host/ad_manager.hpp"
#include "host/host.hpp"
#include "host/support.hpp"
#include "platform/message.hpp"
#include "platform/touch.hpp"
#include "platform/ui.hpp"
#include "platform/ui_button.hpp"
#include "platform/url_opener.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

// A canvas with the mail label and the two buttons, each a 200 x 100 rectangle; the more-games
// button sits in the middle of the screen.
json SupportScene() {
  // All three rectangles share one size and differ in position. Centres 300 apart with a height of
  // 100 leave a gap of 200 between neighbours, so a tap on one cannot land on another.
  auto rect = [](float x, float y) {
    return json{{"type", "UIRect"}, {"anchoredPosition", {x, y}}, {"sizeDelta", {200, 100}}};
  };
  return {{"name", "Support"},
          {"objects",
           json::array({{{"name", "Canvas"},
                         {"components", json::array({{{"type", "Canvas"}}})},
                         {"children",
                          json::array({{{"name", "Mail"},
                                        {"components", json::array({rect(0, 300), {{"type", "Text"}, {"text", "mail"}},
                                                                    {{"type", "UIButton"}},
                                                                    {{"type", "EmailManager"}, {"EmailNum", "#Canvas/Mail"}}})}},
                                       {{"name", "MoreGames"},
                                        {"components", json::array({rect(0, 0), {{"type", "UIButton"}}, {{"type", "MoreGameManager"}}})}},
                                       {{"name", "Policy"},
                                        {"components", json::array({rect(0, -300), {{"type", "UIButton"}}, {{"type", "PolicyManager"}}})}}})}}})}};
}

// Tests install a host on the engine's bridge first and load a scene afterwards, then judge the
// outcome by the host's recorded calls, the engine's log or the objects left in the scene.
class HostTest : public wbtest::EngineTest {
 protected:
  // Borrowed: the bridge takes ownership of the host. Set when LoadSupport gets null answers; with
  // a desktop host it is not assigned, so tests check it before use.
  RecordingHost* recording = nullptr;

  // Loads the support scene on a recording host (answers = null) or on the desktop host
  // reading `answers` as its host file.
  void LoadSupport(const json& answers) {
    HostBridge& bridge = HostBridge::Of(*engine);
    if (answers.is_null()) {
      auto h = std::make_unique<RecordingHost>();
      // Taken before the move, which leaves h empty.
      recording = h.get();
      bridge.Use(std::move(h));
    } else {
      // A JSON string is written as its raw text, which lets a test supply a file that does not
      // parse, such as "{ not json". Other values are dumped as proper JSON.
      const std::string file = files.Write("host.json", answers.is_string() ? answers.get<std::string>() : answers.dump());
      bridge.Use(std::make_unique<DesktopHost>(*engine, engine->AssetName(file)));
    }
    // The host must be in place before this load, because the scene's elements register with it or
    // ask it for their answers as they come up. The frame that follows lets them finish.
    LoadScene("support.json", SupportScene().dump());
    wbtest::Frames(*engine, 1);
  }
  GameObject* Obj(const char* path) const { return engine->world().Find(path); }
  // Take logRecords().size() before the action and pass it here. If nothing was logged since, the
  // result is empty.
  std::vector<std::string> LogSince(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < engine->logRecords().size(); ++i) out.push_back(engine->logRecords()[i].line);
    return out;
  }
};

TEST_F(HostTest, EachCallLogsItsMethodThenItsConfirmationWhenTheHostTookIt) {
  auto h = std::make_unique<RecordingHost>();
  RecordingHost& host = *h;
  HostBridge::Of(*engine).Use(std::move(h));
  LoadScene("empty.json", R"({"name": "Empty", "objects": []})");
  struct Case {
    std::function<void()> call;
    // The name the host records, which can differ from the function called: ExitGame arrives as
    // "Exit", and ShowVideo arrives under its first argument, here "Tip".
    std::string method;
    std::vector<std::string> args;
    std::vector<std::string> log;
  } cases[] = {
      {ADManager::ShowYS, "ShowYS", {}, {"ShowYS", "原生调用成功"}},
      {ADManager::ShowCtrl, "ShowCtrl", {}, {"ShowCtrl", "ShowCtrl调用成功"}},
      {ADManager::ShowPause, "ShowPause", {}, {"ShowPause", "ShowPause调用成功"}},
      {ADManager::ShowStartGame, "ShowStartGame", {}, {"ShowStartGame", "ShowStartGame调用成功"}},
      {ADManager::ShowDie, "ShowDie", {}, {"ShowDie", "ShowDie调用成功"}},
      {ADManager::ExitGame, "Exit", {}, {"Exit", "退出游戏调用成功"}},
      {[] { ADManager::ShowVideo("Tip", "pauseMenu", "giftTip"); }, "Tip", {}, {"Tip", "Tip激励调用成功"}},
      {[] { ADManager::ShowVideo("Tip", "pauseMenu", "giftTip", "x"); }, "Tip", {"x"}, {"Tip", "Tip激励调用成功"}},
  };
  wbtest::Frames(*engine, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Both counts are taken per case, since the calls and log lines of earlier cases stay in the
    // records.
    const size_t calls = host.calls.size(), lines = engine->logRecords().size();
    c.call();
    ASSERT_EQ(host.calls.size(), calls + 1);
    EXPECT_EQ(host.calls.back().method, c.method);
    EXPECT_EQ(host.calls.back().args, c.args) << "the reward's receiver is not passed on";
    EXPECT_EQ(LogSince(lines), c.log);
    // A call the host could not take is not logged as gone through.
    host.failing = {c.method};
    const size_t failedAt = engine->logRecords().size();
    c.call();
    // Cleared at once so that the next case starts with a host that accepts calls.
    host.failing.clear();
    // The refused call is still recorded by the host, hence two more than before the case. What
    // tells it apart is the log, which gets the method name without the confirmation line.
    EXPECT_EQ(host.calls.size(), calls + 2);
    EXPECT_EQ(LogSince(failedAt), std::vector<std::string>{c.method});
  }
}

TEST_F(HostTest, TheDesktopHostsMinusOneHidesEachElementAndTellsWhich) {
  const json shown = {{"email", "80042"}, {"moreGames", "https://choir.example/more"}, {"policy", "https://choir.example/policy"}};
  for (const char* hidden : {"email", "moreGames", "policy"}) {
    SCOPED_TRACE(hidden);
    json answers = shown;
    // One answer is replaced per round and the other two keep their addresses, so exactly one of
    // the three objects should be gone.
    answers[hidden] = "-1";
    LoadSupport(answers);
    // The keys of the host file are not the object names, so the hidden key is mapped to the
    // object it controls, for example "email" to "Mail".
    const char* object = std::string(hidden) == "email" ? "Mail" : std::string(hidden) == "moreGames" ? "MoreGames" : "Policy";
    for (const char* name : {"Mail", "MoreGames", "Policy"})
      EXPECT_EQ(Obj(name) != nullptr, std::string(name) != object) << name;
    bool told = false;
    // The line ends in the object's name, so one left over from an earlier round cannot satisfy
    // this one.
    for (const auto& r : engine->logRecords()) told = told || r.line == std::string("隐藏") + object;
    EXPECT_TRUE(told);
  }
  GameObject* mail = nullptr;
  LoadSupport(shown);
  mail = Obj("Canvas/Mail");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->GetComponent<Text>()->text, "客服邮箱：80042" + EmailManager::MailSuffix()) << "label, account, domain";
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // suffix begins with "@".
  EXPECT_EQ(EmailManager::MailSuffix().rfind("@", 0), 0u);
  EXPECT_GT(EmailManager::MailSuffix().size(), 3u) << "the build's mail domain";
  EXPECT_FALSE(mail->GetComponent<UIButton>()->interactable) << "the mail label is not a button";
  EXPECT_NE(Obj("MoreGames"), nullptr) << "an address keeps the button";
}

TEST_F(HostTest, AButtonReEnabledRegistersAgainButTapsOnce) {
  LoadSupport(nullptr);
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->Count("SetEmail"), 1u);
  EXPECT_EQ(recording->Count("SetMoreGame"), 1u);
  EXPECT_EQ(recording->Count("SetPolicy"), 1u);
  for (const auto& r : recording->calls)
    if (r.method == "SetMoreGame") {
      EXPECT_EQ(r.args, (std::vector<std::string>{"MoreGames", "setMoreGame", "-1"}));
    }
  GameObject* more = Obj("Canvas/MoreGames");
  ASSERT_NE(more, nullptr);
  // Switching off and on runs the registration a second time. The host hears of it again, but the
  // button must still hold one tap handler, or a single tap would call the host twice.
  more->SetActive(false);
  more->SetActive(true);
  EXPECT_EQ(recording->Count("SetMoreGame"), 2u) << "each enabling registers";
  EXPECT_EQ(more->GetComponent<UIButton>()->tapHandlers(), 1u);

  // A tap in the middle of the screen, where the button is; the touch pad need not be shown.
  auto& touch = engine->Service<TouchControls>();
  touch.SetVisible(false);
  // With this size the centre is at 640, 360, the point tapped below.
  touch.SetScreenSize(1280, 720);
  EXPECT_TRUE(touch.PointerDown(7, 640, 360));
  EXPECT_TRUE(touch.PointerUp(7));
  EXPECT_EQ(recording->Count("MoreGame"), 1u) << "one tap, one call";
  EXPECT_EQ(recording->Count("Policy"), 0u);
  // Slid off the button before letting go: no tap.
  touch.PointerDown(7, 640, 360);
  // Moves 320 pixels up from the centre before release. The count checked next stays at 1, left
  // from the first tap.
  touch.PointerMove(7, 640, 40);
  touch.PointerUp(7);
  EXPECT_EQ(recording->Count("MoreGame"), 1u);
}

TEST_F(HostTest, TheDesktopHostOpensThePagesAndRecordsThemHeadless) {
  LoadSupport({{"email", "1"}, {"moreGames", "https://choir.example/more"}, {"policy", "https://choir.example/policy"}});
  Obj("Canvas/Policy")->GetComponent<UIButton>()->Tap();
  Obj("Canvas/MoreGames")->GetComponent<UIButton>()->Tap();
  // The comparison includes order: the policy page was tapped first.
  EXPECT_EQ(UrlOpener::Of(*engine).opened(), (std::vector<std::string>{"https://choir.example/policy", "https://choir.example/more"}));
}

TEST_F(HostTest, ABrokenHostFileIsToldByNameAndHidesTheElements) {
  struct Case {
    json file;
    std::string told;
  } cases[] = {
      {json("{ not json"), "not a JSON object"},
      {json{{"email", 5}, {"moreGames", "-1"}, {"policy", "-1"}}, "\"email\" must be a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    LoadSupport(c.file);
    EXPECT_EQ(Obj("Mail"), nullptr);
    // Counted instead of flagged, so a repeated report fails too. A line counts only if it holds
    // both the file name and the reason, and the two cases have different reasons, so they do not
    // add to each other.
    size_t told = 0;
    for (const auto& r : engine->logRecords())
      told += r.line.find("host.json") != std::string::npos && r.line.find(c.told) != std::string::npos;
    EXPECT_EQ(told, 1u);
  }
}

TEST_F(HostTest, APlacedBridgeObjectOutlivesSceneLoadsAndSaysSo) {
  LoadScene("first.json", R"({"name": "First", "objects": [{"name": "Ads", "components": [{"type": "ADManager"}]}]})");
  wbtest::Frames(*engine, 1);
  size_t told = 0;
  for (const auto& r : engine->logRecords()) told += r.line == "不可删除单例广告类生成完毕";
  EXPECT_EQ(told, 1u);
  // The second scene has no "Ads" object of its own, so finding one afterwards means the first
  // scene's object was carried over.
  engine->LoadSceneFile(files.Write("second.json", R"({"name": "Second", "objects": []})"));
  wbtest::Frames(*engine, 2);
  EXPECT_NE(Obj("Ads"), nullptr);
}

TEST_F(HostTest, AMessageToNoObjectIsLoggedOnceAndDeliversNothing) {
  LoadScene("empty.json", R"({"name": "Empty", "objects": [{"name": "Someone"}]})");
  Messages& m = Messages::Of(*engine);
  const size_t lines = engine->logRecords().size();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(m.SendTo("pauseMenu", "giftTip"));
  EXPECT_FALSE(m.SendTo("Someone", "giftTip"));
  // Four failed sends give two lines: the three identical ones share the first, and an existing
  // object without the operation gets a different message.
  EXPECT_EQ(LogSince(lines), (std::vector<std::string>{"message giftTip: no object named \"pauseMenu\" in the scene",
                                                       "message giftTip: object \"Someone\" has no such operation"}));
}

}  // namespace
