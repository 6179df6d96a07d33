// The pass-through routes as a Win32 program meets them: request bytes in, registers, status, sense and
// data out, for every controller and bridge kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include <nlohmann/json.hpp>

#include "PassThroughRequests.h"
#include "platform/Clock.h"

namespace {

using namespace simtest;
using sim::Drive;
using sim::DriveSetup;

// Each test, or each route inside a test, takes a fresh drive, so its command log holds only the
// requests sent there.
std::shared_ptr<Drive> SmallDrive() {
    return Drive::Create({.capacitySectors = 1'000'000, .model = "ROUTE TEST"});
}

// Byte i is seed + 7i + i/512, cut to 8 bits. Since 7 * 512 is a multiple of 256, the i/512 term
// is what makes sectors differ. With seed 3, byte 0 is 3 and byte 512 is 4, so a sector read from
// the wrong LBA does not match.
std::vector<std::uint8_t> Pattern(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 512);
    }
    return data;
}

// The whole request as Windows hands back its length: header and data area.
TEST(RoutesTest, IdentifyReachesTheDriveOverEveryRoute) {
    // Each route is sent to HomeOf(route), an attachment that serves it, so the request reaches
    // the drive.
    for (Route route : kAllRoutes) {
        SCOPED_TRACE(std::string(sim::RouteName(route)));
        auto drive = SmallDrive();
        const Reply r = Send(route, *drive, HomeOf(route), Identify());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(Passed(route, r));
        // Beyond matching the drive's own IDENTIFY bytes, the reply must keep byte 510 at 0xA5 and
        // have its first 512 bytes sum to 0 modulo 256. IdentifyIntegrityFaults breaks each of
        // these on purpose.
        const auto expected = drive->Identify().Bytes();
        ASSERT_GE(r.data.size(), 512u);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.data.begin()));
        EXPECT_EQ(r.data[510], 0xA5);
        EXPECT_EQ(std::accumulate(r.data.begin(), r.data.begin() + 512, 0u) % 256, 0u);
        EXPECT_EQ(r.returned, r.requestLength);
        // Routes that report through sense are checked in the sense tests; here only the register
        // routes have their status and error read directly.
        if (!SenseRoute(route)) {
            EXPECT_EQ(r.current.status(), 0x50);
            EXPECT_EQ(r.current.error(), 0x00);
        }
        // One record per request, naming the route it came by, the command register, the length
        // asked for and the bytes moved.
        const auto log = drive->CommandLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].route, route);
        EXPECT_EQ(log[0].currentIn.command, 0xEC);
        EXPECT_EQ(log[0].currentOut.status(), 0x50);
        EXPECT_EQ(log[0].length, 512u);
        EXPECT_EQ(log[0].moved, 512u);
    }
}

TEST(RoutesTest, ControllersAndBridgesDecideWhichRoutesReachTheDrive) {
    using sim::RouteAnswer;
    struct Case {
        Attachment attachment;
        std::vector<Route> served;
    };
    // Routes that each attachment passes to the drive. Every other route in kAllRoutes must be
    // refused without the drive logging a command, and SasDisk passes none.
    const Case cases[] = {
        {Attachment::Ahci, {Route::Ide, Route::Ata, Route::AtaDirect, Route::Scsi, Route::ScsiDirect}},
        {Attachment::IdeChannel, {Route::Ide, Route::Ata, Route::AtaDirect}},
        {Attachment::IntelRaid, {Route::Ata, Route::AtaDirect}},
        {Attachment::LsiRaid, {Route::Lsi}},
        {Attachment::ScsiAdapter, {Route::CmdIde}},
        {Attachment::UsbBridge, {Route::Scsi, Route::ScsiDirect}},
        {Attachment::SasDisk, {}},
    };
    for (const Case& c : cases) {
        for (Route route : kAllRoutes) {
            SCOPED_TRACE(std::string(sim::AttachmentName(c.attachment)) + " / " +
                         std::string(sim::RouteName(route)));
            auto drive = SmallDrive();
            const Reply r = Send(route, *drive, c.attachment, Identify());
            const bool served = std::find(c.served.begin(), c.served.end(), route) != c.served.end();
            if (served) {
                EXPECT_TRUE(Passed(route, r));
                EXPECT_EQ(drive->CommandLog().size(), 1u);
                continue;
            }
            // A refused route leaves the command log empty, whichever way it is refused.
            EXPECT_TRUE(drive->CommandLog().empty());
            // The SCSI routes complete the call and refuse in-band, with a check-condition status
            // and fixed sense. Every other route fails the call itself.
            if (route == Route::Scsi || route == Route::ScsiDirect) {
                // The target refuses the ATA PASS-THROUGH block as an unknown operation code.
                ASSERT_TRUE(r.ok);
                EXPECT_EQ(r.scsiStatus, 0x02);
                ASSERT_GE(r.sense.size(), 14u);
                EXPECT_EQ(r.sense[0], 0x70);
                EXPECT_EQ(r.sense[2] & 0x0F, 0x05);
                EXPECT_EQ(r.sense[12], 0x20);
                // kMarker still in the first data byte shows nothing was written into the data
                // area.
                EXPECT_EQ(r.data[0], kMarker);
            } else {
                EXPECT_FALSE(r.ok);
                EXPECT_EQ(r.error, ERROR_INVALID_FUNCTION);
            }
        }
    }
}

