// The testers' overlay: one toggle per press of Fire3, the locations asked each time it opens.
#include "menus/tester_dir.hpp"

#include "platform/folders.hpp"
#include "platform/input.hpp"
#include "platform/ui.hpp"

namespace wb {

WB_REGISTER(TESTERdir)

void TESTERdir::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("testers", testers);
  v("testerBase", testerBase);
  v("keyDown", keyDown);
}

void TESTERdir::Update() {
  if (!Input::Get().GetButton(Button::Fire3)) {
    keyDown = false;
    return;
  }
  if (keyDown) return;
  keyDown = true;
  GameObject* base = testerBase.get();
  if (!base) return;
  if (base->activeSelf()) {
    base->SetActive(false);
    return;
  }
  base->SetActive(true);
  // Asked now, not at start: a folder that moved since shows where it is.
  const FolderList where = gameObject().world().engine().Service<Folders>().Query();
  for (size_t i = 0; i < testers.size() && i < where.size(); ++i)
    if (Text* t = testers[i].get()) t->text = where[i];
}

}  // namespace wb
