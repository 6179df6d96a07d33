// SMART attributes through the whole stack: recorded drives loaded verbatim, and the decoding rules
// (list end, names, raw-value scalings, thresholds, the framed table) on drives described for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "VendorTestBench.h"
#include "disk/AnsiString.h"
#include "disk/decode/SmartNames.h"

namespace {

using namespace vendorbench;
using nlohmann::json;

// Installs an AHCI-attached drive with a fixed capacity and the given attribute list. It returns
// the simulated drive so a test can add command faults to it before the Bench reads.
std::shared_ptr<sim::Drive> InstallAttributes(std::vector<sim::SmartAttribute> attributes) {
    sim::DriveSetup setup;
    setup.capacitySectors = 500118192;
    setup.attributes = std::move(attributes);
    return atabench::InstallDrive(sim::Attachment::Ahci, setup);
}

// ---------------------------------------------------------------------------------------------
// Recorded drives
// ---------------------------------------------------------------------------------------------
TEST(SmartData, RecordedDrivesDecodeAsTheReferenceDoes) {
    // The recorded drives come from the folder named by QUORVANE_FIXTURES. Without that folder the
    // test is skipped rather than failed.
    const std::filesystem::path root = QUORVANE_FIXTURES;
    if (!std::filesystem::is_directory(root)) {
        GTEST_SKIP() << "no recorded drives at " << root;
    }
    // The maker's scaling of attribute 0xF1 depends on these two; the recorded drives are not the maker's,
    // so the test names them.
    constexpr int kModelCode = 22;
    // The table type is fixed at 13 below and the capacity class at 128. With both, the 0xF1 raw
    // value is expected as raw * 64 / 1024; for example, raw 1000 gives 64000 / 1024 = 62 after
    // integer division.
    constexpr int kCapacityClass = 128;
    // Counts the folders actually compared, so a fixtures folder holding no reference.json fails
    // at the end instead of passing with nothing checked.
    int drives = 0;
    // Only folders with a reference.json are compared. Each folder's identify page, SMART data
    // page and threshold page become the single disk of a fresh machine.
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
        if (!std::filesystem::exists(folder.path() / "reference.json")) {
            continue;
        }
        SCOPED_TRACE(folder.path().filename().string());
        ++drives;
        json drive = {{"identify", (folder.path() / "identify.bin").string()},
                      {"smart_data", (folder.path() / "smart-data.bin").string()},
                      {"smart_thresholds", (folder.path() / "smart-thresholds.bin").string()}};
        test::InstallMachine(json{{"name", "recorded"}, {"disks", json::array({{{"drive", drive}}})}});
        const json reference = json::parse(std::ifstream(folder.path() / "reference.json"));

        Bench b;
        std::vector<_SMART_ATTRIBUTE_DATA> attributes;
        // The reference lists attributes in the order the decoder returns them. The sizes must
        // match before indexing both by the same i.
        ASSERT_EQ(b.Smart(attributes, 13, kCapacityClass, kModelCode), ResultPass);
        const json& expected = reference["attributes"];
        ASSERT_EQ(attributes.size(), expected.size());
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const _SMART_ATTRIBUTE_DATA& a = attributes[i];
            const json& r = expected[i];
            const int id = r["id"];
            SCOPED_TRACE(id);
            // Id comes back as hexadecimal text and is parsed in base 16. Flags, by contrast, are
            // compared as decimal text.
            EXPECT_EQ(std::stoi(a.Id, nullptr, 16), id);
            EXPECT_EQ(a.Current, r["current"].get<std::int64_t>());
            EXPECT_EQ(a.Worst, r["worst"].get<std::int64_t>());
            EXPECT_EQ(a.Threshold, r["threshold"].get<std::int64_t>());
            EXPECT_EQ(a.Flags, std::to_string(r["flags"].get<int>()));
            const std::uint64_t raw = r["raw48"];
            std::uint64_t scaled = raw;
            // Mirrors the expected scaling. 0xE1 and 0xF2 count 32-MB units, so raw 20 expects
            // 640. 0xF1 uses the 64/1024 factor for this class and model. Every other id keeps its
            // raw value.
            if (id == 0xE1 || id == 0xF2) {
                scaled = raw * 32;
            } else if (id == 0xF1) {
                scaled = raw * 64 / 1024;
            }
            EXPECT_EQ(static_cast<std::uint64_t>(a.Raw), scaled);
            // A state of 2 marks an attribute whose current value is strictly below its threshold.
            // Equal values keep state 1, as ThresholdsSetTheState also checks.
            EXPECT_EQ(a.State, a.Current < a.Threshold ? 2 : 1);
        }
    }
    EXPECT_GT(drives, 0);
}

