// Colours written as framework colour numbers (0x00BBGGRR: blue in the high byte, red in the low one)
// become Qt colours here and nowhere else.
#pragma once

#include <QColor>

#include <cstdint>

inline QColor VclColour(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}