// LBA 0x12_3456_789A needs all six LBA registers; the sector count 0x0102 both count registers.
TEST(RoutesTest, FortyEightBitRegistersAreSplitAndJoined) {
    // Splitting kLba by bytes, low first, puts 9A, 78 and 56 in the current LBA registers and 34,
    // 12 and 00 in the previous ones. kSectors 0x0102 puts 02 in the current count and 01 in the
    // previous count.
    constexpr std::uint64_t kLba = 0x12'3456'789AULL;
    constexpr std::uint32_t kSectors = 0x0102;
    for (Route route : kAllRoutes) {
        if (route == Route::Ide) {
            continue; // IDEREGS has no previous block
        }
        SCOPED_TRACE(std::string(sim::RouteName(route)));
        // A 2^40-sector drive, so an LBA above 32 bits is inside its capacity.
        auto drive = Drive::Create({.capacitySectors = 1ULL << 40});
        // 258 sectors of pattern seed 3 are written straight to the medium, so the route's read is
        // compared with bytes that are known.
        const auto stored = Pattern(kSectors * 512, 3);
        ASSERT_EQ(drive->Sectors().Write(kLba, stored), sim::MediumError::None);

        const Reply r = Send(route, *drive, HomeOf(route), Dma(false, true, kLba, kSectors));
        ASSERT_TRUE(Passed(route, r)) << r.error;
        EXPECT_EQ(r.data, stored);
        const auto log = drive->CommandLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].ext48);
        EXPECT_EQ(log[0].currentIn.lbaLow, 0x9A);
        EXPECT_EQ(log[0].currentIn.lbaMid, 0x78);
        EXPECT_EQ(log[0].currentIn.lbaHigh, 0x56);
        EXPECT_EQ(log[0].previousIn.lbaLow, 0x34);
        EXPECT_EQ(log[0].previousIn.lbaMid, 0x12);
        EXPECT_EQ(log[0].previousIn.lbaHigh, 0x00);
        EXPECT_EQ(log[0].currentIn.count, 0x02);
        EXPECT_EQ(log[0].previousIn.count, 0x01);
        EXPECT_EQ(log[0].moved, kSectors * 512);

        // Written back over the same route, read raw.
        const auto written = Pattern(2 * 512, 99);
        // Writes two sectors starting one past kLba, inside the range just read, then reads them
        // back raw. This shows the route carried the outgoing data to the right LBA.
        Command write = Dma(true, true, kLba + 1, 2);
        write.out = written;
        ASSERT_TRUE(Passed(route, Send(route, *drive, HomeOf(route), write)));
        std::vector<std::uint8_t> raw(2 * 512);
        ASSERT_EQ(drive->Sectors().Read(kLba + 1, raw), sim::MediumError::None);
        EXPECT_EQ(raw, written);
    }
}

TEST(RoutesTest, PreviousRegistersCountOnlyWhenTheRequestMarksThemValid) {
    auto drive = Drive::Create({.capacitySectors = 1ULL << 40});
    // The bytes of kLba, low first, are 10, 00, 00, 00, 01, so the 01 belongs in the previous LBA
    // mid register. Without the previous block the drive addresses LBA 0x10. The two sectors get
    // different patterns so the two possible targets can be told apart.
    constexpr std::uint64_t kLba = 0x01'0000'0010ULL;
    ASSERT_EQ(drive->Sectors().Write(kLba, Pattern(512, 1)), sim::MediumError::None);
    ASSERT_EQ(drive->Sectors().Write(0x10, Pattern(512, 2)), sim::MediumError::None);

    Command unmarked = Dma(false, true, kLba, 1);
    unmarked.ext48 = false; // ATA_FLAGS_48BIT_COMMAND left off: the previous task file is not sent
    const Reply r = SendAtaDirect(*drive, Attachment::Ahci, unmarked);
    ASSERT_TRUE(Passed(Route::AtaDirect, r));
    // Pattern seed 2 is what sits at 0x10, showing that the upper byte was ignored.
    EXPECT_EQ(r.data, Pattern(512, 2));
}

