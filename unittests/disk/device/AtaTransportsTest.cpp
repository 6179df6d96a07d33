// The pass-through transports through the whole stack: what each route sends, how it judges what comes
// back, and the lines and rows of its failures, with the faults injected in the simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "AtaTestBench.h"
#include "platform/Clock.h"

namespace {

using namespace atabench;
using sim::CommandFault;
using sim::Route;

// Builds the register set several tests share: command 0xB0 with feature 0xD0, lbaMiddle 0x4F and
// lbaHigh 0xC2. Later tests look for these exact bytes coming back, so changing them here moves
// those expectations too.
AtaCall SmartReadData() {
    AtaCall call;
    call.command = 0xB0;
    call.feature = 0xD0;
    call.lbaMiddle = 0x4F;
    call.lbaHigh = 0xC2;
    return call;
}

// ---------------------------------------------------------------------------------------------
// Failure rows of every route
// ---------------------------------------------------------------------------------------------
struct RowsByRoute {
    // Expected result rows, one per route, in the order AllRoutes lists them.
    int ide, ata, ataDirect, scsi, scsiDirect, cmdIde, lsi;

    // Matches the route name exactly. Any name not listed, including a misspelled one, falls
    // through to the lsi row, so a route added to AllRoutes needs its own branch here.
    int For(const std::string& route) const {
        if (route == "ide")
            return ide;
        if (route == "ata")
            return ata;
        if (route == "ata-direct")
            return ataDirect;
        if (route == "scsi")
            return scsi;
        if (route == "scsi-direct")
            return scsiDirect;
        if (route == "cmd-ide")
            return cmdIde;
        return lsi;
    }
};

// One injected fault, the call that meets it, and the row each route should return for it.
struct FaultCase {
    const char* name;
    CommandFault fault;
    AtaCall call;
    RowsByRoute rows;
};

// Crosses every fault with every route, each on a freshly installed machine, so one case's fault
// or command log never carries into the next.
TEST(AtaTransports, EveryRouteReportsEachFailureWithItsOwnRow) {
    const AtaCall identify;
    const FaultCase cases[] = {
        {"call failed", CommandFault{}.FailCall(ERROR_IO_DEVICE), identify, {30, 34, 39, 153, 165, 98, 98}},
        {"ATA error",
         CommandFault{}.AtaFailure(sim::kErrorAbort),
         SmartReadData(),
         {31, 35, 40, 158, 170, 99, 170}},
        {"data missing", CommandFault{}.LeaveDataUntouched(), identify, {32, 36, 41, 155, 167, 100, 100}},
        {"bad checksum", CommandFault{}.BadIdentifyChecksum(), identify, {32, 36, 41, 155, 167, 100, 100}},
        {"no signature", CommandFault{}.NoIdentifySignature(), identify, {1, 1, 1, 155, 167, 100, 100}},
        {"late",
         CommandFault{}.CompleteLate(platform::FromSeconds(61)),
         identify,
         {1, 38, 43, 157, 169, 102, 102}},
        {"check condition",
         CommandFault{}.SenseFailure({0x04, 0x44, 0x00}),
         identify,
         {1, 1, 1, 158, 170, 1, 170}},
    };
    for (const FaultCase& c : cases) {
        for (const RouteCase& route : AllRoutes()) {
            SCOPED_TRACE(std::string(c.name) + " on " + route.name);
            auto drive = InstallDrive(route.attachment);
            // c.fault is const, so it is copied before Times(1) limits the fault to the first
            // command.
            drive->AddFault(CommandFault(c.fault).Times(1));
            Session s;
            // Copied because On rewrites the route flags and the table entry is const.
            AtaCall call = c.call;
            EXPECT_EQ(s.Run(call.On(route)), c.rows.For(route.name));
            // Exactly one logged command shows the route sends once and does not retry after the
            // fault. The route field then confirms the library chose the request the RouteCase
            // names.
            ASSERT_EQ(drive->CommandLog().size(), 1u);
            EXPECT_EQ(drive->CommandLog()[0].route, route.route);
            if (std::string(c.name) == "call failed") {
                EXPECT_TRUE(HasLine(s.messages, SystemErrorText(ERROR_IO_DEVICE), clRed));
            }
            // The checksum line must be present but not as the white zero sum, which is the form a
            // good identify prints in RegisterLinesOfEachRoute.
            if (std::string(c.name) == "bad checksum") {
                EXPECT_TRUE(HasLineStartingWith(s.messages, "Check Sum = "));
                EXPECT_FALSE(HasLine(s.messages, "Check Sum = 00", clWhite));
            }
        }
    }
}

TEST(AtaTransports, DataThatLookLikeTheUntouchedMarkerCountAsMissing) {
    // A sector that holds the data-in marker and zeros cannot be told from no data at all; one set byte
    // later in the transfer can.
    const RowsByRoute missing{32, 36, 41, 155, 167, 100, 100};
    // Runs every route twice. With only the marker bytes and zeros, the read must give that
    // route's missing-data row; with byte 511 set, the same read must pass.
    for (const bool laterByteSet : {false, true}) {
        for (const RouteCase& route : AllRoutes()) {
            SCOPED_TRACE(std::string(route.name) + (laterByteSet ? ", later byte set" : ""));
            auto drive = InstallDrive(route.attachment);
            std::vector<std::uint8_t> sector(512, 0);
            std::fill_n(sector.begin(), 4, std::uint8_t{0xCF});
            sector[511] = laterByteSet ? 0x01 : 0x00;
            // The sector goes straight into the simulated medium at LBA 8, past the library, and
            // the read below addresses it with lbaLow 8 and count 1.
            ASSERT_EQ(drive->Sectors().Write(8, sector), sim::MediumError::None);
            Session s;
            AtaCall read;
            read.On(route);
            read.command = 0xC8;
            read.count = 1;
            read.lbaLow = 8;
            read.deviceRegister = 0x40;
            EXPECT_EQ(s.Run(read), laterByteSet ? ResultPass : missing.For(route.name));
        }
    }
}

// On these routes currentOut is overwritten with the registers the drive returned: the error
// status, the abort code, and 0x4F in the cylinder low slot. The 0x4F is the value SmartReadData
// put in lbaMiddle, so lbaMiddle travels in cylinder low.
TEST(AtaTransports, TheAtaRoutesHandBackTheReturnedRegisters) {
    for (const char* name : {"ide", "ata", "ata-direct", "cmd-ide"}) {
        SCOPED_TRACE(name);
        auto drive = InstallDrive(RouteNamed(name).attachment);
        drive->AddFault(CommandFault{}.AtaFailure(sim::kErrorAbort).Times(1));
        Session s;
        AtaCall call = SmartReadData();
        EXPECT_NE(s.Run(call.On(RouteNamed(name))), ResultPass);
        EXPECT_EQ(s.currentOut[AtaStatus], sim::kStatusError);
        EXPECT_EQ(s.currentOut[AtaError], sim::kErrorAbort);
        EXPECT_EQ(s.currentOut[AtaCylinderLow], 0x4F);
    }
}

// On the SAT and LSI routes, a good call leaves the block that was sent in currentOut. The
// command, feature and cylinder high slots therefore hold 0xB0, 0xD0 and 0xC2 rather than a drive
// status.
TEST(AtaTransports, TheScsiRoutesHandBackTheBlocksThatWereSent) {
    for (const char* name : {"scsi", "scsi-direct", "lsi"}) {
        SCOPED_TRACE(name);
        InstallDrive(RouteNamed(name).attachment);
        Session s;
        AtaCall call = SmartReadData();
        EXPECT_EQ(s.Run(call.On(RouteNamed(name))), ResultPass);
        EXPECT_EQ(s.currentOut[AtaCommand], 0xB0);
        EXPECT_EQ(s.currentOut[AtaFeature], 0xD0);
        EXPECT_EQ(s.currentOut[AtaCylinderHigh], 0xC2);
    }
}

TEST(AtaTransports, IdentifyEndingWithAnErrorOnTheMiniportLeavesTheBlocksAlone) {
    auto drive = InstallDrive(sim::Attachment::ScsiAdapter);
    drive->AddFault(CommandFault{}.AtaFailure(sim::kErrorAbort).Times(1));
    Session s;
    // currentOut is first filled with 0xAA so any write by the library would show. After the
    // aborted identify on cmd-ide (row 99), the status slot still holds 0xAA and only the Out line
    // was logged.
    std::fill(std::begin(s.currentOut), std::end(s.currentOut), 0xAA);
    AtaCall call;
    EXPECT_EQ(s.Run(call.On(RouteNamed("cmd-ide"))), 99);
    EXPECT_EQ(s.currentOut[AtaStatus], 0xAA);
    EXPECT_EQ(
        Texts(s.messages),
        std::vector<std::string>{"Out : CMD=0xec,  FR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00"});
}

// ---------------------------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------------------------
TEST(AtaTransports, RegisterLinesOfEachRoute) {
    // Three line forms: the sent registers; the registers a drive returns after a good identify;
    // and the In line of routes that echo what they sent, where the status slot shows the command
    // 0xec.
    const std::string out = "Out : CMD=0xec,  FR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00";
    const std::string returned = " In : STS=0x50, ERR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00";
    const std::string sent = " In : STS=0xec, ERR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00";
    struct Case {
        const char* route;
        std::vector<std::string> lines;
    };
    // The buffered ata route logs no In line on success. scsi-direct is absent because it adds
    // SCSI status lines, which TheDirectScsiRouteShowsAGoodStatusInWhite checks.
    const Case cases[] = {
        {"ide", {out, "Check Sum = 00", returned}},        {"ata", {out, "Check Sum = 00"}},
        {"ata-direct", {out, "Check Sum = 00", returned}}, {"scsi", {out, "Check Sum = 00", sent}},
        {"cmd-ide", {out, "Check Sum = 00", returned}},    {"lsi", {out, "Check Sum = 00", sent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        InstallDrive(RouteNamed(c.route).attachment);
        Session s;
        AtaCall call;
        EXPECT_EQ(s.Run(call.On(RouteNamed(c.route))), ResultPass);
        EXPECT_EQ(Texts(s.messages), c.lines);
        for (const auto& line : s.messages) {
            EXPECT_EQ(line.Colour, clWhite);
        }
    }
}

// On failure the buffered ata route logs the Out line twice, then the returned registers, and
// returns row 35. The cylinder bytes 0x4f and 0xc2 come back unchanged.
TEST(AtaTransports, TheBufferedAtaRouteShowsItsRegistersOnlyOnFailure) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    drive->AddFault(CommandFault{}.AtaFailure(sim::kErrorAbort).Times(1));
    Session s;
    AtaCall call = SmartReadData();
    EXPECT_EQ(s.Run(call.On(RouteNamed("ata"))), 35);
    const std::string out = "Out : CMD=0xb0,  FR=0xd0, SC=0x00, SN=0x00, CL=0x4f, CH=0xc2, DEV=0x00";
    EXPECT_EQ(Texts(s.messages),
              (std::vector<std::string>{
                  out, out, " In : STS=0x51, ERR=0x04, SC=0x00, SN=0x00, CL=0x4f, CH=0xc2, DEV=0x00"}));
}

// After the Out and In lines, every line from the SCSI status onward is red. The fifth line
// carries the decoded sense text.
TEST(AtaTransports, ACheckConditionShowsTheStatusAndTheDecodedSense) {
    auto drive = InstallDrive(sim::Attachment::UsbBridge);
    drive->AddFault(CommandFault{}.SenseFailure({0x04, 0x44, 0x00}).Times(1));
    Session s;
    AtaCall call = SmartReadData();
    EXPECT_EQ(s.Run(call.On(RouteNamed("scsi"))), 158);
    const std::vector<std::string> texts = Texts(s.messages);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0].substr(0, 5), "Out :");
    EXPECT_EQ(texts[1].substr(0, 5), " In :");
    EXPECT_EQ(texts[2], "SCSI Status : Check Condition");
    EXPECT_EQ(texts[3], "Sense Information : ");
    EXPECT_NE(texts[4].find("Hardware Error"), std::string::npos) << texts[4];
    for (std::size_t i = 2; i < s.messages.size(); ++i) {
        EXPECT_EQ(s.messages[i].Colour, clRed);
    }
}

