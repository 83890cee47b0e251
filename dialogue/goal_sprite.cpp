// The goal's encounter, its dialogue steps, the choice buttons, every outcome and the screen's mask.
#include "dialogue/goal_sprite.hpp"

#include <algorithm>

#include "board/kinds.hpp"
#include "board/player.hpp"
#include "dialogue/demon.hpp"
#include "dialogue/outcome.hpp"
#include "effects/camera_shake.hpp"
#include "host/achiever.hpp"
#include "host/ad_manager.hpp"
#include "manager/manager.hpp"
#include "menus/options.hpp"
#include "menus/progress.hpp"
#include "platform/animation.hpp"
#include "platform/audio.hpp"
#include "platform/input.hpp"
#include "platform/physics.hpp"
#include "platform/render.hpp"
#include "platform/settings.hpp"
#include "platform/textfile.hpp"
#include "platform/ui.hpp"
#include "platform/ui_button.hpp"

namespace wb {

// Runs one encounter from contact to outcome. Touching the goal freezes the player, opens the mask
// and starts Dialogue, which shows one element and then raises waitingForInput or
// waitingForChoice. Update, TapChoice or PassStep answers that flag; ConfirmStep or ConfirmChoice
// lowers it and hands a code to ActOnOutcome or ActOnButton, which start another element, leave
// the scene, open the widget or close the mask. OpenMask settles what follows a closing from the
// nextPart of the last text step. LoadLines must come before CheckDialogue and Dialogue, since
// both measure line numbers against txt.
WB_REGISTER(GoalSprite)

namespace {

// Both constants are values of an element's name that stand for no line. A text step may use them
// freely, but a choice with more than two buttons needs a real line there.
constexpr int kKeepName = -1;
constexpr int kOminous = 666;

// Moves each channel, alpha included, by the share k of the gap: from 0 to 1 with k 0.15 gives
// 0.15. The clamp makes a long frame land on the target instead of passing it.
Color Towards(Color from, Color to, float k) {
  k = std::clamp(k, 0.f, 1.f);
  return {from.r + (to.r - from.r) * k, from.g + (to.g - from.g) * k, from.b + (to.b - from.b) * k,
          from.a + (to.a - from.a) * k};
}

}  // namespace

void dialogueElement::Visit(FieldVisitor& v) {
  v("talkText", talkText);
  v("success", success);
  v("name", name);
  v("newChara", newChara);
  v("newSprite", newSprite);
  v("animationTime", animationTime);
  v("achiev", achiev);
  v("oneliner", oneliner);
  v("outcome", outcome);
}

void GoalSprite::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("backgroundSprite", backgroundSprite);
  v("background", background);
  v("widget", widget);
  v("chapterNumber", chapterNumber);
  v("maxIndex", maxIndex);
  v("playerScript", playerScript);
  v("waitingForInput", waitingForInput);
  v("waitingForChoice", waitingForChoice);
  v("nextPart", nextPart);
  v("currentTalker", currentTalker);
  // This key and the two index keys further down fill parts of the choice cursor, so their names
  // differ from the members they reach.
  v("keyDown", choices.held);
  v("submitBlock", submitBlock);
  v("firstDialogue", firstDialogue);
  v("widgetExit", widgetExit);
  v("nameText", nameText);
  v("dialogueText", dialogueText);
  v("booper", booper);
  v("bgMask", bgMask);
  v("blackoutMask", blackoutMask);
  v("textAnimator", textAnimator);
  v("success", success);
  v("statue01", statue01);
  v("statue02", statue02);
  v("willText", willText);
  v("chapterText", chapterText);
  v("UIanimator", UIanimator);
  v("buttonAnimatorArray", buttonAnimatorArray);
  v("buttonTextArray", buttonTextArray);
  v("buttonEffectArray", buttonEffectArray);
  v("dialogueIndex", choices.index);
  v("tempIndex", choices.previous);
  v("demons", demons);
  v("demonAlpha", demonAlpha);
  v("demonLanding", demonLanding);
  v("dialogueArray", dialogueArray);
  v("txt", txt);
  v("txtDir", txtDir);
  v("triggered", triggered);
  v("pickSound", pickSound);
  v("confirmSound", confirmSound);
  v("successSound", successSound);
  v("startSound", startSound);
  v("boopSound", boopSound);
  v("heartbreakSound", heartbreakSound);
  v("abbysTrack", abbysTrack);
  v("confirmSoundneeded", confirmSoundneeded);
  v("nextDialogue", nextDialogue);
  v("epilogueNumber", epilogueNumber);
  v("ritualNumber", ritualNumber);
  v("songBegins", songBegins);
  v("achiev", achiev);
  v("started", started);
  v("cheatproof", cheatproof);
  v("continueStep", continueStep);
}

