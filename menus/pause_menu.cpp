// The pause menu: its entries, volumes, skip, and the restart and hint controls.
#include "menus/pause_menu.hpp"

#include "board/asset.hpp"
#include "board/player.hpp"
#include "board/solution_hint.hpp"
#include "dialogue/dialogue_screen.hpp"
#include "dialogue/goal_sprite.hpp"
#include "host/ad_manager.hpp"
#include "manager/manager.hpp"
#include "menus/options.hpp"
#include "menus/skippable.hpp"
#include "platform/input.hpp"
#include "platform/settings.hpp"
#include "platform/ui.hpp"

namespace wb {

// Runs the menu that stops a level, with the restart, hint and skip actions around it. Each frame
// Controls shows or hides the on-screen controls, Buttons turns Restart, Advice and Cancel into
// actions, and MenuInput moves the highlight and the volumes while the panel is open. Open and
// Resume are a pair: one saves the time scale and darkens the board, the other undoes both, so
// they must alternate. The player's inMenu, frozen and unMenuable flags are shared with the menu
// and decide which buttons act. While the options screen is up, all of this waits.
WB_REGISTER(pauseMenu)
WB_REGISTER(Skippable)

namespace {
constexpr int kEntries = 5;
constexpr int kLastLine = 17;  // the names of the four volume levels end the lines it reads
constexpr float kDarken = 0.9f;
constexpr float kBracketStep = 20;
}  // namespace

void pauseMenu::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("player", player);
  v("playerObj", playerObj);
  v("menu", menu);
  v("black", black);
  v("hint", hint);
  v("goal", goal);
  v("timescale", timescale);
  v("keyDown", keyDown);
  v("cancelSpent", cancelSpent);
  v("keyDown2", entries.held);
  v("keyDown3", levels.held);
  v("bracketL", bracketL);
  v("bracketR", bracketR);
  v("buttonText", buttonText);
  v("tempIndex", tempIndex);
  v("maxIndex", maxIndex);
  v("currentIndex", currentIndex);
  v("volumeText", volumeText);
  v("vol", vol);
  v("restart", restart);
  v("advice", advice);
  v("restartText", restartText);
  v("adviceText", adviceText);
  v("start", start);
  v("adviceable", adviceable);
  v("code01", code01);
  v("code02", code02);
  v("code03", code03);
  v("doneCode01", doneCode01);
  v("doneCode02", doneCode02);
  v("doneCode03", doneCode03);
  v("emptyCode", emptyCode);
  v("pickSound", pickSound);
  v("confirmSound", confirmSound);
  v("DLC", DLC);
  v("pillars", pillars);
  v("bossHPscript", bossHPscript);
  v("DLCChapter", DLCChapter);
}

// Buttons passes giftTip to the hint video as a string, so the name registered here and the one
// there have to stay the same.
void pauseMenu::Operations(Ops<pauseMenu>& ops) {
  ops.Add("giftTip", &pauseMenu::giftTip).Add("ButtonFeedback", &pauseMenu::ButtonFeedback);
}

const std::string& pauseMenu::MenuLine(int i) const {
  static const std::string none;
  const Manager* m = Manager::instance();
  if (!m || i < 0 || i >= int(m->menuTxt.size())) return none;
  return m->menuTxt[i];
}

std::string pauseMenu::Chapter() const { return goalScript ? goalScript->chapterNumber : std::string(); }

bool pauseMenu::isOpen() const {
  const GameObject* m = menu.get();
  return m && m->activeSelf();
}

void pauseMenu::Play(const ClipRef& clip) {
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&clip});
}