TEST(RoutesTest, TwentyEightBitAddressingTakesTheTopNibbleFromTheDeviceRegister) {
    auto drive = SmallDrive();
    // 0xF4240 - 8 is 999,992, so the 8-sector read ends exactly at the last sector of the
    // million-sector SmallDrive.
    constexpr std::uint64_t kLba = 0x0F'4240 - 8; // below 1,000,000 with bits in all four parts
    const auto stored = Pattern(8 * 512, 5);
    ASSERT_EQ(drive->Sectors().Write(kLba, stored), sim::MediumError::None);
    for (Route route : kAllRoutes) {
        SCOPED_TRACE(std::string(sim::RouteName(route)));
        const Reply r = Send(route, *drive, HomeOf(route), Dma(false, false, kLba, 8));
        ASSERT_TRUE(Passed(route, r));
        EXPECT_EQ(r.data, stored);
    }
}

// Copies at most n leading bytes. A buffer shorter than expected gives a shorter vector that
// compares unequal, instead of a read past its end.
std::vector<std::uint8_t> Head(const std::vector<std::uint8_t>& sense, std::size_t n) {
    return {sense.begin(), sense.begin() + static_cast<std::ptrdiff_t>(std::min(n, sense.size()))};
}

TEST(RoutesTest, AnAbortedCommandComesBackAsEachRouteReportsIt) {
    // The device value 0xA0 is set so that it can be found again at byte 20 of the returned sense.
    Command unknown = NonData(0xFF);
    unknown.current.device = 0xA0;
    for (Route route : kAllRoutes) {
        SCOPED_TRACE(std::string(sim::RouteName(route)));
        auto drive = SmallDrive();
        const Reply r = Send(route, *drive, HomeOf(route), unknown);
        ASSERT_TRUE(r.ok);
        // Sense routes carry the same outcome as descriptor sense. Byte 11 holds the error 0x04,
        // and bytes 20 and 21 hold the device 0xA0 and the status 0x51 that the register routes
        // show directly.
        if (SenseRoute(route)) {
            EXPECT_EQ(r.scsiStatus, 0x02);
            const std::vector<std::uint8_t> expected = {0x72, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E,
                                                        0x09, 0x0C, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                                                        0x00, 0x00, 0x00, 0x00, 0xA0, 0x51};
            EXPECT_EQ(Head(r.sense, expected.size()), expected);
        } else {
            EXPECT_EQ(r.current.status(), 0x51);
            EXPECT_EQ(r.current.error(), 0x04);
        }
    }
}

TEST(RoutesTest, FixedSenseCarriesTheRegistersInItsInformationFields) {
    DriveSetup setup{.capacitySectors = 1ULL << 40};
    // Fixed format is set explicitly; the next test keeps the drive's default and gets sense
    // starting with 0x72.
    setup.senseFormat = sim::SenseFormat::Fixed;
    // One unreadable sector. Reading four sectors from 0x12_3456_788E reaches it as the third
    // sector, 0x12_3456_7890.
    setup.unreadable = {{0x12'3456'7890ULL, 1}};
    auto drive = Drive::Create(setup);
    const Reply r = SendScsi(*drive, Attachment::UsbBridge, Dma(false, true, 0x12'3456'788EULL, 4));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 0x02);
    const std::vector<std::uint8_t> expected = {
        0x70, 0x00, 0x03,       // MEDIUM ERROR
        0x40, 0x51, 0x40, 0x04, // ERROR, STATUS, DEVICE, COUNT 7:0
        0x0A,                   // additional length
        0xA0, 0x90, 0x78, 0x56, // EXTEND, LBA upper non-zero; LBA 7:0, 15:8, 23:16
        0x11, 0x04};            // unrecovered read error
    EXPECT_EQ(Head(r.sense, expected.size()), expected);
    // 18 bytes: the 8 bytes up to and including the additional-length byte, plus the 0x0A bytes it
    // announces.
    EXPECT_EQ(r.sense.size(), 18u);
}

TEST(RoutesTest, DescriptorSenseNamesTheFailingLbaOfAFortyEightBitRead) {
    DriveSetup setup{.capacitySectors = 1ULL << 40};
    setup.unreadable = {{0x12'3456'7890ULL, 1}};
    auto drive = Drive::Create(setup);
    const Reply r = SendScsiDirect(*drive, Attachment::UsbBridge, Dma(false, true, 0x12'3456'788EULL, 4));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 0x02);
    // Bytes 14 to 19 pair the upper and lower bytes of the failing LBA 0x12_3456_7890: 34 with 90,
    // 12 with 78, and 00 with 56.
    const std::vector<std::uint8_t> expected = {0x72, 0x03, 0x11, 0x04, 0,    0,    0,    0x0E,
                                                0x09, 0x0C, 0x01, 0x40, 0x00, 0x04, 0x34, 0x90,
                                                0x12, 0x78, 0x00, 0x56, 0x40, 0x51};
    EXPECT_EQ(Head(r.sense, expected.size()), expected);
    // The sectors before the bad one were transferred.
    std::vector<std::uint8_t> good(2 * 512);
    ASSERT_EQ(drive->Sectors().Read(0x12'3456'788EULL, good), sim::MediumError::None);
    EXPECT_TRUE(std::equal(good.begin(), good.end(), r.data.begin()));
}

