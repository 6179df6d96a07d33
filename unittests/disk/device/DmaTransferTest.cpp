// Bulk DMA transfers: how ReadFileATA and WriteFileATA cut a transfer into pieces, which route carries
// each piece, and where a failing piece stops the transfer, judged by what the simulated drive received.
#include <gtest/gtest.h>

#include <numeric>

#include "AtaTestBench.h"
#include "platform/Clock.h"

namespace {

using namespace atabench;
using sim::CommandFault;
using sim::Route;

constexpr std::uint32_t kKiB = 1024;
constexpr std::uint32_t kMiB = 1024 * 1024;

// The transfer arguments the tests vary.
struct Transfer {
    // 1 MiB at 512 bytes per sector is LBA 2048, where the expected pieces start.
    std::int64_t offset = 1 * kMiB;
    std::uint32_t count = 0;
    std::uint8_t buffered = 0;
    std::uint8_t is48 = 0;
    // Seconds; the drive's log records the value passed, as the late-piece test checks.
    int timeout = 60;
    int portStep = 0;
    std::uint8_t fua = 0;
    int viaCmdIde = 0;
    int randomSectorFill = 0;
};

// Forwards the session's handle, message list, register outputs and address with the Transfer
// fields in ReadFileATA's order; the three zeros are the same in every test.
std::uint8_t Read(Session& s, std::uint8_t* buffer, const Transfer& t) {
    return s.device.ReadFileATA(s.handle.Get(), &s.messages, s.previousOut, s.currentOut, 0, 0, 0, buffer,
                                t.offset, t.count, t.buffered, t.is48, t.timeout, t.portStep, t.viaCmdIde,
                                &s.address);
}

// As Read, plus the FUA flag and the random-sector fill.
std::uint8_t Write(Session& s, std::uint8_t* buffer, const Transfer& t) {
    return s.device.WriteFileATA(s.handle.Get(), &s.messages, s.previousOut, s.currentOut, 0, 0, 0, buffer,
                                 t.offset, t.count, t.buffered, t.is48, t.timeout, t.portStep, t.fua,
                                 t.viaCmdIde, &s.address, t.randomSectorFill);
}

// One piece as the drive received it.
struct Piece {
    std::uint8_t command;
    std::uint32_t sectorCount; // register value, 16 bits in 48-bit, 8 in 28-bit
    std::uint64_t lba;
    std::uint32_t length;
};

// In 48-bit the previous count is the high byte: previous 0x02 with current 0x58 gives 600; the
// LBA is rebuilt from both register sets by sim::RequestLba.
std::vector<Piece> PiecesReceived(const sim::Drive& drive) {
    std::vector<Piece> pieces;
    for (const sim::CommandRecord& r : drive.CommandLog()) {
        sim::AtaRequest request;
        request.previous = r.previousIn;
        request.current = r.currentIn;
        pieces.push_back(
            {r.currentIn.command,
             r.ext48 ? std::uint32_t{r.previousIn.count} << 8 | r.currentIn.count : r.currentIn.count,
             sim::RequestLba(request, r.ext48), r.length});
    }
    return pieces;
}

// Lets EXPECT_EQ compare vectors of pieces; PrintTo below prints them on failure, in hex except
// the length.
bool operator==(const Piece& a, const Piece& b) {
    return a.command == b.command && a.sectorCount == b.sectorCount && a.lba == b.lba && a.length == b.length;
}

void PrintTo(const Piece& p, std::ostream* os) {
    *os << std::hex << "{cmd " << int{p.command} << ", count " << p.sectorCount << ", lba " << p.lba
        << ", len " << std::dec << p.length << "}";
}

TEST(DmaTransfer, PiecesAreTheLargestTransfersAZeroCountEncodes) {
    struct Case {
        const char* name;
        std::uint8_t is48;
        std::uint32_t count;
        std::vector<Piece> pieces;
    };
    const std::uint64_t lba = kMiB / 512;
    // Traced: 28-bit 300 KiB is 600 sectors; a count of 0 stands for 256 sectors (128 KiB), so
    // pieces of 256, 256 and 88 at LBA 2048, 2304 and 2560. In 48-bit a count of 0 stands for
    // 65,536 sectors (32 MiB): 64 MiB + 1 KiB is 131,074 sectors, cut as 65,536, 65,536 and 2.
    const std::vector<Case> cases = {
        {"28-bit, 300 KiB",
         0,
         300 * kKiB,
         {{0xC8, 0, lba, 128 * kKiB}, {0xC8, 0, lba + 256, 128 * kKiB}, {0xC8, 88, lba + 512, 44 * kKiB}}},
        {"48-bit, 300 KiB", 1, 300 * kKiB, {{0x25, 600, lba, 300 * kKiB}}},
        {"48-bit, 64 MiB and 1 KiB",
         1,
         64 * kMiB + kKiB,
         {{0x25, 0, lba, 32 * kMiB}, {0x25, 0, lba + 65536, 32 * kMiB}, {0x25, 2, lba + 131072, kKiB}}},
        {"28-bit, one whole piece", 0, 128 * kKiB, {{0xC8, 0, lba, 128 * kKiB}}},
    };
    for (const Case& c : cases) {
        // The same pieces are expected on each route.
        for (const char* route : {"ata-direct", "ata", "cmd-ide"}) {
            SCOPED_TRACE(std::string(c.name) + " over " + route);
            const RouteCase& r = RouteNamed(route);
            auto drive = InstallDrive(r.attachment);
            Session s;
            std::vector<std::uint8_t> buffer(c.count);
            Transfer t;
            t.count = c.count;
            t.is48 = c.is48;
            t.buffered = static_cast<std::uint8_t>(r.buffered);
            t.viaCmdIde = r.viaCmdIde;
            EXPECT_EQ(Read(s, buffer.data(), t), ResultPass);
            EXPECT_EQ(PiecesReceived(*drive), c.pieces);
            // Every command arrived over the route expected and in the width asked.
            for (const auto& record : drive->CommandLog()) {
                EXPECT_EQ(record.route, r.route);
                EXPECT_EQ(record.ext48, c.is48 == 1);
            }
        }
    }
}

TEST(DmaTransfer, WrittenDataReadsBackInPlace) {
    for (const char* route : {"ata-direct", "ata", "cmd-ide"}) {
        for (std::uint8_t is48 : {0, 1}) {
            SCOPED_TRACE(testing::Message() << route << (is48 ? " 48-bit" : " 28-bit"));
            const RouteCase& r = RouteNamed(route);
            auto drive = InstallDrive(r.attachment);
            Session s;
            std::vector<std::uint8_t> data(300 * kKiB);
            std::iota(data.begin(), data.end(), std::uint8_t{3});
            Transfer t;
            t.count = static_cast<std::uint32_t>(data.size());
            t.is48 = is48;
            t.buffered = static_cast<std::uint8_t>(r.buffered);
            t.viaCmdIde = r.viaCmdIde;
            ASSERT_EQ(Write(s, data.data(), t), ResultPass);
            std::vector<std::uint8_t> back(data.size());
            ASSERT_EQ(Read(s, back.data(), t), ResultPass);
            EXPECT_EQ(back, data);
            // The first write command is 0x35 in 48-bit and 0xCA in 28-bit.
            EXPECT_EQ(drive->CommandLog().front().currentIn.command, is48 ? 0x35 : 0xCA);
        }
    }
}

TEST(DmaTransfer, ForcedUnitAccessWritesAre48Bit) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    std::vector<std::uint8_t> data(4 * kKiB, 0x5A);
    Transfer t;
    t.count = 4 * kKiB;
    t.fua = 1;
    // is48 is 0, yet the FUA write goes out as one 48-bit command, 0x3D.
    ASSERT_EQ(Write(s, data.data(), t), ResultPass);
    ASSERT_EQ(drive->CommandLog().size(), 1u);
    EXPECT_EQ(drive->CommandLog()[0].currentIn.command, 0x3D);
    EXPECT_TRUE(drive->CommandLog()[0].ext48);
}

