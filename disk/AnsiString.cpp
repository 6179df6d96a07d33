/*
 * Helpers for 8-bit text kept in std::string: decimal conversion, printf-style formatting in two
 * vsnprintf passes, and trimming of bytes up to the space character.
 */
#include "disk/AnsiString.h"

#include <cstdarg>
#include <cstdio>

std::string& IntToAnsiString(int value, std::string& out) {
    out = std::to_string(value);
    return out;
}

// vsnprintf uses up a va_list, so a copy is kept for the second pass. A length of 0 or a negative
// length gives empty text. The size passed is one larger so the terminating null lands in the
// string's own terminator slot.
std::string AnsiFormat(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

// Example: "  ab\t" gives "ab". A text made only of blanks gives an empty text.
std::string Trim(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
        --last;
    }
    return text.substr(first, last - first);
}
