// The ATA executor through the whole stack: the parameter check, the register layouts and the route
// choice, judged by what the simulated drive received.
#include <gtest/gtest.h>

#include "AtaTestBench.h"

namespace {

using namespace atabench;
using sim::Route;

// ---------------------------------------------------------------------------------------------
// Parameter check
// ---------------------------------------------------------------------------------------------
TEST(AtaExecutor, RefusesLengthsThatDoNotFitTheOpcodeAndSendsNothing) {
    struct Case {
        int command;
        int count;
        int inLength;
        int outLength;
        const char* line;
    };
    // The expected length is the opcode's count in 512-byte sectors. For example, count 0 on 0x25
    // stands for 65536 sectors (33554432 bytes), on 0xC8 for 256 (131072 bytes), and count 3 on
    // 0xC8 for 1536 bytes.
    const Case cases[] = {
        {0xEC, 0, 1024, 0, "Parameter Error - Data Length Error [ IN(512) ]"},
        {0xEC, 0, 0, 512, "Parameter Error : OUT() -> IN()"},
        {0xEC, 0, 0, 0, "Parameter Error : Add IN()"},
        {0xE7, 0, 512, 0, "Parameter Error : Delete IN()"},
        {0xE7, 0, 0, 512, "Parameter Error : Delete OUT()"},
        {0xF1, 0, 512, 0, "Parameter Error : IN() -> OUT()"},
        {0xF1, 0, 0, 0, "Parameter Error : Add OUT()"},
        {0xF1, 0, 0, 1024, "Parameter Error - Data Length Error [ OUT(512) ]"},
        // A count of 0 is the largest transfer the field encodes, except for READ LOG EXT.
        {0x25, 0, 512, 0, "Parameter Error - Data Length Error [ IN(33554432) ]"},
        {0xC8, 0, 512, 0, "Parameter Error - Data Length Error [ IN(131072) ]"},
        {0x2F, 0, 512, 0, "Parameter Error - Data Length Error [ IN(0) ]"},
        {0xC8, 3, 512, 0, "Parameter Error - Data Length Error [ IN(1536) ]"},
    };
    auto drive = InstallDrive(sim::Attachment::Ahci);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Session s;
        // 0xAA fills the returned block as a marker that a refused call must leave in place.
        std::fill(std::begin(s.currentOut), std::end(s.currentOut), 0xAA);
        AtaCall call;
        call.command = c.command;
        call.count = c.count;
        call.inLength = c.inLength;
        call.outLength = c.outLength;
        EXPECT_EQ(s.Run(call), ResultSyntaxError);
        ASSERT_EQ(s.messages.size(), 1u);
        EXPECT_EQ(s.messages[0].Text, c.line);
        EXPECT_EQ(s.messages[0].Colour, clRed);
        EXPECT_EQ(s.currentOut[0], 0xAA) << "the caller's blocks are not touched";
    }
    // The drive is installed once, outside the loop, so an empty log proves none of the cases
    // reached it.
    EXPECT_TRUE(drive->CommandLog().empty());
}

TEST(AtaExecutor, ExpectedLengthsFollowTheCountRules) {
    // The largest transfers are checked without sending them: one sector more is refused, naming the
    // length the opcode moves.
    struct Case {
        int command;
        int count;
        int feature;
        int lbaHigh;
        int sectorNumber;
        bool out;
        int expected;
    };
    const Case cases[] = {
        {0x25, 0, 0, 0, 0, false, 33554432},   {0xC8, 0, 0, 0, 0, false, 131072},
        {0x24, 2, 0, 0, 0, false, 1024},       {0xD5, 0x101, 0, 0, 0, false, 512},
        {0x92, 0x0F, 0, 0, 0, true, 512 * 15}, {0x92, 0x3FF, 0, 0, 2, true, 512 * 0x2FF},
        {0x60, 4, 8, 0, 0, false, 4096},       {0x60, 4, 8, 0xFF03, 0, false, 2048},
        {0xD0, 7, 0, 0, 0, false, 512},        {0x3F, 0, 0, 0, 0, true, 0},
    };
    InstallDrive(sim::Attachment::Ahci);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " count " << c.count);
        Session s;
        AtaCall call;
        call.command = c.command;
        call.count = c.count;
        call.feature = c.feature;
        call.lbaHigh = c.lbaHigh;
        call.lbaLow = c.sectorNumber;
        // One sector more than expected in the chosen direction makes the check refuse, and the
        // message then names the expected length.
        call.inLength = c.out ? 0 : c.expected + 512;
        call.outLength = c.out ? c.expected + 512 : 0;
        EXPECT_EQ(s.Run(call), ResultSyntaxError);
        EXPECT_EQ(s.messages.at(0).Text, std::string("Parameter Error - Data Length Error [ ") +
                                             (c.out ? "OUT(" : "IN(") + std::to_string(c.expected) + ") ]");
    }
}