TEST(AtaTransports, TheLsiRouteDecodesNoMoreSenseThanItsFrameHolds) {
    // IDENTIFY asks for 64 bytes of sense; the LSI frame has room for 32.
    for (const char* name : {"scsi-direct", "lsi"}) {
        SCOPED_TRACE(name);
        auto drive = InstallDrive(RouteNamed(name).attachment);
        drive->AddFault(CommandFault{}.SenseFailure({0x04, 0x44, 0x00}).Times(1));
        Session s;
        AtaCall call;
        EXPECT_EQ(s.Run(call.On(RouteNamed(name))), 170);
        const std::vector<std::string> texts = Texts(s.messages);
        const auto dump = std::find(texts.begin(), texts.end(), "Raw sense data (in hex):");
        ASSERT_NE(dump, texts.end());
        // Counts the indented hex lines after the raw-sense header. The expected counts are 4 for
        // scsi-direct and 2 for lsi: half as many lines for a frame half the size.
        const auto hexLines = std::count_if(dump + 1, texts.end(),
                                            [](const std::string& t) { return t.rfind("    ", 0) == 0; });
        EXPECT_EQ(hexLines, std::string(name) == "lsi" ? 2 : 4);
    }
}

// Even a good status on scsi-direct logs the status line and an empty sense header, at positions 2
// and 3, all in white.
TEST(AtaTransports, TheDirectScsiRouteShowsAGoodStatusInWhite) {
    InstallDrive(sim::Attachment::UsbBridge);
    Session s;
    AtaCall call = SmartReadData();
    EXPECT_EQ(s.Run(call.On(RouteNamed("scsi-direct"))), ResultPass);
    ASSERT_GE(s.messages.size(), 4u);
    EXPECT_EQ(s.messages[2].Text, "SCSI Status : Good");
    EXPECT_EQ(s.messages[3].Text, "Sense Information : ");
    for (const auto& line : s.messages) {
        EXPECT_EQ(line.Colour, clWhite);
    }
}

