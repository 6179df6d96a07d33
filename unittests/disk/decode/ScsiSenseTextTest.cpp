// The texts of status names, sense keys and additional sense codes are those of the installed sg_lib.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "disk/decode/ScsiSenseText.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A hex dump line: the bytes' text padded with blanks to 60 characters.
std::string Hex(std::string text) {
    // resize pads a shorter dump line with blanks up to 60 characters but would also cut a longer
    // one, so each expected line passed here must fit in 60.
    text.resize(60, ' ');
    return text;
}

TextLines SenseLines(const Bytes& sense, bool raw) {
    TextLines lines;
    GetSenseLines(nullptr, sense, raw, lines);
    return lines;
}

TEST(ScsiStatusLines, NameTheStatusIgnoringBitsZeroAndSeven) {
    const std::pair<int, const char*> cases[] = {
        {0x02, "SCSI Status : Check Condition"},
        {0x03, "SCSI Status : Check Condition"},
        {0x01, "SCSI Status : Good"},
        {0x82, "SCSI Status : Check Condition"},
        {0x28, "SCSI Status : Task Set Full"},
    };
    for (const auto& [status, line] : cases) {
        // The list starts with one line, so a size of 2 proves the call appends exactly one line
        // and keeps what was already there.
        TextLines lines{"before"};
        GetScsiStatusLines(status, lines);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], line) << status;
    }
}

TEST(SenseLines, FixedFormatWithRawDump) {
    // Response code 0x70 is fixed format, current; byte 2 holds sense key 5, byte 7 an additional
    // length of 10 (18 bytes in all) and byte 12 the additional sense code 0x24. The dump prints
    // 16 bytes per line, with an extra blank after the eighth.
    const Bytes sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
    const TextLines expected = {
        "Fixed format, current;    Sense key: Illegal Request",
        "Additional sense: Invalid field in cdb",
        "Raw sense data (in hex):",
        Hex("    70 00 05 00 00 00 00 0a  00 00 00 00 24 00 00 00 "),
        Hex("    00 00 "),
    };
    EXPECT_EQ(SenseLines(sense, true), expected);
}

TEST(SenseLines, FixedFormatShowsAValidInformationField) {
    // 0xF0 is 0x70 with the valid bit set, so bytes 3 to 6 (00 00 01 00) are read as the
    // information field: 0x00000100, printed as 0x100 [256].
    const Bytes sense = {0xF0, 0, 0x05, 0, 0, 0x01, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
    const TextLines expected = {
        "Fixed format, current;    Sense key: Illegal Request",
        "Additional sense: Invalid field in cdb",
        "  Info fld=0x100 [256] ",
    };
    EXPECT_EQ(SenseLines(sense, false), expected);
}

TEST(SenseLines, FixedFormatIsCutToItsAdditionalLengthAndKeepsSenseKeySpecificBytes) {
    // Additional length 10 -> 18 bytes decoded of 24; SKSV with a field pointer into the CDB.
    Bytes sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0x07, 0xCB, 0x00, 0x02};
    // Six 0xEE bytes past the 18 that the additional length covers; neither the decoded lines nor
    // the dump show them. Byte 14 is the unit code 7, and 0xCB in byte 15 sets SKSV, command-data,
    // bit-pointer-valid and bit pointer 3, with field pointer 0x0002 in bytes 16 and 17.
    sense.resize(24, 0xEE);
    const TextLines expected = {
        "Fixed format, current;    Sense key: Illegal Request",
        "Additional sense: Invalid field in cdb",
        "  Field replaceable unit code: 7",
        "  Sense Key Specific: Error in Command byte 2 bit 3",
        "Raw sense data (in hex):",
        Hex("    70 00 05 00 00 00 00 0a  00 00 00 00 24 00 07 cb "),
        Hex("    00 02 "),
    };
    EXPECT_EQ(SenseLines(sense, true), expected);
}

