#pragma once
/// A sound file looked at once before a build: does it exist, has it an audio stream, and does
/// its beginning decode? A bad file is then reported in a moment, not after the video.
#include <string>

namespace video {

/// Checks the sound at `path`, called `what` in messages ("BGMファイル", "効果音ファイル",
/// "読み上げ音声"). Fails with base::ProcessingError:
///   "{what}が見つかりません: {path}" — no such file;
///   "{what}にフォルダが指定されています（音声ファイルを選んでください）: {path}" — a folder;
///   not_a_regular_file — a device, a pipe or a socket (never opened: it could be endless);
///   "{what}に音声が入っていません: {path}" — the file is empty, has no audio stream, or one
///   without a single sample;
///   "{what}を音声として読めません: {path}" — ffmpeg cannot decode it (a base::ProgramError
///   carrying the end of ffmpeg's error output), or does not finish within 30 seconds (said on
///   the next line).
void check_audio_file(const std::string& ffmpeg, const std::string& path, const std::string& what);

/// "{what}がふつうのファイルではありません（デバイスやパイプは使えません）: {path}".
std::string not_a_regular_file(const std::string& what, const std::string& path);

/// The last line of ffmpeg's error output that says something, whole, without the
/// "[decoder @ 0x55…]" prefixes that name where in memory the message came from; empty when
/// there is none.
std::string last_error_line(const std::string& output);

}  // namespace video
