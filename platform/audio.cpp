// The audio layer on OpenAL Soft, with a state-only path in game time when there is no device.
#include "platform/audio.hpp"

#include <SDL2/SDL_log.h>

#include <algorithm>
#include <cmath>

#include <AL/al.h>
#include <AL/alc.h>

#include "platform/asset_files.hpp"
#include "platform/audio_decode.hpp"

namespace wb {

namespace audio {

// What a source has on the device: an OpenAL source, and while a streamed clip plays, its
// decoder and a few chunk buffers that are refilled as they are heard.
struct Voice {
  // None means nothing is on the device. Late then moves the AudioSource along in game time
  // instead of asking OpenAL.
  enum class Mode { None, Static, Stream };
  ALuint source = 0;
  Mode mode = Mode::None;

  std::unique_ptr<OggStream> ogg;
  ALuint buffers[Audio::kStreamBuffers] = {};
  // Runs parallel to buffers: slot i holds the frames last decoded into buffers[i], which Pump
  // adds to consumed once that buffer has been heard.
  int bufferFrames[Audio::kStreamBuffers] = {};
  // Stream buffers that are not queued on the source and are free to be filled.
  std::vector<ALuint> idle;
  std::vector<int16_t> scratch;
  int chunk = 0, channels = 0, rate = 0;
  int64_t totalFrames = 0;
  int64_t consumed = 0;  // frames of this play in buffers already heard
  bool ended = false;    // the decoder has handed out its last frame
  size_t streamBytes = 0;

  // The values last sent to the device. -1 lies outside what Apply can compute, so its first call
  // sends all three.
  float gain = -1, pitch = -1;
  int looping = -1;

  // Late calls this each frame, so a value goes to the device only when it differs from the last
  // one sent.
  void Apply(const AudioSource& s) {
    float g = s.mute ? 0.f : std::clamp(s.volume, 0.f, 1.f);
    float p = s.HeardPitch();
    if (g != gain) alSourcef(source, AL_GAIN, gain = g);
    if (p != pitch) alSourcef(source, AL_PITCH, pitch = p);
    // A stream loops by rewinding its decoder, never on the device.
    int l = mode == Mode::Static && s.loop ? AL_TRUE : AL_FALSE;
    if (l != looping) alSourcei(source, AL_LOOPING, looping = l);
  }

  int Index(ALuint b) const {
    for (int i = 0; i < Audio::kStreamBuffers; ++i)
      if (buffers[i] == b) return i;
    return 0;
  }

  // Decodes one chunk into b; a looping source wraps to the start inside the chunk.
  int FillChunk(ALuint b, bool loop) {
    int n = ogg->Read(scratch.data(), chunk);
    // A clip shorter than a chunk may wrap several times: 4000 frames into a chunk of 11025 go in
    // as 4000, 4000 and 3025. A failed rewind or an empty read leaves the loop, so a clip that
    // yields nothing cannot spin here.
    while (n < chunk && loop && !ogg->failed()) {
      if (!ogg->Rewind()) break;
      // Read counts frames but scratch holds interleaved samples: after 1000 stereo frames the
      // next write starts at sample 2000.
      int m = ogg->Read(scratch.data() + static_cast<size_t>(n) * static_cast<size_t>(channels), chunk - n);
      if (m <= 0) break;
      n += m;
    }
    if (n <= 0) return 0;
    alBufferData(b, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, scratch.data(),
                 n * channels * static_cast<int>(sizeof(int16_t)), rate);
    // The last chunk of a clip can be short, so its real length is kept rather than assuming a
    // full chunk.
    bufferFrames[Index(b)] = n;
    return n;
  }

