// Sound file decoding: WAV through SDL, Ogg Vorbis through stb_vorbis's push interface.
#include "platform/audio_decode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <SDL.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace wb::audio {

namespace {

// Turns sound files into interleaved 16-bit samples. SniffFormat closes the stream it looks at, so
// decoding needs a freshly opened one. LoadWav has SDL load and convert the whole file. OggStream
// moves bytes from the stream through bytes_ into the decoder, and decoded samples through
// pending_ to the caller; Open must succeed before Read gives anything. DecodeOgg runs an
// OggStream to its end into one buffer.
constexpr size_t kReadBytes = 4096;
// An Ogg page is at most 64 KiB; the headers can be larger, but not this large in a sane file.
constexpr size_t kMaxBuffered = 1u << 20;
// A page takes at most 27 header bytes, 255 table bytes and 255 * 255 data bytes, 65307 in all, so
// this much of the file's end holds the whole last page.
constexpr size_t kTailBytes = 65536 + 4096;

int64_t ReadLe64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// The granule position of the last Ogg page is the stream's length in frames.
int64_t LastGranule(SDL_RWops* rw) {
  Sint64 size = SDL_RWsize(rw);
  if (size <= 0) return -1;
  Sint64 from = std::max<Sint64>(0, size - static_cast<Sint64>(kTailBytes));
  if (SDL_RWseek(rw, from, RW_SEEK_SET) < 0) return -1;
  std::vector<unsigned char> tail(static_cast<size_t>(size - from));
  size_t got = SDL_RWread(rw, tail.data(), 1, tail.size());
  // Back to the start, because OpenDecoder reads the headers from wherever the stream stands.
  SDL_RWseek(rw, 0, RW_SEEK_SET);
  if (got < 27) return -1;
  // The fixed part of a page header is 27 bytes. The walk goes backwards from the last place where
  // one fits (i = 73 for 100 bytes read), so the first match is the latest page.
  for (size_t i = got - 27 + 1; i-- > 0;) {
    if (std::memcmp(&tail[i], "OggS", 4) != 0 || tail[i + 4] != 0) continue;
    int64_t g = ReadLe64(&tail[i + 6]);
    if (g >= 0) return g;  // -1 marks a page where no packet ends
  }
  return -1;
}

const char* VorbisErrorText(int e) {
  switch (e) {
    case VORBIS_need_more_data:
    case VORBIS_unexpected_eof:
      return "file is cut short";
    case VORBIS_outofmem:
      return "out of memory";
    case VORBIS_feature_not_supported:
      return "uses an unsupported Vorbis feature";
    case VORBIS_too_many_channels:
      return "too many channels";
    case VORBIS_invalid_setup:
    case VORBIS_invalid_stream:
      return "invalid Vorbis stream";
    case VORBIS_missing_capture_pattern:
    case VORBIS_invalid_first_page:
    case VORBIS_invalid_stream_structure_version:
      return "not an Ogg Vorbis file";
    default:
      return "corrupt Ogg Vorbis data";
  }
}

int16_t ToShort(float f) {
  // 1.0 becomes 32767 and -1.0 becomes -32767; an overshoot of 1.2 gives 39320 and is clamped to
  // 32767, as the cast could not hold it.
  float s = std::round(f * 32767.f);
  return static_cast<int16_t>(std::clamp(s, -32768.f, 32767.f));
}

}  // namespace

SoundFormat SniffFormat(SDL_RWops* rw) {
  if (!rw) return SoundFormat::Missing;
  unsigned char head[12] = {};
  size_t got = SDL_RWread(rw, head, 1, sizeof head);
  SDL_RWclose(rw);
  if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return SoundFormat::Wav;
  if (got >= 4 && std::memcmp(head, "OggS", 4) == 0) return SoundFormat::Ogg;
  return SoundFormat::Unknown;
}