// Only an identify page is supplied for this drive. The erase must fail with the frozen-mode line
// as its last message.
TEST(SmartData, ARecordedFrozenDriveIsNotErased) {
    const std::filesystem::path folder = std::filesystem::path(QUORVANE_FIXTURES) / "Biwintech_SSD_SX500";
    if (!std::filesystem::exists(folder / "identify.bin")) {
        GTEST_SKIP() << "no recorded drive at " << folder;
    }
    json drive = {{"identify", (folder / "identify.bin").string()}};
    test::InstallMachine(json{{"name", "frozen"}, {"disks", json::array({{{"drive", drive}}})}});
    Bench b;
    EXPECT_EQ(b.Erase(), ResultFail);
    ASSERT_FALSE(b.messages.empty());
    EXPECT_EQ(b.messages.back().Text, "Drive is in the Forzen mode !");
    // Every command logged by the drive must carry opcode 0xEC, so nothing after that first read
    // was sent. The feature byte is not checked.
    for (const auto& [opcode, feature] : Opcodes(Ssd())) {
        EXPECT_TRUE(opcode == 0xEC) << std::hex << opcode;
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding rules
// ---------------------------------------------------------------------------------------------
TEST(SmartData, TheListEndsAtTheFirstEmptyEntry) {
    // Lists of 0, 3 and 30 entries. Ids start at 1, so no listed entry has id zero, and the
    // decoded count must equal the list length.
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{30}}) {
        SCOPED_TRACE(count);
        std::vector<sim::SmartAttribute> list;
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back({.id = static_cast<std::uint8_t>(i + 1)});
        }
        InstallAttributes(list);
        Bench b;
        // Pre-sizing to 5 shows that Smart replaces the vector's contents. With 0 or 3 entries,
        // leftover elements would break the size check.
        std::vector<_SMART_ATTRIBUTE_DATA> attributes(5);
        ASSERT_EQ(b.Smart(attributes), ResultPass);
        EXPECT_EQ(attributes.size(), count);
    }
}

// Expected megabytes follow raw * 32 for 0xE1 and 0xF2. For 0xF1 the factor depends on table type,
// class and model: 1000 gives 62 for class 128 with model 22, 32000 with model 23 or table type 8,
// 250 for class 256, and 31 for classes 64 and 512.
TEST(SmartData, RawValuesOfTheMakersVolumeAttributesAreMegabytes) {
    struct Case {
        std::uint8_t id;
        std::uint64_t raw;
        int tableType;
        int capacityClass;
        int modelCode;
        std::int64_t megabytes;
        const char* text;
    };
    // Text switches unit past 1024. 6400 MB / 1024 = 6.25 GB; 3200 / 1024 = 3.125, shown as 3.13;
    // 1280000 / 1048576 ≈ 1.22 TB. 992 stays in MB, and id 0x09 prints its plain count with no
    // unit.
    const Case cases[] = {
        {0xE1, 20, 13, 256, 22, 640, "640 MB"},
        {0xE1, 200, 13, 256, 22, 6400, "6.25 GB"},
        {0xE1, 40000, 13, 256, 22, 1280000, "1.22 TB"},
        {0xF2, 100, 13, 256, 22, 3200, "3.13 GB"}, // a half rounds away from zero
        {0xF2, 31, 13, 256, 22, 992, "992 MB"},
        {0xF1, 1000, 13, 128, 22, 62, "62 MB"},
        {0xF1, 1000, 13, 128, 23, 32000, "31.25 GB"},
        {0xF1, 1000, 13, 64, 22, 31, "31 MB"},
        {0xF1, 1000, 13, 256, 22, 250, "250 MB"},
        {0xF1, 1000, 13, 512, 22, 31, "31 MB"},
        {0xF1, 1000, 8, 128, 22, 32000, "31.25 GB"},
        {0xF1, 0xFFFFFFFFFFFFull, 13, 256, 22, 0x3FFFFFFFFFFFll, "67108864.00 TB"},
        {0x09, 11423, 13, 256, 22, 11423, "11423"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.id) << std::dec << " raw " << c.raw << " model "
                                        << c.modelCode << " class " << c.capacityClass);
        // The largest 48-bit raw value with class 256 gives 0x3FFFFFFFFFFF, one quarter of the raw
        // value. That is just under 2^26 TB, so it prints as 67108864.00 TB.
        InstallAttributes({{.id = c.id, .raw = c.raw}});
        Bench b;
        std::vector<_SMART_ATTRIBUTE_DATA> attributes;
        ASSERT_EQ(b.Smart(attributes, c.tableType, c.capacityClass, c.modelCode), ResultPass);
        ASSERT_EQ(attributes.size(), 1u);
        EXPECT_EQ(attributes[0].Raw, c.megabytes);
        // RawText is padded to at least 12 characters, so it is trimmed before comparing.
        EXPECT_EQ(Trim(attributes[0].RawText), c.text);
        EXPECT_GE(attributes[0].RawText.size(), 12u);
    }
}

