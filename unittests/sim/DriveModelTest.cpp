// The simulated drive's own behaviour: its IDENTIFY and SMART sectors, its description, the security
// feature set and the media commands, reached through the default ATA pass-through route.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include <nlohmann/json.hpp>

#include "PassThroughRequests.h"
#include "platform/Clock.h"

namespace {

using namespace simtest;
using nlohmann::json;
using sim::Drive;
using sim::DriveSetup;
using sim::IdentifyData;

// Every command in these tests goes through the ATA direct pass-through of an AHCI attachment. The
// Reply carries whether the call itself succeeded, the returned registers and the data moved.
Reply Send(Drive& drive, const Command& c) {
    return SendAtaDirect(drive, Attachment::Ahci, c);
}

// Needs both a successful call and a status of exactly 0x50. Any other bit in status fails it,
// such as the low bit that Aborted expects.
bool Ok(const Reply& r) {
    return r.ok && r.current.status() == 0x50;
}
// Means the call succeeded but the drive answered with status 0x51 (0x50 plus the low bit) and
// error 0x04. A call that fails itself (r.ok false) is neither Ok nor Aborted.
bool Aborted(const Reply& r) {
    return r.ok && r.current.status() == 0x51 && r.current.error() == 0x04;
}

// IDENTIFY text fields are padded with spaces, and only trailing spaces are dropped here. A field
// of nothing but spaces becomes empty: find_last_not_of returns npos, and npos + 1 wraps to 0.
std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST(DriveModelTest, IdentifyBuiltFromFields) {
    struct Case {
        std::uint64_t capacity;
        std::uint32_t words60;
    };
    // 1,000,000 fits words 60-61 as it is. 500,118,192 is above the 28-bit limit, so words 60-61
    // hold 0x0FFFFFFF (268,435,455), and only words 100-103 carry the full count.
    for (const Case c : {Case{1'000'000, 1'000'000}, Case{500'118'192, 0x0FFFFFFF}}) {
        SCOPED_TRACE(c.capacity);
        auto drive = Drive::Create({.capacitySectors = c.capacity,
                                    .model = "QX SSD 256GB",
                                    .serial = "SN0001",
                                    .firmware = "FW1.2",
                                    .rotation = 1,
                                    .wwn = 0x5001B44ABCDEF012ULL,
                                    .eraseMinutesNormal = 4,
                                    .eraseMinutesEnhanced = 9});
        const IdentifyData id = drive->Identify();
        EXPECT_EQ(Trimmed(id.Text(27, 20)), "QX SSD 256GB");
        EXPECT_EQ(Trimmed(id.Text(10, 10)), "SN0001");
        EXPECT_EQ(Trimmed(id.Text(23, 4)), "FW1.2");
        // The model field is words 27-46, twenty words of two characters each, so the untrimmed
        // text is always 40 characters.
        EXPECT_EQ(id.Text(27, 20).size(), 40u);
        EXPECT_EQ(id.MaxLba28(), c.words60);
        EXPECT_EQ(id.MaxLba48(), c.capacity);
        // Bit 10 of word 83 is set because this setup leaves lba48 at its default.
        // FortyEightBitCommandsNeedTheFeature shows the bit clear when lba48 is false.
        EXPECT_TRUE(id.Bit(83, 10));
        EXPECT_EQ(id.Word(217), 1);
        // The WWN's top 16 bits go to word 108 and its lowest 16 bits to word 111, so
        // 0x5001B44ABCDEF012 gives 0x5001 and 0xF012.
        EXPECT_EQ(id.Word(108), 0x5001);
        EXPECT_EQ(id.Word(111), 0xF012);
        // 4 minutes gives 2 and 9 minutes gives 5, that is, the minutes halved and rounded up.
        EXPECT_EQ(id.Word(89), 2);
        EXPECT_EQ(id.Word(90), 5);
        // Security supported (with enhanced erase), not enabled, not frozen.
        EXPECT_TRUE(id.Bit(82, 1));
        EXPECT_FALSE(id.Bit(85, 1));
        // 0x0021 sets bits 0 and 5. The security tests below add bit 1 when a password is set
        // (0x0023), bit 2 when locked (0x0027), bit 3 when frozen (0x0029), bit 4 when attempts
        // are used up, and bit 8 for maximum level.
        EXPECT_EQ(id.Word(128), 0x0021);
        // No additional product identifier unless set.
        for (unsigned w = 170; w < 174; ++w) {
            EXPECT_EQ(id.Word(w), 0);
        }
        // Byte 510 holds the 0xA5 signature and byte 511 the checksum. The verbatim test shows
        // that byte 511 changes when a word is rewritten.
        EXPECT_EQ(id.Bytes()[510], 0xA5);
        EXPECT_TRUE(id.ChecksumValid());
        EXPECT_EQ(drive->SectorCount(), c.capacity);
    }
    // The additional product identifier fills words 170-173, eight characters padded with spaces,
    // so "AP12" comes back as "AP12    ".
    auto withApid = Drive::Create({.capacitySectors = 10, .apid = "AP12"});
    EXPECT_EQ(withApid->Identify().Text(170, 4), "AP12    ");
}

TEST(DriveModelTest, VerbatimIdentifyStaysByteForByteUntilAWordChanges) {
    IdentifyData source;
    source.SetText(27, 20, "VERBATIM MODEL");
    // 0x4400 includes bit 10 of word 83, so the sector claims 48-bit addressing and the drive
    // takes its size, 5000 sectors, from words 100-103.
    source.SetWord(83, 0x4400);
    source.SetWord(100, 5000);
    source.SetWord(128, 0x0021);
    source.SetWord(200, 0xBEEF); // a word the drive knows nothing about
    std::array<std::uint8_t, 512> bytes = source.Bytes();

    // When the setup sets no field, the drive hands back the given sector unchanged, word 200
    // included.
    auto same = Drive::Create({.identify = bytes});
    EXPECT_EQ(same->Identify().Bytes(), bytes);
    EXPECT_EQ(same->SectorCount(), 5000u);

    // Setting only serial rewrites that field. Words the drive does not model survive, and because
    // the sector is signed, the checksum in byte 511 is recomputed and so differs from the
    // source's.
    auto renamed = Drive::Create({.serial = "NEWSERIAL", .identify = bytes});
    const IdentifyData changed = renamed->Identify();
    EXPECT_EQ(Trimmed(changed.Text(10, 10)), "NEWSERIAL");
    EXPECT_EQ(changed.Word(200), 0xBEEF);
    EXPECT_TRUE(changed.ChecksumValid());
    EXPECT_NE(changed.Bytes()[511], bytes[511]);

    // A sector without the integrity signature does not grow one.
    bytes[510] = 0;
    bytes[511] = 0;
    // With the signature cleared, a setup field is still written (rotation 7200 into word 217).
    // Word 255, which is bytes 510-511, stays zero rather than gaining a signature and checksum.
    auto unsigned_ = Drive::Create({.rotation = 7200, .identify = bytes});
    EXPECT_EQ(unsigned_->Identify().Word(217), 7200);
    EXPECT_EQ(unsigned_->Identify().Word(255), 0);
}

TEST(DriveModelTest, DescriptionsAreCheckedWithReadableTexts) {
    struct Case {
        const char* description;
        std::string message;
    };
    // 281474976710655 is 2^48 - 1 and 268435455 is 2^28 - 1. The capacity 1073741824 is 2^30,
    // which is too large once lba48 is off. The three logical_sector_bytes cases show that a wrong
    // number, a string and a fraction all get the same message.
    const Case cases[] = {
        {R"({"capacity_sectors": 100, "x": 1})", "drive: unknown key \"x\""},
        {R"({"model": "M"})", "drive: \"capacity_sectors\" is missing"},
        {R"({"capacity_sectors": -1})",
         "drive: \"capacity_sectors\" must be a whole number from 0 to 281474976710655"},
        {R"({"capacity_sectors": 100, "model": 5})", "drive: \"model\" must be a string"},
        {R"({"capacity_sectors": 100, "wwn": "12"})", "drive: \"wwn\" must be 16 hex digits"},
        {R"({"capacity_sectors": 100, "firmware": "123456789"})",
         "drive: \"firmware\" must be at most 8 characters"},
        {R"({"capacity_sectors": 1073741824, "lba48": false})",
         "drive: a drive without \"lba48\" holds at most 268435455 sectors"},
        {R"({"capacity_sectors": 100, "identify": "00ff"})",
         "drive: \"identify\" is neither 1024 hex digits nor a readable file: 00ff"},
        {R"({"capacity_sectors": 100, "security": {"lock": true}})", "drive.security: unknown key \"lock\""},
        {R"({"capacity_sectors": 100, "security": {"locked": true}})",
         "drive.security: \"locked\" needs \"enabled\""},
        {R"({"capacity_sectors": 100, "attributes": [{"id": 0}]})",
         "drive.attributes[0]: \"id\" must not be 0"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"route": "usb", "win32_error": 5}]}})",
         "drive.faults.commands[0]: \"route\" must be one of"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"command": 236}]}})",
         "drive.faults.commands[0]: needs one of"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"win32_error": 5, "no_data": true}]}})",
         "drive.faults.commands[0]: takes only one of"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"lost_completion": {}}]}})",
         "drive.faults.commands[0].lost_completion: takes one of"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"lost_completion": {"timeout": false}}]}})",
         "drive.faults.commands[0].lost_completion: \"timeout\" can only be true"},
        {R"({"capacity_sectors": 100,
             "faults": {"commands": [{"lost_completion": {"timeout": true, "win32_error": 5}}]}})",
         "drive.faults.commands[0].lost_completion: takes one of"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"lost_completion": {"sense": {"asc": 1}}}]}})",
         "drive.faults.commands[0].lost_completion.sense: \"key\" is missing"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"lost_completion": "timeout"}]}})",
         "drive.faults.commands[0].lost_completion: must be an object"},
        {R"({"capacity_sectors": 100,
             "faults": {"commands": [{"win32_error": 5, "lost_completion": {"timeout": true}}]}})",
         "drive.faults.commands[0]: takes only one of"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"no_data": true, "short_by": 4}]}})",
         "drive.faults.commands[0]: takes only one of"},
        {R"({"capacity_sectors": 100, "faults": {"commands": [{"short_by": 0}]}})",
         "drive.faults.commands[0]: \"short_by\" must be at least 1"},
        {R"({"capacity_sectors": 100, "faults": {"unreadable": [{"count": 2}]}})",
         "drive.faults.unreadable[0]: \"first\" is missing"},
        {R"({"capacity_sectors": 100, "logical_sector_bytes": 1024})",
         "drive: \"logical_sector_bytes\" must be 512 or 4096"},
        {R"({"capacity_sectors": 100, "logical_sector_bytes": "4096"})",
         "drive: \"logical_sector_bytes\" must be 512 or 4096"},
        {R"({"capacity_sectors": 100, "logical_sector_bytes": 4096.5})",
         "drive: \"logical_sector_bytes\" must be 512 or 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        try {
            Drive::FromJson(json::parse(c.description));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Only the start of the message is compared, so texts such as "must be one of" or
            // "takes one of" may go on to list the choices.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        }
    }
}