TEST(AtaExecutor, DirectionFollowsTheLengthsForUnlistedOpcodes) {
    auto drive = InstallDrive(sim::Attachment::UsbBridge);
    const RouteCase& route = RouteNamed("scsi-direct");
    Session s;
    // SMART is in no table: 512 bytes in go as PIO data-in (protocol 4), no length as non-data (3).
    AtaCall read;
    read.On(route);
    read.command = 0xB0;
    read.feature = 0xD0;
    read.lbaMiddle = 0x4F;
    read.lbaHigh = 0xC2;
    EXPECT_EQ(s.Run(read), ResultPass);
    // A copy of the read with no in length, so the same opcode goes as non-data; in the log that
    // is protocol 3 and no transfer.
    AtaCall enable = read;
    enable.feature = 0xD8;
    enable.inLength = 0;
    EXPECT_EQ(s.Run(enable), ResultPass);
    // Both lengths: the command goes as data-in with the in length.
    AtaCall both = read;
    // With both lengths set, only the in length is sent, as direction In.
    both.outLength = 512;
    EXPECT_EQ(s.Run(both), ResultPass);

    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].routeFlags, 0x0E08u); // A1, protocol 4 * 2, T_DIR | BYT_BLOK | T_LENGTH
    EXPECT_EQ(log[0].direction, sim::DataDirection::In);
    EXPECT_EQ(log[0].length, 512u);
    EXPECT_EQ(log[1].routeFlags, 0x0006u); // protocol 3 * 2, no transfer
    EXPECT_EQ(log[1].direction, sim::DataDirection::None);
    EXPECT_EQ(log[2].direction, sim::DataDirection::In);
    EXPECT_EQ(log[2].length, 512u);
}

TEST(AtaExecutor, SkippedChecksLetAnyLengthThrough) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    AtaCall call;
    call.command = 0x2F; // READ LOG EXT, count 0: expects nothing
    call.count = 1;
    call.inLength = 1024;
    // The refused first call sends nothing, so the single logged command is the one sent after the
    // check was skipped.
    EXPECT_EQ(s.Run(call), ResultSyntaxError);
    call.skipChecks = 1;
    s.Run(call); // the drive refuses the log page; what matters is that it was sent
    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].currentIn.command, 0x2F);
    EXPECT_EQ(log[0].length, 1024u);
}

// ---------------------------------------------------------------------------------------------
// Register layouts
// ---------------------------------------------------------------------------------------------
TEST(AtaExecutor, SplitsA48BitCommandOverBothBlocks) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    AtaCall call;
    // The 16-bit fields split byte-wise: 0x5678 gives 0x78 and 0x56, 0x1234 gives 0x34 to the
    // current block and 0x12 to the previous one as bits 31:24.
    call.command = 0x25; // READ DMA EXT at LBA 0x0000_1234_5678, one sector
    call.count = 1;
    call.lbaLow = 0x5678;
    call.lbaMiddle = 0x1234;
    call.lbaHigh = 0;
    call.deviceRegister = 0x40;
    EXPECT_EQ(s.Run(call), ResultPass);
    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ext48);
    EXPECT_EQ(log[0].currentIn, (sim::TaskFile{0, 1, 0x78, 0x56, 0x34, 0x40, 0x25, 0}));
    EXPECT_EQ(log[0].previousIn, (sim::TaskFile{0, 0, 0x12, 0, 0, 0, 0, 0}));
    // The returned previous block is copied back to the caller, as well as the current block's
    // status 0x50.
    EXPECT_EQ(s.previousOut[AtaSectorNumber], 0x12);
    EXPECT_EQ(s.currentOut[AtaStatus], 0x50);
}

