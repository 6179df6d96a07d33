// What the four surface tests do alike, each run through its runner on the simulated machine: the closing
// phases' guards, and the ATA route's refusal of a drive whose sectors are not 512 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RunnerCall.h"
#include "SeqWriteRunnerCall.h"
#include "WriteRunnerCall.h"
#include "disk/AnsiString.h"
#include "disk/surface/CommandRunner.h"
#include "disk/surface/SurfaceFrame.h"
#include "platform/Framework.h"
#include "support/ScopedHandle.h"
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

// A short run of the raw drive or of an 8 MiB test file: four commands of eight sectors, or 1,024 sectors
// in order.
struct SurfaceRun {
    std::string devicePath = "\\\\.\\PhysicalDrive0";
    int useAtaCommand = 0;
    std::uint32_t avgRateLowerLimit = 0;
    std::string testFilePath{};                     // empty: the raw drive
    std::optional<std::uint32_t> transferKB{};      // a fixed size in KB in place of the test's own
    std::optional<std::uint32_t> transferSectors{}; // a fixed size in sectors in place of the test's own
    int randomLength = 0;                           // the random tests only
    std::int64_t testFileSizeKB = 8192;             // 0: all the volume's free space
};

constexpr std::int64_t kTestFileKB = 8192;

// The test's own transfer, unless the run names one: KB when it names KB, else sectors.
std::uint32_t TransferKB(const SurfaceRun& run, std::uint32_t own) {
    return run.transferKB.value_or(run.transferSectors ? 0 : own);
}
std::uint32_t TransferSectors(const SurfaceRun& run, std::uint32_t own) {
    return run.transferSectors.value_or(run.transferKB ? 0 : own);
}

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
            p.TestFilePath = run.testFilePath;
            p.TestFileSizeKB = run.testFileSizeKB;
            p.Test.timeLimit = 0;
            p.Test.commandCount = 4;
            p.Test.transferKB = TransferKB(run, 0);
            p.Test.transferSectors = TransferSectors(run, 8);
            p.Test.randomLength = run.randomLength;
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
            p.TestFilePath = run.testFilePath;
            p.TestFileSizeKB = run.testFileSizeKB;
            p.Test.dataLimitMB = 0;
            p.Test.commandCount = 4;
            p.Test.transferKB = TransferKB(run, 0);
            p.Test.transferSectors = TransferSectors(run, 8);
            p.Test.randomLength = run.randomLength;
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
                &device, &r.DumpLock, &r.SharedStateLock, run.devicePath, "", run.testFilePath,
                run.testFileSizeKB, &r.Messages, &r.Pending, r.TaskFileOutPrev, r.TaskFileOut, 0, 0, 0,
                nullptr, nullptr, nullptr, TransferKB(run, 256), 1, 0, 0, 1023, 0, TransferSectors(run, 0), 0,
                run.avgRateLowerLimit, 0, 0, 0, run.useAtaCommand, 0, 0, 0, 0, 0, 1, &r.RdtTotals, 0, 0, 0,
                &r.RandomHistory, 0, &r.ScsiAddress, 0, "", 11, 0, 0, 0.0, 0, 0, 0, 0, 0, &r.SharedState,
                &r.SharedCount, 1.0, 0, 0, 0, 0, 0, 0, &r.CurrentLba, &r.ProgressPercent, &r.CurrentLoop);
            outcome.messages = r.Messages;
            outcome.keptBytes = r.RdtTotals.SeqReadBytes;
            break;
        }
        case Kind::SeqWrite: {
            test::SeqWriteRunParameters p;
            p.DevicePath = run.devicePath;
            p.TestFilePath = run.testFilePath;
            p.TestFileSizeKB = run.testFileSizeKB;
            p.Test.endLba = 1023;
            p.Test.transferKB = TransferKB(run, 512);
            p.Test.transferSectors = TransferSectors(run, 0);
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
constexpr const char* kSecondDisk = "\\\\.\\PhysicalDrive1";

// The default machine whose second disk (volume D:) holds about 8 GB in sectors of the given size.
sim::SimMachine& InstallSecondDiskOf(std::uint32_t sectorBytes) {
    return test::InstallSecondDisk(sectorBytes, kLargeSectors * 4096 / sectorBytes);
}

sim::SimMachine& InstallLargeSectorMachine() {
    return InstallSecondDiskOf(4096);
}

bool Writes(Kind kind) {
    return kind == Kind::RandomWrite || kind == Kind::SeqWrite;
}

bool Random(Kind kind) {
    return kind == Kind::RandomRead || kind == Kind::RandomWrite;
}

std::string ParameterError(const KindName& k, const std::string& why) {
    return std::string("DiskDevice-") + k.method + " Parameter Error : " + why;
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

// Every transfer moves whole sectors of its target, the raw drive or the test file on its volume: random
// lengths are rounded up to them, and a fixed size of part of one is refused before the first command.
TEST(SurfaceTestsAlike, TransfersAreWholeSectorsOfTheirTargetOnBothSectorSizes) {
    struct Case {
        const char* name;
        SurfaceRun run;
        bool partOfALargeSector;
    };
    const Case cases[] = {
        {"random lengths", {.randomLength = 1}, false},
        {"8 KiB", {.transferKB = 8}, false},
        {"2 KiB", {.transferKB = 2}, true},
        {"6 KiB", {.transferKB = 6}, true},
    };
    for (const std::uint32_t sectorBytes : {512u, 4096u}) {
        for (const char* file : {"", "Test.tmp"}) {
            for (const KindName& k : kKinds) {
                for (const Case& c : cases) {
                    if (c.run.randomLength != 0 && !Random(k.kind)) {
                        continue;
                    }
                    SCOPED_TRACE(std::string(k.method) + " " + c.name + " " + std::to_string(sectorBytes) +
                                 (*file != 0 ? " file" : " raw"));
                    SurfaceRun run = c.run;
                    run.devicePath = kSecondDisk;
                    run.testFilePath = file;

                    sim::Drive& healthy = InstallSecondDiskOf(sectorBytes).DiskDrive(1);
                    const SurfaceOutcome outcome = RunOne(k.kind, run);
                    if (sectorBytes == 4096 && c.partOfALargeSector) {
                        EXPECT_EQ(outcome.result, 4);
                        const std::string why = "Transfer Size Of " + std::to_string(*run.transferKB * 1024) +
                                                " Bytes Is Not Whole Sectors Of 4096 Bytes";
                        EXPECT_TRUE(test::HasLine(outcome.messages, ParameterError(k, why)));
                        EXPECT_TRUE(OnlyIdentify(healthy));
                        EXPECT_EQ(healthy.Sectors().StoredSectors(), 0u);
                        continue;
                    }
                    EXPECT_EQ(outcome.result, 1);

                    sim::Drive& faulty = InstallSecondDiskOf(sectorBytes).DiskDrive(1);
                    if (Writes(k.kind)) {
                        faulty.Sectors().AddUnwritable({0, kLargeSectors * 8});
                    } else {
                        faulty.Sectors().AddUnreadable({0, kLargeSectors * 8});
                    }
                    EXPECT_EQ(RunOne(k.kind, run).result, Writes(k.kind) ? 13 : 12);
                }
            }
        }
    }
}

// The sequential tests multiply the sector size and count in 64 bits: a size past 32 bits is refused,
// never wrapped to a small one that passes.
TEST(SurfaceTestsAlike, ASequentialTransferPast32BitsIsRefusedOnBothSectorSizes) {
    struct Case {
        std::uint32_t sectorBytes;
        std::uint32_t transferSectors;
    };
    const Case cases[] = {{512, 8'388'609}, {512, 8'388'608}, {4096, 1'048'577}, {4096, 1'048'576}};
    for (const KindName& k : kKinds) {
        if (Random(k.kind)) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.method) + " " + std::to_string(c.transferSectors));
            sim::Drive& drive = InstallSecondDiskOf(c.sectorBytes).DiskDrive(1);
            const SurfaceOutcome outcome =
                RunOne(k.kind, {.devicePath = kSecondDisk, .transferSectors = c.transferSectors});
            EXPECT_EQ(outcome.result, 4);
            EXPECT_TRUE(
                test::HasLine(outcome.messages, ParameterError(k, "Transfer Size Does Not Fit 32 Bits")));
            EXPECT_TRUE(OnlyIdentify(drive));
            EXPECT_EQ(drive.Sectors().StoredSectors(), 0u);
        }
    }
}