TEST(DriveModelTest, DescriptionBuildsTheDriveItNames) {
    IdentifyData verbatim;
    verbatim.SetText(27, 20, "HEX MODEL");
    std::string hex;
    // Writes the sector as 1024 hex digits with a space after each byte. The description accepts
    // this, as the model read back below shows, so spaces between digit pairs are allowed.
    for (std::uint8_t b : verbatim.Bytes()) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
        hex += ' ';
    }
    json description = json::parse(R"({
        "capacity_sectors": 4096,
        "attributes": [{"id": 9, "flags": 50, "raw": 1234}, {"id": 5, "current": 90, "threshold": 10}],
        "security": {"enabled": true, "locked": true, "user_password": "secret"},
        "sense_format": "fixed",
        "faults": {
            "unreadable": [{"first": 10, "count": 2}],
            "commands": [{"route": "ata-direct", "command": 231, "times": 1, "ata_error": 4},
                         {"command": 176, "feature": 208, "times": 1, "short_by": 12}]
        }
    })");
    description["identify"] = hex;
    auto drive = Drive::FromJson(description);
    EXPECT_EQ(drive->SectorCount(), 4096u);
    EXPECT_EQ(Trimmed(drive->Identify().Text(27, 20)), "HEX MODEL");
    EXPECT_TRUE(drive->SecurityLocked());
    // With both enabled and locked in the description, word 128 has its low three bits all set.
    EXPECT_EQ(drive->Identify().Word(128) & 0x0007, 0x0007);
    EXPECT_EQ(drive->SatSenseFormat(), sim::SenseFormat::Fixed);
    // SMART data entries are 12 bytes each from byte 2. The raw value starts at entry offset 5,
    // low byte first, so 1234 sits in bytes 7-8. The second attribute starts at byte 14, and its
    // threshold is the byte after its id in the thresholds sector.
    const sim::SmartSector values = drive->SmartValues();
    EXPECT_EQ(values[2], 9);
    EXPECT_EQ(values[2 + 5] | values[2 + 6] << 8, 1234);
    EXPECT_EQ(values[14], 5);
    EXPECT_EQ(drive->SmartThresholds()[15], 10);
    // The fault on command 231 (0xE7) over route ata-direct, with times 1, aborts only the first
    // send. The second completes.
    EXPECT_TRUE(Aborted(Send(*drive, NonData(0xE7))));
    EXPECT_TRUE(Ok(Send(*drive, NonData(0xE7))));
    // The fault on command 176 with feature 208 (0xB0 with 0xD0) matches what Smart(0xD0, true)
    // sends. It is cut short by 12 bytes once, so 500 bytes move and then the full 512.
    EXPECT_EQ(Send(*drive, Smart(0xD0, true)).moved, 500u);
    EXPECT_EQ(Send(*drive, Smart(0xD0, true)).moved, 512u);
    std::vector<std::uint8_t> sector(512);
    // unreadable {first 10, count 2} covers sectors 10 and 11. Raw reads through Sectors() meet it
    // too, not only commands.
    EXPECT_EQ(drive->Sectors().Read(11, sector), sim::MediumError::Unreadable);
}

