// The chapter select and the bonus or number picker: their input, their display and where they lead.
#include "menus/widget_script.hpp"

#include "board/player.hpp"
#include "dialogue/goal_sprite.hpp"
#include "manager/manager.hpp"
#include "menus/progress.hpp"
#include "platform/animation.hpp"
#include "platform/input.hpp"
#include "platform/settings.hpp"
#include "platform/textfile.hpp"
#include "platform/ui.hpp"

namespace wb {

WB_REGISTER(widgetScript)
WB_REGISTER(widgetScript_ch2)

namespace {
void PlayOne(const ClipRef& clip) {
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&clip});
}
// The goal's player sent to a scene through its death routine: frozen in the dialogue, it
// closes the door and loads the scene without dying.
void SendPlayer(GoalSprite* goal, int buildIndex) {
  if (Player* p = goal ? goal->playerScript.get() : nullptr) p->DialogueRestart(buildIndex);
}
}  // namespace

// The chapter select ---------------------------------------------------------------------------

void widgetScript::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("goalScript", goalScript);
  v("submitBlock", submitBlock);
  v("keyDown", cursor.held);
  v("currentIndex", cursor.index);
  v("tempIndex", tempIndex);
  v("chapterTitle", chapterTitle);
  v("chapterAnimator", chapterAnimator);
  v("chapterTxt", chapterTxt);
  v("pickSound", pickSound);
  v("confirmSound", confirmSound);
  v("chapterScenes", chapterScenes);
  v("dimAlpha", dimAlpha);
  v("reachedMarks", reachedMarks);
  v("leaving", leaving);
}

int widgetScript::EntryTarget(int entry) {
  if (entry <= 0) return -1;
  if (entry <= 8) return entry + 1;
  return entry == 9 ? 15 : 20;
}

bool widgetScript::Built(int entry) const {
  if (entry == 0) return true;
  if (entry < 0 || entry >= kEntries || entry >= static_cast<int>(chapterScenes.size())) return false;
  const Engine& e = gameObject().world().engine();
  const std::vector<std::string>& list = e.buildList();
  const int target = EntryTarget(entry);
  // A stand-in is not the chapter even while it names the chapter's file.
  return target < static_cast<int>(list.size()) && !e.IsStandIn(target) && !chapterScenes[entry].empty() &&
         list[target] == chapterScenes[entry];
}

bool widgetScript::Reached(int entry) {
  return Progress::Get().Reached(ChapterIndex(entry));
}

void widgetScript::OnEnable() {
  if (cursor.index == kUnopened)
    if (auto lines = ReadTextLines("local/m2.json")) chapterTxt = std::move(*lines);
  if (GoalSprite* g = goalScript.get())
    if (Text* name = g->nameText.get()) name->text.clear();
  // A Submit or a direction still held from the dialogue does not act here.
  submitBlock = cursor.held = true;
  leaving = false;
  cursor.Highlight(0);
  for (int i = 0; i < static_cast<int>(chapterAnimator.size()); ++i) {
    Animator* a = chapterAnimator[i].get();
    if (!a) continue;
    const float alpha = Built(i) ? 1.f : dimAlpha;
    if (Image* img = a->GetComponent<Image>()) img->color.a = alpha;
    if (Text* label = a->gameObject().GetComponentInChildren<Text>()) label->color.a = alpha;
  }
  for (int i = 0; i < static_cast<int>(reachedMarks.size()); ++i)
    if (GameObject* mark = reachedMarks[i].get()) mark->SetActive(Reached(i));
  ChapterChange();
  refreshMarkers = true;
}

