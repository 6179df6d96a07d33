// One language block of the string table: its 61 texts in id order, held as constant data.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "resources/MakerHosts.h"
#include "resources/StringTable.h"

namespace resources {

using TextBlock = std::array<std::string_view, kTextsPerBlock>;

// Takes the block's texts as one list, so that a block with a text too many or too few fails to compile
// instead of shifting every later id.
template <std::size_t N>
consteval TextBlock MakeTextBlock(const std::string_view (&texts)[N]) {
    static_assert(N == kTextsPerBlock, "a language block holds exactly 61 texts");
    TextBlock block{};
    for (std::size_t i = 0; i < N; ++i) {
        block[i] = texts[i];
    }
    return block;
}

extern const TextBlock kEnglishTexts;
extern const TextBlock kTraditionalChineseTexts;
extern const TextBlock kSimplifiedChineseTexts;
extern const TextBlock kJapaneseTexts;
extern const TextBlock kDanishTexts;
extern const TextBlock kDutchTexts;
extern const TextBlock kFrenchTexts;
extern const TextBlock kGermanTexts;
extern const TextBlock kItalianTexts;
extern const TextBlock kPolishTexts;
extern const TextBlock kPortugueseTexts;
extern const TextBlock kRussianTexts;
extern const TextBlock kSpanishTexts;
extern const TextBlock kCzechTexts;
extern const TextBlock kArabicTexts;
extern const TextBlock kKoreanTexts;

} // namespace resources
