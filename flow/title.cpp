// The title's first arrival and return, and the credits' lines from the menu and bonus tables.
#include "flow/title.hpp"

#include "dialogue/dialogue_screen.hpp"
#include "dialogue/goal_sprite.hpp"
#include "manager/manager.hpp"
#include "menus/progress.hpp"
#include "menus/widget_script.hpp"
#include "platform/textfile.hpp"
#include "platform/ui.hpp"

namespace wb {

WB_REGISTER(MainMenuStart)
WB_REGISTER(Credits)

void MainMenuStart::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("transitionDoor", transitionDoor);
  v("menuDialogue", menuDialogue);
}

void MainMenuStart::Awake() {
  // Before any Start: the door's own start-up reads the colour set here.
  Manager* m = Manager::instance();
  if (!m) return;
  GoalSprite* g = menuDialogue.get();
  if (m->first) {
    m->first = false;
  } else {
    if (Image* door = transitionDoor.get()) door->color = Color(1, 1, 1, 1);
    if (g) g->chapterNumber = "xxx";
  }
  // A player with a level to go back to is offered it first, on arrival and return alike.
  const int target = Progress::Get().ContinueTarget();
  if (!g || g->continueStep <= 0 || target < 1) return;
  g->chapterNumber = GoalSprite::kContinueMark;
  World& world = gameObject().world();
  const std::string chapter = ChapterOf(world, target);
  if (DialogueScreen* screen = world.FindObjectOfType<DialogueScreen>(true); screen && !chapter.empty())
    screen->AddToQuestion(*g, g->continueStep, chapter);
}

std::string MainMenuStart::ChapterOf(World& world, int buildIndex) {
  // The chapter select knows which entry loads which index and whether it is built.
  const widgetScript* select = world.FindObjectOfType<widgetScript>(true);
  if (!select) return "";
  for (int entry = 0; entry < widgetScript::kEntries; ++entry) {
    if (widgetScript::ChapterIndex(entry) != buildIndex || !select->Built(entry)) continue;
    if (entry == widgetScript::kBonusEntry) {  // titled by the bonus table, as in the select
      const Manager* m = Manager::instance();
      return m && !m->dlcTxt.empty() ? m->dlcTxt[0] : "";
    }
    const auto titles = ReadTextLines("local/m2.json");
    return titles && entry < static_cast<int>(titles->size()) ? (*titles)[entry] : "";
  }
  return "";
}

void Credits::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("creditsText", creditsText);
  v("txtNumber", txtNumber);
  v("dlc", dlc);
}

void Credits::Start() {
  const Manager* m = Manager::instance();
  Text* t = creditsText.get();
  if (!m || !t) return;
  const std::vector<std::string>& table = dlc ? m->dlcTxt : m->menuTxt;
  if (txtNumber >= 0 && txtNumber < static_cast<int>(table.size())) {
    t->text = table[txtNumber];
    return;
  }
  Engine& e = gameObject().world().engine();
  e.Log(e.ActiveSceneFile() + ": Credits on '" + gameObject().Path() + "': line " + std::to_string(txtNumber) +
        " is not in " + (dlc ? "localQV/qv_m.json" : "local/m.json") + ", which has " + std::to_string(table.size()) +
        " lines");
}

}  // namespace wb
