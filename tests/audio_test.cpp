// Tests of the audio layer: state-only playback in game time, sound records, bad files, OpenAL.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.hpp"
#include "platform/audio_decode.hpp"
#include "tests/test_support.hpp"

namespace {

using wb::Audio;
using wb::AudioSource;

// A 16-bit PCM WAV of a sine tone.
std::string WavBytes(float seconds, int rate, int channels) {
  // Rounded, not truncated, so a product that falls just short of a whole number keeps its last
  // frame. 0.2 s at 22050 Hz must give 4410 frames, which the buffer size check in the device
  // tests counts on.
  const int frames = static_cast<int>(std::lround(seconds * static_cast<float>(rate)));
  const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
  std::string out;
  // Both helpers write the low byte first, as WAV requires, whatever the byte order of the
  // machine: 16 goes out as 10 00 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  out += "RIFF";
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of
  // data header make 36, plus the samples. The half-second 8000 Hz mono file has 8000 sample
  // bytes, so 8036 is written.
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  // Bytes per second, then below it bytes per frame; the two must agree with the rate, channels
  // and 16-bit depth. The stereo 22050 Hz file gets 88200 and 4.
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out += "data";
  u32(dataBytes);
  for (int i = 0; i < frames; ++i) {
    // The product is already a double when it is divided by the integer rate, so no fraction is
    // lost. A peak of 8000 stays well inside 16 bits.
    auto s = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
    for (int c = 0; c < channels; ++c) u16(static_cast<uint16_t>(s));
  }
  return out;
}

// A file that cannot be opened comes back as an empty string with no error here, so a missing
// fixture shows up only later, when a test fails to load it.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An assets folder with a few generated sounds and the committed Ogg fixtures.
class AudioAssets {
 public:
  AudioAssets() {
    dir.Write("sfx/half.wav", WavBytes(0.5f, 8000, 1));
    dir.Write("sfx/blip.wav", WavBytes(0.2f, 22050, 2));
    for (const char* f : {"chime_short.ogg", "drone_long.ogg"})
      dir.Write(std::string("music/") + f, FileBytes(std::string(WB_TEST_FIXTURES) + "/audio/" + f));
  }
  wb::EngineConfig Config(bool headless = true) const {
    // The last argument keeps a value already in the environment, so a driver chosen outside the
    // tests wins. It is set here because the engine built from this config opens the device.
    if (!headless) SDL_setenv("ALSOFT_DRIVERS", "null", 0);  // a device that mixes silently
    wb::EngineConfig c = wbtest::FixtureConfig(dir.path(), dir.path() + "/data");
    c.headless = headless;
    c.generatedRoot = dir.path();  // no built sounds: a missing file stays missing
    return c;
  }
  // Tests declare the assets before the engine, so the engine is destroyed first and the folder is
  // still there for as long as it runs.
  wbtest::TempDir dir;
};

// The clip is set before the object is awakened, so the source wakes up complete. Nothing plays
// yet: callers start it themselves. A test that needs playOnAwake has to build its source by hand,
// since the flag must be set before Awaken.
AudioSource* MakeSource(wb::Engine& e, const std::string& name, const std::string& clip,
                        wb::GameObject* parent = nullptr) {
  wb::GameObject* o = e.world().CreateObject(name, parent);
  auto* s = o->AddComponent<AudioSource>();
  s->clip.path = clip;
  e.world().Awaken(o);
  return s;
}

// Counts log records, not occurrences: a line that holds the text twice still counts once.
int LinesNaming(const wb::Engine& e, const std::string& text) {
  int n = 0;
  for (auto& r : e.logRecords()) n += r.line.find(text) != std::string::npos;
  return n;
}

// The null backend mixes in real time; poll the device while frames run.
template <class Pred>
bool RunUntil(wb::Engine& e, Pred done, double seconds) {
  // The limit is wall-clock time, while each frame is told that 1/60 s passed whatever the loop
  // really took. The condition is tested after each frame, and false means that time ran out.
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    e.Frame(1.f / 60);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Headless: playback in game time ---------------------------------------------------------

TEST(AudioState, PlaysForLengthOverPitch) {
  // Each frame moves the place by 0.05 s times the pitch, so the 0.5 s clip needs 0.5 / (0.05 *
  // pitch) frames: at pitch 2 that is 0.1 s a frame and 5 frames.
  struct Case {
    float pitch;
    int framesToEnd;  // of 0.05 s, for a 0.5 s clip
  } cases[] = {{1.f, 10}, {2.f, 5}, {0.5f, 20}};
  AudioAssets assets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    wb::Engine e(assets.Config());
    AudioSource* s = MakeSource(e, "Player", "sfx/half.wav");
    s->pitch = c.pitch;
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    // Stops one frame short, so that the single frame below must be the one that ends the clip. At
    // pitch 2, four frames leave the place at 0.4 s.
    wbtest::Frames(e, c.framesToEnd - 1, 0.05f);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.05f * c.pitch * static_cast<float>(c.framesToEnd - 1), 1e-4f);
    e.Frame(0.05f);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->time(), 0.f);
  }
}