void pauseMenu::Start() {
  World& world = gameObject().world();
  if (!player) player = world.FindObjectOfType<Player>();
  if (!playerObj.IsSet() && player) playerObj = ObjectRef(&player->gameObject());
  if (!goal.IsSet())
    if (GoalSprite* g = world.FindObjectOfType<GoalSprite>()) goal = ObjectRef(&g->gameObject());
  if (!hint.IsSet())
    if (SolutionHint* h = world.FindObjectOfType<SolutionHint>(true)) hint = ObjectRef(&h->gameObject());

  Settings& settings = Settings::Get();
  // The stored progress is only ever raised: with 3 stored, a level whose DLCChapter is 1 leaves
  // it at 3.
  if (settings.GetInt("dlcProgress", 0) < DLCChapter) settings.SetInt("dlcProgress", DLCChapter);
  goalScript = goal.get() ? goal.get()->GetComponent<GoalSprite>() : nullptr;
  screen = world.FindObjectOfType<DialogueScreen>(true);

  const Manager* m = Manager::instance();
  if (m && int(m->menuTxt.size()) <= kLastLine)
    Log("local/m.json: the pause menu reads lines up to " + std::to_string(kLastLine) + ", the file has " +
        std::to_string(m->menuTxt.size()));
  // Short lists are reported but tolerated, since each later use checks its own bounds.
  if (int(buttonText.size()) < kEntries || int(bracketL.size()) < kEntries || int(bracketR.size()) < kEntries ||
      volumeText.size() < 2)
    Log(gameObject().Path() + ": pauseMenu needs five entries (buttonText, bracketL, bracketR) and two volumeText");

  levels.held = entries.held = keyDown = cancelSpent = false;
  currentIndex = 3;
  ButtonFeedback(3);
  if (GameObject* panel = menu.get())
    if (Text* title = panel->GetComponent<Text>()) title->text = MenuLine(4);
  if (GameObject* r = restart.get(); r && r->activeSelf()) {
    if (Text* t = restartText.get()) t->text = MenuLine(2);
    if (Text* t = adviceText.get()) t->text = MenuLine(3);
  } else {
    // With this false, Controls leaves both controls alone and Buttons ignores Advice, while the
    // Restart button still works.
    adviceable = false;  // a level without the restart control offers no hint
  }
  for (size_t k = 0; k < buttonText.size(); ++k)
    if (Text* t = buttonText[k].get()) t->text = MenuLine(int(k) + 5);
  if (buttonText.size() >= kEntries)
    if (Text* t = buttonText[4].get()) {
      t->text = MenuLine(9);
      const std::vector<std::string>* bonus = m ? &m->dlcTxt : nullptr;
      if (Chapter() == "XX" && bonus && bonus->size() > 1)
        t->text = (*bonus)[1];
      else if (bossHPscript && bonus && bonus->size() > 2)
        t->text = (*bonus)[2];
    }
  vol[0] = settings.GetLevel("musicVol", 3);
  vol[1] = settings.GetLevel("efxVol", 3);
  for (size_t k = 0; k < 2 && k < volumeText.size(); ++k)
    if (Text* t = volumeText[k].get()) t->text = MenuLine(vol[k] + 14);
}

void pauseMenu::Update() {
  if (const Options* o = Options::Of(gameObject().world().engine()); o && o->screenOpen) {
    keyDown = cancelSpent = true;  // the options on top have the input; the Cancel that closes them is theirs
    return;
  }
  Controls();
  Buttons();
  // Asked after Buttons has run, so a Cancel that closes the menu keeps this frame's Submit from
  // reaching an entry.
  if (isOpen()) MenuInput();
}

void pauseMenu::Controls() {
  Player* p = player.get();
  if (!p) return;
  // Until the player has once been seen out of the menu, the controls stay as the scene set them.
  if (!start) {
    if (!p->inMenu) start = true;  // managed from the next frame on
    return;
  }
  if (!adviceable) return;
  GameObject* r = restart.get();
  GameObject* a = advice.get();
  if (!r) return;
  const bool away = p->frozen || p->inMenu;
  // Acts only when the control and her state disagree. The advice control follows the restart
  // control, except with DLC set, when it is left alone.
  if (r->activeSelf() && away) {
    r->SetActive(false);
    if (!DLC && a) a->SetActive(false);
  } else if (!r->activeSelf() && !away) {
    r->SetActive(true);
    if (!DLC && a) a->SetActive(true);
  }
}

