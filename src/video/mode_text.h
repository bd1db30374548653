#pragma once
/// The one place where the job's modes meet their texts: the values that the command line and
/// the settings file carry ("rtl", "curl", "blur", "navy", "mid", …). Every other part of the
/// system works with the enumerations.
#include <string>
#include <string_view>

#include "video/options.h"

namespace video {

/// The text of a mode ("rtl" for Direction::Rtl; "" for DuckLevel::Off).
const char* mode_text(SelectMode m);
const char* mode_text(StartMode m);
const char* mode_text(CardKind m);
const char* mode_text(DuckLevel m);
const char* mode_text(Background m);
const char* mode_text(Direction m);
const char* mode_text(TurnStyle m);
const char* mode_text(CardStyle m);
const char* mode_text(PhoneOutside m);
const char* mode_text(Platform m);
const char* mode_text(CameraMode m);

/// The mode whose text is exactly `text`. Any other text fails with base::InputError naming
/// the setting and the texts it accepts. E is one of the enumerations above.
template <class E>
E parse_mode(std::string_view text);

}  // namespace video
