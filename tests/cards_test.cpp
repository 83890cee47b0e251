// The cards over a level: the chapter's title card as it starts, the recruited card as it is won.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/player.hpp"
#include "board/solver.hpp"
#include "board/solver_scene.hpp"
#include "dialogue/goal_sprite.hpp"
#include "flow/cards.hpp"
#include "platform/animation.hpp"
#include "platform/textfile.hpp"
#include "platform/ui.hpp"
#include "tests/test_support.hpp"

namespace {

constexpr int kChapterThree = 4;  // build index

std::string Solution(const std::string& sceneFile, const std::string& data) {
  wb::solver::Extracted ex = wb::solver::LoadLevelFile(sceneFile, {}, data);
  if (!ex.level) return "";
  wb::solver::Solution s = wb::solver::Solve(*ex.level);
  return s.solved ? s.MovesText() : "";
}

std::string ShippedScene(const std::string& name) {
  wb::EngineConfig cfg;
  wb::Engine probe(cfg);
  return probe.config().assetsRoot + "/scenes/" + name;
}

// One card's life through a run, frame by frame.
struct CardLife {
  std::vector<float> strength;
  std::string first, second;  // its two texts while it showed
  int doorCloses = -1;        // first frame the door is closing
  int will = -1;
};

template <class CardT>
CardLife Watch(const std::string& moves, const std::string& data, int scene = kChapterThree) {
  CardLife life;
  std::string error = wbtest::RunScript("", scene, moves, data, [&](wb::Engine& e) {
    if (e.ActiveSceneIndex() != scene) return;  // the next level has its own cards
    CardT* card = e.world().FindObjectOfType<CardT>();
    if (!card) return;
    life.strength.push_back(card->strength());
    if (card->strength() > 0 && card->texts.size() >= 2) {
      life.first = card->texts[0]->text;
      life.second = card->texts[1]->text;
    }
    if (wb::GameObject* door = e.world().Find("DoorOverlay/Door"))
      if (auto* a = door->GetComponent<wb::Animator>(); a && a->CurrentStateName() == "Closing" && life.doorCloses < 0)
        life.doorCloses = int(life.strength.size()) - 1;
    if (const wb::Player* p = e.world().FindObjectOfType<wb::Player>()) life.will = p->will;
  });
  EXPECT_EQ(error, "");
  return life;
}

float Peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
  float m = 0;
  for (size_t i = from; i < std::min(to, v.size()); ++i) m = std::max(m, v[i]);
  return m;
}

TEST(TitleCard, FindsTheChapterByTheHeadOfItsLineAndNoOther) {
  // The longer heads first: "I" must not take the first line that merely begins with it.
  const std::vector<std::string> lines = {"Prologue: A Choir Short of Basses", "II. The Locked Hymnals",
                                          "IV. Skeletons Have No Lungs", "IX. Midwinter, Finally",
                                          "I. The Stairs Only Go Down"};
  struct Case {
    const char* chapter;
    bool found;
    const char* title;
  } cases[] = {
      {"Prologue", true, "A Choir Short of Basses"},
      {"I", true, "The Stairs Only Go Down"},  // not the heads that begin with I
      {"II", true, "The Locked Hymnals"},
      {"IX", true, "Midwinter, Finally"},
      {"V", false, ""},
      {"x", false, ""},
      {"Pro", false, ""},
      {"", false, ""},
      {"The Locked Hymnals", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chapter);
    std::string head, title;
    EXPECT_EQ(wb::TitleCard::FindChapter(lines, c.chapter, head, title), c.found);
    if (c.found) {
      EXPECT_EQ(head, c.chapter);
      EXPECT_EQ(title, c.title);
    }
  }
}

TEST(TitleCard, EveryShippedChapterFindsItsTitle) {
  wbtest::TempDir data;
  wb::EngineConfig cfg;
  cfg.dataDir = data.path();
  wb::Engine e(cfg);
  const auto lines = wb::ReadTextLines("local/m2.json");
  ASSERT_TRUE(lines);
  for (const char* chapter : {"Prologue", "I", "II", "III"}) {
    std::string head, title;
    EXPECT_TRUE(wb::TitleCard::FindChapter(*lines, chapter, head, title)) << chapter;
  }
}

