// The secret stages in the engine: the inscription, the last point of will and its ending, the endless stair.
#include <gtest/gtest.h>

#include "encounters/secret_iv.hpp"
#include "encounters/secret_v.hpp"
#include "encounters/secret_vi.hpp"
#include "platform/audio.hpp"
#include "platform/render.hpp"
#include "tests/board_support.hpp"

using namespace wb;
using nlohmann::json;

namespace {

// A board whose legend adds A, the secret's trigger area, and o2, a stone tagged "unBreakable"
// (legend letter n), and whose objects add the stage's interface for the secret to darken.
class Secret : public wbtest::BoardTest {
 protected:
  json area, stage = json::array();
  void Extend(json& scene) const override {
    json& legend = scene["board"]["legend"];
    legend["A"] = area;
    legend["n"] = {{"template", "templates/stone.json"}, {"tag", "unBreakable"}, {"name", "Block"},
                   {"override", {{"Asset", {{"cam", "#Camera"}}}}}};
    for (const json& o : stage) scene["objects"].push_back(o);
  }
  // The interface a will secret darkens, with the fields that name it.
  json Interface(bool threats) {
    auto plain = [](const char* n) { return json{{"name", n}, {"id", n}}; };
    stage = json::array({plain("WillTxt"), plain("ChapterTxt"), plain("Frames"), plain("Menu"),
                         {{"name", "Statue1"}, {"id", "Statue1"}, {"components", json::array({{{"type", "Image"}}})}},
                         {{"name", "Statue2"}, {"id", "Statue2"}, {"components", json::array({{{"type", "Image"}}})}},
                         {{"name", "Blackout"}, {"id", "Blackout"},
                          {"components", json::array({{{"type", "SpriteRenderer"}, {"color", {0, 0, 0, 0.3}}}})}}});
    json f = {{"willTxt", "#WillTxt"}, {"chapterTxt", "#ChapterTxt"}, {"frames", "#Frames"}, {"menu", "#Menu"},
              {"statue1", "#Statue1"}, {"statue2", "#Statue2"}, {"blackout", "#Blackout"}};
    if (threats) {
      for (const char* n : {"Threat1", "Threat2"})
        stage.push_back({{"name", n}, {"id", n}, {"components", json::array({{{"type", "Text"}, {"color", {1, 1, 1, 0}}}})}});
      f["threat1"] = "#Threat1";
      f["threat2"] = "#Threat2";
    }
    return f;
  }
  void LoadWith(const std::vector<std::string>& rows, int will, const std::string& type, json fields) {
    fields["type"] = type;
    fields["player"] = "#Player";
    area = {{"name", "Secret"}, {"id", "Secret"}, {"layer", 0},
            {"components", json::array({{{"type", "BoxCollider2D"}, {"size", {0.8, 0.8}}, {"isTrigger", true}}, fields})}};
    Load(rows, will);
    Step(40);  // the start delay
  }
  void Play(int x, int y) {
    Press(x, y);
    Step(20);
  }
  GameObject* Obj(const std::string& name) const {
    for (auto& o : engine->world().objects())
      if (o->name == name && !o->destroyed()) return o.get();
    return nullptr;
  }
  bool Shown(const std::string& name) const {
    GameObject* o = Obj(name);
    return o && o->activeSelf();
  }
  template <class T>
  T* Get(const std::string& name) const {
    GameObject* o = Obj(name);
    return o ? o->GetComponent<T>() : nullptr;
  }
  double Now() const { return engine->time().time; }
};

// Walks into the area at `x, y` relative to her start; the press goes up then.
TEST_F(Secret, UpWithOneWillLeftRaisesTheCounterBy200OnlyInTheArea) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int will;      // before the step to the right
    int after;     // after the up press
    bool raised;   // the menu went
    float playerY; // where the press left her
  };
  const Case cases[] = {
      // Up is a void: the bump costs nothing, and 1 + 200 stays.
      {"one left, up blocked", {"#####", "#.v.#", "#PA.#", "#####"}, 2, 201, true, 1},
      // Up is open: the secret reads the press before her own step takes it as a move, which
      // then costs its point as any move does.
      {"one left, up open", {"#####", "#...#", "#PA.#", "#####"}, 2, 200, true, 2},
      {"two left", {"#####", "#.v.#", "#PA.#", "#####"}, 3, 2, false, 1},
      {"one left, outside the area", {"#####", "#.v.#", "#P.A#", "#####"}, 2, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadWith(c.rows, c.will, "secret_V", Interface(true));
    Play(1, 0);
    ASSERT_EQ(player()->will, c.will - 1);
    Play(0, 1);
    EXPECT_EQ(player()->will, c.after);
    EXPECT_EQ(Shown("Menu"), !c.raised);
    EXPECT_EQ(player()->transform().position().y, c.playerY);
    EXPECT_TRUE(Shown("Frames")) << "nothing darkens above 199";
  }
}

