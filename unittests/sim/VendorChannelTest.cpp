// The maker's firmware as a program meets it through the pass-through routes: the two phases of the
// vendor-unique channel and the byte layout of every reply, the EEPROM gate and page, and the faults a
// description injects.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VendorRequests.h"
#include "sim/VendorFirmware.h"
#include "sim/VendorReplies.h"

namespace {

using namespace simtest;
using sim::Drive;
using sim::DriveSetup;
using sim::VendorPhase;
using sim::VendorQuery;
using sim::VendorSetup;

constexpr VendorQuery kAllQueries[] = {VendorQuery::HardwareModel, VendorQuery::Temperature,
                                       VendorQuery::LinkSpeed,     VendorQuery::ReservedSpace,
                                       VendorQuery::FirmwareName,  VendorQuery::SenseKey};

// A drive of 1,000,000 sectors whose setup carries the given vendor firmware; a default
// VendorSetup gives the default replies that the layout tests below expect, unlike the plain drive
// at the end of the file, whose Vendor() is null.
std::shared_ptr<Drive> MakersDrive(VendorSetup vendor = {}) {
    DriveSetup setup{.capacitySectors = 1'000'000};
    setup.vendor = std::move(vendor);
    return Drive::Create(setup);
}

// A reply that never came back (ok false) is not an abort, so a broken transport cannot pass for
// an expected refusal; sense routes are judged by SCSI status 0x02 alone, the others by status
// 0x51 together with error 0x04.
bool Aborted(Route route, const Reply& r) {
    if (!r.ok) {
        return false;
    }
    if (SenseRoute(route)) {
        return r.scsiStatus == 0x02;
    }
    return r.current.status() == 0x51 && r.current.error() == 0x04;
}

// Every test but the route test sends over the direct ATA route, so this is the form they use.
bool Aborted(const Reply& r) {
    return Aborted(Route::AtaDirect, r);
}

// Sends over the route from the drive's home for that route, so callers name only the route.
Reply Send(Drive& drive, const Command& c, Route route = Route::AtaDirect) {
    return simtest::Send(route, drive, HomeOf(route), c);
}

// One query's two phases; data stays empty when the block phase did not pass, which lets the
// failure test tell a failed block from a failed data phase.
struct Exchange {
    Reply block;
    std::optional<Reply> data; // sent only after a block that passed
};

// The query's two bytes go into the command block; the data phase is sent only after a passing
// block, mirroring what a program would do.
Exchange Ask(Drive& drive, VendorQuery query, Route route = Route::AtaDirect) {
    const auto bytes = sim::VendorQueryBytes(query);
    Exchange e{Send(drive, VendorBlock(bytes[0], bytes[1]), route), std::nullopt};
    if (Passed(route, e.block)) {
        e.data = Send(drive, VendorData(), route);
    }
    return e;
}

// The reply of a query that must pass.
std::vector<std::uint8_t> Reply512(Drive& drive, VendorQuery query) {
    // On any failure a test failure is recorded and 512 zero bytes come back, so callers' fixed
    // offsets still index in range and report wrong fields instead of crashing.
    const Exchange e = Ask(drive, query);
    EXPECT_TRUE(Passed(Route::AtaDirect, e.block));
    if (!e.data || !Passed(Route::AtaDirect, *e.data)) {
        ADD_FAILURE() << "the data phase failed";
        return std::vector<std::uint8_t>(512, 0);
    }
    return e.data->data;
}

// `length` bytes from `offset`, as text (NULs included).
std::string Bytes(const std::vector<std::uint8_t>& data, std::size_t offset, std::size_t length) {
    // No bounds check: callers keep offset plus length within the 512-byte reply.
    return {data.begin() + static_cast<std::ptrdiff_t>(offset),
            data.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// A text field of `length` bytes: the text, then NULs (or `pad`).
std::string Field(std::string_view text, std::size_t length, char pad = '\0') {
    // For example, Field("AB1", 8) gives "AB1" and five NULs; a text longer than length is cut to
    // length.
    std::string field(text);
    field.resize(length, pad);
    return field;
}

// The range is half open: AllBytes(reply, 224, 512, 0) checks the 288 bytes after the last
// hardware-model field.
bool AllBytes(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to, std::uint8_t value) {
    return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(from),
                       data.begin() + static_cast<std::ptrdiff_t>(to),
                       [value](std::uint8_t b) { return b == value; });
}

// Each query goes over each route on one drive, and its reply must match the bytes VendorReplies
// builds from the same setup.
TEST(VendorChannelTest, EveryQueryTravelsInTwoPhasesOverEveryRoute) {
    for (Route route : kAllRoutes) {
        SCOPED_TRACE(std::string(sim::RouteName(route)));
        const VendorSetup vendor;
        auto drive = MakersDrive(vendor);
        for (VendorQuery query : kAllQueries) {
            SCOPED_TRACE(std::string(sim::VendorQueryName(query)));
            // The drive is reused across queries; without clearing, earlier exchanges would stay
            // in the log and the two-entry check below would fail.
            drive->ClearCommandLog();
            const Exchange e = Ask(*drive, query, route);
            ASSERT_TRUE(Passed(route, e.block));
            ASSERT_TRUE(e.data && Passed(route, *e.data));
            const sim::VendorSector expected = sim::VendorReplies::For(query, vendor);
            // Checked first so that std::equal cannot read past the reply.
            ASSERT_GE(e.data->data.size(), 512u);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), e.data->data.begin()));

            // The log must hold exactly the block (feature 0xFC) and then the data phase (feature
            // 0xFD), each with count 1 and one 512-byte sector moved, whatever the route.
            const auto log = drive->CommandLog();
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[0].currentIn.features, 0xFC);
            EXPECT_EQ(log[0].currentIn.count, 1);
            EXPECT_EQ(log[0].moved, 512u);
            EXPECT_EQ(log[1].currentIn.features, 0xFD);
            EXPECT_EQ(log[1].currentIn.count, 1);
            EXPECT_EQ(log[1].moved, 512u);
        }
    }
}