  // Gives heard chunks back to the decoder; false once the last chunk has been heard.
  bool Pump(const AudioSource& s) {
    // Heard buffers are unqueued first and counted, then refilled and queued behind those still
    // waiting. The context must already be bound.
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
      ALuint b = 0;
      alSourceUnqueueBuffers(source, 1, &b);
      consumed += bufferFrames[Index(b)];
      idle.push_back(b);
    }
    while (!ended && !idle.empty()) {
      ALuint b = idle.back();
      // The buffer leaves idle only after it was filled and queued, so one that met the end of the
      // clip stays in the list.
      if (FillChunk(b, s.loop) == 0) {
        ended = true;
        break;
      }
      alSourceQueueBuffers(source, 1, &b);
      idle.pop_back();
    }
    ALint queued = 0, state = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    // The decoder ends before the ear does: after ended is set, the queued chunks still play out,
    // and only an empty queue finishes the sound.
    if (queued == 0) return false;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Not yet started, or starved by a long frame: carry on from the queue.
    if (state != AL_PLAYING && state != AL_PAUSED) alSourcePlay(source);
    return true;
  }

  float StreamTime(bool loop) const {
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    // The device's offset counts from the front of the current queue, so the frames already
    // unqueued are added. For a looping clip of 441000 frames at 44100 Hz, frame 485100 wraps to
    // 44100, which is 1.0 second.
    int64_t f = consumed + offset;
    if (totalFrames <= 0 || rate <= 0) return 0;
    f = loop ? f % totalFrames : std::min(f, totalFrames);
    return static_cast<float>(static_cast<double>(f) / rate);
  }

  // Silences the source and lets go of whatever it was playing.
  void Halt(Audio& a) {
    if (!source) return;
    // The order matters: OpenAL will not delete a buffer that a source still holds, so the source
    // is stopped and emptied before the stream's buffers go. The source itself is kept for the
    // next Play.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    if (mode == Mode::Stream) {
      alDeleteBuffers(Audio::kStreamBuffers, buffers);
      a.streamBuffers_ -= Audio::kStreamBuffers;
      a.streamBytes_ -= streamBytes;
      std::fill(std::begin(buffers), std::end(buffers), 0u);
      ogg.reset();
      idle.clear();
    }
    mode = Mode::None;
    // Forces the next Apply to send looping again. Gain and pitch stay set on the source, so their
    // remembered values remain true.
    looping = -1;
  }
};

}  // namespace audio

using audio::Voice;

