// The "vendor" object of a drive description: what each key sets, and the descriptions it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/Drive.h"
#include "sim/VendorFirmware.h"
#include "sim/VendorSetup.h"

namespace {

using nlohmann::json;
using sim::VendorPhase;
using sim::VendorQuery;
using sim::VendorSetup;

// Gives every key a non-default value and checks that each one lands in its field, including how
// omitted parts of a pair or a phase fault read back.
TEST(VendorSetupTest, EveryKeySetsItsValue) {
    const json description = json::parse(R"({
        "controller": "ORLEK S3", "version": "1.2",
        "pairs": [{"name": "AGING", "value": "12.5"}, {"name": "SUBTRACK"}],
        "temperature": 255, "link_speed": 2, "reserved_space": 15,
        "firmware_name": "ABC", "sense_key": 9220,
        "eeprom": {"wwn": "0123456789abcdef", "serial": "SER 1", "pcba": "PCB", "fill": 0},
        "gate_letters": "XYZ",
        "faults": {"reply_header": "RbMT", "gate_failures": 2,
                   "phases": [{"query": "link_speed", "phase": "command", "times": 3},
                              {"phase": "data"}]}
    })");
    const VendorSetup setup = sim::ParseVendorSetup(description);
    EXPECT_EQ(setup.controller, "ORLEK S3");
    EXPECT_EQ(setup.version, "1.2");
    EXPECT_EQ(setup.pairs[0].name, "AGING");
    EXPECT_EQ(setup.pairs[0].value, "12.5");
    EXPECT_EQ(setup.pairs[1].name, "SUBTRACK");
    EXPECT_EQ(setup.pairs[1].value, "");
    // Only slots 0 and 1 are given, so slots 2 to 5 must come back with both name and value empty.
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_TRUE(setup.pairs[i].name.empty() && setup.pairs[i].value.empty()) << i;
    }
    EXPECT_EQ(setup.temperature, 255u);
    EXPECT_EQ(setup.linkSpeed, 2u);
    EXPECT_EQ(setup.reservedSpace, 15u);
    EXPECT_EQ(setup.firmwareName, "ABC");
    // The key is a plain JSON number, so 9220 in decimal must read back as 0x2404.
    EXPECT_EQ(setup.senseKey, 0x2404);
    // The 16 hex digits become eight bytes in the order written, two digits per byte, and
    // lower-case digits are accepted.
    const std::array<std::uint8_t, 8> wwn{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(setup.eeprom.wwn, wwn);
    EXPECT_EQ(setup.eeprom.serial, "SER 1");
    EXPECT_EQ(setup.eeprom.pcba, "PCB");
    EXPECT_EQ(setup.eeprom.fill, 0);
    EXPECT_EQ(setup.gateLetters, "XYZ");
    EXPECT_EQ(setup.replyHeader, "RbMT");
    EXPECT_EQ(setup.gateFailures, 2u);
    ASSERT_EQ(setup.phaseFaults.size(), 2u);
    EXPECT_EQ(setup.phaseFaults[0].query, VendorQuery::LinkSpeed);
    EXPECT_EQ(setup.phaseFaults[0].phase, VendorPhase::Command);
    EXPECT_EQ(setup.phaseFaults[0].times, 3);
    // The second phase fault names only its phase, so its query reads back as nullopt and its
    // times as -1.
    EXPECT_EQ(setup.phaseFaults[1].query, std::nullopt);
    EXPECT_EQ(setup.phaseFaults[1].phase, VendorPhase::Data);
    EXPECT_EQ(setup.phaseFaults[1].times, -1);
}

// With nothing given, reserved space and link speed are only checked to lie in ranges, not pinned
// to exact values, while the reply header, gate letters, temperature and fault fields must be
// exact.
TEST(VendorSetupTest, AnEmptyObjectGivesAPlausibleDriveOfTheMakers) {
    const VendorSetup setup = sim::ParseVendorSetup(json::object());
    // ModelCodeOf maps the default controller name and version back to code 22, tying the defaults
    // to one of the accepted codes.
    EXPECT_EQ(sim::ModelCodeOf(setup.controller, setup.version), 22);
    EXPECT_EQ(setup.replyHeader, "TmBr");
    EXPECT_EQ(setup.gateLetters, sim::kDefaultGateLetters);
    EXPECT_GE(setup.reservedSpace, 20u);
    EXPECT_LE(setup.reservedSpace, 100u);
    EXPECT_EQ(setup.temperature, 0u);
    EXPECT_GE(setup.linkSpeed, 1u);
    EXPECT_LE(setup.linkSpeed, 3u);
    EXPECT_EQ(setup.firmwareName.size(), 8u);
    EXPECT_FALSE(setup.eeprom.serial.empty());
    EXPECT_EQ(setup.gateFailures, 0u);
    EXPECT_TRUE(setup.phaseFaults.empty());
}

