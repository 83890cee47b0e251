// The manager's sound pool, gate, music fade, volume levels and stored settings; the camera shake.
#include <gtest/gtest.h>

#include "effects/camera_shake.hpp"
#include "manager/manager.hpp"
#include "platform/scene_io.hpp"
#include "platform/settings.hpp"
#include "tests/test_support.hpp"

using namespace wb;
using wbtest::Frames;

namespace {

// Fixture with a small scene of its own, a manager and a camera. Start can be called again within
// a test: it builds a new engine on the same data directory, so stored settings carry over as they
// would between two runs of the game.
class ManagerTest : public ::testing::Test {
 protected:
  // Declared before the engine, and therefore destroyed after it, so the directories are still
  // there while the engine shuts down.
  wbtest::TempDir data, scenes;
  std::unique_ptr<Engine> engine;
  void SetUp() override { Start(); }
  // cameraExtra is pasted straight into the camera's JSON after its id, so it must be empty or
  // begin with a comma.
  void Start(const std::string& cameraExtra = "") {
    // The old engine has to go before the new one is built. Assigning the new pointer alone would
    // construct the second engine while the first was still alive, and Manager::instance() is
    // shared by both.
    engine.reset();
    EngineConfig cfg;
    cfg.dataDir = data.path();
    engine = std::make_unique<Engine>(cfg);
    std::string file = scenes.Write("m.json", R"({"objects": [
        {"template": "templates/manager.json"},
        {"template": "templates/camera.json", "id": "Camera")" + cameraExtra + R"(}]})");
    engine->LoadSceneFileNow(file);
    Frames(*engine, 40);  // the camera's start fade into the scene's track is over
  }
  // Looks the manager up on each call, so it stays right after Start has replaced the engine.
  Manager& m() { return *Manager::instance(); }
  // Returns a copy: a list taken earlier does not grow as more sounds are played.
  std::vector<SoundRecord> Sounds() const { return engine->soundRecords(); }
};

TEST_F(ManagerTest, FirstStartAppliesAndStoresTheDefaultLevels) {
  // The fallback -1 tells a level that was really stored from one that is missing.
  EXPECT_EQ(Settings::Get().GetInt("musicVol", -1), 2);
  EXPECT_EQ(Settings::Get().GetInt("efxVol", -1), 3);
  // Level 2 gives 2/3 + 0.04, about 0.707. Level 3, the top, gives exactly 1 with no lift added.
  EXPECT_FLOAT_EQ(m().musicSource->volume, 2.f / 3 + 0.04f);
  EXPECT_FLOAT_EQ(m().efxSourceArray[0]->volume, 1.f);
  // Stored levels win on the next start.
  Settings::Get().SetInt("musicVol", 0);
  Settings::Get().SetInt("efxVol", 1);
  // The new engine reads levels 0 and 1 back from the shared data directory. Level 0 is true
  // silence without the 0.04 lift; level 1 gives about 0.373, for the pool and for the hum alike.
  Start();
  EXPECT_FLOAT_EQ(m().musicSource->volume, 0.f);
  for (auto& s : m().efxSourceArray) EXPECT_FLOAT_EQ(s->volume, 1.f / 3 + 0.04f);
  EXPECT_FLOAT_EQ(m().sinLoopSource->volume, 1.f / 3 + 0.04f);
}

TEST_F(ManagerTest, VolumeTableUnderBothMuteFactors) {
  struct Row {
    int level;
    float full, quiet;
  };
  // Levels 1 and 2 give level * factor / 3 + 0.04, while 0 gives 0 and 3 gives the factor itself.
  const Row rows[] = {{0, 0, 0}, {1, 1.f / 3 + 0.04f, 0.1f / 3 + 0.04f}, {2, 2.f / 3 + 0.04f, 0.2f / 3 + 0.04f}, {3, 1, 0.1f}};
  for (const Row& r : rows) {
    EXPECT_NEAR(Manager::LevelVolume(r.level, 1.0f), r.full, 1e-6) << r.level;
    EXPECT_NEAR(Manager::LevelVolume(r.level, 0.1f), r.quiet, 1e-6) << r.level;
  }
  // At factor 0.1, level 2 comes to 0.0667 + 0.04 = 0.1067, just above level 3's 0.1. The table
  // keeps this odd order on purpose, so a change that scales the lift would fail here.
  EXPECT_GT(Manager::LevelVolume(2, 0.1f), Manager::LevelVolume(3, 0.1f)) << "the lift is not scaled";
  m().mute = 0.1f;
  // The first argument picks the group, 0 for music and 1 for effects. What gets stored is the
  // level 2, not the quieted volume.
  m().VolumeChange(0, 2);
  EXPECT_NEAR(m().musicSource->volume, 0.2f / 3 + 0.04f, 1e-6);
  EXPECT_EQ(Settings::Get().GetInt("musicVol"), 2);
  m().VolumeChange(1, 0);
  EXPECT_EQ(m().amdSource->volume, 0.f);
  EXPECT_NEAR(m().musicSource->volume, 0.2f / 3 + 0.04f, 1e-6) << "effects leave the music alone";
}