bool LoadWav(SDL_RWops* rw, Pcm& out, std::string& error) {
  if (!rw) {
    error = "file not found";
    return false;
  }
  SDL_AudioSpec wav;
  Uint8* data = nullptr;
  Uint32 len = 0;
  // The 1 makes SDL close rw, on failure too, so no path below closes it.
  if (!SDL_LoadWAV_RW(rw, 1, &wav, &data, &len)) {
    error = std::string("not a readable WAV file (") + SDL_GetError() + ")";
    return false;
  }
  int channels = std::min<int>(wav.channels, 2);
  SDL_AudioCVT cvt;
  // The rate is the same on both sides, so only sample format and channel count change. The result
  // is negative on error, 0 when no conversion is needed and 1 when one has to run.
  int built = SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_S16SYS, channels, wav.freq);
  if (built < 0) {
    error = std::string("unsupported WAV sample format (") + SDL_GetError() + ")";
    SDL_FreeWAV(data);
    return false;
  }
  // SDL converts in place, so the buffer must have room for len * len_mult bytes, not just for the
  // input.
  std::vector<Uint8> work(static_cast<size_t>(len) * static_cast<size_t>(std::max(cvt.len_mult, 1)));
  if (len) std::memcpy(work.data(), data, len);
  SDL_FreeWAV(data);
  size_t bytes = len;
  if (built > 0) {
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (SDL_ConvertAudio(&cvt) < 0) {
      error = std::string("WAV conversion failed (") + SDL_GetError() + ")";
      return false;
    }
    bytes = static_cast<size_t>(cvt.len_cvt);
  }
  size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(channels);
  out.channels = channels;
  out.rate = wav.freq;
  // The division drops an incomplete last frame: 10 bytes of stereo hold 2 whole frames of 4
  // bytes, so 4 samples.
  out.samples.resize(bytes / frameBytes * static_cast<size_t>(channels));
  if (!out.samples.empty()) std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(int16_t));
  return true;
}

// OggStream ------------------------------------------------------------------------------

OggStream::~OggStream() { Close(); }

void OggStream::Close() {
  if (vorbis_) stb_vorbis_close(vorbis_);
  vorbis_ = nullptr;
  if (rw_) SDL_RWclose(rw_);
  rw_ = nullptr;
}

bool OggStream::Open(SDL_RWops* rw, std::string& error) {
  Close();
  failed_ = false;
  rw_ = rw;
  if (!rw_) {
    error = "file not found";
    failed_ = true;
    return false;
  }
  totalFrames_ = LastGranule(rw_);
  if (!OpenDecoder()) {
    error = VorbisErrorText(openError_);
    Close();
    failed_ = true;
    return false;
  }
  stb_vorbis_info info = stb_vorbis_get_info(vorbis_);
  channels_ = info.channels;
  rate_ = static_cast<int>(info.sample_rate);
  if (channels_ < 1 || channels_ > 2) {
    error = "has " + std::to_string(channels_) + " channels; only mono and stereo play";
  } else if (rate_ <= 0) {
    error = "has no sample rate";
  } else if (totalFrames_ < 0) {
    error = "has no final page (cut short?)";
  } else {
    return true;
  }
  Close();
  failed_ = true;
  return false;
}

// Expects the stream at its start. The decoder wants all its headers in one block, so after a try
// that lacks data begin_ stays 0, Fill appends more and the next try starts again from the first
// byte.
bool OggStream::OpenDecoder() {
  begin_ = end_ = 0;
  eof_ = false;
  decoded_ = 0;
  pending_.clear();
  pendingAt_ = 0;
  for (;;) {
    int used = 0, err = 0;
    if (end_ > 0) {
      vorbis_ = stb_vorbis_open_pushdata(bytes_.data(), static_cast<int>(end_), &used, &err, nullptr);
      if (vorbis_) {
        begin_ = static_cast<size_t>(used);
        return true;
      }
      if (err != VORBIS_need_more_data) {
        openError_ = err;
        return false;
      }
    }
    if (!Fill()) {
      openError_ = VORBIS_need_more_data;
      return false;
    }
  }
}