// A bonus chapter's title is a line of the bonus table, in the same form.
TEST(TitleCard, ABonusChapterFindsItsTitleInTheBonusTable) {
  const struct {
    int scene;
    const char* head;
    const char* title;
  } cases[] = {{21, "Encore I", "Down the Frozen Well"}, {22, "Encore II", "The Draught in the Belfry"},
                 {23, "Encore III", "The Lullaby in the Vestry"},
                 {24, "Encore IV", "Icicles in the Wrong Key"},
                 {25, "Encore V", "The Stare in the Windows"},
                 {26, "Encore VI", "The Fork in the Icehouse"},
                 {27, "Encore VII", "The Longest Night"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    wbtest::TempDir data;
    std::string head, title;
    const std::string error = wbtest::RunScript("", c.scene, "w60", data.path(), {}, [&](wb::Engine& e) {
      const wb::TitleCard* card = e.world().FindObjectOfType<wb::TitleCard>();
      ASSERT_NE(card, nullptr);
      head = card->numberText->text;
      title = card->titleText->text;
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(title, c.title);
  }
}

TEST(TitleCard, FadesInAsTheDoorOpensAndOutBeforeLongWithoutHoldingHerBack) {
  wbtest::TempDir data;
  // Untouched, it shows the chapter and is gone by itself; she is free to move all along.
  const CardLife idle = Watch<wb::TitleCard>("w240", data.path());
  ASSERT_GT(idle.strength.size(), 200u);
  EXPECT_EQ(idle.strength[0], 0.f) << "behind the closed door";
  EXPECT_EQ(Peak(idle.strength, 0, 20), 0.f) << "not before the door has begun to open";
  EXPECT_EQ(Peak(idle.strength), 1.f);
  EXPECT_EQ(idle.first, "III");
  EXPECT_EQ(idle.second, "Spikes in Three-Four Time");
  EXPECT_EQ(Peak(idle.strength, 200), 0.f) << "gone within about three seconds";

  // A first move sends it away at once.
  const CardLife moved = Watch<wb::TitleCard>("R w120", data.path());
  const auto top = std::max_element(moved.strength.begin(), moved.strength.end());
  ASSERT_GT(*top, 0.f) << "it had begun to show when she moved";
  EXPECT_LT(*top, 1.f) << "and never came in full";
  const size_t turned = size_t(top - moved.strength.begin());
  EXPECT_LT(turned, 40u) << "turned at her first move, half a second in";
  EXPECT_EQ(Peak(moved.strength, turned + 14), 0.f) << "gone within a quarter second";
}

TEST(TitleCard, ShowsOncePerLevelAndNotAgainOnItsRestarts) {
  wbtest::TempDir data;
  std::vector<float> peaks;  // one per card, that is per load of the level
  wb::ObjectRef last;  // a handle: it lets go when the level's objects go
  const std::string error = wbtest::RunScript("", kChapterThree, "w120 X w240", data.path(), [&](wb::Engine& e) {
    const wb::TitleCard* card = e.world().FindObjectOfType<wb::TitleCard>();
    if (!card) return;
    if (last.get() != &card->gameObject()) {
      peaks.push_back(0);
      last = wb::ObjectRef(&card->gameObject());
    }
    peaks.back() = std::max(peaks.back(), card->strength());
  });
  EXPECT_EQ(error, "");
  ASSERT_EQ(peaks.size(), 2u) << "the restart loaded the level again";
  EXPECT_EQ(peaks[0], 1.f);
  EXPECT_EQ(peaks[1], 0.f) << "a restart goes straight back to the board";
}

TEST(RecruitCard, NamesTheDemonAndTheWillLeftAndIsGoneBeforeTheDoorCloses) {
  wbtest::TempDir data;
  const std::string moves = Solution(ShippedScene("chapter3.json"), data.path());
  ASSERT_FALSE(moves.empty());
  // Eight lines, the winning answer (the first button), and its three lines.
  const CardLife win = Watch<wb::RecruitCard>(moves + " SSSSSSSS S SSS w240", data.path());
  ASSERT_GE(win.doorCloses, 0) << "the level was won";
  EXPECT_EQ(Peak(win.strength), 1.f);
  EXPECT_EQ(win.first, "Madame Tocsin");
  EXPECT_EQ(win.second, "Recruited\n" + std::to_string(win.will) + " will to spare");
  EXPECT_EQ(win.strength[win.doorCloses], 0.f) << "before the door closes";
  EXPECT_EQ(Peak(win.strength, win.doorCloses - 60, win.doorCloses), 1.f) << "and shown until shortly before";

  // A wrong answer recruits nobody.
  const CardLife lost = Watch<wb::RecruitCard>(moves + " SSSSSSSS DDS S", data.path());
  EXPECT_EQ(Peak(lost.strength), 0.f);
}

// Bonus chapter I is won by the goal its demon's dialogue hands over to, whose first line is
// Marta's: the card still names the demon she talked round.
TEST(RecruitCard, AWinAfterAHandOverNamesTheDemonOfTheFirstGoal) {
  wbtest::TempDir data;
  constexpr int kBonusOne = 21;
  const std::string moves = Solution(ShippedScene("bonus1.json"), data.path());
  ASSERT_FALSE(moves.empty());
  // Seven lines, the winning answer (the second button), its three lines, then the closing goal's two.
  const CardLife win = Watch<wb::RecruitCard>(moves + " w60 SSSSSSS DS SSS SS w240", data.path(), kBonusOne);
  ASSERT_GE(win.doorCloses, 0) << "the level was won";
  EXPECT_EQ(Peak(win.strength), 1.f);
  EXPECT_EQ(win.first, "Brother Sleet");
}

TEST(RecruitCard, TheDemonIsTheSpeakerOfTheFirstStep) {
  wb::GoalSprite goal;
  EXPECT_EQ(wb::RecruitCard::DemonName(goal), "") << "no steps";
  goal.txt = {"Marta", "Grummet"};
  goal.dialogueArray.resize(2);
  goal.dialogueArray[0].name = 1;
  goal.dialogueArray[1].name = 0;
  EXPECT_EQ(wb::RecruitCard::DemonName(goal), "Grummet");
  for (int outside : {7, 2, -1}) {
    goal.dialogueArray[0].name = outside;
    EXPECT_EQ(wb::RecruitCard::DemonName(goal), "") << "a name outside the file: " << outside;
  }
}

}  // namespace
