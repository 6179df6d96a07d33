// The sequential read test: its frame (phases, stop requests, channels, limits and closing phases) around
// the two ways of reading, a sweep of the range in chunks and a remainder, or a replay of the sequential
// access history, on the units the random tests share: the mover, the failure handling, the sector checks,
// the statistics, the verdict, the report and the cumulative record.
#include <fstream>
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

namespace {

// Leads every parameter error line that Refuse writes in red.
constexpr const char* kPrefix = "DiskDevice-SeqRead";
// Returned at once when OpenSaveLog fails, before anything is read and without the closing phases.
constexpr std::uint8_t kUnableToSaveFile = 89;
// Returned at once when the replay is asked for but the history pointer is null or the history has
// no steps.
constexpr std::uint8_t kHistoryEmpty = 97;
// Returned whenever a read buffer cannot be allocated or resized, whether at the start, before a
// remainder, before a replayed step or retry, or at the end.
constexpr std::uint8_t kAllocReadBuffer = 15;
// Returned at once when the start LBA lies past the target's last sector, or the target holds no
// whole sector.
constexpr std::uint8_t kLbaError = 73;
// Turns DataLimitMB into bytes: a limit of 4 becomes 4194304 bytes.
constexpr std::uint64_t kMiB = 1024 * 1024;
// Set into ShortestTime at construction; Close reports 0 in the summary when the value is still
// this one.
constexpr double kNoCommandSeconds = 9999.0; // the shortest time before a command passed

// The red lines of the three kinds of command, where they are worded differently.
constexpr _MOVE_LINE_FORMS kChunkLines{false, false, " , ", " , "};
// Set on the mover before each remainder read, so Sweep sets kChunkLines again at the start of
// every sweep.
constexpr _MOVE_LINE_FORMS kRemainderLines{false, true, "", nullptr};
// Set once when the replay starts, since the replay never switches to another kind of command.
constexpr _MOVE_LINE_FORMS kReplayLines{true, true, " , ", ", "};

// The values of one call: those of every read test, and the target and range of the chunked pass.
struct _SEQ_READ_PARAMS : _READ_TEST_PARAMS {
    // Size of the target in bytes; gives both the 48-bit choice and, once adjusted, the sector
    // count.
    std::uint64_t DiskBytes = 0;
    std::uint32_t BytesPerSector = 0;
    std::uint32_t TransferKB = 0;
    // Read as a signed value by PlanSweep: when it is not above 0, TransferKB gives the chunk size
    // instead.
    std::uint32_t TransferSectors = 0;
    // Cast from a signed argument; PlanSweep swaps start and end when they are reversed, and an
    // end of 0 means the last LBA.
    std::uint64_t StartLba = 0;
    std::uint64_t EndLba = 0;
};

// How a command, a sweep or the passes end: the run goes on, it finished (the progress shows 100), it
// ended early (a stop, a failure or a mismatch), or it returns at once with a code (no closing phases).
enum class Flow { Next, Finished, Ended, AtOnce };

// The chunked pass's plan of one sweep.
struct _SWEEP_PLAN {
    // Bytes read by each whole chunk, and the buffer size allocated for the sweep.
    std::uint32_t ChunkBytes = 0;
    std::uint64_t StartOffset = 0;
    // Whole chunks in the range. For 1000 sectors of 512 bytes (512000 bytes) and 65536-byte
    // chunks this is 7.
    std::uint64_t ChunkCount = 0;
    // Bytes left after the whole chunks, always below ChunkBytes; 53248 in the example above, read
    // by Remainder.
    std::uint32_t RemainderBytes = 0;
    // Chunks plus one for a non-zero remainder (8 in the example); the divisor of each chunk's
    // share of the progress.
    std::uint64_t CommandsPerPass = 0;
};

// Holds one call's state, shared by the sweep and replay paths: counters, timers, the report and
// the result. It is built once by SeqRead and Run is called once.
class SeqReadRun {
public:
    // Members are built in declaration order: p_ before messages_ reads p_.Messages, and the three
    // timers before mover_ and failures_, which are given them.
    SeqReadRun(DiskDevice& device, _SEQ_READ_PARAMS params)
        : device_(device), p_(std::move(params)), messages_(p_.Messages),
          frame_(device, messages_, "SeqRead"),
          mover_(device, messages_, commandTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, false),
          failures_(device, messages_, waitTimer_, p_.Ata, FailurePolicy(p_), p_.Shared) {
        statistics_.Figures.ShortestTime = kNoCommandSeconds;
        report_.BufferSizeLine = false;
    }