bool OggStream::Fill() {
  if (eof_ || !rw_) return false;
  if (begin_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (bytes_.size() - end_ < kReadBytes) {
    // The buffer doubles from 16384 bytes, so six doublings reach exactly 1 MiB. When that is
    // nearly full of unread bytes, Fill gives up without setting eof_.
    if (bytes_.size() >= kMaxBuffered) return false;
    bytes_.resize(std::max(bytes_.size() * 2, kReadBytes * 4));
  }
  size_t got = SDL_RWread(rw_, bytes_.data() + end_, 1, bytes_.size() - end_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  return true;
}

// Hands out pending_ first and decodes another block only once it is used up. What does not fit
// waits for the next call: asking for 500 frames when a block holds 1024 leaves 524 in pending_.
int OggStream::Read(int16_t* out, int frames) {
  if (!vorbis_ || frames <= 0) return 0;
  int done = 0;
  while (done < frames) {
    if (pendingAt_ < pending_.size()) {
      size_t want = static_cast<size_t>(frames - done) * static_cast<size_t>(channels_);
      size_t n = std::min(want, pending_.size() - pendingAt_);
      std::memcpy(out + static_cast<size_t>(done) * static_cast<size_t>(channels_), pending_.data() + pendingAt_,
                  n * sizeof(int16_t));
      pendingAt_ += n;
      done += static_cast<int>(n / static_cast<size_t>(channels_));
      continue;
    }
    int ch = 0, samples = 0;
    float** pcm = nullptr;
    int used = stb_vorbis_decode_frame_pushdata(vorbis_, bytes_.data() + begin_, static_cast<int>(end_ - begin_), &ch,
                                                &pcm, &samples);
    if (used == 0 && samples == 0) {
      if (!Fill()) break;  // the end of the file, or a page too large to be real
      continue;
    }
    begin_ += static_cast<size_t>(used);
    if (samples <= 0) continue;  // resync or the discarded first frame
    // Past the last page's position is only the codec's padding.
    samples = static_cast<int>(std::min<int64_t>(samples, totalFrames_ - decoded_));
    if (samples <= 0) break;
    decoded_ += samples;
    pending_.resize(static_cast<size_t>(samples) * static_cast<size_t>(channels_));
    for (int i = 0; i < samples; ++i)
      for (int c = 0; c < channels_; ++c) pending_[static_cast<size_t>(i * channels_ + c)] = ToShort(pcm[c][i]);
    pendingAt_ = 0;
  }
  return done;
}

// The push decoder cannot seek back, so a new one reads the headers again; channels_, rate_ and
// totalFrames_ stay as Open set them. After a failure vorbis_ is null and Read returns 0.
bool OggStream::Rewind() {
  if (!rw_) return false;
  if (vorbis_) stb_vorbis_close(vorbis_);
  vorbis_ = nullptr;
  if (SDL_RWseek(rw_, 0, RW_SEEK_SET) < 0 || !OpenDecoder()) {
    failed_ = true;
    return false;
  }
  return true;
}

bool DecodeOgg(SDL_RWops* rw, Pcm& out, std::string& error) {
  OggStream s;
  if (!s.Open(rw, error)) return false;
  out.channels = s.channels();
  out.rate = s.rate();
  // The last page's position is exact; the decoder may hand out padding past it.
  size_t frames = static_cast<size_t>(s.totalFrames());
  out.samples.assign(frames * static_cast<size_t>(out.channels), 0);
  size_t at = 0;
  while (at < frames) {
    // Chunks keep the count within an int: 150000 frames are asked for as 65536, 65536 and 18928.
    int n = s.Read(out.samples.data() + at * static_cast<size_t>(out.channels),
                   static_cast<int>(std::min<size_t>(frames - at, 1 << 16)));
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  // If decoding stops early, the unfilled zeros are cut off and the shorter clip still counts as a
  // success.
  out.samples.resize(at * static_cast<size_t>(out.channels));
  return true;
}

}  // namespace wb::audio