TEST(DriveModelTest, DescriptionNamesHowACompletionIsLost) {
    // ParseDriveSetup yields the setup before any drive exists, so the fault list can be checked
    // field by field.
    const DriveSetup setup = sim::ParseDriveSetup(json::parse(R"({
        "capacity_sectors": 100,
        "faults": {"commands": [
            {"command": 241, "times": 2, "lost_completion": {"timeout": true}},
            {"command": 246, "lost_completion": {"win32_error": 1117}},
            {"route": "scsi", "command": 244, "lost_completion": {"sense": {"key": 11, "asc": 71}}, "delay_ms": 5}
        ]}
    })"));
    using Loss = sim::CommandFault::Loss;
    ASSERT_EQ(setup.faults.size(), 3u);
    for (const sim::CommandFault& f : setup.faults) {
        EXPECT_EQ(f.effect, sim::CommandFault::Effect::LostCompletion);
    }
    // timeout maps to TimeOut, win32_error to CallError carrying 1117, and sense to BridgeError.
    // The sense code's third field is left 0 when not given.
    EXPECT_EQ(setup.faults[0].loss, Loss::TimeOut);
    EXPECT_EQ(setup.faults[0].command, 0xF1);
    EXPECT_EQ(setup.faults[0].times, 2);
    EXPECT_EQ(setup.faults[1].loss, Loss::CallError);
    EXPECT_EQ(setup.faults[1].win32Error, 1117u);
    EXPECT_EQ(setup.faults[2].loss, Loss::BridgeError);
    EXPECT_EQ(setup.faults[2].sense, (sim::SenseCode{11, 71, 0}));
    EXPECT_EQ(setup.faults[2].route, sim::Route::Scsi);
    // delay_ms is kept as a platform duration.
    EXPECT_EQ(setup.faults[2].delay, platform::FromMilliseconds(5));

    auto drive = Drive::Create(setup);
    // 0xF1 matches the first fault, so the call fails with ERROR_SEM_TIMEOUT. The drive has still
    // carried the command out, since security is enabled afterwards: only the completion is lost.
    const Reply lost = Send(*drive, SecurityData(0xF1, "quorum"));
    EXPECT_FALSE(lost.ok);
    EXPECT_EQ(lost.error, ERROR_SEM_TIMEOUT);
    EXPECT_TRUE(drive->SecurityEnabled());
}

