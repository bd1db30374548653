#include "video/mode_text.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace video {
namespace {

// Every text of every mode reads back as the mode that writes it.
template <class E>
void expect_round_trip(std::initializer_list<std::pair<E, const char*>> modes) {
  for (const auto& [mode, text] : modes) {
    EXPECT_STREQ(mode_text(mode), text);
    EXPECT_EQ(parse_mode<E>(text), mode) << text;
  }
}

TEST(ModeText, EveryModeRoundTrips) {
  expect_round_trip<SelectMode>({{SelectMode::All, "all"}, {SelectMode::Count, "count"}});
  expect_round_trip<StartMode>({{StartMode::Seq, "seq"}, {StartMode::Random, "random"}});
  expect_round_trip<CardKind>(
      {{CardKind::Text, "text"}, {CardKind::Image, "image"}, {CardKind::Video, "video"}});
  expect_round_trip<DuckLevel>({{DuckLevel::Off, ""},
                                {DuckLevel::Weak, "weak"},
                                {DuckLevel::Mid, "mid"},
                                {DuckLevel::Strong, "strong"}});
  expect_round_trip<Background>(
      {{Background::Blur, "blur"}, {Background::Black, "black"}, {Background::White, "white"}});
  expect_round_trip<Direction>({{Direction::Rtl, "rtl"}, {Direction::Ltr, "ltr"}});
  expect_round_trip<TurnStyle>({{TurnStyle::Curl, "curl"}, {TurnStyle::Door, "door"}});
  expect_round_trip<CardStyle>(
      {{CardStyle::Black, "black"}, {CardStyle::Navy, "navy"}, {CardStyle::White, "white"}});
  expect_round_trip<PhoneOutside>({{PhoneOutside::White, "white"}, {PhoneOutside::Black, "black"}});
}

// An unknown text is the user's mistake, named with the texts that would do; never a default.
TEST(ModeText, UnknownTextIsAnInputError) {
  try {
    parse_mode<TurnStyle>("sideways");
    FAIL() << "sideways was accepted";
  } catch (const base::InputError& e) {
    EXPECT_STREQ(e.what(), "めくり方に「sideways」は選べません（選べるのは \"curl\", \"door\"）");
  }
  for (const char* text : {"Black", " black", "blue", ""})
    EXPECT_THROW(parse_mode<PhoneOutside>(text), base::InputError) << "[" << text << "]";
  // The turn's modes too: the engine takes them typed and has no fallback of its own.
  for (const char* text : {"Curl", "", "bogus"})
    EXPECT_THROW(parse_mode<TurnStyle>(text), base::InputError) << "[" << text << "]";
  for (const char* text : {"RTL", "", "up"})
    EXPECT_THROW(parse_mode<Direction>(text), base::InputError) << "[" << text << "]";
  EXPECT_THROW(parse_mode<DuckLevel>("none"), base::InputError);
  EXPECT_THROW(parse_mode<Background>("sepia"), base::InputError);
}

}  // namespace
}  // namespace video
