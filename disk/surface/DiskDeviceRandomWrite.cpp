// The random write test: its frame (phases, stop requests, channels, limits and closing phases) around
// the plan that places each command, the fills and stamps that make its data, the mover that writes it
// and reads it back, and the failure handling, each a unit of its own that the other surface tests share.
// It writes only inside its target: a test file is written through its own handle, every write is checked
// against the file's size first, and the ATA path is refused for a test file.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>

#include "disk/AnsiString.h"
#include "disk/RdtData.h"
#include "disk/device/DiskDevice.h"
#include "disk/device/LockScope.h"
#include "disk/surface/CacheFlusher.h"
#include "disk/surface/CommandStatistics.h"
#include "disk/surface/FailureReporter.h"
#include "disk/surface/RdtRecord.h"
#include "disk/surface/ReadPlan.h"
#include "disk/surface/SaveLog.h"
#include "disk/surface/SectorStamp.h"
#include "disk/surface/SurfaceFrame.h"
#include "disk/surface/SurfaceMover.h"
#include "disk/surface/TestReport.h"
#include "disk/surface/TestVerdict.h"
#include "disk/surface/WriteTestParams.h"
#include "platform/Framework.h"
#include "platform/Paths.h"

namespace {

// Starts the parameter error line that Run appends when Refusal gives a reason.
constexpr const char* kPrefix = "DiskDevice-RandomWrite";
constexpr const char* kShortMethod = "RandWrite"; // the method word of two phases' exception lines
// Returned by Run when the frame cannot open the save log. In that case none of the loop, the
// verdict or the closing phases run.
constexpr std::uint8_t kUnableToSaveFile = 89;
// Buffer codes. SizeBuffers puts them in result_, so the closing phases still run. The retry path
// and SetBuffer put them in atOnce_, so Run returns at once.
constexpr std::uint8_t kAllocReadBuffer = 15;
constexpr std::uint8_t kAllocWriteBuffer = 16;
// Left in result_ by Compare when a read-back differs and ContinueOnError is off. It is set after
// the flush, so it replaces whatever the flush returned.
constexpr std::uint8_t kDataCompareError = 14;
// Turns DataLimitMB into bytes as a 64-bit product. For example, 8192 MB gives 8589934592 bytes,
// which does not fit in 32 bits.
constexpr std::uint64_t kMiB = 1024 * 1024;
// Selects the buffer SaveBuf dumps on a compare mismatch. Compare dumps the read buffer first,
// then the write buffer.
constexpr int kReadBufferDump = 0;
constexpr int kWriteBufferDump = 1;

// The values of one call: those of every write test, and the slots of its commands.
struct _RANDOM_WRITE_PARAMS : _WRITE_TEST_PARAMS {
    // PlanSlots builds plan_ from these values in Refusal, and the buffer size for a drawn random
    // length is taken from them.
    _SLOT_REQUEST Slots;
    // Commands per cycle. Zero is refused with a data or time limit, because nothing would then
    // advance the limit. Without limits, zero makes every cycle empty.
    std::uint32_t CommandCount = 0;
};

// How the command loop ended: normally (passes done, a limit or a cap), by a stop or a failure that ends
// the test (closing phases without the finish), or at once with a code (no closing phases).
enum class LoopEnd { Normal, Ended, AtOnce };

// What the tail of a command makes of the loop: the next command, the end of the cycle (time limit), or
// the finish.
enum class AfterCommand { Next, EndCycle, Finish };

// One command's place, size and write time.
struct _WRITE_COMMAND {
    // Byte position of both the write and the read-back. WriteInsideTarget checks it against the
    // target before each write.
    std::uint64_t Offset = 0;
    // The LBA of the first sector. Stamp numbers each sector from it, and the failure reporters
    // and range line show it.
    std::uint64_t Lba = 0;
    // Bytes moved. PrepareCommand may cut it so the command ends at rangeEndBytes_.
    std::uint32_t Length = 0;
    // Taken once per command, so the stamps, the history step and the save log line all carry the
    // same time.
    std::string WriteTime;
};

// Holds the state of one call. Run goes through Refusal, SetUp, Passes, Finish, SetBuffer, the
// verdict and Close. The other members share the counters, timers and result fields below.
class RandomWriteRun {
public:
    // Members are initialized in declaration order. So p_ and messages_ are set before the frame,
    // flusher, movers and reporters that read them, and the timers exist before the movers bind to
    // them. Both reporters share waitTimer_ and the flusher.
    RandomWriteRun(DiskDevice& device, _RANDOM_WRITE_PARAMS params)
        : device_(device), p_(std::move(params)), messages_(p_.Messages),
          frame_(device, messages_, "RandomWrite"),
          flusher_(device, messages_, p_.Ata, p_.Io, p_.AtaFlushCache, p_.RandomSectorFill ? 1 : 0),
          writer_(device, messages_, writeTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, false),
          reader_(device, messages_, readTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, false),
          writeFailures_(device, messages_, waitTimer_, p_.Ata, WriteFailurePolicy(p_, true), p_.Shared,
                         &flusher_),
          readFailures_(device, messages_, waitTimer_, p_.Ata, ReadBackFailurePolicy(p_), p_.Shared,
                        &flusher_) {
        // Makes the movers' length lines count sectors of the planned sector size.
        writer_.CountSectorsInLengthLines(p_.Slots.BytesPerSector);
        reader_.CountSectorsInLengthLines(p_.Slots.BytesPerSector);
        // The write's seek handler keeps the error text and fails the write without a line of its own.
        _MOVE_LINE_FORMS writeLines;
        writeLines.SeekExceptionLine = false;
        writer_.SetLineForms(writeLines);
    }