// The darkening comes in the first frame that reads 199, and only then.
TEST_F(Secret, TheEndingStartsAt199NotAt200Or198) {
  for (int will : {200, 198, 199}) {
    SCOPED_TRACE(will);
    LoadWith({"#####", "#.#.#", "#P.A#", "#####"}, 5, "secret_V", Interface(true));
    player()->will = will;
    Step();
    EXPECT_EQ(Shown("Frames"), will != 199);
    EXPECT_EQ(Shown("WillTxt"), will != 199);
    EXPECT_EQ(Shown("ChapterTxt"), will != 199);
    const Color statue = Get<Image>("Statue1")->color;
    EXPECT_EQ(statue == Color(1, 1, 1, 0.6f), will == 199);
    EXPECT_NEAR(Get<SpriteRenderer>("Blackout")->color.a, will == 199 ? 0.5f : 0.3f, 1e-5f);
  }
}

// Entered with 2, one move to 1, up: 201; two more moves bring it to 199 and the ending runs:
// the music stops, each threat fades in twenty steps of 0.05 every 0.1 s after its wait, the
// texts clear and the next scene loads.
TEST_F(Secret, TheRaisedCounterComesDownTo199AndTheThreatsFadeInBeforeTheNextScene) {
  LoadWith({"######", "#.v..#", "#PA..#", "######"}, 2, "secret_V", Interface(true));
  EXPECT_EQ(Get<Text>("Threat1")->text, "You counted past your last step, little conductor.");
  EXPECT_EQ(Get<Text>("Threat2")->text, "Every song ends down here. Yours is only running late.");
  if (AudioSource* music = manager()->musicSource.get()) music->SetClip(ClipRef{"music/stair.ogg"});
  Play(1, 0);
  Play(0, 1);
  ASSERT_EQ(player()->will, 201);
  Play(1, 0);
  EXPECT_EQ(player()->will, 200);
  EXPECT_TRUE(Shown("Frames"));
  Press(1, 0);
  double dark = -1;
  for (int i = 0; i < 60 && dark < 0; ++i) {
    if (!Shown("Frames")) dark = Now();
    Step();
  }
  ASSERT_GE(dark, 0) << "the ending never started";
  EXPECT_EQ(player()->will, 199);
  if (AudioSource* music = manager()->musicSource.get()) EXPECT_FALSE(music->clip.IsSet());
  // Every alpha each threat shows, and when it first showed it.
  std::vector<std::pair<double, float>> seen1, seen2;
  ObjectRef before(&player()->gameObject());
  for (int i = 0; i < 16 * 60 && before; ++i) {
    const float a1 = Get<Text>("Threat1")->color.a, a2 = Get<Text>("Threat2")->color.a;
    if (seen1.empty() || seen1.back().second != a1) seen1.push_back({Now() - dark, a1});
    if (seen2.empty() || seen2.back().second != a2) seen2.push_back({Now() - dark, a2});
    if (Get<Text>("Threat1")->text.empty()) break;
    Step();
  }
  ASSERT_EQ(seen1.size(), 21u);
  ASSERT_EQ(seen2.size(), 21u);
  for (size_t k = 1; k < 21; ++k) {
    EXPECT_NEAR(seen1[k].second, 0.05f * k, 1e-4f) << k;
    EXPECT_NEAR(seen2[k].second, 0.05f * k, 1e-4f) << k;
  }
  // The first step at 4 s, one every 0.1 s (a frame late at most); the second threat 4 s after.
  EXPECT_NEAR(seen1[1].first, 4.0, 2.0 / 60);
  EXPECT_NEAR(seen1[20].first, 5.9, 0.2);
  EXPECT_NEAR(seen2[1].first - seen1[20].first, 4.1, 0.2);
  const double cleared = Now() - dark;
  EXPECT_NEAR(cleared - seen2[20].first, 3.1, 0.2);
  EXPECT_TRUE(Get<Text>("Threat2")->text.empty());
  EXPECT_EQ(engine->ActiveSceneIndex(), 0);
  Step(2 * 60 + 10);
  EXPECT_FALSE(before);
  EXPECT_EQ(engine->ActiveSceneIndex(), 1) << "the next scene in build order";
}