    // Returns either an at-once code (refusal, save log, history, buffer or LBA error) or the
    // verdict after the closing phases.
    std::uint8_t Run();

private:
    // A failed replayed step has the whole handling; a chunk or the remainder only goes on or ends.
    static _FAILURE_POLICY FailurePolicy(const _SEQ_READ_PARAMS& p) {
        _FAILURE_POLICY policy;
        policy.ContinueOnError = p.ContinueOnError;
        policy.UseAtaCommand = p.UseAtaCommand;
        policy.FullHandling = p.ReplayHistory;
        policy.SenseKeyRetry = p.SenseKeyRetry;
        return policy;
    }

    // Writes the red parameter line and stores ResultSyntaxError in atOnce_; callers pass the
    // returned AtOnce straight up so Run returns that code.
    Flow Refuse(const std::string& why);

    Flow Chunks();
    // Gives the first reason the sweep cannot run, or an empty string when it can; sector size is
    // checked before chunk size and loop count.
    std::string ChunkRefusal(std::uint64_t chunkBytes) const;
    Flow PlanSweep(_SWEEP_PLAN& plan);
    Flow Sweep(const _SWEEP_PLAN& plan);
    Flow Remainder(const _SWEEP_PLAN& plan);
    // Reads one chunk or the remainder, judges it and checks its sectors.
    Flow ReadChunk(std::uint64_t offset, std::uint32_t length, bool dumpOnMismatch);

    Flow Replay();
    std::string ReplayRefusal(std::uint64_t stepCount) const;
    Flow ReplaySteps(std::uint64_t stepCount);
    // Reads one step with its retries, judges it and checks its sectors.
    Flow ReadStep(const _ACCESS_STEP& step, std::uint64_t lba);
    void WriteLogLine(const _ACCESS_STEP& step, DWORD bytesRead);

    // Checks the whole read buffer; the time-stamp check only runs in the replay, where steps
    // carry a write time.
    Flow CheckSectors(std::uint64_t lba, std::string_view writeTime, bool dumpOnMismatch);
    // Counts the command's bytes and publishes the progress; share is its place in the pass (0..1).
    void CountProgress(std::uint32_t length, double share);
    // A data limit overrides a time limit: with both set only the data limit ends the passes.
    // Example: TimeLimit 60 and elapsed_ 60.5 gives true.
    bool TimeUp() const { return dataLimit_ == 0 && p_.TimeLimit != 0 && elapsed_ > p_.TimeLimit; }
    // Never true without a data limit, since dataLimit_ 0 means none.
    bool DataLimitReached() const { return dataLimit_ != 0 && processed_ >= dataLimit_; }
    // Hands result_ and the elapsed timer to the frame; a true return makes each caller return
    // Flow::Ended.
    bool StopIfRequested() { return frame_.TakeStopRequest(elapsedTimer_, result_); }
    // Used for every early end (failure or mismatch); Finish ends the loop as well after
    // publishing 100.
    void EndEarly() { frame_.EndLoop(elapsedTimer_); }
    void Finish();
    void Close();

    DiskDevice& device_;
    _SEQ_READ_PARAMS p_;
    // Taken from p_.Messages; every red line and the summary go there.
    MessageList* messages_;
    SurfaceFrame frame_;
    HiTimer commandTimer_;
    HiTimer waitTimer_;
    HiTimer elapsedTimer_;
    SurfaceMover mover_;
    FailureReporter failures_;
    CommandStatistics statistics_;
    _SECTOR_CHECK_COUNTS checkCounts_;
    _READ_REPORT report_;
    // Filled by the verdict with power-cycle lines and passed on to the summary.
    MessageList powerLines_;
    // Opened by OpenSaveLog in Run and closed in the last closing phase; only replayed steps write
    // to it.
    std::ofstream log_;

