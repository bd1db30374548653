#pragma once
/// Every setting of one video job. Plain data: front ends fill it, operations read the part
/// they need and check it when they run; the build never writes into it.
///
/// The settings that travel together are groups (PageChoice, EncodeSettings, TurnSettings,
/// CardLook, SoundSettings, NarrationSettings). Options inherits them, so every field keeps
/// its name (`o.width`, `o.bgm`), and a function that needs only one group takes that group
/// (`const SoundSettings&`); an Options converts to it. The two cards are members of one type
/// (`o.intro.text`, `o.outro.sec`). Modes are enumerations; their texts on the command line
/// and in the settings file are converted in video/mode_text.h.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/constants.h"

namespace video {

inline constexpr double MIN_READABLE_SEC = 0.25;
inline constexpr int SAMPLE_RATE = 44100;

/// How many pages are used ("all" / "count").
enum class SelectMode { All, Count };
/// Where a counted choice starts ("seq": at start_page / "random").
enum class StartMode { Seq, Random };
/// What a title or closing card shows ("text" / "image" / "video").
enum class CardKind { Text, Image, Video };
/// How much the music and sounds step back while the narration speaks
/// ("off" / "weak" / "mid" / "strong").
enum class DuckLevel { Off, Weak, Mid, Strong };
/// The short-video platform the video is made for ("" / "tiktok" / "reels" / "shorts"); its
/// interface covers parts of the picture (video/platform.h).
enum class Platform { NotSet, TikTok, Reels, Shorts };
/// What the picture does while a page is held ("page": the page pushed in whole / "panels": a
/// camera goes through the page's panels (枠) in reading order).
enum class CameraMode { Page, Panels };

using engine::Background;
using engine::CardStyle;
using engine::Direction;
using engine::PhoneOutside;
using engine::TurnStyle;

/// A sound that starts when a page comes on screen (see the per-page sound map).
struct PageSfx {
  std::string sfx;        ///< sound file path; an entry without one has no effect
  int sfx_vol = 100;      ///< volume in percent of the normalised sound
  bool sfx_full = false;  ///< the page stays until the sound has played out
};

/// Which pages of the sources are used.
struct PageChoice {
  SelectMode select_mode = SelectMode::All;
  int count = 30;  ///< pages used with SelectMode::Count
  StartMode start_mode = StartMode::Seq;
  int start_page = 1;           ///< 1-based page number where a sequential choice starts
  bool keep_first = true;       ///< a random choice always includes the first page
  std::optional<int64_t> seed;  ///< random choices and turns; none: a fresh seed each run
};

/// The output video file and its frames.
struct EncodeSettings {
  int width = 1080;      ///< pixels (the build uses it rounded down to even)
  int height = 1920;     ///< pixels (the build uses it rounded down to even)
  int fps = 30;          ///< frames per second
  std::string out_path;  ///< MP4 path; empty: a dated name beside the first page
};

/// How pages are shown and turned.
struct TurnSettings {
  double sec_per_page = 1.0;  ///< seconds per page, turn included
  bool total_mode = false;    ///< fit the whole video into total_sec instead
  double total_sec = 60.0;    ///< seconds of the whole video with total_mode
  Background bg_mode = Background::Blur;
  double zoom = 0.04;       ///< push-in while held, fraction of the page size (0: none)
  bool flip_on = true;      ///< pages turn; otherwise they cut
  double flip_ratio = 0.4;  ///< fraction of a page's seconds spent turning
  Direction direction = Direction::Rtl;
  TurnStyle style = TurnStyle::Curl;
  double human = 1.0;         ///< 0..1 strength of the hand-made irregularity of each turn
  double overhang = 0.06;     ///< fraction of the page width the paper may leave the page
  double shadow = 0.55;       ///< 0..1 darkness of the turn's shadow
  double curl_radius = 0.09;  ///< curl radius, fraction of the page width
};

/// One title or closing card.
struct CardSettings {
  bool on = false;
  CardKind kind = CardKind::Text;
  std::string text;   ///< lines separated by '\n'
  std::string image;  ///< picture path (CardKind::Image) or clip path (CardKind::Video)
  std::string url;    ///< shown as a QR code under the text when not blank
  double sec = 2.0;   ///< seconds on screen (not for a video card)
};

/// How both cards look.
struct CardLook {
  CardStyle card_style = CardStyle::Black;
  std::string card_font;    ///< font file; empty: the shipped font
  int card_font_index = 0;  ///< face index within a collection file
  double card_size = 0.0;   ///< text size, percent of the frame height (0: the largest that fits)
  bool card_vertical = false;  ///< text set in vertical columns
};

/// Music and sounds.
struct SoundSettings {
  std::string bgm;          ///< music file; empty: none
  double bgm_volume = 0.8;  ///< music gain, fraction of full
  double fade_out = 1.5;    ///< seconds of the music's fade at the end
  std::string sfx;          ///< page-turn sound file; empty: none
  double sfx_volume = 0.7;  ///< page-turn sound gain, fraction of the normalised sound
  DuckLevel duck = DuckLevel::Mid;
  std::map<std::string, PageSfx> page_sfx;  ///< page label → sound (ignored with a narration)
};

/// A narration timeline that decides pages and timing.
struct NarrationSettings {
  std::string voice_json;         ///< `*_timeline.json`; empty: no narration
  double voice_volume = 1.0;      ///< narration gain, fraction of full
  int voice_from = 0;             ///< first narrated page used (0: from the first)
  int voice_to = 0;               ///< last narrated page used (0: to the last)
  bool voice_title_pages = true;  ///< insert the title pages (扉, e.g. P005a)
  double title_page_sec = 1.0;    ///< seconds a title page is shown
};

/// The loudness targets a job may ask for, LUFS.
inline constexpr double LOUDNESS_LO = -40.0;
inline constexpr double LOUDNESS_HI = -5.0;

/// Where the video is posted and what is made for it besides the video.
struct PostSettings {
  Platform platform = Platform::NotSet;
  bool safe_area = false;  ///< pages and cards laid inside what the platform leaves uncovered
  std::optional<double> loudness;  ///< target integrated loudness, LUFS; none: levels as mixed
  bool cover = false;              ///< a PNG of the cover frame beside the video
  std::optional<double> cover_at;  ///< seconds into the video of the cover; none: the default
};

/// The camera over a held page.
struct CameraSettings {
  CameraMode camera = CameraMode::Page;
  double panel_sec = 1.5;   ///< seconds each panel is shown in per-page timing, move included
  std::string panels_file;  ///< corrected panels (docs/PANELS.md); empty: the file beside the
                            ///< pages when there is one
};

struct Options : PageChoice,
                 EncodeSettings,
                 TurnSettings,
                 CardLook,
                 SoundSettings,
                 NarrationSettings,
                 PostSettings,
                 CameraSettings {
  CardSettings intro;                                          ///< opening card
  CardSettings outro{false, CardKind::Text, {}, {}, {}, 2.5};  ///< closing card
  bool phone_frame = false;  ///< the video is drawn inside a phone outline
  PhoneOutside phone_outside = PhoneOutside::White;
};

/// The frame size a job is drawn and encoded at: its width and height rounded down to even, as
/// the encoder's yuv420p needs. Every user of the size asks here.
inline EncodeSettings even_frame(EncodeSettings e) {
  e.width -= e.width % 2;
  e.height -= e.height % 2;
  return e;
}
/// `o` with its frame size made even.
inline Options with_even_frame(Options o) {
  static_cast<EncodeSettings&>(o) = even_frame(o);
  return o;
}

/// A copy of `o` (the whole job or one group) with `change` applied to the copy:
/// with_changes(choice, [](PageChoice& c) { c.count = 3; }).
template <class T, class F>
T with_changes(const T& o, F&& change) {
  T copy = o;
  change(copy);
  return copy;
}

}  // namespace video