TEST(SenseLines, DescriptorFormatWithAtaStatusReturn) {
    // Byte 7 gives 14 descriptor bytes. The ATA Status Return descriptor (type 0x09, length 0x0C)
    // starts at index 8, so extend is index 10, error 11, count 12 and 13, the LBA bytes 14 to 19,
    // device 20 and status 21.
    const Bytes sense = {0x72, 0x0B, 0, 0,    0, 0, 0, 0x0E, // header, 14 bytes of descriptors
                         0x09, 0x0C, 0, 0x04, 0, 0, 0, 0,    0, 0, 0, 0, 0xA0, 0x51}; // ATA status return
    ASSERT_EQ(sense.size(), 22u);
    const TextLines expected = {
        "Descriptor format, current;    Sense key: Aborted Command",
        "Additional sense: No additional sense information",
        "Descriptor type: ATA Status Return",
        "    extend=0  error=0x4  sector_count=0x0",
        "    lba=0x000000",
        "    device=0xa0  status=0x51",
    };
    EXPECT_EQ(SenseLines(sense, false), expected);

    // A 48-bit command's return: the six LBA bytes and the high count byte, and no device line.
    Bytes extended = sense;
    extended[10] = 0x01; // extend
    extended[12] = 0x01; // count 15:8
    extended[13] = 0x02; // count 7:0
    // The LBA bytes alternate: 0x11 at index 14 is bits 31:24, 0x22 bits 7:0, 0x33 bits 39:32,
    // 0x44 bits 15:8, 0x55 bits 47:40 and 0x66 bits 23:16, which gives 0x553311664422. The count
    // is 0x01 then 0x02, so 0x102.
    std::copy_n(Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}.begin(), 6, extended.begin() + 14);
    const TextLines expectedExtended = {
        "Descriptor format, current;    Sense key: Aborted Command",
        "Additional sense: No additional sense information",
        "Descriptor type: ATA Status Return",
        "    extend=1  error=0x4  sector_count=0x102",
        "    lba=0x553311664422",
    };
    EXPECT_EQ(SenseLines(extended, false), expectedExtended);
}

TEST(SenseLines, DescriptorLengthsNeverReachPastTheArea) {
    // The second descriptor claims 10 bytes where 3 remain; a third has no length byte.
    const Bytes cut = {0x72, 0x05, 0x24, 0,    0,    0,    0,    0x09, 0x03,
                       0x02, 0x00, 0x55, 0x05, 0x0A, 0x00, 0x20, 0x00};
    const TextLines cutLines = SenseLines(cut, false);
    const TextLines expectedCut = {
        "Descriptor format, current;    Sense key: Illegal Request",
        "Additional sense: Invalid field in cdb",
        "Descriptor type: Field replaceable unit",
        "    code=0x55\n",
        "Descriptor type: Block commands",
        "    Incorrect Length Indicator (ILI) set",
    };
    EXPECT_EQ(cutLines, expectedCut);

    // Length 5 leaves the last byte, 0x80, as a descriptor type with no length byte after it.
    const Bytes noLength = {0x72, 0x05, 0x24, 0, 0, 0, 0, 0x05, 0x03, 0x02, 0x00, 0x55, 0x80};
    const TextLines lines = SenseLines(noLength, false);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Descriptor type: Unknown or vendor specific [0x80]");
    EXPECT_EQ(lines.back(), "    short descriptor");
}

TEST(SenseLines, ForwardedSenseIsDecodedInsideItsDescriptor) {
    // Forwarded sense: fixed sense of 8 bytes (medium error) behind a status of CHECK CONDITION.
    const Bytes sense = {0x72, 0x0B, 0,    0, 0,    0, 0, 0x0C, 0x0C, 0x0A,
                         0x81, 0x02, 0x70, 0, 0x03, 0, 0, 0,    0,    0x00};
    const TextLines expected = {
        "Descriptor format, current;    Sense key: Aborted Command",
        "Additional sense: No additional sense information",
        "Descriptor type: Forwarded sense data",
        "    FSDT: set",
        "    Sense data source: Extended Copy command source device",
        "    Forwarded status: Check Condition",
        " vvvvvvvvvvvvvvvv",
        "Fixed format, current;    Sense key: Medium Error",
        " ^^^^^^^^^^^^^^^^",
    };
    EXPECT_EQ(SenseLines(sense, false), expected);
}