TEST(DriveModelTest, SmartSectorsAndCommands) {
    auto drive = Drive::Create(
        {.capacitySectors = 1000,
         .attributes = {{.id = 9, .flags = 0x32, .current = 99, .worst = 98, .raw = 0x123456789AULL},
                        {.id = 0xE8, .flags = 0x33, .current = 100, .threshold = 10}}});
    const Reply data = Send(*drive, Smart(0xD0, true));
    ASSERT_TRUE(Ok(data));
    // Bytes 2-13 are the first entry: id, the two flag bytes low first, current, worst, six raw
    // bytes low first (0x123456789A gives 9A 78 56 34 12 00), and a zero.
    const std::vector<std::uint8_t> entry(data.data.begin() + 2, data.data.begin() + 14);
    EXPECT_EQ(entry, (std::vector<std::uint8_t>{9, 0x32, 0, 99, 98, 0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(data.data[14], 0xE8);
    // Only two attributes are set, so the third entry slot, starting at byte 26, is empty.
    EXPECT_EQ(data.data[26], 0);
    // All 512 bytes of a SMART sector sum to zero modulo 256.
    EXPECT_EQ(std::accumulate(data.data.begin(), data.data.end(), 0u) % 256, 0u);

    const Reply thresholds = Send(*drive, Smart(0xD1, true));
    ASSERT_TRUE(Ok(thresholds));
    EXPECT_EQ(thresholds.data[14], 0xE8);
    // The thresholds sector repeats the id at the entry's start with the threshold in the
    // following byte. The first attribute had no threshold.
    EXPECT_EQ(thresholds.data[15], 10);
    EXPECT_EQ(std::accumulate(thresholds.data.begin(), thresholds.data.end(), 0u) % 256, 0u);

    EXPECT_TRUE(Ok(Send(*drive, Smart(0xD8, false))));
    const Reply status = Send(*drive, Smart(0xDA, false));
    EXPECT_TRUE(Ok(status));
    // Feature 0xDA answers in the returned registers. With these attributes it gives back 4Fh in
    // lbaMid and C2h in lbaHigh.
    EXPECT_EQ(status.current.lbaMid, 0x4F);
    EXPECT_EQ(status.current.lbaHigh, 0xC2);

    // Every SMART command is refused without the 4Fh/C2h key, and unknown SMART features are refused.
    for (std::uint8_t feature : {0xD0, 0xD1, 0xD8, 0xDA}) {
        // feature < 0xD8 picks a data-in command for 0xD0 and 0xD1 and a non-data one for 0xD8 and
        // 0xDA. Clearing lbaHigh alone spoils the key, and that is enough for the drive to refuse.
        Command keyless = Smart(feature, feature < 0xD8);
        keyless.current.lbaHigh = 0;
        EXPECT_TRUE(Aborted(Send(*drive, keyless))) << int{feature};
    }
    // 0xD4 is refused even though it carries the key.
    EXPECT_TRUE(Aborted(Send(*drive, Smart(0xD4, false))));
}

TEST(DriveModelTest, UnknownCommandsAbortUnlessTheExtensionAnswers) {
    auto drive = Drive::Create({.capacitySectors = 1000});
    Command vendor = NonData(0xFF);
    vendor.current.features = 0xFC;
    // With no handler set, command 0xFF with features 0xFC aborts.
    EXPECT_TRUE(Aborted(Send(*drive, vendor)));
    // Returning nullopt leaves the request to the drive, which aborts what it does not know, as
    // 0xE4 shows below. Returning an outcome answers it. This handler answers only 0xFF with
    // features 0xFC.
    drive->SetCommandHandler([](Drive&, const sim::AtaRequest& request) -> std::optional<sim::AtaOutcome> {
        if (request.current.command != 0xFF || request.current.features != 0xFC) {
            return std::nullopt;
        }
        return sim::CompletedOk(request);
    });
    EXPECT_TRUE(Ok(Send(*drive, vendor)));
    EXPECT_TRUE(Aborted(Send(*drive, NonData(0xE4))));
}

TEST(DriveModelTest, MediaCommandsShareTheSectorsOfRawIo) {
    // Each fault list names a range as {first, count}, here one sector each.
    DriveSetup setup{.capacitySectors = 1000};
    setup.unreadable = {{100, 1}};
    setup.unwritable = {{200, 1}};
    setup.corrupt = {{300, 1}};
    auto drive = Drive::Create(setup);
    std::vector<std::uint8_t> pattern(2 * 512);
    std::iota(pattern.begin(), pattern.end(), 0);

    // Dma takes write, 48-bit, LBA and count. The bytes written through the command are exactly
    // what the raw Sectors() read finds at 50 and 51.
    Command write = Dma(true, false, 50, 2);
    write.out = pattern;
    ASSERT_TRUE(Ok(Send(*drive, write)));
    std::vector<std::uint8_t> raw(2 * 512);
    ASSERT_EQ(drive->Sectors().Read(50, raw), sim::MediumError::None);
    EXPECT_EQ(raw, pattern);
    EXPECT_TRUE(Ok(Send(*drive, NonData(0xE7))));

    struct Case {
        const char* name;
        Command command;
        std::uint8_t status;
        std::uint8_t error;
        std::uint8_t lbaLow; // the LBA the drive names
    };
    Command writeBad = Dma(true, false, 199, 2);
    writeBad.out = pattern;
    // Reading 98-101 stops at unreadable sector 100 with error 0x40. Writing 199-200 fails at 200
    // with status 0x61 and error 0x04. Reading 999-1000 on a 1000-sector drive fails with error
    // 0x10, naming 999, whose low byte is 999 & 0xFF = 0xE7. Two sectors with room for only 512
    // bytes are refused with LBA 0.
    const Case cases[] = {
        {"unreadable", Dma(false, false, 98, 4), 0x51, 0x40, 100},
        {"unwritable", writeBad, 0x61, 0x04, 200},
        {"beyond the end", Dma(false, true, 999, 2), 0x51, 0x10, 999 & 0xFF},
        {"read without room for the data",
         [] {
             Command c = Dma(false, false, 0, 2);
             c.length = 512;
             return c;
         }(),
         0x51, 0x04, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = Send(*drive, c.command);
        // Each case is an answered command: the call succeeds and the failure shows only in the
        // registers.
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.current.status(), c.status);
        EXPECT_EQ(r.current.error(), c.error);
        EXPECT_EQ(r.current.lbaLow, c.lbaLow);
    }
    std::vector<std::uint8_t> clean(512, 0x11);
    // The raw write to corrupt sector 300 succeeds, yet a read through a command returns different
    // bytes. So the corruption shows on command reads even after a clean raw write.
    ASSERT_EQ(drive->Sectors().Write(300, clean), sim::MediumError::None);
    const Reply corrupt = Send(*drive, Dma(false, false, 300, 1));
    EXPECT_TRUE(Ok(corrupt));
    EXPECT_NE(corrupt.data, clean);
}

TEST(DriveModelTest, AFourKilobyteSectorDriveCountsItsSectorsInEveryMediaCommand) {
    auto drive = Drive::Create({.capacitySectors = 1000, .logicalSectorBytes = 4096});
    EXPECT_EQ(drive->SectorBytes(), 4096u);
    EXPECT_EQ(drive->SectorCount(), 1000u);
    const IdentifyData id = drive->Identify();
    EXPECT_EQ(id.Word(106), 0x5000); // valid, logical sector longer than 256 words
    // Words 117-118 give the logical sector length in words, low word first: 2048 words is 4096
    // bytes.
    EXPECT_EQ(id.Word(117) | id.Word(118) << 16, 2048);
    EXPECT_EQ(id.MaxLba48(), 1000u);
    EXPECT_TRUE(id.ChecksumValid());

    std::vector<std::uint8_t> pattern(2 * 4096);
    std::iota(pattern.begin(), pattern.end(), 0);
    // Dma sizes its buffer at 512 bytes per sector, so on this drive length must be set to count ×
    // 4096, here 8192.
    Command write = Dma(true, true, 50, 2);
    write.length = static_cast<std::uint32_t>(pattern.size());
    write.out = pattern;
    const Reply written = Send(*drive, write);
    ASSERT_TRUE(Ok(written));
    EXPECT_EQ(written.moved, pattern.size());
    std::vector<std::uint8_t> raw(pattern.size());
    ASSERT_EQ(drive->Sectors().Read(50, raw), sim::MediumError::None);
    EXPECT_EQ(raw, pattern);

    // Sector 51 is the second one written, so the read returns the pattern's last 4096 bytes.
    Command read = Dma(false, false, 51, 1);
    read.length = 4096;
    const Reply back = Send(*drive, read);
    ASSERT_TRUE(Ok(back));
    EXPECT_EQ(std::vector<std::uint8_t>(back.data.begin(), back.data.begin() + 4096),
              std::vector<std::uint8_t>(pattern.begin() + 4096, pattern.end()));
    // Room for one 512-byte block is no room for a sector; the last sectors end where the drive does.
    EXPECT_TRUE(Aborted(Send(*drive, Dma(false, false, 51, 1))));
    // Even with room for both sectors, 999 plus two passes the end of a 1000-sector drive: error
    // 0x10.
    Command pastTheEnd = Dma(false, true, 999, 2);
    pastTheEnd.length = 2 * 4096;
    EXPECT_EQ(Send(*drive, pastTheEnd).current.error(), 0x10);
    // IDENTIFY and SMART stay 512-byte blocks.
    EXPECT_EQ(Send(*drive, Identify()).moved, 512u);

    // A verbatim sector that says 4096 makes such a drive; the description's own size wins over it.
    auto verbatim = Drive::Create({.identify = id.Bytes()});
    EXPECT_EQ(verbatim->SectorBytes(), 4096u);
    EXPECT_EQ(verbatim->Identify().Bytes(), id.Bytes());
    // An explicit 512 overrides the sector. Word 106 is rewritten to 0x4000, word 117 is cleared
    // and the checksum is recomputed.
    auto told = Drive::Create({.logicalSectorBytes = 512, .identify = id.Bytes()});
    EXPECT_EQ(told->SectorBytes(), 512u);
    EXPECT_EQ(told->Identify().Word(106), 0x4000);
    EXPECT_EQ(told->Identify().Word(117), 0);
    EXPECT_TRUE(told->Identify().ChecksumValid());
}

TEST(DriveModelTest, SizesFromAnIdentifySectorAreHeldToTheDescriptionsBounds) {
    struct Case {
        const char* name;
        std::uint64_t sectors; // words 100-103
        std::uint16_t word106;
        std::uint32_t words; // 117-118
        std::string refusal; // empty: taken
    };
    // The largest 48-bit count, 2^48 - 1, is taken. 0x00F9000000000000 and 2^50 exceed it and are
    // refused. 500 words is 1000 bytes and 0xFFFFFFFF words is 8589934590 bytes, so both sizes are
    // refused. Refusals are compared in full.
    const Case cases[] = {
        {"the largest 48-bit count", (std::uint64_t{1} << 48) - 1, 0x5000, 2048, ""},
        {"about 7e16 sectors", 0x00F9000000000000ULL, 0x4000, 0,
         "drive: the IDENTIFY sector gives 70087269200953344 sectors, more than the 281474976710655 a drive "
         "may hold; set \"capacity_sectors\""},
        {"2^50 sectors", std::uint64_t{1} << 50, 0x4000, 0,
         "drive: the IDENTIFY sector gives 1125899906842624 sectors, more than the 281474976710655 a drive "
         "may "
         "hold; set \"capacity_sectors\""},
        {"a logical sector of 1000 bytes", 1000, 0x5000, 500,
         "drive: the IDENTIFY sector gives logical sectors of 1000 bytes (words 106, 117-118), not 512 or "
         "4096; "
         "set \"logical_sector_bytes\""},
        {"a logical sector of 8 GiB", 1000, 0x5000, 0xFFFFFFFF,
         "drive: the IDENTIFY sector gives logical sectors of 8589934590 bytes (words 106, 117-118), not 512 "
         "or "
         "4096; set \"logical_sector_bytes\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdentifyData id;
        // Bit 10 of word 83 makes the drive read its size from words 100-103.
        id.SetBit(83, 10, true);
        // Splits the count into four 16-bit words, lowest in word 100. For example, 2^48 - 1 gives
        // 0xFFFF in words 100-102 and 0 in word 103.
        for (unsigned i = 0; i < 4; ++i) {
            id.SetWord(100 + i, static_cast<std::uint16_t>(c.sectors >> (16 * i)));
        }
        id.SetWord(106, c.word106);
        id.SetWord(117, static_cast<std::uint16_t>(c.words));
        id.SetWord(118, static_cast<std::uint16_t>(c.words >> 16));
        try {
            auto drive = Drive::Create({.identify = id.Bytes()});
            EXPECT_EQ(c.refusal, "") << "taken";
            EXPECT_EQ(drive->SectorCount(), c.sectors);
            // The whole medium, about 2^60 bytes, has its room in the sparse memory file.
            std::vector<std::uint8_t> last(drive->SectorBytes(), 0x5A);
            // Writing the very last sector shows that the whole range is addressable.
            EXPECT_EQ(drive->Sectors().Write(c.sectors - 1, last), sim::MediumError::None);
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
    // A setup filled in directly is held to the same bound.
    EXPECT_THROW(Drive::Create({.capacitySectors = std::uint64_t{1} << 48}), std::invalid_argument);
}

TEST(DriveModelTest, FortyEightBitCommandsNeedTheFeature) {
    auto drive = Drive::Create({.capacitySectors = 1000, .lba48 = false});
    EXPECT_FALSE(drive->Identify().Bit(83, 10));
    EXPECT_EQ(drive->Identify().MaxLba48(), 0u);
    // Without the feature, a 48-bit DMA read is aborted while the 28-bit one at the same sector
    // completes.
    EXPECT_TRUE(Aborted(Send(*drive, Dma(false, true, 0, 1))));
    EXPECT_TRUE(Ok(Send(*drive, Dma(false, false, 0, 1))));
}

// The security feature set as the secure erase drives it, and how it fails.
class SecurityTest : public ::testing::Test {
protected:
    // Each test gets a fresh drive from this initializer. Erase minutes 6 and 20 are what
    // EraseUnitErasesTheMediumInItsModelledTime times.
    std::shared_ptr<Drive> drive =
        Drive::Create({.capacitySectors = 4096, .eraseMinutesNormal = 6, .eraseMinutesEnhanced = 20});

    // control goes into the security data. These tests use bit 0 for the master password, bit 1
    // for enhanced erase and bit 8 for maximum level.
    Reply SetPassword(std::string_view pw, std::uint16_t control = 0) {
        return Send(*drive, SecurityData(0xF1, pw, control));
    }
    Reply Prepare() { return Send(*drive, NonData(0xF3)); }
    Reply Erase(std::string_view pw, std::uint16_t control = 0) {
        return Send(*drive, SecurityData(0xF4, pw, control));
    }
    Reply Unlock(std::string_view pw, std::uint16_t control = 0) {
        return Send(*drive, SecurityData(0xF2, pw, control));
    }
    Reply Disable(std::string_view pw, std::uint16_t control = 0) {
        return Send(*drive, SecurityData(0xF6, pw, control));
    }
    // Reads word 128 through an IDENTIFY command, bytes 256 and 257 low first. Being a command, it
    // would also come between an ERASE PREPARE and an ERASE UNIT, so tests do not call it there.
    std::uint16_t Word128() {
        const Reply r = Send(*drive, Identify());
        return static_cast<std::uint16_t>(r.data[256] | r.data[257] << 8);
    }
    // Stores sector 7, so StoredSectors is 1 until an erase succeeds.
    void WriteSomething() {
        std::vector<std::uint8_t> data(512, 0x77);
        ASSERT_EQ(drive->Sectors().Write(7, data), sim::MediumError::None);
    }
};

TEST_F(SecurityTest, FailedEraseLeavesTheDriveEnabledAndLockedAfterAPowerCycle) {
    WriteSomething();
    ASSERT_TRUE(Ok(SetPassword("quorum")));
    EXPECT_EQ(Word128(), 0x0023);
    const IdentifyData id = drive->Identify();
    EXPECT_TRUE(id.Bit(85, 1));
    EXPECT_TRUE(id.ChecksumValid());

    // ERASE UNIT is refused without an ERASE PREPARE right before it. Each later attempt starts
    // from a fresh prepare: one fails on a wrong password, one because IDENTIFY came between.
    EXPECT_TRUE(Aborted(Erase("quorum"))) << "ERASE UNIT without ERASE PREPARE";
    ASSERT_TRUE(Ok(Prepare()));
    EXPECT_TRUE(Aborted(Erase("wrong")));
    ASSERT_TRUE(Ok(Prepare()));
    EXPECT_TRUE(Ok(Send(*drive, Identify())));
    EXPECT_TRUE(Aborted(Erase("quorum"))) << "another command came between";
    // None of the refused erases touched the medium or security.
    EXPECT_EQ(drive->Sectors().StoredSectors(), 1u);
    EXPECT_TRUE(drive->SecurityEnabled());

    // A power cycle with security enabled locks the drive: 0x0027 is 0x0023 plus bit 2. The media
    // read and a new password are refused, while SMART data is still served.
    drive->PowerCycle();
    EXPECT_TRUE(drive->SecurityLocked());
    EXPECT_FALSE(drive->MediaAccessAllowed());
    EXPECT_EQ(Word128(), 0x0027);
    EXPECT_TRUE(Aborted(Send(*drive, Dma(false, false, 7, 1))));
    EXPECT_TRUE(Aborted(SetPassword("other")));
    EXPECT_TRUE(Ok(Send(*drive, Smart(0xD0, true))));

    EXPECT_TRUE(Aborted(Unlock("wrong")));
    ASSERT_TRUE(Ok(Unlock("quorum")));
    EXPECT_FALSE(drive->SecurityLocked());
    EXPECT_TRUE(Ok(Send(*drive, Dma(false, false, 7, 1))));
    // DISABLE with the user password returns word 128 to 0x0021, so the next power cycle leaves
    // the drive unlocked.
    ASSERT_TRUE(Ok(Disable("quorum")));
    EXPECT_EQ(Word128(), 0x0021);
    drive->PowerCycle();
    EXPECT_FALSE(drive->SecurityLocked());
}

TEST_F(SecurityTest, EraseUnitErasesTheMediumInItsModelledTime) {
    WriteSomething();
    ASSERT_TRUE(Ok(SetPassword("quorum")));
    ASSERT_TRUE(Ok(Prepare()));
    // The clock is expected to move by exactly the modelled time, 6 minutes for a normal erase. A
    // successful erase empties the medium and disables security.
    const platform::Nanos before = platform::Now();
    ASSERT_TRUE(Ok(Erase("quorum")));
    EXPECT_EQ(platform::Now() - before, platform::FromSeconds(6 * 60));
    EXPECT_EQ(drive->Sectors().StoredSectors(), 0u);
    EXPECT_FALSE(drive->SecurityEnabled());
    EXPECT_EQ(Word128(), 0x0021);

    // Enhanced erase (control bit 1) takes word 90's time.
    ASSERT_TRUE(Ok(SetPassword("quorum")));
    ASSERT_TRUE(Ok(Prepare()));
    const platform::Nanos start = platform::Now();
    ASSERT_TRUE(Ok(Erase("quorum", 0x0002)));
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(20 * 60));
}

TEST_F(SecurityTest, FrozenDriveRefusesUntilPowerCycle) {
    // 0xF5 freezes the drive: 0x0029 is 0x0021 plus bit 3. Password, prepare and erase are all
    // refused until a power cycle clears it.
    ASSERT_TRUE(Ok(Send(*drive, NonData(0xF5))));
    EXPECT_EQ(Word128(), 0x0029);
    EXPECT_TRUE(Aborted(SetPassword("quorum")));
    EXPECT_TRUE(Aborted(Prepare()));
    EXPECT_TRUE(Aborted(Erase("quorum")));
    drive->PowerCycle();
    EXPECT_EQ(Word128(), 0x0021);
    EXPECT_TRUE(Ok(SetPassword("quorum")));
    // Frozen with security enabled: nothing that could lead to an erase gets through either.
    ASSERT_TRUE(Ok(Send(*drive, NonData(0xF5))));
    EXPECT_TRUE(Aborted(Prepare()));
    EXPECT_TRUE(Aborted(Erase("quorum")));
    EXPECT_TRUE(drive->SecurityEnabled());
}

// An ERASE UNIT that the drive ends with an error spends its ERASE PREPARE, like one it refuses itself:
// the next ERASE UNIT needs a new ERASE PREPARE.
TEST_F(SecurityTest, AFailedEraseUnitNeedsANewErasePrepare) {
    WriteSomething();
    ASSERT_TRUE(Ok(SetPassword("quorum")));
    ASSERT_TRUE(Ok(Prepare()));
    // The fault aborts the next 0xF4 once. The drive then counts the prepare as spent, so the
    // second Erase is refused by the drive itself and the stored sector stays.
    drive->AddFault(sim::CommandFault{}.ForCommand(0xF4).Times(1).AtaFailure(sim::kErrorAbort));
    EXPECT_TRUE(Aborted(Erase("quorum")));
    EXPECT_TRUE(Aborted(Erase("quorum"))) << "ERASE UNIT again without ERASE PREPARE";
    EXPECT_EQ(drive->Sectors().StoredSectors(), 1u);
    EXPECT_TRUE(drive->SecurityEnabled());
    ASSERT_TRUE(Ok(Prepare()));
    EXPECT_TRUE(Ok(Erase("quorum")));
    EXPECT_EQ(drive->Sectors().StoredSectors(), 0u);
}

TEST_F(SecurityTest, FiveWrongPasswordsUseUpTheAttemptsUntilPowerCycle) {
    ASSERT_TRUE(Ok(SetPassword("quorum")));
    drive->PowerCycle();
    // After five wrong unlocks, bit 4 (0x0010) is set and even the right password is refused. A
    // power cycle resets the count.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Aborted(Unlock("wrong")));
    }
    EXPECT_EQ(Word128() & 0x0010, 0x0010);
    EXPECT_TRUE(Aborted(Unlock("quorum")));
    drive->PowerCycle();
    EXPECT_EQ(Word128() & 0x0010, 0);
    EXPECT_TRUE(Ok(Unlock("quorum")));
}

TEST_F(SecurityTest, MasterPasswordAtMaximumLevelErasesButDoesNotUnlock) {
    // Control 0x0001 sets the master password without enabling security. The user password with
    // 0x0100 enables it at maximum level: 0x0123 is 0x0023 plus bit 8. At that level the master
    // password may erase but not unlock.
    ASSERT_TRUE(Ok(SetPassword("master", 0x0001)));
    EXPECT_FALSE(drive->SecurityEnabled());
    ASSERT_TRUE(Ok(SetPassword("user", 0x0100)));
    EXPECT_EQ(Word128(), 0x0123);
    drive->PowerCycle();
    EXPECT_TRUE(Aborted(Unlock("master", 0x0001)));
    ASSERT_TRUE(Ok(Prepare()));
    ASSERT_TRUE(Ok(Erase("master", 0x0001)));
    EXPECT_FALSE(drive->SecurityLocked());
    EXPECT_EQ(Word128(), 0x0021);
}

TEST(DriveModelSecurityStart, VerbatimSectorGivesTheInitialState) {
    IdentifyData frozen;
    // Word 60 gives a 28-bit size of 100 sectors. 0x0029 in word 128 starts the drive frozen. No
    // setup field is set, so the sector comes back exactly as given.
    frozen.SetWord(60, 100);
    frozen.SetWord(128, 0x0029);
    auto drive = Drive::Create({.identify = frozen.Bytes()});
    EXPECT_TRUE(drive->SecurityFrozen());
    EXPECT_TRUE(Aborted(Send(*drive, SecurityData(0xF1, "pw"))));
    EXPECT_EQ(drive->Identify().Bytes(), frozen.Bytes());
}

} // namespace