    // Returns the result code. atOnce_ is returned instead when a phase ends the run with no
    // closing phases.
    std::uint8_t Run();

private:
    // Row 4 with its line for a run that could not end or would write outside its target; empty when
    // the values are sound.
    std::string Refusal();
    // True when either RDT cap is reached. It is checked before set-up and again after every
    // command.
    bool CapsReached() const;
    LoopEnd SetUp();
    LoopEnd Passes();
    // Sizes both buffers to length (the read buffer unless write-only); false ends the loop.
    bool SizeBuffers(std::uint32_t length);
    // Also sets the buffer sizes and transferLength_ for the command it returns.
    std::optional<_WRITE_COMMAND> PrepareCommand();
    void Stamp(const _WRITE_COMMAND& command);
    // Writes one command, with its retries, and reads it back; Normal means on to the tail.
    LoopEnd WriteCommand(const _WRITE_COMMAND& command);
    _MOVE_OUTCOME WriteInsideTarget(const _WRITE_COMMAND& command);
    void LogCommand(const _WRITE_COMMAND& command, std::uint32_t bytesWritten);
    // Flushes, reads the command's range back, and hands a good read to Compare. A failed read
    // goes to readFailures_, which can only skip the command or end the loop; reads are never
    // retried.
    LoopEnd ReadBack(const _WRITE_COMMAND& command);
    LoopEnd Compare(const _WRITE_COMMAND& command);
    // Adds the command to the progress, publishes the percentage and decides whether the loop goes
    // on.
    AfterCommand Tail(std::uint32_t index);
    void Finish();
    // SetBuffer; false when the run returns at once with atOnce_.
    bool SetBuffer();
    void Close();

    DiskDevice& device_;
    _RANDOM_WRITE_PARAMS p_;
    MessageList* messages_;
    SurfaceFrame frame_;
    HiTimer writeTimer_;
    HiTimer readTimer_;
    HiTimer passTimer_;
    HiTimer waitTimer_;
    CacheFlusher flusher_;
    SurfaceMover writer_;
    SurfaceMover reader_;
    FailureReporter writeFailures_;
    FailureReporter readFailures_;
    CommandStatistics writes_;
    CommandStatistics readBacks_;
    _SLOT_PLAN plan_;
    // The row PlanSlots returned. SetUp ends the run at once with it when it is not a pass, but
    // only after the fixed buffers are sized.
    std::uint8_t planRow_ = ResultPass;
    // Filled by the verdict, then printed by the summary in Close.
    MessageList powerLines_;
    // Opened by the frame in Run and closed in Close's RdtData phase.
    std::ofstream log_;
    // The movers keep their last error texts here, and Close reports them.
    std::string writeErrorText_;
    std::string readErrorText_;
    // Empty when SetUp never reached its guarded phase, for example when the caps were already
    // reached.
    std::string startTime_;
    std::string endTime_;