TEST(SenseLines, ReferralDescriptorStopsAtATruncatedSegment) {
    Bytes descriptor = {0x0B, 0, 0x01, 0}; // type, length (set below), not-all-referrals, reserved
    // Segment 1: one port group, LBAs 0x100000 to 0x1FFFFF, group 7 on standby.
    const Bytes segment = {0,    0, 0,    1,                           //
                           0,    0, 0,    0,   0x00, 0x10, 0x00, 0x00, //
                           0,    0, 0,    0,   0x00, 0x1F, 0xFF, 0xFF, //
                           0x02, 0, 0x00, 0x07};
    descriptor.insert(descriptor.end(), segment.begin(), segment.end());
    // Segment 2 claims two port groups but stops after its header.
    const Bytes truncated = {0, 0, 0, 2, 0, 0};
    descriptor.insert(descriptor.end(), truncated.begin(), truncated.end());
    // The length byte counts everything after the 2-byte header: 4 + 24 + 6 = 34 bytes, so 32 here
    // and 34 in sense byte 7.
    descriptor[1] = static_cast<std::uint8_t>(descriptor.size() - 2);

    Bytes sense = {0x72, 0x05, 0x24, 0, 0, 0, 0, static_cast<std::uint8_t>(descriptor.size())};
    sense.insert(sense.end(), descriptor.begin(), descriptor.end());
    const TextLines expected = {
        "Descriptor format, current;    Sense key: Illegal Request",
        "Additional sense: Invalid field in cdb",
        "Descriptor type: User data segment referral",
        "   Not all referrals: 1",
        "    Descriptor 1",
        "      first uds LBA: 0x00100000",
        "      last uds LBA:  0x001FFFFF",
        "        tpg: 7  state: standby",
        "    Descriptor 2",
        "      truncated descriptor, stop",
    };
    EXPECT_EQ(SenseLines(sense, false), expected);
}

TEST(SenseLines, ShortAndInvalidSense) {
    EXPECT_EQ(SenseLines({}, true), TextLines{"sense buffer empty"});
    // Under 4 bytes only a single message line comes back, and no dump even with raw set.
    EXPECT_EQ(SenseLines({0x00, 0x01, 0x02}, true), TextLines{"sense buffer too short (4 byte minimum)"});

    // 0x81 is no 0x70 to 0x73 response code, so the SCSI-1 view is tried. Bit 7 is AdValid, bits 6
    // to 4 are the class (0), bits 3 to 0 the code (1), and the LBA is 0x01:0x02:0x03 = 0x10203.
    // The raw dump still follows.
    const TextLines scsi1 = SenseLines({0x81, 0x01, 0x02, 0x03}, true);
    const TextLines expected = {
        "Probably uninitialized data.",
        "  Try to view as SCSI-1 non-extended sense:",
        "  AdValid=1  Error class=0  Error code=1",
        "  lba=0x10203\n",
        "Raw sense data (in hex):",
        Hex("    81 01 02 03 "),
    };
    EXPECT_EQ(scsi1, expected);

    TextLines withLeadIn;
    // Two bytes pass the 4-byte minimum check of the raw path? No: here the fixed header is named
    // first and the short length is then reported on its own line.
    GetSenseLines("Sense :", Bytes{0x70, 0x00}, false, withLeadIn);
    const TextLines expectedLeadIn = {"Sense :", "Fixed format, current;    Sense key: No Sense",
                                      " fixed descriptor length too short, len=2"};
    EXPECT_EQ(withLeadIn, expectedLeadIn);
}

// Sense data comes from the drive: whatever its lengths claim, decoding stays inside the bytes given
// (run under AddressSanitizer in CI).
TEST(SenseLines, ArbitraryBytesAreDecodedWithinTheirLength) {
    // A fixed seed makes every run feed the same 5000 buffers.
    std::mt19937 random(20240315);
    for (int round = 0; round < 5000; ++round) {
        Bytes sense(random() % 72);
        for (auto& byte : sense) {
            byte = static_cast<std::uint8_t>(random());
        }
        // On even rounds byte 0 is forced to 0x70 to 0x73, so the fixed and descriptor decoders
        // get random bodies as well as random response codes.
        if (!sense.empty() && round % 2 == 0) {
            sense[0] = static_cast<std::uint8_t>(0x70 + round % 4);
        }
        // Exactly the bytes given: a copy of its own, so a read past it is caught.
        auto exact = std::make_unique<std::uint8_t[]>(sense.size());
        std::copy(sense.begin(), sense.end(), exact.get());
        TextLines lines;
        GetSenseLines(nullptr, std::span<const std::uint8_t>(exact.get(), sense.size()), true, lines);
        // No input yields zero lines; even an empty buffer reports that it is empty.
        EXPECT_FALSE(lines.empty());
    }
}

} // namespace
