#pragma once
/// The finished video's loudness: its integrated loudness (EBU R128) and true peak, measured
/// by ffmpeg's ebur128 filter on the decoded sound, and the one gain that brings it to a target
/// without letting the true peak above PEAK_CEILING. No compression: the mix keeps its shape.
#include <optional>
#include <string>

namespace video {

/// The highest true peak a gain may leave, dBTP.
inline constexpr double PEAK_CEILING = -1.0;

/// What was measured of a sound track.
struct Loudness {
  double integrated = 0;  ///< LUFS
  double true_peak = 0;   ///< dBTP
};

/// Measures the first sound track of the video at `path` (which must have one); nothing when
/// that track is silent throughout.
/// Fails with ProcessingError "音量を測れませんでした: {name}" (`name`: the file as the user
/// knows it) and the end of ffmpeg's error output.
std::optional<Loudness> measure_loudness(const std::string& ffmpeg, const std::string& path,
                                         const std::string& name);

/// The gain, dB, that moves `m` to `target` LUFS, lowered so that the true peak stays at or
/// under PEAK_CEILING (with a little room for the sound's re-encoding). 0 for a silent track.
double loudness_gain(const Loudness& m, double target);

/// Applies `gain_db` to the sound of the video at `path`: the sound re-encoded, the picture
/// copied, the file replaced in one step and only by a finished one. Fails with
/// ProcessingError "音量をそろえられませんでした: {name}" and the end of ffmpeg's output.
void apply_gain(const std::string& ffmpeg, const std::string& path, double gain_db,
                const std::string& name);

/// The done line's text: "音量: −14.1 LUFS・ピーク −1.2 dBTP".
std::string loudness_text(const Loudness& m);

namespace detail {

/// Reads the summary ebur128 prints at the end ("I: … LUFS", "Peak: … dBFS" of the true peak);
/// nothing when there is no summary. A peak of "-inf" (silence) reads as -inf.
std::optional<Loudness> parse_ebur128(const std::string& report);

}  // namespace detail
}  // namespace video
