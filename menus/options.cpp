// The options: their file, how each applies, the dialogue's text scale and typewriter, and the
// options screen.
#include "menus/options.hpp"

#include <algorithm>

#include "board/player.hpp"
#include "dialogue/goal_sprite.hpp"
#include "manager/manager.hpp"
#include "menus/pause_menu.hpp"
#include "platform/input.hpp"
#include "platform/textfile.hpp"
#include "platform/touch.hpp"
#include "platform/ui.hpp"
#include "platform/ui_button.hpp"
#include "platform/window.hpp"

namespace wb {

// Keeps the player's options as small stored numbers and passes each change on to what it affects.
// A change goes through Set, which stores it, raises the revision and applies it to the touch
// controls and the window; TextScale compares revisions each frame and resizes its targets from
// sizes remembered at Start. Typewriters list themselves with the options while enabled and are
// stepped from Late, after the dialogue has written its line. The options screen takes its wording
// from a line file, changes values through Set, and raises screenOpen so that the pause menu under
// it ignores input meanwhile.
WB_SYSTEM(Options, 7)
WB_REGISTER(TextScale)
WB_REGISTER(Typewriter)
WB_REGISTER(optionsMenu)

namespace {
// Both tables are indexed by the option's value, so each must keep as many entries as Count gives
// for its option. The 0 among the speeds stands at index 3, kInstant.
constexpr float kTextScales[] = {0.85f, 1.f, 1.2f, 1.4f};
constexpr float kCharsPerSecond[] = {24, 48, 110, 0};
constexpr int kRows = static_cast<int>(Option::Count);
// Lines of the options' line file: the title, one label per option, then each option's values.
constexpr int kTitleLine = 0, kFirstLabel = 1, kHintLine = 6, kFirstValue = 7, kBackLine = 22;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }
}  // namespace

// The options ----------------------------------------------------------------------------------

Options::Options(Engine& e)
    : Store(e, "options.json", Words{"options", "default options"}), engine_(e) {
  // Either service may still be missing here, and Apply passes over one that is.
  Apply();
}

void Options::SceneLoaded() { Apply(); }  // the touch controls are made after the options

Options& Options::Get() { return Engine::Current().Service<Options>(); }

const char* Options::Key(Option o) {
  switch (o) {
    case Option::TextSize: return "textSize";
    case Option::TextSpeed: return "textSpeed";
    case Option::Shake: return "screenShake";
    case Option::Touch: return "touchControls";
    case Option::Fullscreen: return "fullscreen";
    case Option::Count: break;
  }
  return "";
}

// Show also adds these counts up to find where each option's values begin in the line file, so
// changing one shifts the lines of every option after it.
int Options::Count(Option o) {
  switch (o) {
    case Option::TextSize: return 4;
    case Option::TextSpeed: return 4;
    case Option::Shake: return 2;
    case Option::Touch: return 3;
    case Option::Fullscreen: return 2;
    case Option::Count: break;
  }
  return 1;
}

int Options::Default(Option o) {
  switch (o) {
    case Option::TextSize: return 1;
    case Option::TextSpeed: return kInstant;  // as the dialogue has always shown its lines
    case Option::Shake: return 1;
    case Option::Touch: return kTouchAuto;
    case Option::Fullscreen: return 0;
    case Option::Count: break;
  }
  return 0;
}

// Clamping on read keeps an edited or outdated file from indexing past a table: a stored text size
// of 9 reads as 3, and -2 reads as 0.
int Options::Value(Option o) const { return std::clamp(GetInt(Key(o), Default(o)), 0, Count(o) - 1); }

void Options::Set(Option o, int value) {
  value = std::clamp(value, 0, Count(o) - 1);
  // The value already in force is still written when its key is absent, so choosing the default
  // records it.
  if (value == Value(o) && HasKey(Key(o))) return;
  SetInt(Key(o), value);
  ++revision_;
  Apply();
}

float Options::textScale() const { return kTextScales[Value(Option::TextSize)]; }
float Options::charsPerSecond() const { return kCharsPerSecond[Value(Option::TextSpeed)]; }

