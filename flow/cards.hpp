// The cards laid over a level: its chapter's title as it starts, the demon recruited as it is won.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class GoalSprite;
class Image;
class Text;

// A card's parts fade together: each keeps its authored alpha as its full strength.
class Card : public Behaviour {
  WB_BEHAVIOUR(Card, Behaviour)
 public:
  Ref<Image> backdrop;
  std::vector<Ref<Text>> texts;
  void Fields(FieldVisitor& v) override;
  // 0 hides the card, 1 shows it as authored.
  void SetStrength(float k);
  float strength() const { return std::max(0.f, shown); }

 protected:
  void Remember();
  // Fades in from `in` over `fade` seconds of its own clock, out again to be gone by `gone`.
  static float Envelope(float t, float in, float fade, float gone, float fadeOut);
  std::vector<float> alphas;  // the backdrop's first, then each text's
  float shown = -1;
};

// The chapter's number and title from local/m2.json, over the board as the door slides away,
// once per level (not again on its restarts). It never takes input: a move, Submit or Cancel
// fades it out at once.
class TitleCard : public Card {
  WB_BEHAVIOUR(TitleCard, Card)
 public:
  Ref<Text> numberText;
  Ref<Text> titleText;
  float showAt = 0.45f;  // seconds after the level starts, as the door slides off; she moves at 0.5
  float holdUntil = 2.6f;
  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

  // The head and title of the line of `lines` whose head (before ": " or ". ") is `chapter`.
  static bool FindChapter(const std::vector<std::string>& lines, const std::string& chapter, std::string& head,
                          std::string& title);

 private:
  bool has = false;
  float clock = 0;
  float dismissedAt = -1;
  float dismissedFrom = 0;
};

// "Recruited": the demon's name and the will she had left, shown while the win routine runs
// and gone before its door closes.
class RecruitCard : public Card {
  WB_BEHAVIOUR(RecruitCard, Card)
 public:
  Ref<Text> nameText;
  Ref<Text> lineText;
  std::string txtDir = "local/cards.json";
  float holdUntil = 2.5f;  // seconds after the win; the door closes at about 3.1
  void Fields(FieldVisitor& v) override;
  void Start() override;
  void Update() override;

  // The demon a goal recruits: the speaker of its first step (on a hand-over, the first goal's).
  static std::string DemonName(const GoalSprite& goal);

 private:
  std::vector<std::string> lines;
  std::vector<Ref<GoalSprite>> goals;  // found at Start: a frame looks through these, allocating nothing
  Ref<GoalSprite> winner;
  float clock = 0;
};

}  // namespace wb