// The reply is fourteen 16-byte fields from offset 0 to 208, followed by zeros up to 512.
TEST(VendorChannelTest, HardwareModelReplyHoldsSixteenByteTextFields) {
    struct Case {
        const char* name;
        VendorSetup vendor;
        std::vector<std::pair<std::size_t, std::string>> fields; // offset, 16 bytes
    };
    // The second case shows that a 16-character value fills its field with no NUL, that an empty
    // name and value give all-NUL fields, and that blanks inside or around the text are kept.
    const Case cases[] = {
        {"defaults",
         VendorSetup{},
         {{0, Field("TAMBRIN", 16)},
          {16, Field("2.0", 16)},
          {32, Field("AGING", 16)},
          {48, Field("1.5", 16)},
          {64, Field("SUBTRACK", 16)},
          {80, Field("4", 16)},
          {96, Field("BLOCKNO", 16)},
          {112, Field("2048", 16)},
          {128, Field("1ST ECTABLESIZE", 16)},
          {144, Field("64", 16)},
          {160, "1ST VACTABLESIZE"}, // fills its field: no NUL before the value
          {176, Field("128", 16)},
          {192, Field("USEBLOCKPAIRNO", 16)},
          {208, Field("1024", 16)}}},
        {"the second family, blanks kept, empty and full fields",
         VendorSetup{}
             .ModelCode(31)
             .Pair(1, "x aging x", "12.5")
             .Pair(2, "", "")
             .Pair(6, "USEBLOCKPAIRNO", "0123456789ABCDEF")
             .Controller("orlek-s2 rev b", " 2.0 "),
         {{0, Field("orlek-s2 rev b", 16)},
          {16, Field(" 2.0 ", 16)},
          {32, Field("x aging x", 16)},
          {48, Field("12.5", 16)},
          {64, Field("", 16)},
          {80, Field("", 16)},
          {208, "0123456789ABCDEF"}}},
    };
    // The cases list only the fields they set; fields not listed are not checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = MakersDrive(c.vendor);
        const auto reply = Reply512(*drive, VendorQuery::HardwareModel);
        for (const auto& [offset, field] : c.fields) {
            EXPECT_EQ(Bytes(reply, offset, 16), field) << "offset " << offset;
        }
        EXPECT_TRUE(AllBytes(reply, 224, 512, 0));
    }
}