TEST(AudioState, LoopWrapsAndKeepsPlaying) {
  AudioAssets assets;
  wb::Engine e(assets.Config());
  AudioSource* s = MakeSource(e, "Hum", "sfx/half.wav");
  s->loop = true;
  s->Play();
  wbtest::Frames(e, 13, 0.05f);  // 0.65 s: once round and 0.15 into the next
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.15f, 1e-4f);
  s->SetLoop(false);
  // With looping off the current round plays out: from 0.15 s, seven frames of 0.05 s cover the
  // remaining 0.35 s.
  wbtest::Frames(e, 7, 0.05f);
  EXPECT_FALSE(s->isPlaying());
}

TEST(AudioState, PauseTimeScaleAndStop) {
  AudioAssets assets;
  wb::Engine e(assets.Config());
  AudioSource* s = MakeSource(e, "Machine", "sfx/half.wav");
  s->Play();
  wbtest::Frames(e, 2, 0.05f);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  wbtest::Frames(e, 20, 0.05f);
  EXPECT_NEAR(s->time(), 0.1f, 1e-5f);
  s->UnPause();
  EXPECT_TRUE(s->isPlaying());
  e.Frame(0.05f);
  EXPECT_NEAR(s->time(), 0.15f, 1e-5f);

  // Unlike a pause, a time scale of zero leaves the source playing and only holds its place. The
  // scale is set through a static call, so it must go back to 1 before anything else relies on
  // moving time.
  wb::Time::SetTimeScale(0);
  wbtest::Frames(e, 50, 0.05f);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.15f, 1e-5f);
  wb::Time::SetTimeScale(1);

  // A pitch change applies from the next frame on.
  s->SetPitch(2);
  // One frame at pitch 2 adds 0.1 s to the 0.15 s reached before.
  e.Frame(0.05f);
  EXPECT_NEAR(s->time(), 0.25f, 1e-5f);

  s->Play();  // from the start, even while playing
  EXPECT_EQ(s->time(), 0.f);
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  s->UnPause();  // a stopped source stays stopped
  // Pausing a stopped source must not mark it as paused, or the UnPause after it would start it.
  s->Pause();
  s->UnPause();
  e.Frame(0.05f);
  EXPECT_FALSE(s->isPlaying());
}

TEST(AudioState, ClipChangesAndMute) {
  AudioAssets assets;
  wb::Engine e(assets.Config());
  AudioSource* s = MakeSource(e, "Music", "sfx/half.wav");
  s->Play();
  s->SetMute(true);  // a muted source plays on silently, so unmuting resumes it
  e.Frame(0.05f);
  EXPECT_TRUE(s->isPlaying());
  s->SetMute(false);
  s->SetClip("sfx/half.wav");  // the same clip: nothing changes
  EXPECT_TRUE(s->isPlaying());
  s->SetClip("sfx/blip.wav");
  EXPECT_FALSE(s->isPlaying());
  s->Play();
  EXPECT_FLOAT_EQ(s->playingClip()->length(), 0.2f);
  s->clip.path.clear();  // taking the clip off by hand silences it by the end of the frame
  e.Frame(0.01f);
  EXPECT_FALSE(s->isPlaying());
  s->Play();  // no clip: nothing to play
  EXPECT_FALSE(s->isPlaying());
}

// Records for the state dump ---------------------------------------------------------------

