#pragma once
// An "ffmpeg" first on PATH for the life of the object: the encoding run (raw frames on its
// input) copies its input to frames() and makes an empty video; the loudness measurement of that
// video measures a second of silence; every other run (sound checks, sound tracks) is the real
// ffmpeg's. Child processes started meanwhile inherit it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "base/subprocess.h"
#include "tests/support/env.h"

namespace testing_support {

class StandInEncoder {
 public:
  StandInEncoder() : saved_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    namespace fs = std::filesystem;
    const std::string real = base::which("ffmpeg");
    const fs::path script = dir_.path() / "ffmpeg";
    std::ofstream(script) << "#!/bin/sh\n"
                             "case \" $* \" in\n"
                             "  *' rawvideo '*)\n"
                             "    cat > '"
                          << frames().string()
                          << "'\n"
                             "    for last; do :; done\n"
                             "    : > \"${last#file:}\"\n"
                             "    exit 0 ;;\n"
                             "  *' ebur128=peak=true '*)\n"
                             "    exec '"
                          << real
                          << "' -hide_banner -nostats -f lavfi -i anullsrc=d=1 -af "
                             "ebur128=peak=true -f null - ;;\n"
                             "esac\n"
                             "exec '"
                          << real << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    testing_support::set_env("PATH", (dir_.path().string() + ":" + saved_path_).c_str());
  }
  StandInEncoder(const StandInEncoder&) = delete;
  StandInEncoder& operator=(const StandInEncoder&) = delete;
  ~StandInEncoder() { testing_support::set_env("PATH", saved_path_.c_str()); }
  /// The raw yuv420p frames of the last encoding run.
  std::filesystem::path frames() const { return dir_.path() / "frames.rgb"; }

 private:
  base::TempDir dir_;
  std::string saved_path_;
};

}  // namespace testing_support