TEST(DmaTransfer, RandomSectorFillRepeatsOneRandomSectorOverEachPieceInPlace) {
    InstallDrive(sim::Attachment::Ahci);
    Session s;
    std::vector<std::uint8_t> data(256 * kKiB, 0);
    Transfer t;
    t.count = static_cast<std::uint32_t>(data.size());
    t.randomSectorFill = 1;
    // The fill writes into the caller's buffer, so afterwards it holds what went to the drive,
    // which the read-back confirms.
    ASSERT_EQ(Write(s, data.data(), t), ResultPass);
    const std::vector<std::uint8_t> first(data.begin(), data.begin() + 512);
    // The first sector is not all zeros, so it was filled.
    EXPECT_NE(std::count(first.begin(), first.end(), 0), 512);
    // 256 KiB in 28-bit is two 128 KiB pieces; every sector of the first piece repeats its first
    // sector.
    for (std::size_t at = 0; at < 128 * kKiB; at += 512) {
        ASSERT_TRUE(std::equal(first.begin(), first.end(), data.begin() + static_cast<std::ptrdiff_t>(at)))
            << at;
    }
    std::vector<std::uint8_t> back(data.size());
    ASSERT_EQ(Read(s, back.data(), t), ResultPass);
    EXPECT_EQ(back, data);
}