void GoalSprite::Operations(Ops<GoalSprite>& ops) {
  ops.Add("BackFromWidget", &GoalSprite::BackFromWidget)
      .Add("AfterChains", &GoalSprite::AfterChains)
      .Add("AfterPillars", &GoalSprite::AfterPillars)
      .Add("AfterAMD", &GoalSprite::AfterAMD);
}

// Start-up --------------------------------------------------------------------------------

void GoalSprite::Start() {
  Engine& e = Engine::Current();
  // Must precede CheckDialogue, which reports a missing file from txtLoaded and tests each line
  // number against txt.
  LoadLines();
  e.Log(txtDir);
  // Authoring faults are told once per load; the dialogue then steps around them.
  for (const std::string& problem : CheckDialogue()) e.Log(problem);

  // Fields can fill these flags too, so they are lowered here: no input counts until Dialogue has
  // made a step ready.
  choices.held = submitBlock = waitingForInput = waitingForChoice = false;
  if (!chapterNumber.empty())
    if (Text* t = chapterText.get()) t->text = chapterNumber;
  if (SpriteRenderer* s = GetComponent<SpriteRenderer>()) s->SetEnabled(false);
  // Replaces whatever animator Fields supplied when the player has a perishableUI. If that object
  // has no Animator, OpenMask simply triggers nothing.
  if (Player* p = playerScript.get())
    if (GameObject* ui = p->perishableUI.get()) UIanimator = ui->GetComponent<Animator>();
  for (int i = 0; i < static_cast<int>(buttonAnimatorArray.size()); ++i)
    if (Animator* an = buttonAnimatorArray[i].get())
      if (UIButton* b = an->GetComponent<UIButton>()) {
        // The handler holds a Ref and not the bare pointer, so a tap that comes after the goal is
        // gone finds null and does nothing.
        Ref<GoalSprite> self(this);
        b->AddTapHandler([self, i] {
          if (GoalSprite* g = self.get()) g->TapChoice(i);
        });
      }
}

// Turned on only when a choice's opening wait is over and off as soon as one is confirmed, in step
// with waitingForChoice.
void GoalSprite::SetButtonsTappable(bool on) {
  for (auto& a : buttonAnimatorArray)
    if (Animator* an = a.get())
      if (UIButton* b = an->GetComponent<UIButton>()) b->interactable = on;
}

bool GoalSprite::InputElsewhere() const {
  // The options screen has the input while it is up. It does not borrow the player's inMenu:
  // the title's own routines set and clear that while the screen is open.
  const Player* p = playerScript.get();
  return (p && p->inMenu) || Options::Get().screenOpen;
}

void GoalSprite::TapChoice(int i) {
  // submitBlock is not asked here, because it only guards against a Submit held from before.
  if (!waitingForChoice || InputElsewhere() || i < 0 || i >= ButtonCount()) return;
  // With button 0 lit, a tap on button 2 first moves the light from 0 to 2 with its sound, then
  // confirms effect 2. A tap on the lit button goes straight to the confirm.
  if (i != choices.index) {
    const int from = choices.index;
    choices.index = choices.previous = i;
    ChoiceChange(from, i);
  }
  ConfirmChoice();
}

// Replaces the whole list, so it may be called again, as the level check does before Start. A
// missing file leaves txt empty, and txtLoaded tells that apart from an empty file.
bool GoalSprite::LoadLines() {
  auto lines = ReadTextLines(txtDir);
  txtLoaded = lines.has_value();
  txt = lines ? std::move(*lines) : std::vector<std::string>{};
  return txtLoaded;
}

// A number outside the file gives a shared empty string, so callers need no test of their own. The
// reference into txt holds only until the next LoadLines.
const std::string& GoalSprite::Line(int i) const {
  static const std::string kNone;
  return HasLine(i) ? txt[i] : kNone;
}

