// A goal on a small board with the real dialogue screen, its line file written by the test.
#pragma once
#include <nlohmann/json.hpp>

#include "dialogue/demon.hpp"
#include "dialogue/goal_sprite.hpp"
#include "platform/animation.hpp"
#include "platform/render.hpp"
#include "tests/board_support.hpp"

namespace wbtest {

// One dialogue step as a scene file writes it.
inline nlohmann::json Say(std::vector<int> talk, int name, std::vector<int> outcome, nlohmann::json extra = {}) {
  nlohmann::json e = {{"talkText", talk}, {"name", name}, {"outcome", outcome}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}
inline nlohmann::json Choice(int name, std::vector<int> captions, std::vector<int> effects) {
  return Say({-1}, name, effects, {{"oneliner", captions}});
}

class DialogueTest : public BoardTest {
 protected:
  TempDir texts;
  static constexpr const char* kScreen = "#Dialogue/BgMask";

  // Writes the goal's line file (nullptr: none) and loads a board "#PG.#" whose goal runs
  // `elements`; `goal` adds or replaces GoalSprite values, `buttons` is how many it has.
  void LoadDialogue(const nlohmann::json& elements, const char* lines, const nlohmann::json& goal = {},
                    int buttons = 3, const std::vector<std::string>& rows = {"#####", "#PG.#", "#####"}) {
    using nlohmann::json;
    wb::EngineConfig cfg;
    cfg.dataDir = data.path();
    engine.reset();
    engine = std::make_unique<wb::Engine>(cfg);
    const std::string txt = lines ? FromAssets(*engine, texts.Write("lines.json", lines)) : "local/none/missing.json";
    json scene = BoardScene(rows, 20);
    json sg = {{"playerScript", "#Player"},
               {"background", std::string(kScreen) + "/Background"},
               {"nameText", std::string(kScreen) + "/Panel/NameText"},
               {"dialogueText", std::string(kScreen) + "/Panel/DialogueText"},
               {"booper", std::string(kScreen) + "/Panel/Booper"},
               {"bgMask", kScreen},
               {"blackoutMask", "#Dialogue/Blackout"},
               {"textAnimator", std::string(kScreen) + "/Panel"},
               {"chapterText", std::string(kScreen) + "/ChapterText"},
               {"widget", "#Widget"},
               {"demons", json::array({"#Demon"})},
               {"maxIndex", buttons - 1},
               {"txtDir", txt},
               {"dialogueArray", elements}};
    json animators = json::array(), captions = json::array();
    for (int i = 0; i < buttons; ++i) {
      animators.push_back(std::string(kScreen) + "/Buttons/Button" + std::to_string(i));
      captions.push_back(std::string(kScreen) + "/Buttons/Button" + std::to_string(i) + "/Caption");
    }
    sg["buttonAnimatorArray"] = animators;
    sg["buttonTextArray"] = captions;
    sg["buttonEffectArray"] = std::vector<int>(buttons, 0);
    for (auto& [k, v] : goal.items()) sg[k] = v;
    auto& objects = scene["objects"];
    objects.push_back({{"template", "templates/dialogue_screen.json"}, {"id", "Dialogue"}});
    objects.push_back({{"name", "Widget"}, {"id", "Widget"}, {"active", false}});
    objects.push_back({{"name", "Note"}, {"id", "Note"}, {"active", false}});
    objects.push_back({{"name", "Demon"},
                       {"id", "Demon"},
                       {"position", {3, 3, 0}},
                       {"components",
                        json::array({{{"type", "Animator"}, {"controller", "controllers/test_demon.json"}},
                                     {{"type", "Demon"}, {"sign", "#Demon/Sign"}}})},
                       {"children", json::array({{{"name", "Sign"}}})}});
    objects.push_back({{"template", "templates/goal.json"},
                       {"id", "Goal2"},
                       {"name", "Goal2"},
                       {"position", {40, 0, 0}},
                       {"override",
                        {{"GoalSprite",
                          {{"playerScript", "#Player"},
                           {"txtDir", FromAssets(*engine, texts.Write("lines2.json", "Next goal\n"))},
                           {"dialogueArray", json::array({Say({0}, 0, {200})})}}}}}});
    scene["board"]["legend"]["G"] = {{"template", "templates/goal.json"}, {"id", "Goal"}, {"override", {{"GoalSprite", sg}}}};
    file = scenes.Write("board.json", scene.dump());
    // Twenty build indexes, so that every scene an outcome names exists.
    std::vector<std::string> list(20, FromAssets(*engine, file));
    engine->SetBuildList(list);
    engine->LoadSceneNow(3);
  }

  wb::GoalSprite* goal(const char* name = "Goal") const {
    wb::GameObject* o = engine->world().Find(name);
    return o ? o->GetComponent<wb::GoalSprite>() : nullptr;
  }
  wb::GameObject* Obj(const std::string& path) const { return engine->world().Find(path); }
  const std::string& Said() const { return goal()->dialogueText->text; }
  const std::string& Name() const { return goal()->nameText->text; }
  wb::Animator* ButtonAnim(int i) const { return goal()->buttonAnimatorArray[i].get(); }
  std::string Caption(int i) const { return goal()->buttonTextArray[i]->text; }

  // Walks onto the goal and lets the first step come up.
  void Arrive() {
    Press(1, 0);
    WaitForGoal();
  }
  // Frames until the goal waits for Submit or a choice and has seen the button up once, as
  // a player's hand would give it; false when it never does.
  bool WaitForGoal(wb::GoalSprite* g = nullptr, int limit = 600) {
    if (!g) g = goal();
    for (int i = 0; i < limit; ++i) {
      if (g->isWaitingForInput() || g->isWaitingForChoice()) {
        Step();
        return true;
      }
      Step();
    }
    return false;
  }
  void Hold(wb::Button b, int frames = 1) {
    input().SetButton(wb::InputSource::Script, b, true);
    Step(frames);
    input().SetButton(wb::InputSource::Script, b, false);
    Step();
  }
  // One Submit once the goal waits, then the next step's content.
  void Submit() {
    WaitForGoal();
    Hold(wb::Button::Submit);
    Step(30);
  }
  // One deflection of the vertical axis, then back to rest.
  void Tilt(int dir) {
    input().SetAxis(wb::InputSource::Script, wb::Axis::Vertical, dir);
    Step();
    input().SetAxis(wb::InputSource::Script, wb::Axis::Vertical, 0);
    Step(10);
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (auto& r : engine->logRecords()) out.push_back(r.line);
    return out;
  }
  size_t LogWith(const std::string& part) const {
    size_t n = 0;
    for (auto& r : engine->logRecords()) n += r.line.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> SoundsSince(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < engine->soundRecords().size(); ++i) out.push_back(engine->soundRecords()[i].clip);
    return out;
  }
};

}  // namespace wbtest