// In every case the command completes after its timeout, so each call returns the timeout row 102.
// 1.125 and 3.125 are exact binary fractions, so "1.13" and "3.13" test the rounding of a true
// half rather than a floating-point error.
TEST(AtaTransports, TheMiniportShowsItsTimeoutAndTheCommandTime) {
    struct Case {
        int timeout;
        double seconds;
        const char* time; // two decimals, an exact half rounded away from zero
    };
    for (const Case& c : {Case{60, 61.0, "61.00"}, Case{1, 1.125, "1.13"}, Case{3, 3.125, "3.13"}}) {
        SCOPED_TRACE(c.time);
        auto drive = InstallDrive(sim::Attachment::ScsiAdapter);
        drive->AddFault(CommandFault{}.CompleteLate(platform::FromSeconds(c.seconds)).Times(1));
        Session s;
        AtaCall call;
        call.timeout = c.timeout;
        EXPECT_EQ(s.Run(call.On(RouteNamed("cmd-ide"))), 102);
        EXPECT_TRUE(HasLine(s.messages, "Timeout Spec. : " + std::to_string(c.timeout) + " Sec.", clWhite));
        EXPECT_TRUE(
            HasLine(s.messages, "DeviceIoControl Command Time : " + std::string(c.time) + " Sec.", clWhite));
    }
}