// Size text follows the numeric locale. Under a decimal-comma locale, the 6400 MB case reads "6,25
// GB". The test is skipped where no such locale exists.
TEST(SmartData, SizesUseTheSystemsDecimalSeparator) {
    const auto comma = CommaLocale();
    if (!comma) {
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    }
    // Sets the numeric locale only for the rest of this test.
    ScopedNumericLocale scoped(*comma);
    EXPECT_EQ(SmartSizeText(6400), "6,25 GB");
}

// Raw values 253, 254 and 255 of id 0xE9 each add a note. Any other value, such as 0, leaves the
// note empty. In every case the raw value is reported unscaled.
TEST(SmartData, GarbageCollectionStateNotes) {
    struct Case {
        std::uint64_t raw;
        const char* note;
    };
    for (const Case c :
         {Case{253, "Background GC/WL is in progress"}, Case{254, "Forced GC/WL is in progess"},
          Case{255, "No GC/WL is in progess"}, Case{0, ""}}) {
        InstallAttributes({{.id = 0xE9, .raw = c.raw}});
        Bench b;
        std::vector<_SMART_ATTRIBUTE_DATA> attributes;
        ASSERT_EQ(b.Smart(attributes), ResultPass);
        EXPECT_EQ(attributes[0].Note, c.note);
        EXPECT_EQ(attributes[0].Raw, static_cast<std::int64_t>(c.raw));
    }
}

// Entry 0 has current 5 below threshold 10, so its state is 2. Entry 1 has current equal to
// threshold, so it stays at 1. A current of 0xFE is read as 254.
TEST(SmartData, ThresholdsSetTheState) {
    InstallAttributes({{.id = 0x05, .current = 5, .worst = 4, .threshold = 10},
                       {.id = 0x09, .current = 10, .worst = 10, .threshold = 10},
                       {.id = 0xE8, .current = 0xFE, .worst = 0xFD, .threshold = 0}});
    Bench b;
    std::vector<_SMART_ATTRIBUTE_DATA> attributes;
    ASSERT_EQ(b.Smart(attributes), ResultPass);
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].State, 2);
    EXPECT_EQ(attributes[0].Current, 5);
    EXPECT_EQ(attributes[0].Worst, 4);
    // Threshold text carries one leading space before the number, including for 0.
    EXPECT_EQ(attributes[0].ThresholdText, " 10");
    EXPECT_EQ(attributes[1].State, 1);
    EXPECT_EQ(attributes[2].Current, 254);
    EXPECT_EQ(attributes[2].ThresholdText, " 0");
}

// The threshold read (feature 0xD1) is aborted. Smart returns 40 but still gives back both
// attributes, with state 1 and no threshold text.
TEST(SmartData, AFailedThresholdReadKeepsTheValuesAndLeavesTheTableOpen) {
    auto drive = InstallAttributes({{.id = 0x05, .current = 5, .threshold = 10}, {.id = 0x09}});
    drive->AddFault(sim::CommandFault{}.ForCommand(0xB0).ForFeature(0xD1).AtaFailure(sim::kErrorAbort));
    Bench b;
    std::vector<_SMART_ATTRIBUTE_DATA> attributes;
    EXPECT_EQ(b.Smart(attributes), 40);
    ASSERT_EQ(attributes.size(), 2u);
    for (const auto& a : attributes) {
        EXPECT_EQ(a.State, 1);
        EXPECT_EQ(a.ThresholdText, "");
        EXPECT_EQ(a.Current, 0);
    }
    // The table was opened but not closed. The fifth line from the end is the opening rule (rule,
    // heading, rule, two rows), and the last line is a white row, not a yellow closing rule.
    ASSERT_GE(b.messages.size(), 5u);
    EXPECT_EQ(b.messages.back().Colour, clWhite) << "no closing line";
    EXPECT_EQ(b.messages[b.messages.size() - 5].Text, SmartTableRule);
}

