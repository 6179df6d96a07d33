// The vendor-unique command channel through the whole stack: what the maker's simulated drive received
// in each phase, the lines left in the caller's list, and the caller's write-buffer bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "VendorTestBench.h"
#include "disk/device/VendorCommand.h"

namespace {

using namespace vendorbench;
using sim::VendorPhase;
using sim::VendorQuery;

// Only the first two bytes are set and the other twelve are zero; the drive answers it with the
// eight-character firmware text at the start of ReadBuffer.
constexpr Bench::Command kFirmwareName{0x0A, 0x07};

TEST(VuChannel, ProtocolOneSendsTheBlockThenReadsTheReplyAndLeavesNoLines) {
    Bench b;
    // A line left from before shows that a passing call empties the list, not only that it adds
    // nothing.
    b.messages.push_back({"caller's line", clWhite});
    test::ScopedHandle h(test::OpenReadWrite(kSsdPath));
    // Cleared once the handle is open, so the log holds only what Vu sends.
    Ssd().ClearCommandLog();

    ASSERT_EQ(b.Vu(h.Get(), kFirmwareName, VendorDataIn, 512), ResultPass);
    EXPECT_TRUE(b.messages.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.device.ReadBuffer), 8), "ZTP10A01");

    const auto log = Ssd().CommandLog();
    ASSERT_EQ(log.size(), 2u);
    // Protocol one is two commands on opcode 0xFF: features 0xFC writes the 512-byte block out
    // with a count of 1, then features 0xFD reads the 512-byte reply in.
    EXPECT_EQ(log[0].currentIn.command, 0xFF);
    EXPECT_EQ(log[0].currentIn.features, 0xFC);
    EXPECT_EQ(log[0].currentIn.count, 1);
    // Bit 6 of the device register, the LBA bit in ATA, must be set on the block command.
    EXPECT_EQ(log[0].currentIn.device & 0x40, 0x40);
    EXPECT_EQ(log[0].direction, sim::DataDirection::Out);
    EXPECT_EQ(log[0].length, 512u);
    EXPECT_EQ(log[1].currentIn.features, 0xFD);
    EXPECT_EQ(log[1].currentIn.count, 1);
    EXPECT_EQ(log[1].direction, sim::DataDirection::In);
    EXPECT_EQ(log[1].length, 512u);
}

TEST(VuChannel, EveryRouteCarriesTheCommandAndTheBufferedFlagIsIgnored) {
    // Each route installs its own machine, so disk 0 starts with an empty command log on every
    // pass and no clearing is needed.
    for (const atabench::RouteCase& route : atabench::AllRoutes()) {
        SCOPED_TRACE(route.name);
        InstallVendorDrive(route);
        Bench b;
        b.On(route);
        test::ScopedHandle h(test::OpenReadWrite(kSsdPath));
        const std::uint8_t result = b.Vu(h.Get(), kFirmwareName, VendorDataIn, 512);
        if (route.route == sim::Route::Ide) {
            // That route cannot carry the command block out.
            EXPECT_EQ(result, 33);
            EXPECT_TRUE(Ssd().CommandLog().empty());
            continue;
        }
        EXPECT_EQ(result, ResultPass);
        const auto log = Ssd().CommandLog();
        ASSERT_EQ(log.size(), 2u);
        // The vendor-unique commands go by the direct request even when the caller asks for the other.
        const sim::Route expected = route.route == sim::Route::Ata    ? sim::Route::AtaDirect
                                    : route.route == sim::Route::Scsi ? sim::Route::ScsiDirect
                                                                      : route.route;
        // For example, a route on Ata must show up in the drive's log as AtaDirect for both
        // commands and one on Scsi as ScsiDirect, whatever its buffered flag; any other route
        // keeps its own.
        EXPECT_EQ(log[0].route, expected);
        EXPECT_EQ(log[1].route, expected);
    }
}