void Options::Apply() {
  if (auto* touch = engine_.ServiceOrNull<TouchControls>()) {
    const int t = Value(Option::Touch);
    if (t == kTouchAuto)
      touch->SetAutomatic();
    else
      touch->SetVisible(t == kTouchOn);
  }
  if (auto* d = engine_.ServiceOrNull<DisplayMode>()) d->fullscreen = Value(Option::Fullscreen) != 0;
}

// The comparison settles at once: Set stores the window's state and Apply writes that same state
// back, so the two agree on the next frame.
void Options::Late(float dt) {
  // F11 toggles the window itself: the option follows, so the next run starts the same way.
  if (auto* d = engine_.ServiceOrNull<DisplayMode>(); d && d->fullscreen != (Value(Option::Fullscreen) != 0))
    Set(Option::Fullscreen, d->fullscreen ? 1 : 0);
  // Advance must not enable or disable a typewriter, since that would change this list while it is
  // being walked.
  for (Typewriter* t : typewriters_) t->Advance(dt);
}

// The text scale -------------------------------------------------------------------------------

void TextScale::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("texts", texts);
  v("boxes", boxes);
  v("scale", scale);
}

void TextScale::Start() {
  // A missing target still adds an entry, which keeps each base at its target's index. The sizes
  // have to be read before the first Apply, or a scaled size would become the base.
  for (auto& t : texts) baseSizes_.push_back(t ? t->fontSize : 0);
  for (auto& b : boxes) baseHeights_.push_back(b ? b->sizeDelta.y : 0);
  Apply();
}

// seen_ starts at -1 and revisions at 0, so if the options were absent at Start, the first Update
// that finds them applies the scale.
void TextScale::Update() {
  const Options* o = Options::Of(gameObject().world().engine());
  if (o && o->revision() != seen_) Apply();
}

void TextScale::Apply() {
  const Options* o = Options::Of(gameObject().world().engine());
  if (!o) return;
  seen_ = o->revision();
  scale = o->textScale();
  for (size_t i = 0; i < texts.size() && i < baseSizes_.size(); ++i)
    if (Text* t = texts[i].get()) t->fontSize = std::max(1, static_cast<int>(baseSizes_[i] * scale + 0.5f));
  for (size_t i = 0; i < boxes.size() && i < baseHeights_.size(); ++i)
    if (UIRect* b = boxes[i].get()) b->sizeDelta.y = baseHeights_[i] * scale;
}

// The typewriter -------------------------------------------------------------------------------

void Typewriter::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("text", text);
  v("charsPerSecond", charsPerSecond);
}

// The options hold a bare pointer from here on, so it has to be taken off the list before this
// object goes away.
void Typewriter::OnEnable() {
  if (Options* o = Options::Of(gameObject().world().engine())) o->typewriters_.push_back(this);
}

void Typewriter::OnDisable() {
  if (Options* o = Options::Of(gameObject().world().engine()))
    o->typewriters_.erase(std::remove(o->typewriters_.begin(), o->typewriters_.end(), this), o->typewriters_.end());
}

// Covers a destroy that no disable came before; removing a pointer that is no longer listed
// changes nothing.
void Typewriter::OnDestroy() { OnDisable(); }

// Searches the enabled typewriters only, so a disabled one gives null.
Typewriter* Typewriter::For(const Text* t) {
  Options* o = t ? Options::Of(t->gameObject().world().engine()) : nullptr;
  if (!o) return nullptr;
  for (Typewriter* w : o->typewriters_)
    if (w->text.get() == t) return w;
  return nullptr;
}

// Leaves the text equal to shown_, which is how Advance tells its own writing from a new line.
void Typewriter::Finish() {
  shown_ = full_;
  if (Text* t = text.get()) t->text = shown_;
}