// When the read with feature 0xD8 or 0xD0 is aborted, the pre-sized vector is emptied and Smart
// returns 40. Some message is logged, but no yellow table rule, so the table never starts.
TEST(SmartData, AFailedReadGivesNoAttributes) {
    for (const int feature : {0xD8, 0xD0}) {
        auto drive = InstallAttributes({{.id = 0x05}});
        drive->AddFault(sim::CommandFault{}
                            .ForCommand(0xB0)
                            .ForFeature(static_cast<std::uint8_t>(feature))
                            .AtaFailure(sim::kErrorAbort));
        Bench b;
        std::vector<_SMART_ATTRIBUTE_DATA> attributes(2);
        EXPECT_EQ(b.Smart(attributes), 40);
        EXPECT_TRUE(attributes.empty());
        EXPECT_FALSE(b.messages.empty());
        EXPECT_FALSE(atabench::HasLine(b.messages, SmartTableRule, clYellow));
    }
}

// Id 0x09 gets its name and its raw, current and threshold columns. Id 0x77 has no name in the
// default table, so its name column stays blank.
TEST(SmartData, TheFramedTable) {
    InstallAttributes(
        {{.id = 0x09, .current = 100, .raw = 1234, .threshold = 0}, {.id = 0x77, .current = 7}});
    Bench b;
    std::vector<_SMART_ATTRIBUTE_DATA> attributes;
    ASSERT_EQ(b.Smart(attributes), ResultPass);
    const std::vector<std::string> expected = {
        SmartTableRule,
        SmartTableHeading,
        SmartTableRule,
        "09  Power-On Hours Count                      1234          100          0",
        "77                                            0             7            0",
        SmartTableRule,
    };
    EXPECT_EQ(b.Lines(), expected);
    // Rule lines are yellow and attribute rows white, which lets the failed-threshold test tell a
    // closing rule from a row.
    EXPECT_EQ(b.messages[0].Colour, clYellow);
    EXPECT_EQ(b.messages[3].Colour, clWhite);
    EXPECT_EQ(b.messages[5].Colour, clYellow);
    EXPECT_EQ(attributes[1].Name, "");
    // Names are padded to 63 characters, hence the Trim in NameTablesBySelector.
    EXPECT_EQ(attributes[0].Name.size(), 63u);
}

// Each selector picks a name table of a known row count whose ids must be strictly ascending.
// Selectors 241 and 13 both have 43 rows yet name 0xC2 differently. An id missing from the table,
// such as 0x01 under 12, yields an empty name.
TEST(SmartData, NameTablesBySelector) {
    struct Case {
        int tableType;
        std::size_t rows;
        std::uint8_t id;
        const char* name; // "" when the table has no row for the id
    };
    const Case cases[] = {
        {4, 17, 0xF1, "Host Writes"},
        {5, 14, 0xC3, "ECC Rate"},
        {12, 7, 0xB4, "UnUsed Reserved Block Count (Total)"},
        {24, 15, 0xAD, "Wear Leveling Count"},
        {26, 21, 0xE9, "GC status"},
        {241, 43, 0xC2, "Temperature"},
        {241, 43, 0xF5, "Minimum Program/Erase Count"},
        {241, 43, 0xF6, "Average Erase Count"},
        {13, 43, 0xC2, "HDA Temperature"},
        {13, 43, 0xF6, "Average Erase Count"},
        {0, 43, 0xBC, "Aveage Erase Count"},
        {12, 7, 0x01, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tableType);
        const auto table = SmartAttributeNameTable(c.tableType);
        EXPECT_EQ(table.size(), c.rows);
        for (std::size_t i = 1; i < table.size(); ++i) {
            EXPECT_LT(table[i - 1].Id, table[i].Id) << "sorted, every id once";
        }
        InstallAttributes({{.id = c.id}});
        Bench b;
        std::vector<_SMART_ATTRIBUTE_DATA> attributes;
        // The selector is passed to Smart as its second argument. The other arguments keep their
        // defaults.
        ASSERT_EQ(b.Smart(attributes, c.tableType), ResultPass);
        EXPECT_EQ(Trim(attributes[0].Name), c.name);
    }
}

// Opening a missing path fails with ResultOpenFailed after about 30 seconds of retrying, leaving
// six message lines.
TEST(SmartData, OpenRetries) {
    Bench b;
    std::vector<_SMART_ATTRIBUTE_DATA> attributes;
    const double before = Seconds();
    EXPECT_EQ(b.Smart(attributes, 13, 256, 22, kMissingPath), ResultOpenFailed);
    EXPECT_NEAR(Seconds() - before, 30.0, 0.5);
    EXPECT_EQ(b.messages.size(), 6u);
}

} // namespace