TEST(RoutesTest, CheckConditionRequestReturnsTheRegistersOfAPassingCommand) {
    struct Case {
        std::uint8_t current;
        std::uint8_t mid;
        std::uint8_t high;
    };
    // Attribute 5 has threshold 10. Current 100 stays above it and current 5 falls below it, and
    // each case expects its own mid and high register values in sense bytes 17 and 19.
    for (const Case& c : {Case{100, 0x4F, 0xC2}, Case{5, 0xF4, 0x2C}}) {
        auto drive =
            Drive::Create({.capacitySectors = 1000,
                           .attributes = {{.id = 5, .flags = 0x33, .current = c.current, .threshold = 10}}});
        Command status = Smart(0xDA, false);
        // With checkCondition set, the passing command still comes back with check-condition
        // status. Its registers are in the sense, and byte 21 holds the passing status 0x50.
        status.checkCondition = true;
        const Reply r = SendScsi(*drive, Attachment::UsbBridge, status);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.scsiStatus, 0x02);
        ASSERT_GE(r.sense.size(), 22u);
        EXPECT_EQ(r.sense[1], 0x01); // RECOVERED ERROR
        EXPECT_EQ(r.sense[3], 0x1D); // ATA pass-through information available
        EXPECT_EQ(r.sense[17], c.mid);
        EXPECT_EQ(r.sense[19], c.high);
        EXPECT_EQ(r.sense[21], 0x50);
    }
}

TEST(RoutesTest, LsiFrameTakesItsTargetFromThePortNumberAndSenseStaysInTheFrame) {
    auto drive = SmallDrive();
    // The drive refuses 0x99, so the frame carries descriptor sense back.
    const Reply r = SendLsi(*drive, Attachment::LsiRaid, NonData(0x99));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 0x02);
    EXPECT_EQ(r.sense[0], 0x72);
    EXPECT_EQ(r.sense[1], 0x0B);
    const auto log = drive->CommandLog();
    ASSERT_EQ(log.size(), 1u);
    // The LSI frame addresses the drive by kPortNumber, and the drive records that number as its
    // target id.
    EXPECT_EQ(log[0].targetId, kPortNumber);
    EXPECT_EQ(log[0].route, Route::Lsi);
}

