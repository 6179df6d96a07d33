// Identify: the IDENTIFY DEVICE data of real and made-up drives read through every route and decoded
// into the record, the lines it writes, and its open and command retries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "AtaTestBench.h"
#include "disk/AnsiString.h"
#include "disk/decode/IdentifySector.h"
#include "platform/Clock.h"
#include "sim/IdentifyData.h"

namespace {

using namespace atabench;
using sim::CommandFault;
using sim::IdentifyData;

// Runs DiskDevice::Identify on one route and returns its result code, so that each test states
// only the route, the path and the record. The route's fields choose the buffered, cmd-ide,
// OS-type, SAT and LSI arguments. The timeout is 60 and the other numeric arguments are zero. The
// path defaults to kDrivePath, which the built-in machine answers.
std::uint8_t IdentifyOver(DiskDevice& device, MessageList& messages, const RouteCase& route,
                          _IDENTIFY& record, const std::string& path = kDrivePath) {
    // Both 8-byte register arrays start zeroed so that no stack leftovers reach Identify.
    std::uint8_t previous[8] = {};
    std::uint8_t current[8] = {};
    SCSI_ADDRESS address = ScsiAddress();
    return device.Identify(path, &messages, previous, current, 0, 0, 0, 60, route.buffered, route.viaCmdIde,
                           0, &address, 0, static_cast<int>(route.osType), route.viaSat, route.viaLsi, 0, 0,
                           &record);
}

// Decodes the simulator's sector directly, with no device or route between them. The fixed-extent
// span ties the decoder's input to exactly one IdentifySectorBytes sector.
_IDENTIFY Decode(const IdentifyData& data) {
    return DecodeIdentifySector(std::span<const std::uint8_t, IdentifySectorBytes>(data.Bytes()));
}

// ---------------------------------------------------------------------------------------------
// Real drives' sectors, behind every kind of controller and bridge
// ---------------------------------------------------------------------------------------------
struct Fixture {
    // The fixture folder's name, used for sorting, for traces and for the prefix checks on
    // serial-less drives.
    std::string name;
    sim::Sector512 identify{};
    // The expected values parsed from reference.json; ExpectMatchesReference reads its keys with
    // at(), so a missing key throws.
    nlohmann::json reference;
};

// Gathers every subfolder of QUORVANE_FIXTURES that holds both identify.bin and reference.json. A
// missing folder gives an empty list, which the test turns into a skip.
std::vector<Fixture> LoadFixtures() {
    namespace fs = std::filesystem;
    std::vector<Fixture> fixtures;
    const fs::path folder = QUORVANE_FIXTURES;
    if (!fs::is_directory(folder)) {
        return fixtures;
    }
    // directory_iterator gives no fixed order, so the list is sorted by name before it is
    // returned.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path identify = entry.path() / "identify.bin";
        const fs::path reference = entry.path() / "reference.json";
        // A folder missing either file is skipped silently rather than failed.
        if (!fs::is_regular_file(identify) || !fs::is_regular_file(reference)) {
            continue;
        }
        Fixture f;
        f.name = entry.path().filename().string();
        std::ifstream bytes(identify, std::ios::binary);
        bytes.read(reinterpret_cast<char*>(f.identify.data()),
                   static_cast<std::streamsize>(f.identify.size()));
        // Only a short file fails this check; a longer one still reads just its first 512 bytes
        // and is accepted.
        if (bytes.gcount() != static_cast<std::streamsize>(f.identify.size())) {
            ADD_FAILURE() << identify << " is not a 512-byte sector";
            continue;
        }
        // nlohmann::json::parse throws on malformed JSON, which ends the test instead of skipping
        // the fixture.
        f.reference = nlohmann::json::parse(std::ifstream(reference));
        fixtures.push_back(std::move(f));
    }
    // Sorting by name gives every run the same fixture order and therefore the same trace order.
    std::sort(fixtures.begin(), fixtures.end(),
              [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
    return fixtures;
}

// The < 0x80 bound keeps out high bytes that a locale's isalnum might accept, so only ASCII
// letters and digits count.
bool LetterOrDigit(std::uint8_t byte) {
    return std::isalnum(byte) != 0 && byte < 0x80;
}

// Checks one decode against the fixture's reference. The model and firmware are compared trimmed,
// but the model must still keep its full 40 characters.
void ExpectMatchesReference(const _IDENTIFY& id, const Fixture& f) {
    const nlohmann::json& ref = f.reference;
    EXPECT_EQ(id.Valid, 1);
    EXPECT_EQ(Trim(id.ModelNumber), ref.at("model").get<std::string>());
    EXPECT_EQ(id.ModelNumber.size(), 40u);
    EXPECT_EQ(Trim(id.FirmwareRevision), ref.at("firmware").get<std::string>());
    // The serial is read only when its second and fourth characters are letters or digits.
    if (LetterOrDigit(f.identify[20]) && LetterOrDigit(f.identify[22])) {
        EXPECT_EQ(id.SerialNumber.size(), 20u);
        EXPECT_EQ(Trim(id.SerialNumber), ref.at("serial").get<std::string>());
    } else {
        EXPECT_EQ(id.SerialNumber, "");
    }
    // The reference's user capacity is checked against MaxLba48 when 48-bit commands are supported
    // and against MaxLba28 otherwise.
    const bool lba48 = ref.at("lba48_supported").get<bool>();
    EXPECT_EQ(id.Lba48Supported, lba48 ? 1 : 0);
    EXPECT_EQ(lba48 ? id.MaxLba48 : id.MaxLba28, ref.at("user_capacity_sectors").get<std::uint64_t>());
    // The security flags are bits 0 to 4 and bit 8 of word 128, each compared as a 0/1 value.
    const auto word128 = ref.at("security_word_128").get<unsigned>();
    EXPECT_EQ(id.SecuritySupported, word128 & 1u);
    EXPECT_EQ(id.SecurityEnabled, word128 >> 1 & 1u);
    EXPECT_EQ(id.SecurityLocked, word128 >> 2 & 1u);
    EXPECT_EQ(id.SecurityFrozen, word128 >> 3 & 1u);
    EXPECT_EQ(id.SecurityCountExpired, word128 >> 4 & 1u);
    EXPECT_EQ(id.SecurityLevelMaximum, word128 >> 8 & 1u);
    // Only a nominal rotation value of exactly 1 marks the drive as non-rotating; the flags test
    // later shows that 7200 does not.
    EXPECT_EQ(id.NonRotating, ref.at("nominal_rotation_word_217").get<unsigned>() == 1 ? 1 : 0);
}

// Compares the decoded fields one by one. Fields left out here, such as LogicalSectorBytes, are
// not compared across routes.
bool SameDecode(const _IDENTIFY& a, const _IDENTIFY& b) {
    return a.Valid == b.Valid && a.SerialNumber == b.SerialNumber &&
           a.FirmwareRevision == b.FirmwareRevision && a.ModelNumber == b.ModelNumber &&
           a.VendorId == b.VendorId && a.ProductId == b.ProductId && a.WorldWideName == b.WorldWideName &&
           a.AdditionalProductId == b.AdditionalProductId && a.MaxLba28 == b.MaxLba28 &&
           a.MaxLba48 == b.MaxLba48 && a.SecurityFeatureSupported == b.SecurityFeatureSupported &&
           a.SecuritySupported == b.SecuritySupported &&
           a.SecurityFeatureEnabled == b.SecurityFeatureEnabled && a.SecurityEnabled == b.SecurityEnabled &&
           a.SecurityLocked == b.SecurityLocked && a.SecurityFrozen == b.SecurityFrozen &&
           a.SecurityCountExpired == b.SecurityCountExpired &&
           a.SecurityLevelMaximum == b.SecurityLevelMaximum && a.Lba48Supported == b.Lba48Supported &&
           a.CapacityGB == b.CapacityGB && a.NonRotating == b.NonRotating;
}

// Installs each real sector behind eight route and controller pairs. Every pair must pass, must
// match the reference, and must decode exactly as the first pair did.
TEST(Identify, RealDrivesDecodeAlikeOnEveryRoute) {
    const std::vector<Fixture> fixtures = LoadFixtures();
    if (fixtures.empty()) {
        GTEST_SKIP() << "no drive fixtures in " << QUORVANE_FIXTURES;
    }
    struct Place {
        const char* route;
        sim::Attachment attachment;
    };
    // ata-direct appears twice, once on AHCI and once behind the Intel RAID attachment, so the
    // same request is tried on two controllers.
    const Place places[] = {
        {"ata-direct", sim::Attachment::Ahci},
        {"ata", sim::Attachment::Ahci},
        {"ide", sim::Attachment::Ahci},
        {"ata-direct", sim::Attachment::IntelRaid},
        {"scsi-direct", sim::Attachment::UsbBridge},
        {"scsi", sim::Attachment::UsbBridge},
        {"lsi", sim::Attachment::LsiRaid},
        {"cmd-ide", sim::Attachment::ScsiAdapter},
    };
    for (const Fixture& f : fixtures) {
        // Holds the first route's decode as the baseline that every later route must match.
        std::optional<_IDENTIFY> first;
        for (const Place& place : places) {
            SCOPED_TRACE(f.name + " on " + place.route + " behind " +
                         std::string(sim::AttachmentName(place.attachment)));
            InstallDrive(place.attachment, sim::DriveSetup{.identify = f.identify});
            // A fresh device and message list for each route keep state from one route out of the
            // next.
            DiskDevice device("");
            MessageList messages;
            _IDENTIFY record;
            // ASSERT_EQ returns from the whole test, so a failure here also stops the fixtures
            // that follow.
            ASSERT_EQ(IdentifyOver(device, messages, RouteNamed(place.route), record), ResultPass);
            ExpectMatchesReference(record, f);
            EXPECT_EQ(device.GetModelName(), record.ModelNumber);
            EXPECT_EQ(device.GetFirmwareRevision(), record.FirmwareRevision);
            if (!first) {
                first = record;
            } else {
                EXPECT_TRUE(SameDecode(*first, record));
            }
        }
    }
    // The drives whose serial is right-aligned behind blanks give no serial.
    for (const Fixture& f : fixtures) {
        // rfind(prefix, 0) == 0 is a starts-with test on the fixture name.
        if (f.name.rfind("Hitachi", 0) == 0 || f.name.rfind("ST9100821AS", 0) == 0 ||
            f.name.rfind("WDC", 0) == 0) {
            // Checks the raw sectors themselves, so the empty-serial branch of
            // ExpectMatchesReference is really exercised by these drives.
            EXPECT_FALSE(LetterOrDigit(f.identify[20]) && LetterOrDigit(f.identify[22])) << f.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The decode of made-up sectors
// ---------------------------------------------------------------------------------------------
TEST(Identify, SerialIsReadOnlyWhenItsSecondAndFourthCharactersAreLettersOrDigits) {
    struct Case {
        std::string serial;
        std::string expected;
    };
    // SetText(10, 10, …) fills words 10 to 19, and the serial is padded with blanks to 20
    // characters. For example, " 1 2345" has 1 and 2 as its second and fourth characters, so it is
    // read with its leading blank kept. "1 2345" has a blank second character, so it gives "". The
    // bytes 0x01 and 0x7F, which come after the checked characters, turn into '?'.
    const Case cases[] = {
        {"A1B2C3", "A1B2C3              "},
        {"zx9q-0001", "zx9q-0001           "},
        {" 1 2345", " 1 2345             "},
        {"1 2345", ""},
        {"A-B2C3", ""},
        {"ABC 3", ""},
        {std::string("A\0B2C3", 6), ""},
        {std::string("A1B2\x01\x7F", 6), "A1B2??              "},
        {"12345678901234567890", "12345678901234567890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        IdentifyData data;
        data.SetText(10, 10, c.serial);
        EXPECT_EQ(Decode(data).SerialNumber, c.expected);
    }
}

TEST(Identify, ModelSplitsIntoVendorAndProductAtItsFirstBlank) {
    struct Case {
        std::string model;
        std::string vendor;
        std::string product;
    };
    // A model padded with blanks, such as "Single", splits at the first padding blank and leaves
    // the product empty. The 40-character model has no blank at all, so the whole text goes to the
    // product and the vendor stays empty. A leading blank gives an empty vendor, and the 0x02 byte
    // shows as '?'.
    const Case cases[] = {
        {"Alpha Beta Gamma", "Alpha", "Beta Gamma"},
        {"Single", "Single", ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"},
        {"", "", ""},
        {" Leading Blank", "", "Leading Blank"},
        {std::string("Ctl\x02 X", 6), "Ctl?", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        IdentifyData data;
        data.SetText(27, 20, c.model);
        const _IDENTIFY id = Decode(data);
        // ModelNumber keeps all 40 characters even for an empty model.
        EXPECT_EQ(id.ModelNumber.size(), 40u);
        EXPECT_EQ(id.VendorId, c.vendor);
        EXPECT_EQ(id.ProductId, c.product);
    }
}

TEST(Identify, TrailingZeroBytesOfTheModelAndSerialAreBlankFill) {
    struct Case {
        std::string text;
        std::string model;  // the 40 characters
        std::string serial; // the 20 characters
    };
    // A single NUL byte, joined into the texts below.
    const std::string z(1, '\0');
    // The same text goes into the model's 40 characters and into the serial's 20, so the serial
    // expectations are the text's first 20 characters. In the all-zero case the serial is ""
    // because its second character fails the letter-or-digit rule, not because of the fill.
    const Case cases[] = {
        {"AB12 X" + std::string(34, '\0'), "AB12 X" + std::string(34, ' '), "AB12 X" + std::string(14, ' ')},
        // Zeros inside the text, and other control bytes at its end, are not fill.
        {"AB12" + z + "X" + z + " " + z, "AB12?X" + std::string(34, ' '), "AB12?X" + std::string(14, ' ')},
        {"AB12\x01" + z + z, "AB12?" + std::string(35, ' '), "AB12?" + std::string(15, ' ')},
        {"AB12\x7F  " + z, "AB12?" + std::string(35, ' '), "AB12?" + std::string(15, ' ')},
        {std::string(40, '\0'), std::string(40, ' '), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        IdentifyData data;
        data.SetText(27, 20, c.text);
        data.SetText(10, 10, c.text);
        const _IDENTIFY id = Decode(data);
        EXPECT_EQ(id.ModelNumber, c.model);
        EXPECT_EQ(id.SerialNumber, c.serial);
    }
}

TEST(Identify, CapacityComesFromThe48BitCountOnlyWhenTheDriveSupportsIt) {
    IdentifyData data;
    // Words 60 and 61, low word first, give the 28-bit count 0x0FFFFFFF.
    data.SetWord(60, 0xFFFF);
    data.SetWord(61, 0x0FFF);
    data.SetWord(100, static_cast<std::uint16_t>(500118192 & 0xFFFF));
    data.SetWord(101, static_cast<std::uint16_t>(500118192 >> 16));
    // Bit 10 of word 83 is the 48-bit support flag. While it is set, words 100 and 101 give the
    // count: 500118192 sectors × 512 bytes = 256,060,514,304 bytes, which is 256 GB.
    data.SetBit(83, 10, true);
    _IDENTIFY id = Decode(data);
    EXPECT_EQ(id.Lba48Supported, 1);
    EXPECT_EQ(id.MaxLba48, 500118192u);
    EXPECT_EQ(id.CapacityGB, 256u);
    // With the flag cleared, the 48-bit words are ignored even though they are still filled. The
    // 28-bit count gives 268435455 × 512 = 137,438,952,960 bytes, which is 137 GB.
    data.SetBit(83, 10, false);
    id = Decode(data);
    EXPECT_EQ(id.Lba48Supported, 0);
    EXPECT_EQ(id.MaxLba28, 0x0FFFFFFFu);
    EXPECT_EQ(id.CapacityGB, 137u);
}

TEST(Identify, TheLogicalSectorIsLongerOnlyWhenAValidWord106SaysSo) {
    struct Case {
        const char* name;
        std::uint16_t word106;
        std::uint32_t words; // words 117-118
        std::uint32_t bytes;
        std::uint32_t capacityGB; // of 250,000,000 sectors
    };
    // Word 106 counts only with bit 14 set and bit 15 clear, and bit 12 then takes the length, in
    // words, from words 117 and 118. For example, 0x5000 with 2048 words gives 4096 bytes and
    // 250,000,000 × 4096 bytes, or 1024 GB. A length of 0x80000000 words would be 2^32 bytes,
    // which stops at 0xFFFFFFFF.
    const Case cases[] = {
        {"a drive that says nothing", 0x0000, 2048, 512, 128},
        {"512-byte sectors on 4096-byte blocks", 0x6003, 0, 512, 128},
        {"4096-byte sectors", 0x5000, 2048, 4096, 1024},
        {"bit 12 of a word not marked valid", 0x1000, 2048, 512, 128},
        {"bit 12 of a word marked with bit 15", 0xD000, 2048, 512, 128},
        {"a length past 32 bits of bytes", 0x5000, 0x80000000, 0xFFFFFFFF, 0},
        {"no length", 0x5000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdentifyData data;
        // The capacity comes from the 48-bit count so that only the sector length changes from
        // case to case.
        data.SetWord(100, static_cast<std::uint16_t>(250000000 & 0xFFFF));
        data.SetWord(101, static_cast<std::uint16_t>(250000000 >> 16));
        data.SetBit(83, 10, true);
        data.SetWord(106, c.word106);
        data.SetWord(117, static_cast<std::uint16_t>(c.words));
        data.SetWord(118, static_cast<std::uint16_t>(c.words >> 16));
        const _IDENTIFY id = Decode(data);
        EXPECT_EQ(id.LogicalSectorBytes, c.bytes);
        // Capacity is checked only for the two ordinary lengths; the capacityGB of the other cases
        // is not used.
        if (c.bytes == 512 || c.bytes == 4096) {
            EXPECT_EQ(id.CapacityGB, c.capacityGB);
        }
    }
}

TEST(Identify, FlagsTextsAndWorldWideName) {
    IdentifyData data;
    // Bit 1 of word 82 and bit 1 of word 85 give the security-feature supported and enabled flags.
    data.SetWord(82, 0x0002);
    data.SetWord(85, 0x0002);
    // 0x0129 sets bits 0, 3, 5 and 8 of word 128, that is supported, frozen and level maximum; bit
    // 5 feeds none of the checked flags.
    data.SetWord(128, 0x0129);
    data.SetWord(217, 7200);
    // Words 108 to 111 hold the World Wide Name. Word 108, 0x5001, is stored as the bytes 01 50,
    // which is why the text starts with "0150".
    data.SetWord(108, 0x5001);
    data.SetWord(109, 0xB448);
    data.SetWord(110, 0x1234);
    data.SetWord(111, 0xABCD);
    // The NUL fill leaves FirmwareRevision as just "FW1" with no blanks, unlike the model, which
    // keeps its full width.
    data.SetText(23, 4, std::string("FW1\0\0\0\0\0", 8));
    data.SetText(170, 4, "APID0001");
    _IDENTIFY id = Decode(data);
    EXPECT_EQ(id.SecurityFeatureSupported, 1);
    EXPECT_EQ(id.SecurityFeatureEnabled, 1);
    EXPECT_EQ(id.SecuritySupported, 1);
    EXPECT_EQ(id.SecurityEnabled, 0);
    EXPECT_EQ(id.SecurityLocked, 0);
    EXPECT_EQ(id.SecurityFrozen, 1);
    EXPECT_EQ(id.SecurityCountExpired, 0);
    EXPECT_EQ(id.SecurityLevelMaximum, 1);
    EXPECT_EQ(id.NonRotating, 0);
    // Bytes 216 to 223 in ascending order, each word low byte first.
    EXPECT_EQ(id.WorldWideName, "015048B43412CDAB");
    EXPECT_EQ(id.FirmwareRevision, "FW1");
    EXPECT_EQ(id.AdditionalProductId, "APID0001");
    // Only a rotation word of exactly 1 turns NonRotating on.
    data.SetWord(217, 1);
    EXPECT_EQ(Decode(data).NonRotating, 1);
}

// ---------------------------------------------------------------------------------------------
// Lines, getters and the record
// ---------------------------------------------------------------------------------------------
TEST(Identify, WritesTheIdentityLinesAndTheObjectsTexts) {
    // The built-in machine: the maker's 256 GB SSD on AHCI.
    DiskDevice device("");
    MessageList messages;
    // A line left in the list before the call shows whether Identify empties the list.
    messages.push_back({"left by the caller", clWhite});
    _IDENTIFY record;
    ASSERT_EQ(IdentifyOver(device, messages, RouteNamed("ata-direct"), record), ResultPass);
    // The identity lines are the last eight in the list.
    std::vector<_MESSAGE_REPLY> identity(messages.end() - 8, messages.end());
    std::string worldWideName;
    // The expected World Wide Name is built from bytes 216 to 223 of the machine's own sector
    // rather than written out.
    const auto sector = test::Machine().DiskDrive(0).Identify().Bytes();
    for (std::size_t i = 216; i < 224; ++i) {
        worldWideName += AnsiFormat("%02X", sector[i]);
    }
    // The serial and model lines keep their padded widths. 0x1DCF32B0 is 500118192 sectors, which
    // gives the 256 GB total.
    EXPECT_EQ(Texts(identity), (std::vector<std::string>{
                                   "Serial Number     : ZT25600000000001    ",
                                   "Firmware Revision : ZT100A01",
                                   "Model Number      : Zantrel SSD 256GB                       ",
                                   "  World Wide Name : " + worldWideName,
                                   "  28-bit Command Max Lba : 0x0FFFFFFF",
                                   "48-bit Command Supported : Yes",
                                   "  48-bit Command Max Lba : 0x000000001DCF32B0",
                                   "                Disk Qty : 256 GB",
                               }));
    for (const auto& line : identity) {
        EXPECT_EQ(line.Colour, clAqua);
    }
    EXPECT_NE(messages.front().Text, "left by the caller") << "the path form empties the list once open";
    EXPECT_EQ(record.CapacityGB, 256u);
    EXPECT_EQ(record.NonRotating, 1);
    EXPECT_EQ(device.GetVendorId(), "Zantrel");
    EXPECT_EQ(device.GetProductId(), "SSD 256GB");
    EXPECT_EQ(device.GetFirmwareRevision(), "ZT100A01");
    EXPECT_EQ(device.GetModelName(), record.ModelNumber);
    // The raw sector kept as LastIdentifyData matches what is left in ReadBuffer after the call.
    EXPECT_EQ(device.LastIdentifyData, device.ReadBuffer);
}

TEST(Identify, AnEmptySerialLeavesItsLabelAlone) {
    IdentifyData data;
    // The blank second character of "1 2345" makes the decoded serial empty.
    data.SetText(10, 10, "1 2345");
    data.SetText(27, 20, "MODEL");
    // Only a 28-bit count of 1000 sectors is given, with no 48-bit flag. 1000 × 512 = 512,000
    // bytes rounds down to 0 GB, and the 48-bit line reads No.
    data.SetWord(60, 1000);
    InstallDrive(sim::Attachment::Ahci, sim::DriveSetup{.identify = data.Bytes()});
    DiskDevice device("");
    MessageList messages;
    _IDENTIFY record;
    ASSERT_EQ(IdentifyOver(device, messages, RouteNamed("ata-direct"), record), ResultPass);
    EXPECT_TRUE(HasLine(messages, "Serial Number     : ", clAqua));
    EXPECT_TRUE(HasLine(messages, "48-bit Command Supported : No", clAqua));
    EXPECT_TRUE(HasLine(messages, "                Disk Qty : 0 GB", clAqua));
    EXPECT_EQ(record.SerialNumber, "");
}

TEST(Identify, RetriesTheCommandFourTimesWithoutPause) {
    struct Case {
        int failures;
        std::uint8_t result;
        std::vector<std::string> lines; // the lines that are not register or identity lines
    };
    const std::string missing = "IOCTL_ATA_PASS_THROUGH_DIRECT - Data Missing - Error Code = F504";
    // With four failures all four commands fail, and three retry lines are written, each followed
    // by the red missing-data line. With two failures the third command succeeds, and Retry 2 is
    // followed only by the blank line.
    const Case cases[] = {
        {4,
         41,
         {"Identify Retry Count : 1", missing, "", "Identify Retry Count : 2", missing, "",
          "Identify Retry Count : 3", missing, ""}},
        {2, 1, {"Identify Retry Count : 1", missing, "", "Identify Retry Count : 2", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        auto drive = InstallDrive(sim::Attachment::Ahci);
        // The fault on IDENTIFY (0xEC) leaves the data buffer untouched, which shows up as the
        // data-missing error.
        drive->AddFault(CommandFault{}.ForCommand(0xEC).LeaveDataUntouched().Times(c.failures));
        DiskDevice device("");
        MessageList messages;
        _IDENTIFY record;
        // The record is preset so that the test can see whether a failed Identify writes to it.
        record.Valid = 1;
        record.SerialNumber = "KEPT";
        const platform::Nanos start = platform::Now();
        EXPECT_EQ(IdentifyOver(device, messages, RouteNamed("ata-direct"), record), c.result);
        // The clock reading must not move, so the retries add no wait.
        EXPECT_EQ(platform::Now(), start);
        // min(failures + 1, 4) is the number of commands sent: three when the second retry
        // succeeds, and four at most even though the fault would allow a fifth.
        EXPECT_EQ(drive->CommandLog().size(), static_cast<std::size_t>(std::min(c.failures + 1, 4)));
        std::vector<std::string> other;
        for (const auto& line : messages) {
            // Only yellow and red lines are gathered, which leaves out the aqua identity lines.
            if (line.Colour == clYellow || line.Colour == clRed) {
                other.push_back(line.Text);
                EXPECT_EQ(line.Colour, line.Text == missing ? clRed : clYellow) << line.Text;
            }
        }
        EXPECT_EQ(other, c.lines);
        if (c.result == ResultPass) {
            // The simulator's serial padded to 20 characters.
            EXPECT_EQ(record.SerialNumber, "SIM0000000000001    ");
        } else {
            EXPECT_EQ(record.SerialNumber, "KEPT") << "a failed Identify leaves the record alone";
        }
    }
}

TEST(Identify, GivesUpOpeningAfterFourTriesThreeSecondsApart) {
    DiskDevice device("");
    MessageList messages;
    _IDENTIFY record;
    const platform::Nanos start = platform::Now();
    // No drive answers PhysicalDrive9, so every open attempt fails with file-not-found.
    EXPECT_EQ(IdentifyOver(device, messages, RouteNamed("ata-direct"), record, "\\\\.\\PhysicalDrive9"),
              ResultOpenFailed);
    // Four attempts three seconds apart leave three gaps, which is exactly 9 seconds.
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(9));
    const std::string failed = "CreateFile " + SystemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Texts(messages),
              (std::vector<std::string>{failed, failed, failed, failed, "CreateFile Retry Count : 3",
                                        "Device Path : \\\\.\\PhysicalDrive9"}));
    for (const auto& line : messages) {
        EXPECT_EQ(line.Colour, clRed);
    }
    // A failed open does not mark the record valid.
    EXPECT_EQ(record.Valid, 0);
}

TEST(Identify, AnOpenThatSucceedsLateLeavesNoFailureLines) {
    // Two refused opens before success mean two 3-second waits, so 6 seconds pass.
    test::FailOpens(kDrivePath, 2, ERROR_SHARING_VIOLATION);
    DiskDevice device("");
    MessageList messages;
    _IDENTIFY record;
    const platform::Nanos start = platform::Now();
    EXPECT_EQ(IdentifyOver(device, messages, RouteNamed("ata-direct"), record), ResultPass);
    EXPECT_EQ(platform::Now() - start, platform::FromSeconds(6));
    // The failed opens' lines do not survive once the open succeeds, matching the list being
    // emptied once open in the line test.
    EXPECT_FALSE(HasLineStartingWith(messages, "CreateFile"));
    EXPECT_EQ(record.Valid, 1);
}

TEST(Identify, VendorFirmwareTextIsTheFirstEightPlainBytesOfTheReadBuffer) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The text stops at the first NUL byte or the first byte of 0x80 or more, and it takes eight
    // bytes at most. For example, "ABC\x80QRST" gives "ABC". The 0x90 literal is split in two
    // because "\x90BCDEFGH" would read the letters B to H as part of one hex escape.
    const Case cases[] = {
        {"ZT100A01xyz", "ZT100A01"},
        {"ABC\x80QRST", "ABC"},
        {std::string("\0BCDEFGH", 8), ""},
        {"\x90"
         "BCDEFGH",
         ""},
        {std::string("AB\0DEFGH", 8), "AB"},
    };
    // One device is reused; each case writes at least eight bytes, so no earlier case's bytes
    // reach the first eight.
    DiskDevice device("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::memcpy(device.ReadBuffer, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(device.GetVUFirmwareText(), c.text);
        EXPECT_EQ(device.VUFirmwareText, c.text);
        for (std::size_t i = 0; i < 8; ++i) {
            // A high byte is not only left out of the text; it is also overwritten with zero in
            // ReadBuffer.
            if (static_cast<unsigned char>(c.bytes[i]) >= 0x80) {
                EXPECT_EQ(device.ReadBuffer[i], 0) << "cleared in the buffer itself";
            }
        }
    }
}

} // namespace