// Any difference between the text and what was last written there means a new line, which becomes
// full_ and starts from nothing. Setting the same line again once it stands whole is no
// difference, so it is not typed twice.
void Typewriter::Advance(float dt) {
  Text* t = text.get();
  const Options* o = Options::Of(gameObject().world().engine());
  if (!t || !o) return;
  // Read every frame, so a speed changed halfway through a line governs the rest of it.
  charsPerSecond = o->charsPerSecond();
  if (t->text != shown_) {  // a new line: whatever set it wrote it whole
    full_ = t->text;
    shown_.clear();
    revealed_ = 0;
  }
  if (!revealing()) return;
  // Has to come before the time is added: at a rate of 0 revealed_ would never grow and the line
  // would stall.
  if (charsPerSecond <= 0) {
    Finish();
    return;
  }
  // Take "Hello there world" at 48 a second. A first step of 0.125 s makes 6, the t of "there",
  // and the cut moves on to the space at 11, showing "Hello there". A second such step makes 12
  // and carries the cut to the end at 17.
  revealed_ += dt * charsPerSecond;
  // Whole words only, so a word never starts on one line and jumps to the next as it grows.
  size_t cut = std::min(full_.size(), static_cast<size_t>(revealed_));
  while (cut < full_.size() && !IsSpace(full_[cut])) ++cut;
  // While the time is still inside a word already shown, the cut is no longer than before and the
  // text is left alone.
  if (cut > shown_.size()) {
    shown_ = full_.substr(0, cut);
    t->text = shown_;
  }
}

// The options screen ---------------------------------------------------------------------------

void optionsMenu::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("panel", panel);
  v("player", player);
  v("pause", pause);
  v("titleGoal", titleGoal);
  v("titleButton", titleButton);
  v("pauseButton", pauseButton);
  v("backButton", backButton);
  v("labels", labels);
  v("values", values);
  v("rows", rows);
  v("rowButtons", rowButtons);
  v("title", title);
  v("hint", hint);
  v("lineFile", lineFile);
  v("pickSound", pickSound);
  v("confirmSound", confirmSound);
  v("rowColor", rowColor);
  v("rowHighlight", rowHighlight);
  v("highlighted", cursor.index);
  v("keyDown", keyDown);
}

// An index outside the file gives one shared empty string, so a missing or short file leaves blank
// captions.
const std::string& optionsMenu::Line(int i) const {
  static const std::string none;
  return i >= 0 && i < static_cast<int>(lines_.size()) ? lines_[i] : none;
}

void optionsMenu::Start() {
  if (auto read = ReadTextLines(lineFile))
    lines_ = std::move(*read);
  else
    Log(gameObject().Path() + ": the options' line file " + lineFile + " is missing");
  World& world = gameObject().world();
  if (!player) player = world.FindObjectOfType<Player>();
  if (!pause) pause = world.FindObjectOfType<pauseMenu>(true);
  if (UIButton* b = titleButton.get()) {
    b->AddTapHandler([this] {
      if (MayOpen()) Open();
    });
    b->gameObject().SetActive(titleGoal.IsSet());
  }
  if (UIButton* b = pauseButton.get()) b->AddTapHandler([this] {
      if (MayOpen()) Open();
    });
  if (UIButton* b = backButton.get()) b->AddTapHandler([this] {
      if (isOpen()) Close();
    });
  for (int i = 0; i < static_cast<int>(rowButtons.size()) && i < kRows; ++i)
    if (UIButton* b = rowButtons[i].get()) b->AddTapHandler([this, i] {
        if (!isOpen()) return;
        // The highlight moves first because Cycle ends in Show, which paints the tapped row.
        cursor.Highlight(i);
        Cycle(i);
      });
  const std::pair<UIButton*, int> captions[] = {
      {titleButton.get(), kTitleLine}, {pauseButton.get(), kTitleLine}, {backButton.get(), kBackLine}};
  for (const auto& [button, line] : captions)
    if (button)
      if (Text* label = button->gameObject().GetComponentInChildren<Text>(true)) label->text = Line(line);
  if (Text* t = title.get()) t->text = Line(kTitleLine);
  if (Text* t = hint.get()) t->text = Line(kHintLine);
  for (int i = 0; i < static_cast<int>(labels.size()) && i < kRows; ++i)
    if (Text* t = labels[i].get()) t->text = Line(kFirstLabel + i);
  if (GameObject* p = panel.get()) p->SetActive(false);
  // The flag belongs to the engine's options, not to this scene: left up by an earlier screen, it
  // would keep the pause menu from taking input.
  if (Options* o = Options::Of(world.engine())) o->screenOpen = false;
}

