/*
 * Turns a failed transfer into a decision: go on, end the test with a result code, or wait and
 * retry the same transfer. Handle runs its checks in a fixed order (continue-on-error, flush, stop
 * clearing, ATA route, full handling, timeout codes, shared state, then the optional sense-key
 * query), and the first check that applies decides. AskSenseKey repeats a vendor query until it
 * succeeds or MaxSenseKeyRetries is spent, then reads the key from the device's read buffer. State
 * keeps the retry counters and the last key from one call to the next.
 */
#include "disk/surface/FailureReporter.h"

#include "disk/AnsiString.h"
#include "disk/device/DiskDevice.h"
#include "disk/surface/CacheFlusher.h"

namespace {

constexpr std::uint8_t kSenseKeyQuery = 0x1A;
constexpr std::uint32_t kSenseReplyBytes = 512;
constexpr int kDataIn = 1;

} // namespace

FailureReporter::FailureReporter(DiskDevice& device, MessageList* messages, HiTimer& waitTimer,
                                 const _ATA_TARGET& ata, const _FAILURE_POLICY& policy,
                                 const _SHARED_STATE& shared, CacheFlusher* flusher)
    : device_(device), messages_(messages), waitTimer_(waitTimer), ata_(ata), policy_(policy),
      shared_(shared), flusher_(flusher) {}

// These four system error codes make Handle end the test with TimeoutRow instead of FailedRow.
bool FailureReporter::IsTimeoutError(DWORD error) {
    return error == 121 || error == 258 || error == 1121 || error == 1460;
}

void FailureReporter::Line(const std::string& text, std::int32_t colour) {
    AppendLine(messages_, text, colour);
}

// With ContinueOnError nothing else runs, not even the flush. On the ATA route, the flush runs and
// the test ends with the result it returns.
_FAILURE_DECISION FailureReporter::Handle(std::uint8_t result, DWORD systemError, std::uint64_t lba,
                                          std::uint32_t lengthSectors) {
    if (policy_.ContinueOnError) {
        return {FailureStep::GoOn, result};
    }
    if (flusher_ != nullptr) {
        result = flusher_->Flush(result);
    }
    if (policy_.ClearStopAfterFlush) {
        device_.StopRequested = 0;
    }
    if (policy_.UseAtaCommand) {
        return {FailureStep::End, result};
    }
    if (!policy_.FullHandling) {
        return {FailureStep::End, policy_.FailedRow};
    }
    if (IsTimeoutError(systemError)) {
        return {FailureStep::End, policy_.TimeoutRow};
    }
    if (shared_.UseSharedState == 1 && TestVerdict::SharedStateForgives(shared_)) {
        return {FailureStep::End, policy_.FailedRow};
    }
    if (policy_.SenseKeyRetry) {
        if (AskSenseKey() == SenseVerdict::End) {
            return {FailureStep::End, policy_.FailedRow};
        }
        return RetryOrEnd(result, lba, lengthSectors, true);
    }
    return RetryOrEnd(result, lba, lengthSectors, false);
}

FailureReporter::SenseVerdict FailureReporter::AskSenseKey() {
    State.SenseKeyRetryCount = 0;
    while (!QuerySenseKey()) {
        if (State.SenseKeyRetryCount >= MaxSenseKeyRetries) {
            return SenseVerdict::End;
        }
        ++State.SenseKeyRetryCount;
        Line(AnsiFormat("Request Sense Key Retry Seq. = %d", State.SenseKeyRetryCount));
        waitTimer_.WaitSeconds(RetryWaitSeconds);
        Line("Delay 10 Sec.");
    }
    const std::uint8_t* reply = device_.ReadBuffer;
    // The key is the first two reply bytes, low byte first. For example, bytes 0x05, 0x00 give
    // 0x0005, which ends the test, while a zero key allows a retry.
    const std::uint16_t key = static_cast<std::uint16_t>(reply[0] | reply[1] << 8);
    State.LastSenseKey = key;
    if (key != 0) {
        Line(AnsiFormat("SenseKey : 0x%.4X", key));
        return SenseVerdict::End;
    }
    return SenseVerdict::Retry;
}

// One query; its lines (with those of the failed ones before it, when kept) go to the test's list. A reply
// shorter than the key is a failed query.
bool FailureReporter::QuerySenseKey() {
    // When lines are kept, the lines of earlier failed queries stay in queryLines_ and are added
    // to the test's list again after each later query.
    if (!policy_.KeepFailedQueryLines) {
        queryLines_.clear();
    }
    const std::uint8_t row = device_.VU(
        ata_.Drive, &queryLines_, ata_.TaskFileOutPrev, ata_.TaskFileOut,
        static_cast<int>(ata_.CommandPortBase), static_cast<int>(ata_.ControlPortBase), ata_.Master,
        ata_.Timeout, ata_.Buffered, ata_.ViaCmdIde, 0, ata_.ScsiAddress, ata_.OsType, ata_.ViaSat,
        ata_.ViaLsi, kSenseKeyQuery, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kDataIn, kSenseReplyBytes);
    for (const _MESSAGE_REPLY& line : queryLines_) {
        AppendLine(messages_, line.Text, line.Colour);
    }
    State.SenseKeyValid = row == ResultPass;
    if (State.SenseKeyValid && (device_.ReadBuffer == nullptr || device_.ReadSize < 2)) {
        State.SenseKeyValid = false;
        Line(AnsiFormat("SenseKey Reply Length Error (Len : 0x%X)", device_.ReadSize), clRed);
    }
    return State.SenseKeyValid;
}

_FAILURE_DECISION FailureReporter::RetryOrEnd(std::uint8_t result, std::uint64_t lba,
                                              std::uint32_t lengthSectors, bool keyLine) {
    // Neither Handle nor this method resets RetryCount, so MaxRetries bounds all the retries this
    // reporter grants. The zero-key line is printed only after a successful sense query.
    if (State.RetryCount >= MaxRetries) {
        return {FailureStep::End, policy_.FailedRow};
    }
    ++State.RetryCount;
    if (keyLine) {
        Line("SenseKey : 0x0000");
    }
    waitTimer_.WaitSeconds(RetryWaitSeconds);
    Line("Delay 10 Sec.");
    Line(AnsiFormat("Retry Lba: 0x%llX , Len: 0x%X (Sectors)", static_cast<unsigned long long>(lba),
                    lengthSectors));
    return {FailureStep::Retry, result};
}