// Returns the first fault found, or an empty string for a usable element. Dialogue asks the same
// question before it shows anything, so an index it reads without a test must be checked here.
std::string GoalSprite::ElementProblem(int a) const {
  if (a < 0 || a >= static_cast<int>(dialogueArray.size()))
    return "element " + std::to_string(a) + " does not exist (the dialogue has " +
           std::to_string(dialogueArray.size()) + ")";
  const dialogueElement& E = dialogueArray[a];
  const std::string lines = " (the file has " + std::to_string(txt.size()) + " lines)";
  auto outside = [&](const char* field, int line) {
    return std::string(field) + " line " + std::to_string(line) + " is outside the file" + lines;
  };
  if (E.talkText.empty()) return "talkText is empty";
  if (!E.IsChoice()) {
    if (E.outcome.empty()) return "outcome is empty";
    // Dialogue shows at most two talkText lines, so later entries are not checked.
    for (size_t i = 0; i < std::min<size_t>(2, E.talkText.size()); ++i)
      if (!HasLine(E.talkText[i])) return outside("talkText", E.talkText[i]);
    if (E.name != kKeepName && E.name != kOminous && !HasLine(E.name)) return outside("name", E.name);
    return "";
  }
  const int buttons = ButtonCount();
  if (buttons == 0) return "choice on a goal without buttons";
  // Fewer entries than buttons is a fault, as Dialogue reads one for each button; extra entries
  // are harmless and pass.
  if (static_cast<int>(E.oneliner.size()) < buttons)
    return "choice has " + std::to_string(E.oneliner.size()) + " oneliner entries for " + std::to_string(buttons) +
           " buttons";
  if (static_cast<int>(E.outcome.size()) < buttons)
    return "choice has " + std::to_string(E.outcome.size()) + " outcome entries for " + std::to_string(buttons) +
           " buttons";
  for (int i = 0; i < buttons; ++i)
    if (!HasLine(E.oneliner[i])) return outside("oneliner", E.oneliner[i]);
  // Dialogue writes a choice's name only when there are more than two buttons, so with one or two
  // a bad number is never read.
  if (buttons > 2 && !HasLine(E.name)) return outside("name", E.name);
  return "";
}

std::vector<std::string> GoalSprite::CheckDialogue() const {
  std::vector<std::string> out;
  const std::string& scene = gameObject().world().engine().ActiveSceneFile();
  const std::string head = (scene.empty() ? std::string() : scene + ": ") + "goal '" + gameObject().Path() +
                           "' (" + txtDir + ")";
  if (!txtLoaded) {
    out.push_back(head + ": text file is missing");
    return out;  // every line would be outside it; one message says it all
  }
  const int count = static_cast<int>(dialogueArray.size());
  const int buttons = ButtonCount();
  // maxIndex is the last position the highlight can reach: three buttons need 2. A larger value
  // would let the highlight leave the buttons, a smaller one would put some out of its reach.
  if (buttons > 0 && maxIndex != buttons - 1)
    out.push_back(head + ": maxIndex " + std::to_string(maxIndex) + " is not the last of " +
                  std::to_string(buttons) + " buttons");
  for (int a = 0; a < count; ++a) {
    const std::string where = head + ", element " + std::to_string(a) + ": ";
    if (std::string p = ElementProblem(a); !p.empty()) {
      out.push_back(where + p);
      // Skips the outcome tests, which index the outcome array without a bounds test and rely on
      // ElementProblem having found enough entries.
      continue;
    }
    const dialogueElement& E = dialogueArray[a];
    if (!E.IsChoice()) {
      if (std::string p = OutcomeProblem(OutcomeSite::TextStep, E.outcome[0]); !p.empty())
        out.push_back(where + "outcome " + std::to_string(E.outcome[0]) + p);
      continue;
    }
    for (int i = 0; i < buttons; ++i)
      if (std::string p = OutcomeProblem(OutcomeSite::Button, E.outcome[i]); !p.empty())
        out.push_back(where + "button " + std::to_string(i) + " effect " + std::to_string(E.outcome[i]) + p);
  }
  return out;
}

// Returns the tail of a sentence, with its leading space, for the caller to put after the code, or
// an empty string if the code can be carried out. The site matters because a text step and a
// button classify codes separately.
std::string GoalSprite::OutcomeProblem(OutcomeSite site, int code) const {
  const Outcome o = ClassifyOutcome(site, code);
  const bool text = site == OutcomeSite::TextStep;
  switch (o.kind) {
    case OutcomeKind::Step:
    case OutcomeKind::StepWithTrack:
      if (o.arg >= 0 && o.arg < static_cast<int>(dialogueArray.size())) return "";
      return text ? " is neither a code nor an element" : " is not an element";
    case OutcomeKind::ChapterSelect:
      return widget.get() ? "" : " opens the chapter select, but the goal has no widget";
    case OutcomeKind::HandOver:
      return HandsOverToAGoal() ? "" : " hands over to a next goal that has no GoalSprite";
    case OutcomeKind::Restart:
    case OutcomeKind::Win:
    case OutcomeKind::LeaveScene:
    case OutcomeKind::Quit:
    case OutcomeKind::Continue:
    case OutcomeKind::Close:
      return "";
    case OutcomeKind::Invalid:
      return text ? " is neither a code nor an element" : " leads nowhere";
  }
  return "";
}

