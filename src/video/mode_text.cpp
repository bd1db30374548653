#include "video/mode_text.h"

#include <array>
#include <utility>

#include "base/error.h"

namespace video {

namespace {

template <class E, size_t N>
struct ModeTable {
  const char* setting;  ///< what the user set, in the error message
  std::array<std::pair<E, const char*>, N> names;
};

template <class E, size_t N>
constexpr ModeTable<E, N> table(const char* setting,
                                std::array<std::pair<E, const char*>, N> names) {
  return {setting, names};
}

constexpr auto SELECT_MODES = table<SelectMode, 2>(
    "ページの選び方", {{{SelectMode::All, "all"}, {SelectMode::Count, "count"}}});
constexpr auto START_MODES = table<StartMode, 2>(
    "ページの選び始め", {{{StartMode::Seq, "seq"}, {StartMode::Random, "random"}}});
constexpr auto CARD_KINDS = table<CardKind, 3>(
    "カードの種類",
    {{{CardKind::Text, "text"}, {CardKind::Image, "image"}, {CardKind::Video, "video"}}});
constexpr auto DUCK_LEVELS =
    table<DuckLevel, 4>("音声の下での音楽の下げ方", {{{DuckLevel::Off, ""},
                                                      {DuckLevel::Weak, "weak"},
                                                      {DuckLevel::Mid, "mid"},
                                                      {DuckLevel::Strong, "strong"}}});
constexpr auto BACKGROUNDS = table<Background, 3>(
    "背景",
    {{{Background::Blur, "blur"}, {Background::Black, "black"}, {Background::White, "white"}}});
constexpr auto DIRECTIONS =
    table<Direction, 2>("めくる向き", {{{Direction::Rtl, "rtl"}, {Direction::Ltr, "ltr"}}});
constexpr auto TURN_STYLES =
    table<TurnStyle, 2>("めくり方", {{{TurnStyle::Curl, "curl"}, {TurnStyle::Door, "door"}}});
constexpr auto CARD_STYLES = table<CardStyle, 3>(
    "カードの色",
    {{{CardStyle::Black, "black"}, {CardStyle::Navy, "navy"}, {CardStyle::White, "white"}}});
constexpr auto PHONE_OUTSIDES = table<PhoneOutside, 2>(
    "スマホの枠の外の色", {{{PhoneOutside::White, "white"}, {PhoneOutside::Black, "black"}}});
constexpr auto PLATFORMS = table<Platform, 4>("投稿先", {{{Platform::NotSet, ""},
                                                          {Platform::TikTok, "tiktok"},
                                                          {Platform::Reels, "reels"},
                                                          {Platform::Shorts, "shorts"}}});

constexpr auto CAMERA_MODES =
    table<CameraMode, 2>("カメラ", {{{CameraMode::Page, "page"}, {CameraMode::Panels, "panels"}}});

template <class E, size_t N>
const char* text_in(const ModeTable<E, N>& t, E m) {
  for (const auto& [value, text] : t.names)
    if (value == m) return text;
  return t.names[0].second;  // not reached: every enumerator is in its table
}

template <class E, size_t N>
E value_in(const ModeTable<E, N>& t, std::string_view text) {
  std::string accepted;
  for (const auto& [value, name] : t.names) {
    if (text == name) return value;
    accepted += std::string(accepted.empty() ? "" : ", ") + "\"" + name + "\"";
  }
  throw base::InputError(std::string(t.setting) + "に「" + std::string(text) +
                         "」は選べません（選べるのは " + accepted + "）");
}

template <class E>
constexpr const auto& table_of() {
  if constexpr (std::is_same_v<E, SelectMode>) return SELECT_MODES;
  if constexpr (std::is_same_v<E, StartMode>) return START_MODES;
  if constexpr (std::is_same_v<E, CardKind>) return CARD_KINDS;
  if constexpr (std::is_same_v<E, DuckLevel>) return DUCK_LEVELS;
  if constexpr (std::is_same_v<E, Background>) return BACKGROUNDS;
  if constexpr (std::is_same_v<E, Direction>) return DIRECTIONS;
  if constexpr (std::is_same_v<E, TurnStyle>) return TURN_STYLES;
  if constexpr (std::is_same_v<E, CardStyle>) return CARD_STYLES;
  if constexpr (std::is_same_v<E, PhoneOutside>) return PHONE_OUTSIDES;
  if constexpr (std::is_same_v<E, Platform>) return PLATFORMS;
  if constexpr (std::is_same_v<E, CameraMode>) return CAMERA_MODES;
}

}  // namespace

const char* mode_text(SelectMode m) { return text_in(table_of<SelectMode>(), m); }
const char* mode_text(StartMode m) { return text_in(table_of<StartMode>(), m); }
const char* mode_text(CardKind m) { return text_in(table_of<CardKind>(), m); }
const char* mode_text(DuckLevel m) { return text_in(table_of<DuckLevel>(), m); }
const char* mode_text(Background m) { return text_in(table_of<Background>(), m); }
const char* mode_text(Direction m) { return text_in(table_of<Direction>(), m); }
const char* mode_text(TurnStyle m) { return text_in(table_of<TurnStyle>(), m); }
const char* mode_text(CardStyle m) { return text_in(table_of<CardStyle>(), m); }
const char* mode_text(PhoneOutside m) { return text_in(table_of<PhoneOutside>(), m); }
const char* mode_text(Platform m) { return text_in(table_of<Platform>(), m); }
const char* mode_text(CameraMode m) { return text_in(table_of<CameraMode>(), m); }

template <class E>
E parse_mode(std::string_view text) {
  return value_in(table_of<E>(), text);
}

template SelectMode parse_mode<SelectMode>(std::string_view);
template StartMode parse_mode<StartMode>(std::string_view);
template CardKind parse_mode<CardKind>(std::string_view);
template DuckLevel parse_mode<DuckLevel>(std::string_view);
template Background parse_mode<Background>(std::string_view);
template Direction parse_mode<Direction>(std::string_view);
template TurnStyle parse_mode<TurnStyle>(std::string_view);
template CardStyle parse_mode<CardStyle>(std::string_view);
template PhoneOutside parse_mode<PhoneOutside>(std::string_view);
template Platform parse_mode<Platform>(std::string_view);
template CameraMode parse_mode<CameraMode>(std::string_view);

}  // namespace video
