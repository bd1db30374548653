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
/// Fails with base::ProgramError "音量を測れませんでした: {name}" (`name`: the file as the user
/// knows it) carrying the end of ffmpeg's error output.
std::optional<Loudness> measure_loudness(const std::string& ffmpeg, const std::string& path,
                                         const std::string& name);

/// The gain, dB, that moves `m` to `target` LUFS, lowered so that the true peak stays at or
/// under PEAK_CEILING (with a little room for the sound's re-encoding). 0 for a silent track.
double loudness_gain(const Loudness& m, double target);

/// Applies `gain_db` to the sound of the video at `path`: the sound re-encoded, the picture
/// copied, the file replaced in one step and only by one ffmpeg finished without an error.
/// Fails with base::ProgramError carrying the end of ffmpeg's output: cannot_save() (video/
/// written_video.h) of the file's folder when the new file could not grow, else
/// "音量をそろえられませんでした: {name}".
void apply_gain(const std::string& ffmpeg, const std::string& path, double gain_db,
                const std::string& name);

/// The done line's text: "音量: −14.1 LUFS・ピーク −1.2 dBTP".
std::string loudness_text(const Loudness& m);

/// How far from its target a job's sound came out.
enum class LoudnessMiss {
  None,         ///< brought to the target (within LOUDNESS_TOLERANCE), or none asked for
  PeakLimited,  ///< the gain to the target would put the true peak above PEAK_CEILING
  Silent,       ///< the sound track is silent throughout: no gain can bring it anywhere
  NoSound,      ///< the video has no sound track
};

/// How close to its target a finished sound counts as brought to it, LU.
inline constexpr double LOUDNESS_TOLERANCE = 0.5;

/// Why `target` (LUFS) was not reached: "ピークを −1.0 dBTP 以下に保つため、目標の −14.0 LUFS
/// まで上げられません", "音声が無音のため、目標の −14.0 LUFS にそろえられません", "動画に音声が
/// ないため、…"; empty for LoudnessMiss::None.
std::string loudness_miss_text(LoudnessMiss miss, double target);

/// The done line: loudness_text() of the measured sound, followed in brackets by why the target
/// was missed; without a measured sound the reason alone after "音量: "; empty when there is
/// nothing to say (no sound and no target).
std::string loudness_line(const std::optional<Loudness>& m, std::optional<double> target,
                          LoudnessMiss miss);

namespace detail {

/// Reads the summary ebur128 prints at the end ("I: … LUFS", "Peak: … dBFS" of the true peak);
/// nothing when there is no summary. A peak of "-inf" (silence) reads as -inf.
std::optional<Loudness> parse_ebur128(const std::string& report);

}  // namespace detail
}  // namespace video
