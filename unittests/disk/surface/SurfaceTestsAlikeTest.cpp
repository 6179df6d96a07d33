// What the four surface tests do alike, each run through its runner on the simulated machine: the closing
// phases' guards, and the ATA route's refusal of a drive whose sectors are not 512 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RunnerCall.h"
#include "SeqWriteRunnerCall.h"
#include "WriteRunnerCall.h"
#include "disk/surface/CommandRunner.h"
#include "disk/surface/SurfaceFrame.h"
#include "platform/Framework.h"
#include "support/TestMachine.h"

namespace {

enum class Kind { RandomRead, RandomWrite, SeqRead, SeqWrite };

struct KindName {
    Kind kind;
    const char* method;     // "DiskDevice-<method>" in the test's lines
    const char* reportWord; // the phase word of the report
};

const KindName kKinds[] = {
    {Kind::RandomRead, "RandomRead", "Summary"},
    {Kind::RandomWrite, "RandomWrite", "Summary"},
    {Kind::SeqRead, "SeqRead", "Summary"},
    {Kind::SeqWrite, "SeqWrite", "Report"},
};

// A short run of the raw drive: four commands of eight sectors, or 1,024 sectors in order.
struct SurfaceRun {
    std::string devicePath = "\\\\.\\PhysicalDrive0";
    int useAtaCommand = 0;
    std::uint32_t avgRateLowerLimit = 0;
};

struct SurfaceOutcome {
    std::uint8_t result = 0;
    MessageList messages;
    std::uint64_t keptBytes = 0; // the run's bytes in the cumulative record: its totals were kept
};

SurfaceOutcome RunOne(Kind kind, const SurfaceRun& run) {
    DiskDevice device("");
    SurfaceOutcome outcome;
    switch (kind) {
        case Kind::RandomRead: {
            test::ReadRunParameters p;
            p.DevicePath = run.devicePath;
            p.Test.timeLimit = 0;
            p.Test.commandCount = 4;
            p.Test.transferSectors = 8;
            p.Test.useAtaCommand = run.useAtaCommand;
            p.Test.avgRateLowerLimit = run.avgRateLowerLimit;
            p.Test.accumulateRdt = 1;
            test::ReadRunReply reply;
            outcome.result = test::RunRadnomRead(device, p, reply);
            outcome.messages = reply.Messages;
            outcome.keptBytes = reply.RdtTotals.RandomReadBytes;
            break;
        }
        case Kind::RandomWrite: {
            test::WriteRunParameters p;
            p.DevicePath = run.devicePath;
            p.TestFilePath = "";
            p.Test.dataLimitMB = 0;
            p.Test.commandCount = 4;
            p.Test.transferSectors = 8;
            p.Test.useAtaCommand = run.useAtaCommand;
            p.Test.avgRateLowerLimit = run.avgRateLowerLimit;
            p.Test.accumulateRdt = 1;
            test::WriteRunReply reply;
            outcome.result = test::RunRandomWrite(device, p, reply);
            outcome.messages = reply.Messages;
            outcome.keptBytes = reply.RdtTotals.RandomWriteBytes;
            break;
        }
        case Kind::SeqRead: {
            test::ReadRunReply r;
            outcome.result = CommandRunner::SeqRead(
                &device, &r.DumpLock, &r.SharedStateLock, run.devicePath, "", "", 0, &r.Messages, &r.Pending,
                r.TaskFileOutPrev, r.TaskFileOut, 0, 0, 0, nullptr, nullptr, nullptr, 256, 1, 0, 0, 1023, 0,
                0, 0, run.avgRateLowerLimit, 0, 0, 0, run.useAtaCommand, 0, 0, 0, 0, 0, 1, &r.RdtTotals, 0, 0,
                0, &r.RandomHistory, 0, &r.ScsiAddress, 0, "", 11, 0, 0, 0.0, 0, 0, 0, 0, 0, &r.SharedState,
                &r.SharedCount, 1.0, 0, 0, 0, 0, 0, 0, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop);
            outcome.messages = r.Messages;
            outcome.keptBytes = r.RdtTotals.SeqReadBytes;
            break;
        }
        case Kind::SeqWrite: {
            test::SeqWriteRunParameters p;
            p.DevicePath = run.devicePath;
            p.TestFilePath = "";
            p.Test.endLba = 1023;
            p.Test.useAtaCommand = run.useAtaCommand;
            p.Test.accumulateRdt = 1;
            p.Limits.AvgRateLowerLimit = run.avgRateLowerLimit;
            test::SeqWriteRunReply reply;
            outcome.result = test::RunSeqWrite(device, p, reply);
            outcome.messages = reply.Messages;
            outcome.keptBytes = reply.RdtTotals.SeqWriteBytes;
            break;
        }
    }
    return outcome;
}

std::vector<std::string> ExceptionLines(const MessageList& messages) {
    std::vector<std::string> lines;
    for (const auto& line : messages) {
        if (line.Text.find("Exception Error : ") != std::string::npos) {
            EXPECT_EQ(line.Colour, clRed) << line.Text;
            // The system error text after the prefix varies; the prefix tells the guard.
            lines.push_back(line.Text.substr(0, line.Text.find(" : ") + 3));
        }
    }
    return lines;
}

// Sets the closing phases' probe for one run and clears it again.
class PhaseProbe {
public:
    PhaseProbe(std::string phase, std::function<void()> raise) {
        SurfaceFrame::ClosingPhaseProbe = [phase = std::move(phase),
                                           raise = std::move(raise)](const std::string& at) {
            if (at == phase) {
                raise();
            }
        };
    }
    ~PhaseProbe() { SurfaceFrame::ClosingPhaseProbe = nullptr; }
    PhaseProbe(const PhaseProbe&) = delete;
    PhaseProbe& operator=(const PhaseProbe&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Closing phases
// ---------------------------------------------------------------------------------------------
TEST(SurfaceTestsAlike, ClosingPhasesTakeAFailureAlike) {
    enum class Raised { Framework, Other };
    struct Case {
        const char* phase; // "Report" stands for each test's report phase
        Raised raised;
        std::uint8_t result;
        bool phaseLines;     // the phase's two lines
        bool testLine;       // the whole test's one line
        bool rdtData = true; // the run totals were kept
    };
    // Every run is slower than its lower rate limit: judged, it ends with 49.
    const Case cases[] = {
        // Without its verdict a run is not a pass: a failure that is not the framework's ends it with 119.
        {"CalData", Raised::Other, 119, false, true},
        // The framework's own keeps the result as it stood, before the limits were judged.
        {"CalData", Raised::Framework, 1, true, false},
        {"Report", Raised::Other, 49, false, false},
        {"Report", Raised::Framework, 49, true, false},
        {"RdtData", Raised::Other, 49, false, false, false},
        {"RdtData", Raised::Framework, 49, true, false, false},
    };
    for (const KindName& k : kKinds) {
        for (const Case& c : cases) {
            const std::string phase = std::string(c.phase) == "Report" ? k.reportWord : c.phase;
            SCOPED_TRACE(std::string(k.method) + " " + phase +
                         (c.raised == Raised::Framework ? " framework" : " other"));
            test::InstallMachine(test::DefaultDescription());
            PhaseProbe probe(phase, [&] {
                if (c.raised == Raised::Framework) {
                    throw platform::FrameworkException("EInOutError", "probe");
                }
                throw std::runtime_error("probe");
            });
            const SurfaceOutcome outcome = RunOne(k.kind, SurfaceRun{.avgRateLowerLimit = 0xFFFFFFFF});
            EXPECT_EQ(outcome.result, c.result);
            const std::string prefix = std::string("DiskDevice-") + k.method;
            std::vector<std::string> expected;
            if (c.phaseLines) {
                expected = {prefix + "(" + phase + ") VCL Exception Error : ",
                            prefix + "(" + phase + ") Exception Error : "};
            }
            if (c.testLine) {
                expected = {prefix + " Exception Error : "};
            }
            EXPECT_EQ(ExceptionLines(outcome.messages), expected);
            if (c.phaseLines) {
                EXPECT_TRUE(test::HasLine(
                    outcome.messages, prefix + "(" + phase + ") VCL Exception Error : EInOutError - probe"));
            }
            // The phases after the failing one still run.
            const bool reported =
                std::any_of(outcome.messages.begin(), outcome.messages.end(), [](const _MESSAGE_REPLY& l) {
                    return l.Text.find("Start Date : ") != std::string::npos;
                });
            EXPECT_EQ(reported, phase != k.reportWord);
            EXPECT_EQ(outcome.keptBytes > 0, c.rdtData);
        }
    }
    // Without a failure the limit is judged.
    for (const KindName& k : kKinds) {
        SCOPED_TRACE(k.method);
        test::InstallMachine(test::DefaultDescription());
        const SurfaceOutcome outcome = RunOne(k.kind, SurfaceRun{.avgRateLowerLimit = 0xFFFFFFFF});
        EXPECT_EQ(outcome.result, 49);
        EXPECT_TRUE(ExceptionLines(outcome.messages).empty());
    }
}

TEST(SurfaceTestsAlike, TheRandomWriteTestsClosingResizeIsGuardedAsTheVerdict) {
    struct Case {
        bool framework;
        std::uint8_t result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, 119, {"DiskDevice-RandomWrite Exception Error : "}},
        {true,
         49,
         {"DiskDevice-RandomWrite(SetBuffer) VCL Exception Error : ",
          "DiskDevice-RandomWrite(SetBuffer) Exception Error : "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framework ? "framework" : "other");
        test::InstallMachine(test::DefaultDescription());
        PhaseProbe probe("SetBuffer", [&] {
            if (c.framework) {
                throw platform::FrameworkException("EOutOfMemory", "probe");
            }
            throw std::bad_alloc();
        });
        const SurfaceOutcome outcome = RunOne(Kind::RandomWrite, SurfaceRun{.avgRateLowerLimit = 0xFFFFFFFF});
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(ExceptionLines(outcome.messages), c.lines);
    }
}

// ---------------------------------------------------------------------------------------------
// Sectors other than 512 bytes
// ---------------------------------------------------------------------------------------------
constexpr std::uint64_t kLargeSectors = 2'000'000; // of 4096 bytes: about 8 GB

// The default machine whose second disk has 4096-byte sectors.
sim::SimMachine& InstallLargeSectorMachine() {
    nlohmann::json description = test::DefaultDescription();
    description["disks"][1]["drive"]["logical_sector_bytes"] = 4096;
    description["disks"][1]["drive"]["capacity_sectors"] = kLargeSectors;
    description["volumes"][1].erase("used_bytes");
    return test::InstallMachine(description);
}

bool OnlyIdentify(const sim::Drive& drive) {
    const auto log = drive.CommandLog();
    return std::all_of(log.begin(), log.end(), [](const auto& r) { return r.currentIn.command == 0xEC; });
}

TEST(SurfaceTestsAlike, TheAtaRouteRefusesADriveOfOtherThan512ByteSectorsBeforeItsFirstCommand) {
    for (const KindName& k : kKinds) {
        SCOPED_TRACE(k.method);
        sim::SimMachine& machine = InstallLargeSectorMachine();
        sim::Drive& drive = machine.DiskDrive(1);
        const SurfaceOutcome outcome =
            RunOne(k.kind, SurfaceRun{.devicePath = "\\\\.\\PhysicalDrive1", .useAtaCommand = 1});
        EXPECT_EQ(outcome.result, 4);
        const std::string line =
            std::string("DiskDevice-") + k.method +
            " Parameter Error : Sector Size 4096 Is Not The 512 Bytes ATA Commands Count";
        EXPECT_TRUE(
            std::any_of(outcome.messages.begin(), outcome.messages.end(),
                        [&](const _MESSAGE_REPLY& l) { return l.Text == line && l.Colour == clRed; }));
        EXPECT_FALSE(test::HasLineStarting(outcome.messages, "Total "));
        EXPECT_TRUE(OnlyIdentify(drive));
        EXPECT_EQ(drive.Sectors().StoredSectors(), 0u);

        // The same test on the 512-byte disk takes the ATA route.
        test::InstallMachine(test::DefaultDescription());
        EXPECT_EQ(RunOne(k.kind, SurfaceRun{.useAtaCommand = 1}).result, 1);
        EXPECT_FALSE(OnlyIdentify(test::Machine().DiskDrive(0)));
    }
}

TEST(SurfaceTestsAlike, TheFileRouteMovesWholeSectorsOfADriveOf4096ByteSectors) {
    for (const KindName& k : kKinds) {
        SCOPED_TRACE(k.method);
        sim::SimMachine& machine = InstallLargeSectorMachine();
        sim::Drive& drive = machine.DiskDrive(1);
        const SurfaceOutcome outcome = RunOne(k.kind, SurfaceRun{.devicePath = "\\\\.\\PhysicalDrive1"});
        EXPECT_EQ(outcome.result, 1);
        EXPECT_TRUE(OnlyIdentify(drive));
        if (k.kind == Kind::SeqWrite) {
            // LBAs 0 to 1,023 of 4096 bytes each, and not one further.
            std::vector<std::uint8_t> sector(4096);
            ASSERT_EQ(drive.Sectors().Read(1023, sector), sim::MediumError::None);
            EXPECT_NE(std::count(sector.begin(), sector.end(), 0), 4096);
            ASSERT_EQ(drive.Sectors().Read(1024, sector), sim::MediumError::None);
            EXPECT_EQ(std::count(sector.begin(), sector.end(), 0), 4096);
        }
    }
    // The runner sizes the raw drive by its IDENTIFY data in its own sectors: the last one is read.
    InstallLargeSectorMachine();
    DiskDevice device("");
    test::ReadRunParameters p;
    p.DevicePath = "\\\\.\\PhysicalDrive1";
    p.Test.timeLimit = 0;
    p.Test.commandCount = 1;
    p.Test.transferSectors = 1;
    p.Test.startLba = kLargeSectors - 2;
    p.Test.endLba = kLargeSectors - 1;
    test::ReadRunReply inside, past;
    EXPECT_EQ(test::RunRadnomRead(device, p, inside), 1);
    p.Test.startLba = kLargeSectors;
    p.Test.endLba = kLargeSectors + 1;
    EXPECT_EQ(test::RunRadnomRead(device, p, past), 73);
}

} // namespace