TEST(DmaTransfer, AFailingPieceEndsTheTransfer) {
    const std::uint64_t lba = kMiB / 512;
    struct Case {
        const char* route;
        int expected;
    };
    for (const Case& c : {Case{"ata-direct", 40}, Case{"ata", 35}, Case{"cmd-ide", 99}}) {
        SCOPED_TRACE(c.route);
        const RouteCase& r = RouteNamed(c.route);
        auto drive = InstallDrive(r.attachment);
        // The unreadable sector at LBA 2348 lies in the second 28-bit piece (2304 to 2559), so two
        // commands are sent and the third never is; the code returned differs by route.
        drive->Sectors().AddUnreadable({lba + 300, 1});
        Session s;
        std::vector<std::uint8_t> buffer(300 * kKiB);
        Transfer t;
        t.count = 300 * kKiB;
        t.buffered = static_cast<std::uint8_t>(r.buffered);
        t.viaCmdIde = r.viaCmdIde;
        EXPECT_EQ(Read(s, buffer.data(), t), c.expected);
        EXPECT_EQ(drive->CommandLog().size(), 2u);
        // The error register from the failing piece holds the drive's uncorrectable-sector value.
        EXPECT_EQ(s.currentOut[AtaError], sim::kErrorUncorrectable);
    }
}

TEST(DmaTransfer, TheFailureLinesOfADirectPieceShowWhatWasSent) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    drive->Sectors().AddUnreadable({0, 1});
    Session s;
    std::vector<std::uint8_t> buffer(4 * kKiB);
    Transfer t;
    t.offset = 0;
    t.count = 4 * kKiB;
    // A failing 4 KiB read at offset 0 writes the registers sent and received: count 0x08 for 8
    // sectors and zero address bytes.
    EXPECT_EQ(Read(s, buffer.data(), t), 40);
    EXPECT_EQ(
        Texts(s.messages),
        (std::vector<std::string>{"Out : CMD=0xc8,  FR=0x00, SC=0x08, SN=0x00, CL=0x00, CH=0x00, DEV=0x40",
                                  " In : STS=0x51, ERR=0x40, SC=0x08, SN=0x00, CL=0x00, CH=0x00, DEV=0x40"}));
}

TEST(DmaTransfer, ALatePieceEndsWithItsRoutesTimeoutRow) {
    struct Case {
        const char* route;
        int expected;
    };
    for (const Case& c : {Case{"ata-direct", 43}, Case{"ata", 38}, Case{"cmd-ide", 102}}) {
        SCOPED_TRACE(c.route);
        const RouteCase& r = RouteNamed(c.route);
        auto drive = InstallDrive(r.attachment);
        // The first command completes 11 seconds late, past the 10-second timeout given.
        drive->AddFault(CommandFault{}.CompleteLate(platform::FromSeconds(11)).Times(1));
        Session s;
        std::vector<std::uint8_t> buffer(4 * kKiB);
        Transfer t;
        t.count = 4 * kKiB;
        t.timeout = 10;
        t.buffered = static_cast<std::uint8_t>(r.buffered);
        t.viaCmdIde = r.viaCmdIde;
        EXPECT_EQ(Read(s, buffer.data(), t), c.expected);
        EXPECT_EQ(drive->CommandLog().at(0).timeoutSeconds, 10u);
    }
}

TEST(DmaTransfer, ThePortAccessStepEndsTheTransferAfterTheFirstPieceOutsideTheMiniport) {
    for (const char* route : {"ata-direct", "cmd-ide"}) {
        SCOPED_TRACE(route);
        const RouteCase& r = RouteNamed(route);
        auto drive = InstallDrive(r.attachment);
        Session s;
        std::vector<std::uint8_t> buffer(300 * kKiB);
        Transfer t;
        t.count = 300 * kKiB;
        t.portStep = 1;
        t.viaCmdIde = r.viaCmdIde;
        // 300 KiB in 28-bit is three pieces: cmd-ide sends all three and passes, while ata-direct
        // stops with ResultFail after the first.
        const bool miniport = r.viaCmdIde == 1;
        EXPECT_EQ(Read(s, buffer.data(), t), miniport ? ResultPass : ResultFail);
        EXPECT_EQ(drive->CommandLog().size(), miniport ? 3u : 1u);
    }
}

