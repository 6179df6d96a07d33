// The random read test: its frame (phases, stop requests, channels, limits and closing phases) around
// the plan that places each command, the mover that reads it, the sector checks and the failure
// handling, each a unit of its own that the other surface tests share.
#include <cmath>
#include <fstream>
#include <optional>
#include <span>

#include "disk/AnsiString.h"
#include "disk/RdtData.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CommandStatistics.h"
#include "disk/surface/FailureReporter.h"
#include "disk/surface/RdtRecord.h"
#include "disk/surface/ReadPlan.h"
#include "disk/surface/ReadTestParams.h"
#include "disk/surface/ReadVerifier.h"
#include "disk/surface/SaveLog.h"
#include "disk/surface/SurfaceFrame.h"
#include "disk/surface/SurfaceMover.h"
#include "disk/surface/TestReport.h"
#include "disk/surface/TestVerdict.h"
#include "platform/Framework.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kPrefix = "DiskDevice-RandomRead";
// Codes the run returns at once, without the closing phases: a save log that cannot be opened, a
// replay without history, and a read buffer that cannot be allocated.
constexpr std::uint8_t kUnableToSaveFile = 89;
constexpr std::uint8_t kHistoryEmpty = 97;
constexpr std::uint8_t kAllocReadBuffer = 15;
// Scales DataLimitMB to bytes; a limit of 3 becomes 3145728.
constexpr std::uint64_t kMiB = 1024 * 1024;

// The values of one call: those of every read test, and where the random slots lie.
struct _RANDOM_READ_PARAMS : _READ_TEST_PARAMS {
    // BytesPerSector here also turns replay offsets into LBAs, converts lengths to sector counts
    // for failures, and sizes the sector checks.
    _SLOT_REQUEST Slots;
    // Commands per round in the slot mode; 0 is refused.
    std::uint32_t CommandCount = 0;
};

// How the command loop ended: normally (passes done, a limit or the cap), by a stop or a failure that
// ends the test (closing phases without the loop end), or at once with a code (no closing phases).
enum class LoopEnd { Normal, Ended, AtOnce };

// What follows a command: the next one, the end of the round (the limits), or the end of the loop
// (the limits, or the command itself ended the test) as the run's leave_ says.
enum class AfterCommand { Next, EndRound, LeaveLoop };

// One command's place, size and, in a replay, the write time its sectors should carry.
struct _READ_COMMAND {
    std::uint64_t Offset = 0;
    std::uint64_t Lba = 0;
    std::uint32_t Length = 0;
    // A view into the replayed step's WriteTime, valid only while that step stays in the history;
    // empty for slot commands, whose time stamps are not checked.
    std::string_view ExpectedWriteTime;
    // Zero-based, so the last command of a 200-command pass publishes 199/200 = 99.5 percent; Run
    // publishes the 100.
    std::uint64_t IndexInPass = 0;
};

// One call's state. It is built by DiskDevice::RandomRead, and Run is called on it once.
class RandomReadRun {
public:
    // The initializers read p_ after it is moved in, and hand commandTimer_ and waitTimer_ to
    // mover_ and failures_. This relies on the declaration order p_, messages_, frame_, the
    // timers, then mover_ and failures_; reordering those members would pass members not yet
    // constructed.
    RandomReadRun(DiskDevice& device, _RANDOM_READ_PARAMS params)
        : device_(device), p_(std::move(params)), messages_(p_.Messages),
          frame_(device, messages_, "RandomRead"),
          mover_(device, messages_, commandTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, p_.ReplayHistory),
          failures_(device, messages_, waitTimer_, p_.Ata, FailurePolicy(p_), p_.Shared) {}

    std::uint8_t Run();

private:
    // Full failure handling is switched on only for a replay.
    static _FAILURE_POLICY FailurePolicy(const _RANDOM_READ_PARAMS& p) {
        _FAILURE_POLICY policy;
        policy.ContinueOnError = p.ContinueOnError;
        policy.UseAtaCommand = p.UseAtaCommand;
        policy.FullHandling = p.ReplayHistory;
        policy.SenseKeyRetry = p.SenseKeyRetry;
        return policy;
    }

