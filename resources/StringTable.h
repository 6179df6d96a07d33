// The numbered texts both programs show, in sixteen language blocks compiled into the program.
// Text n of every block has the same meaning and the id base + n (n = 1 .. 61).
#pragma once

#include <array>
#include <cstdint>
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

// Each block with a user language of its own (a Windows language id) and a short tag for file names.
// The programs select no block for Arabic: they show its block only when told to.
struct BlockLanguage {
    unsigned Base;
    std::uint16_t Language;
    const char* Tag;
};
inline constexpr std::array<BlockLanguage, 16> kBlockLanguages = {{
    {kEnglishBase, 0x0409, "en"},
    {kTraditionalChineseBase, 0x0404, "zh-TW"},
    {kSimplifiedChineseBase, 0x0804, "zh-CN"},
    {kJapaneseBase, 0x0411, "ja"},
    {kDanishBase, 0x0406, "da"},
    {kDutchBase, 0x0413, "nl"},
    {kFrenchBase, 0x040C, "fr"},
    {kGermanBase, 0x0407, "de"},
    {kItalianBase, 0x0410, "it"},
    {kPolishBase, 0x0415, "pl"},
    {kPortugueseBase, 0x0416, "pt"},
    {kRussianBase, 0x0419, "ru"},
    {kSpanishBase, 0x0C0A, "es"},
    {kCzechBase, 0x0405, "cs"},
    {kArabicBase, 0x0401, "ar"},
    {kKoreanBase, 0x0412, "ko"},
}};

// The text with this id in UTF-8, or the empty text when the table holds no string of that id (an id
// outside 1 .. 61 of a block, or of a base without a block), as the framework's resource loader does.
std::string LoadStr(unsigned id);

} // namespace resources