TEST(DmaTransfer, RefusesWhatItCannotSendAsWholeSectors) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    std::vector<std::uint8_t> buffer(8 * kKiB);
    Transfer t;
    t.count = 4 * kKiB;
    // A null buffer is refused with 105.
    EXPECT_EQ(Read(s, nullptr, t), 105);
    // 1000 bytes is not a whole number of 512-byte sectors.
    t.count = 1000;
    EXPECT_EQ(Read(s, buffer.data(), t), ResultSyntaxError);
    t.count = 4 * kKiB;
    // An offset of 100 is not on a sector boundary.
    t.offset = 100;
    EXPECT_EQ(Write(s, buffer.data(), t), ResultSyntaxError);
    t.offset = -512;
    EXPECT_EQ(Read(s, buffer.data(), t), ResultSyntaxError);
    t.offset = 0;
    t.count = 0;
    // A count of 0 passes without sending anything; the empty log shows no refused case reached
    // the drive either.
    EXPECT_EQ(Read(s, buffer.data(), t), ResultPass);
    EXPECT_TRUE(drive->CommandLog().empty());
}

TEST(DmaTransfer, ReadingIntoTheDevicesReadBufferKeepsEveryPiece) {
    // The surface tests read into the object's own read buffer: a piece must not resize or clear it.
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    const std::uint32_t bytes = 300 * kKiB;
    std::vector<std::uint8_t> data(bytes);
    std::iota(data.begin(), data.end(), std::uint8_t{11});
    ASSERT_EQ(drive->Sectors().Write(kMiB / 512, data), sim::MediumError::None);
    ASSERT_TRUE(s.device.AllocReadBuffer(bytes));
    for (std::uint8_t buffered : {0, 1}) {
        Transfer t;
        t.count = bytes;
        t.buffered = buffered;
        // Cleared before each read, so the data compared must come from this read.
        std::fill(s.device.ReadBuffer, s.device.ReadBuffer + bytes, 0);
        ASSERT_EQ(Read(s, s.device.ReadBuffer, t), ResultPass);
        // ReadSize still holds the full 300 KiB after all pieces, buffered or not.
        EXPECT_EQ(s.device.ReadSize, bytes);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), s.device.ReadBuffer));
    }
}

TEST(DmaTransfer, DmaRegistersForAnOffsetOf4GiB) {
    DiskDevice device("");
    // 4 GiB / 512 is 8,388,608 = 0x800000 sectors, so the address bytes are 0x00, 0x00 and 0x80 in
    // SN, CL and CH, with count 8; the last two arguments 1 and 0 give 0xC8.
    device.SetDmaTaskFile(8, 0, 4LL * 1024 * kMiB, 1, 0);
    EXPECT_EQ(device.CurrentTaskFile[AtaCommand], 0xC8);
    EXPECT_EQ(device.CurrentTaskFile[AtaSectorCount], 8);
    EXPECT_EQ(device.CurrentTaskFile[AtaSectorNumber], 0);
    EXPECT_EQ(device.CurrentTaskFile[AtaCylinderLow], 0);
    EXPECT_EQ(device.CurrentTaskFile[AtaCylinderHigh], 0x80);
    EXPECT_EQ(device.CurrentTaskFile[AtaDeviceHead], 0x40);

    // In 48-bit the count 0x1234 splits as 0x34 in the current file and 0x12 in the previous one;
    // the address's upper bytes are zero, so the rest of the previous file is zero; last arguments
    // 0 and 1 give 0x3D.
    device.SetDmaTaskFile(0x1234, 1, 4LL * 1024 * kMiB, 0, 1);
    EXPECT_EQ(device.CurrentTaskFile[AtaCommand], 0x3D);
    EXPECT_EQ(device.CurrentTaskFile[AtaCylinderHigh], 0x80);
    EXPECT_EQ(device.CurrentTaskFile[AtaSectorCount], 0x34);
    EXPECT_EQ(device.CurrentTaskFile[AtaDeviceHead], 0x40);
    const std::uint8_t previous[8] = {0, 0x12, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(previous), std::end(previous), device.PreviousTaskFile));
    // Last arguments 0 and 0 give 0x35 in 48-bit; 0 and 1 in 28-bit give 0xCA.
    device.SetDmaTaskFile(1, 1, 512, 0, 0);
    EXPECT_EQ(device.CurrentTaskFile[AtaCommand], 0x35);
    device.SetDmaTaskFile(1, 0, 512, 0, 1);
    EXPECT_EQ(device.CurrentTaskFile[AtaCommand], 0xCA);
}

} // namespace