    // The outcome so far; failures, mismatches, stops and the verdict all update it, and Run
    // returns it after Close.
    std::uint8_t result_ = ResultPass;
    // The code Run returns when a path ends with Flow::AtOnce, skipping the closing phases.
    std::uint8_t atOnce_ = 0;
    // Bytes counted over all passes and sweeps, never reset; compared with dataLimit_ and the read
    // cap.
    std::uint64_t processed_ = 0;
    std::uint64_t dataLimit_ = 0;
    // Seconds since elapsedTimer_ last started; only CountProgress refreshes it, and only when
    // there is no data limit.
    double elapsed_ = 0.0;
    // Size of the last buffer allocated; Run resizes the read buffer to it before the verdict.
    std::uint32_t lastTransferBytes_ = 0;
};

std::uint8_t SeqReadRun::Run() {
    try {
        // Clears any stop request left on the device, so only a request made during this call ends
        // it.
        device_.StopRequested = 0;
        // The route check comes before the save log is opened, so a refused call opens no file and
        // reaches no closing phases.
        if (const std::string why = ReadPlan::AtaRouteRefusal(p_.UseAtaCommand, p_.BytesPerSector);
            !why.empty()) {
            Refuse(why);
            return atOnce_;
        }
        if (!frame_.OpenSaveLog(p_.UseSaveLog, p_.SaveLogPath, log_)) {
            return kUnableToSaveFile;
        }
        // The cap met at the start reads nothing and shows no finished progress.
        Flow end = Flow::Ended;
        if (!RdtRecord::ReadCapReached(p_.Rdt, 0, p_.ReadLimitMB)) {
            // Channels are attached only when the passes run, so a cap met at the start publishes
            // nothing.
            frame_.AttachChannels(p_.Channels);
            end = p_.ReplayHistory ? Replay() : Chunks();
        }
        // An at-once code skips the resize, the verdict and Close: no summary is written and the
        // record is not updated.
        if (end == Flow::AtOnce) {
            return atOnce_;
        }
        // Only a finished run shows 100; an early end has already ended the loop through EndEarly
        // or a stop request.
        if (end == Flow::Finished) {
            Finish();
        }
        if (!device_.ResizeReadBuffer(lastTransferBytes_, false)) {
            return kAllocReadBuffer;
        }
        report_.EndTime = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
        // The statistics are closed with the total command time before being judged, so the
        // figures the verdict sees are final.
        frame_.GuardedBeforeVerdict("CalData", [&] {
            statistics_.Close(commandTimer_.GetTotalSeconds());
            // The eight limits in their fixed order: averages, fastest and slowest command, access times.
            result_ =
                TestVerdict::Judge(device_, result_, statistics_.Figures, p_.Limits,
                                   TestVerdict::LimitSet::WriteLimits, p_.Power, &powerLines_, p_.Shared);
        });
    } catch (...) {
        // Any exception becomes ResultException; control still falls through to Close, so the
        // summary and the record are still written.
        result_ = ResultException;
        frame_.AppendTestLines();
    }
    Close();
    return result_;
}

void SeqReadRun::Close() {
    // The sector-check and retry counts are copied into the report first, so the summary shows
    // them.
    report_.ChecksumErrorCount = checkCounts_.ChecksumErrorCount;
    report_.LbaErrorCount = checkCounts_.LbaErrorCount;
    report_.TimeErrorCount = checkCounts_.TimeErrorCount;
    report_.RetryCount = failures_.State.RetryCount;
    report_.SenseKeyRetryCount = failures_.State.SenseKeyRetryCount;
    report_.LastSenseKey = failures_.State.LastSenseKey;
    report_.SenseKeyValid = failures_.State.SenseKeyValid;
    frame_.GuardedClosing("Summary", [&] {
        _COMMAND_STATISTICS figures = statistics_.Figures;
        // Only the summary's copy is changed; UpdateSeqRead below is given the figures as they
        // stand.
        if (figures.ShortestTime == kNoCommandSeconds) {
            figures.ShortestTime = 0.0;
        }
        TestReport::ReadSummary(messages_, figures, report_, p_.Power, powerLines_, p_.Shared);
    });
    frame_.GuardedClosing("RdtData", [&] {
        // The cumulative record is updated before the save log is closed, in the same guarded
        // phase.
        RdtRecord::UpdateSeqRead(p_.Rdt, statistics_.Figures, commandTimer_.GetTotalSeconds(),
                                 p_.AccumulateRdt);
        SurfaceFrame::CloseSaveLog(log_);
    });
}

Flow SeqReadRun::Refuse(const std::string& why) {
    AppendLine(messages_, std::string(kPrefix) + " Parameter Error : " + why, clRed);
    atOnce_ = ResultSyntaxError;
    return Flow::AtOnce;
}

void SeqReadRun::Finish() {
    // Publishes the full progress before the loop is ended, the order an early end never takes.
    frame_.PublishProgress(100.0, "100.0");
    frame_.EndLoop(elapsedTimer_);
}

void SeqReadRun::CountProgress(std::uint32_t length, double share) {
    // Counts the command's bytes whether it passed or failed handling with GoOn.
    processed_ += length;
    // Without limits the share gives the value: chunk 7 of 8 commands shows 87.5, and the
    // remainder 100.
    double value = share * 100.0;
    if (dataLimit_ != 0) {
        // With a data limit, 25 MiB of 100 MiB shows 25, whatever the pass share is.
        value = static_cast<double>(processed_) / static_cast<double>(dataLimit_) * 100.0;
    } else if (p_.TimeLimit != 0) {
        elapsed_ = elapsedTimer_.GetElapsedSeconds();
        // With only a time limit, 15 s of 60 s shows 25; this is the only place elapsed_ is
        // refreshed.
        value = elapsed_ / p_.TimeLimit * 100.0;
    }
    frame_.PublishProgress(value, TestReport::Fixed2(value));
}

Flow SeqReadRun::CheckSectors(std::uint64_t lba, std::string_view writeTime, bool dumpOnMismatch) {
    // The flags are passed in this order to the verifier; the time-stamp check is off outside the
    // replay even when asked for.
    const _SECTOR_CHECKS checks{p_.UseChkSum, p_.CheckLba, p_.ReplayHistory && p_.CheckTimeStamp,
                                p_.ContinueOnError};
    const std::span<const std::uint8_t> data(device_.ReadBuffer, device_.ReadSize);
    const _CHECK_MISMATCH mismatch =
        ReadVerifier::Verify(data, p_.BytesPerSector, lba, checks, writeTime, checkCounts_);
    // A clean buffer lets the run go on; any mismatch ends it even when ContinueOnError is set
    // here.
    if (mismatch.Kind == SectorMismatch::None) {
        return Flow::Next;
    }
    EndEarly();
    AppendLine(messages_, ReadVerifier::MismatchLine(mismatch, lba, writeTime), clRed);
    // Chunks and replayed steps dump the whole buffer; the remainder passes false and does not.
    if (dumpOnMismatch) {
        device_.SaveBuf(p_.DumpLock, messages_, 0, "", 0, device_.ReadSize, false, true,
                        device_.PreferredDumpDirectory, device_.DumpDirectory, device_.DumpBaseName, false);
    }
    // The result comes from the kind of mismatch, replacing any earlier result.
    result_ = ReadVerifier::ResultOf(mismatch.Kind);
    return Flow::Ended;
}

// ------------------------------------------------------------------------------------------------
// Chunks and the remainder
// ------------------------------------------------------------------------------------------------

std::string SeqReadRun::ChunkRefusal(std::uint64_t chunkBytes) const {
    std::string why = ReadPlan::SectorSizeRefusal(p_.BytesPerSector);
    if (!why.empty()) {
        return why;
    }
    why = ReadPlan::ChunkSizeRefusal(chunkBytes, p_.BytesPerSector);
    if (!why.empty()) {
        return why;
    }
    // With LoopCount below 1 no pass runs, so processed_ never grows and the outer loop on the
    // data limit would never end.
    if (p_.LoopCount < 1 && p_.DataLimitMB != 0) {
        return AnsiFormat("Loop Count %d Is Below 1 With A Data Limit", p_.LoopCount);
    }
    return {};
}

Flow SeqReadRun::PlanSweep(_SWEEP_PLAN& plan) {
    const std::uint64_t bytesPerSector = p_.BytesPerSector;
    // The sector count is a signed field of the parameter block: below 1 it leaves the size to TransferKB.
    const std::uint64_t chunkBytes = static_cast<std::int32_t>(p_.TransferSectors) > 0
                                         ? bytesPerSector * p_.TransferSectors
                                         : std::uint64_t{p_.TransferKB} * 1024;
    if (const std::string why = ChunkRefusal(chunkBytes); !why.empty()) {
        return Refuse(why);
    }
    // Chosen from the unadjusted size, while the sector count below uses the adjusted one.
    p_.Ata.Is48Bit = ReadPlan::Is48Bit(p_.DiskBytes) ? 1 : 0;
    const std::uint64_t diskBytes = ReadPlan::AdjustedDiskBytes(p_.DiskBytes);
    // A zero command timeout becomes 60 for the sweep; the replay keeps the timeout as given.
    if (p_.Ata.Timeout == 0) {
        p_.Ata.Timeout = 60;
    }
    // Stamped only after the checks, so a refused call has no start time.
    report_.StartTime = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
    plan.ChunkBytes = static_cast<std::uint32_t>(chunkBytes);
    if (!device_.AllocReadBuffer(plan.ChunkBytes)) {
        atOnce_ = kAllocReadBuffer;
        return Flow::AtOnce;
    }
    lastTransferBytes_ = plan.ChunkBytes;

    std::uint64_t startLba = p_.StartLba;
    std::uint64_t endLba = p_.EndLba;
    // A reversed range is read forward: start 1000 and end 10 read LBAs 10 to 1000.
    if (startLba > endLba) {
        std::swap(startLba, endLba);
    }
    // A target smaller than one sector has no last LBA: no start lies inside it.
    const std::uint64_t sectors = diskBytes / bytesPerSector;
    if (sectors == 0 || startLba > sectors - 1) {
        atOnce_ = kLbaError;
        return Flow::AtOnce;
    }
    const std::uint64_t lastLba = sectors - 1;
    // For 1000 sectors the last LBA is 999; an end of 0 or of 5000 becomes 999.
    if (endLba == 0 || endLba > lastLba) {
        endLba = lastLba;
    }
    // Example: start LBA 10 with 512-byte sectors begins at byte 5120.
    plan.StartOffset = startLba * bytesPerSector;
    // Both ends are included: LBAs 0 to 999 give 1000 sectors, 512000 bytes.
    const std::uint64_t rangeBytes = (endLba - startLba + 1) * bytesPerSector;
    plan.ChunkCount = rangeBytes / plan.ChunkBytes;
    plan.RemainderBytes = static_cast<std::uint32_t>(rangeBytes % plan.ChunkBytes);
    plan.CommandsPerPass = plan.ChunkCount + (plan.RemainderBytes != 0 ? 1 : 0);
    dataLimit_ = std::uint64_t{p_.DataLimitMB} * kMiB;
    return Flow::Next;
}

// LoopCount passes, each sweeping the range again while its time limit is not yet up, and all passes
// again while a data limit is not yet reached.
Flow SeqReadRun::Chunks() {
    _SWEEP_PLAN plan;
    if (const Flow planned = PlanSweep(plan); planned != Flow::Next) {
        return planned;
    }
    do {
        // A LoopCount below 1 runs no pass; without a data limit the sweep then finishes at once
        // with nothing read.
        for (std::int32_t pass = 1; pass <= p_.LoopCount; ++pass) {
            if (StopIfRequested()) {
                return Flow::Ended;
            }
            frame_.PublishLoop(pass);
            // The time limit is measured per pass, so the timer and elapsed_ restart at each one.
            if (p_.TimeLimit != 0) {
                elapsed_ = 0.0;
                elapsedTimer_.Start(true);
            }
            // At least one sweep runs per pass. With a data limit, elapsed_ stays 0, so sweeps
            // repeat until a limit check returns Finished.
            do {
                if (const Flow swept = Sweep(plan); swept != Flow::Next) {
                    return swept;
                }
            } while (p_.TimeLimit != 0 && p_.TimeLimit > elapsed_);
        }
    } while (dataLimit_ != 0 && processed_ < dataLimit_);
    return Flow::Finished;
}

Flow SeqReadRun::Sweep(const _SWEEP_PLAN& plan) {
    // Allocates again only when ReadSize is not the chunk size.
    if (device_.ReadSize != plan.ChunkBytes && !device_.AllocReadBuffer(plan.ChunkBytes)) {
        atOnce_ = kAllocReadBuffer;
        return Flow::AtOnce;
    }
    lastTransferBytes_ = plan.ChunkBytes;
    // Reset at every sweep because the previous remainder switched the mover to kRemainderLines.
    mover_.SetLineForms(kChunkLines);
    for (std::uint64_t k = 0; k < plan.ChunkCount; ++k) {
        if (StopIfRequested()) {
            return Flow::Ended;
        }
        // Example: StartOffset 5120 and 65536-byte chunks put chunk 2 at byte 136192.
        const Flow read = ReadChunk(plan.StartOffset + k * plan.ChunkBytes, plan.ChunkBytes, true);
        if (read != Flow::Next) {
            return read;
        }
        // The share uses k before this chunk is counted, so the first chunk of 8 shows 0.
        CountProgress(plan.ChunkBytes, static_cast<double>(k) / static_cast<double>(plan.CommandsPerPass));
        if (TimeUp()) {
            break; // the remainder is still read
        }
        // Either cap ends all passes as Finished and skips this sweep's remainder.
        if (RdtRecord::ReadCapReached(p_.Rdt, processed_, p_.ReadLimitMB) || DataLimitReached()) {
            return Flow::Finished;
        }
    }
    return plan.RemainderBytes != 0 ? Remainder(plan) : Flow::Next;
}

// The bytes that do not fill a whole chunk, at the end of every sweep; no stop request is looked at
// before it, and it has no read cap after it.
Flow SeqReadRun::Remainder(const _SWEEP_PLAN& plan) {
    // The buffer shrinks to the remainder's size; the next Sweep allocates the chunk size again.
    if (!device_.AllocReadBuffer(plan.RemainderBytes)) {
        atOnce_ = kAllocReadBuffer;
        return Flow::AtOnce;
    }
    lastTransferBytes_ = plan.RemainderBytes;
    mover_.SetLineForms(kRemainderLines);
    const Flow read =
        ReadChunk(plan.StartOffset + plan.ChunkCount * plan.ChunkBytes, plan.RemainderBytes, false);
    if (read != Flow::Next) {
        return read;
    }
    CountProgress(plan.RemainderBytes, 1.0);
    // Otherwise the sweep returns to Chunks, whose loops decide on another sweep or pass.
    return DataLimitReached() || TimeUp() ? Flow::Finished : Flow::Next;
}

Flow SeqReadRun::ReadChunk(std::uint64_t offset, std::uint32_t length, bool dumpOnMismatch) {
    // The LBA is published before the read, so the display shows the command in progress.
    const std::uint64_t lba = offset / p_.BytesPerSector;
    frame_.PublishLba(lba);
    const _MOVE_OUTCOME outcome =
        mover_.Read(std::span(device_.ReadBuffer, length), offset, lba, report_.LastErrorText);
    // A failed read may carry its own result, which is set before the failure handling sees
    // result_.
    if (!outcome.Good && outcome.Row) {
        result_ = *outcome.Row;
    }
    // Every command is counted; only good ones add bytes and time to the rates.
    statistics_.CountCommand();
    if (outcome.Good) {
        statistics_.AddGoodCommand(length, outcome.Seconds);
        return CheckSectors(lba, {}, dumpOnMismatch);
    }
    statistics_.CountFailure();
    const _FAILURE_DECISION decision =
        failures_.Handle(result_, outcome.SystemError, lba, length / p_.BytesPerSector);
    if (decision.Step == FailureStep::GoOn) {
        // The failed chunk is then counted in the progress by the caller like a good one.
        return Flow::Next;
    }
    // Any other decision ends the run with the result the handling chose.
    result_ = decision.Result;
    EndEarly();
    return Flow::Ended;
}

// ------------------------------------------------------------------------------------------------
// History replay
// ------------------------------------------------------------------------------------------------

std::string SeqReadRun::ReplayRefusal(std::uint64_t stepCount) const {
    std::string why = ReadPlan::SectorSizeRefusal(p_.BytesPerSector);
    if (!why.empty()) {
        return why;
    }
    // Checked before the steps are looked at, since an invalid ratio gives a step count of 0.
    if (!ReadPlan::ReplayRatioValid(p_.ReplayRatio)) {
        return "Replay Ratio Is Not Between 0 And 1";
    }
    if (p_.LoopCount < 1 && p_.DataLimitMB != 0) {
        return AnsiFormat("Loop Count %d Is Below 1 With A Data Limit", p_.LoopCount);
    }
    // A limit that only the steps' bytes or time can reach: steps that read nothing would never end.
    bool readsSomething = false;
    // Stops at the first step that reads any bytes.
    for (std::uint64_t i = 0; i < stepCount && !readsSomething; ++i) {
        readsSomething = (*p_.History)[i].Length != 0;
    }
    if ((p_.DataLimitMB != 0 || p_.TimeLimit != 0) && !readsSomething) {
        return "The Replayed Steps Read Nothing";
    }
    return {};
}

// LoopCount passes over the first StepCount steps, each pass repeated while the time limit (measured from
// the start of the replay) is not yet up, and all passes again while a data limit is not yet reached.
Flow SeqReadRun::Replay() {
    const std::vector<_ACCESS_STEP>* history = p_.History;
    // A null or empty history returns kHistoryEmpty before any parameter checks.
    if (history == nullptr || history->empty()) {
        atOnce_ = kHistoryEmpty;
        return Flow::AtOnce;
    }
    const std::uint64_t stepCount = ReadPlan::ReplayRatioValid(p_.ReplayRatio)
                                        ? ReadPlan::StepsPerPass(history->size(), p_.ReplayRatio)
                                        : 0;
    if (const std::string why = ReplayRefusal(stepCount); !why.empty()) {
        return Refuse(why);
    }
    report_.StartTime = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
    dataLimit_ = std::uint64_t{p_.DataLimitMB} * kMiB;
    elapsed_ = 0.0;
    // Unlike the sweep, the timer starts once and runs across all passes of the replay.
    elapsedTimer_.Start(true);
    p_.Ata.Is48Bit = ReadPlan::Is48Bit(p_.DiskBytes) ? 1 : 0;
    mover_.SetLineForms(kReplayLines);
    do {
        for (std::int32_t pass = 1; pass <= p_.LoopCount; ++pass) {
            do {
                // The pass number is published again for each repetition of the same pass.
                frame_.PublishLoop(pass);
                if (const Flow steps = ReplaySteps(stepCount); steps != Flow::Next) {
                    return steps;
                }
            } while (p_.TimeLimit != 0 && p_.TimeLimit > elapsed_);
        }
    } while (dataLimit_ != 0 && processed_ < dataLimit_);
    return Flow::Finished;
}

Flow SeqReadRun::ReplaySteps(std::uint64_t stepCount) {
    for (std::uint64_t index = 0; index < stepCount; ++index) {
        if (StopIfRequested()) {
            return Flow::Ended;
        }
        const _ACCESS_STEP& step = (*p_.History)[index];
        // A zero-length step is skipped: no command, no statistics and no progress.
        if (step.Length == 0) {
            continue;
        }
        // Each step allocates a buffer of its own length before reading.
        if (!device_.AllocReadBuffer(step.Length)) {
            atOnce_ = kAllocReadBuffer;
            return Flow::AtOnce;
        }
        lastTransferBytes_ = step.Length;
        const std::uint64_t lba = step.Offset / p_.BytesPerSector;
        frame_.PublishLba(lba);
        if (const Flow read = ReadStep(step, lba); read != Flow::Next) {
            return read;
        }
        // The share is the step's index over the steps per pass, counted before this step.
        CountProgress(step.Length, static_cast<double>(index) / static_cast<double>(stepCount));
        if (TimeUp()) {
            break;
        }
        // Either cap ends all passes as Finished.
        if (RdtRecord::ReadCapReached(p_.Rdt, processed_, p_.ReadLimitMB) || DataLimitReached()) {
            return Flow::Finished;
        }
    }
    // The whole pass ran or time was up; Replay's loops decide what follows.
    return Flow::Next;
}

Flow SeqReadRun::ReadStep(const _ACCESS_STEP& step, std::uint64_t lba) {
    // Loops only on a Retry decision; every other outcome returns.
    for (;;) {
        // Reads the whole buffer, which was allocated to the step's length.
        const _MOVE_OUTCOME outcome = mover_.Read(std::span(device_.ReadBuffer, device_.ReadSize),
                                                  step.Offset, lba, report_.LastErrorText);
        if (!outcome.Good && outcome.Row) {
            result_ = *outcome.Row;
        }
        // The pause follows every attempt, good or failed.
        if (p_.PauseMs > 0.0) {
            waitTimer_.WaitMilliseconds(p_.PauseMs);
        }
        // Each attempt, including failed ones, writes a log line with the bytes it moved.
        if (p_.UseSaveLog) {
            WriteLogLine(step, outcome.BytesMoved);
        }
        statistics_.CountCommand();
        if (outcome.Good) {
            statistics_.AddGoodCommand(step.Length, outcome.Seconds);
            // The step's write time feeds the time-stamp check, and a mismatch always dumps the
            // buffer.
            return CheckSectors(lba, step.WriteTime, true);
        }
        statistics_.CountFailure();
        const _FAILURE_DECISION decision =
            failures_.Handle(result_, outcome.SystemError, lba, step.Length / p_.BytesPerSector);
        switch (decision.Step) {
            case FailureStep::GoOn:
                return Flow::Next;
            case FailureStep::End:
                result_ = decision.Result;
                EndEarly();
                return Flow::Ended;
            case FailureStep::Retry:
                // A retry allocates the step's buffer again before the next read.
                if (!device_.AllocReadBuffer(step.Length)) {
                    atOnce_ = kAllocReadBuffer;
                    return Flow::AtOnce;
                }
                lastTransferBytes_ = step.Length;
                break;
        }
    }
}

// The step's line of the per-command log file; a line that cannot be built leaves its red lines and the
// step goes on.
void SeqReadRun::WriteLogLine(const _ACCESS_STEP& step, DWORD bytesRead) {
    frame_.Guarded("SaveLog", [&] {
        const _SAVE_LOG_RECORD record =
            SaveLog::Record(std::span<const std::uint8_t>(device_.ReadBuffer, device_.ReadSize),
                            p_.BytesPerSector, bytesRead);
        // The line carries the LBA channel's text, the record of the buffer and the step's write
        // time.
        const std::string line = SaveLog::Line(device_.LbaChannel.Text, record, step.WriteTime);
        // A log that could not be opened is skipped without a line.
        if (log_.is_open()) {
            SaveLog::Append(log_, line);
        }
    });
}

} // namespace

