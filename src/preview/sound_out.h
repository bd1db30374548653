#pragma once
/// The player's sound: a track (16-bit stereo at the video's sample rate) played from a
/// moment through SDL's audio, and the clock of what has been played, which the pictures
/// follow. Without an audio device the object says why (ok() false) and plays nothing.
///
/// Threads: the members are called on one thread; SDL's audio thread reads the track and
/// advances the clock (an atomic), under SDL's device lock where they change together.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace preview {

/// A sound track in memory: interleaved left/right samples at video::SAMPLE_RATE.
struct SoundTrack {
  std::vector<int16_t> samples;
  size_t frames() const { return samples.size() / 2; }
};

/// Reads a WAV written by video::render_sound_track. Throws base::ProcessingError.
std::shared_ptr<const SoundTrack> read_sound_track(const std::string& path);

class SoundOut {
 public:
  /// Opens the default audio device (SDL_AUDIODRIVER chooses the driver).
  SoundOut();
  ~SoundOut();
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;

  bool ok() const { return device_ != 0; }
  /// Why there is no sound ("" when ok()).
  const std::string& error() const { return error_; }

  /// Plays `track` from sample frame `from` on (silence past its end); replaces what was
  /// playing.
  void play(std::shared_ptr<const SoundTrack> track, int64_t from);
  /// Pauses the sound; the clock stays where it is.
  void stop();
  /// The clock: the sample frame of the track the device takes next, so everything before it
  /// has been handed to the device.
  int64_t position() const { return at_.load(); }
  /// The clock in seconds into the track.
  double clock() const;
  /// Sample frames the device takes at a time: the clock moves in steps of this size.
  int buffer_frames() const { return buffer_frames_; }

 private:
  static void fill(void* self, uint8_t* stream, int len);

  uint32_t device_ = 0;
  int buffer_frames_ = 0;
  std::string error_;
  std::shared_ptr<const SoundTrack> track_;  // changed only with the device locked
  std::atomic<int64_t> at_{0};               // next frame of the track to play
};

}  // namespace preview
