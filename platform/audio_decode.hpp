// Sound file decoding for the audio service: WAV through SDL, Ogg Vorbis in chunks through stb_vorbis.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_RWops;
struct stb_vorbis;

namespace wb::audio {

// Interleaved 16-bit samples, mono or stereo.
struct Pcm {
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;
  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Every reader below takes a stream opened by the asset layer (AssetFiles::Open), so packaged
// sounds read the same way from a folder, the Android package or memory, and closes it.
enum class SoundFormat { Missing, Unknown, Wav, Ogg };
// Tells the format by the stream's first bytes, not by the file's name; Missing for null.
SoundFormat SniffFormat(SDL_RWops* rw);

// A whole WAV file (any format SDL reads), converted to 16-bit with at most two channels.
bool LoadWav(SDL_RWops* rw, Pcm& out, std::string& error);

// An Ogg Vorbis file decoded a chunk at a time as it is read: memory stays at the decoder
// plus one Ogg page, whatever the length of the file.
class OggStream {
 public:
  OggStream() = default;
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Reads the headers and the length; false with a reason when the file is not usable. The
  // stream is the decoder's from here on, closed with it.
  bool Open(SDL_RWops* rw, std::string& error);
  int channels() const { return channels_; }
  int rate() const { return rate_; }
  int64_t totalFrames() const { return totalFrames_; }  // from the last page's position

  // Decodes up to `frames` frames into out (frames * channels samples); fewer only at the end.
  int Read(int16_t* out, int frames);
  // Back to the first sample, for loops.
  bool Rewind();
  bool failed() const { return failed_; }

 private:
  bool OpenDecoder();
  bool Fill();
  void Close();

  SDL_RWops* rw_ = nullptr;
  stb_vorbis* vorbis_ = nullptr;
  std::vector<unsigned char> bytes_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  std::vector<int16_t> pending_;  // decoded samples of the last frame not yet handed out
  size_t pendingAt_ = 0;
  int channels_ = 0, rate_ = 0;
  int64_t totalFrames_ = 0;
  int64_t decoded_ = 0;  // frames handed to pending_ since the last rewind
  int openError_ = 0;
};

// The whole of an Ogg Vorbis file, for short clips kept in one buffer.
bool DecodeOgg(SDL_RWops* rw, Pcm& out, std::string& error);

}  // namespace wb::audio