TEST(AudioRecord, EveryPlayIsRecordedWithSourcePathPitchAndVolume) {
  AudioAssets assets;
  wb::Engine e(assets.Config());
  wb::GameObject* manager = e.world().CreateObject("Manager");
  AudioSource* s = MakeSource(e, "Efx0", "sfx/blip.wav", manager);
  s->SetPitch(1.03f);
  s->SetVolume(0.71f);
  // No frame runs after this one, so the frame count read at the end is still the one the records
  // were given.
  e.Frame(1.f / 60);
  s->Play();
  s->Play();

  wb::GameObject* quiet = e.world().CreateObject("Hidden");
  AudioSource* off = quiet->AddComponent<AudioSource>();
  off->clip.path = "sfx/half.wav";
  quiet->SetActive(false);
  off->Play();  // an inactive source neither plays nor records
  EXPECT_FALSE(off->isPlaying());

  // Built without MakeSource because playOnAwake has to be set before Awaken. No Play call
  // follows, so its record can only come from waking.
  AudioSource* awake = e.world().CreateObject("Theme")->AddComponent<AudioSource>();
  awake->clip.path = "music/chime_short.ogg";
  awake->playOnAwake = true;
  e.world().Awaken(&awake->gameObject());
  EXPECT_TRUE(awake->isPlaying());

  // A reference to the engine's own list, so the plays made further down appear in it too. The
  // three so far are two from Efx0, the second made while the first still sounded, and one from
  // Theme.
  const auto& rec = e.soundRecords();
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0].source, "Manager/Efx0");
  EXPECT_EQ(rec[0].clip, "sfx/blip.wav");
  EXPECT_FLOAT_EQ(rec[0].pitch, 1.03f);
  EXPECT_FLOAT_EQ(rec[0].volume, 0.71f);
  EXPECT_EQ(rec[0].frame, e.time().frameCount);
  EXPECT_EQ(rec[1].source, "Manager/Efx0");
  EXPECT_EQ(rec[2].source, "Theme");
  EXPECT_EQ(rec[2].clip, "music/chime_short.ogg");
  EXPECT_FLOAT_EQ(rec[2].pitch, 1.f);

  // The path is read at each play: a source renamed or moved records where it is now, and
  // the records made before keep theirs.
  s->gameObject().name = "Efx1";
  s->Play();
  s->gameObject().SetParent(nullptr);
  s->Play();
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_EQ(rec[0].source, "Manager/Efx0");
  EXPECT_EQ(rec[3].source, "Manager/Efx1");
  EXPECT_EQ(rec[4].source, "Efx1");
  EXPECT_EQ(rec[4].clip, "sfx/blip.wav");
}

// Clips: loading, sharing, bad files -------------------------------------------------------

TEST(AudioClips, ReadsLengthChannelsAndRate) {
  struct Case {
    const char* path;
    float length;
    int channels, rate;
    bool streamed;
  } cases[] = {
      {"sfx/half.wav", 0.5f, 1, 8000, false},
      {"sfx/blip.wav", 0.2f, 2, 22050, false},
      {"music/chime_short.ogg", 0.5f, 2, 22050, false},
      {"music/drone_long.ogg", 16.f, 1, 8000, true},
  };
  AudioAssets assets;
  wb::Engine e(assets.Config());
  Audio& audio = e.Service<Audio>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto clip = audio.Clip(c.path);
    ASSERT_TRUE(clip->ok());
    EXPECT_NEAR(clip->length(), c.length, 1e-3f);
    EXPECT_EQ(clip->channels(), c.channels);
    EXPECT_EQ(clip->frequency(), c.rate);
    EXPECT_EQ(clip->streamed(), c.streamed);
    // A leading slash does not make a different path: both spellings must yield the same object,
    // not just equal contents.
    EXPECT_EQ(audio.Clip(std::string("/") + c.path).get(), clip.get());  // one clip per path
  }
  EXPECT_TRUE(e.logRecords().empty());
}

