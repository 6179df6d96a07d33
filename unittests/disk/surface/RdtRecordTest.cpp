// The cumulative record: the read and write caps and the random tests' updates.
#include <gtest/gtest.h>

#include "disk/surface/RdtRecord.h"

namespace {

// One MiB in bytes; the caps below are given in whole MB and compared against this unit.
constexpr std::uint64_t kMiB = 1048576;

// One row of the cap table: the stored sequential and random read totals, the bytes of the test
// now running, the limit in MB, and whether the cap is expected to be reached.
struct CapCase {
    std::uint64_t seqBytes;
    std::uint64_t randomBytes;
    std::uint64_t runBytes;
    std::uint32_t limitMB;
    bool reached;
};

// The expected rule is that the stored sequential and random reads plus the running bytes, in
// whole MiB, reach the limit. For example, 60 + 40 MiB against 100 is reached, but 100 MiB less
// one byte is only 99 whole MiB. A limit of 0 never triggers.
TEST(RdtRecord, ReadCapCountsBothReadTestsAndTheRunningOne) {
    const CapCase cases[] = {
        {0, 0, 0, 100, false},                 // nothing read: never at the start
        {0, 100 * kMiB, 0, 100, true},         // earlier runs reached it
        {60 * kMiB, 40 * kMiB, 0, 100, true},  // sequential and random together
        {0, 0, 100 * kMiB - 1, 100, false},    // whole MiB only
        {0, 50 * kMiB, 50 * kMiB, 100, true},  // this run's bytes added
        {0, 500 * kMiB, 500 * kMiB, 0, false}, // no limit
    };
    for (const CapCase& c : cases) {
        _RDT_DATA rdt;
        rdt.SeqReadBytes = c.seqBytes;
        rdt.RandomReadBytes = c.randomBytes;
        // The write totals are set large so that a cap counting them would wrongly report reached.
        rdt.SeqWriteBytes = 1000 * kMiB; // the write totals are not the read cap's
        EXPECT_EQ(RdtRecord::ReadCapReached(&rdt, c.runBytes, c.limitMB), c.reached)
            << c.seqBytes << " " << c.randomBytes << " " << c.runBytes << " " << c.limitMB;
    }
    // With no record, only the running bytes count: 0 bytes stays under 1 MB, and one MiB reaches
    // it.
    EXPECT_FALSE(RdtRecord::ReadCapReached(nullptr, 0, 1));
    EXPECT_TRUE(RdtRecord::ReadCapReached(nullptr, kMiB, 1));
}

// Sequential plus random writes give 4 MiB, which reaches a cap of 4 but not 5 until the run adds
// one MiB. The 100 MiB of random reads must not count.
TEST(RdtRecord, WriteCapCountsTheWriteTests) {
    _RDT_DATA rdt;
    rdt.SeqWriteBytes = 3 * kMiB;
    rdt.RandomWriteBytes = kMiB;
    rdt.RandomReadBytes = 100 * kMiB;
    EXPECT_TRUE(RdtRecord::WriteCapReached(&rdt, 0, 4));
    EXPECT_FALSE(RdtRecord::WriteCapReached(&rdt, 0, 5));
    EXPECT_TRUE(RdtRecord::WriteCapReached(&rdt, kMiB, 5));
}

// Without the accumulate flag only the rate is stored. With it, two runs add 2 × 150 MiB =
// 314572800 bytes, 2 + 2 failures and 3 + 3.5 seconds, while the rate is the last run's.
TEST(RdtRecord, AccumulatesOnlyWhenAskedAndAlwaysKeepsTheLastRate) {
    _COMMAND_STATISTICS run;
    run.ValidBytes = 150 * kMiB;
    run.FailureCount = 2;
    run.AverageRate = 51200.0;

    _RDT_DATA rdt;
    RdtRecord::UpdateRandomRead(&rdt, run, 3.0, false);
    EXPECT_EQ(rdt.RandomReadRate, 51200.0);
    EXPECT_EQ(rdt.RandomReadBytes, 0u);

    run.AverageRate = 40000.0;
    RdtRecord::UpdateRandomRead(&rdt, run, 3.0, true);
    RdtRecord::UpdateRandomRead(&rdt, run, 3.5, true);
    EXPECT_EQ(rdt.RandomReadBytes, 314572800u);
    EXPECT_EQ(rdt.RandomReadFailures, 4u);
    EXPECT_DOUBLE_EQ(rdt.RandomReadSeconds, 6.5);
    EXPECT_EQ(rdt.RandomReadRate, 40000.0);
    EXPECT_EQ(rdt.SeqReadBytes, 0u);
    EXPECT_EQ(rdt.RandomWriteBytes, 0u);
}

// Both rates are stored even without accumulating. Accumulating adds only the writes' bytes,
// failures and seconds, so the read-backs' 5 failures never reach RandomReadFailures.
TEST(RdtRecord, TheWriteTestAddsItsWritesOnly) {
    _COMMAND_STATISTICS writes;
    writes.ValidBytes = 512 * kMiB;
    writes.FailureCount = 1;
    writes.AverageRate = 60000.0;
    _COMMAND_STATISTICS readBacks;
    readBacks.ValidBytes = 512 * kMiB;
    readBacks.FailureCount = 5;
    readBacks.AverageRate = 90000.0;

    _RDT_DATA rdt;
    RdtRecord::UpdateRandomWrite(&rdt, writes, readBacks, 8.0, false);
    EXPECT_EQ(rdt.RandomWriteRate, 60000.0);
    EXPECT_EQ(rdt.RandomWriteReadRate, 90000.0);
    EXPECT_EQ(rdt.RandomWriteBytes, 0u);
    EXPECT_EQ(RdtRecord::WriteTotal(&rdt), 0u); // the later runs' write cap is unchanged

    RdtRecord::UpdateRandomWrite(&rdt, writes, _COMMAND_STATISTICS{}, 8.0, true);
    EXPECT_EQ(rdt.RandomWriteBytes, 512 * kMiB);
    EXPECT_EQ(rdt.RandomWriteFailures, 1u);
    EXPECT_DOUBLE_EQ(rdt.RandomWriteSeconds, 8.0);
    EXPECT_EQ(rdt.RandomWriteReadRate, 0.0); // a write-only run's
    EXPECT_EQ(RdtRecord::ReadTotal(&rdt), 0u);
    EXPECT_EQ(rdt.RandomReadFailures, 0u);
    // With a null record the test only needs the call to return.
    RdtRecord::UpdateRandomWrite(nullptr, writes, readBacks, 8.0, true);
}

} // namespace