TEST_F(ManagerTest, PoolIsStrictRoundRobinAndTheDeathGateAdmitsOneDoorSound) {
  ClipRef a{"sfx/kick1.ogg"};
  const size_t n = m().efxSourceArray.size();
  ASSERT_GE(n, 8u);
  const size_t before = Sounds().size();
  // Runs to n inclusive, so n + 1 effects: with 8 sources the ninth lands on the first again.
  for (size_t i = 0; i <= n; ++i) m().RandomizeSfx(false, {&a});
  auto s = Sounds();
  ASSERT_EQ(s.size(), before + n + 1);
  EXPECT_EQ(s[before].source, s.back().source) << "the N+1th effect reuses the first source";
  EXPECT_NE(s[before].source, s[before + 1].source);
  for (size_t i = before; i < s.size(); ++i) EXPECT_EQ(s[i].pitch, 1.f) << "no pitch change asked";
  m().RandomizeSfx(true, {&a});
  EXPECT_GE(Sounds().back().pitch, 0.95f);
  EXPECT_LE(Sounds().back().pitch, 1.05f);
  m().RandomizeSfx(false, {&a});
  EXPECT_EQ(Sounds().back().pitch, 1.f) << "back to exactly 1 on a source that had a random pitch";

  m().deadSound = true;
  const size_t gated = Sounds().size();
  m().RandomizeSfx(false, {&a});
  m().PlaySin(a);
  // Four ways to start a sound are tried, and none may add a record while deadSound is set.
  m().PlayAMD(a);
  m().PlayHands(a);
  EXPECT_EQ(Sounds().size(), gated) << "silent after a death";
  // The pass overrides the death gate once and is used up by the effect it lets through, so of the
  // two calls below only the first is recorded.
  m().doorsClosing = true;
  m().RandomizeSfx(false, {&a});
  m().RandomizeSfx(false, {&a});
  EXPECT_EQ(Sounds().size(), gated + 1) << "the door's pass admits exactly one effect";
  EXPECT_FALSE(m().doorsClosing);
}

// One move sounds a step, a spike on each trap, and a kicked stone with no step of its own: more
// effects than sources. The pool goes round as ever and records every one, but a clip already
// started in this frame is not started again and the empty clip is silence, so neither cuts the
// step off its source.
TEST_F(ManagerTest, AMoveOfManySoundsIsHeardMerged) {
  const ClipRef step{"sfx/step2.ogg"}, up{"sfx/spike_up.ogg"}, down{"sfx/spike_down.ogg"}, none{}, kick{"sfx/kick1.ogg"};
  const size_t n = m().efxSourceArray.size();
  ASSERT_GE(n, 4u);
  // A record keeps its source as something the world can find, which leads back to the component
  // that took the latest effect.
  auto lastSource = [&] { return engine->world().Find(Sounds().back().source)->GetComponent<AudioSource>(); };
  // Reads the clip really sounding, which may differ from the source's clip field: that field
  // holds what was last handed over, even if it was not started.
  auto heard = [](AudioSource* s) { return s->isPlaying() && s->playingClip() ? s->playingClip()->path() : "-"; };
  const size_t before = Sounds().size();
  m().RandomizeSfx(true, {&step});
  AudioSource* stepSource = lastSource();
  const float stepPitch = Sounds().back().pitch;
  // The step's pitch must differ from the spikes' 1, or the time check below could not tell whose
  // pitch the source is using.
  ASSERT_NE(stepPitch, 1.f);
  // With 8 sources the step has the first, effects 1 to 7 take the others, and effect 8 comes back
  // to the step's. Odd ones are up and even ones down, so the second source holds the first up.
  for (size_t i = 1; i <= n; ++i) m().RandomizeSfx(false, {i % 2 ? &up : &down});  // the last lands on the step's source
  // Next in the round is the second source, where the spike's up clip was started.
  m().RandomizeSfx(false, {&none});
  AudioSource* emptySource = lastSource();
  const auto s = Sounds();
  ASSERT_EQ(s.size(), before + n + 2) << "every effect is recorded";
  // Effects n and n + 1 wrap to the places of effects 0 and 1.
  for (size_t i = 0; i < n + 2; ++i) EXPECT_EQ(s[before + i].source, s[before + i % n].source) << "strict round robin";
  EXPECT_EQ(s[before + n].clip, n % 2 ? up.path : down.path);
  EXPECT_EQ(stepSource->clip, n % 2 ? up : down) << "the source took the clip it was given";

  Frames(*engine, 1);
  EXPECT_EQ(heard(stepSource), step.path) << "the step goes on under a clip already started";
  // One frame is 1/60 of a second and playback advances by that times the pitch.
  EXPECT_FLOAT_EQ(stepSource->time(), stepPitch / 60) << "at its own pitch, not the one set for the spike";
  EXPECT_EQ(heard(emptySource), up.path) << "the empty clip leaves the spike playing";
  int ups = 0, downs = 0;
  for (auto& src : m().efxSourceArray) {
    ups += heard(src.get()) == up.path;
    downs += heard(src.get()) == down.path;
  }
  // Up and down were each asked for on several sources, but only the first request of the frame
  // started them.
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(downs, 1);

  // A clip heard anew still cuts what its source plays; a later frame starts the spike again.
  for (size_t i = 0; i < n - 2; ++i) m().RandomizeSfx(false, {&none});
  // After n + 2 effects the next place is the third source, so the n - 2 empty clips use up the
  // rest of the round and the kick lands on the step's source.
  m().RandomizeSfx(false, {&kick});
  ASSERT_EQ(lastSource(), stepSource);
  EXPECT_EQ(heard(stepSource), kick.path);
  m().RandomizeSfx(false, {&up});
  ASSERT_EQ(lastSource(), emptySource);
  EXPECT_EQ(heard(emptySource), up.path);
  // No frame has run since the call, so a clip started anew still stands at zero.
  EXPECT_EQ(emptySource->time(), 0.f) << "started again from the top";
}