bool GoalSprite::HandsOverToAGoal() const {
  // Without a next goal the player walks on; with one, only its encounter can unfreeze her.
  if (!nextDialogue.IsSet()) return true;
  // A reference that was set but no longer leads to an object counts as a failed hand-over, unlike
  // one that was never set.
  GameObject* next = nextDialogue.get();
  return next && next->GetComponent<GoalSprite>();
}

// The encounter ------------------------------------------------------------------------------

void GoalSprite::OnTriggerEnter2D(Collider2D& other) {
  // triggered stays up until a mask run finishes, so a second contact during the opening does not
  // start a second dialogue.
  if (KindOf(other.gameObject()) != BoardKind::Player || triggered) return;
  triggered = true;
  Manager* m = Manager::instance();
  // Some animationTime values act as marks besides being times; Dialogue tests two more. The f
  // suffix is needed: the float nearest 5.55 does not equal the double 5.55.
  if (!dialogueArray.empty() && dialogueArray[0].animationTime == 5.55f && m) {
    m->mute = 0.1f;
    m->VolumeChange(0, Settings::Get().GetLevel("musicVol", 2));
  }
  if (Player* p = playerScript.get()) p->frozen = true;
  if (SpriteRenderer* bg = background.get()) bg->sprite = backgroundSprite;
  ShowMask(1);
  Sfx(startSound);
  // Gives the first step a 0.2 s delay and keeps its boop silent, since startSound has just been
  // played.
  firstDialogue = true;
  // Picks the opening element by chapterNumber. For "dlcIntro", a dlcProgress of 0 or none at all
  // starts at element 0, and other values start at 2. An element that does not exist is caught by
  // Dialogue.
  int first = 0;
  if (chapterNumber == "x")
    first = 8;
  else if (chapterNumber == "xxx")
    first = 10;
  else if (chapterNumber == kContinueMark)
    first = continueStep;
  else if (chapterNumber == "dlcIntro")
    first = Settings::Get().GetInt("dlcProgress", 0) != 0 ? 2 : 0;
  StartRoutine(Dialogue(first));
}

void GoalSprite::Sfx(const ClipRef& clip) {
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&clip});
}

void GoalSprite::Stranded() {
  // Nothing follows: the player must still be able to restart the level.
  if (Player* p = playerScript.get()) p->restartable = true;
}

