#pragma once
/// Every setting of one video job. Plain data: front ends fill it, operations read it and
/// check what they need when they run. The build writes back out_path, width and height.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace video {

inline constexpr const char* SEL_ALL = "all";
inline constexpr const char* SEL_COUNT = "count";
inline constexpr const char* START_SEQ = "seq";
inline constexpr const char* START_RANDOM = "random";
inline constexpr double MIN_READABLE_SEC = 0.25;
inline constexpr int SAMPLE_RATE = 44100;

/// A sound that starts when a page comes on screen (see the per-page sound map).
struct PageSfx {
  std::string sfx;        ///< sound file path; an entry without one has no effect
  int sfx_vol = 100;      ///< volume in percent of the normalised sound
  bool sfx_full = false;  ///< the page stays until the sound has played out
};

struct Options {
  std::string select_mode = SEL_ALL;
  int count = 30;
  std::string start_mode = START_SEQ;
  int start_page = 1;
  bool keep_first = true;
  std::optional<int64_t> seed;
  int width = 1080;
  int height = 1920;
  int fps = 30;
  double sec_per_page = 1.0;
  bool total_mode = false;
  double total_sec = 60.0;
  std::string bg_mode = "blur";
  double zoom = 0.04;
  bool flip_on = true;
  double flip_ratio = 0.4;
  std::string direction = "rtl";
  std::string style = "curl";
  double human = 1.0;
  double overhang = 0.06;
  double shadow = 0.55;
  double curl_radius = 0.09;
  bool intro_on = false;
  std::string intro_kind = "text";
  std::string intro_text;
  std::string intro_image;
  std::string intro_url;
  double intro_sec = 2.0;
  bool outro_on = false;
  std::string outro_kind = "text";
  std::string outro_text;
  std::string outro_image;
  std::string outro_url;
  double outro_sec = 2.5;
  std::string card_style = "black";
  std::string card_font;
  int card_font_index = 0;
  double card_size = 0.0;
  bool card_vertical = false;
  std::string bgm;
  double bgm_volume = 0.8;
  double fade_out = 1.5;
  std::string sfx;
  double sfx_volume = 0.7;
  std::string voice_json;
  double voice_volume = 1.0;
  std::string duck = "mid";
  int voice_from = 0;
  int voice_to = 0;
  bool voice_doors = true;
  double door_sec = 1.0;
  bool phone_frame = false;
  std::string phone_outside = "white";
  std::string out_path;
  std::map<std::string, PageSfx> page_sfx;
};

/// A copy of `o` with `change` applied to the copy: with_changes(o, [](Options& c){ c.count = 3; }).
/// The copy owns all its values; neither side sees later changes of the other.
template <class F>
Options with_changes(const Options& o, F&& change) {
  Options copy = o;
  change(copy);
  return copy;
}

}  // namespace video
