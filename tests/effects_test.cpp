// One-shot effects' lifetimes and sounds, and the guarded achievement unlocks.
#include <gtest/gtest.h>

#include "effects/one_shot.hpp"
#include "host/achiever.hpp"
#include "manager/manager.hpp"
#include "platform/achievements.hpp"
#include "platform/animation.hpp"
#include "platform/scene_io.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::Frames;

namespace {

class EffectsTest : public wbtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The scene holds nothing but the manager, and the frame after it lets the manager start
    // before a test uses it.
    LoadScene("fx.json", R"({"objects": [{"template": "templates/manager.json"}]})");
    Frames(*engine, 1);
  }
  GameObject* Spawn(const std::string& templ) {
    return engine->world().InstantiateAt(TemplateRef{templ, {}}, Vec3(2, 3, 0));
  }
  // Frames until the object is gone, at most `limit`.
  int Lifetime(ObjectRef o, int limit = 600) {
    int n = 0;
    // The reference turns false when the object is destroyed, where a plain pointer would dangle.
    // A result equal to limit means that the object was still alive.
    while (o && n < limit) {
      Frames(*engine, 1);
      ++n;
    }
    return n;
  }
  size_t Sounds() const { return engine->soundRecords().size(); }
};

TEST_F(EffectsTest, AnimatedOneShotsGoJustBeforeTheirAnimationEnds) {
  // The hit effect's state lasts 0.3 s: gone 0.28 s after it starts. It starts on the frame
  // after it is made, and 0.28 s is 16.8 frames: gone on the 18th frame.
  GameObject* hit = Spawn("templates/fx/hit.json");
  ASSERT_NE(hit, nullptr);
  // The 18 frames below follow from this length, so a changed animation is reported here first.
  EXPECT_FLOAT_EQ(hit->GetComponent<Animator>()->CurrentStateLength(), 0.3f);
  EXPECT_EQ(Lifetime(ObjectRef(hit)), 18);
}

TEST_F(EffectsTest, BloodGoesWhenItsParticlesAreSpent) {
  GameObject* blood = Spawn("templates/fx/blood.json");
  ASSERT_NE(blood, nullptr);
  int frames = Lifetime(ObjectRef(blood));
  EXPECT_GT(frames, 20) << "the splash lives its particles' lifetime";
  EXPECT_LT(frames, 60);
}

TEST_F(EffectsTest, BonesFlySpinAndTheirShardsGoAfterOneSecond) {
  GameObject* bones = Spawn("templates/fx/bones.json");
  ASSERT_NE(bones, nullptr);
  GameObject* shard = bones->FindChild("Shard1");
  ASSERT_NE(shard, nullptr);
  ObjectRef shardRef(shard);
  Vec3 start = shard->transform.position();
  Frames(*engine, 20);
  // The plain pointer shard may be followed only while the object lives, so this check must come
  // before the two below.
  ASSERT_TRUE(shardRef);
  EXPECT_NE(shard->transform.position(), start);
  EXPECT_NE(shard->transform.localRotation, 0.f) << "the torque turns it";
  // 20 and 41 frames make 61, just past the 60 frames of one second.
  Frames(*engine, 41);
  EXPECT_FALSE(shardRef) << "BoneScatterDestroy: one second";
}

TEST_F(EffectsTest, AnimSoundPicksItsClips) {
  GameObject* o = engine->world().CreateObject("prop");
  auto* s = o->AddComponent<AnimSound>();
  s->singleClip = {"sfx/key.ogg"};
  s->singleClip2 = {"sfx/lock.ogg"};
  s->singleClip3 = {"sfx/boop.ogg"};
  s->fourClip2 = {"sfx/kick1.ogg"};
  s->fourClip3 = {"sfx/kick2.ogg"};
  s->fourClip4 = {"sfx/kick3.ogg"};
  engine->world().Awaken(o);
  // The index picks the clip: 0 gives singleClip, 2 singleClip2 and 3 singleClip3. Index 1 and
  // numbers out of range, such as 7, play nothing.
  const struct {
    int i;
    const char* clip;
  } rows[] = {{0, "sfx/key.ogg"}, {1, nullptr}, {2, "sfx/lock.ogg"}, {3, "sfx/boop.ogg"}, {7, nullptr}};
  for (auto& r : rows) {
    size_t before = Sounds();
    OpArgs a;
    a.i = r.i;
    o->SendMessage("singlePlay", a);
    if (!r.clip) {
      EXPECT_EQ(Sounds(), before) << r.i;
    } else {
      ASSERT_EQ(Sounds(), before + 1) << r.i;
      EXPECT_EQ(engine->soundRecords().back().clip, r.clip);
    }
  }
  s->fourPlay();
  EXPECT_EQ(engine->soundRecords().back().pitch, 1.f) << "no fourClip1: no pitch change";
  // A set fourClip1 acts as a switch for the pitch variation and is not itself among the clips
  // played.
  s->fourClip1 = {"sfx/laser.ogg"};
  bool varied = false;
  // The pitch is random and may come out as 1 now and then, so one changed pitch in ten plays is
  // enough.
  for (int i = 0; i < 10; ++i) {
    s->fourPlay();
    varied = varied || engine->soundRecords().back().pitch != 1.f;
    EXPECT_NE(engine->soundRecords().back().clip, "sfx/laser.ogg") << "fourClip1 is never played";
  }
  EXPECT_TRUE(varied);
}

TEST_F(EffectsTest, AchievementsAreAskedOnlyBehindBothGuards) {
  AchievementService& svc = AchievementService::Get();
  svc.UseRecorder(true);
  // The steam flag is the first guard and is tested before the service is touched, hence the empty
  // call list.
  Manager::instance()->steam = false;
  UnlockAchievement("achiev_03");
  EXPECT_TRUE(svc.calls().empty()) << "with steam clear the service is not even asked";
  Manager::instance()->steam = true;
  UnlockAchievement("achiev_03");
  EXPECT_EQ(svc.calls(), (std::vector<std::string>{"IsInitialized", "SetAchievement achiev_03", "StoreStats"}));
  svc.UseRecorder(false);  // a service that is not up
  UnlockAchievement("achiev_04");
  // The list goes on from the three calls above. The fourth asks whether the service is up, and
  // the answer no ends the attempt before SetAchievement.
  EXPECT_EQ(svc.calls().size(), 4u);
  EXPECT_EQ(svc.calls().back(), "IsInitialized");
}

}  // namespace