namespace {
// One name for the whole process, shared by every engine and read when an Audio is constructed.
std::string& DeviceName() {
  static std::string name;
  return name;
}
ALCdevice* Dev(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* Ctx(void* p) { return static_cast<ALCcontext*>(p); }
}  // namespace

// AudioSource ----------------------------------------------------------------------------

AudioSource::~AudioSource() {
  if (audio_) {
    Release();
    audio_->Unregister(this);
  }
}

void AudioSource::Fields(FieldVisitor& v) {
  Super::Fields(v);
  v("clip", clip);
  v("volume", volume);
  v("pitch", pitch);
  v("mute", mute);
  v("loop", loop);
  v("playOnAwake", playOnAwake);
  v("stream", stream);
}

void AudioSource::Operations(Ops<AudioSource>& ops) {
  ops.Add("Play", &AudioSource::Play).Add("Pause", &AudioSource::Pause);
  ops.Add("UnPause", &AudioSource::UnPause).Add("Stop", &AudioSource::Stop);
}

Audio* AudioSource::Service() {
  // Registers on first use and once only, since audio_ stays set afterwards. An orphaned source
  // never looks for a service again.
  if (!audio_ && !orphaned_) {
    if (Engine* e = Engine::CurrentOrNull()) audio_ = e->ServiceOrNull<Audio>();
    if (audio_) audio_->sources_.push_back(this);
  }
  return audio_;
}

void AudioSource::Release() {
  if (voice_ && audio_) {
    audio_->Bind();
    // Halt must come before the source is deleted, as it stops the source and frees the stream
    // buffers through it.
    voice_->Halt(*audio_);
    if (voice_->source) alDeleteSources(1, &voice_->source);
  }
  voice_.reset();
}

void AudioSource::Play() {
  if (!isActiveAndEnabled()) return;
  Audio* a = Service();
  if (!a) return;
  // Recorded before the clip is looked up, so an empty or unreadable clip still appears in the
  // record.
  a->engine_.RecordSound(gameObject(), clip.path, pitch, volume);
  // Also clears heldOver_, so HeardPitch follows the current pitch again for the new sound.
  Stop();
  playingPath_ = clip.path;
  playingPitch_ = pitch;
  loaded_ = clip.IsSet() ? a->Clip(clip.path, &gameObject()) : nullptr;
  if (!loaded_) return;  // no clip: Play is a stop
  // Set whether or not the device takes the sound: if Start fails, the voice stays in Mode::None
  // and Late keeps the time through Advance.
  playing_ = true;
  a->NoteStarted(loaded_.get());
  // Without a device, or for a silent clip, the state-only path keeps time.
  if (a->hasDevice()) a->Start(*this);
}

void AudioSource::PlayMerged(const ClipRef& c) {
  Audio* a = isActiveAndEnabled() ? Service() : nullptr;
  // A full Play happens when the clip has not started in this frame, and also when there is no
  // service or the source is inactive; in that last case Play returns at once and only the clip
  // changes.
  if (!a || (c.IsSet() && !a->StartedThisFrame(a->Clip(c.path, &gameObject()).get()))) {
    SetClip(c);
    Play();
    return;
  }
  clip = c;
  // Tells Late not to stop the old sound over the changed path, and holds its pitch: a sound
  // started at 1.2 stays at 1.2 when pitch is now 0.8. Volume is not held and follows the field.
  heldOver_ = playing_ || paused_;
  a->engine_.RecordSound(gameObject(), clip.path, pitch, volume);
}

void AudioSource::Pause() {
  if (!isPlaying()) return;
  // playing_ stays true under a pause, so UnPause only has to clear this flag.
  paused_ = true;
  if (voice_ && voice_->mode != Voice::Mode::None) {
    audio_->Bind();
    alSourcePause(voice_->source);
  }
}

void AudioSource::UnPause() {
  if (!paused_) return;
  paused_ = false;
  if (voice_ && voice_->mode != Voice::Mode::None) {
    audio_->Bind();
    alSourcePlay(voice_->source);
  }
}

void AudioSource::Stop() {
  playing_ = paused_ = heldOver_ = false;
  position_ = 0;
  if (voice_ && audio_) {
    audio_->Bind();
    voice_->Halt(*audio_);
  }
}

bool AudioSource::isPlaying() const {
  if (!playing_ || paused_) return false;
  // A whole clip can end on the device between two frames, so the device is asked. For a stream, a
  // stopped device may only mean a late refill, so playing_ decides until Late clears it.
  if (voice_ && voice_->mode == Voice::Mode::Static) {
    audio_->Bind();
    ALint state = 0;
    alGetSourcei(voice_->source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  }
  return true;
}

float AudioSource::time() const {
  if (!playing_ && !paused_) return 0;
  if (voice_ && voice_->mode != Voice::Mode::None) {
    audio_->Bind();
    if (voice_->mode == Voice::Mode::Stream) return voice_->StreamTime(loop);
    ALfloat sec = 0;
    alGetSourcef(voice_->source, AL_SEC_OFFSET, &sec);
    return sec;
  }
  return static_cast<float>(position_);
}

void AudioSource::SetClip(const ClipRef& c) {
  // Setting the clip it already has leaves the sound running.
  if (c == clip) return;
  clip = c;
  Stop();
}

void AudioSource::SetVolume(float v) {
  volume = v;
  Reapply();
}

void AudioSource::SetPitch(float p) {
  pitch = p;
  Reapply();
}

void AudioSource::SetMute(bool m) {
  mute = m;
  Reapply();
}

void AudioSource::SetLoop(bool l) {
  loop = l;
  Reapply();
}

void AudioSource::Reapply() {
  // Without a device source there is nothing to push: the fields are read by Apply when one
  // starts, or by Advance in game time.
  if (!voice_ || !voice_->source || !audio_) return;
  audio_->Bind();
  voice_->Apply(*this);
}

void AudioSource::OnEnable() {
  // Loaded with the scene, so a first Play does not wait on the file (and a bad file is
  // reported as the scene comes up).
  if (clip.IsSet())
    if (Audio* a = Service()) a->Clip(clip.path, &gameObject());
  // Runs at every enable, so switching the object off and on starts the sound again from the
  // beginning.
  if (playOnAwake) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
  // Stop and Release need audio_, so it is cleared last. The destructor then finds it null and
  // does nothing, and orphaned_ keeps a later Play from registering a dying source.
  Stop();
  if (audio_) {
    Release();
    audio_->Unregister(this);
    audio_ = nullptr;
  }
  orphaned_ = true;
}

void AudioSource::Advance(float dt) {
  if (!playing_ || paused_) return;
  // Clip time runs at the heard pitch: half a second at pitch 2 moves one second on, and at pitch
  // 0 the sound stands still.
  position_ += static_cast<double>(dt) * HeardPitch();
  // A clip that could not be read has length 0, so it ends at the first step, or stays at 0 for
  // good when looping.
  double len = loaded_ ? loaded_->length() : 0;
  if (position_ < len) return;
  if (loop) {
    // The remainder is kept, so loops do not drift: 2.3 in a clip of 2.0 seconds becomes 0.3, even
    // if a long frame spans several rounds.
    position_ = len > 0 ? std::fmod(position_, len) : 0;
  } else {
    playing_ = false;
    position_ = 0;
  }
}

WB_REGISTER(AudioSource)

// Audio ----------------------------------------------------------------------------------

Audio::Audio(Engine& engine) : engine_(engine) {
  if (engine.config().headless) {
    // The same run must give the same dump anywhere, so headless runs never open a device.
    // The warning goes to the platform log once per process, not into the run's own log.
    static bool warned = false;
    if (!warned) SDL_Log("audio: headless run without a sound device; sounds keep their state but are not heard");
    warned = true;
    return;
  }
  const std::string& name = DeviceName();
  ALCdevice* dev = alcOpenDevice(name.empty() ? nullptr : name.c_str());
  ALCcontext* ctx = dev ? alcCreateContext(dev, nullptr) : nullptr;
  if (!ctx || !alcMakeContextCurrent(ctx)) {
    engine_.Log("audio: no sound device" + (name.empty() ? std::string() : " '" + name + "'") +
                " could be opened; sounds keep their state but are not heard");
    if (ctx) alcDestroyContext(ctx);
    if (dev) alcCloseDevice(dev);
    return;
  }
  // Stored only after everything succeeded, since a null context_ is how the rest of the service
  // knows it has no device.
  device_ = dev;
  context_ = ctx;
  alDistanceModel(AL_NONE);  // a flat 2D game: every sound at full level, no panning
  alListenerf(AL_GAIN, master_);
}

Audio::~Audio() {
  Bind();
  // Components may outlive the service. Their device sources are released while the context still
  // exists, which also lets go of the clip buffers deleted below, and they are cut loose so that
  // they never call back.
  for (AudioSource* s : sources_) {
    s->Release();
    s->audio_ = nullptr;
    s->orphaned_ = true;
  }
  sources_.clear();
  for (auto& [path, c] : clips_)
    if (c->buffer_) alDeleteBuffers(1, &c->buffer_), c->buffer_ = 0;
  if (context_) {
    // A context must not be current when it is destroyed, and its device is closed only after it.
    if (alcGetCurrentContext() == Ctx(context_)) alcMakeContextCurrent(nullptr);
    alcDestroyContext(Ctx(context_));
    alcCloseDevice(Dev(device_));
  }
}

void Audio::SetDeviceName(std::string name) { DeviceName() = std::move(name); }

void Audio::Bind() {
  // Several engines may live at once (tests); each keeps its own context.
  if (context_ && alcGetCurrentContext() != Ctx(context_)) alcMakeContextCurrent(Ctx(context_));
}

void Audio::Unregister(AudioSource* s) { std::erase(sources_, s); }

void Audio::SetMasterVolume(float v) {
  master_ = std::clamp(v, 0.f, 1.f);
  if (!context_) return;
  Bind();
  alListenerf(AL_GAIN, master_);
}

std::shared_ptr<const AudioClip> Audio::Clip(std::string_view path, const GameObject* askedBy) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Found by its view: starting a sound already loaded makes no string.
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  // Leading slashes are gone by now, so "/sfx/a.wav" and "sfx/a.wav" share one clip.
  std::string key(path);
  auto c = std::make_shared<AudioClip>();
  c->path_ = key;
  c->file_ = engine_.assets().Where(key);
  std::string error;
  LoadData(*c, error);
  if (!c->ok_) {
    engine_.Log("audio: cannot load sound '" + key + "'" +
                (askedBy ? " for '" + askedBy->Path() + "'" : std::string()) + " (" + c->file_ +
                "): " + error + "; it plays as silence");
  }
  // Failed clips are kept as well: the file is not tried again, and the message is not repeated.
  clips_.emplace(key, c);
  return c;
}

void Audio::LoadData(AudioClip& c, std::string& error) {
  audio::Pcm pcm;
  AssetFiles& files = engine_.assets();
  // Each step opens the file anew, so each reads from its first byte.
  switch (audio::SniffFormat(files.Open(c.path_))) {
    case audio::SoundFormat::Missing:
      error = "file not found";
      return;
    case audio::SoundFormat::Unknown:
      error = "not a WAV or Ogg Vorbis file";
      return;
    case audio::SoundFormat::Wav:
      if (!audio::LoadWav(files.Open(c.path_), pcm, error)) return;
      break;
    case audio::SoundFormat::Ogg: {
      {
        audio::OggStream probe;  // headers and length only: long music is never decoded whole
        if (!probe.Open(files.Open(c.path_), error)) return;
        c.ogg_ = true;
        c.frames_ = probe.totalFrames();
        c.channels_ = probe.channels();
        c.rate_ = probe.rate();
      }
      // length() needs the frames and rate set just above. The comparison is strict: a clip of
      // exactly 15 seconds is still held whole.
      c.streamed_ = c.length() > kStreamLongerThan;
      c.ok_ = true;
      // Without a device the length is all that is needed to keep time, so the samples are not
      // decoded.
      if (!context_ || c.streamed_) return;
      if (!audio::DecodeOgg(files.Open(c.path_), pcm, error)) {
        // The probed length stays, so the silent clip still lasts as long as the real one would.
        c.ok_ = false;
        return;
      }
      break;
    }
  }
  c.channels_ = pcm.channels;
  c.rate_ = pcm.rate;
  c.frames_ = static_cast<int64_t>(pcm.frames());
  c.ok_ = true;
  if (!context_ || pcm.samples.empty()) return;
  Bind();
  // Clears any older error, so that the check below speaks only for this buffer.
  alGetError();
  ALuint b = 0;
  alGenBuffers(1, &b);
  size_t bytes = pcm.samples.size() * sizeof(int16_t);
  alBufferData(b, pcm.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.samples.data(),
               static_cast<ALsizei>(bytes), pcm.rate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &b);
    error = "the sound device refused its samples";
    c.ok_ = false;
    return;
  }
  c.buffer_ = b;
  c.bufferBytes_ = bytes;
}

