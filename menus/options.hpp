// The player's options (text size and speed, screen shake, touch controls, fullscreen), kept in
// options.json, and the screen that changes them from the title and the pause menu.
#pragma once
#include <string>
#include <vector>

#include "platform/choice_cursor.hpp"
#include "platform/engine.hpp"
#include "platform/settings.hpp"

namespace wb {

class GoalSprite;
class Image;
class Player;
class Text;
class Typewriter;
class UIButton;
class UIRect;
class pauseMenu;

enum class Option { TextSize, TextSpeed, Shake, Touch, Fullscreen, Count };

// Each option is a small whole number, brought into its range when read. Each applies at once:
// the touch controls and the window follow here, the dialogue's texts through TextScale and
// Typewriter, the shake in CameraShake.
class Options : public System, public Store {
 public:
  static constexpr int kTouchAuto = 0, kTouchOn = 1, kTouchOff = 2;
  static constexpr int kInstant = 3;  // the text speed that shows a line at once

  explicit Options(Engine& e);
  static Options& Get();
  // The engine's options, or null while the engine is being made or torn down.
  static Options* Of(Engine& e) { return e.ServiceOrNull<Options>(); }

  static int Count(Option o);
  static int Default(Option o);
  int Value(Option o) const;
  void Set(Option o, int value);
  // Counts every change, so what follows an option sees one by comparing.
  int revision() const { return revision_; }

  float textScale() const;
  float charsPerSecond() const;  // 0 shows a line at once
  bool shake() const { return Value(Option::Shake) != 0; }

  bool screenOpen = false;  // the options screen has the input

  void Late(float dt) override;
  void SceneLoaded() override;

 private:
  friend class Typewriter;
  static const char* Key(Option o);
  void Apply();
  Engine& engine_;
  int revision_ = 0;
  std::vector<Typewriter*> typewriters_;
};

// Scales font sizes and box heights by the text size option: the dialogue's name, line and box.
// Each target's own size, as its template gave it, is the size at the normal step.
class TextScale : public Behaviour {
  WB_BEHAVIOUR(TextScale, Behaviour)
 public:
  std::vector<Ref<Text>> texts;
  std::vector<Ref<UIRect>> boxes;  // grow in height
  float scale = 1;                 // the scale applied now

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

 private:
  void Apply();
  std::vector<int> baseSizes_;
  std::vector<float> baseHeights_;
  int seen_ = -1;
};

// Shows a text a word at a time at the text speed option, once per change of the text; at the
// instant speed it shows every line whole, as the dialogue always has. Runs after the frame's
// routines, so a line set by the dialogue is never drawn whole first.
class Typewriter : public Behaviour {
  WB_BEHAVIOUR(Typewriter, Behaviour)
 public:
  Ref<Text> text;
  float charsPerSecond = 0;  // the option's rate now; 0 is instant

  void Fields(FieldVisitor& v) override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  // The frame's step, called by the options after the routines have run.
  void Advance(float dt);
  bool revealing() const { return shown_.size() < full_.size(); }
  // The typewriter writing this text, if any.
  static Typewriter* For(const Text* t);
  // Shows the whole line at once.
  void Finish();

 private:
  std::string full_, shown_;
  float revealed_ = 0;  // characters' worth of time so far
};

// The options screen: Up and Down pick an option, Left, Right and Submit change it, Cancel
// closes. It opens on Advice (or a tap on its button) while the pause menu is open, and on the
// title while the title's dialogue waits; a tap on a row changes that option.
class optionsMenu : public Behaviour {
  WB_BEHAVIOUR(optionsMenu, Behaviour)
 public:
  ObjectRef panel;
  Ref<Player> player;
  Ref<pauseMenu> pause;
  Ref<GoalSprite> titleGoal;  // set on the title: opens while it waits
  Ref<UIButton> titleButton, pauseButton, backButton;
  std::vector<Ref<Text>> labels, values;
  std::vector<Ref<Image>> rows;
  std::vector<Ref<UIButton>> rowButtons;
  Ref<Text> title, hint;
  std::string lineFile = "local/options.json";
  ClipRef pickSound, confirmSound;
  Color rowColor, rowHighlight;

  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

  bool isOpen() const;
  void Open();
  void Close();
  int highlighted() const { return cursor.index; }

 private:
  bool MayOpen() const;
  void Change(int row, int value);
  void Cycle(int row);  // the row's next value, round to the first
  void Show();
  void Play(const ClipRef& clip);
  const std::string& Line(int i) const;
  std::vector<std::string> lines_;
  ChoiceCursor cursor{Axis::Vertical, -1, ChoiceCursor::Reading::Raw, true};
  ChoiceCursor level{Axis::Horizontal, 1, ChoiceCursor::Reading::Raw, false};
  bool keyDown = true;  // Advice, Cancel or Submit still held from before
};

}  // namespace wb
