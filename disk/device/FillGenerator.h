// The xorshift128 generator of the random buffer fills (shifts 11, 8 and 19), with a fill that keeps
// up with the transfers it feeds.
#pragma once

#include <cstddef>
#include <cstdint>

struct _XORSHIFT128 {
    std::uint32_t x, y, z, w;
};

class FillGenerator {
public:
    explicit FillGenerator(_XORSHIFT128 state) : state_(state) {}

    _XORSHIFT128 State() const { return state_; }

    // The next value.
    std::uint32_t Next();

    // The low byte of each of the next count values, twice: at out[2i] and out[2i + 1]. The same bytes
    // and the same state afterwards as count calls of Next().
    void FillWordPairs(std::uint8_t* out, std::size_t count);

private:
    _XORSHIFT128 state_;
};