// Packs the raw arguments into one parameter block and runs a single SeqReadRun; unnamed arguments
// are not used.
std::uint8_t DiskDevice::SeqRead(
    HANDLE ioHandle, HANDLE driveHandle, std::string, std::string, CRITICAL_SECTION* dumpLock,
    CRITICAL_SECTION* sharedStateLock, MessageList* messages, MessageList* pendingMessages,
    std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
    std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
    StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
    std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes, std::uint32_t bytesPerSector,
    std::int64_t startLba, std::int64_t endLba, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
    std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
    std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int useAtaCommand,
    std::int32_t commandTimeout, int ataBuffered, int portIo, int useChkSum, int checkLba, int accumulateRdt,
    _RDT_DATA* rdtData, int, std::uint32_t, int replayHistory, std::vector<_ACCESS_STEP>* seqHistory,
    int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw, int useSaveLog, std::string saveLogPath, std::int32_t osType,
    int viaSat, int viaLsi, double pauseMs, int checkTimeStamp, int powerCycle, std::uint16_t printerPort,
    std::int32_t powerCycleValue, int useSharedState, std::int32_t* sharedState, std::int32_t* sharedCount,
    double replayRatio, std::uint32_t readLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
    std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
    std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop) {
    _SEQ_READ_PARAMS p;
    p.Io = ioHandle;
    p.Ata = {driveHandle,    taskFileOutPrev, taskFileOut, commandPortBase, controlPortBase,
             master,         commandTimeout,  ataBuffered, portIo,          viaCmdIde,
             scsiAddressRaw, osType,          viaSat,      viaLsi,          0};
    p.DumpLock = dumpLock;
    p.Messages = messages;
    p.Channels = {std::move(lbaDisplay),  std::move(progressDisplay),
                  std::move(loopDisplay), currentLba,
                  progressPercent,        currentLoop};
    p.DiskBytes = diskBytes;
    p.BytesPerSector = bytesPerSector;
    p.TransferKB = transferKB;
    p.TransferSectors = transferSectors;
    // A negative LBA becomes a huge unsigned one: as an end it is cut to the last LBA, as a start
    // it gives kLbaError.
    p.StartLba = static_cast<std::uint64_t>(startLba);
    p.EndLba = static_cast<std::uint64_t>(endLba);
    p.LoopCount = loopCount;
    p.TimeLimit = timeLimit;
    p.DataLimitMB = dataLimitMB;
    p.ReadLimitMB = readLimitMB;
    // Any non-zero value turns on ContinueOnError, while the flags below turn on only for exactly
    // 1; a 2 leaves them off.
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
    p.History = seqHistory;
    p.Rdt = rdtData;
    // The eight limits are packed in the fixed order the verdict reads them: averages, fastest and
    // slowest command, then access times.
    p.Limits = {avgRateUpperLimit, avgRateLowerLimit, maxRateUpperLimit,    maxRateLowerLimit,
                minRateUpperLimit, minRateLowerLimit, accessTimeUpperLimit, accessTimeLowerLimit};
    p.Power = {powerCycle, dumpLock, printerPort, powerCycleValue};
    p.Shared = {useSharedState, sharedStateLock, sharedState, sharedCount, pendingMessages};
    SeqReadRun run(*this, std::move(p));
    return run.Run();
}