TEST(AudioClips, BadFilesLogOnceAndPlayAsSilence) {
  AudioAssets assets;
  const char riff[] = "RIFF\x10\0\0\0WAVEjunkjunkjunk";  // a WAV header with no format chunk
  // The length is passed explicitly because the text holds zero bytes, at which a plain conversion
  // would stop. The 1 taken off is the literal's closing zero.
  std::string riffJunk(riff, sizeof riff - 1);
  assets.dir.Write("sfx/corrupt.wav", riffJunk);
  assets.dir.Write("sfx/noise.ogg", std::string(300, '\x5a'));
  std::string ogg = FileBytes(assets.dir.path() + "/music/chime_short.ogg");
  // These last two begin like real Ogg files, one cut off after 200 bytes and one with only the
  // marker right, so checking the first bytes is not enough to reject them.
  assets.dir.Write("sfx/cut.ogg", ogg.substr(0, 200));
  assets.dir.Write("sfx/fake.ogg", "OggS but not really an ogg file at all");
  for (bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "device");
    wb::Engine e(assets.Config(headless));
    for (const char* path : {"sfx/missing.wav", "sfx/corrupt.wav", "sfx/noise.ogg", "sfx/cut.ogg", "sfx/fake.ogg"}) {
      SCOPED_TRACE(path);
      AudioSource* a = MakeSource(e, "A", path);
      AudioSource* b = MakeSource(e, "B", path);
      a->Play();
      b->Play();
      a->Play();
      // Three plays by two sources leave one line for the path, and it names A, the first to play
      // it.
      EXPECT_EQ(LinesNaming(e, path), 1);
      EXPECT_NE(e.logRecords().back().line.find("for 'A'"), std::string::npos) << e.logRecords().back().line;
      // A failed load still gives the source a clip object, one that reports itself as not ok,
      // rather than null.
      EXPECT_FALSE(a->playingClip()->ok());
      e.Frame(1.f / 60);
      EXPECT_FALSE(a->isPlaying());
      EXPECT_FALSE(b->isPlaying());
    }
    // Five paths with three plays each: a play is recorded even when its file cannot be read.
    EXPECT_EQ(e.soundRecords().size(), 15u);
  }
}

// Goertzel power of one frequency in the first channel.
double Power(const wb::audio::Pcm& p, double hz) {
  // The loop keeps just the last two states, and the closing formula turns them into a squared
  // magnitude. It is not scaled by length, so results compare only between frequencies of the same
  // recording.
  const double c = 2 * std::cos(2 * std::numbers::pi * hz / p.rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < p.frames(); ++i) {
    double s = p.samples[i * static_cast<size_t>(p.channels)] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(AudioDecode, ChunkedStreamMatchesWholeDecodeAcrossRewind) {
  const std::string file = std::string(WB_TEST_FIXTURES) + "/audio/chime_short.ogg";
  wb::audio::Pcm whole;
  std::string error;
  ASSERT_TRUE(wb::audio::DecodeOgg(SDL_RWFromFile(file.c_str(), "rb"), whole, error)) << error;
  ASSERT_EQ(whole.frames(), 11025u);
  // It is the chord that was encoded, not noise: strong at 660 Hz, faint at 500 Hz.
  EXPECT_GT(Power(whole, 660), 50 * Power(whole, 500));

  wb::audio::OggStream s;
  ASSERT_TRUE(s.Open(SDL_RWFromFile(file.c_str(), "rb"), error)) << error;
  // Read counts in frames, while the vectors hold samples, two to a frame here. As 777 does not
  // divide 11025, some read must also come back short.
  std::vector<int16_t> got, chunk(777 * 2);  // a chunk size that splits codec frames
  for (int pass = 0; pass < 2; ++pass) {
    for (int n; (n = s.Read(chunk.data(), 777)) > 0;) got.insert(got.end(), chunk.begin(), chunk.begin() + n * 2);
    if (pass == 0) {
      ASSERT_TRUE(s.Rewind());
    }
  }
  // Must stop the test on a mismatch, because the comparisons below take their length from the
  // whole decode and would read past the end of a shorter result.
  ASSERT_EQ(got.size(), 2 * whole.samples.size());
  EXPECT_TRUE(std::equal(whole.samples.begin(), whole.samples.end(), got.begin()));
  EXPECT_TRUE(std::equal(whole.samples.begin(), whole.samples.end(), got.begin() + whole.samples.size()));
}

// The OpenAL path on a real device (the null backend in tests) -----------------------------

class AudioDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<wb::Engine>(assets.Config(false));
    audio = &engine->Service<Audio>();
    ASSERT_TRUE(audio->hasDevice()) << "OpenAL could not open its null device";
  }
  AudioAssets assets;
  // Declared after the assets, so it is destroyed before them. The audio pointer below belongs to
  // this engine and is valid only while it lives.
  std::unique_ptr<wb::Engine> engine;
  Audio* audio = nullptr;
};