void widgetScript::ChapterChange() {
  const int n = static_cast<int>(chapterAnimator.size());
  if (tempIndex >= 0 && tempIndex < n)
    if (Animator* a = chapterAnimator[tempIndex].get()) a->SetBool("activeAnim", false);
  if (cursor.index >= 0 && cursor.index < n)
    if (Animator* a = chapterAnimator[cursor.index].get()) a->SetBool("activeAnim", true);
  tempIndex = cursor.index;
  Text* title = chapterTitle.get();
  if (!title) return;
  const Manager* m = Manager::instance();
  const std::vector<std::string>* lines = &chapterTxt;
  int line = cursor.index;
  Color colour(1, 1, 1, 1);
  if (cursor.index == kBonusEntry) {
    lines = m ? &m->dlcTxt : nullptr;
    line = 0;
    colour = Color(0.9f, 0.3f, 0.3f, 1);
  }
  title->text = lines && line >= 0 && line < static_cast<int>(lines->size()) ? (*lines)[line] : "";
  if (!Built(cursor.index)) colour.a = dimAlpha;
  title->color = colour;
}

void widgetScript::Update() {
  if (refreshMarkers) {
    // The markers wake after this object's enabling and start from their defaults.
    refreshMarkers = false;
    ChapterChange();
  }
  if (leaving) return;
  Input& in = Input::Get();
  in.MarkReady(InputKind::Cancel);
  GoalSprite* goal = goalScript.get();
  if (in.GetButton(Button::Cancel)) {
    if (goal) goal->BackFromWidget(1);
    gameObject().SetActive(false);  // the rest of this frame still runs
  }

  if (!in.GetButton(Button::Submit)) {
    submitBlock = false;
  } else if (!submitBlock) {
    submitBlock = true;
    const int entry = cursor.index;
    // A chapter not built yet would lead to the title or a stand-in, which looks like a fault.
    if (Built(entry)) {
      Sfx(confirmSound);
      if (entry == 0) {
        if (goal) goal->BackFromWidget(2);
        gameObject().SetActive(false);
      } else {
        leaving = true;
        SendPlayer(goal, EntryTarget(entry));  // the widget stays while the door closes
      }
    }
  }

  const ChoiceCursor::Step step = cursor.Update(in, kEntries, [this](int, int) {
    Sfx(pickSound);
    ChapterChange();
  });
  if (step == ChoiceCursor::Step::Rest && Built(cursor.index)) in.MarkReady(InputKind::Submit);
}

void widgetScript::Sfx(const ClipRef& clip) { PlayOne(clip); }

// The bonus and number picker ------------------------------------------------------------------

void widgetScript_ch2::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("goalScript", goalScript);
  v("submitBlock", submitBlock);
  v("keyDown", cursor.held);
  v("currentIndex", cursor.index);
  v("score", score);
  v("pickSound", pickSound);
  v("confirmSound", confirmSound);
  v("dlc", dlc);
  v("dlcProgress", dlcProgress);
  v("roman", roman);
}

void widgetScript_ch2::OnEnable() {
  submitBlock = cursor.held = true;
  dlcProgress = Settings::Get().GetInt("dlcProgress", 0);
}

void widgetScript_ch2::Update() {
  GoalSprite* goal = goalScript.get();
  const Player* p = goal ? goal->playerScript.get() : nullptr;
  if (p && p->inMenu) {  // the pause menu has the input; a Submit begun there stays blocked
    submitBlock = true;
    return;
  }
  Input& in = Input::Get();
  if (!in.GetButton(Button::Submit)) {
    submitBlock = false;
  } else if (!submitBlock) {
    Sfx(confirmSound);
    Act();
    gameObject().SetActive(false);
  }

  const int count = dlc ? dlcProgress + 1 : kNumbers;
  cursor.Update(in, count, [this](int, int to) {
    Sfx(pickSound);
    if (Text* t = score.get()) {
      if (!dlc)
        t->text = std::to_string(to + 1);
      else if (to >= 0 && to < static_cast<int>(roman.size()))
        t->text = roman[to];
    }
  });
}

void widgetScript_ch2::Act() {
  GoalSprite* goal = goalScript.get();
  const int entry = cursor.index;
  if (dlc) {
    if (entry <= 0) {
      if (goal) goal->BackFromWidget(3);
    } else {
      SendPlayer(goal, entry + 21);
    }
  } else if (goal) {
    goal->BackFromWidget(entry == kNumbers - 1 ? 6 : 5);
  }
}

void widgetScript_ch2::Sfx(const ClipRef& clip) { PlayOne(clip); }

}  // namespace wb
