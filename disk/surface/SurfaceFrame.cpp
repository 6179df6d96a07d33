/*
 * Routes the device's status channels, stop flag and last error text, and a test's log file,
 * through one object per surface test. AttachChannels copies the caller's displays and outputs
 * into the device. The Publish methods set a channel's value and text before the device publishes
 * it. The phase guards send their exceptions to AppendPhaseLines, which stores the lines' result
 * as the device's last error text.
 */
#include "disk/surface/SurfaceFrame.h"

#include "disk/AnsiString.h"
#include "platform/Paths.h"

SurfaceFrame::SurfaceFrame(DiskDevice& device, MessageList* messages, std::string method)
    : device_(device), messages_(messages), method_(std::move(method)) {}

SurfaceFrame::~SurfaceFrame() {
    AttachChannels({});
}

void SurfaceFrame::AttachChannels(const _SURFACE_CHANNELS& channels) {
    device_.LbaChannel.Display = channels.LbaDisplay;
    device_.ProgressChannel.Display = channels.ProgressDisplay;
    device_.LoopChannel.Display = channels.LoopDisplay;
    device_.LbaOut = channels.CurrentLba;
    device_.ProgressOut = channels.ProgressPercent;
    device_.LoopOut = channels.CurrentLoop;
}

void SurfaceFrame::PublishLba(std::uint64_t lba) {
    device_.LbaChannel.Value = lba;
    // Upper-case hex with no prefix: LBA 500 shows as 1F4.
    device_.LbaChannel.Text = AnsiFormat("%llX", static_cast<unsigned long long>(lba));
    device_.PublishLbaStatus();
}

void SurfaceFrame::PublishLoop(std::int32_t pass) {
    device_.LoopChannel.Value = pass;
    device_.LoopChannel.Text = std::to_string(pass);
    device_.PublishLoopStatus();
}

void SurfaceFrame::PublishProgress(double value, const std::string& text) {
    device_.ProgressChannel.Value = value;
    device_.ProgressChannel.Text = text;
    device_.PublishProgressStatus();
}

bool SurfaceFrame::TakeStopRequest(HiTimer& timer, std::uint8_t& result) {
    if (device_.StopRequested == 0) {
        return false;
    }
    // The request is cleared here, so the next head check returns false until a new stop is
    // requested.
    EndLoop(timer);
    result = static_cast<std::uint8_t>(device_.StopCode.load());
    return true;
}

void SurfaceFrame::EndLoop(HiTimer& timer) {
    device_.StopRequested = 0;
    timer.Stop();
}

bool SurfaceFrame::OpenSaveLog(bool use, const std::string& path, std::ofstream& log) {
    try {
        // A log not asked for, or a blank path, counts as success with the log left closed, so a
        // caller fails only on a log that should have opened.
        if (use && !Trim(path).empty()) {
            log.open(platform::MapPath(path), std::ios::out | std::ios::trunc);
            return log.is_open();
        }
        return true;
    } catch (...) {
        AppendPhaseLines("SaveLog-Open", nullptr);
        return false;
    }
}

void SurfaceFrame::CloseSaveLog(std::ofstream& log) {
    if (log.is_open()) {
        log.flush();
        log.close();
    }
}

void SurfaceFrame::AppendPhaseLines(const char* phase, const char* method) {
    // A null method takes the test's own word from the constructor.
    device_.LastErrorText = AppendExceptionLines(
        messages_, ExceptionPrefix("DiskDevice", method != nullptr ? method : method_, phase));
}

void SurfaceFrame::AppendTestLines() {
    device_.LastErrorText = AppendExceptionLines(messages_, ExceptionPrefix("DiskDevice", method_));
}

std::function<void(const std::string& phase)> SurfaceFrame::ClosingPhaseProbe;

void SurfaceFrame::ProbeClosingPhase(const char* phase) {
    if (ClosingPhaseProbe) {
        ClosingPhaseProbe(phase);
    }
}