// Brings one element on screen and stops at a raised waiting flag. It never moves on by itself:
// the next step is a new Dialogue started from the confirmed outcome.
Routine GoalSprite::Dialogue(int a) {
  // A press that began before this step is ready never confirms it.
  submitBlock = true;
  if (firstDialogue) co_await Wait(0.2);
  if (!ElementProblem(a).empty()) {  // told at load; show nothing
    // These flags each belong to one step, so they are lowered even when nothing is shown, or they
    // would colour a later one.
    confirmSoundneeded = firstDialogue = widgetExit = songBegins = false;
    Stranded();
    co_return;
  }
  const dialogueElement E = dialogueArray[a];  // a copy: the step outlives any frame
  shown = a;
  Player* p = playerScript.get();

  // At most one sound per step, the first match winning. confirmSoundneeded comes from
  // ConfirmChoice, so a step reached by a button sounds the confirm here; the first step and a
  // return from the widget make no boop.
  if (E.success.IsSet())
    Sfx(successSound);
  else if (confirmSoundneeded)
    Sfx(confirmSound);
  else if (E.name == kOminous)
    Sfx(heartbreakSound);
  else if (!firstDialogue && !widgetExit)
    Sfx(boopSound);
  confirmSoundneeded = firstDialogue = widgetExit = false;

  if (!E.achiev.empty() && !(p && p->cheater)) UnlockAchievement(E.achiev);

  // A new character replaces the talker and may need time to enter; a new sprite alone only
  // changes the picture on the talker already there.
  if (E.newChara.IsSet()) {
    if (E.name == kOminous) {
      if (p) {
        p->restartable = false;
        if (CameraShake* c = p->cam.get()) c->Shakedown(0.04f, 0.3f);
      }
      if (Text* t = dialogueText.get()) {
        t->bold = true;
        t->color = Color::FromBytes(206, 20, 16, 255);
      }
      if (GameObject* b = booper.get()) b->SetActive(false);
    }
    // Cleared before the entrance wait, so the previous speaker's words do not stand beside the
    // new character.
    if (Text* t = dialogueText.get()) t->text.clear();
    if (Text* t = nameText.get()) t->text.clear();
    World& world = gameObject().world();
    if (GameObject* old = currentTalker.get()) world.Destroy(old);
    currentTalker = ObjectRef(world.Instantiate(E.newChara, nullptr));
    if (GameObject* c = currentTalker.get())
      if (SpriteRenderer* s = c->GetComponentInChildren<SpriteRenderer>(true)) s->sprite = E.newSprite;
    // In double precision a stored 0.1 is a hair above 0.1, so it waits.
    if (static_cast<double>(E.animationTime) > 0.1) {
      if (GameObject* b = booper.get(); b && b->activeSelf()) b->SetActive(false);
      co_await Wait(E.animationTime);
    } else if (a == 0) {
      // Only element 0 gets this short pause, when its own time is too small to count as an
      // entrance.
      co_await Wait(0.2);
    }
  } else if (E.newSprite.IsSet()) {
    if (GameObject* c = currentTalker.get())
      if (SpriteRenderer* s = c->GetComponentInChildren<SpriteRenderer>(true)) s->sprite = E.newSprite;
  }

  p = playerScript.get();  // the entrance wait may have outlived anything
  Manager* m = Manager::instance();
  // 0.01 and 0.02 are marks, too small to cause an entrance wait above. The first takes the clip
  // off the music source, the second shakes the camera.
  if (E.animationTime == 0.01f) {
    if (m)
      if (AudioSource* music = m->musicSource.get()) music->SetClip(ClipRef{});
  } else if (E.animationTime == 0.02f) {
    if (p)
      if (CameraShake* c = p->cam.get()) c->Shakedown(0.14f, 0.3f);
  }

  if (E.IsChoice()) {
    if (GameObject* b = booper.get()) b->SetActive(false);
    const int buttons = ButtonCount();
    // With more than two buttons the box is emptied and the element's name goes to the name line.
    // With fewer, the previous line stays readable beside the buttons.
    if (buttons > 2) {
      if (Text* t = dialogueText.get()) t->text.clear();
      if (Text* t = nameText.get()) t->text = Line(E.name);
    }
    choices.Highlight(0);
    // Grows the array when it is too short for the writes below and never shrinks it.
    // ConfirmChoice later reads the effect from here, not from the element.
    buttonEffectArray.resize(std::max<size_t>(buttonEffectArray.size(), buttons));
    for (int i = 0; i < buttons; ++i) {
      if (Animator* an = buttonAnimatorArray[i].get()) {
        an->SetTrigger("startAnim");
        an->SetBool("activeAnim", false);
      }
      if (i < static_cast<int>(buttonTextArray.size()))
        if (Text* t = buttonTextArray[i].get()) t->text = Line(E.oneliner[i]);
      buttonEffectArray[i] = E.outcome[i];
    }
    if (buttons > 0)
      if (Animator* an = buttonAnimatorArray[0].get()) an->SetBool("activeAnim", true);
    // The buttons count as up during their 0.4 s entrance, but waitingForChoice and the taps
    // follow only after it, so nothing can be confirmed too early.
    buttonsUp = true;
    co_await Wait(0.4);
    waitingForChoice = true;
    SetButtonsTappable(true);
  } else {
    if (E.name != kOminous) {
      if (GameObject* b = booper.get()) {
        // A booper already on screen plays its click; a hidden one is just shown.
        if (b->activeSelf()) {
          if (Animator* an = b->GetComponent<Animator>()) an->SetTrigger("clickBooper");
        } else {
          b->SetActive(true);
        }
      }
      if (E.name != kKeepName)
        if (Text* t = nameText.get()) t->text = Line(E.name);
    }
    if (GameObject* s = E.success.get()) {
      // Remembered so that ConfirmStep can hide the same object when the line is confirmed.
      success = E.success;
      s->SetActive(true);
    }
    if (Text* t = dialogueText.get()) {
      t->text = Line(E.talkText[0]);
      if (E.talkText.size() > 1) t->text += "\n" + Line(E.talkText[1]);
    }
    if (Animator* an = textAnimator.get()) an->SetTrigger("textChange");
    // Set before the wait because the opening mask runs at the same time and reads nextPart when
    // it ends. A choice leaves the value of the last text step in place.
    nextPart = E.outcome[0];
    co_await Wait(0.2);
    waitingForInput = true;
  }
  // Raised by an outcome that brings a track, and acted on only once the new step is ready for
  // input.
  if (songBegins) {
    if (Manager* mgr = Manager::instance()) mgr->StartSongChange(abbysTrack);
    songBegins = false;
  }
  co_await NextFrame();
}