TEST(VuChannel, AFailingPhaseKeepsItsLines) {
    struct Case {
        VendorPhase phase;
        std::size_t sent;
    };
    // A failure in the command phase stops after the one block command; a failure in the data
    // phase comes after both were sent. Either way the result is 40 and the lines stay for the
    // caller.
    for (const Case c : {Case{VendorPhase::Command, 1}, Case{VendorPhase::Data, 2}}) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        // Replaces the whole setup on each pass, so the second case does not carry the first one's
        // failure.
        SetVendorValues(sim::VendorSetup{}.FailPhase(c.phase));
        Ssd().ClearCommandLog();
        Bench b;
        test::ScopedHandle h(test::OpenReadWrite(kSsdPath));
        EXPECT_EQ(b.Vu(h.Get(), kFirmwareName, VendorDataIn, 512), 40);
        EXPECT_EQ(Ssd().CommandLog().size(), c.sent);
        EXPECT_FALSE(b.messages.empty());
    }
}

TEST(VuChannel, NoDataDirectionsAndLengthZeroSendACountOfZero) {
    struct Case {
        int direction;
        std::uint32_t length;
    };
    // Direction 7 is none of the named directions and ends like VendorNoData; a length of zero
    // does the same for in and out. The data-phase command is still sent, only with a count of 0
    // and no data direction.
    for (const Case c :
         {Case{VendorNoData, 512}, Case{7, 512}, Case{VendorDataIn, 0}, Case{VendorDataOut, 0}}) {
        SCOPED_TRACE(testing::Message() << c.direction << "/" << c.length);
        Ssd().ClearCommandLog();
        Bench b;
        test::ScopedHandle h(test::OpenReadWrite(kSsdPath));
        b.Vu(h.Get(), kFirmwareName, c.direction, c.length);
        const auto log = Ssd().CommandLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].currentIn.features, 0xFD);
        EXPECT_EQ(log[1].currentIn.count, 0);
        EXPECT_EQ(log[1].direction, sim::DataDirection::None);
    }
}

// Vu lends WriteBuffer to the command block and puts the caller's bytes back over the first length
// bytes, on a failing command as on a passing one.
TEST(VuChannel, TheCallersWriteBufferBytesComeBack) {
    for (const bool commandFails : {false, true}) {
        SCOPED_TRACE(commandFails);
        SetVendorValues(commandFails ? sim::VendorSetup{}.FailPhase(VendorPhase::Command)
                                     : sim::VendorSetup{});
        Bench b;
        // 1024 bytes of 0xA5 make the three regions tell apart: with length 100, bytes 0-99 come
        // back as 0xA5, bytes 100-511 keep the block, which is zero there, and byte 512 is never
        // touched.
        std::memset(b.device.WriteBuffer, 0xA5, 1024);
        test::ScopedHandle h(test::OpenReadWrite(kSsdPath));
        b.Vu(h.Get(), kFirmwareName, VendorDataIn, 100);
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(b.device.WriteBuffer[i], 0xA5) << i;
        }
        // Past the caller's length the command block stays.
        for (int i = 100; i < 512; ++i) {
            ASSERT_EQ(b.device.WriteBuffer[i], 0) << i;
        }
        EXPECT_EQ(b.device.WriteBuffer[512], 0xA5);
    }
}

TEST(VuChannel, ALengthBeyondTheBuffersIsRefusedBeforeAnythingIsCopied) {
    Bench b;
    // The smaller of the two buffers bounds the length, so room + 512 lies past it whatever the
    // two capacities are.
    const std::uint32_t room = std::min(b.device.WriteCapacity, b.device.WriteCompareCapacity);
    std::memset(b.device.WriteBuffer, 0x5A, 512);
    Ssd().ClearCommandLog();
    test::ScopedHandle h(test::OpenReadWrite(kSsdPath));

    // Refused with one red line, no command sent and byte 0 still 0x5A, so the length check comes
    // before the block goes into the buffer.
    EXPECT_EQ(b.Vu(h.Get(), kFirmwareName, VendorDataOut, room + 512), ResultSyntaxError);
    ASSERT_EQ(b.messages.size(), 1u);
    EXPECT_EQ(b.messages[0].Colour, clRed);
    EXPECT_TRUE(Ssd().CommandLog().empty());
    EXPECT_EQ(b.device.WriteBuffer[0], 0x5A);
}

