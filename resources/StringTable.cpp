/*
 * Resolves a text id to its language block and position within it, returning that block's UTF-8
 * text or an empty string.
 */
#include "resources/StringTable.h"

#include <utility>

#include "resources/strings/TextBlock.h"

namespace resources {

namespace {

// Linear search over the sixteen pairs; a base with no block, such as 36000 or 0, yields null.
const TextBlock* BlockOfBase(unsigned base) {
    static const std::pair<unsigned, const TextBlock*> kBlocks[] = {
        {kEnglishBase, &kEnglishTexts},
        {kTraditionalChineseBase, &kTraditionalChineseTexts},
        {kSimplifiedChineseBase, &kSimplifiedChineseTexts},
        {kJapaneseBase, &kJapaneseTexts},
        {kDanishBase, &kDanishTexts},
        {kDutchBase, &kDutchTexts},
        {kFrenchBase, &kFrenchTexts},
        {kGermanBase, &kGermanTexts},
        {kItalianBase, &kItalianTexts},
        {kPolishBase, &kPolishTexts},
        {kPortugueseBase, &kPortugueseTexts},
        {kRussianBase, &kRussianTexts},
        {kSpanishBase, &kSpanishTexts},
        {kCzechBase, &kCzechTexts},
        {kArabicBase, &kArabicTexts},
        {kKoreanBase, &kKoreanTexts},
    };
    for (const auto& [blockBase, block] : kBlocks) {
        if (blockBase == base) {
            return block;
        }
    }
    return nullptr;
}

} // namespace

std::string LoadStr(unsigned id) {
    // Block bases are whole thousands; the number within the thousand is the text's n.
    const unsigned n = id % 1000;
    const TextBlock* block = BlockOfBase(id - n);
    // Id 48028 gives n 28 and base 48000, the Arabic block, read at index 27; 30000 (n 0), 30062
    // (n over 61) and 36005 (no block) all return empty.
    if (block == nullptr || n < 1 || n > kTextsPerBlock) {
        return {};
    }
    return std::string((*block)[n - 1]);
}

} // namespace resources
