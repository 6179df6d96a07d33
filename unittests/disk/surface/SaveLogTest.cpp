// The per-command log line: its six fields, the window of its last bytes and the record it leaves.
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <vector>

#include "disk/surface/SaveLog.h"
#include "disk/surface/SectorStamp.h"

namespace {

// Bytes 0, 1, 2, ... (mod 256).
std::vector<std::uint8_t> Counting(std::size_t size) {
    // Every byte starts at zero and is then overwritten by the iota below.
    std::vector<std::uint8_t> buffer(size);
    // The counter is a uint8_t, so it wraps after 0xFF and byte i holds i mod 256. Any buffer
    // whose length is a multiple of 256 therefore ends in F8 … FF, as most of the cases below
    // expect.
    std::iota(buffer.begin(), buffer.end(), std::uint8_t{0});
    return buffer;
}

// The expected line shows both sector counts in hex: 1024 × 512 bytes is 1024 sectors, written as
// 400.
TEST(SaveLog, AStampedReadOfAThousandSectors) {
    std::vector<std::uint8_t> buffer(1024 * 512, 0x77);
    // Only the first stamp field is on, with 0x1A2B as its LBA. The line's first-bytes field shows
    // this as six zero bytes followed by 1A 2B.
    SectorStamp::Write(std::span(buffer).first(512), _STAMP_FIELDS{true, false, false, false}, 0x1A2B, 0, "");
    const std::uint8_t tail[] = {0x5E, 0x3C, 0x91, 0x07, 0xAA, 0x12, 0x34, 0xF0};
    // The tail fills the buffer's last eight bytes. The reported count is the whole buffer, so the
    // line's fifth field is exactly these bytes.
    std::copy(std::begin(tail), std::end(tail), buffer.end() - 8);

    const _SAVE_LOG_RECORD record = SaveLog::Record(buffer, 512, buffer.size());
    EXPECT_EQ(record.Sectors, 1024u);
    EXPECT_EQ(record.SectorsDone, 1024u);
    // Each byte field ends in the space of its last "XX " entry and is then followed by the " , "
    // separator, which gives the double space.
    EXPECT_EQ(SaveLog::Line("1A2B", record, "1211093015123"),
              "1A2B , 400 , 400 , 00 00 00 00 00 00 1A 2B  , 5E 3C 91 07 AA 12 34 F0  , 1211093015123");
}

TEST(SaveLog, TheLastBytesEndAtTheReportedCount) {
    const std::vector<std::uint8_t> buffer = Counting(8192);
    // Sectors done is the reported count over 512, in hex: 1000 gives 1 and 1 << 20 gives 800. The
    // last-bytes window ends at the reported count (bytes 992–999 for 1000, bytes 0–2 for 3), at
    // the buffer's end when the count is 0, and is clamped to the buffer when the count runs past
    // it.
    const struct {
        const char* name;
        std::size_t size;
        std::uint64_t reported;
        const char* sectorsDone;
        const char* lastBytes;
    } cases[] = {
        {"one whole sector", 512, 512, "1", "F8 F9 FA FB FC FD FE FF "},
        {"half", 8192, 4096, "8", "F8 F9 FA FB FC FD FE FF "},
        {"nothing moved: the buffer's end", 8192, 0, "0", "F8 F9 FA FB FC FD FE FF "},
        {"part of a sector", 8192, 1000, "1", "E0 E1 E2 E3 E4 E5 E6 E7 "},
        {"fewer than eight bytes", 8192, 3, "0", "00 01 02 "},
        {"a count past the buffer", 512, 1u << 20, "800", "F8 F9 FA FB FC FD FE FF "},
    };
    for (const auto& c : cases) {
        const _SAVE_LOG_RECORD record = SaveLog::Record(std::span(buffer).first(c.size), 512, c.reported);
        EXPECT_EQ(record.FirstBytesText, "00 01 02 03 04 05 06 07 ") << c.name;
        EXPECT_EQ(record.SectorsDoneText, c.sectorsDone) << c.name;
        EXPECT_EQ(record.LastBytesText, c.lastBytes) << c.name;
    }
}

TEST(SaveLog, ABufferShorterThanEightBytesShowsWhatItHolds) {
    const std::vector<std::uint8_t> buffer = {0xAB, 0xCD};
    // Two bytes are less than one sector, so both counts are 0, and each window holds only the two
    // bytes there are.
    EXPECT_EQ(SaveLog::Line("5", SaveLog::Record(buffer, 512, 2), "t"), "5 , 0 , 0 , AB CD  , AB CD  , t");
    EXPECT_EQ(SaveLog::Line("5", SaveLog::Record({}, 0, 0), "t"), "5 , 0 , 0 ,  ,  , t"); // no division by 0
}

TEST(SaveLog, EachLineIsEndedAndFlushed) {
    std::ostringstream file;
    SaveLog::Append(file, "1 , 1 , 1 , a , b , t");
    SaveLog::Append(file, "2 , 1 , 1 , a , b , t");
    // Append ends each line with "\n", so two calls give two whole lines in order.
    EXPECT_EQ(file.str(), "1 , 1 , 1 , a , b , t\n2 , 1 , 1 , a , b , t\n");
}

} // namespace
