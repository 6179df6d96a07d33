// Where the random read test's commands go: the set-up of random slots, the draws and the end cut.
#include <gtest/gtest.h>

#include "disk/surface/ReadPlan.h"

namespace {

// PlanSlots returns 1 when it accepts the request; otherwise refusal holds the reason, which the
// failed expectation prints. The plan is returned either way.
_SLOT_PLAN Plan(const _SLOT_REQUEST& request) {
    _SLOT_PLAN plan;
    std::string refusal;
    EXPECT_EQ(ReadPlan::PlanSlots(request, plan, refusal), 1) << refusal;
    return plan;
}

// The expected slot count is EndLba − StartLba − transfer sectors + 1. For example, 4 KB is 8
// sectors, so 2000 − 1000 − 8 + 1 = 993. The whole disk of 250,069,680 sectors gives 250,069,679 −
// 1024 + 1. An end past a 2048-sector disk is clamped to 2047, giving 2047 − 8 + 1 = 2040.
TEST(ReadPlan, SlotsOfTheRange) {
    struct Case {
        const char* name;
        _SLOT_REQUEST request;
        std::uint64_t startLba, endLba, slots;
    };
    const Case cases[] = {
        {"a range of exactly one transfer and one sector",
         {.DiskBytes = 1'000'000'000, .TransferKB = 512, .StartLba = 100, .EndLba = 1124},
         100,
         1124,
         1},
        {"start and end swapped",
         {.DiskBytes = 1'000'000'000, .TransferKB = 4, .StartLba = 2000, .EndLba = 1000},
         1000,
         2000,
         993},
        {"whole disk of 250,069,680 sectors",
         {.DiskBytes = 250'069'680ULL * 512, .TransferKB = 512},
         0,
         250'069'679,
         250'068'656},
        {"end past the disk", {.DiskBytes = 1'048'576, .TransferKB = 4, .EndLba = 999'999}, 0, 2047, 2040},
        {"sectors rather than KB",
         {.DiskBytes = 1'048'576, .BytesPerSector = 4096, .TransferSectors = 2},
         0,
         255,
         254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const _SLOT_PLAN plan = Plan(c.request);
        EXPECT_EQ(plan.StartLba, c.startLba);
        EXPECT_EQ(plan.EndLba, c.endLba);
        EXPECT_EQ(plan.SlotCount, c.slots);
        // The last slot's command ends one sector before EndLba.
        const _PLANNED_COMMAND last =
            ReadPlan::SlotCommand(plan, plan.SlotCount - 1, plan.FixedTransferBytes);
        // The last slot starts at EndLba minus the transfer sectors, so its final sector is EndLba
        // − 1 and no command reads EndLba itself.
        EXPECT_EQ(last.Lba + plan.FixedTransferBytes / plan.BytesPerSector - 1, plan.EndLba - 1);
    }
}

// This disk size is expected to become 250,069,680 sectors of 512 bytes, with the last LBA one
// less. The second size must stay unchanged. 48-bit addressing is expected only above
// 128,000,000,000 bytes; 512 more bytes already needs it.
TEST(ReadPlan, The128GBRules) {
    const _SLOT_PLAN geometry = Plan({.DiskBytes = 128'034'708'480ULL, .TransferKB = 512});
    EXPECT_EQ(geometry.DiskBytes, 128'035'676'160ULL);
    EXPECT_EQ(geometry.LastLba, 250'069'679u);
    EXPECT_TRUE(geometry.Is48Bit);
    EXPECT_FALSE(Plan({.DiskBytes = 128'000'000'000ULL, .TransferKB = 512}).Is48Bit);
    EXPECT_TRUE(Plan({.DiskBytes = 128'000'000'512ULL, .TransferKB = 512}).Is48Bit);
    EXPECT_EQ(ReadPlan::AdjustedDiskBytes(128'034'708'992ULL), 128'034'708'992ULL);
}

// A start past the last LBA (2048 on a 2048-sector disk) returns 73 without refusal text. Every
// other bad set-up returns 4 with text. For example, LBAs 0 to 7 span 7, less than the 8 sectors
// of one transfer, which leaves 0 slots. 4,194,304 KB is 2^32 bytes, and 8,388,608 × 512 is also
// 2^32. 8,388,607 sectors of 4096 bytes are far past 32 bits.
TEST(ReadPlan, RefusedSetUps) {
    struct Case {
        const char* name;
        _SLOT_REQUEST request;
        std::uint8_t result;
    };
    const Case cases[] = {
        {"start past the last LBA",
         {.DiskBytes = 1'048'576, .TransferKB = 4, .StartLba = 2048, .EndLba = 2048},
         73},
        {"a range shorter than one transfer",
         {.DiskBytes = 1'048'576, .TransferKB = 512, .StartLba = 100, .EndLba = 1123},
         4},
        {"a range of exactly one transfer",
         {.DiskBytes = 1'048'576, .TransferKB = 4, .StartLba = 0, .EndLba = 7},
         4},
        {"a transfer of 0", {.DiskBytes = 1'048'576, .TransferKB = 0}, 4},
        {"a transfer past 32 bits", {.DiskBytes = 1'048'576, .TransferKB = 4'194'304}, 4},
        {"sectors below 512", {.DiskBytes = 1'048'576, .BytesPerSector = 256, .TransferKB = 4}, 4},
        {"sectors not a power of two", {.DiskBytes = 1'048'576, .BytesPerSector = 520, .TransferKB = 4}, 4},
        {"random sectors whose bytes pass 32 bits",
         {.DiskBytes = 1'048'576, .TransferKB = 4, .RandomLength = true, .MaxRandomSectors = 8'388'608},
         4},
        {"random sectors whose whole 4096-byte sectors pass 32 bits",
         {.DiskBytes = 1'048'576,
          .BytesPerSector = 4096,
          .TransferKB = 4,
          .RandomLength = true,
          .MaxRandomSectors = 8'388'607},
         4},
        {"a transfer of part of a sector",
         {.DiskBytes = 1'048'576, .BytesPerSector = 4096, .TransferKB = 2},
         4},
        {"a transfer of a sector and a half",
         {.DiskBytes = 1'048'576, .BytesPerSector = 4096, .TransferKB = 6},
         4},
    };
    for (const Case& c : cases) {
        _SLOT_PLAN plan;
        std::string refusal;
        EXPECT_EQ(ReadPlan::PlanSlots(c.request, plan, refusal), c.result) << c.name;
        // The refusal text must be filled exactly when the result is 4, and empty for 73.
        EXPECT_EQ(refusal.empty(), c.result != 4) << c.name;
    }
    _SLOT_PLAN plan;
    std::string refusal;
    // Without RandomLength this MaxRandomSectors is accepted; 8,388,607 × 512 is 2^32 − 512 and
    // fits anyway.
    EXPECT_EQ(ReadPlan::PlanSlots({.DiskBytes = 1'048'576, .TransferKB = 4, .MaxRandomSectors = 8'388'607},
                                  plan, refusal),
              1);
    EXPECT_EQ(
        ReadPlan::PlanSlots({.DiskBytes = 1'048'576, .BytesPerSector = 4096, .TransferKB = 2}, plan, refusal),
        4);
    EXPECT_EQ(refusal, "Transfer Size Of 2048 Bytes Is Not Whole Sectors Of 4096 Bytes");
    // The same 2 KB transfer is whole sectors when they are the default 512 bytes, so it is
    // accepted.
    EXPECT_EQ(ReadPlan::PlanSlots({.DiskBytes = 1'048'576, .TransferKB = 2}, plan, refusal), 1) << refusal;
}

// With MaxRandomSectors 0 the buffer is 10,240 units of 512 bytes, or 5,242,880. A draw of 0 or 1
// gives one unit, a draw of 10,240 gives the whole buffer, and 10,241 falls back to one unit.
TEST(ReadPlan, RandomLengths) {
    const _SLOT_PLAN unlimited = Plan({.DiskBytes = 1'048'576, .TransferKB = 4, .RandomLength = true});
    EXPECT_EQ(unlimited.RandomLengthBufferBytes, 5'242'880u);
    EXPECT_EQ(ReadPlan::RandomLength(unlimited, 0), 512u);
    EXPECT_EQ(ReadPlan::RandomLength(unlimited, 1), 512u);
    EXPECT_EQ(ReadPlan::RandomLength(unlimited, 10'240), 5'242'880u);
    EXPECT_EQ(ReadPlan::RandomLength(unlimited, 10'241), 512u);
    // Units of 512 bytes, rounded up to whole sectors of a target of larger ones.
    struct Case {
        // Each row gives the sector size, the maximum random sectors, the draw, and the expected
        // length and buffer bytes.
        std::uint32_t bytesPerSector, maxRandomSectors, draw, length, buffer;
    };
    // As a worked row, with 4096-byte sectors a draw of 9 is 4608 bytes, rounded up to 8192. The
    // buffer is the maximum times 512, also rounded up, so 3 × 512 = 1536 becomes 4096.
    const Case cases[] = {
        {4096, 16, 3, 4096, 8192}, {4096, 16, 8, 4096, 8192}, {4096, 16, 9, 8192, 8192},
        {4096, 16, 0, 4096, 8192}, {4096, 3, 3, 4096, 4096},  {4096, 0, 10'240, 5'242'880, 5'242'880},
        {512, 16, 3, 1536, 8192},  {1024, 16, 3, 2048, 8192}, {4096, 0, 1, 4096, 5'242'880},
    };
    for (const Case& c : cases) {
        const _SLOT_PLAN plan = Plan({.DiskBytes = 1'048'576,
                                      .BytesPerSector = c.bytesPerSector,
                                      .TransferKB = 4,
                                      .RandomLength = true,
                                      .MaxRandomSectors = c.maxRandomSectors});
        EXPECT_EQ(ReadPlan::RandomLength(plan, c.draw), c.length) << c.bytesPerSector << " " << c.draw;
        EXPECT_EQ(plan.RandomLengthBufferBytes, c.buffer) << c.bytesPerSector << " " << c.maxRandomSectors;
    }
}

// A random-length command at slot 0 keeps its full 64 KiB even though that passes EndLba 100,
// because only the target's end shortens it.
TEST(ReadPlan, TheEndOfTheTargetCutsACommandButEndLbaDoesNot) {
    const _SLOT_PLAN plan =
        Plan({.DiskBytes = 1'048'576, .TransferKB = 4, .StartLba = 0, .EndLba = 100, .RandomLength = true});
    const _PLANNED_COMMAND pastEnd = ReadPlan::SlotCommand(plan, 0, 64 * 1024);
    EXPECT_EQ(pastEnd.Length, 64u * 1024); // past EndLba 100, inside the target
    const _SLOT_PLAN whole = Plan({.DiskBytes = 1'048'576, .TransferKB = 4, .RandomLength = true});
    const _PLANNED_COMMAND cut = ReadPlan::SlotCommand(whole, whole.SlotCount - 1, 64 * 1024);
    // The last slot of the whole target is cut so that the command ends exactly at the 1 MiB
    // boundary.
    EXPECT_EQ(cut.Offset + cut.Length, 1'048'576u);

    // A target of 4096-byte sectors whose size is not whole sectors is cut at its last whole one; one of
    // 512-byte sectors still at its last byte.
    const _SLOT_PLAN large =
        Plan({.DiskBytes = 6 * 4096 + 2048, .BytesPerSector = 4096, .TransferKB = 4, .RandomLength = true});
    const _PLANNED_COMMAND largeCut = ReadPlan::SlotCommand(large, 0, 64 * 1024);
    // 6 × 4096 + 2048 bytes are cut to 24,576, the six whole sectors, dropping the partial one.
    EXPECT_EQ(largeCut.Length, 6u * 4096);
    const _SLOT_PLAN small = Plan({.DiskBytes = 64 * 512 + 100, .TransferKB = 4, .RandomLength = true});
    // With 512-byte sectors the command runs to the last byte, 32,868.
    EXPECT_EQ(ReadPlan::SlotCommand(small, 0, 64 * 1024).Length, 64u * 512 + 100);
}

TEST(ReadPlan, MoreThan32BitsOfSlotsDrawTwoValues) {
    const _SLOT_PLAN small = Plan({.DiskBytes = 1'048'576, .TransferKB = 4});
    EXPECT_EQ(ReadPlan::SlotDraws(small), 1);
    // With one draw the expected slot is 1, which equals 2041 less the 2040 slots; the first value
    // has no effect here.
    EXPECT_EQ(ReadPlan::Slot(small, 0xFFFF, 2041), 1u);
    // 4 TiB of 512-byte sectors: 2^33 sectors, more slots than 32 bits hold.
    const _SLOT_PLAN huge = Plan({.DiskBytes = 1ULL << 42, .TransferKB = 512});
    // 2^42 bytes are 2^33 sectors, so the slot count is 2^33 − 1 − 1024 + 1.
    EXPECT_EQ(huge.SlotCount, (1ULL << 33) - 1024);
    EXPECT_EQ(ReadPlan::SlotDraws(huge), 2);
    const std::uint64_t slot = ReadPlan::Slot(huge, 0x1, 0x5);
    // Two draws join as a high and low 32-bit half: 0x1 and 0x5 give 0x1'0000'0005, which is below
    // the slot count.
    EXPECT_EQ(slot, 0x1'0000'0005ULL);
    // With StartLba 0 the slot number is the command's LBA.
    EXPECT_EQ(ReadPlan::SlotCommand(huge, slot, 512 * 1024).Lba, 0x1'0000'0005ULL);
}

TEST(ReadPlan, StepsPerPass) {
    // Half of 7 steps rounds down to 3.
    EXPECT_EQ(ReadPlan::StepsPerPass(7, 0.5), 3u);
    EXPECT_EQ(ReadPlan::StepsPerPass(7, 1.0), 7u);
    EXPECT_EQ(ReadPlan::StepsPerPass(7, 0.0), 0u);
    // Ratios above 1 or below 0 are rejected.
    EXPECT_FALSE(ReadPlan::ReplayRatioValid(1.5));
    EXPECT_FALSE(ReadPlan::ReplayRatioValid(-0.1));
}

} // namespace
