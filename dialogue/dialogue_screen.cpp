// The dialogue screen's question line, narration style and passing of read lines.
#include "dialogue/dialogue_screen.hpp"

#include <algorithm>
#include <cmath>

#include "dialogue/goal_sprite.hpp"
#include "dialogue/level_memory.hpp"
#include "menus/pause_menu.hpp"
#include "platform/input.hpp"

namespace wb {

WB_REGISTER(DialogueScreen)

void DialogueScreen::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("nameText", nameText);
  v("dialogueText", dialogueText);
  v("question", question);
  v("questionPanel", questionPanel);
  v("narrationFont", narrationFont);
  v("narrationColor", narrationColor);
  v("narrationAlignment", narrationAlignment);
  v("narrationScale", narrationScale);
}

void DialogueScreen::Start() {
  World& world = gameObject().world();
  std::vector<GoalSprite*> all;
  world.FindObjectsOfType(all, true);
  for (GoalSprite* g : all)
    if (g->dialogueText.get() && g->dialogueText.get() == dialogueText.get()) goals.emplace_back(g);
  alive.reserve(goals.size());
  // In a level the pause menu owns Cancel and asks PassOnCancel first.
  cancelPasses = world.FindObjectOfType<pauseMenu>(true) == nullptr;
  if (Text* t = question.get()) t->text.clear();
  if (GameObject* p = questionPanel.get()) p->SetActive(false);
}

const std::vector<GoalSprite*>& DialogueScreen::Goals() {
  alive.clear();
  for (const auto& g : goals)
    if (GoalSprite* goal = g.get()) alive.push_back(goal);
  return alive;
}

void DialogueScreen::Update() {
  const std::vector<GoalSprite*>& mine = Goals();
  FollowQuestion(mine);
  FollowNarration();
  PassReadLines(mine);
}

void DialogueScreen::AddToQuestion(const GoalSprite& goal, int step, const std::string& line) {
  noteGoal = &goal;
  noteStep = step;
  note = line;
}

const std::string* DialogueScreen::OwnQuestion(const GoalSprite& g) {
  const int step = g.shownElement();
  if (step < 0 || step >= static_cast<int>(g.dialogueArray.size())) return nullptr;
  const std::vector<int>& talk = g.dialogueArray[step].talkText;
  if (talk.size() < 2 || talk[0] != -1) return nullptr;
  if (talk[1] >= 0 && talk[1] < static_cast<int>(g.txt.size())) return &g.txt[talk[1]];
  const std::string where = g.gameObject().Path() + "#" + std::to_string(step);
  if (std::find(told.begin(), told.end(), where) == told.end()) {
    told.push_back(where);
    Engine& e = gameObject().world().engine();
    e.Log(e.ActiveSceneFile() + ": goal '" + g.gameObject().Path() + "' (" + g.txtDir + "): choice " +
          std::to_string(step) + " asks line " + std::to_string(talk[1]) + ", outside the file (the file has " +
          std::to_string(g.txt.size()) + " lines)");
  }
  return nullptr;
}

void DialogueScreen::FollowQuestion(const std::vector<GoalSprite*>& mine) {
  Text* body = dialogueText.get();
  GoalSprite* asking = nullptr;
  for (GoalSprite* g : mine)
    if (g->choiceOnScreen()) asking = g;
  // Every frame: the lines are copied into buffers kept between frames, never into new strings.
  if (!asking && body && !body->text.empty() && asked != body->text) asked = body->text;
  const std::string* own = asking ? OwnQuestion(*asking) : nullptr;
  line_ = own && !own->empty() ? *own : asked;
  if (asking && asking == noteGoal && asking->shownElement() == noteStep && !note.empty()) {
    if (!line_.empty()) line_ += '\n';
    line_ += note;
  }
  // With few buttons the goal leaves the line in the box; the question then says nothing twice.
  const bool show = asking && body && body->text.empty() && !line_.empty();
  if (Text* q = question.get()) {
    if (!show)
      q->text.clear();
    else if (q->text != line_)
      q->text = line_;
  }
  if (GameObject* p = questionPanel.get(); p && p->activeSelf() != show) p->SetActive(show);
}

void DialogueScreen::FollowNarration() {
  Text* body = dialogueText.get();
  Text* name = nameText.get();
  if (!body || !name) return;
  // The ominous speaker's bold is the goal's own style; it is never narration.
  const bool now = name->text.empty() && !body->text.empty() && !body->bold;
  if (now == narration) return;
  narration = now;
  if (now) {
    speech = {body->font, body->color, body->alignment, body->fontSize};
    body->font = narrationFont;
    body->color = narrationColor;
    body->alignment = narrationAlignment;
    body->fontSize = std::max(1, static_cast<int>(std::lround(body->fontSize * narrationScale)));
  } else {
    body->font = speech.font;
    body->color = speech.color;
    body->alignment = speech.alignment;
    body->fontSize = speech.fontSize;
  }
}

GoalSprite* DialogueScreen::Waiting(const std::vector<GoalSprite*>& mine) const {
  GoalSprite* now = nullptr;
  for (GoalSprite* g : mine)
    if (g->isWaitingForInput()) now = g;
  return now;
}

std::string DialogueScreen::StepKey(const GoalSprite& g) {
  return g.gameObject().Path() + "#" + std::to_string(g.shownElement());
}

bool DialogueScreen::PassOnCancel() {
  const LevelMemory* lines = LevelMemory::Of(gameObject().world().engine());
  GoalSprite* now = Waiting(Goals());
  if (!lines || !now) return false;
  // A step this screen has not met yet (it came up earlier in this frame) is asked of the memory.
  const bool met = waiting.get() == now && waitingStep == now->shownElement();
  return (met ? passable : lines->WasRead(StepKey(*now))) && now->PassStep();
}

void DialogueScreen::PassReadLines(const std::vector<GoalSprite*>& mine) {
  LevelMemory* lines = LevelMemory::Of(gameObject().world().engine());
  if (!lines) return;
  GoalSprite* now = Waiting(mine);
  if (!now) {
    waiting.Reset();
    waitingStep = -1;
    return;
  }
  Input& in = Input::Get();
  const bool submit = in.GetButton(Button::Submit);
  if (waiting.get() != now || waitingStep != now->shownElement()) {
    waiting = Ref<GoalSprite>(now);
    waitingStep = now->shownElement();
    passable = lines->Read(StepKey(*now));
    submitHeldOn = submit;
  }
  // A fresh press is the goal's own, as on any line; only a Submit still down from before
  // the line came up is this screen's to act on.
  if (!submit) submitHeldOn = false;
  if (passable && (submitHeldOn || (cancelPasses && in.GetButton(Button::Cancel)))) now->PassStep();
}

}  // namespace wb