// Per the table, case, a suffix and blanks around the version still give 22 for the first family
// with version 2.0; any other version of that family gives 23, the second family gives 31, and an
// empty or unknown controller gives no code.
TEST(VendorChannelTest, ModelCodesFollowTheControllerFamilyAndVersion) {
    struct Case {
        const char* controller;
        const char* version;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"TAMBRIN", "2.0", 22},     {"tambrin-x", " 2.0 ", 22}, {"TAMBRIN", "2.00", 23},
        {"TAMBRIN", "3.0", 23},     {"TAMBRIN", "", 23},        {"ORLEK", "2.0", 31},
        {"TAMBRIN ORLEK", "9", 23}, {"", "2.0", std::nullopt},  {"OTHER", "2.0", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::ModelCodeOf(c.controller, c.version), c.code) << c.controller << " / " << c.version;
    }
    // Each valid code set through ModelCode must map back to itself through the controller and
    // version it sets, and 24 is refused with invalid_argument.
    for (int code : {22, 23, 31}) {
        const VendorSetup vendor = VendorSetup{}.ModelCode(code);
        EXPECT_EQ(sim::ModelCodeOf(vendor.controller, vendor.version), code);
    }
    EXPECT_THROW(VendorSetup{}.ModelCode(24), std::invalid_argument);
}

// Each status reply has a four-byte header, zeros up to offset 16, a 32-bit little-endian value,
// then zeros; 0x12345678 appears as 78 56 34 12.
TEST(VendorChannelTest, StatusRepliesCarryTheHeaderAndALittleEndianValueAtSixteen) {
    struct Case {
        VendorQuery query;
        VendorSetup vendor;
        std::array<std::uint8_t, 4> value;
    };
    const Case cases[] = {
        {VendorQuery::Temperature, VendorSetup{}, {0, 0, 0, 0}},
        {VendorQuery::Temperature, VendorSetup{}.Temperature(255), {0xFF, 0, 0, 0}},
        {VendorQuery::LinkSpeed, VendorSetup{}, {3, 0, 0, 0}},
        {VendorQuery::LinkSpeed, VendorSetup{}.LinkSpeed(1), {1, 0, 0, 0}},
        {VendorQuery::ReservedSpace, VendorSetup{}, {97, 0, 0, 0}},
        {VendorQuery::ReservedSpace, VendorSetup{}.ReservedSpace(0x12345678), {0x78, 0x56, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::VendorQueryName(c.query)));
        auto drive = MakersDrive(c.vendor);
        const auto reply = Reply512(*drive, c.query);
        EXPECT_EQ(Bytes(reply, 0, 4), "TmBr");
        EXPECT_TRUE(AllBytes(reply, 4, 16, 0));
        EXPECT_EQ(Bytes(reply, 16, 4), std::string(c.value.begin(), c.value.end()));
        EXPECT_TRUE(AllBytes(reply, 20, 512, 0));
    }
}

// One drive serves all three status queries; the injected header applies to each of them.
TEST(VendorChannelTest, ABadHeaderAndAMovingValueAreInjected) {
    auto drive = MakersDrive(VendorSetup{}.ReplyHeader("TmBx").Temperature(255));
    for (VendorQuery query : {VendorQuery::Temperature, VendorQuery::LinkSpeed, VendorQuery::ReservedSpace}) {
        const auto reply = Reply512(*drive, query);
        EXPECT_EQ(Bytes(reply, 0, 4), "TmBx");
    }
    // The value still stands at offset 16 behind a bad header.
    EXPECT_EQ(Reply512(*drive, VendorQuery::Temperature)[16], 255);

    // Setup() yields a copy; Update replaces the running setup on the same drive, so the next
    // reply shows the new header and value without a new drive.
    sim::VendorFirmware& firmware = *drive->Vendor();
    VendorSetup changed = firmware.Setup();
    changed.replyHeader = "TmBr";
    changed.reservedSpace = 12;
    firmware.Update(changed);
    const auto reply = Reply512(*drive, VendorQuery::ReservedSpace);
    EXPECT_EQ(Bytes(reply, 0, 4), "TmBr");
    EXPECT_EQ(reply[16], 12);
}