// The line of a short write counts the sectors its LBA counts, as its retry line does.
TEST(SurfaceTestsAlike, AShortWritesLinesCountSectorsOfTheTarget) {
    for (const KindName& k : kKinds) {
        if (!Writes(k.kind)) {
            continue;
        }
        SCOPED_TRACE(k.method);
        InstallLargeSectorMachine();
        test::Machine().AddFault(readbench::MachineFault(sim::FaultKind::ShortWrite, 1, 0, 4096));
        const SurfaceOutcome outcome = RunOne(k.kind, {.devicePath = kSecondDisk, .transferKB = 8});
        EXPECT_EQ(outcome.result, 1);
        const char* colon = k.kind == Kind::SeqWrite ? " :" : ":";
        const std::string counts = std::string("(Len [Byte]") + colon +
                                   " 0x002000 Actual : 0x001000) (Len [Sector]" + colon +
                                   " 0x000002 Actual : 0x000001)";
        const auto shortLine =
            std::find_if(outcome.messages.begin(), outcome.messages.end(), [](const auto& l) {
                return l.Text.rfind("WriteFile Data Length Error - Lba : 0x", 0) == 0;
            });
        ASSERT_NE(shortLine, outcome.messages.end());
        EXPECT_EQ(shortLine->Text.substr(shortLine->Text.find(" (Len")), " " + counts);
        EXPECT_TRUE(std::any_of(outcome.messages.begin(), outcome.messages.end(), [](const auto& l) {
            return l.Text.rfind("Retry Lba: 0x", 0) == 0 && l.Text.ends_with(" , Len: 0x2 (Sectors)");
        }));
    }
}