    std::uint8_t result_ = ResultPass;
    // The code Run returns when a phase ends the run at once, skipping the verdict and Close.
    std::uint8_t atOnce_ = 0;
    std::uint64_t compareFailures_ = 0;
    // Adds transferLength_ after every command that reaches Tail. This includes skipped failures
    // and mismatches kept by ContinueOnError.
    std::uint64_t progressBytes_ = 0;
    // Zero means no data limit; otherwise it is DataLimitMB in bytes.
    std::uint64_t dataLimit_ = 0;
    std::uint64_t rangeEndBytes_ = 0;
    // Seconds of the current pass, as read by Tail. It is reset to 0 at each pass, which makes the
    // next cycle restart the pass timer.
    double passSeconds_ = 0.0;
    // Length of the last prepared command, or the fixed transfer size before any command.
    // SetBuffer sizes the buffers to it.
    std::uint32_t transferLength_ = 0;
};

std::uint8_t RandomWriteRun::Run() {
    try {
        // Clears the stop flag, so only a stop requested during this call ends the loop.
        device_.StopRequested = 0;
        // The history is cleared before the values are checked, so even a refused run leaves it
        // empty.
        frame_.Guarded("Clear AccessStep Queue", [&] {
            if (p_.History != nullptr) {
                p_.History->clear();
            }
        });
        // A refused call returns ResultSyntaxError before the save log opens, with no closing
        // phases.
        if (const std::string why = Refusal(); !why.empty()) {
            AppendLine(messages_, std::string(kPrefix) + " Parameter Error : " + why, clRed);
            return ResultSyntaxError;
        }
        if (!frame_.OpenSaveLog(p_.UseSaveLog, p_.SaveLogPath, log_)) {
            return kUnableToSaveFile;
        }
        LoopEnd end = LoopEnd::Normal;
        // When a cap is already reached, set-up and passes are skipped. end stays Normal, so
        // Finish, SetBuffer, the verdict and Close still run.
        if (!CapsReached()) {
            end = SetUp();
            if (end == LoopEnd::Normal) {
                end = Passes();
            }
        }
        // AtOnce skips Finish, SetBuffer, the verdict and Close alike.
        if (end == LoopEnd::AtOnce) {
            return atOnce_;
        }
        // Only a normal end publishes 100 percent. A stop or an ending failure goes straight to
        // the closing phases.
        if (end == LoopEnd::Normal) {
            Finish();
        }
        // A buffer failure here also returns before the verdict and Close.
        if (!SetBuffer()) {
            return atOnce_;
        }
        endTime_ = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
        // The verdict is judged on the write figures against the write limits only. The read-back
        // figures are closed for the summary.
        frame_.GuardedBeforeVerdict("CalData", [&] {
            writes_.Close(writeTimer_.GetTotalSeconds());
            readBacks_.Close(readTimer_.GetTotalSeconds());
            result_ =
                TestVerdict::Judge(device_, result_, writes_.Figures, p_.Limits,
                                   TestVerdict::LimitSet::WriteLimits, p_.Power, &powerLines_, p_.Shared);
        });
    } catch (...) {
        // Any exception from the guarded phases or the loop becomes ResultException, and Close
        // still runs.
        result_ = ResultException;
        frame_.AppendTestLines();
    }
    Close();
    return result_;
}

std::string RandomWriteRun::Refusal() {
    // The ATA route is refused for a test file, recognized by an I/O handle that is not the drive
    // handle. ATA commands address the drive and ignore the file.
    if (p_.UseAtaCommand && p_.Io != p_.Ata.Drive) {
        return "ATA Commands Would Write Outside The Test File";
    }
    // The checks run in order, and the first reason found is the one returned.
    std::string why = ReadPlan::AtaRouteRefusal(p_.UseAtaCommand, p_.Slots.BytesPerSector);
    if (!why.empty()) {
        return why;
    }
    // PlanSlots fills plan_ and returns its row. A reason refuses the call; otherwise the row
    // waits for SetUp.
    planRow_ = ReadPlan::PlanSlots(p_.Slots, plan_, why);
    if (!why.empty()) {
        return why;
    }
    // With a data limit, the outer loop repeats until progressBytes_ reaches the limit. With no
    // passes, nothing adds to the progress, so the loop could never end.
    if (p_.DataLimitMB != 0 && p_.LoopCount < 1) {
        return AnsiFormat("Loop Count %d Is Below 1 With A Data Limit", p_.LoopCount);
    }
    // A time-limited cycle repeats until Tail measures the limit. With no commands, Tail never
    // runs, and the same holds for a data limit.
    if ((p_.DataLimitMB != 0 || p_.TimeLimit != 0) && p_.CommandCount == 0) {
        return "Command Count Is 0 With A Data Or Time Limit";
    }
    return {};
}

bool RandomWriteRun::CapsReached() const {
    return RdtRecord::ReadCapReached(p_.Rdt, readBacks_.Figures.ValidBytes, p_.ReadLimitMB) ||
           RdtRecord::WriteCapReached(p_.Rdt, writes_.Figures.ValidBytes, p_.WriteLimitMB);
}

bool RandomWriteRun::SizeBuffers(std::uint32_t length) {
    // The write buffer is sized first. Its failure leaves the write code, even when the read
    // buffer would also fail.
    if (!device_.AllocWriteBuffer(length)) {
        result_ = kAllocWriteBuffer;
        return false;
    }
    // A write-only run never reads back, so its read buffer is left as it is.
    if (!p_.WriteOnly && !device_.AllocReadBuffer(length)) {
        result_ = kAllocReadBuffer;
        return false;
    }
    return true;
}

LoopEnd RandomWriteRun::SetUp() {
    // A random-length plan first sizes both buffers to its largest draw. Failure ends the loop
    // with the code in result_, and the closing phases run.
    if (p_.Slots.RandomLength && !SizeBuffers(plan_.RandomLengthBufferBytes)) {
        return LoopEnd::Ended;
    }
    // Carries an early end out of the guarded lambda, which cannot return one itself.
    std::optional<LoopEnd> atOnce;
    frame_.Guarded(
        "Variable Initialization",
        [&] {
            frame_.AttachChannels(p_.Channels);
            p_.Ata.Is48Bit = plan_.Is48Bit ? 1 : 0;
            // A zero timeout is replaced by 60.
            if (p_.Ata.Timeout == 0) {
                p_.Ata.Timeout = 60;
            }
            startTime_ = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
            // Failure here ends the run at once, unlike the random-length sizing above.
            if (!SizeBuffers(plan_.FixedTransferBytes)) {
                atOnce_ = result_;
                atOnce = LoopEnd::AtOnce;
                return;
            }
            transferLength_ = plan_.FixedTransferBytes;
            // Checked only after the buffers are sized, so a buffer code takes precedence over the
            // plan row.
            if (planRow_ != ResultPass) {
                atOnce_ = planRow_;
                atOnce = LoopEnd::AtOnce;
                return;
            }
            // A drawn random length may be longer than the slots allow for: no command passes EndLba.
            rangeEndBytes_ = std::min(plan_.DiskBytes, (plan_.EndLba + 1) * plan_.BytesPerSector);
            dataLimit_ = std::uint64_t{p_.DataLimitMB} * kMiB;
        },
        kShortMethod);
    if (atOnce) {
        return *atOnce;
    }
    const _TEST_LIMITS& l = p_.Limits;
    // The timers are reset only when some rate limit is set.
    if (l.AvgRateUpperLimit != 0 || l.AvgRateLowerLimit != 0 || l.MaxRateUpperLimit != 0 ||
        l.MaxRateLowerLimit != 0 || l.MinRateUpperLimit != 0 || l.MinRateLowerLimit != 0) {
        writeTimer_.Reset();
        readTimer_.Reset();
    }
    return LoopEnd::Normal;
}

void RandomWriteRun::Finish() {
    // Runs only after a normal end of the loop, or when the caps were already reached.
    frame_.PublishProgress(100.0, "100.0");
    frame_.EndLoop(passTimer_);
}

// ------------------------------------------------------------------------------------------------
// Passes, cycles and commands
// ------------------------------------------------------------------------------------------------

LoopEnd RandomWriteRun::Passes() {
    // The outer loop repeats all passes until the data limit is met, and runs once without one.
    // Each pass repeats its command cycle until the time limit, and runs it once without one. For
    // example, LoopCount 2 and CommandCount 100 with no limits give 200 commands, with a flush
    // after each 100.
    do {
        for (std::int32_t pass = 1; pass <= p_.LoopCount; ++pass) {
            // TakeStopRequest may set result_. A stop ends the loop without Finish, both here and
            // before each command.
            if (frame_.TakeStopRequest(passTimer_, result_)) {
                return LoopEnd::Ended;
            }
            frame_.PublishLoop(pass);
            passSeconds_ = 0.0;
            do {
                // The pass timer starts only in a pass's first cycle, so the time limit spans all
                // cycles of the pass. With a data limit, Tail never updates passSeconds_, so
                // cycles repeat until the data limit finishes the loop.
                if (p_.TimeLimit != 0 && passSeconds_ == 0.0) {
                    passTimer_.Start(true);
                }
                for (std::uint32_t index = 0; index < p_.CommandCount; ++index) {
                    if (frame_.TakeStopRequest(passTimer_, result_)) {
                        return LoopEnd::Ended;
                    }
                    const std::optional<_WRITE_COMMAND> command = PrepareCommand();
                    // No command means a buffer could not be sized, and result_ already holds the
                    // code.
                    if (!command) {
                        return LoopEnd::Ended;
                    }
                    if (const LoopEnd end = WriteCommand(*command); end != LoopEnd::Normal) {
                        return end;
                    }
                    const AfterCommand next = Tail(index);
                    // A reached cap or data limit counts as a normal end, so Run still calls
                    // Finish.
                    if (next == AfterCommand::Finish) {
                        return LoopEnd::Normal;
                    }
                    if (next == AfterCommand::EndCycle) {
                        // The cycle's flush below still runs. The while test then fails because
                        // passSeconds_ has passed TimeLimit.
                        break;
                    }
                }
                // Every cycle ends with a flush, including one cut short by the time limit.
                result_ = flusher_.Flush(result_);
            } while (p_.TimeLimit != 0 && p_.TimeLimit > passSeconds_);
        }
    } while (dataLimit_ != 0 && progressBytes_ < dataLimit_);
    return LoopEnd::Normal;
}

// Length, fill, slot, LBA channel, end cut, write time and history step, stamp; empty when a buffer
// could not be sized (the loop ends with 16 or 15).
std::optional<_WRITE_COMMAND> RandomWriteRun::PrepareCommand() {
    // The length is drawn before the slot. Changing the order of draws changes which commands a
    // given generator state yields.
    if (p_.Slots.RandomLength && !SizeBuffers(ReadPlan::RandomLength(plan_, device_.XorShift128()))) {
        return std::nullopt;
    }
    // A word fill takes precedence over a sector fill. With neither, the buffer keeps its earlier
    // contents.
    if (p_.RandomWordFill) {
        device_.FillWriteBufferRandom();
    } else if (p_.RandomSectorFill) {
        device_.FillWriteBufferRandomSector();
    }
    // A second draw for the high part is taken first, and only when the plan needs two draws.
    const std::uint32_t high = ReadPlan::SlotDraws(plan_) == 2 ? device_.XorShift128() : 0;
    const std::uint64_t slot = ReadPlan::Slot(plan_, high, device_.XorShift128());
    const _PLANNED_COMMAND planned = ReadPlan::SlotCommand(plan_, slot, device_.WriteSize);
    frame_.PublishLba(planned.Lba);
    _WRITE_COMMAND command{planned.Offset, planned.Lba, planned.Length, {}};
    // For example, with rangeEndBytes_ 512000, offset 511488 and length 4096, the length is cut to
    // 512 bytes.
    if (command.Offset + command.Length > rangeEndBytes_) {
        command.Length = static_cast<std::uint32_t>(rangeEndBytes_ - command.Offset);
    }
    // The buffers follow the cut length, so the write and compare use exactly the command's bytes.
    if (command.Length != device_.WriteSize && !SizeBuffers(command.Length)) {
        return std::nullopt;
    }
    // Tail counts these bytes as progress, and SetBuffer later resizes to them.
    transferLength_ = command.Length;
    frame_.Guarded(
        "LogHist",
        [&] {
            command.WriteTime = platform::FormatNow("mmddhhnnsszzz");
            if (p_.RecordHistory && p_.History != nullptr) {
                p_.History->push_back({command.Offset, command.Length, command.WriteTime});
            }
        },
        kShortMethod);
    // Stamping runs after the fill and final sizing, so the stamps survive into the written data.
    Stamp(command);
    return command;
}

void RandomWriteRun::Stamp(const _WRITE_COMMAND& command) {
    if (!p_.Stamp.Lba && !p_.Stamp.CheckSum) {
        return;
    }
    try {
        const std::uint32_t bps = p_.Slots.BytesPerSector;
        const std::span<std::uint8_t> buffer(device_.WriteBuffer, device_.WriteSize);
        // Only whole sectors are stamped, with LBAs counting up from the command's LBA. For
        // example, 4096 bytes of 512-byte sectors get LBAs Lba through Lba+7.
        for (std::uint64_t i = 0; i < buffer.size() / bps; ++i) {
            SectorStamp::Write(buffer.subspan(i * bps, bps), p_.Stamp, command.Lba + i, p_.TagValue,
                               command.WriteTime);
        }
    } catch (...) {
        // A failed stamp sets ResultException, but the command is still written. The phase word is
        // LogLba when LBA stamps are on, otherwise ChkSum.
        result_ = ResultException;
        device_.LastErrorText = AppendExceptionLines(
            messages_, ExceptionPrefix("DiskDevice", "RandomWrite", p_.Stamp.Lba ? "LogLba" : "ChkSum"));
    }
}

LoopEnd RandomWriteRun::WriteCommand(const _WRITE_COMMAND& command) {
    const std::uint32_t sectors = command.Length / p_.Slots.BytesPerSector;
    // The same command is attempted again until it succeeds, is skipped, ends the loop, or its
    // buffers cannot be resized.
    for (;;) {
        const _MOVE_OUTCOME outcome = WriteInsideTarget(command);
        if (!outcome.Good && outcome.Row) {
            result_ = *outcome.Row;
        } else if (!outcome.Good && outcome.ErrorTextChanged) {
            // The file write's own error lines keep the command's sector count for its log record.
            device_.SaveLogRecord.Sectors = sectors;
            device_.SaveLogRecord.SectorsText = AnsiFormat("%X", sectors);
        }
        // The pause follows every attempt, good or failed, and comes before its save log line.
        if (p_.PauseMs > 0.0) {
            waitTimer_.WaitMilliseconds(p_.PauseMs);
        }
        // A line is logged for each attempt, including failed ones, with the bytes that moved.
        if (p_.UseSaveLog) {
            LogCommand(command, outcome.BytesMoved);
        }
        // Every attempt is counted as a command, so retries add to the count.
        writes_.CountCommand();
        if (outcome.Good) {
            writes_.AddGoodCommand(command.Length, outcome.Seconds);
            if (!p_.WriteOnly) {
                return ReadBack(command);
            }
            // A read-back flushes for itself, so the flush-after-write option applies only to
            // write-only runs.
            if (p_.FlushAfterWrite) {
                result_ = flusher_.Flush(result_);
            }
            return LoopEnd::Normal;
        }
        writes_.CountFailure();
        const _FAILURE_DECISION decision =
            writeFailures_.Handle(result_, outcome.SystemError, command.Lba, sectors);
        switch (decision.Step) {
            // The failed command is dropped, but Tail still adds its length to the progress.
            case FailureStep::GoOn:
                return LoopEnd::Normal;
            // Ending here closes the loop on the pass timer. Returning Ended skips Finish but
            // keeps the closing phases.
            case FailureStep::End:
                result_ = decision.Result;
                frame_.EndLoop(passTimer_);
                return LoopEnd::Ended;
            case FailureStep::Retry:
                result_ = decision.Result;
                // Before a retry, the buffers are set back to the command's length. Failure
                // returns at once with no closing phases.
                if (!device_.AllocRingBuffer(command.Length, 0)) {
                    atOnce_ = kAllocWriteBuffer;
                    return LoopEnd::AtOnce;
                }
                if (!p_.WriteOnly && !device_.ResizeReadBuffer(command.Length, false)) {
                    atOnce_ = kAllocReadBuffer;
                    return LoopEnd::AtOnce;
                }
                break;
        }
    }
}

// A test file's size is asked before every write, so that nothing the plan or a changed file could get
// wrong reaches past its end.
_MOVE_OUTCOME RandomWriteRun::WriteInsideTarget(const _WRITE_COMMAND& command) {
    const std::span<std::uint8_t> data(device_.WriteBuffer, device_.WriteSize);
    // A drive write is bounded by the planned disk size; a test file by its current size. A failed
    // size query gives 0, which refuses every write that has any length.
    std::uint64_t bound = plan_.DiskBytes;
    if (p_.Io != p_.Ata.Drive) {
        LARGE_INTEGER size{};
        bound = GetFileSizeEx(p_.Io, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    }
    // Offset is compared first, so the subtraction cannot wrap and no sum can overflow. For
    // example, with bound 1048576, offset 1044480 and length 8192, only 4096 bytes remain, so the
    // write is refused.
    if (data.size() == command.Length && command.Offset <= bound &&
        command.Length <= bound - command.Offset) {
        return writer_.Write(data, command.Offset, command.Lba, writeErrorText_, p_.Force48Bit ? 1 : 0,
                             p_.RandomSectorFill ? 1 : 0);
    }
    AppendLine(messages_,
               AnsiFormat("WriteFile Range Error - Lba : 0x%llX (Offset : 0x%llX Len : 0x%X Target : 0x%llX)",
                          static_cast<unsigned long long>(command.Lba),
                          static_cast<unsigned long long>(command.Offset), command.Length,
                          static_cast<unsigned long long>(bound)),
               clRed);
    // A refused write returns a default outcome with only the range line. WriteCommand handles
    // that outcome like any other.
    return {};
}

// The line is built also when no file is open; an exception leaves its lines and the command goes on.
void RandomWriteRun::LogCommand(const _WRITE_COMMAND& command, std::uint32_t bytesWritten) {
    frame_.Guarded("SaveLog", [&] {
        // The record is kept on the device even with no file open. The log line reads the LBA
        // channel's text at this point.
        device_.SaveLogRecord = SaveLog::Record(std::span(device_.WriteBuffer, device_.WriteSize),
                                                p_.Slots.BytesPerSector, bytesWritten);
        if (log_.is_open()) {
            SaveLog::Append(log_,
                            SaveLog::Line(device_.LbaChannel.Text, device_.SaveLogRecord, command.WriteTime));
        }
    });
}

LoopEnd RandomWriteRun::ReadBack(const _WRITE_COMMAND& command) {
    // The written data is flushed before it is read back. The flusher's result takes the place of
    // result_.
    result_ = flusher_.Flush(result_);
    const _MOVE_OUTCOME outcome = reader_.Read(std::span(device_.ReadBuffer, device_.ReadSize),
                                               command.Offset, command.Lba, readErrorText_);
    if (!outcome.Good && outcome.Row) {
        result_ = *outcome.Row;
    }
    readBacks_.CountCommand();
    if (outcome.Good) {
        // Only the timing is added here. The bytes are added by Compare, and only when they are
        // counted as good or kept.
        readBacks_.AddTiming(command.Length, outcome.Seconds);
        return Compare(command);
    }
    readBacks_.CountFailure();
    const _FAILURE_DECISION decision = readFailures_.Handle(result_, outcome.SystemError, command.Lba,
                                                            command.Length / p_.Slots.BytesPerSector);
    if (decision.Step == FailureStep::GoOn) {
        return LoopEnd::Normal;
    }
    result_ = decision.Result;
    frame_.EndLoop(passTimer_);
    return LoopEnd::Ended;
}

LoopEnd RandomWriteRun::Compare(const _WRITE_COMMAND& command) {
    // A read or write buffer of any other length counts as a mismatch without comparing bytes.
    const bool equal = device_.ReadSize == command.Length && device_.WriteSize == command.Length &&
                       std::memcmp(device_.ReadBuffer, device_.WriteBuffer, command.Length) == 0;
    if (equal) {
        readBacks_.AddBytes(command.Length);
        return LoopEnd::Normal;
    }
    ++compareFailures_;
    device_.SaveBuf(p_.DumpLock, messages_, kReadBufferDump, "", 0, device_.ReadSize, false, true,
                    device_.PreferredDumpDirectory, device_.DumpDirectory, device_.DumpBaseName, false);
    device_.SaveBuf(p_.DumpLock, messages_, kWriteBufferDump, "", 0, device_.WriteSize, false, true,
                    device_.PreferredDumpDirectory, device_.DumpDirectory, device_.DumpBaseName, false);
    // With ContinueOnError, a mismatched command still adds its bytes and the loop goes on.
    // compareFailures_ reaches the summary.
    if (p_.ContinueOnError) {
        readBacks_.AddBytes(command.Length);
        return LoopEnd::Normal;
    }
    result_ = flusher_.Flush(result_);
    frame_.EndLoop(passTimer_);
    result_ = kDataCompareError;
    return LoopEnd::Ended;
}

AfterCommand RandomWriteRun::Tail(std::uint32_t index) {
    progressBytes_ += transferLength_;
    double value = 0.0;
    bool cycleOver = false;
    // The percentage comes from the data limit, else from the time limit, else from the command
    // index. For example, 25 MiB of a 100 MiB limit gives 25.00, and index 49 of 100 gives 49.00.
    if (dataLimit_ != 0) {
        value = static_cast<double>(progressBytes_) / static_cast<double>(dataLimit_) * 100.0;
    } else if (p_.TimeLimit != 0) {
        passSeconds_ = passTimer_.GetElapsedSeconds();
        value = passSeconds_ / p_.TimeLimit * 100.0;
        // Only the time path can end a cycle. The data limit and the caps finish the whole loop
        // instead.
        cycleOver = passSeconds_ > p_.TimeLimit;
    } else if (p_.CommandCount != 0) {
        value = static_cast<double>(index) / static_cast<double>(p_.CommandCount) * 100.0;
    }
    frame_.PublishProgress(value, TestReport::Fixed2(value));
    if (cycleOver) {
        return AfterCommand::EndCycle;
    }
    if (CapsReached() || (dataLimit_ != 0 && progressBytes_ >= dataLimit_)) {
        return AfterCommand::Finish;
    }
    return AfterCommand::Next;
}

// ------------------------------------------------------------------------------------------------
// Closing phases
// ------------------------------------------------------------------------------------------------

bool RandomWriteRun::SetBuffer() {
    bool sized = true;
    frame_.GuardedBeforeVerdict("SetBuffer", [&] {
        // Zero means SetUp never sized the buffers, so there is nothing to resize.
        if (transferLength_ == 0) {
            return;
        }
        // A failure returns from Run before the verdict and Close, with the buffer code.
        if (!device_.AllocRingBuffer(transferLength_, 0)) {
            atOnce_ = kAllocWriteBuffer;
            sized = false;
        } else if (!p_.WriteOnly && !device_.ResizeReadBuffer(transferLength_, false)) {
            atOnce_ = kAllocReadBuffer;
            sized = false;
        }
    });
    return sized;
}

void RandomWriteRun::Close() {
    _WRITE_REPORT report;
    report.WriteOnly = p_.WriteOnly;
    report.WriteErrorText = writeErrorText_;
    report.ReadErrorText = readErrorText_;
    report.CompareFailCount = compareFailures_;
    // The retry and sense-key figures come from the write reporter only.
    report.RetryCount = writeFailures_.State.RetryCount;
    report.SenseKeyRetryCount = writeFailures_.State.SenseKeyRetryCount;
    report.LastSenseKey = writeFailures_.State.LastSenseKey;
    report.SenseKeyValid = writeFailures_.State.SenseKeyValid;
    report.StartTime = startTime_;
    report.EndTime = endTime_;
    // Summary and RdtData are separate closing phases. The save log closes after the RDT update in
    // the second one.
    frame_.GuardedClosing("Summary", [&] {
        TestReport::WriteSummary(messages_, writes_.Figures, readBacks_.Figures, report, p_.Power,
                                 powerLines_, p_.Shared);
    });
    frame_.GuardedClosing("RdtData", [&] {
        RdtRecord::UpdateRandomWrite(p_.Rdt, writes_.Figures, readBacks_.Figures,
                                     writeTimer_.GetTotalSeconds(), p_.AccumulateRdt);
        SurfaceFrame::CloseSaveLog(log_);
    });
}

} // namespace

// Packs the arguments into the run's values and runs it. The two unnamed strings are not used.
// Most flags are on only when exactly 1, but continueOnError is on for any nonzero value.
std::uint8_t DiskDevice::RandomWrite(
    HANDLE ioHandle, HANDLE driveHandle, std::string, std::string, CRITICAL_SECTION* dumpLock,
    CRITICAL_SECTION* sharedStateLock, MessageList* messages, MessageList* pendingMessages,
    std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
    std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
    StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
    std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes, std::uint32_t bytesPerSector,
    std::uint32_t commandCount, std::int64_t startLba, std::int64_t endLba, int writeOnly,
    std::uint32_t dataLimitMB, std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit,
    std::uint32_t avgRateLowerLimit, int continueOnError, std::uint32_t accessTimeUpperLimit,
    std::uint32_t accessTimeLowerLimit, int randomWordFill, int useLogLba, int randomLength,
    int flushAfterWrite, int useChkSum, int useAtaCommand, std::int32_t commandTimeout, int ataBuffered,
    int portIo, int ataFlushCache, std::uint32_t maxRandomSectors, int force48Bit, int accumulateRdt,
    _RDT_DATA* rdtData, int recordHistory, std::vector<_ACCESS_STEP>* randomHistory, int viaCmdIde,
    SCSI_ADDRESS* scsiAddressRaw, int useSaveLog, std::string saveLogPath, std::int32_t osType, int viaSat,
    int viaLsi, double pauseMs, int randomSectorFill, int useTag, std::uint32_t tagValue, int writeTimeStamp,
    int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState,
    std::int32_t* sharedState, std::int32_t* sharedCount, std::uint32_t readLimitMB,
    std::uint32_t writeLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
    std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
    std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop) {
    _RANDOM_WRITE_PARAMS p;
    p.Io = ioHandle;
    p.Ata = {driveHandle,    taskFileOutPrev, taskFileOut, commandPortBase, controlPortBase,
             master,         commandTimeout,  ataBuffered, portIo,          viaCmdIde,
             scsiAddressRaw, osType,          viaSat,      viaLsi,          0};
    p.DumpLock = dumpLock;
    p.Messages = messages;
    p.Channels = {std::move(lbaDisplay),  std::move(progressDisplay),
                  std::move(loopDisplay), currentLba,
                  progressPercent,        currentLoop};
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
    p.WriteLimitMB = writeLimitMB;
    p.WriteOnly = writeOnly == 1;
    p.ContinueOnError = continueOnError != 0;
    p.RandomWordFill = randomWordFill == 1;
    p.RandomSectorFill = randomSectorFill == 1;
    // Tag and time stamps apply only when LBA stamps are on. The checksum stamp stands on its own.
    p.Stamp = {useLogLba == 1, useLogLba == 1 && useTag == 1, useLogLba == 1 && writeTimeStamp == 1,
               useChkSum == 1};
    p.TagValue = tagValue;
    p.FlushAfterWrite = flushAfterWrite == 1;
    p.UseAtaCommand = useAtaCommand == 1;
    p.AtaFlushCache = ataFlushCache == 1;
    p.Force48Bit = force48Bit == 1;
    p.SenseKeyRetry = senseKeyRetry == 1;
    p.AccumulateRdt = accumulateRdt == 1;
    p.RecordHistory = recordHistory == 1;
    p.UseSaveLog = useSaveLog == 1;
    p.SaveLogPath = std::move(saveLogPath);
    p.PauseMs = pauseMs;
    p.History = randomHistory;
    p.Rdt = rdtData;
    p.Limits = {avgRateUpperLimit, avgRateLowerLimit, maxRateUpperLimit,    maxRateLowerLimit,
                minRateUpperLimit, minRateLowerLimit, accessTimeUpperLimit, accessTimeLowerLimit};
    p.Power = {powerCycle, dumpLock, printerPort, powerCycleValue};
    p.Shared = {useSharedState, sharedStateLock, sharedState, sharedCount, pendingMessages};
    RandomWriteRun run(*this, std::move(p));
    return run.Run();
}