TEST(AtaExecutor, ForcedLayoutsAndTheVendorUniqueDeviceBit) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    AtaCall identify;
    identify.force48 = 1;
    EXPECT_EQ(s.Run(identify), ResultPass);
    AtaCall dma;
    dma.command = 0x25;
    dma.count = 1;
    // Under the forced 28-bit layout, 0x1234 puts 0x34 in LBA low and 0x12 in LBA mid, as checked
    // below.
    dma.lbaLow = 0x1234;
    dma.force28 = 1;
    s.Run(dma);
    AtaCall vendor;
    vendor.command = 0xFF;
    vendor.inLength = 0;
    s.Run(vendor);
    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].ext48);
    EXPECT_EQ(log[0].previousIn, sim::TaskFile{});
    // A 48-bit fill sent as 28-bit: the previous block is dropped.
    EXPECT_FALSE(log[1].ext48);
    EXPECT_EQ(log[1].currentIn.lbaLow, 0x34);
    EXPECT_EQ(log[1].currentIn.lbaMid, 0x12);
    // The call sets no device register, yet opcode 0xFF is sent with 0x40 in the device byte.
    EXPECT_EQ(log[2].currentIn.device, 0x40);
}

TEST(AtaExecutor, ATimeoutOfZeroOrLessIsSentAsSixtySeconds) {
    for (int timeout : {0, -5, 7}) {
        // A new drive each round, so each log holds only that round's command.
        auto drive = InstallDrive(sim::Attachment::Ahci);
        Session s;
        AtaCall call;
        call.timeout = timeout;
        EXPECT_EQ(s.Run(call), ResultPass);
        ASSERT_EQ(drive->CommandLog().size(), 1u);
        EXPECT_EQ(drive->CommandLog()[0].timeoutSeconds, timeout > 0 ? 7u : 60u);
    }
}

// ---------------------------------------------------------------------------------------------
// Route choice
// ---------------------------------------------------------------------------------------------
TEST(AtaExecutor, FlagsAndWindowsVersionChooseTheRoute) {
    struct Case {
        const char* name;
        sim::Attachment attachment;
        int buffered, viaCmdIde, viaSat, viaLsi;
        unsigned osType;
        Route expected;
    };
    // Per these cases: with the SAT flag the SCSI route wins over osType 5 and over the LSI flag;
    // osType 0 and 5 take IDE even with CMD_IDE; the CMD_IDE route is taken at osType 6;
    // unbuffered calls otherwise go direct ATA, even at osType 99.
    const Case cases[] = {
        {"SCSI flags win over an old Windows", sim::Attachment::UsbBridge, 0, 0, 1, 0, 5, Route::ScsiDirect},
        {"buffered SAT", sim::Attachment::UsbBridge, 1, 0, 1, 0, 11, Route::Scsi},
        {"LSI, direct", sim::Attachment::LsiRaid, 0, 0, 0, 1, 11, Route::Lsi},
        {"LSI, buffered", sim::Attachment::LsiRaid, 1, 0, 0, 1, 11, Route::Lsi},
        {"LSI before SAT", sim::Attachment::UsbBridge, 0, 0, 1, 1, 11, Route::ScsiDirect},
        {"old Windows takes IDE even with CMD_IDE", sim::Attachment::Ahci, 0, 1, 0, 0, 5, Route::Ide},
        {"old Windows, buffered", sim::Attachment::Ahci, 1, 0, 0, 0, 0, Route::Ide},
        {"buffered ATA", sim::Attachment::Ahci, 1, 0, 0, 0, 11, Route::Ata},
        {"CMD_IDE miniport", sim::Attachment::ScsiAdapter, 0, 1, 0, 0, 6, Route::CmdIde},
        {"any other version: direct ATA", sim::Attachment::Ahci, 0, 0, 0, 0, 99, Route::AtaDirect},
        {"XP SP2: direct ATA", sim::Attachment::IntelRaid, 0, 0, 0, 0, 6, Route::AtaDirect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = InstallDrive(c.attachment);
        Session s;
        AtaCall call;
        call.buffered = c.buffered;
        call.viaCmdIde = c.viaCmdIde;
        call.viaSat = c.viaSat;
        call.viaLsi = c.viaLsi;
        call.osType = c.osType;
        EXPECT_EQ(s.Run(call), ResultPass);
        const auto log = drive->CommandLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].route, c.expected);
        // Every case leaves the command at the call's default, which is sent as 0xEC.
        EXPECT_EQ(log[0].currentIn.command, 0xEC);
    }
}