TEST(RoutesTest, MalformedRequestsFailTheCallAndNeverReachTheDrive) {
    struct Case {
        const char* name;
        DWORD code;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        std::function<std::vector<std::uint8_t>()> make;
        DWORD error;
    };
    // A well-formed buffered ATA request: the header, then 512 data bytes right after it, with the
    // command in CurrentTaskFile[6]. Each case below spoils exactly one thing about it.
    auto ata = [] {
        std::vector<std::uint8_t> q(sizeof(ATA_PASS_THROUGH_EX) + 512, 0);
        ATA_PASS_THROUGH_EX h{};
        h.Length = sizeof(h);
        h.AtaFlags = ATA_FLAGS_DATA_IN;
        h.DataTransferLength = 512;
        h.DataBufferOffset = sizeof(h);
        h.CurrentTaskFile[6] = 0xEC;
        std::memcpy(q.data(), &h, sizeof(h));
        return q;
    };
    // Returns a spoiler that overwrites size bytes at offset with the first bytes of value. On
    // little-endian Windows these are its low-order bytes, so 40 written over 2 bytes stays 40.
    auto field = [](std::size_t offset, std::uint32_t value, std::size_t size) {
        return [=](std::vector<std::uint8_t>& q) { std::memcpy(q.data() + offset, &value, size); };
    };
    // A well-formed miniport request of a 72-byte header plus 512 data bytes. PutSrb sets the
    // signature, control code and length, and the other fields go at fixed offsets.
    auto cmdIde = [] {
        std::vector<std::uint8_t> q(72 + 512, 0);
        PutSrb(q, "CMD_IDE ", 0x4202C, 44 + 512);
        Put16(q.data() + 28, 44);
        Put16(q.data() + 30, 2);
        Put32(q.data() + 36, 512);
        Put32(q.data() + 40, 44);
        q[50] = 0xEC;
        return q;
    };
    const Case cases[] = {
        {"ata wrong length", IOCTL_ATA_PASS_THROUGH, field(offsetof(ATA_PASS_THROUGH_EX, Length), 40, 2), ata,
         ERROR_INVALID_PARAMETER},
        {"ata data beyond the buffer", IOCTL_ATA_PASS_THROUGH,
         field(offsetof(ATA_PASS_THROUGH_EX, DataTransferLength), 513, 4), ata, ERROR_INVALID_PARAMETER},
        {"ata in and out", IOCTL_ATA_PASS_THROUGH,
         field(offsetof(ATA_PASS_THROUGH_EX, AtaFlags), ATA_FLAGS_DATA_IN | ATA_FLAGS_DATA_OUT, 2), ata,
         ERROR_INVALID_PARAMETER},
        {"ata data inside the header", IOCTL_ATA_PASS_THROUGH,
         field(offsetof(ATA_PASS_THROUGH_EX, DataBufferOffset), 8, 4), ata, ERROR_INVALID_PARAMETER},
        {"ata header cut short", IOCTL_ATA_PASS_THROUGH, [](auto& q) { q.resize(20); }, ata,
         ERROR_INVALID_PARAMETER},
        {"direct without a data pointer", IOCTL_ATA_PASS_THROUGH_DIRECT,
         [](auto& q) {
             // Copies the buffered header into the direct layout and sets Length to match it, so a
             // null DataBuffer is the only thing wrong.
             ATA_PASS_THROUGH_DIRECT h{};
             std::memcpy(&h, q.data(), sizeof(h));
             h.Length = sizeof(h);
             h.DataBuffer = nullptr;
             std::memcpy(q.data(), &h, sizeof(h));
         },
         ata, ERROR_INVALID_PARAMETER},
        {"miniport of another signature", IOCTL_SCSI_MINIPORT,
         [](auto& q) { std::memcpy(q.data() + 4, "OTHERSIG", 8); }, cmdIde, ERROR_INVALID_FUNCTION},
        {"cmd_ide unknown control code", IOCTL_SCSI_MINIPORT, field(16, 0x1234, 4), cmdIde,
         ERROR_INVALID_FUNCTION},
        {"cmd_ide length beyond the buffer", IOCTL_SCSI_MINIPORT, field(24, 44 + 1024, 4), cmdIde,
         ERROR_INVALID_PARAMETER},
        {"cmd_ide data beyond the request", IOCTL_SCSI_MINIPORT, field(36, 1024, 4), cmdIde,
         ERROR_INVALID_PARAMETER},
        {"miniport header cut short", IOCTL_SCSI_MINIPORT, [](auto& q) { q.resize(20); }, cmdIde,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = SmallDrive();
        std::vector<std::uint8_t> q = c.make();
        c.spoil(q);
        // Each control code goes to an attachment that serves it, so the error comes from checking
        // the request and not from refusing the route.
        const Attachment attachment =
            c.code == IOCTL_SCSI_MINIPORT ? Attachment::ScsiAdapter : Attachment::Ahci;
        const Reply r = Call(*drive, attachment, c.code, q);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        // Every rejected call reports zero bytes returned and logs nothing on the drive.
        EXPECT_EQ(r.returned, 0u);
        EXPECT_TRUE(drive->CommandLog().empty());
    }
    auto drive = SmallDrive();
    // Starts at 7, so the check below proves the call writes 0 when both buffers are null.
    DWORD returned = 7;
    EXPECT_FALSE(sim::HandlePassThrough(*drive, Attachment::Ahci, IOCTL_ATA_PASS_THROUGH, nullptr, 48,
                                        nullptr, 48, &returned));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(returned, 0u);
}

TEST(RoutesTest, UntouchedDataAreaKeepsTheMarkerOverEveryRoute) {
    for (Route route : kAllRoutes) {
        SCOPED_TRACE(std::string(sim::RouteName(route)));
        auto drive = SmallDrive();
        // The rule fires once for command 0xEC and keeps the drive from writing the data area,
        // while the command still passes.
        drive->AddFault(sim::CommandFault{}.ForCommand(0xEC).Times(1).LeaveDataUntouched());
        const Reply r = Send(route, *drive, HomeOf(route), Identify());
        ASSERT_TRUE(Passed(route, r));
        // Bytes 0 and 3 must be kMarker, and everything from byte 4 on must still be zero.
        EXPECT_EQ(r.data[0], kMarker);
        EXPECT_EQ(r.data[3], kMarker);
        EXPECT_TRUE(std::all_of(r.data.begin() + 4, r.data.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_TRUE(drive->CommandLog().back().faulted);
        // The fault was used up: the next IDENTIFY delivers.
        EXPECT_EQ(Send(route, *drive, HomeOf(route), Identify()).data[0], drive->Identify().Bytes()[0]);
    }
}

TEST(RoutesTest, AShortTransferComesBackAsEachRouteReportsIt) {
    // The data count every request carries back, and how much data the call returns with it.
    constexpr std::uint32_t kMoved = 412;
    // Bytes before the data on each buffered route. Those routes return this prefix plus the bytes
    // moved, while the other routes return the whole request.
    const std::size_t idePrefix = offsetof(ATA_PASS_THROUGH_IDE, DataBuffer);
    const std::size_t ataPrefix = sizeof(ATA_PASS_THROUGH_EX) + 4;
    const std::size_t scsiPrefix = sizeof(SCSI_PASS_THROUGH) + kSenseRoom;
    for (Route route : kAllRoutes) {
        SCOPED_TRACE(std::string(sim::RouteName(route)));
        auto drive = SmallDrive();
        // Ending 512 - 412 = 100 bytes short means 412 of the 512 IDENTIFY bytes move.
        drive->AddFault(sim::CommandFault{}.ForCommand(0xEC).Times(1).EndDataInShort(512 - kMoved));
        const Reply r = Send(route, *drive, HomeOf(route), Identify());
        ASSERT_TRUE(Passed(route, r));
        EXPECT_EQ(r.moved, kMoved);
        const auto sector = drive->Identify().Bytes();
        EXPECT_TRUE(std::equal(sector.begin(), sector.begin() + kMoved, r.data.begin()));
        EXPECT_TRUE(std::all_of(r.data.begin() + kMoved, r.data.end(), [](std::uint8_t b) { return b == 0; }))
            << "the bytes after the short count never reach the request";
        EXPECT_EQ(drive->CommandLog().back().moved, kMoved);
        switch (route) {
            case Route::Ide:
                EXPECT_EQ(r.returned, idePrefix + kMoved);
                break;
            case Route::Ata:
                EXPECT_EQ(r.returned, ataPrefix + kMoved);
                break;
            case Route::Scsi:
                EXPECT_EQ(r.returned, scsiPrefix + kMoved);
                break;
            default:
                EXPECT_EQ(r.returned, r.requestLength) << "the request comes back whole";
                break;
        }
        // The fault was used up: the next IDENTIFY moves the whole sector.
        EXPECT_EQ(Send(route, *drive, HomeOf(route), Identify()).moved, 512u);
    }
}

TEST(RoutesTest, FaultsFailACommandTheChosenNumberOfTimes) {
    auto drive = SmallDrive();
    // The rule is limited to AtaDirect and to two uses, so only the first two AtaDirect calls
    // fail.
    drive->AddFault(
        sim::CommandFault{}.On(Route::AtaDirect).ForCommand(0xEC).Times(2).FailCall(ERROR_IO_DEVICE));
    for (int i = 0; i < 2; ++i) {
        const Reply r = SendAtaDirect(*drive, Attachment::Ahci, Identify());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, ERROR_IO_DEVICE);
        // A failed call leaves the data area at kMarker.
        EXPECT_EQ(r.data[0], kMarker);
    }
    EXPECT_TRUE(Passed(Route::AtaDirect, SendAtaDirect(*drive, Attachment::Ahci, Identify())));
    // Other routes were never affected.
    EXPECT_TRUE(Passed(Route::Ata, SendAta(*drive, Attachment::Ahci, Identify())));
    const auto log = drive->CommandLog();
    // Four records: two faulted AtaDirect calls, the passing AtaDirect call, then the Ata call. A
    // failed call is logged with its Win32 error.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].win32Error, ERROR_IO_DEVICE);
    EXPECT_TRUE(log[1].faulted);
    EXPECT_FALSE(log[2].faulted);

    // The rule matches command 0xB0 with feature 0xD0, which Smart(0xD0, true) sends. The call
    // completes with that error register, status 0x51 and an untouched data area.
    drive->AddFault(sim::CommandFault{}.ForCommand(0xB0).ForFeature(0xD0).AtaFailure(0x40));
    const Reply ata = SendAta(*drive, Attachment::Ahci, Smart(0xD0, true));
    EXPECT_EQ(ata.current.status(), 0x51);
    EXPECT_EQ(ata.current.error(), 0x40);
    EXPECT_EQ(ata.data[0], kMarker);

    // Sense faults show only where sense travels: the ATA route passes, the bridge refuses.
    drive->ClearFaults();
    // The Ata route does not spend the single use: the bridge call after it still fails, and only
    // the bridge call after that passes.
    drive->AddFault(sim::CommandFault{}.ForCommand(0xEC).Times(1).SenseFailure({0x02, 0x04, 0x01}));
    EXPECT_TRUE(Passed(Route::Ata, SendAta(*drive, Attachment::Ahci, Identify())));
    const Reply scsi = SendScsi(*drive, Attachment::UsbBridge, Identify());
    EXPECT_EQ(scsi.scsiStatus, 0x02);
    // The sense starts with 0x72, followed by the three code bytes given to SenseFailure.
    EXPECT_EQ(Head(scsi.sense, 4), (std::vector<std::uint8_t>{0x72, 0x02, 0x04, 0x01}));
    EXPECT_TRUE(Passed(Route::Scsi, SendScsi(*drive, Attachment::UsbBridge, Identify())));
}

TEST(RoutesTest, ALateCompletionTakesItsTimeOnTheVirtualClock) {
    auto drive = SmallDrive();
    // Time is read from platform::Now, the virtual clock. The record keeps exactly the 61 seconds,
    // and the clock moves by at least that much.
    drive->AddFault(sim::CommandFault{}.ForCommand(0xEC).Times(1).CompleteLate(platform::FromSeconds(61)));
    const platform::Nanos before = platform::Now();
    const Reply r = SendAtaDirect(*drive, Attachment::Ahci, Identify());
    EXPECT_TRUE(Passed(Route::AtaDirect, r));
    EXPECT_GE(platform::Now() - before, platform::FromSeconds(61));
    EXPECT_EQ(drive->CommandLog().back().duration, platform::FromSeconds(61));
}

// The drive does what it was asked; only the answer is lost on the way back. A bridge error can only be
// lost where a bridge answers: elsewhere the rule waits, and the command passes.
TEST(RoutesTest, ALostCompletionFailsACommandTheDriveCarriedOut) {
    using Loss = sim::CommandFault::Loss;
    // Sense code for the bridge loss. On routes that carry sense it follows 0x72 in the first four
    // sense bytes.
    const sim::SenseCode parity{0x0B, 0x47, 0x00};
    for (const Loss loss : {Loss::TimeOut, Loss::CallError, Loss::BridgeError}) {
        for (Route route : kAllRoutes) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(loss) << " " << sim::RouteName(route));
            auto drive = SmallDrive();
            sim::CommandFault fault = sim::CommandFault{}.ForCommand(0xF1).Times(1);
            switch (loss) {
                case Loss::TimeOut:
                    fault.LoseCompletionToTimeOut();
                    break;
                case Loss::CallError:
                    fault.LoseCompletionToCallError(ERROR_IO_DEVICE);
                    break;
                case Loss::BridgeError:
                    fault.LoseCompletionToBridgeError(parity);
                    break;
            }
            drive->AddFault(fault);
            const platform::Nanos before = platform::Now();
            // SET PASSWORD is sent with a password, and the drive must apply it whatever then
            // happens to the completion.
            const Reply r = Send(route, *drive, HomeOf(route), SecurityData(0xF1, "quorum"));
            EXPECT_TRUE(drive->SecurityEnabled()) << "the drive took the password";
            const sim::CommandRecord record = drive->CommandLog().back();
            // A bridge error on a route without sense has nowhere to show. The rule is then not
            // used, the record is not faulted and the command passes.
            const bool bridgeOnly = loss == Loss::BridgeError && !SenseRoute(route);
            EXPECT_EQ(record.faulted, !bridgeOnly);
            if (bridgeOnly) {
                EXPECT_TRUE(Passed(route, r));
                continue;
            }
            EXPECT_FALSE(Passed(route, r));
            if (loss == Loss::BridgeError) {
                EXPECT_EQ(r.scsiStatus, 0x02);
                EXPECT_EQ(Head(r.sense, 4), (std::vector<std::uint8_t>{0x72, 0x0B, 0x47, 0x00}));
                continue;
            }
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, loss == Loss::TimeOut ? ERROR_SEM_TIMEOUT : ERROR_IO_DEVICE);
            // A time-out waits the request's own timeout on the virtual clock; a call error
            // returns without waiting.
            const platform::Nanos waited =
                loss == Loss::TimeOut ? platform::FromSeconds(record.timeoutSeconds) : 0;
            EXPECT_EQ(record.duration, waited);
            EXPECT_GE(platform::Now() - before, waited);
        }
    }
    // Used up: the next SET PASSWORD completes as usual.
    auto drive = SmallDrive();
    // With Times(1), only the first call loses its completion and the second one completes.
    drive->AddFault(sim::CommandFault{}.ForCommand(0xF1).Times(1).LoseCompletionToTimeOut());
    EXPECT_FALSE(SendAtaDirect(*drive, Attachment::Ahci, SecurityData(0xF1, "quorum")).ok);
    EXPECT_TRUE(
        Passed(Route::AtaDirect, SendAtaDirect(*drive, Attachment::Ahci, SecurityData(0xF1, "quorum"))));
}

