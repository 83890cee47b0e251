// The board's interface beside the will counter: the badge's low-will warning, the key she
// carries, the caption when she collapses, and the first levels' controls prompt.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class Image;
class Player;
class Text;

// The line file of the board's interface texts, and its lines by index.
inline constexpr const char* kHudLines = "local/hud.json";
enum HudLine { kLineOutOfWill, kLineKeys, kLinePad, kLineTouch, kLineBadge, kHudLineCount };

// On the will badge. At 2 will its ring glows amber and breathes; at 1 it flickers red; at 0 it
// stays red. The will text keeps its own colour and pulse (the player drives those). The key
// icon shows while she holds a key. Both follow the badge's own fade when the interface leaves.
class WillBadge : public Behaviour {
  WB_BEHAVIOUR(WillBadge, Behaviour)
 public:
  Ref<Player> player;
  Ref<Image> ring;
  Ref<Image> keyIcon;
  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

  // The ring's colour for a will and a time in seconds; alpha 0 when there is nothing to warn of.
  static Color RingColor(int will, float t);

 private:
  Ref<Image> badge;
  float clock = 0;
};

// A caption that fades in when it is shown ("out of will" as she collapses).
class CollapseCaption : public Behaviour {
  WB_BEHAVIOUR(CollapseCaption, Behaviour)
 public:
  Ref<Text> text;
  Ref<Image> band;  // a dark strip behind the words, so they read over any board
  void Fields(FieldVisitor& v) override;
  void OnEnable() override;
  void Update() override;
};

// The controls of the device in use and what the flame badge means, shown on a level's first
// turns until she moves, then faded out.
class ControlsPrompt : public Behaviour {
  WB_BEHAVIOUR(ControlsPrompt, Behaviour)
 public:
  Ref<Player> player;
  Ref<Text> controls;
  Ref<Text> badgeNote;
  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;
  // The line for the device: touch when the touch controls show and nothing else was used last.
  static HudLine LineFor(bool touchShown, int lastDevice);

 private:
  float alpha = 1;
  bool moved = false;
  Vec3 from;
  int startWill = 0;
  std::vector<std::string> lines;
};

// The interface's line file; empty when it is missing. Line i, or "" past the end.
std::vector<std::string> HudLines();
std::string HudText(const std::vector<std::string>& lines, int i);

}  // namespace wb