    bool OpenSaveLog();
    void AttachChannels();
    LoopEnd Replay();
    LoopEnd Slots();
    template <typename Round>
    LoopEnd Passes(bool timePerPass, Round round);
    std::optional<LoopEnd> RefuseParameters(const std::string& why);
    // Reads one command and counts it; the limits decide what follows.
    AfterCommand Step(const _READ_COMMAND& command, std::uint64_t commandsPerPass, bool replay);
    // Reads one command, with its retries; Normal means the run goes on.
    LoopEnd ReadCommand(const _READ_COMMAND& command);
    LoopEnd CheckSectors(const _READ_COMMAND& command);
    // The per-command log line of a replayed read attempt, under its own guard.
    void LogCommand(const _READ_COMMAND& command, std::uint32_t bytesRead);
    // Ends the loop on a stop request.
    bool StopIfRequested();
    void EndLoopEarly();
    // Counts the command's bytes and publishes the progress.
    void CountProgress(std::uint64_t indexInPass, std::uint64_t commandsPerPass);
    bool CapReached() const;
    // The data limit ends the sequence where it is reached (a replay: where it is met exactly, and the
    // round where it is passed); otherwise the time limit ends the round once passed; the cumulative cap
    // ends the sequence.
    AfterCommand ApplyLimits(bool replay);
    void PublishLba(std::uint64_t lba);
    void PublishLoop(std::int32_t pass);
    void PublishProgress(double value, const std::string& text);
    void Close();

    DiskDevice& device_;
    _RANDOM_READ_PARAMS p_;
    MessageList* messages_;
    SurfaceFrame frame_;
    HiTimer commandTimer_;
    HiTimer waitTimer_;
    HiTimer timeLimitTimer_;
    SurfaceMover mover_;
    FailureReporter failures_;
    CommandStatistics statistics_;
    _SECTOR_CHECK_COUNTS checkCounts_;
    _READ_REPORT report_;
    MessageList powerLines_;
    std::ofstream log_;

    std::uint8_t result_ = ResultPass;
    std::uint8_t atOnce_ = 0;
    LoopEnd leave_ = LoopEnd::Normal;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t dataLimit_ = 0;
    double elapsed_ = 0.0;
    std::uint32_t lastCommandLength_ = 0;
};

std::uint8_t RandomReadRun::Run() {
    try {
        // Clears a stop left from an earlier run, so the first stop check does not end this one.
        device_.StopRequested = 0;
        // The ATA route is checked before the save log opens; a refusal returns the syntax error
        // code.
        if (RefuseParameters(ReadPlan::AtaRouteRefusal(p_.UseAtaCommand, p_.Slots.BytesPerSector))) {
            return atOnce_;
        }
        // This return, like every return before Close, skips the summary, the RDT update and the
        // log close.
        if (!OpenSaveLog()) {
            return kUnableToSaveFile;
        }
        LoopEnd end = LoopEnd::Normal;
        // With the cumulative read cap already met (bytesRead_ is still 0), no channel is attached
        // and no command runs. The run goes straight to the verdict with empty statistics.
        if (!RdtRecord::ReadCapReached(p_.Rdt, bytesRead_, p_.ReadLimitMB)) {
            AttachChannels();
            end = p_.ReplayHistory ? Replay() : Slots();
        }
        if (end == LoopEnd::AtOnce) {
            return atOnce_;
        }
        // Only a normal end marks 100 percent; an Ended run leaves the progress where its last
        // command put it.
        if (end == LoopEnd::Normal) {
            PublishProgress(100.0, "100.0");
            device_.StopRequested = 0;
            timeLimitTimer_.Stop();
        }
        // The buffer is set to the last command's length before the verdict; failure returns
        // without the closing phases.
        if (lastCommandLength_ != 0 && !device_.ResizeReadBuffer(lastCommandLength_, false)) {
            return kAllocReadBuffer;
        }
        report_.EndTime = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
        // Statistics must be closed before Judge reads the average rate and data total from
        // Figures.
        frame_.GuardedBeforeVerdict("CalData", [&] {
            statistics_.Close(commandTimer_.GetTotalSeconds());
            result_ =
                TestVerdict::Judge(device_, result_, statistics_.Figures, p_.Limits,
                                   TestVerdict::LimitSet::ReadLimits, p_.Power, &powerLines_, p_.Shared);
        });
    } catch (...) {
        // The exception's lines replace any earlier result; Close still runs below.
        result_ = ResultException;
        device_.LastErrorText = AppendExceptionLines(messages_, kPrefix);
    }
    Close();
    return result_;
}