TEST_F(AudioDevice, PlaysDecodedWavAndOggToTheirEnd) {
  for (const char* path : {"sfx/blip.wav", "music/chime_short.ogg"}) {
    SCOPED_TRACE(path);
    AudioSource* s = MakeSource(*engine, "Sfx", path);
    s->Play();
    const wb::AudioClip* clip = s->playingClip();
    ASSERT_TRUE(clip && clip->ok());
    EXPECT_FALSE(clip->streamed());
    EXPECT_TRUE(s->isPlaying());
    // Keeps the furthest place seen while polling, since the place read after the end no longer
    // tells whether anything was played.
    float heard = 0;
    bool ended = RunUntil(
        *engine,
        [&] {
          heard = std::max(heard, s->time());
          return !s->isPlaying();
        },
        3.0);
    EXPECT_TRUE(ended);
    EXPECT_GT(heard, 0.f);  // the device moved through the samples
    EXPECT_EQ(audio->stats().streams, 0);
  }
  // Whole clips sit in one buffer each, at 16 bits a sample.
  auto st = audio->stats();
  EXPECT_EQ(st.buffers, 2);
  // 4410 and 11025 frames, two channels, two bytes a sample: 17640 + 44100 = 61740 bytes. Both
  // sounds have ended, so the buffers belong to the loaded clips and not to the playing sources.
  EXPECT_EQ(st.bufferBytes, size_t(4410 * 2 * 2 + 11025 * 2 * 2));
}

TEST_F(AudioDevice, PauseHoldsThePlace) {
  AudioSource* s = MakeSource(*engine, "Sfx", "sfx/half.wav");
  s->Play();
  // No frames run here: the device advances by itself in real time. The wait is far shorter than
  // the 0.5 s clip, so there is a place left to hold.
  Sleep(0.1);
  s->Pause();
  float at = s->time();
  EXPECT_FALSE(s->isPlaying());
  Sleep(0.1);
  engine->Frame(1.f / 60);
  EXPECT_EQ(s->time(), at);
  s->UnPause();
  EXPECT_TRUE(s->isPlaying());
  EXPECT_TRUE(RunUntil(*engine, [&] { return s->time() > at; }, 2.0));
}

TEST_F(AudioDevice, LongOggStreamsWithFewBuffers) {
  AudioSource* s = MakeSource(*engine, "Music", "music/drone_long.ogg");
  s->Play();
  ASSERT_TRUE(s->playingClip()->streamed());
  // One chunk of the 8000 Hz mono drone in bytes, at 16 bits a sample.
  const size_t chunkBytes = 8000 / Audio::kChunksPerSecond * sizeof(int16_t);
  int frames = 0;
  // The first fill holds about one second; playing past it needs refills.
  bool pastQueue = RunUntil(
      *engine,
      [&] {
        ++frames;
        auto st = audio->stats();
        // Checked on each frame, not just at the end, so memory use has to stay bounded while
        // refills go on.
        EXPECT_EQ(st.streams, 1);
        EXPECT_LE(st.buffers, Audio::kStreamBuffers);
        EXPECT_LE(st.bufferBytes, Audio::kStreamBuffers * chunkBytes);
        EXPECT_TRUE(s->isPlaying());
        return s->time() > 1.3f;
      },
      5.0);
  EXPECT_TRUE(pastQueue) << "time " << s->time();
  EXPECT_GT(frames, 20);
  // The place must follow real time: a stream that skipped ahead through the 16 s file would land
  // beyond this.
  EXPECT_LT(s->time(), 3.f);
  s->Stop();
  // Stopping a stream frees its buffers at once, unlike clips loaded whole, which keep theirs
  // after the sound ends.
  EXPECT_EQ(audio->stats().buffers, 0);
  EXPECT_EQ(audio->stats().streams, 0);
}