// An explicit test file meets the sectors of the disk its volume lies on, whichever drive the run names.
TEST(SurfaceTestsAlike, AnExplicitTestFileTakesTheSectorsOfItsVolumesDisk) {
    struct Case {
        const char* devicePath;
        const char* file;
        std::uint32_t sectorBytes; // of the volume's disk
    };
    const Case cases[] = {
        {"\\\\.\\PhysicalDrive0", "D:\\Other.tmp", 4096},
        {kSecondDisk, "C:\\Other.tmp", 512},
    };
    for (const Case& c : cases) {
        for (const KindName& k : kKinds) {
            SCOPED_TRACE(std::string(k.method) + " " + c.file);
            InstallLargeSectorMachine();
            const SurfaceOutcome outcome =
                RunOne(k.kind, {.devicePath = c.devicePath, .testFilePath = c.file, .transferKB = 2});
            EXPECT_EQ(outcome.result, c.sectorBytes == 4096 ? 4 : 1);
            const std::uint64_t sectors = kTestFileKB * 1024 / c.sectorBytes;
            EXPECT_TRUE(test::HasLine(
                outcome.messages,
                "File Size = 8388608 (Bytes) : 8 (Mb) : " + std::to_string(sectors) + " (Sectors) : 0x" +
                    AnsiFormat("%llX", static_cast<unsigned long long>(sectors)) + " (Sectors)"));
            if (Random(k.kind)) {
                EXPECT_EQ(
                    RunOne(k.kind, {.devicePath = c.devicePath, .testFilePath = c.file, .randomLength = 1})
                        .result,
                    1);
            }
        }
    }
}