void RandomReadRun::Close() {
    // The counts are copied into the report before the summary prints it. LastCommandLength is the
    // buffer size left by the last allocation.
    report_.ChecksumErrorCount = checkCounts_.ChecksumErrorCount;
    report_.LbaErrorCount = checkCounts_.LbaErrorCount;
    report_.TimeErrorCount = checkCounts_.TimeErrorCount;
    report_.RetryCount = failures_.State.RetryCount;
    report_.SenseKeyRetryCount = failures_.State.SenseKeyRetryCount;
    report_.LastSenseKey = failures_.State.LastSenseKey;
    report_.SenseKeyValid = failures_.State.SenseKeyValid;
    report_.LastCommandLength = device_.ReadSize;
    frame_.GuardedClosing("Summary", [&] {
        TestReport::ReadSummary(messages_, statistics_.Figures, report_, p_.Power, powerLines_, p_.Shared);
    });
    // The RDT update and the log close share one guard, apart from the summary's.
    frame_.GuardedClosing("RdtData", [&] {
        RdtRecord::UpdateRandomRead(p_.Rdt, statistics_.Figures, commandTimer_.GetTotalSeconds(),
                                    p_.AccumulateRdt);
        SurfaceFrame::CloseSaveLog(log_);
    });
}

bool RandomReadRun::OpenSaveLog() {
    return frame_.OpenSaveLog(p_.UseSaveLog, p_.SaveLogPath, log_);
}

void RandomReadRun::AttachChannels() {
    frame_.AttachChannels(p_.Channels);
}

void RandomReadRun::PublishLba(std::uint64_t lba) {
    frame_.PublishLba(lba);
}

void RandomReadRun::PublishLoop(std::int32_t pass) {
    frame_.PublishLoop(pass);
}

void RandomReadRun::PublishProgress(double value, const std::string& text) {
    frame_.PublishProgress(value, text);
}

std::optional<LoopEnd> RandomReadRun::RefuseParameters(const std::string& why) {
    // An empty reason means the parameters pass. Otherwise a red line is written and the syntax
    // error code goes out through atOnce_, so no closing phase runs.
    if (why.empty()) {
        return std::nullopt;
    }
    AppendLine(messages_, std::string(kPrefix) + " Parameter Error : " + why, clRed);
    atOnce_ = ResultSyntaxError;
    return LoopEnd::AtOnce;
}

bool RandomReadRun::StopIfRequested() {
    return frame_.TakeStopRequest(timeLimitTimer_, result_);
}

void RandomReadRun::EndLoopEarly() {
    frame_.EndLoop(timeLimitTimer_);
}

bool RandomReadRun::CapReached() const {
    return RdtRecord::ReadCapReached(p_.Rdt, bytesRead_, p_.ReadLimitMB);
}

AfterCommand RandomReadRun::Step(const _READ_COMMAND& command, std::uint64_t commandsPerPass, bool replay) {
    // leave_ keeps how the command ended, so the round can return it as the loop's end.
    leave_ = ReadCommand(command);
    if (leave_ != LoopEnd::Normal) {
        return AfterCommand::LeaveLoop;
    }
    CountProgress(command.IndexInPass, commandsPerPass);
    return ApplyLimits(replay);
}

AfterCommand RandomReadRun::ApplyLimits(bool replay) {
    // A loop left because of a limit or the cap ends as Normal, so Run still publishes 100
    // percent.
    leave_ = LoopEnd::Normal;
    // The data limit outranks the time limit. For example, with a 1 MiB limit and 64 KiB reads,
    // the 16th read meets 1048576 exactly and leaves the loop. In a replay, 700000-byte steps pass
    // the limit on the second step and end only the round; slots leave on passing it.
    if (dataLimit_ != 0) {
        if (bytesRead_ == dataLimit_ || (!replay && bytesRead_ > dataLimit_)) {
            return AfterCommand::LeaveLoop;
        }
        if (bytesRead_ > dataLimit_) {
            return AfterCommand::EndRound;
        }
    } else if (p_.TimeLimit != 0 && elapsed_ > p_.TimeLimit) {
        return AfterCommand::EndRound;
    }
    return CapReached() ? AfterCommand::LeaveLoop : AfterCommand::Next;
}