// Input ---------------------------------------------------------------------------------------

void GoalSprite::Update() {
  if (InputElsewhere()) {
    // The press that closes a menu may still be down when input returns here, so it must be
    // released before it can confirm.
    submitBlock = true;
    return;
  }
  Input& in = Input::Get();
  if (waitingForInput) {
    if (!in.GetButton(Button::Submit)) {
      submitBlock = false;
      in.MarkReady(InputKind::Submit);
      return;
    }
    ADManager::ShowCtrl();
    if (submitBlock) return;
    // A line still being written out is shown whole first; the next Submit goes on.
    if (Typewriter* w = Typewriter::For(dialogueText.get()); w && w->revealing()) {
      // Without this the same held press would confirm the line on the next frame.
      submitBlock = true;
      w->Finish();
      return;
    }
    ConfirmStep();
  } else if (waitingForChoice) {
    ChoiceInput();
  }
}

// Settles the flags and hides the success object before acting, because ActOnOutcome may begin a
// step that sets them anew.
void GoalSprite::ConfirmStep() {
  submitBlock = true;
  waitingForInput = false;
  if (GameObject* s = success.get()) s->SetActive(false);
  success.Reset();
  ActOnOutcome(nextPart);
}

// Confirms the waiting line for the dialogue screen, without regard to submitBlock or a line still
// being written out. False means nothing was passed, so the caller can leave the button to its
// owner.
bool GoalSprite::PassStep() {
  if (!waitingForInput || InputElsewhere()) return false;
  ConfirmStep();
  return true;
}

void GoalSprite::ChoiceInput() {
  Input& in = Input::Get();
  if (!in.GetButton(Button::Submit)) {
    // A held Submit is let go only with the axis at rest as well.
    if (choices.Update(in, maxIndex + 1, [this](int from, int to) { ChoiceChange(from, to); }) ==
        ChoiceCursor::Step::Rest)
      submitBlock = false;
    return;
  }
  ADManager::ShowCtrl();
  if (submitBlock) return;
  ConfirmChoice();
}

// Shared by Submit and taps. The choice is closed and its buttons are sent away before the effect
// runs, so one choice cannot be confirmed twice.
void GoalSprite::ConfirmChoice() {
  confirmSoundneeded = true;
  submitBlock = true;
  waitingForChoice = false;
  SetButtonsTappable(false);
  buttonsUp = false;
  for (auto& a : buttonAnimatorArray)
    if (Animator* an = a.get()) an->SetTrigger("hidButton");
  if (choices.index >= 0 && choices.index < static_cast<int>(buttonEffectArray.size()))
    ActOnButton(buttonEffectArray[choices.index]);
  else
    Stranded();  // a highlight past the last button: maxIndex and the buttons disagree
}

void GoalSprite::ChoiceChange(int from, int to) {
  Sfx(pickSound);
  // Positions without a button are ignored, so a highlight that strays past the end lights
  // nothing.
  auto flag = [this](int i, bool on) {
    if (i >= 0 && i < ButtonCount())
      if (Animator* an = buttonAnimatorArray[i].get()) an->SetBool("activeAnim", on);
  };
  flag(from, false);
  flag(to, true);
}

// Outcomes -----------------------------------------------------------------------------------

void GoalSprite::LeaveScene(int i) {
  if (Player* p = playerScript.get()) p->DialogueRestart(i);
}

// Outcomes that lead to another element play nothing here, because Dialogue chooses that step's
// sound. The other valid ones have no step to sound for them and play the boop themselves.
void GoalSprite::ActOnOutcome(int code) {
  const Outcome o = ClassifyOutcome(OutcomeSite::TextStep, code);
  switch (o.kind) {
    case OutcomeKind::Step:
      StartRoutine(Dialogue(o.arg));
      return;
    case OutcomeKind::StepWithTrack:
      songBegins = true;
      StartRoutine(Dialogue(o.arg));
      return;
    case OutcomeKind::Invalid:  // told at load; nothing follows
      Stranded();
      return;
    case OutcomeKind::Restart:
    case OutcomeKind::LeaveScene:
      Sfx(boopSound);
      LeaveScene(o.arg);
      return;
    case OutcomeKind::Quit:
      Sfx(boopSound);
      Engine::Current().Quit();
      return;
    case OutcomeKind::Continue:
      Sfx(boopSound);
      Continue();
      return;
    case OutcomeKind::ChapterSelect:
      Sfx(boopSound);
      OpenWidget();
      if (GameObject* b = booper.get()) b->SetActive(false);
      return;
    case OutcomeKind::HandOver:
      Sfx(boopSound);
      // Restart is allowed before the screen closes, since no goal would be there to unfreeze the
      // player.
      if (!HandsOverToAGoal()) Stranded();
      CloseScreen();
      return;
    case OutcomeKind::Win:
      Sfx(boopSound);
      // Only the closing starts here; OpenMask carries out what follows once the mask has shut.
      CloseScreen();
      return;
    case OutcomeKind::Close:
      Sfx(boopSound);
      // She stays frozen where the dialogue left her: the restart is her way on, even after the
      // ominous speaker took it away.
      Stranded();
      CloseScreen();
      return;
  }
}

