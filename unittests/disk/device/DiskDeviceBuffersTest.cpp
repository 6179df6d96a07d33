/*
 * Checks DiskDevice's buffers and helpers directly, with no drive installed. The write ring's
 * current slot, chosen by RingIndex, must stay mirrored in WriteBuffer, WriteSize and
 * WriteCapacity. The read buffer grows and shrinks together with its compare companion, and the
 * work buffer is zeroed up to its size. Further tests pin the xorshift generator, the random fills
 * built on it, the two-byte sector checksum and the byte helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disk/ByteHelpers.h"
#include "disk/device/DiskDevice.h"

namespace {

constexpr std::uint32_t k256K = 0x40000;
constexpr std::uint32_t k1M = 0x100000;

// Any call that changes the current slot must leave these three fields equal to that slot's
// values.
void ExpectWriteMirror(const DiskDevice& device) {
    const auto& slot = device.WriteRing[static_cast<std::size_t>(device.RingIndex)];
    EXPECT_EQ(device.WriteBuffer, slot.Data);
    EXPECT_EQ(device.WriteSize, slot.Size);
    EXPECT_EQ(device.WriteCapacity, slot.Capacity);
}

// After construction every ring slot, the read pair, the write compare buffer and the work buffer
// hold 256 KiB at full size. The ring starts at slot 0, and GetReadBuffer returns the read buffer
// itself.
TEST(DiskDeviceBuffers, ConstructionAllocatesNineBuffersOf256K) {
    DiskDevice device("");
    for (const auto& slot : device.WriteRing) {
        EXPECT_NE(slot.Data, nullptr);
        EXPECT_EQ(slot.Capacity, k256K);
        EXPECT_EQ(slot.Size, k256K);
    }
    EXPECT_EQ(device.RingIndex, 0);
    ExpectWriteMirror(device);
    EXPECT_NE(device.WriteCompareBuffer, nullptr);
    EXPECT_EQ(device.WriteCompareCapacity, k256K);
    EXPECT_NE(device.ReadBuffer, nullptr);
    EXPECT_NE(device.ReadCompareBuffer, nullptr);
    EXPECT_EQ(device.ReadCapacity, k256K);
    EXPECT_EQ(device.ReadSize, k256K);
    EXPECT_NE(device.WorkBuffer, nullptr);
    EXPECT_EQ(device.WorkCapacity, k256K);
    EXPECT_EQ(device.GetReadBuffer(), device.ReadBuffer);
    EXPECT_EQ(device.StopRequested, 0);
    EXPECT_EQ(device.StopCode, 2);
    EXPECT_TRUE(device.DumpDirectory.empty() && device.PreferredDumpDirectory.empty() &&
                device.DumpBaseName.empty());
}

// Matches the xorshift128 step. From state x=1, w=4: t = 1 ^ (1<<11) = 0x801, and w ^ (w>>19) ^ t
// ^ (t>>8) = 4 ^ 0 ^ 0x801 ^ 8 = 0x80D. The next step, with x=2 and w=0x80D, gives t = 0x1002 and
// 0x80D ^ 0x1002 ^ 0x10 = 0x181F.
TEST(DiskDeviceBuffers, XorShift128FollowsTheGenerator) {
    DiskDevice device("");
    device.RandomState = {1, 2, 3, 4};
    EXPECT_EQ(device.XorShift128(), 0x80Du);
    EXPECT_EQ(device.XorShift128(), 0x181Fu);
}

// FillRandom writes each value to two neighbouring bytes, so with 5 bytes the odd last byte keeps
// 0xA5. FillRandomSector copies one random sector over each whole sector and skips the 100-byte
// tail. Both refuse null.
TEST(DiskDeviceBuffers, RandomFillsWriteEqualPairsAndWholeSectors) {
    DiskDevice device("");
    std::uint8_t five[5] = {0, 0, 0, 0, 0xA5};
    ASSERT_TRUE(device.FillRandom(five, 5));
    EXPECT_EQ(five[0], five[1]);
    EXPECT_EQ(five[2], five[3]);
    EXPECT_EQ(five[4], 0xA5);
    EXPECT_FALSE(device.FillRandom(nullptr, 16));

    std::vector<std::uint8_t> sectors(3 * 512 + 100, 0x5A);
    ASSERT_TRUE(device.FillRandomSector(sectors.data(), static_cast<std::uint32_t>(sectors.size())));
    EXPECT_EQ(std::memcmp(sectors.data(), sectors.data() + 512, 512), 0);
    EXPECT_EQ(std::memcmp(sectors.data(), sectors.data() + 1024, 512), 0);
    EXPECT_EQ(sectors.back(), 0x5A); // the partial last sector is not written
    EXPECT_FALSE(device.FillRandomSector(nullptr, 512));

    ASSERT_TRUE(device.AllocWriteBuffer(4 * 512));
    ASSERT_TRUE(device.FillWriteBufferRandomSector());
    for (int i = 0; i < 4; ++i) {
        // FillWriteBufferRandomSector fills the 4-sector write buffer the same way, and the sector
        // it repeats is left in PatternBlock.
        EXPECT_EQ(std::memcmp(device.WriteBuffer + i * 512, device.PatternBlock, 512), 0);
    }
}

TEST(DiskDeviceBuffers, SectorChecksum) {
    DiskDevice device("");
    std::vector<std::uint8_t> ones(512, 0xFF);
    // The expected bytes match a 16-bit sum of 255 little-endian words: 255 × 0xFFFF wraps to
    // 0xFF01, stored low byte first as 01 FF at offsets 510 and 511. With all-zero data, both
    // bytes become 00.
    EXPECT_EQ(device.SetCheckSum(ones.data(), 510), 1);
    EXPECT_EQ(ones[510], 0x01);
    EXPECT_EQ(ones[511], 0xFF);
    EXPECT_EQ(device.CompareCheckSum(ones.data(), 510), 1);

    std::vector<std::uint8_t> zeros(512, 0xEE);
    std::memset(zeros.data(), 0, 510);
    EXPECT_EQ(device.SetCheckSum(zeros.data(), 510), 1);
    EXPECT_EQ(zeros[510], 0x00);
    EXPECT_EQ(zeros[511], 0x00);

    // Flipping a bit of the stored high byte makes CompareCheckSum return 0. A null buffer gives
    // 119 from both calls.
    ones[511] ^= 0x10;
    EXPECT_EQ(device.CompareCheckSum(ones.data(), 510), 0);
    EXPECT_EQ(device.SetCheckSum(nullptr, 510), 119);
    EXPECT_EQ(device.CompareCheckSum(nullptr, 510), 119);
}

TEST(DiskDeviceBuffers, ReadBufferGrowsKeepingDataAndShrinksOnlyItsSize) {
    DiskDevice device("");
    std::memset(device.ReadBuffer, 0x11, k256K);
    std::memset(device.ReadCompareBuffer, 0x22, k256K);

    // Growing to 1 MiB keeps the first 256 KiB of both read buffers. Asking for the same size
    // again leaves the pointer where it was.
    ASSERT_TRUE(device.ResizeReadBuffer(k1M, false));
    EXPECT_EQ(device.ReadCapacity, k1M);
    EXPECT_EQ(device.ReadSize, k1M);
    EXPECT_EQ(device.ReadBuffer[0], 0x11);
    EXPECT_EQ(device.ReadBuffer[k256K - 1], 0x11);
    EXPECT_EQ(device.ReadCompareBuffer[k256K - 1], 0x22);
    const std::uint8_t* grown = device.ReadBuffer;
    ASSERT_TRUE(device.ResizeReadBuffer(k1M, false));
    EXPECT_EQ(device.ReadBuffer, grown);

    // Shrinking keeps the 1 MiB capacity and, with true, zeroes the first 4096 bytes of both
    // buffers but nothing past them, so byte 4096 still holds 0x11.
    ASSERT_TRUE(device.ResizeReadBuffer(4096, true));
    EXPECT_EQ(device.ReadSize, 4096u);
    EXPECT_EQ(device.ReadCapacity, k1M);
    EXPECT_EQ(device.ReadBuffer[0], 0);
    EXPECT_EQ(device.ReadCompareBuffer[0], 0);
    EXPECT_EQ(device.ReadBuffer[4096], 0x11);

    // Alloc zeroes the read buffer only.
    std::memset(device.ReadCompareBuffer, 0x33, 16);
    std::memset(device.ReadBuffer, 0x44, 16);
    ASSERT_TRUE(device.AllocReadBuffer(16));
    EXPECT_EQ(device.ReadBuffer[15], 0);
    EXPECT_EQ(device.ReadCompareBuffer[15], 0x33);

    // Growing through AllocReadBuffer zeroes the newly added area of both buffers.
    ASSERT_TRUE(device.AllocReadBuffer(2 * k1M));
    EXPECT_EQ(device.ReadCapacity, 2 * k1M);
    EXPECT_EQ(device.ReadBuffer[k1M], 0);
    EXPECT_EQ(device.ReadCompareBuffer[k1M], 0);
}

TEST(DiskDeviceBuffers, WriteBufferAndRingSlotsKeepTheMirrorAndTheCompanion) {
    DiskDevice device("");
    std::memset(device.WriteBuffer, 0x77, k256K);

    // A smaller size keeps the 256 KiB capacity and its bytes. Growing to 1 MiB keeps them too,
    // and brings the write compare buffer to the same capacity and size, zeroed.
    ASSERT_TRUE(device.AllocWriteBuffer(4096));
    EXPECT_EQ(device.WriteSize, 4096u);
    EXPECT_EQ(device.WriteCapacity, k256K);
    EXPECT_EQ(device.WriteBuffer[k256K - 1], 0x77);
    ExpectWriteMirror(device);

    ASSERT_TRUE(device.AllocWriteBuffer(k1M));
    EXPECT_EQ(device.WriteCapacity, k1M);
    EXPECT_EQ(device.WriteBuffer[k256K - 1], 0x77);
    EXPECT_EQ(device.WriteCompareCapacity, k1M);
    EXPECT_EQ(device.WriteCompareSize, k1M);
    EXPECT_EQ(device.WriteCompareBuffer[k1M - 1], 0);
    ExpectWriteMirror(device);

    // Another slot grows alone; the current slot and the companion stay.
    ASSERT_TRUE(device.AllocRingBuffer(2 * k1M, 3));
    EXPECT_EQ(device.WriteRing[3].Capacity, 2 * k1M);
    EXPECT_EQ(device.WriteCapacity, k1M);
    EXPECT_EQ(device.WriteCompareCapacity, k1M);

    // Slot 0 is the current slot, so resizing it shows at once in WriteSize.
    ASSERT_TRUE(device.AllocRingBuffer(512, 0));
    EXPECT_EQ(device.WriteSize, 512u);
    ExpectWriteMirror(device);

    // The ring and WriteSize are copied before the two refused indices, 5 and -1, to show a
    // refused call changes no slot pointer or size.
    const auto ring = device.WriteRing;
    const auto writeSize = device.WriteSize;
    EXPECT_FALSE(device.AllocRingBuffer(512, 5));
    EXPECT_FALSE(device.AllocRingBuffer(512, -1));
    for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(device.WriteRing[i].Data, ring[i].Data);
        EXPECT_EQ(device.WriteRing[i].Size, ring[i].Size);
    }
    EXPECT_EQ(device.WriteSize, writeSize);
}

TEST(DiskDeviceBuffers, WorkBufferIsZeroedUpToItsSize) {
    DiskDevice device("");
    std::memset(device.WorkBuffer, 0x99, k256K);
    // AllocWorkBuffer zeroes only up to the new size, so byte 100 keeps 0x99. Growing to 1 MiB
    // zeroes through to the end.
    ASSERT_TRUE(device.AllocWorkBuffer(100));
    EXPECT_EQ(device.WorkSize, 100u);
    EXPECT_EQ(device.WorkBuffer[99], 0);
    EXPECT_EQ(device.WorkBuffer[100], 0x99);
    ASSERT_TRUE(device.AllocWorkBuffer(k1M));
    EXPECT_EQ(device.WorkCapacity, k1M);
    EXPECT_EQ(device.WorkBuffer[k1M - 1], 0);
}

TEST(ByteHelpers, SwapReverseAndAnySet) {
    std::uint8_t bytes[] = {1, 2, 3, 4};
    // Reversing with length 1 or 0 changes nothing. SwapBytePairs swaps each pair and leaves an
    // odd last byte in place. IsAnyByteSet looks only within the given length, so the set fourth
    // byte is missed at length 3, and lengths of 0 or below give 0.
    ReverseBytes(bytes, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    ReverseBytes(bytes, 1);
    ReverseBytes(bytes, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));

    std::uint8_t text[] = {'i', 'H', 't', 'x', '!'};
    SwapBytePairs(text, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 5), "Hixt!");

    const std::uint8_t zeros[4] = {};
    const std::uint8_t one[4] = {0, 0, 0, 1};
    EXPECT_EQ(IsAnyByteSet(zeros, 4), 0);
    EXPECT_EQ(IsAnyByteSet(one, 4), 1);
    EXPECT_EQ(IsAnyByteSet(one, 3), 0);
    EXPECT_EQ(IsAnyByteSet(one, 0), 0);
    EXPECT_EQ(IsAnyByteSet(one, -1), 0);
}

} // namespace
