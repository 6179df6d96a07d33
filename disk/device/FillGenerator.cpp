#include "disk/device/FillGenerator.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>

// One value after another, the generator waits on its last value: about 1 GiB/s of fill at best. The
// fill runs 8 copies of the generator side by side instead (two vectors of four; more run out of
// vector registers), each over a block of its own, started from the state the block begins with.
//
// Every step of the generator is linear over GF(2) (shifts and exclusive ors of the state's bits), so
// the state n steps ahead is a fixed 128 x 128 bit matrix times the state: the matrix's column i is the
// state reached from the state with only bit i set. The fill keeps these matrices for blocks of 2^6 ..
// 2^12 values, as tables of the 32 four-bit pieces of a state. A fill takes stripes of 8 blocks of the
// longest length while they fit, then at most one stripe of each shorter length, and ends one value at
// a time.

namespace {

static_assert(std::endian::native == std::endian::little, "the word pairs are stored as 32-bit lanes");

using Words = std::array<std::uint32_t, 4>;

constexpr int kMinPower = 6;
constexpr int kMaxPower = 12;
constexpr int kGroups = 2;          // vectors of 4 generators each
constexpr int kLanes = 4 * kGroups; // generators side by side
constexpr std::size_t kChunk = 8;   // values per generator between stores: 16 bytes
constexpr int kPieces = 128 / 4;    // four-bit pieces of a state

// jump[power - kMinPower][piece][bits]: what the four bits `bits` at `piece` of a state contribute to
// the state 2^power steps ahead.
using JumpTable = std::array<std::array<Words, 16>, kPieces>;
using JumpTables = std::array<JumpTable, kMaxPower - kMinPower + 1>;

inline std::uint32_t Step(Words& s) {
    const std::uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    return s[3];
}

std::unique_ptr<const JumpTables> BuildJumpTables() {
    auto tables = std::make_unique<JumpTables>();
    for (int bit = 0; bit < 128; ++bit) {
        Words column{};
        column[static_cast<std::size_t>(bit / 32)] = std::uint32_t{1} << (bit % 32);
        std::size_t steps = 0;
        for (int power = kMinPower; power <= kMaxPower; ++power) {
            for (; steps < (std::size_t{1} << power); ++steps) {
                Step(column);
            }
            auto& table = (*tables)[static_cast<std::size_t>(power - kMinPower)];
            auto& piece = table[static_cast<std::size_t>(bit / 4)];
            for (unsigned bits = 0; bits < 16; ++bits) {
                if ((bits >> (bit % 4)) & 1U) {
                    for (std::size_t word = 0; word < 4; ++word) {
                        piece[bits][word] ^= column[word];
                    }
                }
            }
        }
    }
    return tables;
}

const JumpTable& JumpOf(int power) {
    static const std::unique_ptr<const JumpTables> tables = BuildJumpTables();
    return (*tables)[static_cast<std::size_t>(power - kMinPower)];
}

Words Jump(const JumpTable& table, const Words& s) {
    Words ahead{};
    for (int piece = 0; piece < kPieces; ++piece) {
        const unsigned bits = (s[static_cast<std::size_t>(piece / 8)] >> (4 * (piece % 8))) & 15U;
        const Words& part = table[static_cast<std::size_t>(piece)][bits];
        for (std::size_t word = 0; word < 4; ++word) {
            ahead[word] ^= part[word];
        }
    }
    return ahead;
}

void FillScalar(Words& state, std::uint8_t* out, std::size_t count) {
    Words s = state;
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint8_t>(Step(s));
        out[2 * i] = value;
        out[2 * i + 1] = value;
    }
    state = s;
}

// Four generators in one vector.
using Lanes = std::uint32_t __attribute__((vector_size(16)));

struct LaneState {
    Lanes x, y, z, w;
};

inline Lanes StepLanes(LaneState& s) {
    const Lanes t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

// The next two values of each lane as the four bytes they fill.
inline Lanes TwoWordPairs(LaneState& s) {
    const Lanes first = StepLanes(s) & 0xFF;
    const Lanes second = StepLanes(s) & 0xFF;
    const Lanes both = first | (second << 16);
    return both | (both << 8);
}

// The next kChunk values of the group's four generators, each generator's 16 bytes stored at its
// block.
inline void FillChunk(LaneState& s, std::uint8_t* const* blocks, std::size_t at) {
    const Lanes q0 = TwoWordPairs(s);
    const Lanes q1 = TwoWordPairs(s);
    const Lanes q2 = TwoWordPairs(s);
    const Lanes q3 = TwoWordPairs(s);
    // Lane i of q0..q3 holds generator i's bytes in order: transpose.
    const Lanes low01 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5);
    const Lanes high01 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
    const Lanes low23 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
    const Lanes high23 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
    const Lanes rows[4] = {
        __builtin_shufflevector(low01, low23, 0, 1, 4, 5),
        __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
        __builtin_shufflevector(high01, high23, 0, 1, 4, 5),
        __builtin_shufflevector(high01, high23, 2, 3, 6, 7),
    };
    for (int lane = 0; lane < 4; ++lane) {
        std::memcpy(blocks[lane] + 2 * at, &rows[lane], sizeof(Lanes));
    }
}

// kLanes blocks of 2^power values each, one generator per block, started from the block's own state.
// Returns the state after the last block.
Words FillStripe(const Words& start, int power, std::uint8_t* out) {
    const std::size_t block = std::size_t{1} << power;
    const JumpTable& jump = JumpOf(power);
    std::array<Words, kLanes> starts;
    starts[0] = start;
    for (std::size_t lane = 1; lane < kLanes; ++lane) {
        starts[lane] = Jump(jump, starts[lane - 1]);
    }
    std::array<LaneState, kGroups> groups;
    std::array<std::uint8_t*, kLanes> blocks;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        LaneState& group = groups[lane / 4];
        group.x[lane % 4] = starts[lane][0];
        group.y[lane % 4] = starts[lane][1];
        group.z[lane % 4] = starts[lane][2];
        group.w[lane % 4] = starts[lane][3];
        blocks[lane] = out + 2 * block * lane;
    }
    for (std::size_t at = 0; at < block; at += kChunk) {
        for (std::size_t group = 0; group < kGroups; ++group) {
            FillChunk(groups[group], &blocks[4 * group], at);
        }
    }
    const LaneState& last = groups[kGroups - 1];
    return {last.x[3], last.y[3], last.z[3], last.w[3]};
}

} // namespace

std::uint32_t FillGenerator::Next() {
    Words s{state_.x, state_.y, state_.z, state_.w};
    const std::uint32_t value = Step(s);
    state_ = {s[0], s[1], s[2], s[3]};
    return value;
}

void FillGenerator::FillWordPairs(std::uint8_t* out, std::size_t count) {
    Words s{state_.x, state_.y, state_.z, state_.w};
    for (int power = kMaxPower; power >= kMinPower; --power) {
        const std::size_t stripe = std::size_t{kLanes} << power;
        for (; count >= stripe; count -= stripe, out += 2 * stripe) {
            s = FillStripe(s, power, out);
        }
    }
    FillScalar(s, out, count);
    state_ = {s[0], s[1], s[2], s[3]};
}