void GoalSprite::ActOnButton(int effect) {
  const Outcome o = ClassifyOutcome(OutcomeSite::Button, effect);
  switch (o.kind) {
    case OutcomeKind::Step:
      StartRoutine(Dialogue(o.arg));
      return;
    case OutcomeKind::ChapterSelect:
      OpenWidget();
      Sfx(confirmSound);
      // The sound was just played, so the flag is lowered or the next Dialogue would play it
      // again. A plain step leaves it up and lets Dialogue sound it.
      confirmSoundneeded = false;
      return;
    case OutcomeKind::Continue:
      Sfx(confirmSound);
      confirmSoundneeded = false;
      Continue();
      return;
    case OutcomeKind::StepWithTrack:
    case OutcomeKind::Restart:
    case OutcomeKind::Win:
    case OutcomeKind::HandOver:
    case OutcomeKind::LeaveScene:
    case OutcomeKind::Quit:
    case OutcomeKind::Close:
    case OutcomeKind::Invalid:
      Stranded();  // the buttons are gone and nothing follows
      return;
  }
}

void GoalSprite::Continue() {
  // Without saved progress there is nothing to continue: a new game starts.
  const int target = Progress::Get().ContinueTarget();
  LeaveScene(target >= 1 ? target : 1);
}

void GoalSprite::OpenWidget() {
  // Both waiting flags are down by now, so the dialogue rests until BackFromWidget starts a step.
  if (GameObject* w = widget.get())
    w->SetActive(true);
  else
    Stranded();  // nothing would ever hand the dialogue back
}

// Empties the screen at once and lets the mask close over it. nextPart is left alone because
// OpenMask still needs it.
void GoalSprite::CloseScreen() {
  if (Text* t = dialogueText.get()) t->text.clear();
  if (Text* t = nameText.get()) t->text.clear();
  if (GameObject* c = currentTalker.get()) gameObject().world().Destroy(c);
  currentTalker.Reset();
  if (GameObject* b = booper.get()) b->SetActive(false);
  ShowMask(0);
}

void GoalSprite::ShowMask(float end) {
  // One mask routine at a time: a close confirmed before the opening has finished would
  // otherwise pull against it, and the two would hold the screen half open for ever.
  maskRoutine.Start(*this, OpenMask(end));
}

void GoalSprite::BackFromWidget(int i) {
  // Keeps the step that resumes the dialogue from playing the boop.
  widgetExit = true;
  StartRoutine(Dialogue(i));
}