void RandomReadRun::CountProgress(std::uint64_t indexInPass, std::uint64_t commandsPerPass) {
    // Counts the buffer's size, which equals the command's length once the buffer is allocated for
    // it.
    bytesRead_ += device_.ReadSize;
    double value = 0.0;
    // Progress follows the data limit, else the time limit, else the index in the pass. For
    // example, 25 MiB of a 100 MiB limit gives 25.00. With both limits set, elapsed_ is not
    // refreshed here, so only the data limit ends a slot run.
    if (dataLimit_ != 0) {
        value = static_cast<double>(bytesRead_) / static_cast<double>(dataLimit_) * 100.0;
    } else if (p_.TimeLimit != 0) {
        elapsed_ = timeLimitTimer_.GetElapsedSeconds();
        value = elapsed_ / p_.TimeLimit * 100.0;
    } else if (commandsPerPass != 0) {
        value = static_cast<double>(indexInPass) / static_cast<double>(commandsPerPass) * 100.0;
    }
    PublishProgress(value, TestReport::Fixed2(value));
}

// LoopCount passes, each running its round again while a time limit is set and not yet passed, and
// all passes again while a data limit is not yet reached. Random slots look at the stop flag at each
// pass head and time each pass on its own; a replay times the whole run. round() gives nothing to go
// on, or how the loop ends.
template <typename Round>
LoopEnd RandomReadRun::Passes(bool timePerPass, Round round) {
    do {
        for (std::int32_t pass = 1; pass <= p_.LoopCount; ++pass) {
            // Only slots look at the stop flag here; a replay's round checks it before each step.
            if (timePerPass && StopIfRequested()) {
                return LoopEnd::Ended;
            }
            PublishLoop(pass);
            if (timePerPass) {
                elapsed_ = 0.0;
                if (p_.TimeLimit != 0) {
                    // The time limit of each slot pass is measured from that pass's own head.
                    timeLimitTimer_.Start(true);
                }
            }
            do {
                if (const std::optional<LoopEnd> end = round()) {
                    return *end;
                }
            } while (p_.TimeLimit != 0 && elapsed_ < p_.TimeLimit);
        }
    } while (dataLimit_ != 0 && bytesRead_ < dataLimit_);
    return LoopEnd::Normal;
}

// ------------------------------------------------------------------------------------------------
// History replay
// ------------------------------------------------------------------------------------------------

LoopEnd RandomReadRun::Replay() {
    const std::vector<_ACCESS_STEP>* history = p_.History;
    // An absent or empty history returns at once, before any parameter check.
    if (history == nullptr || history->empty()) {
        atOnce_ = kHistoryEmpty;
        return LoopEnd::AtOnce;
    }
    const bool limited = p_.DataLimitMB != 0 || p_.TimeLimit != 0;
    const std::uint64_t stepsPerPass = ReadPlan::StepsPerPass(history->size(), p_.ReplayRatio);
    bool readsSomething = false;
    // Scans only the steps a pass will replay, stopping at the first nonzero length. A limited
    // replay of zero-length steps would never raise bytesRead_ or elapsed_, so its loop would not
    // end.
    for (std::uint64_t i = 0; i < stepsPerPass && !readsSomething; ++i) {
        readsSomething = (*history)[i].Length != 0;
    }
    // The first failing check gives the reason; later checks are skipped.
    std::string why = ReadPlan::SectorSizeRefusal(p_.Slots.BytesPerSector);
    if (why.empty() && p_.LoopCount < 1) {
        why = AnsiFormat("Loop Count %d Is Below 1", p_.LoopCount);
    } else if (why.empty() && !ReadPlan::ReplayRatioValid(p_.ReplayRatio)) {
        why = "Replay Ratio Is Not Between 0 And 1";
    } else if (why.empty() && p_.DataLimitMB != 0 && p_.TimeLimit != 0) {
        why = "A Replay Takes A Data Limit Or A Time Limit, Not Both";
    } else if (why.empty() && limited && !readsSomething) {
        why = "The Replayed Steps Read Nothing";
    }
    if (auto refused = RefuseParameters(why)) {
        return *refused;
    }

    report_.StartTime = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
    // The 48-bit choice follows the target's size. A timeout of 0 becomes 60.
    p_.Ata.Is48Bit = ReadPlan::Is48Bit(p_.Slots.DiskBytes) ? 1 : 0;
    if (p_.Ata.Timeout == 0) {
        p_.Ata.Timeout = 60;
    }
    dataLimit_ = std::uint64_t{p_.DataLimitMB} * kMiB;
    // Without per-pass timing, this one start times the whole replay.
    timeLimitTimer_.Start(true);
    elapsed_ = 0.0;

    return Passes(false, [&]() -> std::optional<LoopEnd> {
        for (std::uint64_t index = 0; index < stepsPerPass; ++index) {
            if (StopIfRequested()) {
                return LoopEnd::Ended;
            }
            const _ACCESS_STEP& step = (*history)[index];
            // Zero-length steps are skipped without a count, a progress update or a limit check.
            if (step.Length == 0) {
                continue;
            }
            // The buffer is resized to each step's length before its read.
            if (!device_.AllocReadBuffer(step.Length)) {
                atOnce_ = kAllocReadBuffer;
                return LoopEnd::AtOnce;
            }
            // LBA is offset over sector size; for example, offset 1048576 with 512-byte sectors
            // gives LBA 2048.
            const _READ_COMMAND command{step.Offset, step.Offset / p_.Slots.BytesPerSector, step.Length,
                                        step.WriteTime, index};
            PublishLba(command.Lba);
            if (const AfterCommand next = Step(command, stepsPerPass, true); next != AfterCommand::Next) {
                // EndRound ends only this round (nullopt); LeaveLoop hands the pass loop the end
                // kept in leave_.
                return next == AfterCommand::EndRound ? std::nullopt : std::optional(leave_);
            }
        }
        return std::nullopt;
    });
}