TEST(VuChannel, PathFormOpensOnceAndEmptiesTheListOnlyWhenOpen) {
    Bench b;
    b.messages.push_back({"caller's line", clWhite});
    const double before = Seconds();
    // A path with no disk behind it fails the open once; the unchanged clock shows no retry wait,
    // and the list keeps just the caller's line.
    EXPECT_EQ(b.Vu(kMissingPath, kFirmwareName, VendorDataIn, 512), ResultOpenFailed);
    EXPECT_EQ(Seconds(), before) << "no retry, no wait";
    ASSERT_EQ(b.messages.size(), 1u);

    EXPECT_EQ(b.Vu(kSsdPath, kFirmwareName, VendorDataIn, 512), ResultPass);
    EXPECT_TRUE(b.messages.empty());
}

// ---------------------------------------------------------------------------------------------
// Protocol 2, which nothing in the system selects: a drive that speaks it, built for the test
// ---------------------------------------------------------------------------------------------
struct ProtocolTwoDrive {
    // pieces is the count the header read returns; failWriteBuffer falls on each well-formed block
    // command; failPieceIndex is the piece read to abort; pieceIndexes records every piece index
    // asked for, in order.
    std::uint32_t pieces = 3;
    int failWriteBuffer = 0; // the first N command blocks fail
    int failPieceIndex = -1; // this piece read fails
    std::vector<int> pieceIndexes{};

    void Install() {
        sim::DriveSetup setup;
        setup.capacitySectors = 1000000;
        auto drive = atabench::InstallDrive(sim::Attachment::Ahci, setup);
        // The handler captures this, so the ProtocolTwoDrive must outlive every command sent to
        // the installed drive, as the tests' locals do.
        drive->SetCommandHandler([this](sim::Drive&, const sim::AtaRequest& r) { return Answer(r); });
    }

    // With all false, lbaLow is not checked, because piece reads carry part of the piece index
    // there.
    bool Gate(const sim::AtaRequest& r, bool all) const {
        const auto& l = VendorProtocol2GateLetters;
        return (!all || r.current.lbaLow == l[0]) && r.current.lbaMid == l[1] && r.current.lbaHigh == l[2];
    }

    std::optional<sim::AtaOutcome> Answer(const sim::AtaRequest& r) {
        if (r.current.command == 0xE8) {
            const bool marker =
                r.data.size() >= 512 && std::equal(VendorProtocol2BlockMarker.begin(),
                                                   VendorProtocol2BlockMarker.end(), r.data.begin() + 28);
            // The marker must sit at byte 28 of a block of at least 512 bytes. Short-circuiting
            // means failWriteBuffer only falls for a well-formed block, and the post-decrement
            // gives N failures: with 2, the first call sees 2, the second 1, the third 0 and
            // passes.
            if (!Gate(r, true) || !marker || failWriteBuffer-- > 0) {
                return sim::Aborted(r);
            }
            sim::AtaOutcome ok = sim::CompletedOk(r);
            ok.bytesMoved = 512;
            return ok;
        }
        if (r.current.command != 0xE4 || r.data.size() < 512) {
            return sim::Aborted(r);
        }
        // Every accepted read starts zeroed, so a header reply is the four-byte piece count
        // followed by zeros.
        std::fill(r.data.begin(), r.data.end(), 0);
        if (r.current.features == 0x80 && Gate(r, true)) {
            std::memcpy(r.data.data(), &pieces, sizeof pieces);
        } else if (Gate(r, false)) {
            // Features, lbaLow and count each give eight bits: features 0, lbaLow 0 and count 2
            // make index 2, whose 512 bytes are filled with 0x12.
            const int index = r.current.features << 16 | r.current.lbaLow << 8 | r.current.count;
            pieceIndexes.push_back(index);
            if (index == failPieceIndex) {
                return sim::Aborted(r);
            }
            std::fill(r.data.begin(), r.data.begin() + 512, static_cast<std::uint8_t>(0x10 + index));
        } else {
            return sim::Aborted(r);
        }
        sim::AtaOutcome ok = sim::CompletedOk(r);
        ok.bytesMoved = 512;
        return ok;
    }
};

