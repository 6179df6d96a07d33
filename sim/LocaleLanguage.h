// The Windows language id of a POSIX locale name, for a machine whose description sets no language.
#pragma once

#include <string_view>

#include "platform/win32.h"

namespace sim {

// "de_DE.UTF-8" -> 0x0407, "zh_TW" -> 0x0404, "pt_BR" -> 0x0416; "C", "POSIX", empty and unknown
// languages -> 0x0409 (English, United States).
LANGID LangIdFromLocale(std::string_view locale);

// The user's locale as the C library chooses it for messages: $LC_ALL, else $LC_MESSAGES, else $LANG
// (the first that is set and not empty).
LANGID LangIdFromEnvironment();

} // namespace sim