TEST(RoutesTest, IdentifyIntegrityFaults) {
    auto drive = SmallDrive();
    // Two single-use rules that both wait for an IDENTIFY. The replies below show they fire in the
    // order they were added, one per IDENTIFY.
    drive->AddFault(sim::CommandFault{}.Times(1).BadIdentifyChecksum());
    drive->AddFault(sim::CommandFault{}.Times(1).NoIdentifySignature());
    // The rules wait for an IDENTIFY: a SMART read passes them by.
    EXPECT_TRUE(Passed(Route::AtaDirect, SendAtaDirect(*drive, Attachment::Ahci, Smart(0xD0, true))));
    const Reply bad = SendAtaDirect(*drive, Attachment::Ahci, Identify());
    // The bad checksum keeps the 0xA5 signature, so only the sector's byte sum is off.
    EXPECT_EQ(bad.data[510], 0xA5);
    EXPECT_NE(std::accumulate(bad.data.begin(), bad.data.end(), 0u) % 256, 0u);
    const Reply unsigned_ = SendAtaDirect(*drive, Attachment::Ahci, Identify());
    // The second IDENTIFY comes back with both signature bytes zeroed.
    EXPECT_EQ(unsigned_.data[510], 0);
    EXPECT_EQ(unsigned_.data[511], 0);
    const Reply good = SendAtaDirect(*drive, Attachment::Ahci, Identify());
    EXPECT_EQ(std::accumulate(good.data.begin(), good.data.end(), 0u) % 256, 0u);
}

