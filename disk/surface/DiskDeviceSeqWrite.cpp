// The sequential write test: its frame (phases, stop requests, channels, limits) around one transfer
// routine that serves the whole transfers of the chunk loop and the remainder of each pass alike: fill,
// announce, stamp, write, read back, compare and handle a failure, the two differing only where
// _TRANSFER_FORM says. It writes only inside its range: every write is checked against the range (and a
// test file's size) first, and the ATA path is refused for a test file.
#include <algorithm>
#include <cstring>
#include <span>

#include "disk/AnsiString.h"
#include "disk/surface/AccessHistory.h"
#include "disk/surface/RdtRecord.h"
#include "disk/surface/ReadPlan.h"
#include "disk/surface/SaveLog.h"
#include "disk/surface/SeqWriteRun.h"
#include "disk/surface/TestReport.h"
#include "platform/Framework.h"

namespace {

// Result codes this run returns instead of the one in result_: the save log could not be opened, a
// buffer could not be sized, a read-back differed from what was written, or StartLba lies past the
// disk.
constexpr std::uint8_t kUnableToSaveFile = 89;
constexpr std::uint8_t kAllocReadBuffer = 15;
constexpr std::uint8_t kAllocWriteBuffer = 16;
constexpr std::uint8_t kDataCompareError = 14;
constexpr std::uint8_t kLbaError = 73;
constexpr std::uint64_t kMiB = 1024 * 1024;
// A disk larger than this many bytes is driven with 48-bit addressing, and SetUp makes that choice
// before the geometry correction below.
constexpr std::uint64_t k48BitBytes = 128'000'000'000;
// A drive of 15,566 x 255 x 63 sectors is taken at its whole 250,069,680 sectors.
constexpr std::uint64_t kShortGeometryBytes = 128'034'708'480;
constexpr std::uint64_t kFullGeometryBytes = 128'035'676'160;
// Buffer selectors passed to SaveBuf when a compare fails: the read buffer is dumped first, then
// the write buffer.
constexpr int kReadBufferDump = 0;
constexpr int kWriteBufferDump = 1;

// The two transfer forms: kChunk for each whole transfer and kRemainder for the tail of the range.
// They pick the prefix of exception phase names, whether stamping is guarded sector by sector,
// which writer, reader and write failure reporter are used (through Retries), and whether the
// pause follows the write or the read-back.
constexpr _TRANSFER_FORM kChunk{"", false, true, true};
constexpr _TRANSFER_FORM kRemainder{"Module-", true, false, false};

// The read-back lines: a failed ReadFile of a whole transfer has its error text after ", ".
constexpr _MOVE_LINE_FORMS kChunkReadLines{false, true, ", ", " , "};
// Differs from kChunkReadLines only in the separator before a failed remainder read's error text:
// " , " instead of ", ".
constexpr _MOVE_LINE_FORMS kRemainderReadLines{false, true, " , ", " , "};

// PhaseName(kRemainder, "RandBuf") gives "Module-RandBuf", while kChunk's empty prefix leaves just
// "RandBuf".
std::string PhaseName(const _TRANSFER_FORM& form, const char* word) {
    return std::string(form.PhasePrefix) + word;
}

// 4096 & 4095 is 0, so 4096 passes, while 520 & 519 is 512, so 520 fails. Zero is refused on its
// own because 0 & (0 - 1) is also 0.
bool PowerOfTwo(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The usual write policy, plus two changes: the lines of every failed sense query are kept, and
// StopRequested is cleared after the failure flush, so the flag is zero when the chunk loop next
// checks for a stop.
_FAILURE_POLICY ChunkWriteFailurePolicy(const _SEQ_WRITE_PARAMS& p) {
    _FAILURE_POLICY policy = WriteFailurePolicy(p, true);
    policy.KeepFailedQueryLines = true;
    policy.ClearStopAfterFlush = true;
    return policy;
}

// In 64 bits, so that a size past 32 bits is refused rather than wrapped to a small one.
std::uint64_t TransferBytesOf(const _SEQ_WRITE_PARAMS& p) {
    return p.TransferSectors != 0 ? std::uint64_t{p.BytesPerSector} * p.TransferSectors
                                  : std::uint64_t{p.TransferKB} * 1024;
}

} // namespace

// Each transfer form gets its own writer and reader; the writers share writeTimer_ and the readers
// share readTimer_. The three failure reporters share waitTimer_, the shared-state settings and
// flusher_. The two write reporters differ only in the policy they are built with.
SeqWriteRun::SeqWriteRun(DiskDevice& device, _SEQ_WRITE_PARAMS params)
    : device_(device), p_(std::move(params)), messages_(p_.Messages), frame_(device, messages_, "SeqWrite"),
      flusher_(device, messages_, p_.Ata, p_.Io, p_.AtaFlushCache, p_.RandomSectorFill ? 1 : 0),
      chunkWriter_(device, messages_, writeTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, false),
      remainderWriter_(device, messages_, writeTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, false),
      chunkReader_(device, messages_, readTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, false),
      remainderReader_(device, messages_, readTimer_, p_.Ata, p_.Io, p_.UseAtaCommand, false),
      chunkWriteFailures_(device, messages_, waitTimer_, p_.Ata, ChunkWriteFailurePolicy(p_), p_.Shared,
                          &flusher_),
      remainderWriteFailures_(device, messages_, waitTimer_, p_.Ata, WriteFailurePolicy(p_, false), p_.Shared,
                              &flusher_),
      readFailures_(device, messages_, waitTimer_, p_.Ata, ReadBackFailurePolicy(p_), p_.Shared, &flusher_) {
    // Only the chunk writer counts sectors in its length lines. The two readers take line forms
    // that differ in a single separator.
    chunkWriter_.CountSectorsInLengthLines(p_.BytesPerSector, true);
    chunkReader_.SetLineForms(kChunkReadLines);
    remainderReader_.SetLineForms(kRemainderReadLines);
}

// A refusal returns ResultSyntaxError before the save log is opened. A save log that cannot be
// opened sets kUnableToSaveFile and skips everything up to Close. Caps already reached skip SetUp
// and the passes but still lead to Finish. An AtOnce end returns atOnce_ at once, without the end
// time, CalData or Close. Ended skips only Finish.
std::uint8_t SeqWriteRun::Run() {
    try {
        device_.StopRequested = 0;
        frame_.Guarded("Clear AccessStep Queue", [&] { AccessHistory::Clear(p_.History); });
        if (const std::string why = Refusal(); !why.empty()) {
            AppendLine(messages_, "DiskDevice-SeqWrite Parameter Error : " + why, clRed);
            return ResultSyntaxError;
        }
        if (!frame_.OpenSaveLog(p_.UseSaveLog, p_.SaveLogPath, log_)) {
            result_ = kUnableToSaveFile;
        } else {
            SeqLoopEnd end = SeqLoopEnd::Normal;
            if (!CapsReached()) {
                end = SetUp();
                if (end == SeqLoopEnd::Normal) {
                    end = Passes();
                }
            }
            if (end == SeqLoopEnd::AtOnce) {
                return atOnce_;
            }
            if (end == SeqLoopEnd::Normal) {
                Finish();
            }
            if (!SetBuffer()) {
                return atOnce_;
            }
            endTime_ = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
            CalData();
        }
    } catch (...) {
        result_ = ResultException;
        frame_.AppendTestLines();
    }
    Close();
    return result_;
}

// Values that would divide by zero, loop for ever or write outside the target are refused before the
// first command.
std::string SeqWriteRun::Refusal() const {
    // A handle other than the drive handle is a test file. ATA commands go to the drive and are
    // not bounded by that file, so the pairing is refused.
    if (p_.UseAtaCommand && p_.Io != p_.Ata.Drive) {
        return "ATA Commands Would Write Outside The Test File";
    }
    if (p_.BytesPerSector < 512 || !PowerOfTwo(p_.BytesPerSector)) {
        return AnsiFormat("Sector Size %u Is Not A Power Of Two Of At Least 512", p_.BytesPerSector);
    }
    if (const std::string why = ReadPlan::AtaRouteRefusal(p_.UseAtaCommand, p_.BytesPerSector);
        !why.empty()) {
        return why;
    }
    // Passing the 64-bit size lets ChunkSizeRefusal see a TransferSectors product past 32 bits
    // before SetUp narrows it.
    if (std::string why = ReadPlan::ChunkSizeRefusal(TransferBytesOf(p_), p_.BytesPerSector); !why.empty()) {
        return why;
    }
    // Without this check, a data limit with LoopCount 0 would leave the pass loop in Passes empty,
    // and its do-while would repeat with no bytes ever done.
    if (p_.DataLimitMB != 0 && p_.LoopCount < 1) {
        return AnsiFormat("Loop Count %d Is Below 1 With A Data Limit", p_.LoopCount);
    }
    return {};
}

// Asks RdtRecord about both caps, using this run's valid write bytes and valid read-back bytes.
bool SeqWriteRun::CapsReached() const {
    return RdtRecord::ReadCapReached(p_.Rdt, readBacks_.Figures.ValidBytes, p_.ReadLimitMB) ||
           RdtRecord::WriteCapReached(p_.Rdt, writes_.Figures.ValidBytes, p_.WriteLimitMB);
}

// Sizes the write buffer, and the read buffer unless the run is write-only, to one transfer, and
// records which buffer failed in atOnce_. currentTransferBytes_ changes only when both allocations
// succeed; Passes compares it to transferBytes_ to tell that a remainder shrank the buffers.
bool SeqWriteRun::SizeBuffers(std::uint32_t length) {
    if (!device_.AllocWriteBuffer(length)) {
        atOnce_ = kAllocWriteBuffer;
        return false;
    }
    if (!p_.WriteOnly && !device_.AllocReadBuffer(length)) {
        atOnce_ = kAllocReadBuffer;
        return false;
    }
    currentTransferBytes_ = length;
    return true;
}

// The lambda runs inside Guarded and can only report AtOnce through the local flag. That flag is
// set when a buffer cannot be sized or when StartLba lies past the disk.
SeqLoopEnd SeqWriteRun::SetUp() {
    bool atOnce = false;
    frame_.Guarded("Variable Initialization", [&] {
        frame_.AttachChannels(p_.Channels);
        // The 48-bit choice is made on the size as given, before the size is corrected.
        p_.Ata.Is48Bit = p_.DiskBytes > k48BitBytes ? 1 : 0;
        if (p_.DiskBytes == kShortGeometryBytes) {
            p_.DiskBytes = kFullGeometryBytes;
        }
        if (p_.Ata.Timeout == 0) {
            p_.Ata.Timeout = 60;
        }
        startTime_ = platform::FormatNow("yyyy-mm-dd hh:nn:ss");
        transferBytes_ = static_cast<std::uint32_t>(TransferBytesOf(p_)); // refused past 32 bits
        if (!SizeBuffers(transferBytes_)) {
            atOnce = true;
            return;
        }
        // Reversed bounds are swapped, so StartLba 1000 with EndLba 10 becomes the range 10 to
        // 1000.
        if (p_.StartLba > p_.EndLba) {
            std::swap(p_.StartLba, p_.EndLba);
        }
        // The first test keeps DiskBytes / BytesPerSector - 1 from wrapping when the disk is
        // smaller than one sector. The second refuses, for example, StartLba 1000 on a disk of
        // 1000 sectors, whose last LBA is 999.
        if (p_.DiskBytes < p_.BytesPerSector || p_.StartLba > p_.DiskBytes / p_.BytesPerSector - 1) {
            atOnce_ = kLbaError;
            atOnce = true;
            return;
        }
        SetRange();
    });
    return atOnce ? SeqLoopEnd::AtOnce : SeqLoopEnd::Normal;
}

// The range in whole transfers and a remainder, and the data limit in bytes.
void SeqWriteRun::SetRange() {
    // An EndLba of 0, or one past the disk, means the last sector. Example: 1000 sectors of 512
    // bytes, StartLba 0 and 64 KiB transfers give rangeEndBytes_ 512,000, chunkCount_ 7 (458,752
    // bytes), remainderBytes_ 53,248 (104 sectors) and transferCount_ 8.
    const std::uint64_t lastLba = p_.DiskBytes / p_.BytesPerSector - 1;
    if (p_.EndLba == 0 || p_.EndLba > lastLba) {
        p_.EndLba = lastLba;
    }
    startOffset_ = p_.StartLba * p_.BytesPerSector;
    rangeEndBytes_ = (p_.EndLba + 1) * p_.BytesPerSector;
    const std::uint64_t rangeBytes = rangeEndBytes_ - startOffset_;
    chunkCount_ = rangeBytes / transferBytes_;
    remainderBytes_ = static_cast<std::uint32_t>(rangeBytes % transferBytes_);
    transferCount_ = chunkCount_ + (remainderBytes_ > 0 ? 1 : 0);
    dataLimitBytes_ = std::uint64_t{p_.DataLimitMB} * kMiB;
}

// ------------------------------------------------------------------------------------------------
// Passes
// ------------------------------------------------------------------------------------------------

SeqLoopEnd SeqWriteRun::Passes() {
    // The do-while repeats all passes until the data limit is met, and runs once when there is no
    // limit. The for loop runs LoopCount passes. The inner loop writes the range again while a
    // time limit has not run out. A stop is checked once per pass here and once per transfer in
    // ChunkLoop.
    do {
        for (std::int32_t pass = 1; pass <= p_.LoopCount; ++pass) {
            if (frame_.TakeStopRequest(passTimer_, result_)) {
                return SeqLoopEnd::Ended;
            }
            frame_.PublishLoop(pass);
            // passSeconds_ restarts together with the pass timer, so the time limit applies to
            // each pass on its own.
            if (p_.TimeLimit != 0) {
                passSeconds_ = 0.0;
                passTimer_.Start(true);
            }
            bool leavePasses = false;
            for (;;) {
                // Every run of the chunk loop works at the full transfer size, also after a remainder.
                if (currentTransferBytes_ != transferBytes_ && !SizeBuffers(transferBytes_)) {
                    return SeqLoopEnd::AtOnce;
                }
                SeqNext next = ChunkLoop();
                // The remainder follows both a full chunk loop and one cut short by the time
                // limit. Ended, AtOnce and Finish skip it.
                if (next == SeqNext::NextTransfer || next == SeqNext::EndChunkLoop) {
                    next = remainderBytes_ != 0 ? Remainder() : SeqNext::NextTransfer;
                }
                switch (next) {
                    case SeqNext::Ended:
                        return SeqLoopEnd::Ended;
                    case SeqNext::AtOnce:
                        return SeqLoopEnd::AtOnce;
                    case SeqNext::Finish:
                        return SeqLoopEnd::Normal;
                    // LeavePasses ends this round of passes, but the do-while's data-limit test
                    // still decides whether another round starts.
                    case SeqNext::LeavePasses:
                        leavePasses = true;
                        break;
                    default:
                        break;
                }
                if (leavePasses) {
                    break;
                }
                PassEndFlush();
                // Without a time limit, each pass covers the range once. With one, the inner loop
                // goes round and ChunkLoop starts again at index 0 until passSeconds_ reaches the
                // limit; only ChunkDone and RemainderDone refresh passSeconds_.
                if (p_.TimeLimit == 0 || p_.TimeLimit <= passSeconds_) {
                    RewindToStart();
                    break;
                }
            }
            if (leavePasses) {
                break;
            }
        }
    } while (dataLimitBytes_ != 0 && bytesDone_ < dataLimitBytes_);
    return SeqLoopEnd::Normal;
}

SeqNext SeqWriteRun::ChunkLoop() {
    // Any outcome other than NextTransfer ends the loop and is passed up. With 64 KiB transfers
    // from StartLba 0, index 3 lands at offset 196,608, which is LBA 384 with 512-byte sectors.
    for (std::uint64_t index = 0; index < chunkCount_; ++index) {
        if (frame_.TakeStopRequest(passTimer_, result_)) {
            return SeqNext::Ended;
        }
        Fill(kChunk);
        Announce(kChunk, startOffset_ + index * transferBytes_);
        Stamp(kChunk);
        if (const SeqNext next = WriteTransfer(kChunk); next != SeqNext::NextTransfer) {
            return next;
        }
        if (const SeqNext next = ChunkDone(index); next != SeqNext::NextTransfer) {
            return next;
        }
    }
    return SeqNext::NextTransfer;
}

// The remainder follows the chunk loop without a stop check of its own, at the end of the range also
// when the time limit cut the chunk loop short.
SeqNext SeqWriteRun::Remainder() {
    // The buffers are resized to the remainder here; Passes sizes them back to transferBytes_
    // before the next chunk loop.
    if (!SizeBuffers(remainderBytes_)) {
        return SeqNext::AtOnce;
    }
    Fill(kRemainder);
    // The tail starts right after the last whole transfer, which is 458,752 bytes from StartLba in
    // the SetRange example.
    Announce(kRemainder, startOffset_ + chunkCount_ * transferBytes_);
    Stamp(kRemainder);
    if (const SeqNext next = WriteTransfer(kRemainder); next != SeqNext::NextTransfer) {
        return next;
    }
    return RemainderDone();
}

// ------------------------------------------------------------------------------------------------
// One transfer
// ------------------------------------------------------------------------------------------------

void SeqWriteRun::Fill(const _TRANSFER_FORM& form) {
    // An exception sets ResultException and adds the RandBuf phase lines, but the caller still
    // stamps and writes the buffer as it stands.
    try {
        if (p_.RandomWordFill) {
            device_.FillWriteBufferRandom();
        } else if (p_.RandomSectorFill) {
            device_.FillWriteBufferRandomSector();
        }
    } catch (...) {
        result_ = ResultException;
        device_.LastErrorText = AppendExceptionLines(
            messages_, ExceptionPrefix("DiskDevice", "SeqWrite", PhaseName(form, "RandBuf")));
    }
}

// Offset, LBA channel, write time, history step and the last transfer's place.
void SeqWriteRun::Announce(const _TRANSFER_FORM& form, std::uint64_t offset) {
    // Stamp, the writer, the reader and the failure reporters all use offset_ and lba_ for this
    // transfer. For example, 458,752 / 512 gives LBA 896.
    offset_ = offset;
    lba_ = offset / p_.BytesPerSector;
    frame_.PublishLba(lba_);
    writeTime_ = AccessHistory::WriteTimeText();
    if (p_.RecordHistory) {
        try {
            // A failure to record history is logged but, unlike a failure in Fill or Stamp, does
            // not set ResultException.
            AccessHistory::Record(p_.History, device_.AccessStep, offset_, device_.WriteSize, writeTime_);
        } catch (...) {
            device_.LastErrorText = AppendExceptionLines(
                messages_, ExceptionPrefix("DiskDevice", "SeqWrite", PhaseName(form, "LogHist")));
        }
    }
    if (p_.LastOffset != nullptr) {
        *p_.LastOffset = offset_;
    }
    if (p_.LastLength != nullptr) {
        *p_.LastLength = device_.WriteSize;
    }
}

// The stamp of every whole sector; the remainder guards each sector on its own, so that one fault
// leaves the sectors after it stamped.
void SeqWriteRun::Stamp(const _TRANSFER_FORM& form) {
    // The phase is named after the LBA stamp whenever that stamp is on, even when a checksum is
    // stamped as well.
    if (!p_.Stamp.Lba && !p_.Stamp.CheckSum) {
        return;
    }
    const std::string phase = PhaseName(form, p_.Stamp.Lba ? "LogLba" : "ChkSum");
    const std::uint32_t bps = p_.BytesPerSector;
    const auto stampSector = [&](std::uint64_t i) {
        // subspan(i * bps, bps) is sector i, stamped with LBA lba_ + i. For example, sector 3 of a
        // transfer at LBA 896 carries 899.
        const std::span<std::uint8_t> buffer(device_.WriteBuffer, device_.WriteSize);
        SectorStamp::Write(buffer.subspan(i * bps, bps), p_.Stamp, lba_ + i, p_.TagValue, writeTime_);
    };
    const auto fault = [&] {
        result_ = ResultException;
        device_.LastErrorText =
            AppendExceptionLines(messages_, ExceptionPrefix("DiskDevice", "SeqWrite", phase));
    };
    const std::uint64_t sectors = device_.WriteSize / bps;
    // Per-sector guarding applies only to the LBA stamp in a form that asks for it. In every other
    // case, one exception stops the loop and the sectors after it stay unstamped.
    if (form.StampGuardPerSector && p_.Stamp.Lba) {
        for (std::uint64_t i = 0; i < sectors; ++i) {
            try {
                stampSector(i);
            } catch (...) {
                fault();
            }
        }
        return;
    }
    try {
        for (std::uint64_t i = 0; i < sectors; ++i) {
            stampSector(i);
        }
    } catch (...) {
        fault();
    }
}

// A Retry decision loops back and writes the same buffer at the same offset. A good write leads to
// the read-back and compare, or, when the run is write-only, to an optional flush. Each attempt
// counts as a command, and each failed attempt also counts as a failure.
SeqNext SeqWriteRun::WriteTransfer(const _TRANSFER_FORM& form) {
    const std::uint32_t length = device_.WriteSize;
    const std::uint32_t sectors = length / p_.BytesPerSector;
    FailureReporter& failures = form.Retries ? chunkWriteFailures_ : remainderWriteFailures_;
    for (;;) {
        const _MOVE_OUTCOME outcome = WriteInsideRange(form);
        // A failed write that carries a result row makes that row the run's result, which is what
        // Handle then receives.
        if (!outcome.Good && outcome.Row) {
            result_ = *outcome.Row;
        } else if (!outcome.Good && outcome.ErrorTextChanged) {
            // The retry line prints the failed write's sector count.
            device_.SaveLogRecord.Sectors = sectors;
            device_.SaveLogRecord.SectorsText = AnsiFormat("%X", sectors);
        }
        if (form.PauseAfterWrite && p_.PauseMs > 0.0) {
            waitTimer_.WaitMilliseconds(p_.PauseMs);
        }
        if (p_.UseSaveLog) {
            // The ATA route reports no count: a write it carried out wrote the whole buffer.
            LogTransfer(form, outcome.Good && p_.UseAtaCommand ? length : outcome.BytesMoved);
        }
        writes_.CountCommand();
        if (outcome.Good) {
            writes_.AddGoodCommand(length, outcome.Seconds);
            if (!p_.WriteOnly) {
                return ReadBack(form);
            }
            if (p_.FlushAfterWrite) {
                result_ = flusher_.Flush(result_);
            }
            return SeqNext::NextTransfer;
        }
        writes_.CountFailure();
        // Handle receives this transfer's LBA and its length in sectors, for example 896 and 104
        // for the remainder in the SetRange example. RetryOrEnd prints both in its retry line.
        const _FAILURE_DECISION decision = failures.Handle(result_, outcome.SystemError, lba_, sectors);
        switch (decision.Step) {
            // GoOn skips the read-back, yet ChunkDone or RemainderDone still adds the buffer to
            // bytesDone_.
            case FailureStep::GoOn:
                return SeqNext::NextTransfer;
            case FailureStep::End:
                return EndTest(decision.Result);
            case FailureStep::Retry:
                // The sense query borrows both buffers: they take the transfer's size again.
                result_ = decision.Result;
                if (!device_.AllocRingBuffer(length, 0)) {
                    atOnce_ = kAllocWriteBuffer;
                    return SeqNext::AtOnce;
                }
                if (!p_.WriteOnly && !device_.ResizeReadBuffer(length, false)) {
                    atOnce_ = kAllocReadBuffer;
                    return SeqNext::AtOnce;
                }
                break;
        }
    }
}

// The offset is checked against the range (and a test file's size, asked before every write), so that
// nothing reaches past what the run was given.
_MOVE_OUTCOME SeqWriteRun::WriteInsideRange(const _TRANSFER_FORM& form) {
    const std::span<std::uint8_t> data(device_.WriteBuffer, device_.WriteSize);
    std::uint64_t bound = rangeEndBytes_;
    // A handle other than the drive handle is a test file, so its size caps the bound. A failed
    // size query gives 0, which refuses every write.
    if (p_.Io != p_.Ata.Drive) {
        LARGE_INTEGER size{};
        bound = std::min<std::uint64_t>(
            bound, GetFileSizeEx(p_.Io, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0);
    }
    // The length is compared to bound - offset_ rather than adding it to offset_; the subtraction
    // cannot wrap because offset_ <= bound is tested first. Example: bound 512,000 and offset
    // 458,752 leave 53,248, so a 53,248-byte remainder is written.
    if (offset_ >= startOffset_ && offset_ <= bound && data.size() <= bound - offset_) {
        SurfaceMover& writer = form.Retries ? chunkWriter_ : remainderWriter_;
        return writer.Write(data, offset_, lba_, writeErrorText_, p_.Force48Bit ? 1 : 0,
                            p_.RandomSectorFill ? 1 : 0);
    }
    // An out-of-range transfer is not written. The line gives the LBA, offset, length and bound in
    // hex, and an empty outcome is returned.
    AppendLine(
        messages_,
        AnsiFormat("WriteFile Range Error - Lba : 0x%llX (Offset : 0x%llX Len : 0x%zX Target : 0x%llX)",
                   static_cast<unsigned long long>(lba_), static_cast<unsigned long long>(offset_),
                   data.size(), static_cast<unsigned long long>(bound)),
        clRed);
    return {};
}

// The line is built also when no file is open; an exception leaves its lines and the transfer goes on.
void SeqWriteRun::LogTransfer(const _TRANSFER_FORM& form, std::uint32_t bytesWritten) {
    // bytesWritten goes into the record beside the buffer, so a short write shows in the line. The
    // line also carries the LBA channel's text and the write time taken in Announce.
    try {
        device_.SaveLogRecord = SaveLog::Record(std::span(device_.WriteBuffer, device_.WriteSize),
                                                p_.BytesPerSector, bytesWritten);
        if (log_.is_open()) {
            SaveLog::Append(log_, SaveLog::Line(device_.LbaChannel.Text, device_.SaveLogRecord, writeTime_));
        }
    } catch (...) {
        device_.LastErrorText = AppendExceptionLines(
            messages_, ExceptionPrefix("DiskDevice", "SeqWrite", PhaseName(form, "SaveLog")));
    }
}

// Flushes first, then reads at the same offset_ and compares on success. The pause falls here only
// for a form that does not pause after the write, so each transfer pauses once. Any decision other
// than GoOn ends the test, so a failed read-back is never retried.
SeqNext SeqWriteRun::ReadBack(const _TRANSFER_FORM& form) {
    result_ = flusher_.Flush(result_);
    SurfaceMover& reader = form.Retries ? chunkReader_ : remainderReader_;
    const _MOVE_OUTCOME outcome =
        reader.Read(std::span(device_.ReadBuffer, device_.ReadSize), offset_, lba_, readErrorText_);
    if (!outcome.Good && outcome.Row) {
        result_ = *outcome.Row;
    }
    if (!form.PauseAfterWrite && p_.PauseMs > 0.0) {
        waitTimer_.WaitMilliseconds(p_.PauseMs);
    }
    readBacks_.CountCommand();
    if (outcome.Good) {
        // Timing is added now, but bytes are added only after Compare, so a mismatch that ends the
        // test adds none.
        readBacks_.AddTiming(device_.ReadSize, outcome.Seconds);
        return Compare();
    }
    readBacks_.CountFailure();
    const _FAILURE_DECISION decision =
        readFailures_.Handle(result_, outcome.SystemError, lba_, device_.ReadSize / p_.BytesPerSector);
    if (decision.Step == FailureStep::GoOn) {
        return SeqNext::NextTransfer;
    }
    return EndTest(decision.Result);
}

SeqNext SeqWriteRun::Compare() {
    const std::uint32_t length = device_.ReadSize;
    // Equality needs the same length and the same bytes, and two empty buffers count as equal.
    // With ContinueOnError, a mismatch still counts its bytes as read and the test goes on.
    const bool equal = device_.WriteSize == length &&
                       (length == 0 || std::memcmp(device_.ReadBuffer, device_.WriteBuffer, length) == 0);
    if (equal) {
        readBacks_.AddBytes(length);
        return SeqNext::NextTransfer;
    }
    ++compareFailures_;
    device_.SaveBuf(p_.DumpLock, messages_, kReadBufferDump, "", 0, device_.ReadSize, false, true,
                    device_.PreferredDumpDirectory, device_.DumpDirectory, device_.DumpBaseName, false);
    device_.SaveBuf(p_.DumpLock, messages_, kWriteBufferDump, "", 0, device_.WriteSize, false, true,
                    device_.PreferredDumpDirectory, device_.DumpDirectory, device_.DumpBaseName, false);
    if (p_.ContinueOnError) {
        readBacks_.AddBytes(length);
        return SeqNext::NextTransfer;
    }
    result_ = flusher_.Flush(result_);
    return EndTest(kDataCompareError);
}

SeqNext SeqWriteRun::EndTest(std::uint8_t result) {
    result_ = result;
    // Ended makes Passes return SeqLoopEnd::Ended, so Run skips Finish but still takes the end
    // time and runs CalData.
    frame_.EndLoop(passTimer_);
    return SeqNext::Ended;
}

// ------------------------------------------------------------------------------------------------
// End of a transfer: progress and limits
// ------------------------------------------------------------------------------------------------

SeqNext SeqWriteRun::ChunkDone(std::uint64_t chunkIndex) {
    // Progress is measured by data when there is a data limit, otherwise by time when there is a
    // time limit, otherwise by place in the range. For example, 30 MiB done of a 120 MiB limit
    // shows 25.00. The index is used before it is incremented, so the first chunk shows 0.00.
    bytesDone_ += device_.WriteSize;
    double value = 0.0;
    bool timeUp = false;
    if (dataLimitBytes_ != 0) {
        value = static_cast<double>(bytesDone_) / static_cast<double>(dataLimitBytes_) * 100.0;
    } else if (p_.TimeLimit != 0) {
        passSeconds_ = passTimer_.GetElapsedSeconds();
        value = passSeconds_ / p_.TimeLimit * 100.0;
        // Once past the limit, the chunk loop ends with EndChunkLoop, and Passes still writes the
        // remainder before testing passSeconds_.
        timeUp = p_.TimeLimit < passSeconds_;
    } else {
        value = static_cast<double>(chunkIndex) / static_cast<double>(transferCount_) * 100.0;
    }
    frame_.PublishProgress(value, TestReport::Fixed2(value));
    if (timeUp) {
        return SeqNext::EndChunkLoop;
    }
    if (CapsReached() || (dataLimitBytes_ != 0 && bytesDone_ >= dataLimitBytes_)) {
        return SeqNext::Finish;
    }
    return SeqNext::NextTransfer;
}

// The remainder's progress is by time or by transfer, never by data; no cap is checked after it.
SeqNext SeqWriteRun::RemainderDone() {
    bytesDone_ += device_.WriteSize;
    double value = 0.0;
    if (p_.TimeLimit != 0) {
        passSeconds_ = passTimer_.GetElapsedSeconds();
        value = passSeconds_ / p_.TimeLimit * 100.0;
    } else {
        // Counted by transfer, the remainder is the last of transferCount_, so it shows 100: (7 +
        // 1) / 8 in the SetRange example.
        value = static_cast<double>(chunkCount_ + 1) / static_cast<double>(transferCount_) * 100.0;
    }
    frame_.PublishProgress(value, TestReport::Fixed2(value));
    // Unlike ChunkDone's EndChunkLoop, this leaves Passes' pass loop with no PassEndFlush or
    // RewindToStart.
    if (p_.TimeLimit != 0 && passSeconds_ > p_.TimeLimit) {
        return SeqNext::LeavePasses;
    }
    if (dataLimitBytes_ != 0 && bytesDone_ >= dataLimitBytes_) {
        return SeqNext::Finish;
    }
    return SeqNext::NextTransfer;
}

std::uint8_t DiskDevice::SeqWrite(
    HANDLE ioHandle, HANDLE driveHandle, std::string, std::string, CRITICAL_SECTION* dumpLock,
    CRITICAL_SECTION* sharedStateLock, MessageList* messages, MessageList* pendingMessages,
    std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut, std::uint32_t commandPortBase,
    std::uint32_t controlPortBase, std::uint8_t master, StatusDisplay lbaDisplay,
    StatusDisplay progressDisplay, StatusDisplay loopDisplay, std::uint32_t transferKB,
    std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes, std::uint32_t bytesPerSector,
    std::int64_t startLba, std::int64_t endLba, int writeOnly, std::uint32_t dataLimitMB,
    std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit,
    int continueOnError, std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit,
    int randomWordFill, int useLogLba, int flushAfterWrite, int useChkSum, int useAtaCommand,
    std::int32_t commandTimeout, int ataBuffered, int portIo, int ataFlushCache, int force48Bit,
    int accumulateRdt, _RDT_DATA* rdtData, int, std::uint32_t, int recordHistory,
    std::vector<_ACCESS_STEP>* seqHistory, int, std::uint64_t* lastOffset, std::uint32_t* lastLength,
    int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw, int useSaveLog, std::string saveLogPath, std::int32_t osType,
    int viaSat, int viaLsi, double pauseMs, int randomSectorFill, int useTag, std::uint32_t tagValue,
    int writeTimeStamp, int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue,
    int useSharedState, std::int32_t* sharedState, std::int32_t* sharedCount, std::uint32_t readLimitMB,
    std::uint32_t writeLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
    std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
    std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop) {
    // Resume is cleared on entry: the range always starts at StartLba.
    _SEQ_WRITE_PARAMS p;
    // Packs the flat argument list into _SEQ_WRITE_PARAMS and runs one SeqWriteRun. Unnamed
    // arguments are ignored. Most flags are on only when they equal 1, while continueOnError is on
    // for any non-zero value.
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
    p.TransferSectors = transferSectors;
    p.TransferKB = transferKB;
    p.StartLba = static_cast<std::uint64_t>(startLba);
    p.EndLba = static_cast<std::uint64_t>(endLba);
    p.LoopCount = loopCount;
    p.TimeLimit = timeLimit;
    p.DataLimitMB = dataLimitMB;
    p.ReadLimitMB = readLimitMB;
    p.WriteLimitMB = writeLimitMB;
    p.WriteOnly = writeOnly == 1;
    p.ContinueOnError = continueOnError != 0;
    p.RandomWordFill = randomWordFill == 1;
    p.RandomSectorFill = randomSectorFill == 1;
    // Tag and time stamps are written only together with the LBA stamp; the checksum stands on its
    // own.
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
    p.History = seqHistory;
    p.LastOffset = lastOffset;
    p.LastLength = lastLength;
    p.Rdt = rdtData;
    p.Limits = {avgRateUpperLimit, avgRateLowerLimit, maxRateUpperLimit,    maxRateLowerLimit,
                minRateUpperLimit, minRateLowerLimit, accessTimeUpperLimit, accessTimeLowerLimit};
    p.Power = {powerCycle, dumpLock, printerPort, powerCycleValue};
    p.Shared = {useSharedState, sharedStateLock, sharedState, sharedCount, pendingMessages};
    SeqWriteRun run(*this, std::move(p));
    return run.Run();
}
