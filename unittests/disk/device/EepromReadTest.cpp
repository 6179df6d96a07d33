// The EEPROM read and its parsing against the maker's simulated drive: the gate and its retries, the
// families that have an EEPROM, the page's field ends.
#include <gtest/gtest.h>

#include "VendorTestBench.h"
#include "sim/VendorSetup.h"

namespace {

using namespace vendorbench;

// Fails as soon as the library's gate letters and the simulator's default letters differ, so a
// change on one side alone is caught here.
TEST(EepromRead, LibraryAndSimulatedFirmwareAgreeOnTheGateLetters) {
    EXPECT_EQ(EepromGateLetters, sim::kDefaultGateLetters);
}

TEST(EepromRead, ReadsThePageBehindTheGateAndParsesIt) {
    Bench b;
    // The caller's time-out reaches the hardware-model query only; its buffered flag reaches nothing.
    b.timeout = 10;
    b.buffered = 1;
    // A line already in the caller's list must be gone after a passing read, as checked below.
    b.messages.push_back({"caller's line", clWhite});
    // With the log cleared, the entries below are only those of this read.
    Ssd().ClearCommandLog();
    ASSERT_EQ(b.Eeprom(), ResultPass);
    EXPECT_TRUE(b.messages.empty());

    const auto log = Ssd().CommandLog();
    // The expected order is two hardware-model entries, then the gate, then the page. An index
    // shift breaks every log[i] check that follows.
    ASSERT_EQ(log.size(), 4u) << "hardware model (two phases), gate, page";
    // Only the hardware-model query uses the caller's time-out of 10. The gate and the page below
    // use 60 whatever the caller sets.
    EXPECT_EQ(log[0].timeoutSeconds, 10u);
    EXPECT_EQ(log[0].route, sim::Route::AtaDirect);
    // Entries 2 and 3 share the opcode, the three letter registers, the 60-second time-out and the
    // direct route. Only the features and count registers tell them apart.
    for (std::size_t i : {std::size_t{2}, std::size_t{3}}) {
        EXPECT_EQ(log[i].currentIn.command, 0xE4);
        EXPECT_EQ(log[i].currentIn.lbaLow, 'E');
        EXPECT_EQ(log[i].currentIn.lbaMid, 'P');
        EXPECT_EQ(log[i].currentIn.lbaHigh, 'G');
        EXPECT_EQ(log[i].timeoutSeconds, 60u);
        EXPECT_EQ(log[i].route, sim::Route::AtaDirect);
    }
    // Features 0xFE marks the gate and features 1 the page, the same split the retry test counts
    // by.
    EXPECT_EQ(log[2].currentIn.features, 0xFE);
    EXPECT_EQ(log[3].currentIn.features, 1);
    EXPECT_EQ(log[3].currentIn.count, 0);

    _Q4T_EEPROM_TABLE table;
    // Model code 22 is the code the default drive gets (TAMBRIN, version 2.0, in the
    // hardware-model tests). The parse works in place on the device's read buffer, as the byte
    // checks below show.
    ASSERT_EQ(b.device.ParseEEPROM(22, b.device.ReadBuffer, table), ResultPass);
    // The world wide name is printed as two hex digits per byte, 16 in all. Its last byte, 0x3D at
    // offset 191, gives the closing "3D".
    EXPECT_EQ(table.WorldWideName, "500000000A1B2C3D");
    EXPECT_EQ(table.DriveSerialNumber, "ZT25600000000001");
    EXPECT_EQ(table.PcbaNumber, "PB2560A0017");
    // The erased bytes after the texts, in both fields, read 0 once the page has been parsed.
    for (int i = 192 + 16; i < 224; ++i) {
        ASSERT_EQ(b.device.ReadBuffer[i], 0) << i;
    }
    // The PCBA field spans 224..255. "PB2560A0017" has 11 characters, so the zero bytes start at
    // 235.
    for (int i = 224 + 11; i < 256; ++i) {
        ASSERT_EQ(b.device.ReadBuffer[i], 0) << i;
    }
    EXPECT_EQ(b.device.ReadBuffer[191], 0x3D) << "the world wide name keeps its bytes";
    EXPECT_EQ(b.device.ReadBuffer[256], 0xFF) << "outside the text fields nothing changes";
}

TEST(EepromRead, FieldEnds) {
    struct Case {
        std::array<std::uint8_t, 8> wwn;
        std::string serial;
        std::string pcba;
        std::uint8_t fill;
        const char* wwnText;
        const char* serialText;
        const char* pcbaText;
    };
    // "SER 2" gives "SER": a space ends the text. A leading space, or a leading 0xFF byte, gives
    // an empty text. Leading control bytes are passed over, so "\x01\x02SER\x03" gives "SER". A
    // 32-character PCBA fills its whole field and is kept whole. An all-zero name gives sixteen
    // '0' digits.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "SER1", "PCB1", 0xFF, "0000000000000000", "SER1", "PCB1"},
        {{1, 2, 3, 4, 0xAB, 0xCD, 0xEF, 0x10}, "SER 2", "PCB2", 0x00, "01020304ABCDEF10", "SER", "PCB2"},
        {{1, 1, 1, 1, 1, 1, 1, 1}, " LEADING", "\xFFX", 0x20, "0101010101010101", "", ""},
        {{1, 1, 1, 1, 1, 1, 1, 1},
         "\x01\x02SER\x03",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
         0xFF,
         "0101010101010101",
         "SER",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
    };
    for (const Case& c : cases) {
        // Every case has its own serial, so the serial is enough to tell which case failed.
        SCOPED_TRACE(c.serial);
        sim::EepromSetup page;
        page.wwn = c.wwn;
        page.serial = c.serial;
        page.pcba = c.pcba;
        page.fill = c.fill;
        // Each case installs its own page and reads it with a fresh bench.
        SetVendorValues(sim::VendorSetup{}.Eeprom(page));
        Bench b;
        ASSERT_EQ(b.Eeprom(), ResultPass);
        _Q4T_EEPROM_TABLE table;
        ASSERT_EQ(b.device.ParseEEPROM(22, b.device.ReadBuffer, table), ResultPass);
        EXPECT_EQ(table.WorldWideName, c.wwnText);
        EXPECT_EQ(table.DriveSerialNumber, c.serialText);
        EXPECT_EQ(table.PcbaNumber, c.pcbaText);
    }
}

TEST(EepromRead, ModelCodesWithoutAPageLayoutLeaveTheRecord) {
    Bench b;
    ASSERT_EQ(b.Eeprom(), ResultPass);
    // Codes 23 and 31 parse the same page as 22 and give the same serial.
    for (const int code : {23, 31}) {
        _Q4T_EEPROM_TABLE table;
        EXPECT_EQ(b.device.ParseEEPROM(code, b.device.ReadBuffer, table), ResultPass);
        EXPECT_EQ(table.DriveSerialNumber, "ZT25600000000001");
    }
    // The fields are filled first so that an untouched record can be seen: code 0 passes and
    // changes none of them.
    _Q4T_EEPROM_TABLE table{"wwn", "serial", "pcba"};
    EXPECT_EQ(b.device.ParseEEPROM(0, b.device.ReadBuffer, table), ResultPass);
    EXPECT_EQ(table.WorldWideName, "wwn");
    EXPECT_EQ(table.DriveSerialNumber, "serial");
    EXPECT_EQ(table.PcbaNumber, "pcba");
}

TEST(EepromRead, ADriveOfNeitherFamilyGetsNoReadBuffer) {
    // ACME matches neither family; the hardware-model query gives 178 for it, and the read returns
    // the same 178.
    SetVendorValues(sim::VendorSetup{}.Controller("ACME", "2.0"));
    Ssd().ClearCommandLog();
    Bench b;
    // Even with no family, the read waits at least 0.199 s before it returns.
    const double before = Seconds();
    EXPECT_EQ(b.Eeprom(), 178);
    EXPECT_GE(Seconds() - before, 0.199);
    EXPECT_TRUE(b.messages.empty());
    // No gate or page goes out: no logged command has opcode 0xE4.
    for (const auto& [opcode, feature] : Opcodes(Ssd())) {
        EXPECT_NE(opcode, 0xE4);
    }
}

TEST(EepromRead, TheGateIsTriedUpToFourTimes) {
    struct Case {
        unsigned gateFailures;
        std::uint8_t result;
        int gates;
        int pages;
    };
    // With 1 failure the second gate opens and the page is read. With 3 failures it takes 4 gates.
    // With 4 failures it gives up after 4 gates, sends no page and returns 40.
    for (const Case c : {Case{1, ResultPass, 2, 1}, Case{3, ResultPass, 4, 1}, Case{4, 40, 4, 0}}) {
        SCOPED_TRACE(c.gateFailures);
        SetVendorValues(sim::VendorSetup{}.FailGate(c.gateFailures));
        Ssd().ClearCommandLog();
        Bench b;
        EXPECT_EQ(b.Eeprom(), c.result);
        int gates = 0;
        int pages = 0;
        for (const auto& [opcode, feature] : Opcodes(Ssd())) {
            // Each matching command adds true (1) to its count.
            gates += opcode == 0xE4 && feature == 0xFE;
            pages += opcode == 0xE4 && feature == 1;
        }
        EXPECT_EQ(gates, c.gates);
        EXPECT_EQ(pages, c.pages);
        if (c.result == ResultPass) {
            EXPECT_TRUE(b.messages.empty());
        } else {
            EXPECT_FALSE(b.messages.empty()) << "the last command's lines";
            EXPECT_FALSE(atabench::HasLine(b.messages, "Switch To NTPort Driver ...", clWhite));
        }
    }
}

TEST(EepromRead, ARetryWritesItsLinesAndTheNextAttemptDropsThem) {
    // The page command fails for ever: every attempt ends after its data command, and the lines of the
    // retries are the only ones that survive an attempt.
    Ssd().AddFault(sim::CommandFault{}.ForCommand(0xE4).ForFeature(1).AtaFailure(sim::kErrorAbort));
    Bench b;
    EXPECT_EQ(b.Eeprom(), 40);
    EXPECT_FALSE(atabench::HasLine(b.messages, "Retry Count :3", clWhite));
    // The third retry's line stays as the last error text, though the message list no longer holds
    // it.
    EXPECT_EQ(b.device.LastErrorText, "Retry Count :3");
}

TEST(EepromRead, OpenRetries) {
    Bench b;
    const double before = Seconds();
    // A path that never opens takes about 30 s of the virtual clock and leaves six lines, the same
    // figures as the hardware-model open test.
    EXPECT_EQ(b.Eeprom(kMissingPath), ResultOpenFailed);
    EXPECT_NEAR(Seconds() - before, 30.0, 0.5);
    EXPECT_EQ(b.messages.size(), 6u);
}

} // namespace
