// The frame the surface tests share around their command loops: the three status channels (attached to
// the caller's displays and outputs, published with their texts), the stop request seen at a pass or
// command head, the per-command log file's opening and closing, and the guard of a named phase.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "disk/Message.h"
#include "disk/device/DiskDevice.h"
#include "platform/Framework.h"

// Where the three channels show and leave their values; any of them may be empty.
struct _SURFACE_CHANNELS {
    StatusDisplay LbaDisplay, ProgressDisplay, LoopDisplay;
    std::uint64_t* CurrentLba = nullptr;
    double* ProgressPercent = nullptr;
    std::int32_t* CurrentLoop = nullptr;
};

class SurfaceFrame {
public:
    // method names the test in its exception lines ("RandomRead", "RandomWrite").
    SurfaceFrame(DiskDevice& device, MessageList* messages, std::string method);
    // The channels name the run's outputs, which do not outlive the run: the device forgets them, so a later
    // run that publishes before attaching its own (a cap met at the start) reaches nobody's.
    ~SurfaceFrame();
    SurfaceFrame(const SurfaceFrame&) = delete;
    SurfaceFrame& operator=(const SurfaceFrame&) = delete;

    void AttachChannels(const _SURFACE_CHANNELS& channels);
    // The LBA as "%X" of all its bits; the pass in decimal; the progress with the text given.
    void PublishLba(std::uint64_t lba);
    void PublishLoop(std::int32_t pass);
    void PublishProgress(double value, const std::string& text);

    // A stop request: dropped from the device, the timer stopped, result := the device's stop code.
    bool TakeStopRequest(HiTimer& timer, std::uint8_t& result);
    // Ends a loop early without a stop: a pending request is dropped and the timer stopped.
    void EndLoop(HiTimer& timer);

    // Opens log under path when use is on and path is not blank (truncating); false when it should have
    // opened and did not. An exception leaves the phase's lines.
    bool OpenSaveLog(bool use, const std::string& path, std::ofstream& log);
    static void CloseSaveLog(std::ofstream& log);

    // Runs a phase under its own guard: an exception leaves the phase's red lines
    // ("DiskDevice-<test>(<phase>)" or with another method word) and the device's last error text, and the
    // run goes on.
    template <typename Phase>
    void Guarded(const char* phase, Phase run, const char* method = nullptr) {
        try {
            run();
        } catch (...) {
            AppendPhaseLines(phase, method);
        }
    }
    // The guard of a closing phase that the verdict depends on (the buffers' closing size, the end figures
    // and verdict): an exception of the framework leaves the phase's lines and the result as it stood; any
    // other is left to the handler around the whole test, which makes the run 119, so that a run whose
    // limits were never judged is not taken for a pass.
    template <typename Phase>
    void GuardedBeforeVerdict(const char* phase, Phase run) {
        try {
            ProbeClosingPhase(phase);
            run();
        } catch (const platform::FrameworkException&) {
            AppendPhaseLines(phase, nullptr);
        }
    }
    // The guard of a closing phase after the verdict (the report, the run totals): only an exception of
    // the framework leaves the phase's lines; any other ends the phase without a line. The result stays.
    template <typename Phase>
    void GuardedClosing(const char* phase, Phase run) {
        try {
            ProbeClosingPhase(phase);
            run();
        } catch (const platform::FrameworkException&) {
            AppendPhaseLines(phase, nullptr);
        } catch (...) {
        }
    }
    // A seam for tests: when set, it is called with the phase word as each closing phase begins, inside the
    // phase's guard, and may throw to stand for a failure of the phase. The programs never set it.
    static std::function<void(const std::string& phase)> ClosingPhaseProbe;
    // From inside a catch block: the lines of the handler around the whole test.
    void AppendTestLines();

private:
    void AppendPhaseLines(const char* phase, const char* method);
    static void ProbeClosingPhase(const char* phase);

    DiskDevice& device_;
    MessageList* messages_;
    std::string method_;
};