// ------------------------------------------------------------------------------------------------
// Random slots
// ------------------------------------------------------------------------------------------------

LoopEnd RandomReadRun::Slots() {
    _SLOT_PLAN plan;
    std::string why;
    if (p_.LoopCount < 1) {
        why = AnsiFormat("Loop Count %d Is Below 1", p_.LoopCount);
    } else if (p_.CommandCount == 0) {
        why = "Command Count Is 0";
    }
    if (auto refused = RefuseParameters(why)) {
        return *refused;
    }
    // PlanSlots can give a reason (a syntax error) or a failing code. The reason is checked first,
    // so it wins when both are set.
    const std::uint8_t planned = ReadPlan::PlanSlots(p_.Slots, plan, why);
    if (auto refused = RefuseParameters(why)) {
        return *refused;
    }
    if (planned != ResultPass) {
        atOnce_ = planned;
        return LoopEnd::AtOnce;
    }
    // Failure here ends with the closing phases, through result_. A failure of the fixed buffer
    // below returns at once, through atOnce_.
    if (p_.Slots.RandomLength && !device_.AllocReadBuffer(plan.RandomLengthBufferBytes)) {
        result_ = kAllocReadBuffer;
        return LoopEnd::Ended;
    }
    p_.Ata.Is48Bit = plan.Is48Bit ? 1 : 0;
    if (p_.Ata.Timeout == 0) {
        p_.Ata.Timeout = 60;
    }
    report_.StartTime = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
    if (!device_.AllocReadBuffer(plan.FixedTransferBytes)) {
        atOnce_ = kAllocReadBuffer;
        return LoopEnd::AtOnce;
    }
    dataLimit_ = std::uint64_t{p_.DataLimitMB} * kMiB;

    return Passes(true, [&]() -> std::optional<LoopEnd> {
        for (std::uint32_t index = 0; index < p_.CommandCount; ++index) {
            if (StopIfRequested()) {
                return LoopEnd::Ended;
            }
            // A random length takes one draw before the slot's draws, so the draw order fixes the
            // sequence of places and sizes.
            if (p_.Slots.RandomLength &&
                !device_.AllocReadBuffer(ReadPlan::RandomLength(plan, device_.XorShift128()))) {
                result_ = kAllocReadBuffer;
                return LoopEnd::Ended;
            }
            // A slot needing two draws takes its high word first, then its low word.
            const std::uint32_t high = ReadPlan::SlotDraws(plan) == 2 ? device_.XorShift128() : 0;
            const std::uint64_t slot = ReadPlan::Slot(plan, high, device_.XorShift128());
            const _PLANNED_COMMAND planned = ReadPlan::SlotCommand(plan, slot, device_.ReadSize);
            PublishLba(planned.Lba);
            // The buffer is reallocated only when the planned length differs from its current
            // size.
            if (planned.Length != device_.ReadSize && !device_.AllocReadBuffer(planned.Length)) {
                result_ = kAllocReadBuffer;
                return LoopEnd::Ended;
            }
            const _READ_COMMAND command{planned.Offset, planned.Lba, planned.Length, {}, index};
            if (const AfterCommand next = Step(command, p_.CommandCount, false); next != AfterCommand::Next) {
                return next == AfterCommand::EndRound ? std::nullopt : std::optional(leave_);
            }
        }
        return std::nullopt;
    });
}