void pauseMenu::Buttons() {
  Player* p = player.get();
  // Leaving here also keeps a loss of focus from opening the menu once unMenuable is set.
  if (!p || p->unMenuable) return;
  Input& in = Input::Get();
  in.MarkReady(InputKind::Cancel);  // Cancel acts now; Restart and Advice share its kind
  if (in.GetButton(Button::Restart) && !p->inMenu && p->restartable) {
    ADManager::ShowYS();
    p->frozen = true;
    p->StartRoutine(p->GameOver(-2));  // frozen: straight to the closing door; it sets unMenuable
  }
  if (in.GetButton(Button::Advice) && !p->inMenu && adviceable && !p->frozen && !DLC)
    ADManager::ShowVideo("Tip", "pauseMenu", "giftTip");
  if (in.GetButton(Button::Cancel)) {
    // A press that closes the menu sets both flags; on the next frame cancelSpent keeps the same
    // hold from passing a line, and keyDown keeps it from reopening the menu. A hold that began by
    // passing lines sets only keyDown, so it runs on through further lines and opens nothing when
    // they end.
    if (!isOpen() && !cancelSpent && screen && screen->PassOnCancel()) {
      keyDown = true;  // a read line took it; let go of Cancel before it opens the menu
    } else {
      ADManager::ShowPause();
      if (!keyDown) {
        keyDown = cancelSpent = true;
        if (isOpen())
          Resume(false);
        else
          Open();
      }
    }
  } else {
    keyDown = cancelSpent = false;
  }
  // A player called away finds the game waiting in its menu.
  if (in.FocusLost() && !isOpen()) Open();
}

void pauseMenu::MenuInput() {
  Input& in = Input::Get();
  // Resume comes before GameOver and Skip, so both start with the time scale restored. Submit on a
  // volume entry, 0 or 1, does nothing.
  if (in.GetButton(Button::Submit)) {
    const int entry = currentIndex;
    if (entry == 2) {
      Resume(true);
      if (Player* p = player.get()) p->StartRoutine(p->GameOver(0));
    } else if (entry == 3 || entry == 4) {
      Resume(false);
    }
    if (entry == 4) Skip();
  }
  // The cursor is loaded from the menu's own fields each frame because Open resets those and not
  // the cursor. A maxIndex of 3 gives it 4 entries, which puts skip out of reach.
  entries.previous = tempIndex;
  entries.index = currentIndex;
  entries.Update(in, maxIndex + 1, [&](int from, int to) {
    Play(pickSound);
    currentIndex = to;
    ButtonFeedback(from);
    ButtonFeedback(to);
  });
  tempIndex = currentIndex;
  // Entries 0 and 1 double as indexes into vol, which has two elements, so no later entry may go
  // further.
  if (currentIndex > 1) return;
  int& v = vol[currentIndex];
  levels.Highlight(v);
  levels.Update(in, 4, [&](int, int to) {
    Play(pickSound);
    v = to;
    if (Manager* m = Manager::instance()) m->VolumeChange(currentIndex, v);
    if (size_t(currentIndex) < volumeText.size())
      if (Text* t = volumeText[currentIndex].get()) t->text = MenuLine(v + 14);
  });
}

