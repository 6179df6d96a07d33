// The numbered texts both programs show, in sixteen language blocks compiled into the program.
// Text n of every block has the same meaning and the id base + n (n = 1 .. 61).
#pragma once

#include <array>
#include <string>

namespace resources {

inline constexpr unsigned kEnglishBase = 30000;
inline constexpr unsigned kTraditionalChineseBase = 31000;
inline constexpr unsigned kSimplifiedChineseBase = 32000;
inline constexpr unsigned kJapaneseBase = 33000;
inline constexpr unsigned kDanishBase = 34000;
inline constexpr unsigned kDutchBase = 35000;
inline constexpr unsigned kFrenchBase = 37000;
inline constexpr unsigned kGermanBase = 38000;
inline constexpr unsigned kItalianBase = 39000;
inline constexpr unsigned kPolishBase = 41000;
inline constexpr unsigned kPortugueseBase = 42000;
inline constexpr unsigned kRussianBase = 43000;
inline constexpr unsigned kSpanishBase = 44000;
inline constexpr unsigned kCzechBase = 46000;
inline constexpr unsigned kArabicBase = 48000;
inline constexpr unsigned kKoreanBase = 49000;

inline constexpr std::array<unsigned, 16> kLanguageBases = {
    kEnglishBase,
    kTraditionalChineseBase,
    kSimplifiedChineseBase,
    kJapaneseBase,
    kDanishBase,
    kDutchBase,
    kFrenchBase,
    kGermanBase,
    kItalianBase,
    kPolishBase,
    kPortugueseBase,
    kRussianBase,
    kSpanishBase,
    kCzechBase,
    kArabicBase,
    kKoreanBase,
};

inline constexpr unsigned kTextsPerBlock = 61;

// The text with this id in UTF-8, or the empty text when the table holds no string of that id (an id
// outside 1 .. 61 of a block, or of a base without a block), as the framework's resource loader does.
std::string LoadStr(unsigned id);

} // namespace resources