// IdentifyCheckSum adds the bytes: 0x50 + 0x0A gives 0x5A, which is returned and printed in white.
TEST(AtaTransports, IdentifyChecksumLineAndRegisterDumpForms) {
    DiskDevice device("");
    MessageList messages;
    std::uint8_t data[512] = {};
    data[0] = 0x50;
    data[511] = 0x0A;
    EXPECT_EQ(device.IdentifyCheckSum(&messages, data, 512), 0x5A);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Check Sum = 5A");
    EXPECT_EQ(messages[0].Colour, clWhite);

    messages.clear();
    const std::uint8_t previous[8] = {0, 0x01, 0x12, 0x00, 0x00, 0, 0, 0};
    const std::uint8_t current[8] = {0, 0x00, 0x78, 0x56, 0x34, 0x40, 0x25, 0};
    // The call passing 0 and then 1 prints the Out form with Previous and Current blocks; the one
    // passing 1 and then 0 prints a single In line. Slot 6 prints as CMD in Out and STS in In, and
    // slot 0 as FR and ERR. The Previous line shows DEV=0x40, taken from the current block,
    // although previous[5] is 0.
    device.LogRegisters(previous, current, 0, &messages, 1);
    device.LogRegisters(previous, current, 1, &messages, 0);
    EXPECT_EQ(Texts(messages),
              (std::vector<std::string>{
                  "Out :",
                  "   Previous : CMD=0x00,  FR=0x00, SC=0x01, SN=0x12, CL=0x00, CH=0x00, DEV=0x40",
                  "    Current : CMD=0x25,  FR=0x00, SC=0x00, SN=0x78, CL=0x56, CH=0x34, DEV=0x40",
                  " In : STS=0x25, ERR=0x00, SC=0x00, SN=0x78, CL=0x56, CH=0x34, DEV=0x40",
              }));
}

