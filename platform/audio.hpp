// The audio layer: shared sound clips, the AudioSource component and the Audio service.
//
// The service plays through OpenAL when it has a device. Without one (headless runs, no
// sound card, the device failed to open) every source keeps the same state in game time:
// it plays until its clip's length divided by its pitch has passed, loops keep going,
// paused sources stand still, so the game and its state dump behave as if it were heard.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine.hpp"

namespace wb {

class Audio;
namespace audio {
struct Voice;
}

// A sound file, loaded once per path and shared by every source that plays it. A clip that
// failed to load (missing or corrupt file) is still a clip: it plays as silence.
class AudioClip {
 public:
  const std::string& path() const { return path_; }  // relative to the assets root
  bool ok() const { return ok_; }
  float length() const { return rate_ > 0 ? static_cast<float>(static_cast<double>(frames_) / rate_) : 0.f; }
  int channels() const { return channels_; }
  int frequency() const { return rate_; }
  int64_t frames() const { return frames_; }
  // Long music is decoded from the file while it plays instead of being held whole.
  bool streamed() const { return streamed_; }
  bool ogg() const { return ogg_; }

 private:
  friend class Audio;
  friend struct audio::Voice;
  std::string path_, file_;  // the name, and where it was read from (for messages)
  bool ok_ = false, ogg_ = false, streamed_ = false;
  int channels_ = 0, rate_ = 0;
  int64_t frames_ = 0;
  unsigned buffer_ = 0;  // OpenAL buffer of the whole clip; 0 when streamed or silent
  size_t bufferBytes_ = 0;
};

class AudioSource : public Behaviour {
  WB_BEHAVIOUR(AudioSource, Behaviour)
 public:
  AudioSource() = default;
  ~AudioSource() override;

  // Scene values. Writing them directly takes effect by the end of the frame; the setters
  // below take effect at once.
  ClipRef clip;
  float volume = 1;
  float pitch = 1;
  bool mute = false;
  bool loop = false;
  bool playOnAwake = false;
  bool stream = false;  // decode an Ogg clip from its file while playing, even a short one

  void Fields(FieldVisitor& v) override;
  static void Operations(Ops<AudioSource>& ops);

  void Play();  // from the start; records the sound for the state dump
  // Play of `c` from a pool of effect sources, which cuts off whatever its next source holds:
  // `c` becomes the clip and is recorded as by SetClip and Play, but what is heard merges. A
  // clip already started in this frame is not started again, and an empty one is silence;
  // neither stops what this source was playing.
  void PlayMerged(const ClipRef& c);
  void Pause();
  void UnPause();
  void Stop();
  bool isPlaying() const;
  float time() const;  // seconds into the clip

  // A different clip stops what is playing; it is heard at the next Play.
  void SetClip(const ClipRef& c);
  void SetClip(std::string path) { SetClip(ClipRef{std::move(path)}); }
  void SetVolume(float v);
  void SetPitch(float p);
  void SetMute(bool m);
  void SetLoop(bool l);

  // The clip last played (null before the first Play or without a clip).
  const AudioClip* playingClip() const { return loaded_.get(); }
  // The pitch it is heard at: a sound a merged play left going keeps the one it started with.
  float HeardPitch() const { return std::max(heldOver_ ? playingPitch_ : pitch, 0.f); }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class Audio;
  Audio* Service();
  void Release();  // gives the device source back
  void Reapply();  // pushes volume, pitch, mute and loop to the device
  void Advance(float dt);  // state-only playback in game time

  Audio* audio_ = nullptr;  // set while registered with a live service
  bool orphaned_ = false;   // the service is gone; nothing plays any more
  std::shared_ptr<const AudioClip> loaded_;
  std::string playingPath_;
  bool playing_ = false, paused_ = false;
  bool heldOver_ = false;  // a merged play left the sound before it going under the new clip
  float playingPitch_ = 1;  // the pitch it started with, which a held-over sound keeps
  double position_ = 0;  // state-only: seconds into the clip
  std::unique_ptr<audio::Voice> voice_;  // device playback, when there is a device
};

class Audio : public System {
 public:
  explicit Audio(Engine& engine);
  ~Audio() override;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  bool hasDevice() const { return context_ != nullptr; }

  // The shared clip of a path (relative to the assets root). A file that fails logs one line
  // naming it and askedBy, once per path, and gives a silent clip.
  std::shared_ptr<const AudioClip> Clip(std::string_view path, const GameObject* askedBy = nullptr);

  void SetMasterVolume(float v);
  float masterVolume() const { return master_; }

  // The device to open, by OpenAL's name for it; empty means the system's default. Read when
  // an engine starts.
  static void SetDeviceName(std::string name);

  struct Stats {
    int sources = 0;         // device sources in use
    int buffers = 0;         // device buffers, whole clips and stream chunks
    size_t bufferBytes = 0;  // their sample memory
    int streams = 0;         // clips being decoded while they play
  };
  Stats stats() const;

  void Late(float dt) override;

  static constexpr float kStreamLongerThan = 15.f;  // seconds
  static constexpr int kStreamBuffers = 4;
  static constexpr int kChunksPerSecond = 4;  // so a stream holds about one second of sound

 private:
  friend class AudioSource;
  friend struct audio::Voice;
  void Bind();
  bool Start(AudioSource& s);  // device playback of s's clip; false: play state-only
  void NoteStarted(const AudioClip* c);
  bool StartedThisFrame(const AudioClip* c) const;
  void Unregister(AudioSource* s);
  void LoadData(AudioClip& c, std::string& error);

  Engine& engine_;
  void* device_ = nullptr;   // ALCdevice
  void* context_ = nullptr;  // ALCcontext
  float master_ = 1;
  std::unordered_map<std::string, std::shared_ptr<AudioClip>, TextHash, std::equal_to<>> clips_;
  std::vector<AudioSource*> sources_;
  std::vector<const AudioClip*> startedThisFrame_;
  uint64_t startedFrame_ = 0;
  int streamBuffers_ = 0;
  size_t streamBytes_ = 0;
};

}  // namespace wb