bool Audio::Start(AudioSource& s) {
  const AudioClip& c = *s.loaded_;
  if (!c.ok_ || c.frames_ <= 0) return false;
  Bind();
  if (!s.voice_) s.voice_ = std::make_unique<Voice>();
  Voice& v = *s.voice_;
  if (!v.source) {
    alGetError();
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
      v.source = 0;  // the device has run out of sources: this one keeps time silently
      return false;
    }
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(v.source, AL_POSITION, 0, 0, 0);
  }
  // The stream flag counts for Ogg clips only; a WAV is played from its whole buffer.
  if (c.ogg_ && (c.streamed_ || s.stream)) {
    // Opened before the voice is touched, so a failure leaves it in Mode::None and the sound keeps
    // time silently.
    auto ogg = std::make_unique<audio::OggStream>();
    std::string error;
    if (!ogg->Open(engine_.assets().Open(c.path_), error)) {
      engine_.Log("audio: cannot stream sound '" + c.path_ + "' for '" + s.gameObject().Path() + "' (" + c.file_ +
                  "): " + error);
      return false;
    }
    v.ogg = std::move(ogg);
    v.channels = v.ogg->channels();
    v.rate = v.ogg->rate();
    v.totalFrames = c.frames_;
    // A quarter of a second per chunk: 11025 frames at 44100 Hz. The floor of 256 keeps very low
    // rates from making tiny chunks.
    v.chunk = std::max(v.rate / kChunksPerSecond, 256);
    v.scratch.assign(static_cast<size_t>(v.chunk) * static_cast<size_t>(v.channels), 0);
    alGenBuffers(kStreamBuffers, v.buffers);
    v.streamBytes = static_cast<size_t>(kStreamBuffers) * v.scratch.size() * sizeof(int16_t);
    streamBuffers_ += kStreamBuffers;
    streamBytes_ += v.streamBytes;
    // All buffers start idle, so the first Pump fills and queues as many as the clip needs and
    // starts the source.
    v.idle.assign(std::begin(v.buffers), std::end(v.buffers));
    v.consumed = 0;
    v.ended = false;
    // Set before Apply, which picks device looping by mode, and before the Halt below, which frees
    // the buffers only in Stream mode.
    v.mode = Voice::Mode::Stream;
    v.Apply(s);
    if (!v.Pump(s)) {
      v.Halt(*this);
      return false;
    }
    return true;
  }
  // A clip whose samples never reached the device has no buffer and keeps time silently.
  if (!c.buffer_) return false;
  alSourcei(v.source, AL_BUFFER, static_cast<ALint>(c.buffer_));
  v.mode = Voice::Mode::Static;
  v.Apply(s);
  alSourcePlay(v.source);
  return true;
}