TEST_F(AudioDevice, StreamedShortClipLoopsOrEnds) {
  AudioSource* looped = MakeSource(*engine, "Loop", "music/chime_short.ogg");
  // Forces streaming for a clip short enough to be loaded whole otherwise. Each source then needs
  // a stream of its own, though both play the same file.
  looped->stream = true;
  looped->loop = true;
  AudioSource* once = MakeSource(*engine, "Once", "music/chime_short.ogg");
  once->stream = true;
  looped->Play();
  once->Play();
  EXPECT_EQ(audio->stats().streams, 2);
  bool wrapped = false;
  float last = 0;
  bool onceEnded = RunUntil(
      *engine,
      [&] {
        float t = looped->time();
        // A fall of more than 0.1 s since the last poll counts as a wrap, as from 0.48 to 0.02;
        // the margin keeps small jitter from counting.
        wrapped = wrapped || t + 0.1f < last;
        last = t;
        return !once->isPlaying();
      },
      3.0);
  EXPECT_TRUE(onceEnded);
  // Keep going past the looped source's first queue of about a second.
  RunUntil(
      *engine,
      [&] {
        float t = looped->time();
        wrapped = wrapped || t + 0.1f < last;
        last = t;
        return false;
      },
      0.9);
  EXPECT_TRUE(wrapped);
  EXPECT_TRUE(looped->isPlaying());
  // The place is measured within the clip, so it stays below the 0.5 s length however many rounds
  // have been queued.
  EXPECT_LT(looped->time(), 0.5f + 1e-3f);
  EXPECT_EQ(audio->stats().streams, 1);
}

TEST(AudioNoDevice, FailedOpenWarnsOnceAndKeepsState) {
  AudioAssets assets;
  // The name is static and so shared by all engines: it is set before this one is built and
  // replaced right after, so no later test is given it.
  Audio::SetDeviceName("no such sound card");
  wb::Engine e(assets.Config(false));
  Audio::SetDeviceName("");
  EXPECT_FALSE(e.Service<Audio>().hasDevice());
  ASSERT_EQ(e.logRecords().size(), 1u);
  EXPECT_NE(e.logRecords()[0].line.find("no sound device"), std::string::npos);
  AudioSource* s = MakeSource(e, "Sfx", "sfx/half.wav");
  s->Play();
  // Without a device the source falls back on game time, as in headless runs: nine frames reach
  // 0.45 s and the tenth ends the clip.
  wbtest::Frames(e, 9, 0.05f);
  EXPECT_TRUE(s->isPlaying());
  e.Frame(0.05f);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(e.logRecords().size(), 1u);
}

// Lifecycle ------------------------------------------------------------------------------

TEST(AudioLifecycle, DeactivatingOrDestroyingStops) {
  AudioAssets assets;
  for (bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "device");
    wb::Engine e(assets.Config(headless));
    wb::GameObject* room = e.world().CreateObject("Room");
    AudioSource* hum = MakeSource(e, "Hum", "sfx/half.wav", room);
    AudioSource* door = MakeSource(e, "Door", "sfx/half.wav", room);
    // Looping sounds never run out, so any stop seen below comes from deactivating or destroying.
    hum->loop = door->loop = true;
    hum->Play();
    door->Play();
    room->SetActive(false);
    EXPECT_FALSE(hum->isPlaying());
    room->SetActive(true);  // coming back does not resume
    e.Frame(0.05f);
    EXPECT_FALSE(hum->isPlaying());
    EXPECT_EQ(hum->time(), 0.f);

    hum->Play();
    EXPECT_TRUE(hum->isPlaying());
    e.world().Destroy(&hum->gameObject());
    // The destroyed object is looked for only after a frame has run, which gives the removal time
    // to take effect.
    e.Frame(0.05f);
    EXPECT_FALSE(e.world().Find("Room/Hum"));
    EXPECT_FALSE(door->isPlaying());  // stopped by the deactivation above
    door->Play();
    e.Frame(0.05f);
    EXPECT_TRUE(door->isPlaying());
    if (!headless) {
      EXPECT_EQ(e.Service<Audio>().stats().sources, 1);  // the destroyed one gave its back
    }
  }
}

}  // namespace