// A model code fills in the controller and version only where they are missing; any given
// controller or version is kept as written.
TEST(VendorSetupTest, ModelCodeNamesTheControllerUnlessItIsGiven) {
    struct Case {
        const char* json;
        const char* controller;
        const char* version;
    };
    const Case cases[] = {
        {R"({"model_code": 22})", "TAMBRIN", "2.0"},
        {R"({"model_code": 23})", "TAMBRIN", "3.0"},
        {R"({"model_code": 31})", "ORLEK", "1.0"},
        {R"({"model_code": 31, "controller": "orlek-b", "version": "7"})", "orlek-b", "7"},
        {R"({"model_code": 23, "version": "2.00"})", "TAMBRIN", "2.00"},
    };
    // SCOPED_TRACE puts the case's JSON into any failure message, so a failing case can be told
    // apart from the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const VendorSetup setup = sim::ParseVendorSetup(json::parse(c.json));
        EXPECT_EQ(setup.controller, c.controller);
        EXPECT_EQ(setup.version, c.version);
    }
}

// Each case must be refused with std::invalid_argument whose text contains the fragment; matching
// a substring lets a fragment leave out a path prefix or an open upper bound, as in the
// temperature case.
TEST(VendorSetupTest, DescriptionsThatDoNotFitTheRepliesAreRefused) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"([])", "vendor: must be an object"},
        {R"({"colour": 1})", "vendor: unknown key \"colour\""},
        {R"({"model_code": 24})", "\"model_code\" must be 22, 23 or 31"},
        {R"({"model_code": 22, "version": "3.0"})", "do not give \"model_code\" 22"},
        {R"({"model_code": 31, "controller": "TAMBRIN"})", "do not give \"model_code\" 31"},
        {R"({"controller": "12345678901234567"})", "the controller name must be at most 16 bytes"},
        {R"({"pairs": [{"value": "12345678901234567"}]})", "pair 1 must be at most 16 bytes"},
        {R"({"pairs": [{}, {}, {}, {}, {}, {}, {}]})", "vendor.pairs: holds at most 6 pairs"},
        {R"({"pairs": [{"nam": "x"}]})", "vendor.pairs[0]: unknown key \"nam\""},
        {R"({"temperature": -1})", "\"temperature\" must be a whole number from 0 to "},
        {R"({"link_speed": 4294967296})", "\"link_speed\" must be a whole number from 0 to 4294967295"},
        {R"({"reserved_space": "97"})", "must be a whole number"},
        {R"({"firmware_name": "123456789"})", "the firmware name must be at most 8 bytes"},
        {R"({"sense_key": 65536})", "\"sense_key\" must be a whole number from 0 to 65535"},
        {R"({"eeprom": {"wwn": "0123"}})", "vendor.eeprom: \"wwn\" must be 16 hex digits"},
        {R"({"eeprom": {"serial": "123456789012345678901234567890123"}})",
         "EEPROM serial must be at most 32"},
        {R"({"eeprom": {"fill": 256}})", "\"fill\" must be a whole number from 0 to 255"},
        {R"({"gate_letters": "EP"})", "three capital letters"},
        {R"({"gate_letters": "epg"})", "three capital letters"},
        {R"({"faults": {"reply_header": "TmB"}})", "the reply header must be 4 characters"},
        {R"({"faults": {"phases": [{"query": "speed", "phase": "data"}]}})", "\"query\" must be one of"},
        {R"({"faults": {"phases": [{"query": "temperature"}]}})", "\"phase\" is missing"},
        {R"({"faults": {"phases": [{"phase": "both"}]}})", "\"phase\" must be \"command\" or \"data\""},
        {R"({"faults": {"phases": [{"phase": "data", "times": 0}]}})", "\"times\" must be at least 1"},
    };
    // For example, {"link_speed": 4294967296} is one past the largest 32-bit value and must name
    // the range 0 to 4294967295.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            sim::ParseVendorSetup(json::parse(c.json));
            // Reached only when parsing returned normally; an exception of another type is not
            // caught here and fails the test on its own.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // e.what() is streamed after the check so that a mismatch shows the whole message that
            // was actually thrown.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The C++ form is held to the same limits.
    EXPECT_THROW(sim::VendorFirmware(VendorSetup{}.GateLetters("E1G")), std::invalid_argument);
    // Pair number 7 is refused, in line with the six-pair limit the JSON form keeps.
    EXPECT_THROW(VendorSetup{}.Pair(7, "", ""), std::invalid_argument);
}

// A vendor object inside a drive description attaches vendor firmware whose setup follows that
// object; model code 31 fills in the controller as "ORLEK".
TEST(VendorSetupTest, ADriveDescriptionWithAVendorObjectGetsTheMakersFirmware) {
    const auto makers = sim::Drive::FromJson(
        json::parse(R"({"capacity_sectors": 1000, "vendor": {"temperature": 255, "model_code": 31}})"));
    ASSERT_NE(makers->Vendor(), nullptr);
    EXPECT_EQ(makers->Vendor()->Setup().temperature, 255u);
    EXPECT_EQ(makers->Vendor()->Setup().controller, "ORLEK");
    // Without a "vendor" key the drive gets no vendor firmware, and Vendor() returns null.
    EXPECT_EQ(sim::Drive::FromJson(json::parse(R"({"capacity_sectors": 1000})"))->Vendor(), nullptr);
    try {
        sim::Drive::FromJson(json::parse(R"({"capacity_sectors": 1000, "vendor": {"gate_letters": 3}})"));
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        // EXPECT_STREQ requires the exact text, showing that errors from inside the vendor object
        // are prefixed with "drive.vendor:" when it sits in a drive description.
        EXPECT_STREQ(e.what(), "drive.vendor: \"gate_letters\" must be a string");
    }
}

} // namespace
