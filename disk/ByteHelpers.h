// Byte helpers over the library's buffers.
#pragma once

#include <cstdint>

// Exchanges the two bytes of each whole 16-bit word; an odd last byte stays.
void SwapBytePairs(std::uint8_t* buffer, int length);
// Reverses the first length bytes in place.
void ReverseBytes(std::uint8_t* buffer, int length);
// 1 when one of the first length bytes is not 0, else 0 (also for length 0 or less).
int IsAnyByteSet(const std::uint8_t* buffer, int length);