TEST_F(Secret, AMarkedCounterOf666BecomesA200AtTheStepInAndIsNotArmed) {
  LoadWith({"#####", "#...#", "#PA.#", "#####"}, 666, "secret_V", Interface(true));
  Press(1, 0);
  Step(3);  // inside the glide, before the turn's point
  EXPECT_EQ(player()->will, 200);
  EXPECT_FALSE(Shown("Menu"));
  EXPECT_FALSE(Get<secret_V>("Secret")->entered());
  Step(20);
  // The turn spends its point from the raised counter: the ending follows at once.
  EXPECT_EQ(player()->will, 199);
  EXPECT_FALSE(Shown("Frames"));
}

// The inscription: lit by a pushed block with 2 will or a step in with 3, and slid aside by up on
// her turn only while lit.
TEST_F(Secret, TheFlamesLightOnlyWithEnoughWill) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int will;
    bool lit;
  };
  const Case cases[] = {
      {"block pushed in, will 1", {"######", "#PnA.#", "######"}, 1, false},
      {"block pushed in, will 2", {"######", "#PnA.#", "######"}, 2, true},
      {"stepped in, will 2", {"######", "#PA..#", "######"}, 2, false},
      {"stepped in, will 3", {"######", "#PA..#", "######"}, 3, true},
      {"a plain stone pushed in", {"######", "#PoA.#", "######"}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stage = json::array({{{"name", "Inscription"}, {"id", "Inscription"}, {"position", {8, 8, 0}}},
                         {{"name", "Flames"}, {"id", "Flames"}, {"active", false}}});
    LoadWith(c.rows, c.will, "secret_IV", {{"inscription", "#Inscription"}, {"flames", "#Flames"}});
    Play(1, 0);
    EXPECT_EQ(Shown("Flames"), c.lit);
    EXPECT_EQ(Get<secret_IV>("Secret")->armed(), c.lit);
  }
}

TEST_F(Secret, TheInscriptionMovesOnlyWhenArmedAndOnlyOnHerTurn) {
  stage = json::array({{{"name", "Inscription"}, {"id", "Inscription"}, {"position", {8, 8, 0}}},
                       {{"name", "Flames"}, {"id", "Flames"}, {"active", false}}});
  LoadWith({"######", "#.#..#", "#PA..#", "######"}, 9, "secret_IV", {{"inscription", "#Inscription"}, {"flames", "#Flames"}});
  GameObject* inscription = Obj("Inscription");
  Play(1, 0);
  ASSERT_TRUE(Get<secret_IV>("Secret")->armed());
  // Up held while the turn is not hers: nothing.
  manager()->playerTurn = false;
  input().SetAxis(InputSource::Script, Axis::Vertical, 1);
  Step(5);
  input().ReleaseAll(InputSource::Script);
  EXPECT_EQ(inscription->transform.position().x, 8);
  manager()->playerTurn = true;
  Play(0, 1);
  EXPECT_EQ(inscription->transform.position().x, 28);
  EXPECT_FALSE(Get<secret_IV>("Secret")->armed());
  Play(0, 1);
  EXPECT_EQ(inscription->transform.position().x, 28) << "used: a second press does nothing";
  // Not armed: an up press on her turn does nothing either.
  LoadWith({"######", "#.#..#", "#P.A.#", "######"}, 9, "secret_IV", {{"inscription", "#Inscription"}, {"flames", "#Flames"}});
  Play(1, 0);
  Play(0, 1);
  EXPECT_EQ(Obj("Inscription")->transform.position().x, 8);
}

