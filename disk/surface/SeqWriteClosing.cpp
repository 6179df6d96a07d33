// The sequential write test's pass end and closing phases: the pass-end flush and rewind, the final
// progress, the buffers' size at the test end, the end figures and verdict, the report and the run totals.
#include "disk/surface/RdtRecord.h"
#include "disk/surface/SeqWriteRun.h"
#include "disk/surface/TestReport.h"
#include "platform/Framework.h"

void SeqWriteRun::PassEndFlush() {
    result_ = flusher_.Flush(result_);
}

// Every transfer seeks its own place; the rewind leaves the file where the range starts.
void SeqWriteRun::RewindToStart() {
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(startOffset_);
    SetFilePointerEx(p_.Io, start, nullptr, FILE_BEGIN);
}

// A run whose caps hold before the first pass gets here before its set-up attached anything: the channels
// would still name the outputs of an earlier run, which may be gone, so this run's own are attached first.
void SeqWriteRun::Finish() {
    frame_.AttachChannels(p_.Channels);
    frame_.PublishProgress(100.0, "100.0");
    frame_.EndLoop(passTimer_);
}

// Sizes both buffers to the length in use; a run that never sized them (a cap held before the first pass)
// sizes them to 0 bytes, which cannot fail.
bool SeqWriteRun::SetBuffer() {
    if (!device_.AllocRingBuffer(currentTransferBytes_, 0)) {
        atOnce_ = 16;
        return false;
    }
    if (!p_.WriteOnly && !device_.ResizeReadBuffer(currentTransferBytes_, false)) {
        atOnce_ = 15;
        return false;
    }
    return true;
}

void SeqWriteRun::CalData() {
    frame_.GuardedBeforeVerdict("CalData", [&] {
        writes_.Close(writeTimer_.GetTotalSeconds());
        readBacks_.Close(readTimer_.GetTotalSeconds());
        result_ = TestVerdict::Judge(device_, result_, writes_.Figures, p_.Limits,
                                     TestVerdict::LimitSet::WriteLimits, p_.Power, &powerLines_, p_.Shared);
    });
}

void SeqWriteRun::Close() {
    _WRITE_REPORT report;
    report.WriteOnly = p_.WriteOnly;
    report.WriteErrorText = writeErrorText_;
    report.ReadErrorText = readErrorText_;
    report.CompareFailCount = compareFailures_;
    report.RetryCount = chunkWriteFailures_.State.RetryCount;
    report.SenseKeyRetryCount = chunkWriteFailures_.State.SenseKeyRetryCount;
    report.LastSenseKey = chunkWriteFailures_.State.LastSenseKey;
    report.SenseKeyValid = chunkWriteFailures_.State.SenseKeyValid;
    report.StartTime = startTime_;
    report.EndTime = endTime_;
    frame_.GuardedClosing("Report", [&] {
        TestReport::WriteSummary(messages_, writes_.Figures, readBacks_.Figures, report, p_.Power,
                                 powerLines_, p_.Shared);
    });
    frame_.GuardedClosing("RdtData", [&] {
        RdtRecord::UpdateSeqWrite(p_.Rdt, writes_.Figures, readBacks_.Figures, writeTimer_.GetTotalSeconds(),
                                  p_.AccumulateRdt);
        SurfaceFrame::CloseSaveLog(log_);
    });
}