TEST(VuChannelProtocolTwo, ReadsThePiecesTheHeaderAnnounces) {
    ProtocolTwoDrive drive;
    drive.Install();
    Bench b;
    b.device.VendorUniqueProtocol = 2;
    const double before = Seconds();
    // 1536 bytes are three 512-byte pieces, matching the header's default of three.
    ASSERT_EQ(b.Vu(kSsdPath, {0x21}, VendorDataIn, 1536), ResultPass);
    EXPECT_GE(Seconds() - before, 0.0299) << "10 ms before every piece";
    EXPECT_EQ(drive.pieceIndexes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(b.device.ReadSize, 1536u);
    for (int piece = 0; piece < 3; ++piece) {
        EXPECT_EQ(b.device.ReadBuffer[piece * 512], 0x10 + piece);
        EXPECT_EQ(b.device.ReadBuffer[piece * 512 + 511], 0x10 + piece);
    }
}

TEST(VuChannelProtocolTwo, AFailingPieceLeavesWhatWasGathered) {
    ProtocolTwoDrive drive;
    drive.failPieceIndex = 1;
    drive.Install();
    Bench b;
    b.device.VendorUniqueProtocol = 2;
    // The path form logs its failure under VU(AnsiString); the handle form in the next test logs
    // under VU(HANDLE).
    EXPECT_NE(b.Vu(kSsdPath, {0x21}, VendorDataIn, 1536), ResultPass);
    EXPECT_TRUE(atabench::HasLine(
        b.messages, "DiskDevice-VU(AnsiString): VU(0xe4,Offset) Command Fail (Index = 1) !", clRed));
    // Piece 0 was read before the failure and stays in ReadBuffer.
    EXPECT_EQ(b.device.ReadBuffer[0], 0x10);
    EXPECT_EQ(b.device.ReadBuffer[511], 0x10);
}

TEST(VuChannelProtocolTwo, EarlyEndsAndRefusals) {
    struct Case {
        const char* name;
        std::uint32_t headerPieces;
        int failWriteBuffer;
        Bench::Command command;
        int direction;
        std::uint8_t result;
        const char* line; // red, or nullptr
        std::size_t pieceReads;
    };
    // 1536 bytes need three pieces: a header of two fails before any piece read; three failing
    // blocks use up the retries with result 40; two failing blocks pass on the third try and read
    // all three pieces. The last two cases end without any piece read.
    const Case cases[] = {
        {"header disagrees",
         2,
         0,
         {0x21},
         VendorDataIn,
         ResultFail,
         "DiskDevice-VU(HANDLE): VU(0xe4,0x80) Command Data Length Not Match Spec. !",
         0},
        {"block fails three times",
         3,
         3,
         {0x21},
         VendorDataIn,
         40,
         "DiskDevice-VU(HANDLE): VU(0xe8,0x0) Command Fail ! (Retry 3 times)",
         0},
        {"block fails twice", 3, 2, {0x21}, VendorDataIn, ResultPass, nullptr, 3},
        {"answered by the block", 3, 0, {0x0B, 0xBE, 0x01}, VendorDataIn, ResultPass, nullptr, 0},
        {"no data in", 3, 0, {0x21}, VendorDataOut, ResultPass, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolTwoDrive drive;
        drive.pieces = c.headerPieces;
        drive.failWriteBuffer = c.failWriteBuffer;
        drive.Install();
        Bench b;
        b.device.VendorUniqueProtocol = 2;
        test::ScopedHandle h(test::OpenReadWrite(kSsdPath));
        EXPECT_EQ(b.Vu(h.Get(), c.command, c.direction, 1536), c.result);
        if (c.line != nullptr) {
            EXPECT_TRUE(atabench::HasLine(b.messages, c.line, clRed));
        }
        EXPECT_EQ(drive.pieceIndexes.size(), c.pieceReads);
    }
}

} // namespace
