/*
 * Maps POSIX locale names to Windows language ids by a linear table scan. The first entry whose
 * language matches, and whose territory matches or is blank, wins. Anything unmatched falls back
 * to English (United States). The environment lookup picks a locale string the same way the C
 * library does for messages, then maps it.
 */
#include "sim/LocaleLanguage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

namespace sim {

namespace {

struct LocaleEntry {
    std::string_view language;  // ISO 639 code
    std::string_view territory; // empty: any
    LANGID id;
};

// Specific territories first; the language's default entry last.
constexpr std::array<LocaleEntry, 34> kLocales{{
    {"en", "GB", 0x0809}, {"en", "", 0x0409},   {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "MO", 0x1404}, {"zh", "SG", 0x1004}, {"zh", "", 0x0804},   {"ja", "", 0x0411},
    {"da", "", 0x0406},   {"nl", "BE", 0x0813}, {"nl", "", 0x0413},   {"fr", "CA", 0x0C0C},
    {"fr", "", 0x040C},   {"de", "AT", 0x0C07}, {"de", "CH", 0x0807}, {"de", "", 0x0407},
    {"it", "", 0x0410},   {"pl", "", 0x0415},   {"pt", "BR", 0x0416}, {"pt", "", 0x0816},
    {"ru", "", 0x0419},   {"es", "MX", 0x080A}, {"es", "", 0x0C0A},   {"cs", "", 0x0405},
    {"ar", "", 0x0401},   {"ko", "", 0x0412},   {"sv", "", 0x041D},   {"fi", "", 0x040B},
    {"nb", "", 0x0414},   {"no", "", 0x0414},   {"tr", "", 0x041F},   {"el", "", 0x0408},
    {"hu", "", 0x040E},   {"uk", "", 0x0422},
}};

constexpr LANGID kEnglishUs = 0x0409;

} // namespace

LANGID LangIdFromLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    const auto end = locale.find_first_of(".@");
    const std::string_view name = locale.substr(0, end);
    const auto underscore = name.find('_');
    // The language is lower-cased and the territory upper-cased, so "PT_br" matches the pt/BR
    // entry.
    std::string language(name.substr(0, underscore));
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // With no '_', the territory is empty, so only a language's blank-territory entry can match.
    std::string territory(underscore == std::string_view::npos ? std::string_view()
                                                               : name.substr(underscore + 1));
    std::transform(territory.begin(), territory.end(), territory.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Because the scan stops at the first match, a specific territory must come before its
    // language's blank entry, or the blank entry would take every territory.
    for (const auto& entry : kLocales) {
        if (entry.language == language && (entry.territory.empty() || entry.territory == territory)) {
            return entry.id;
        }
    }
    return kEnglishUs;
}

LANGID LangIdFromEnvironment() {
    // The first variable that is set and not empty decides, even when it names an unknown
    // language. LC_ALL=C gives English (United States) even if LANG names another language.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            return LangIdFromLocale(value);
        }
    }
    return kEnglishUs;
}

} // namespace sim