// ---------------------------------------------------------------------------------------------
// What the routes send
// ---------------------------------------------------------------------------------------------
TEST(AtaTransports, TheSatCommandBlockFollowsTheLayout) {
    // Each route sends the same identify twice, the second time with force48, so the log holds two
    // commands to compare.
    for (const char* name : {"scsi", "scsi-direct", "lsi"}) {
        SCOPED_TRACE(name);
        auto drive = InstallDrive(RouteNamed(name).attachment);
        Session s;
        AtaCall call;
        call.On(RouteNamed(name));
        EXPECT_EQ(s.Run(call), ResultPass);
        call.force48 = 1;
        EXPECT_EQ(s.Run(call), ResultPass);
        const auto log = drive->CommandLog();
        ASSERT_EQ(log.size(), 2u);
        // Byte 1: protocol 4 (PIO data-in) * 2, + 1 for the 16-byte block; byte 2: T_DIR, BYT_BLOK, T_LENGTH.
        EXPECT_EQ(log[0].routeFlags, 0x0E08u);
        EXPECT_FALSE(log[0].ext48);
        // force48 raises the low byte from 0x08 to 0x09 and marks the logged command as 48-bit;
        // the 0x0E high byte stays the same.
        EXPECT_EQ(log[1].routeFlags, 0x0E09u);
        EXPECT_TRUE(log[1].ext48);
    }
}

TEST(AtaTransports, AtaFlagsMarkDirection48BitAndDma) {
    struct Case {
        const char* route;
        int command;
        std::uint32_t flags;
    };
    // Read off the table: 0x02 goes with each call that has a 512-byte data-in length, 0x08 only
    // with 0x25, 0x10 with 0x25 and 0xC8, and 0x01 only with ata-direct. 0xE7 with no data gets no
    // flag at all.
    const Case cases[] = {
        {"ata", 0x25, 0x02 | 0x08 | 0x10},
        {"ata-direct", 0x25, 0x01 | 0x02 | 0x08 | 0x10},
        {"ata", 0xC8, 0x02 | 0x10},
        {"ata-direct", 0xEC, 0x01 | 0x02},
        {"ata", 0xE7, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.route << " " << std::hex << c.command);
        auto drive = InstallDrive(sim::Attachment::Ahci);
        Session s;
        AtaCall call;
        call.On(RouteNamed(c.route));
        call.command = c.command;
        // 0xEC and 0xE7 get count 0, and 0xE7 also gets no data-in length. The other commands move
        // one 512-byte sector.
        call.count = c.command == 0xEC || c.command == 0xE7 ? 0 : 1;
        call.inLength = c.command == 0xE7 ? 0 : 512;
        EXPECT_EQ(s.Run(call), ResultPass);
        ASSERT_EQ(drive->CommandLog().size(), 1u);
        EXPECT_EQ(drive->CommandLog()[0].routeFlags, c.flags);
    }
}

// The LSI frame puts the SCSI address's port, not its target, into the target id, and passes the
// lun through unchanged.
TEST(AtaTransports, TheLsiFrameAddressesTheControllerPort) {
    auto drive = InstallDrive(sim::Attachment::LsiRaid);
    Session s;
    AtaCall call;
    EXPECT_EQ(s.Run(call.On(RouteNamed("lsi"))), ResultPass);
    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].targetId, kAddress.port);
    EXPECT_EQ(log[0].lun, kAddress.lun);
}

TEST(AtaTransports, TheMiniportSplitsThe48BitRegistersIntoBothBlocks) {
    // The drive holds 2^33 sectors, so the 48-bit address built from these registers is in range.
    auto drive = InstallDrive(sim::Attachment::ScsiAdapter, {.capacitySectors = 1ULL << 33});
    Session s;
    AtaCall call;
    call.On(RouteNamed("cmd-ide"));
    call.command = 0x25;
    call.count = 1;
    call.lbaLow = 0x5678;
    call.lbaMiddle = 0x1234;
    call.lbaHigh = 0x0001;
    call.deviceRegister = 0x40;
    EXPECT_EQ(s.Run(call), ResultPass);
    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pathId, kAddress.path);
    EXPECT_EQ(log[0].targetId, kAddress.target);
    // The previous block must carry 0x12 in SN and 0x01 in CL, and the current block 0x78 in SN.
    // Both blocks come back to the caller through previousOut and currentOut, and the miniport
    // takes the path and target from the SCSI address.
    EXPECT_EQ(log[0].previousIn, (sim::TaskFile{0, 0, 0x12, 0x01, 0x00, 0, 0, 0}));
    EXPECT_EQ(s.previousOut[AtaSectorNumber], 0x12);
    EXPECT_EQ(s.previousOut[AtaCylinderLow], 0x01);
    EXPECT_EQ(s.currentOut[AtaStatus], 0x50);
    EXPECT_EQ(s.currentOut[AtaSectorNumber], 0x78);
}