TEST_F(ManagerTest, EmptyListsAndPlaySingleBeforeAnyEffectDoNothing) {
  const size_t before = Sounds().size();
  m().PlaySingle(ClipRef{"sfx/key.ogg"});
  m().RandomizeSfx(true, std::vector<ClipRef>{});
  EXPECT_EQ(m().RandomizeVfx(std::vector<TemplateRef>{}, Vec3(1, 2, 0), true), nullptr);
  EXPECT_EQ(Sounds().size(), before);
}

TEST_F(ManagerTest, EffectsArePlacedExactlyOrWithinATenthOfATile) {
  std::vector<TemplateRef> dust{TemplateRef{"templates/fx/dust.json", {}}};
  GameObject* exact = m().RandomizeVfx(dust, Vec3(3, 4, 0.5f), false);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->transform.position(), Vec3(3, 4, 0.5f));
  // The offset is random, so one placement could fall inside the limit by luck; fifty make a wider
  // spread show up.
  for (int i = 0; i < 50; ++i) {
    GameObject* o = m().RandomizeVfx(dust, Vec3(3, 4, 0.5f), true);
    Vec3 p = o->transform.position();
    EXPECT_LE(std::abs(p.x - 3), 0.1f + 1e-6);
    EXPECT_LE(std::abs(p.y - 4), 0.1f + 1e-6);
    // Only x and y are shifted; z has to come through exactly.
    EXPECT_EQ(p.z, 0.5f);
  }
}

TEST_F(ManagerTest, MachineHumTogglesAndSinMuterPausesTheOneShots) {
  ClipRef on{"sfx/laser.ogg"};
  m().LoopMute();
  EXPECT_TRUE(m().sinLoopSource->mute);
  m().PlaySin(on);
  EXPECT_TRUE(m().machineStatus);
  EXPECT_FALSE(m().sinLoopSource->mute);
  m().PlaySin(on);
  EXPECT_FALSE(m().machineStatus);
  EXPECT_TRUE(m().sinLoopSource->mute);
  // Neither hum flag set: only the one-shot sources pause and resume.
  m().PlayAMD(on);
  // SinMuter works as a toggle on the one-shots: the first call pauses them and the second, with
  // the same argument, lets them go on.
  m().SinMuter(false);
  EXPECT_TRUE(m().sinLoopSource->mute);
  EXPECT_FALSE(m().sinSource->isPlaying());
  m().SinMuter(false);
  EXPECT_TRUE(m().sinSource->isPlaying());
  m().LoopAMD();
  EXPECT_TRUE(m().amdStatus);
  EXPECT_FALSE(m().sinLoopSource->mute);
  // The hum is audible now, so this call has something to silence; in the earlier calls it was
  // already muted.
  m().SinMuter(true);
  EXPECT_TRUE(m().sinLoopSource->mute);
}