// Only the first 8 bytes carry data; the rest of the sector is zero.
TEST(VendorChannelTest, FirmwareNameAndSenseKeyReplies) {
    struct Case {
        const char* name;
        VendorSetup vendor;
        VendorQuery query;
        std::string head; // the first 8 bytes
    };
    // A high byte in the name is copied as is, a short or empty name is NUL-padded, and the sense
    // key 0x2405 appears low byte first.
    const Case cases[] = {
        {"full name", VendorSetup{}, VendorQuery::FirmwareName, "ZTP10A01"},
        {"short name", VendorSetup{}.FirmwareName("AB1"), VendorQuery::FirmwareName, Field("AB1", 8)},
        {"high bytes kept",
         VendorSetup{}.FirmwareName("ABC\xFF"
                                    "DEF"),
         VendorQuery::FirmwareName,
         Field("ABC\xFF"
               "DEF",
               8)},
        {"empty name", VendorSetup{}.FirmwareName(""), VendorQuery::FirmwareName, Field("", 8)},
        {"no sense", VendorSetup{}, VendorQuery::SenseKey, Field("", 8)},
        {"sense key", VendorSetup{}.SenseKey(0x2405), VendorQuery::SenseKey, Field("\x05\x24", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = MakersDrive(c.vendor);
        const auto reply = Reply512(*drive, c.query);
        EXPECT_EQ(Bytes(reply, 0, 8), c.head);
        EXPECT_TRUE(AllBytes(reply, 8, 512, 0));
    }
}

// Each case gets a fresh drive; after the aborted block, a data phase must abort too, which shows
// the bad block left no pending command behind.
TEST(VendorChannelTest, ACommandBlockThatDoesNotFitIsAbortedAndLeavesNothingPending) {
    struct Case {
        const char* name;
        Command block;
    };
    // Starts from a block that passes elsewhere and changes one byte of its 512, so that byte
    // alone is what gets it aborted.
    const auto withByte = [](std::size_t index, std::uint8_t value) {
        Command c = VendorBlock(0x0D, 0x50);
        c.out[index] = value;
        return c;
    };
    // The route test shows a good block carries count 1; 0 and 2 must both abort.
    const auto withCount = [](std::uint8_t count) {
        Command c = VendorBlock(0x0D, 0x50);
        c.current.count = count;
        return c;
    };
    Command inward = VendorBlock(0x0D, 0x50);
    inward.dir = Dir::In;
    Command noData = VendorBlock(0x0D, 0x50);
    noData.dir = Dir::None;
    Command otherFeature = VendorBlock(0x0D, 0x50);
    otherFeature.current.features = 0xFB;
    // A block of 0x0D with 0x52 aborts, while 0x50 and 0x51 pass below.
    const Case cases[] = {
        {"unknown command", VendorBlock(0x0D, 0x52)},
        {"command byte 2 set", withByte(2, 1)},
        {"command byte 13 set", withByte(13, 1)},
        {"reserved byte 14 set", withByte(14, 1)},
        {"marker area set", withByte(28, 'T')},
        {"last byte set", withByte(511, 1)},
        {"count 0", withCount(0)},
        {"count 2", withCount(2)},
        {"data in", inward},
        {"no data", noData},
        {"other feature", otherFeature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = MakersDrive();
        EXPECT_TRUE(Aborted(Send(*drive, c.block)));
        EXPECT_TRUE(Aborted(Send(*drive, VendorData())));
    }
}

TEST(VendorChannelTest, TheDataPhaseAnswersThePendingCommandOnceAndOnlyWithOneSectorIn) {
    struct Case {
        const char* name;
        Command data;
    };
    // A data phase sent outward with a full 512-byte buffer, the wrong direction for a reply.
    Command outward = VendorData();
    outward.dir = Dir::Out;
    outward.out.assign(512, 0);
    const Case wrong[] = {
        {"no data", VendorData(0)},
        {"two sectors", VendorData(2)},
        {"data out", outward},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.name);
        auto drive = MakersDrive();
        // A passing block leaves a command pending, so the wrong data phase is the only reason for
        // the abort.
        ASSERT_TRUE(Passed(Route::AtaDirect, Send(*drive, VendorBlock(0x0D, 0x51))));
        EXPECT_TRUE(Aborted(Send(*drive, c.data)));
        // The failed data phase used the command up.
        EXPECT_TRUE(Aborted(Send(*drive, VendorData())));
    }

    // Aborting with no block yet shows that a data phase needs a pending command.
    auto drive = MakersDrive();
    EXPECT_TRUE(Aborted(Send(*drive, VendorData()))) << "no command block yet";
    // A later block replaces the pending command; an answered command is not answered again.
    ASSERT_TRUE(Passed(Route::AtaDirect, Send(*drive, VendorBlock(0x0D, 0x50))));
    ASSERT_TRUE(Passed(Route::AtaDirect, Send(*drive, VendorBlock(0x0D, 0x51))));
    // Byte 16 is checked against 3, the default link-speed value in the status test, so the reply
    // must answer the later of the two blocks.
    const Reply reply = Send(*drive, VendorData());
    ASSERT_TRUE(Passed(Route::AtaDirect, reply));
    EXPECT_EQ(reply.data[16], 3);
    // The answered command is used up, so a repeated data phase has nothing to answer.
    EXPECT_TRUE(Aborted(Send(*drive, VendorData())));
}

// Each case runs its steps in order on one drive, so injected failures are counted across queries.
TEST(VendorChannelTest, InjectedPhaseFailuresHitTheirQueryAndPhaseTheGivenNumberOfTimes) {
    struct Step {
        VendorQuery query;
        bool blockPasses;
        bool dataPasses;
    };
    struct Case {
        const char* name;
        VendorSetup vendor;
        std::vector<Step> steps;
    };
    constexpr auto T = VendorQuery::Temperature;
    constexpr auto L = VendorQuery::LinkSpeed;
    constexpr auto H = VendorQuery::HardwareModel;
    // A count of 2 fails the first two temperature blocks while the link-speed query between them
    // passes; no query given means any query; no count means every time.
    const Case cases[] = {
        {"command phase of one query, twice",
         VendorSetup{}.FailPhase(VendorPhase::Command, T, 2),
         {{T, false, false}, {L, true, true}, {T, false, false}, {T, true, true}}},
        {"data phase of every query, once",
         VendorSetup{}.FailPhase(VendorPhase::Data, std::nullopt, 1),
         {{L, true, false}, {T, true, true}, {L, true, true}}},
        {"data phase of the hardware model, every time",
         VendorSetup{}.FailPhase(VendorPhase::Data, H),
         {{H, true, false}, {T, true, true}, {H, true, false}, {H, true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = MakersDrive(c.vendor);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            const Exchange e = Ask(*drive, step.query);
            EXPECT_EQ(Passed(Route::AtaDirect, e.block), step.blockPasses);
            // A failing phase must fail as an abort, not as a reply that never came back.
            EXPECT_TRUE(step.blockPasses || Aborted(e.block));
            if (step.blockPasses) {
                // Ask sends the data phase after every passing block, so it must be there.
                ASSERT_TRUE(e.data);
                EXPECT_EQ(Passed(Route::AtaDirect, *e.data), step.dataPasses);
                EXPECT_TRUE(step.dataPasses || Aborted(*e.data));
            }
        }
    }
}

// After a passing gate, whose reply is all zeros, the page holds the WWN at 184, the 32-byte
// serial at 192 and the 32-byte PCBA number at 224, with the fill byte everywhere else.
TEST(VendorChannelTest, EepromPageHoldsTheWorldWideNameSerialAndPcbaNumber) {
    struct Case {
        const char* name;
        sim::EepromSetup eeprom;
        std::string serialField;
        std::string pcbaField;
    };
    // The second case gives a full serial, an empty PCBA number and blank fill, so the PCBA field
    // becomes 32 blanks.
    const Case cases[] = {
        {"defaults", {}, Field("ZT25600000000001", 32, '\xFF'), Field("PB2560A0017", 32, '\xFF')},
        {"full fields, blank fill",
         {{0, 0, 0, 0, 0, 0, 0, 0}, std::string(32, 'S'), "", 0x20},
         std::string(32, 'S'),
         Field("", 32, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = MakersDrive(VendorSetup{}.Eeprom(c.eeprom));
        const Reply gate = Send(*drive, EepromGate(sim::kDefaultGateLetters));
        ASSERT_TRUE(Passed(Route::AtaDirect, gate));
        EXPECT_TRUE(AllBytes(gate.data, 0, 512, 0));
        const Reply page = Send(*drive, EepromPage(sim::kDefaultGateLetters));
        ASSERT_TRUE(Passed(Route::AtaDirect, page));
        const auto& data = page.data;
        EXPECT_EQ(Bytes(data, 184, 8), std::string(c.eeprom.wwn.begin(), c.eeprom.wwn.end()));
        EXPECT_EQ(Bytes(data, 192, 32), c.serialField);
        EXPECT_EQ(Bytes(data, 224, 32), c.pcbaField);
        EXPECT_TRUE(AllBytes(data, 0, 184, c.eeprom.fill));
        EXPECT_TRUE(AllBytes(data, 256, 512, c.eeprom.fill));
    }
    // The defaults case compares against the default setup's own WWN, so the default is pinned
    // here on its own.
    const std::array<std::uint8_t, 8> wwn{0x50, 0x00, 0x00, 0x00, 0x0A, 0x1B, 0x2C, 0x3D};
    EXPECT_EQ(sim::EepromSetup{}.wwn, wwn);
}

// Whatever happens, the case's page and then a right page both abort: every READ BUFFER shuts the
// gate, including one that passes.
TEST(VendorChannelTest, ThePageIsReadOnlyRightAfterAGateWithTheRightLetters) {
    struct Case {
        const char* name;
        std::optional<Command> gate; // none: no gate sent
        bool gatePasses;
        Command page;
    };
    const std::string_view right = sim::kDefaultGateLetters;
    const Case cases[] = {
        {"no gate", std::nullopt, false, EepromPage(right)},
        {"wrong gate letters", EepromGate("EPH"), false, EepromPage(right)},
        {"letters swapped", EepromGate("GPE"), false, EepromPage(right)},
        {"page with other letters", EepromGate(right), true, EepromPage("ABC")},
        {"another page", EepromGate(right), true, ReadBuffer(0x02, right)},
        {"header read", EepromGate(right), true, ReadBuffer(0x80, right)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = MakersDrive();
        if (c.gate) {
            const Reply gate = Send(*drive, *c.gate);
            EXPECT_TRUE(c.gatePasses ? Passed(Route::AtaDirect, gate) : Aborted(gate));
        }
        EXPECT_TRUE(Aborted(Send(*drive, c.page)));
        // Every READ BUFFER shuts the gate: the right page after it aborts too.
        EXPECT_TRUE(Aborted(Send(*drive, EepromPage(right))));
    }

    // The description's own letters; the gate opens for one page.
    auto drive = MakersDrive(VendorSetup{}.GateLetters("QRS"));
    // With letters set in the description, the default letters no longer open the gate; the right
    // gate opens it for exactly one page read.
    EXPECT_TRUE(Aborted(Send(*drive, EepromGate(right))));
    ASSERT_TRUE(Passed(Route::AtaDirect, Send(*drive, EepromGate("QRS"))));
    EXPECT_TRUE(Passed(Route::AtaDirect, Send(*drive, EepromPage("QRS"))));
    EXPECT_TRUE(Aborted(Send(*drive, EepromPage("QRS"))));
}

// A wrong gate first must not use up an injected failure; each of the n right gates aborts, and so
// does the page after it, and attempt n+1 opens; n of 0 opens at once.
TEST(VendorChannelTest, AGateThatFailsNTimesOpensOnAttemptNPlusOne) {
    const std::string_view letters = sim::kDefaultGateLetters;
    for (unsigned n : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE(n);
        auto drive = MakersDrive(VendorSetup{}.FailGate(n));
        // A wrong gate does not use up an injected failure.
        EXPECT_TRUE(Aborted(Send(*drive, EepromGate("AAA"))));
        for (unsigned attempt = 1; attempt <= n; ++attempt) {
            EXPECT_TRUE(Aborted(Send(*drive, EepromGate(letters)))) << attempt;
            EXPECT_TRUE(Aborted(Send(*drive, EepromPage(letters)))) << attempt;
        }
        EXPECT_TRUE(Passed(Route::AtaDirect, Send(*drive, EepromGate(letters))));
        EXPECT_TRUE(Passed(Route::AtaDirect, Send(*drive, EepromPage(letters))));
    }
}

// A drive created without vendor setup has no firmware, and its vendor block, data phase and gate
// all abort.
TEST(VendorChannelTest, DrivesWithoutTheMakersFirmwareAbortItsCommands) {
    auto other = Drive::Create({.capacitySectors = 1000});
    EXPECT_EQ(other->Vendor(), nullptr);
    EXPECT_TRUE(Aborted(Send(*other, VendorBlock(0x21, 0x00))));
    EXPECT_TRUE(Aborted(Send(*other, VendorData())));
    EXPECT_TRUE(Aborted(Send(*other, EepromGate(sim::kDefaultGateLetters))));

    // A drive of the maker's still answers the standard commands itself.
    auto makers = MakersDrive();
    // Identify passes on the maker's drive, while a non-data command with 0xE5 aborts on it.
    EXPECT_TRUE(Passed(Route::AtaDirect, Send(*makers, Identify())));
    EXPECT_TRUE(Aborted(Send(*makers, NonData(0xE5))));
}

} // namespace