// The endless stair: whatever touches it frees her and sets 200; from 199 a finisher comes every
// 5 s, 3 s after the darkening first, and only the newest follows her.
TEST_F(Secret, TheStairSetsTwoHundredOnAnyContact) {
  for (bool byStone : {false, true}) {
    SCOPED_TRACE(byStone ? "a kicked stone" : "her step");
    LoadWith(byStone ? std::vector<std::string>{"######", "#PoA.#", "######"} : std::vector<std::string>{"######", "#PA..#", "######"},
             7, "secret_VI", Interface(false));
    Press(1, 0);
    player()->frozen = true;  // as a dialogue would leave her
    Step(3);
    EXPECT_FALSE(player()->frozen);
    EXPECT_EQ(player()->will, 200);
    EXPECT_FALSE(Shown("Menu"));
  }
}

TEST_F(Secret, FromTheLastPointAFinisherComesEveryFiveSecondsAndTheNewestFollows) {
  json f = Interface(false);
  f["finisher"] = "templates/finisher.json";
  f["playerTransf"] = "#Player";
  LoadWith({"########", "#......#", "#PA....#", "########"}, 7, "secret_VI", f);
  Press(1, 0);
  double dark = -1;
  for (int i = 0; i < 60 && dark < 0; ++i) {
    Step();
    if (!Shown("Frames")) dark = Now();
  }
  ASSERT_GE(dark, 0) << "the stair never darkened";
  EXPECT_EQ(player()->will, 199);  // 200 at the step, then the turn's point
  auto finishers = [&] {
    size_t n = 0;
    for (auto& o : engine->world().objects()) n += !o->destroyed() && o->name == "Finisher";
    return n;
  };
  std::vector<double> came;
  size_t had = 0;
  for (int i = 0; i < 14 * 60; ++i) {
    // She walks on now and then; the newest finisher keeps to her.
    const bool walk = i == 4 * 60 || i == 9 * 60 || i == 13 * 60 + 30;
    input().SetAxis(InputSource::Script, walk && i == 9 * 60 ? Axis::Vertical : Axis::Horizontal, walk ? 1 : 0);
    if (!walk) input().ReleaseAll(InputSource::Script);
    Step();
    if (finishers() != had) {
      had = finishers();
      came.push_back(Now() - dark);
    }
  }
  ASSERT_EQ(came.size(), 3u);
  EXPECT_NEAR(came[0], 3, 3.0 / 60);
  EXPECT_NEAR(came[1] - came[0], 5, 3.0 / 60);
  EXPECT_NEAR(came[2] - came[1], 5, 3.0 / 60);
  secret_VI* s = Get<secret_VI>("Secret");
  ASSERT_TRUE(s->finisherMove);
  EXPECT_EQ(s->finisherMove->transform.position(), player()->transform().position());
  // Each older one stopped where she stood when the next one came.
  std::vector<Vec3> at;
  for (auto& o : engine->world().objects())
    if (!o->destroyed() && o->name == "Finisher") at.push_back(o->transform.position());
  EXPECT_EQ(at, (std::vector<Vec3>{{3, 1, 0}, {3, 2, 0}, {4, 2, 0}}));
  EXPECT_EQ(player()->transform().position(), Vec3(4, 2, 0));
}

}  // namespace
