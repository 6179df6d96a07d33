/*
 * Byte helpers that check for a null buffer and for the length before touching any memory.
 */
#include "disk/ByteHelpers.h"

#include <algorithm>
#include <utility>

// For example, with length 5, bytes 0 and 1 swap, bytes 2 and 3 swap, and byte 4 stays where it
// is.
void SwapBytePairs(std::uint8_t* buffer, int length) {
    if (buffer == nullptr) {
        return;
    }
    for (int i = 0; i + 1 < length; i += 2) {
        std::swap(buffer[i], buffer[i + 1]);
    }
}

void ReverseBytes(std::uint8_t* buffer, int length) {
    if (buffer == nullptr || length < 2) {
        return;
    }
    std::reverse(buffer, buffer + length);
}

// Stops at the first byte that is not zero.
int IsAnyByteSet(const std::uint8_t* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    return std::any_of(buffer, buffer + length, [](std::uint8_t b) { return b != 0; }) ? 1 : 0;
}
