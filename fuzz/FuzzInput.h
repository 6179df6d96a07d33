// The fuzzer's bytes cut into the pieces a decoder takes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    // The next byte, 0 once the input is used up.
    std::uint8_t Byte() {
        if (bytes_.empty()) {
            return 0;
        }
        const std::uint8_t byte = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return byte;
    }

    // The next N bytes, zeros where the input ends first (a drive's buffer is zeroed before a command).
    template <std::size_t N>
    std::array<std::uint8_t, N> Block() {
        std::array<std::uint8_t, N> block{};
        const std::size_t taken = std::min(N, bytes_.size());
        std::copy_n(bytes_.begin(), taken, block.begin());
        bytes_ = bytes_.subspan(taken);
        return block;
    }

    // Whatever is left.
    std::span<const std::uint8_t> Rest() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
};

} // namespace fuzz
