#include "preview/sound_out.h"

#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "video/options.h"

namespace preview {

std::shared_ptr<const SoundTrack> read_sound_track(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw base::ProcessingError("音声を読めません: " + path);
  auto track = std::make_shared<SoundTrack>();
  if (info.channels != 2 || info.samplerate != video::SAMPLE_RATE) {
    sf_close(f);
    throw base::ProcessingError("音声の形式が違います: " + path);
  }
  track->samples.resize(size_t(info.frames) * 2);
  const sf_count_t got = sf_readf_short(f, track->samples.data(), info.frames);
  sf_close(f);
  track->samples.resize(size_t(std::max<sf_count_t>(0, got)) * 2);
  return track;
}

SoundOut::SoundOut() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = SDL_GetError();
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = video::SAMPLE_RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SoundOut::fill;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    error_ = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  buffer_frames_ = have.samples;
}

SoundOut::~SoundOut() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundOut::fill(void* self, uint8_t* stream, int len) {
  auto* me = static_cast<SoundOut*>(self);
  const size_t frames = size_t(len) / 4;
  int64_t at = me->at_.load();
  size_t copied = 0;
  if (me->track_ && at >= 0 && size_t(at) < me->track_->frames()) {
    copied = std::min(frames, me->track_->frames() - size_t(at));
    std::memcpy(stream, me->track_->samples.data() + size_t(at) * 2, copied * 4);
  }
  std::memset(stream + copied * 4, 0, (frames - copied) * 4);
  me->at_.store(at + int64_t(frames));
}

void SoundOut::play(std::shared_ptr<const SoundTrack> track, int64_t from) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  track_ = std::move(track);
  at_.store(from);
  SDL_UnlockAudioDevice(device_);
  SDL_PauseAudioDevice(device_, 0);
}

void SoundOut::stop() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

double SoundOut::clock() const { return double(at_.load()) / video::SAMPLE_RATE; }

}  // namespace preview