TEST(RoutesTest, IdeRouteCannotCarryACommandWithoutItsData) {
    auto drive = SmallDrive();
    Command setPassword = SecurityData(0xF1, "pw");
    setPassword.length = 0; // the request has no data area
    setPassword.out.clear();
    // Sent over the IDE route without a data area, the drive aborts with status 0x51 and error
    // 0x04 and does not take the password.
    const Reply r = SendIde(*drive, Attachment::Ahci, setPassword);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.current.status(), 0x51);
    EXPECT_EQ(r.current.error(), 0x04);
    EXPECT_FALSE(drive->SecurityEnabled());
}

// Real drives' sectors, replayed verbatim, come back byte for byte over every route.
TEST(RoutesTest, RecordedDrivesComeBackByteForByteOverEveryRoute) {
    // The test is skipped when the QUORVANE_FIXTURES path is not a directory.
    const std::filesystem::path root = QUORVANE_FIXTURES;
    if (!std::filesystem::is_directory(root)) {
        GTEST_SKIP() << "no recorded drives at " << root;
    }
    int drives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        // Only subdirectories holding identify.bin count as recorded drives. Each must also hold
        // the two SMART files and reference.json.
        if (!entry.is_directory() || !std::filesystem::exists(entry.path() / "identify.bin")) {
            continue;
        }
        ++drives;
        SCOPED_TRACE(entry.path().filename().string());
        const nlohmann::json description = {{"identify", "identify.bin"},
                                            {"smart_data", "smart-data.bin"},
                                            {"smart_thresholds", "smart-thresholds.bin"}};
        auto drive = Drive::FromJson(description, entry.path());
        std::ifstream referenceFile(entry.path() / "reference.json");
        const nlohmann::json reference = nlohmann::json::parse(referenceFile);
        // The drive's sector count must equal user_capacity_sectors from the reference file.
        EXPECT_EQ(drive->SectorCount(), reference.at("user_capacity_sectors").get<std::uint64_t>());

        auto fileBytes = [&](const char* name) {
            std::ifstream in(entry.path() / name, std::ios::binary);
            return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        };
        const auto identify = fileBytes("identify.bin");
        const auto values = fileBytes("smart-data.bin");
        const auto thresholds = fileBytes("smart-thresholds.bin");
        for (Route route : kAllRoutes) {
            SCOPED_TRACE(std::string(sim::RouteName(route)));
            const Attachment home = HomeOf(route);
            const Reply id = Send(route, *drive, home, Identify());
            ASSERT_TRUE(Passed(route, id));
            // Each reply is cut to its first 512 bytes before it is compared with the recorded
            // file.
            EXPECT_EQ(Head(id.data, 512), identify);
            EXPECT_EQ(Head(Send(route, *drive, home, Smart(0xD0, true)).data, 512), values);
            EXPECT_EQ(Head(Send(route, *drive, home, Smart(0xD1, true)).data, 512), thresholds);
        }
    }
    // Fails when the directory exists but none of its subdirectories held identify.bin.
    EXPECT_GT(drives, 0);
}

} // namespace