// ------------------------------------------------------------------------------------------------
// One command
// ------------------------------------------------------------------------------------------------

LoopEnd RandomReadRun::ReadCommand(const _READ_COMMAND& command) {
    // Kept before the read so Run can size the buffer to the last command even when it fails.
    lastCommandLength_ = command.Length;
    for (;;) {
        // Reads into the whole buffer, whose size is the command's length.
        const _MOVE_OUTCOME outcome = mover_.Read(std::span(device_.ReadBuffer, device_.ReadSize),
                                                  command.Offset, command.Lba, report_.LastErrorText);
        // The mover's row goes into result_ before the failure handler reads it.
        if (!outcome.Good && outcome.Row) {
            result_ = *outcome.Row;
        }
        // In a replay, the pause and the log line follow every attempt, failed or good.
        if (p_.ReplayHistory && p_.PauseMs > 0.0) {
            waitTimer_.WaitMilliseconds(p_.PauseMs);
        }
        if (p_.ReplayHistory && p_.UseSaveLog) {
            LogCommand(command, outcome.BytesMoved);
        }
        // Counted per attempt, so each retry adds to CommandTotal; a failed one also adds to
        // FailureCount.
        statistics_.CountCommand();
        if (outcome.Good) {
            statistics_.AddGoodCommand(device_.ReadSize, outcome.Seconds);
            return CheckSectors(command);
        }
        statistics_.CountFailure();
        const _FAILURE_DECISION decision = failures_.Handle(result_, outcome.SystemError, command.Lba,
                                                            command.Length / p_.Slots.BytesPerSector);
        switch (decision.Step) {
            case FailureStep::GoOn:
                return LoopEnd::Normal;
            case FailureStep::End:
                result_ = decision.Result;
                EndLoopEarly();
                return LoopEnd::Ended;
            case FailureStep::Retry:
                // A retry reallocates the buffer to the command's length and reads the same offset
                // again. An allocation failure ends at once, without the closing phases.
                if (!device_.AllocReadBuffer(command.Length)) {
                    EndLoopEarly();
                    atOnce_ = kAllocReadBuffer;
                    return LoopEnd::AtOnce;
                }
                break;
        }
    }
}

// The line is built also when no file is open; an exception leaves its lines and the command goes on.
void RandomReadRun::LogCommand(const _READ_COMMAND& command, std::uint32_t bytesRead) {
    frame_.Guarded("SaveLog", [&] {
        // The record is stored on the device even when no log file is open.
        device_.SaveLogRecord = SaveLog::Record(std::span(device_.ReadBuffer, device_.ReadSize),
                                                p_.Slots.BytesPerSector, bytesRead);
        if (log_.is_open()) {
            SaveLog::Append(log_, SaveLog::Line(device_.LbaChannel.Text, device_.SaveLogRecord,
                                                command.ExpectedWriteTime));
        }
    });
}

LoopEnd RandomReadRun::CheckSectors(const _READ_COMMAND& command) {
    // Time stamps are checked only in a replay, the only mode with expected write times.
    const _SECTOR_CHECKS checks{p_.UseChkSum, p_.CheckLba, p_.ReplayHistory && p_.CheckTimeStamp,
                                p_.ContinueOnError};
    const std::span<const std::uint8_t> data(device_.ReadBuffer, device_.ReadSize);
    const _CHECK_MISMATCH mismatch = ReadVerifier::Verify(data, p_.Slots.BytesPerSector, command.Lba, checks,
                                                          command.ExpectedWriteTime, checkCounts_);
    if (mismatch.Kind == SectorMismatch::None) {
        return LoopEnd::Normal;
    }
    // Any mismatch ends the loop, even with ContinueOnError, which goes to the verifier instead.
    EndLoopEarly();
    AppendLine(messages_, ReadVerifier::MismatchLine(mismatch, command.Lba, command.ExpectedWriteTime),
               clRed);
    // Only a replay dumps the mismatching buffer.
    if (p_.ReplayHistory) {
        device_.SaveBuf(p_.DumpLock, messages_, 0, "", 0, device_.ReadSize, false, true,
                        device_.PreferredDumpDirectory, device_.DumpDirectory, device_.DumpBaseName, false);
    }
    result_ = ReadVerifier::ResultOf(mismatch.Kind);
    return LoopEnd::Ended;
}

} // namespace