void pauseMenu::Open() {
  Player* p = player.get();
  const std::string chapter = Chapter();
  // Skip is cut off while she is frozen, once a skip has marked her a cheater, and in the two
  // chapters named.
  maxIndex = (p && (p->frozen || p->cheater)) || chapter == "VIII" || chapter == "XXI" ? 3 : 4;
  ButtonFeedback(currentIndex);  // off: the entry left highlighted at the last close
  currentIndex = tempIndex = 3;
  ButtonFeedback(3);
  Settings& settings = Settings::Get();
  const struct {
    const char* key;
    Image* image;
    const PictureRef* done;
  } codes[] = {{"Alfa", code01.get(), &doneCode01}, {"Beta", code02.get(), &doneCode02}, {"Gamma", code03.get(), &doneCode03}};
  for (const auto& c : codes)
    if (settings.GetInt(c.key, 0) == 6 && c.image) c.image->sprite = *c.done;
  if (p) p->inMenu = true;
  if (GameObject* panel = menu.get()) panel->SetActive(true);
  if (Image* b = black.get()) b->color.a += kDarken;
  // Saved before time is stopped. A second Open with no Resume between would save 0 and leave the
  // game standing after the menu closes, so callers check isOpen first.
  timescale = Time::timeScale();
  Time::SetTimeScale(0);
  if (Manager* m = Manager::instance()) m->SinMuter(false);
}

// True means the level is being left: she stays in the menu state, frozen and unMenuable, so
// Buttons does nothing during the game over that follows. False releases her but leaves frozen as
// it was, so a pause taken while she was held returns her still held.
void pauseMenu::Resume(bool i) {
  Play(confirmSound);
  if (GameObject* panel = menu.get()) panel->SetActive(false);
  // Takes off what Open added and does not reset it, so a picture that began at 0.1 goes to 1.0
  // and back to 0.1.
  if (Image* b = black.get()) b->color.a -= kDarken;
  Time::SetTimeScale(timescale);
  if (Player* p = player.get()) {
    p->inMenu = i;
    p->unMenuable = i;
    if (i) p->frozen = true;
  }
  if (!i)
    if (Manager* m = Manager::instance()) m->SinMuter(false);
}

// The first case that fits is the only one run: chapter XX, then bossHPscript, then pillars, and
// the goal is moved only when none of them applies. The cheater mark is set in all cases.
void pauseMenu::Skip() {
  Player* p = player.get();
  if (p) p->cheater = true;
  if (Chapter() == "XX") {
    if (p) p->PowerOfLove();
  } else if (Skippable* lab = bossHPscript.get()) {
    lab->Skip();
  } else if (pillars.empty()) {
    // The goal comes to her; her contact with it starts its dialogue.
    if (GameObject* g = goal.get(); g && playerObj.get()) g->transform.SetPosition(playerObj.get()->transform.position());
  } else {
    for (const Ref<Asset>& pillar : pillars)
      if (Asset* a = pillar.get(); a && a->gameObject().activeSelf()) a->Broken();
  }
}

// Flips the entry's highlight, and the label's colour is the only record of it: white means on.
// Two calls cancel out, so a move calls it once for the entry left and once for the one reached,
// and a label has to start in another colour.
void pauseMenu::ButtonFeedback(int i) {
  if (i < 0 || i >= int(buttonText.size())) return;
  Text* label = buttonText[i].get();
  if (!label) return;
  const bool on = !(label->color == Color::White());
  const Color text = on ? Color::White() : kGreyText;
  label->color = text;
  if (i <= 1 && size_t(i) < volumeText.size())
    if (Text* level = volumeText[i].get()) level->color = text;
  // The brackets close in on the highlighted entry.
  const float inward = on ? kBracketStep : -kBracketStep;
  // Switched on, a left bracket at 100 moves to 120 and a right one at 300 to 280; switching off
  // takes both back.
  if (size_t(i) < bracketL.size())
    if (Image* l = bracketL[i].get()) {
      l->color = on ? kRedBracket : kGreyBracket;
      l->transform().localPosition.x += inward;
    }
  if (size_t(i) < bracketR.size())
    if (Image* r = bracketR[i].get()) {
      r->color = on ? kRedBracket : kGreyBracket;
      r->transform().localPosition.x -= inward;
    }
}

// Uses her position at the moment of the call, not where she stood when the video was asked for.
void pauseMenu::giftTip() {
  GameObject* h = hint.get();
  GameObject* at = playerObj.get();
  if (h && at) h->transform.SetPosition(at->transform.position());
}

}  // namespace wb
