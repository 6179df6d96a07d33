// The sector stamp as the write tests leave it and the read tests check it, judged byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "disk/surface/ReadVerifier.h"
#include "disk/surface/SectorStamp.h"

namespace {

constexpr _STAMP_FIELDS kAll{true, true, true, true};

TEST(SectorStamp, WorkedExampleOfTheLayout) {
    // Sector 3 of a command at LBA 0x12345, tag 42, written on 4 July at 09:30:15.250, zero fill.
    std::vector<std::uint8_t> sector(512, 0);
    SectorStamp::Write(sector, kAll, 0x12345 + 3, 42, "0704093015250");
    const std::vector<std::uint8_t> head = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x23, 0x48, 0x00,
                                            0x00, 0x00, 0x2A, 0x30, 0x37, 0x30, 0x34, 0x30, 0x39,
                                            0x33, 0x30, 0x31, 0x35, 0x32, 0x35, 0x30, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(sector.begin(), sector.begin() + 26), head);
    EXPECT_EQ(sector[510], 0x79);
    EXPECT_EQ(sector[511], 0xB2);
    EXPECT_TRUE(SectorStamp::CheckSumMatches(sector));
    EXPECT_TRUE(SectorStamp::LbaMatches(sector, 0x12348));
    EXPECT_TRUE(SectorStamp::WriteTimeMatches(sector, "0704093015250"));
}

TEST(SectorStamp, FieldsThatAreOffKeepTheFill) {
    std::vector<std::uint8_t> sector(512, 0xEE);
    // Tag and write time need the LBA stamp; the checksum does not.
    SectorStamp::Write(sector, {false, true, true, true}, 7, 42, "0704093015250");
    EXPECT_EQ(std::vector<std::uint8_t>(sector.begin(), sector.begin() + 510),
              std::vector<std::uint8_t>(510, 0xEE));
    EXPECT_TRUE(SectorStamp::CheckSumMatches(sector));
}

TEST(SectorStamp, WriteTimesCompareAsTexts) {
    std::vector<std::uint8_t> sector(512, 0);
    SectorStamp::Write(sector, kAll, 1, 0, "0704093015250");
    sector[25] = 'X'; // after the 13 characters: not compared
    EXPECT_TRUE(SectorStamp::WriteTimeMatches(sector, "0704093015250"));
    EXPECT_FALSE(SectorStamp::WriteTimeMatches(sector, "0704093015251"));
    EXPECT_EQ(SectorStamp::WriteTimeText(sector), "0704093015250");
    sector[12] = 0; // an empty stamp against a non-empty expectation
    EXPECT_FALSE(SectorStamp::WriteTimeMatches(sector, "0704093015250"));
    EXPECT_EQ(SectorStamp::WriteTimeText(sector), "");
}

TEST(ReadVerifier, OneSectorWithEveryFieldWrongCountsInEachCounterWhenGoingOn) {
    std::vector<std::uint8_t> data(4 * 512, 0);
    for (int k = 0; k < 4; ++k) {
        SectorStamp::Write(std::span(data).subspan(k * 512, 512), kAll, 100 + k, 0, "0101000000000");
    }
    data[2 * 512 + 7] ^= 0x01;  // LBA stamp of sector 2 (also breaks its checksum)
    data[2 * 512 + 13] ^= 0x02; // its write time
    _SECTOR_CHECK_COUNTS counts;
    const _CHECK_MISMATCH none =
        ReadVerifier::Verify(data, 512, 100, {true, true, true, true}, "0101000000000", counts);
    EXPECT_EQ(none.Kind, SectorMismatch::None);
    EXPECT_EQ(counts.ChecksumErrorCount, 1u);
    EXPECT_EQ(counts.LbaErrorCount, 1u);
    EXPECT_EQ(counts.TimeErrorCount, 1u);

    // Without going on, the first check of the first bad sector ends the checks.
    _SECTOR_CHECK_COUNTS first;
    const _CHECK_MISMATCH stop =
        ReadVerifier::Verify(data, 512, 100, {true, true, true, false}, "0101000000000", first);
    EXPECT_EQ(stop.Kind, SectorMismatch::CheckSum);
    EXPECT_EQ(stop.Lba, 102u);
    EXPECT_EQ(first.ChecksumErrorCount, 1u);
    EXPECT_EQ(first.LbaErrorCount, 0u);
}

TEST(ReadVerifier, OnlyWholeSectorsAreChecked) {
    struct Case {
        std::size_t length;
        std::uint32_t bytesPerSector;
        std::uint64_t checked;
    };
    for (const Case c : {Case{512 * 1024, 512, 1024}, Case{1000, 512, 1}, Case{1536, 4096, 0}}) {
        std::vector<std::uint8_t> data(c.length, 0xFF); // every checksum wrong
        _SECTOR_CHECK_COUNTS counts;
        ReadVerifier::Verify(data, c.bytesPerSector, 0, {true, false, false, true}, {}, counts);
        EXPECT_EQ(counts.ChecksumErrorCount, c.checked) << c.length;
    }
    // The write time alone verifies nothing.
    std::vector<std::uint8_t> data(512, 0xFF);
    _SECTOR_CHECK_COUNTS counts;
    EXPECT_EQ(ReadVerifier::Verify(data, 512, 0, {false, false, true, false}, "x", counts).Kind,
              SectorMismatch::None);
}

TEST(ReadVerifier, MismatchLines) {
    EXPECT_EQ(ReadVerifier::MismatchLine({SectorMismatch::CheckSum, 0x1A2B, {}}, 0x1A28, {}),
              "CheckSum Compare Error - Lba = 0x1A2B (Start Lba = 0x1A28)");
    EXPECT_EQ(ReadVerifier::MismatchLine({SectorMismatch::Lba, 0x100000000ULL, {}}, 0x100000000ULL, {}),
              "Check Lba Error - Lba = 0x100000000 (Start Lba = 0x100000000)");
    EXPECT_EQ(ReadVerifier::MismatchLine({SectorMismatch::WriteTime, 0x1A2B, "0101000000001"}, 0x1A28,
                                         "0101000000000"),
              "Check Time Stamp Error - Lba = 0x1A2B , Time[Write - Read] = [0101000000000 - 0101000000001] "
              "(Start Lba = "
              "0x1A28)");
    EXPECT_EQ(ReadVerifier::ResultOf(SectorMismatch::CheckSum), 67);
    EXPECT_EQ(ReadVerifier::ResultOf(SectorMismatch::Lba), 73);
    EXPECT_EQ(ReadVerifier::ResultOf(SectorMismatch::WriteTime), 121);
}

} // namespace