// The two unnamed strings are ignored. The target's size and sector size arrive from the runner.
std::uint8_t DiskDevice::RandomRead(
    HANDLE ioHandle, HANDLE driveHandle, std::string, std::string, CRITICAL_SECTION* dumpLock,
    CRITICAL_SECTION* sharedStateLock, MessageList* messages, MessageList* pendingMessages,
    std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
    std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
    StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
    std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes, std::uint32_t bytesPerSector,
    std::uint32_t commandCount, std::int64_t startLba, std::int64_t endLba, std::uint32_t dataLimitMB,
    std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit,
    int continueOnError, std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit,
    int randomLength, int useAtaCommand, std::int32_t commandTimeout, int ataBuffered, int portIo,
    int useChkSum, std::uint32_t maxRandomSectors, int checkLba, int accumulateRdt, _RDT_DATA* rdtData,
    int replayHistory, std::vector<_ACCESS_STEP>* randomHistory, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw,
    int useSaveLog, std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs,
    int checkTimeStamp, int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue,
    int useSharedState, std::int32_t* sharedState, std::int32_t* sharedCount, double replayRatio,
    std::uint32_t readLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
    std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
    std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop) {
    _RANDOM_READ_PARAMS p;
    p.Io = ioHandle;
    p.Ata = {driveHandle,    taskFileOutPrev, taskFileOut, commandPortBase, controlPortBase,
             master,         commandTimeout,  ataBuffered, portIo,          viaCmdIde,
             scsiAddressRaw, osType,          viaSat,      viaLsi,          0};
    p.DumpLock = dumpLock;
    p.Messages = messages;
    p.Channels = {std::move(lbaDisplay),  std::move(progressDisplay),
                  std::move(loopDisplay), currentLba,
                  progressPercent,        currentLoop};
    // startLba and endLba are cast to unsigned, so -1 becomes 2^64-1.
    p.Slots = {diskBytes,
               bytesPerSector,
               transferSectors,
               transferKB,
               static_cast<std::uint64_t>(startLba),
               static_cast<std::uint64_t>(endLba),
               randomLength == 1,
               maxRandomSectors};
    p.LoopCount = loopCount;
    p.TimeLimit = timeLimit;
    p.CommandCount = commandCount;
    p.DataLimitMB = dataLimitMB;
    p.ReadLimitMB = readLimitMB;
    // ContinueOnError takes any nonzero value; the other flags are on only when exactly 1, so
    // useChkSum = 2 leaves checksums off.
    p.ContinueOnError = continueOnError != 0;
    p.UseAtaCommand = useAtaCommand == 1;
    p.UseChkSum = useChkSum == 1;
    p.CheckLba = checkLba == 1;
    p.CheckTimeStamp = checkTimeStamp == 1;
    p.ReplayHistory = replayHistory == 1;
    p.SenseKeyRetry = senseKeyRetry == 1;
    p.AccumulateRdt = accumulateRdt == 1;
    p.UseSaveLog = useSaveLog == 1;
    p.SaveLogPath = std::move(saveLogPath);
    p.PauseMs = pauseMs;
    p.ReplayRatio = replayRatio;
    p.History = randomHistory;
    p.Rdt = rdtData;
    p.Limits = {avgRateUpperLimit, avgRateLowerLimit, maxRateUpperLimit,    maxRateLowerLimit,
                minRateUpperLimit, minRateLowerLimit, accessTimeUpperLimit, accessTimeLowerLimit};
    p.Power = {powerCycle, dumpLock, printerPort, powerCycleValue};
    p.Shared = {useSharedState, sharedStateLock, sharedState, sharedCount, pendingMessages};
    // The run owns the packed parameters; the pointers in them stay owned by the caller.
    RandomReadRun run(*this, std::move(p));
    return run.Run();
}