// 32 sectors of 512 bytes is exactly 16384, which passes. One more byte, with skipChecks set,
// returns 162 with a red line, and the log shows no second command reached the drive.
TEST(AtaTransports, TheBufferedScsiRequestCarriesAtMost16KiB) {
    auto drive = InstallDrive(sim::Attachment::UsbBridge);
    Session s;
    AtaCall call;
    call.On(RouteNamed("scsi"));
    call.command = 0xC8;
    call.count = 32;
    call.inLength = 16384;
    EXPECT_EQ(s.Run(call), ResultPass);
    call.inLength = 16385;
    call.skipChecks = 1;
    EXPECT_EQ(s.Run(call), 162);
    EXPECT_EQ(s.messages.back().Text, "Data length bigger than 16K");
    EXPECT_EQ(s.messages.back().Colour, clRed);
    ASSERT_EQ(drive->CommandLog().size(), 1u);
    EXPECT_EQ(drive->CommandLog()[0].length, 16384u);
}

// Every route except ide writes 8 sectors at LBA 0x10 and reads them back with the same flags. The
// reread must match the written bytes, and the first logged command must have moved all 4096
// bytes.
TEST(AtaTransports, DataWrittenOverARouteReadsBackOverEveryOther) {
    const std::uint32_t bytes = 4096;
    for (const RouteCase& writer : AllRoutes()) {
        if (writer.route == Route::Ide) {
            continue; // refused: data in only
        }
        SCOPED_TRACE(writer.name);
        auto drive = InstallDrive(writer.attachment);
        Session s;
        ASSERT_TRUE(s.device.AllocWriteBuffer(bytes));
        std::iota(s.device.WriteBuffer, s.device.WriteBuffer + bytes, std::uint8_t{7});
        AtaCall write;
        write.On(writer);
        write.command = 0xCA;
        write.count = bytes / 512;
        write.lbaLow = 0x10;
        write.deviceRegister = 0x40;
        write.inLength = 0;
        write.outLength = static_cast<int>(bytes);
        ASSERT_EQ(s.Run(write), ResultPass);
        // Copied before the read so the comparison does not depend on the write buffer staying
        // untouched.
        std::vector<std::uint8_t> expected(s.device.WriteBuffer, s.device.WriteBuffer + bytes);

        AtaCall read = write;
        read.command = 0xC8;
        read.inLength = static_cast<int>(bytes);
        read.outLength = 0;
        ASSERT_EQ(s.Run(read), ResultPass);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s.device.ReadBuffer));
        EXPECT_EQ(drive->CommandLog().at(0).moved, bytes);
    }
}

// randomSectorFill replaces the zeroed write buffer before it is sent: sector 0 on the medium is
// not all zero, and sector 3 equals sector 0, so a single random sector is repeated across all
// four.
TEST(AtaTransports, RandomFillsRefillTheWriteBufferBeforeItIsSent) {
    auto drive = InstallDrive(sim::Attachment::Ahci);
    Session s;
    ASSERT_TRUE(s.device.AllocWriteBuffer(2048));
    std::fill(s.device.WriteBuffer, s.device.WriteBuffer + 2048, 0);
    AtaCall write;
    write.command = 0xCA;
    write.count = 4;
    write.deviceRegister = 0x40;
    write.inLength = 0;
    write.outLength = 2048;
    write.randomSectorFill = 1;
    ASSERT_EQ(s.Run(write), ResultPass);
    std::vector<std::uint8_t> sector(512);
    drive->Sectors().Read(0, sector);
    EXPECT_NE(std::count(sector.begin(), sector.end(), 0), 512);
    std::vector<std::uint8_t> next(512);
    drive->Sectors().Read(3, next);
    EXPECT_EQ(sector, next);
}

} // namespace