bool optionsMenu::isOpen() const {
  const GameObject* p = panel.get();
  return p && p->activeSelf();
}

bool optionsMenu::MayOpen() const {
  if (isOpen()) return false;
  if (const pauseMenu* m = pause.get(); m && m->isOpen()) return true;
  const GoalSprite* g = titleGoal.get();
  return g && (g->isWaitingForChoice() || g->isWaitingForInput());
}

// Without a panel it must leave before raising screenOpen, since isOpen reads the panel and Update
// would never reach the Cancel that closes it.
void optionsMenu::Open() {
  GameObject* p = panel.get();
  if (!p) return;
  p->SetActive(true);
  Options::Get().screenOpen = true;
  // Whatever opened it is still held: nothing acts on it here.
  keyDown = true;
  cursor.held = level.held = true;
  cursor.Highlight(0);
  Play(confirmSound);
  Show();
}

// The closing button may still be held. Update leaves keyDown set for it, and the pause menu
// counts the hold as spent while screenOpen is up.
void optionsMenu::Close() {
  if (GameObject* p = panel.get()) p->SetActive(false);
  Options::Get().screenOpen = false;
  Play(confirmSound);
}

void optionsMenu::Change(int row, int value) {
  Options::Get().Set(Option(row), value);
  Play(pickSound);
  Show();
}

// From instant, 3, the next text speed is (3 + 1) % 4 = 0, the slowest.
void optionsMenu::Cycle(int row) { Change(row, (Options::Get().Value(Option(row)) + 1) % Options::Count(Option(row))); }

void optionsMenu::Show() {
  const Options& o = Options::Get();
  int first = kFirstValue;
  for (int i = 0; i < kRows; ++i) {
    const Option opt = Option(i);
    if (i < static_cast<int>(values.size()))
      if (Text* t = values[i].get()) t->text = Line(first + o.Value(opt));
    first += Options::Count(opt);
    if (i < static_cast<int>(rows.size()))
      if (Image* r = rows[i].get()) r->color = i == cursor.index ? rowHighlight : rowColor;
  }
}

void optionsMenu::Update() {
  Input& in = Input::Get();
  if (!isOpen()) {
    // Advice opens it where it may open; the pause menu marks Cancel's kind ready.
    const bool advice = in.GetButton(Button::Advice);
    if (advice && !keyDown && MayOpen()) {
      Open();
      return;
    }
    // An Advice pressed before the screen may open has to be let go and pressed again.
    keyDown = advice;
    // A Submit held now is the dialogue's: a script's next Cancel-kind token waits for it to end.
    if (titleGoal.IsSet() && !in.GetButton(Button::Submit) && MayOpen()) in.MarkReady(InputKind::Cancel);
    return;
  }
  in.MarkReady(InputKind::Cancel);
  const bool cancel = in.GetButton(Button::Cancel) || in.GetButton(Button::Advice);
  const bool submit = in.GetButton(Button::Submit);
  // One press acts once, until Cancel, Advice and Submit are all up. Cancel is tested first, so it
  // wins over a Submit held with it.
  if (!cancel && !submit) {
    keyDown = false;
  } else if (!keyDown) {
    keyDown = true;
    if (cancel) {
      Close();
      return;
    }
    Cycle(cursor.index);
  }
  cursor.Update(in, kRows, [this](int, int) {
    Play(pickSound);
    Show();
  });
  // Read after the row cursor has moved, so Left and Right act on the row now highlighted. The
  // level cursor is set from the stored value each frame because a tap, Submit or F11 changes that
  // value without it.
  const Option opt = Option(cursor.index);
  level.Highlight(Options::Get().Value(opt));
  level.Update(in, Options::Count(opt), [this](int, int to) { Change(cursor.index, to); });
}

void optionsMenu::Play(const ClipRef& clip) {
  if (Manager* m = Manager::instance()) m->RandomizeSfx(false, {&clip});
}

}  // namespace wb