// Eases the mask's height and the blackout's alpha to end, 1 to open and 0 to close, then acts on
// nextPart. Work placed after the loop waits for the movement to finish.
Routine GoalSprite::OpenMask(float end) {
  Player* p = playerScript.get();
  if (cheatproof && p) p->cheater = false;
  if (epilogueNumber == 1 && end == 0) {
    if (p) p->EndingCancel();
  } else if (nextPart == 888 && end == 0) {
    // Moves this goal out of the way before the closing starts. From x 3 it goes to 23, and the
    // next goal is later put 20 to the left of that, at 3, where this one stood.
    const Vec3 here = transform().position();
    transform().SetPosition(Vec3(here.x + 20, here.y, here.z));
  }
  const Vec3 targetScale(1, end, 1);
  Color targetColor = blackoutMask.get() ? blackoutMask->color : Color(0, 0, 0, 0);
  targetColor.a = end;
  auto distance = [&] {
    GameObject* mask = bgMask.get();
    // With no mask the distance is 0, so the loop is skipped and the consequences follow at once.
    return mask ? (mask->transform.localScale - targetScale).SqrMagnitude() : 0.f;
  };
  float remaining = distance();
  if (Animator* ui = UIanimator.get(); ui && ui->gameObject().activeInHierarchy())
    ui->SetTrigger(end != 0 ? "clear" : "bring");
  while (remaining > 0.0001f) {
    // At 60 frames a second this is 0.15 of the gap per frame. A full opening falls below the
    // limit, 0.01 in scale, after about 29 frames, roughly half a second.
    const float k = Time::deltaTime() * 0.15f * 60.f;
    const float t = std::clamp(k, 0.f, 1.f);
    if (SpriteRenderer* s = blackoutMask.get()) s->color = Towards(s->color, targetColor, k);
    if (GameObject* mask = bgMask.get()) {
      Vec3& sc = mask->transform.localScale;
      sc = sc + (targetScale - sc) * t;
    }
    remaining = distance();
    co_await NextFrame();
  }
  // The loop stops slightly short, so both values are set exactly.
  if (GameObject* mask = bgMask.get()) mask->transform.localScale = targetScale;
  if (SpriteRenderer* s = blackoutMask.get()) s->color = targetColor;
  triggered = false;

  p = playerScript.get();
  if (nextPart == 888 && end == 0) {
    if (GameObject* next = nextDialogue.get()) {
      const Vec3 here = transform().position();
      next->transform.SetPosition(Vec3(here.x - 20, here.y, here.z));
    }
    if (epilogueNumber == 666) Settings::Get().SetInt(ritualNumber, 6);
    // With a next goal in place the player stays frozen for its encounter; without one she may
    // walk on.
    if (!nextDialogue.get() && p) p->frozen = false;
    co_return;
  }
  if (nextPart == 777) {
    // A winning step on screen when the opening ends has already won; its confirm only closes.
    if (victory) co_return;
    // Raised before the rewards, so demons, achievement and victory come once even though the
    // opening and the closing can both get here.
    victory = true;
    for (auto& d : demons)
      if (Demon* demon = d.get()) demon->Get();
    UnlockAchievement("achiev_00");
    if (p) p->Victory();
    co_return;
  }
  // Reached when nextPart asked for neither ending above: the demons stay, but their signs are
  // hidden now that the mask has finished.
  if (!demons.empty() && epilogueNumber != 1)
    for (auto& d : demons)
      if (Demon* demon = d.get())
        if (GameObject* sign = demon->sign.get()) sign->SetActive(false);
}

// Encounter entry points ---------------------------------------------------------------------

void GoalSprite::MoveToPlayer() {
  // Brings the goal to the player, so the contact can start the encounter without her walking to
  // it. The body's position is preferred to the transform's when she has one.
  Player* p = playerScript.get();
  if (!p) return;
  Vec2 at = p->transform().position().xy();
  if (Rigidbody2D* rb = p->rb2D.get()) at = rb->position();
  transform().SetPosition(Vec3(at.x, at.y, 0));
}

void GoalSprite::AfterChains(float i) { StartRoutine(BrokenChains(i)); }

// The same delay is used three times: with i 1 the landing shows at 1 s, the goal moves at 2 s,
// and the demon turns opaque as the landing goes at 3 s. A frozen player only cancels the move.
Routine GoalSprite::BrokenChains(float i) {
  co_await Wait(i);
  if (GameObject* landing = demonLanding.get()) landing->SetActive(true);
  co_await Wait(i);
  if (Player* p = playerScript.get(); p && !p->frozen) MoveToPlayer();
  co_await Wait(i);
  if (SpriteRenderer* s = demonAlpha.get()) s->color = Color(1, 1, 1, 1);
  if (GameObject* landing = demonLanding.get()) landing->SetActive(false);
}

void GoalSprite::AfterPillars(float i) { StartRoutine(BrokenPillars(i)); }

Routine GoalSprite::BrokenPillars(float i) {
  Player* p = playerScript.get();
  // A frozen player is already held by something else, so nothing starts. Otherwise she is frozen
  // before the wait and cannot walk off while it lasts.
  if (!p || p->frozen) co_return;
  p->frozen = true;
  co_await Wait(i);
  MoveToPlayer();
}

void GoalSprite::AfterAMD() {
  StartRoutine(BrokenAMD());
  // The music changes to an empty clip at once, while the routine is still in its 5 s wait.
  if (Manager* m = Manager::instance()) m->StartSongChange(ClipRef{});
}

Routine GoalSprite::BrokenAMD() {
  co_await Wait(5);
  Player* p = playerScript.get();
  // If she was frozen meanwhile, neither the goal nor the track comes.
  if (p && !p->frozen) {
    MoveToPlayer();
    if (Manager* m = Manager::instance()) m->StartSongChange(abbysTrack);
  }
}

}  // namespace wb