// On the ATA route (UseAtaCommand 1 alone) the read tests send their commands to the drive the run names,
// wherever the test file lies: that drive's sectors decide whether the route may count them in 512 bytes.
// Any other value reads the file at its own volume's sectors.
TEST(SurfaceTestsAlike, TheAtaRouteTakesTheSectorsOfItsDriveWhereverTheTestFileLies) {
    struct Case {
        std::size_t drive; // the run's drive: 0 of 512-byte sectors (C:), 1 of 4096 (D:)
        const char* file;  // on the other drive's volume
        int useAtaCommand;
        std::uint8_t result;
    };
    const Case cases[] = {
        {1, "C:\\Ata.tmp", 1, 4},
        {0, "D:\\Ata.tmp", 1, 1},
        {0, "D:\\Ata.tmp", 2, 1},
    };
    for (const KindName& k : kKinds) {
        if (Writes(k.kind)) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.method) + " PhysicalDrive" + std::to_string(c.drive) + " " + c.file +
                         " UseAtaCommand " + std::to_string(c.useAtaCommand));
            sim::SimMachine& machine = InstallLargeSectorMachine();
            const std::string devicePath = "\\\\.\\PhysicalDrive" + std::to_string(c.drive);
            const SurfaceOutcome outcome = RunOne(
                k.kind, {.devicePath = devicePath, .useAtaCommand = c.useAtaCommand, .testFilePath = c.file});
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(
                test::HasLine(outcome.messages,
                              ParameterError(k, "Sector Size 4096 Is Not The 512 Bytes ATA Commands Count")),
                c.result == 4);
            const bool commandsSent = c.useAtaCommand == 1 && c.result == 1;
            EXPECT_EQ(!OnlyIdentify(machine.DiskDrive(c.drive)), commandsSent);
            EXPECT_TRUE(OnlyIdentify(machine.DiskDrive(1 - c.drive)));
            EXPECT_EQ(GetFileAttributesA(c.file), INVALID_FILE_ATTRIBUTES);
        }
    }
}

// A test file of all the free space (a size of 0) fits its volume on both sector sizes, however many
// bytes the files already there leave in their last sectors.
TEST(SurfaceTestsAlike, ATestFileOfAllTheFreeSpaceFitsItsVolume) {
    for (const std::uint32_t sectorBytes : {512u, 4096u}) {
        for (const KindName& k : kKinds) {
            SCOPED_TRACE(std::string(k.method) + " " + std::to_string(sectorBytes));
            // D: of 8 MiB, one small file on it.
            nlohmann::json description = test::DefaultDescription();
            description["disks"][1]["drive"]["logical_sector_bytes"] = sectorBytes;
            description["disks"][1]["drive"]["capacity_sectors"] = kLargeSectors * 4096 / sectorBytes;
            description["volumes"][1].erase("used_bytes");
            description["volumes"][1]["size_bytes"] = 8 << 20;
            test::InstallMachine(description);
            {
                test::ScopedHandle held(test::OpenReadWrite("D:\\Held.bin", CREATE_ALWAYS));
                std::vector<std::uint8_t> bytes(1000, 0x5A);
                DWORD done = 0;
                ASSERT_TRUE(WriteFile(held.Get(), bytes.data(), 1000, &done, nullptr));
            }
            ULARGE_INTEGER free{};
            ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\", nullptr, nullptr, &free));
            const SurfaceOutcome outcome = RunOne(k.kind, {.devicePath = kSecondDisk,
                                                           .testFilePath = "D:\\Whole.tmp",
                                                           .transferKB = 8,
                                                           .testFileSizeKB = 0});
            EXPECT_EQ(outcome.result, 1);
            EXPECT_FALSE(test::HasLineStarting(outcome.messages, "Resize file error"));
            EXPECT_TRUE(test::HasLineStarting(outcome.messages,
                                              "File Size = " + std::to_string(free.QuadPart) + " (Bytes)"));
            ASSERT_TRUE(DeleteFileA("D:\\Held.bin"));
        }
    }
}

} // namespace
