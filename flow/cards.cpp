// The chapter title card and the recruited card, faded over the level by their own clocks.
#include "flow/cards.hpp"

#include <algorithm>

#include "board/player.hpp"
#include "dialogue/goal_sprite.hpp"
#include "dialogue/level_memory.hpp"
#include "manager/manager.hpp"
#include "platform/input.hpp"
#include "platform/textfile.hpp"
#include "platform/ui.hpp"

namespace wb {

WB_REGISTER(Card)
WB_REGISTER(TitleCard)
WB_REGISTER(RecruitCard)

namespace {
constexpr float kFade = 0.35f;
constexpr float kDismiss = 0.2f;  // a card she walks through goes quickly
}  // namespace

void Card::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("backdrop", backdrop);
  v("texts", texts);
}

void Card::Remember() {
  alphas.clear();
  Image* b = backdrop.get();
  alphas.push_back(b ? b->color.a : 0.f);
  for (auto& t : texts) alphas.push_back(t.get() ? t->color.a : 0.f);
  SetStrength(0);
}

void Card::SetStrength(float k) {
  k = std::clamp(k, 0.f, 1.f);
  if (k == shown || alphas.empty()) return;
  shown = k;
  if (Image* b = backdrop.get()) b->color.a = alphas[0] * k;
  for (size_t i = 0; i < texts.size() && i + 1 < alphas.size(); ++i)
    if (Text* t = texts[i].get()) t->color.a = alphas[i + 1] * k;
}

float Card::Envelope(float t, float in, float fade, float gone, float fadeOut) {
  if (t < in || t >= gone) return 0;
  return std::min({1.f, (t - in) / fade, (gone - t) / fadeOut});
}

// The title card ------------------------------------------------------------------------------

void TitleCard::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("numberText", numberText);
  v("titleText", titleText);
  v("showAt", showAt);
  v("holdUntil", holdUntil);
}

bool TitleCard::FindChapter(const std::vector<std::string>& lines, const std::string& chapter, std::string& head,
                            std::string& title) {
  if (chapter.empty()) return false;
  for (const std::string& line : lines)
    for (const char* mark : {": ", ". "}) {
      const size_t at = line.find(mark);
      if (at == std::string::npos || line.compare(0, at, chapter) != 0) continue;
      head = chapter;
      title = line.substr(at + 2);
      return true;
    }
  return false;
}

void TitleCard::Start() {
  Remember();
  // Once per level: a restart after a fall or a wrong answer goes straight back to the board.
  if (const LevelMemory* level = LevelMemory::Of(gameObject().world().engine()); level && level->restarted()) return;
  std::vector<GoalSprite*> goals;
  gameObject().world().FindObjectsOfType(goals, true);
  std::string chapter;
  for (GoalSprite* g : goals)
    if (!g->chapterNumber.empty()) chapter = g->chapterNumber;
  // A level without a chapter of the tables (the title, tests, the intermission) shows none;
  // the bonus chapters' titles are lines of the bonus table.
  std::string head, title;
  const auto table = chapter.empty() ? std::nullopt : ReadTextLines("local/m2.json");
  has = table && FindChapter(*table, chapter, head, title);
  if (!has && !chapter.empty())
    if (const Manager* m = Manager::instance()) has = FindChapter(m->dlcTxt, chapter, head, title);
  if (!has) return;
  if (Text* t = numberText.get()) t->text = head;
  if (Text* t = titleText.get()) t->text = title;
}

void TitleCard::Update() {
  if (!has) return;
  clock += Time::deltaTime();
  const float gone = holdUntil + kFade;
  // From the moment it would show, the first move or press sends it away (or keeps it away).
  if (dismissedAt < 0 && clock >= showAt) {
    const Input& in = Input::Get();
    if (in.GetAxisRaw(Axis::Horizontal) != 0 || in.GetAxisRaw(Axis::Vertical) != 0 || in.GetButton(Button::Submit) ||
        in.GetButton(Button::Cancel)) {
      dismissedAt = clock;
      dismissedFrom = std::max(0.f, shown);
    }
  }
  if (dismissedAt >= 0) {
    SetStrength(dismissedFrom * (1 - (clock - dismissedAt) / kDismiss));
  } else {
    SetStrength(Envelope(clock, showAt, kFade, gone, kFade));
  }
  if (clock >= gone || (dismissedAt >= 0 && shown == 0)) has = false;
}

// The recruited card ------------------------------------------------------------------------

void RecruitCard::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("nameText", nameText);
  v("lineText", lineText);
  v("txtDir", txtDir);
  v("holdUntil", holdUntil);
}

std::string RecruitCard::DemonName(const GoalSprite& goal) {
  if (goal.dialogueArray.empty()) return "";
  const int name = goal.dialogueArray[0].name;
  return name >= 0 && name < static_cast<int>(goal.txt.size()) ? goal.txt[name] : "";
}

void RecruitCard::Start() {
  Remember();
  if (auto read = ReadTextLines(txtDir)) lines = std::move(*read);
  std::vector<GoalSprite*> all;
  gameObject().world().FindObjectsOfType(all, true);
  for (GoalSprite* g : all) goals.emplace_back(g);
}

void RecruitCard::Update() {
  if (!winner.get()) {
    for (const Ref<GoalSprite>& r : goals)
      if (GoalSprite* g = r.get(); g && g->hasWon()) winner = r;
    GoalSprite* g = winner.get();
    if (!g) return;
    const Player* p = g->playerScript.get();
    std::string will = lines.size() > 1 ? lines[1] : std::string();
    if (const size_t at = will.find("{will}"); at != std::string::npos)
      will.replace(at, 6, std::to_string(p ? std::max(0, p->will) : 0));
    // A goal that took over from another (its nextDialogue) wins for the demon who spoke first.
    const GoalSprite* named = g;
    for (size_t hops = 0; hops < goals.size(); ++hops) {
      const GoalSprite* before = nullptr;
      for (const Ref<GoalSprite>& r : goals)
        if (const GoalSprite* o = r.get(); o && o != named && o->nextDialogue.get() == &named->gameObject()) before = o;
      if (!before) break;
      named = before;
    }
    if (Text* t = nameText.get()) t->text = DemonName(*named);
    if (Text* t = lineText.get()) t->text = (lines.empty() ? std::string() : lines[0]) + "\n" + will;
    clock = 0;
  }
  clock += Time::deltaTime();
  SetStrength(Envelope(clock, 0.3f, kFade, holdUntil + kFade, kFade));
}

}  // namespace wb