void Audio::NoteStarted(const AudioClip* c) {
  const uint64_t frame = engine_.time().frameCount;
  if (frame != startedFrame_) {
    startedThisFrame_.clear();  // keeps its room: no allocation once a few frames have played
    startedFrame_ = frame;
  }
  // Plain pointers are enough: clips_ holds its clips as long as the service lives.
  startedThisFrame_.push_back(c);
}

bool Audio::StartedThisFrame(const AudioClip* c) const {
  // The list is cleared only at the next start, so in a frame without one it still holds an older
  // frame's clips; the frame number rules those out.
  return startedFrame_ == engine_.time().frameCount &&
         std::find(startedThisFrame_.begin(), startedThisFrame_.end(), c) != startedThisFrame_.end();
}

void Audio::Late(float dt) {
  Bind();
  for (AudioSource* s : sources_) {
    // The clip was taken off the source by a direct write: that silences it.
    if ((s->playing_ || s->paused_) && s->clip.path != s->playingPath_ && !s->heldOver_) s->Stop();
    Voice* v = s->voice_.get();
    if (!v || v->mode == Voice::Mode::None) {
      s->Advance(dt);
      continue;
    }
    // Picks up volume, pitch, mute and loop written straight to the fields since the last frame.
    v->Apply(*s);
    if (v->mode == Voice::Mode::Static) {
      ALint state = 0;
      alGetSourcei(v->source, AL_SOURCE_STATE, &state);
      // A paused source reports AL_PAUSED, so it is not taken for finished.
      if (state == AL_STOPPED || state == AL_INITIAL) {
        s->playing_ = s->paused_ = false;
        v->Halt(*this);
      }
    } else if (!v->Pump(*s)) {
      s->playing_ = s->paused_ = false;
      v->Halt(*this);
    }
  }
}

Audio::Stats Audio::stats() const {
  Stats st;
  for (const AudioSource* s : sources_) {
    if (!s->voice_) continue;
    // A voice keeps its device source after its sound ends, so silent sources count here too.
    if (s->voice_->source) ++st.sources;
    if (s->voice_->mode == Voice::Mode::Stream) ++st.streams;
  }
  for (auto& [path, c] : clips_)
    if (c->buffer_) ++st.buffers, st.bufferBytes += c->bufferBytes_;
  // Start and Halt keep these totals for the stream chunks, which belong to no clip.
  st.buffers += streamBuffers_;
  st.bufferBytes += streamBytes_;
  return st;
}

WB_SYSTEM(Audio, 60)

}  // namespace wb