TEST(AtaExecutor, FlagsThatChooseNoTransportSendNothingAndReturnZero) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    AtaCall bufferedMiniport;
    bufferedMiniport.buffered = 1;
    bufferedMiniport.viaCmdIde = 1;
    // Buffered with CMD_IDE selects no transport: the result is a fail, and neither a message nor
    // a command follows.
    EXPECT_EQ(s.Run(bufferedMiniport), ResultFail);
    AtaCall ports;
    ports.viaPortIo = 1;
    EXPECT_EQ(s.Run(ports), ResultFail);
    // The port-access mode turns every call into port access, SCSI flags included.
    s.device.PortAccessMode = 1;
    AtaCall sat;
    sat.viaSat = 1;
    EXPECT_EQ(s.Run(sat), ResultFail);
    EXPECT_TRUE(s.messages.empty());
    EXPECT_TRUE(drive->CommandLog().empty());
}

TEST(AtaExecutor, TheIdeRouteRefusesDataOut) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    AtaCall setPassword;
    setPassword.command = 0xF1;
    setPassword.inLength = 0;
    setPassword.outLength = 512;
    setPassword.osType = 3;
    // With osType 3 the IDE route is chosen, and it returns 33 with a red message instead of
    // sending the data-out command.
    EXPECT_EQ(s.Run(setPassword), 33);
    EXPECT_EQ(Texts(s.messages), std::vector<std::string>{"IOCTL_IDE_PASS_THROUGH - No Support Data Out"});
    EXPECT_EQ(s.messages[0].Colour, clRed);
    EXPECT_TRUE(drive->CommandLog().empty());
    EXPECT_FALSE(drive->SecurityEnabled());
}

// ---------------------------------------------------------------------------------------------
// Command log
// ---------------------------------------------------------------------------------------------
TEST(AtaExecutor, AnAttachedCommandLogRecordsEveryCommandAndKeepsTheLast1024) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    // Only the first 0xEC completes after 61 seconds, past the 60 seconds a default time-out
    // gives, so the call reports 43 and a timed-out record.
    drive->AddFault(sim::CommandFault{}.ForCommand(0xEC).Times(1).CompleteLate(platform::FromSeconds(61)));
    Session s;
    // 1023 records already fill the log. Adding two more and keeping 1024 drops the oldest, so the
    // new records land at indexes 1022 and 1023.
    std::vector<_ATA_COMMAND_RECORD> log(1023);
    s.device.CommandLog = &log;
    AtaCall late; // 61 seconds on a 60-second time-out
    EXPECT_EQ(s.Run(late), 43);
    AtaCall dma;
    dma.command = 0x25;
    dma.count = 2;
    dma.inLength = 1024;
    EXPECT_EQ(s.Run(dma), ResultPass);

    ASSERT_EQ(log.size(), 1024u);
    const _ATA_COMMAND_RECORD& first = log[1022];
    EXPECT_EQ(first.Sequence, 1024);
    // Layout 1 is logged for the 28-bit IDENTIFY and layout 2 for the 48-bit 0x25, whose previous
    // count byte is 0 beside a current count of 2.
    EXPECT_EQ(first.Layout, 1);
    EXPECT_EQ(first.Passed, 0);
    EXPECT_EQ(first.Result, 43);
    EXPECT_EQ(first.TimedOut, 1);
    EXPECT_GE(first.Seconds, 61.0);
    EXPECT_EQ(first.SentCurrent[AtaCommand], 0xEC);
    const _ATA_COMMAND_RECORD& second = log[1023];
    EXPECT_EQ(second.Sequence, 1025);
    EXPECT_EQ(second.Layout, 2);
    EXPECT_EQ(second.Passed, 1);
    EXPECT_EQ(second.TimedOut, 0);
    EXPECT_EQ(second.DataLength, 1024);
    EXPECT_EQ(second.SentPrevious[AtaSectorCount], 0);
    EXPECT_EQ(second.SentCurrent[AtaSectorCount], 2);
    EXPECT_EQ(second.ReturnedCurrent[AtaStatus], 0x50);

    // Detached again, nothing is recorded.
    s.device.CommandLog = nullptr;
    s.Run(dma);
    EXPECT_EQ(log.size(), 1024u);
}

} // namespace
