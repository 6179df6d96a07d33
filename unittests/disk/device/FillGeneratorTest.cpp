/*
 * Checks FillGenerator and the device's random fills against PlainGenerator, a xorshift128 in the
 * test that makes one value per step. Each test seeds both from the same state, fills, and finds
 * the first differing byte with FirstDifference. It then compares the four state words, which
 * shows the fill took exactly as many steps as the plain sequence. Bytes of 0xCC are placed after
 * the filled area, so any write past it shows up as a difference. The device test seeds
 * PlainGenerator through SeedOfTheInstant, which relies on the virtual clock moving only when
 * Elapse is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "disk/device/DiskDevice.h"
#include "disk/device/FillGenerator.h"
#include "platform/Clock.h"

namespace {

// The fills as defined: one xorshift128 step per value, its low byte written twice.
struct PlainGenerator {
    // The state must not be all zero for a useful sequence. With x = y = z = w = 0, t and w stay
    // 0, so Next returns 0 for ever; States includes that case.
    std::uint32_t x, y, z, w;

    std::uint32_t Next() {
        // Worked from {1, 2, 3, 4}: t = 1 ^ 2048 = 2049, w = 4 ^ 0 ^ 2049 ^ 8 = 2061 (0x80D). The
        // state becomes {2, 3, 4, 2061}, and the first byte pair is 0x0D 0x0D.
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    void FillWordPairs(std::uint8_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // Count values take 2 * count bytes. The caller must provide that room.
            out[2 * i] = out[2 * i + 1] = static_cast<std::uint8_t>(Next());
        }
    }
};

constexpr std::uint8_t kGuard = 0xCC;
constexpr std::size_t kGuardBytes = 64;

// Values per call. The fill works in stripes of 8 blocks of 2^6 .. 2^12 values and finishes one value
// at a time: lengths below, at and beside each stripe size, and ones made of stripes of every size
// (65087 = 8 * 8128 + 63, 130111 = 16 * 8128 + 63, 263231 = 262144 + 1024 + 63).
const std::vector<std::size_t> kCounts = {0,     1,     2,     3,      7,      8,      15,    16,
                                          17,    255,   511,   512,    513,    1023,   1024,  1025,
                                          2047,  2048,  2049,  3077,   32767,  32768,  32769, 65535,
                                          65536, 65537, 65087, 130111, 198145, 262144, 263231};

// The fixed seed of the mt19937 makes the four random states the same on every run, so a failure
// can be repeated.
std::vector<_XORSHIFT128> States() {
    std::vector<_XORSHIFT128> states = {
        {1, 2, 3, 4},
        {0x2545F491, 0x2545F491, 0x2545F491, 0x2545F491}, // what a seed from the clock looks like
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0, 0, 0, 0x80000000},
        {0x00000001, 0, 0, 0},
        {0, 0, 0, 0},
    };
    std::mt19937 random(20261212);
    auto word = [&random] { return static_cast<std::uint32_t>(random()); };
    for (int i = 0; i < 4; ++i) {
        states.push_back({word(), word(), word(), word()});
    }
    return states;
}

void ExpectSameState(const _XORSHIFT128& actual, const PlainGenerator& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
    EXPECT_EQ(actual.w, expected.w);
}

// First differing byte, or -1; prints far less than a failed comparison of two vectors.
std::ptrdiff_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // With four iterators, lengths may differ. If a is a proper prefix of b, left reaches a.end()
    // but right does not, and a.size() is returned.
    return left == a.end() && right == b.end() ? -1 : left - a.begin();
}

TEST(FillGenerator, WordPairsAreThePlainSequenceForEveryLengthAndState) {
    for (const _XORSHIFT128& state : States()) {
        for (const std::size_t count : kCounts) {
            SCOPED_TRACE(::testing::Message() << "state " << state.x << " " << state.y << " " << state.z
                                              << " " << state.w << ", " << count << " values");
            PlainGenerator plain{state.x, state.y, state.z, state.w};
            // The vector is filled with guard bytes first. The plain fill leaves the tail
            // untouched, so the whole-vector comparison also catches an overrun by the generator.
            std::vector<std::uint8_t> expected(2 * count + kGuardBytes, kGuard);
            plain.FillWordPairs(expected.data(), count);

            FillGenerator generator(state);
            std::vector<std::uint8_t> actual(2 * count + kGuardBytes, kGuard);
            generator.FillWordPairs(actual.data(), count);

            EXPECT_EQ(FirstDifference(actual, expected), -1);
            // The state and the next value must both match, so the fill used exactly count steps,
            // with none spare and none skipped.
            ExpectSameState(generator.State(), plain);
            EXPECT_EQ(generator.Next(), plain.Next());
        }
    }
}

TEST(FillGenerator, ConsecutiveFillsContinueTheSequence) {
    // The part sizes add up to 393772 values. They include 0 and 8 * 8128 + 63, so later calls
    // begin mid-stripe and after an empty call.
    const std::vector<std::size_t> parts = {65537, 1, 1000, 8 * 8128 + 63, 0, 262144, 3};
    std::size_t total = 0;
    for (const std::size_t part : parts) {
        total += part;
    }
    for (const _XORSHIFT128& state : States()) {
        PlainGenerator plain{state.x, state.y, state.z, state.w};
        std::vector<std::uint8_t> expected(2 * total);
        plain.FillWordPairs(expected.data(), total);

        FillGenerator generator(state);
        std::vector<std::uint8_t> actual(2 * total);
        std::size_t at = 0;
        for (const std::size_t part : parts) {
            // Parts are counted in values and offsets in bytes, so the offset is 2 * at.
            generator.FillWordPairs(actual.data() + 2 * at, part);
            at += part;
        }
        EXPECT_EQ(FirstDifference(actual, expected), -1);
        ExpectSameState(generator.State(), plain);
    }
}

// The device seeds the generator from the clock on every fill; at one instant it seeds the same.
PlainGenerator SeedOfTheInstant() {
    // A fresh device with an empty path is enough to read the seed the clock gives.
    DiskDevice device("");
    device.SeedRandom();
    return {device.RandomState.x, device.RandomState.y, device.RandomState.z, device.RandomState.w};
}

TEST(FillGenerator, DeviceFillsAreThePlainSequence) {
    const std::vector<std::uint32_t> lengths = {
        0, 1, 2, 5, 511, 512, 1636, 2049, 4096, 0x10000 + 1543, 0x80000, 0x80000 + 1};
    DiskDevice device("");
    for (int instant = 0; instant < 3; ++instant) {
        // The clock moves by 0.25, 1.75 and 3.25 s, reaching 0.25, 2.0 and 5.25 s, and stays there
        // while all lengths run.
        platform::Elapse(platform::FromSeconds(1.5 * instant + 0.25));
        for (const std::uint32_t length : lengths) {
            SCOPED_TRACE(::testing::Message() << "instant " << instant << ", " << length << " bytes");
            PlainGenerator plain = SeedOfTheInstant();
            const PlainGenerator seed = plain;
            std::vector<std::uint8_t> expected(length + kGuardBytes, kGuard);
            // Odd lengths leave their last byte alone. For 5 bytes, 2 values write bytes 0..3 and
            // byte 4 keeps 0xCC.
            plain.FillWordPairs(expected.data(), length / 2);

            std::vector<std::uint8_t> actual(length + kGuardBytes, kGuard);
            ASSERT_TRUE(device.FillRandom(actual.data(), length));
            EXPECT_EQ(FirstDifference(actual, expected), -1);
            EXPECT_EQ(device.RandomState.x, plain.x);
            EXPECT_EQ(device.RandomState.w, plain.w);

            // The write-buffer fill seeds again at the same instant, so it must give the same
            // bytes. Only the even part, length / 2 * 2 bytes, is compared.
            ASSERT_TRUE(device.AllocWriteBuffer(length));
            ASSERT_TRUE(device.FillWriteBufferRandom());
            EXPECT_EQ(std::memcmp(device.WriteBuffer, expected.data(), length / 2 * 2), 0);

            // The sector fills repeat the sector of the first 256 values over the whole sectors.
            PlainGenerator sectorPlain = seed;
            std::uint8_t sector[512];
            sectorPlain.FillWordPairs(sector, 256);
            // Only whole sectors are written. For 1636 bytes that is 3 sectors, 1536 bytes, and
            // the other 100 stay as guard; 511 bytes write nothing.
            const std::uint32_t whole = length / 512 * 512;
            std::vector<std::uint8_t> sectors(length + kGuardBytes, kGuard);
            for (std::uint32_t at = 0; at < whole; at += 512) {
                std::memcpy(sectors.data() + at, sector, 512);
            }
            std::vector<std::uint8_t> actualSectors(length + kGuardBytes, kGuard);
            ASSERT_TRUE(device.FillRandomSector(actualSectors.data(), length));
            EXPECT_EQ(FirstDifference(actualSectors, sectors), -1);

            ASSERT_TRUE(device.FillWriteBufferRandomSector());
            // The pattern block holds the single 512-byte sector that is repeated over the write
            // buffer.
            EXPECT_EQ(std::memcmp(device.PatternBlock, sector, 512), 0);
            EXPECT_EQ(std::memcmp(device.WriteBuffer, sectors.data(), whole), 0);
        }
    }
}

} // namespace