TEST_F(ManagerTest, FadeTakesTwentyFiveStepsThenStartsTheNewTrack) {
  Settings::Get().SetInt("musicVol", 3);
  m().VolumeChange(0, 3);
  AudioSource& music = *m().musicSource;
  m().StartSongChange(ClipRef{"music/dialogue.ogg"});
  // Counted as 1 for the lowering done inside StartSongChange. Twenty-four frames bring the count
  // to 25 lowerings, and the next frame switches the track at 26. The limit of 100 ends the loop
  // if the switch never comes.
  int steps = 1;  // the first lowering happens at once
  while (music.clip.path != "music/dialogue.ogg" && steps < 100) {
    Frames(*engine, 1);
    ++steps;
  }
  EXPECT_EQ(steps, 26) << "25 lowering steps a frame apart, then the switch";
  EXPECT_FLOAT_EQ(music.volume, 1.f);
  EXPECT_EQ(Sounds().back().clip, "music/dialogue.ogg");
  // No track: the music fades to silence and keeps the volume it remembered.
  m().StartSongChange(ClipRef{});
  Frames(*engine, 40);
  EXPECT_FALSE(music.isPlaying());
  EXPECT_FLOAT_EQ(music.volume, 1.f);
}

TEST_F(ManagerTest, ASecondManagerDestroysItself) {
  Manager* first = Manager::instance();
  GameObject* extra = engine->world().Instantiate(TemplateRef{"templates/manager.json", {}}, nullptr);
  // The reference turns false once its object is destroyed. The raw pointer must not be used after
  // the frame below.
  ObjectRef extraRef(extra);
  Frames(*engine, 1);
  EXPECT_EQ(Manager::instance(), first);
  EXPECT_FALSE(extraRef);
}

TEST_F(ManagerTest, SceneStartRestoresQuietMusicAndOpensTheSoundGate) {
  m().mute = 0.1f;
  m().deadSound = true;
  // Start left the music at level 2, about 0.707, so a volume of 1 after the load shows that the
  // stored level was applied afresh.
  Settings::Get().SetInt("musicVol", 3);
  engine->LoadSceneFile(engine->ActiveSceneFile());
  Frames(*engine, 2);
  EXPECT_EQ(m().mute, 1.0f);
  EXPECT_FALSE(m().deadSound);
  EXPECT_FLOAT_EQ(m().musicSource->volume, 1.f);
  m().mute = 0.5f;  // only the quiet mark is undone
  engine->LoadSceneFile(engine->ActiveSceneFile());
  Frames(*engine, 2);
  EXPECT_EQ(m().mute, 0.5f);
}

TEST_F(ManagerTest, SameTrackAcrossScenesKeepsPlayingWithoutAFade) {
  AudioSource& music = *m().musicSource;
  ASSERT_EQ(music.clip.path, "music/board.ogg");
  const size_t plays = Sounds().size();
  engine->LoadSceneFile(engine->ActiveSceneFile());
  // Longer than the 26 steps of a full fade and switch, so a needless restart would have been
  // recorded by now.
  Frames(*engine, 40);
  EXPECT_EQ(Sounds().size(), plays) << "no restart of the same track";
}

TEST_F(ManagerTest, BossStageStaysSilentUntilItsFightBegins) {
  Start(R"(, "override": {"CameraShake": {"AMD": true}})");
  Frames(*engine, 40);
  EXPECT_FALSE(m().musicSource->clip.IsSet());
  // The manager outlives the scene, so the phase set here is what the reloaded scene finds when it
  // starts.
  m().AMDphase = 1;
  engine->LoadSceneFile(engine->ActiveSceneFile());
  Frames(*engine, 40);
  EXPECT_EQ(m().musicSource->clip.path, "music/board.ogg");
}

TEST_F(ManagerTest, ShakeComesBackExactlyToItsRestPosition) {
  CameraShake& cam = *engine->world().Find("Camera")->GetComponent<CameraShake>();
  const Vec3 rest = cam.transform().localPosition;
  cam.Shakedown(0.5f, 0.3f);
  Frames(*engine, 10);
  EXPECT_NE(cam.transform().localPosition, rest);
  // The first shake lasts 0.5 s, or 30 frames, and 10 have passed, so the camera is off its rest
  // position now. Taking the current position as the new rest would shift the camera for good.
  cam.Shakedown(0.2f, 0.1f);  // a second shake within the first
  EXPECT_EQ(cam.restPosition(), rest) << "the rest position does not drift";
  int moves = 0;
  Vec3 last = cam.transform().localPosition;
  // Thirty frames outlast both shakes: the first had 20 left and the second runs for 12.
  for (int i = 0; i < 30; ++i) {
    Frames(*engine, 1);
    moves += !(cam.transform().localPosition == last);
    last = cam.transform().localPosition;
  }
  EXPECT_EQ(cam.transform().localPosition, rest);
  EXPECT_GE(moves, 11);
  cam.Shakedown(0, 0.3f);
  Frames(*engine, 3);
  EXPECT_EQ(cam.transform().localPosition, rest) << "a zero shake never moves";
  cam.Shakedown(1.f, 0.1f);
  // One second is 60 frames; the extra one leaves room for the return to rest.
  Frames(*engine, 61);
  EXPECT_EQ(cam.transform().localPosition, rest);
}

}  // namespace
