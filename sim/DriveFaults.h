// Command faults of a simulated drive: rules that match commands by route, opcode and feature and
// shape their answer a number of times (or every time). Media faults (unreadable, unwritable and
// silently corrupted ranges) live on the drive's Medium.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/AtaCommand.h"

namespace sim {

struct CommandFault {
    enum class Effect {
        None,                // only the delay (a late completion)
        Win32Error,          // the DeviceIoControl call fails with `win32Error`
        AtaError,            // the drive ends the command with `ataStatus` / `ataError`
        Sense,               // the bridge answers CHECK CONDITION with `sense` (routes that carry sense)
        NoData,              // success reported, the request's data area left untouched
        IdentifyBadChecksum, // IDENTIFY DEVICE data with a wrong integrity checksum
        IdentifyNoSignature, // IDENTIFY DEVICE data without the 0xA5 signature
        LostCompletion,      // the drive carries the command out, the computer sees it fail as `loss` says
        ShortDataIn,         // the data-in phase ends `shortBy` bytes early; the route reports what moved
    };
    // How the completion of a command the drive carried out gets lost on the way back.
    enum class Loss {
        TimeOut,     // the call fails with ERROR_SEM_TIMEOUT once the request's time-out has passed
        CallError,   // the call fails with `win32Error`
        BridgeError, // the bridge answers CHECK CONDITION with `sense` (routes that carry sense)
    };

    std::optional<Route> route{};
    std::optional<std::uint8_t> command{};
    std::optional<std::uint8_t> feature{};
    int times = -1; // below 0: every time
    Effect effect = Effect::None;
    DWORD win32Error = 0;
    std::uint8_t ataStatus = kStatusError;
    std::uint8_t ataError = kErrorAbort;
    SenseCode sense{};
    Loss loss = Loss::TimeOut;
    std::uint32_t shortBy = 0;
    platform::Nanos delay = 0;

    // Chainable setters for tests: CommandFault{}.ForCommand(0xEC).Times(2).FailCall(ERROR_IO_DEVICE).
    CommandFault& On(Route r) { return route = r, *this; }
    CommandFault& ForCommand(std::uint8_t c) { return command = c, *this; }
    CommandFault& ForFeature(std::uint8_t f) { return feature = f, *this; }
    CommandFault& Times(int n) { return times = n, *this; }
    CommandFault& FailCall(DWORD error) { return effect = Effect::Win32Error, win32Error = error, *this; }
    CommandFault& AtaFailure(std::uint8_t error, std::uint8_t status = kStatusError);
    CommandFault& SenseFailure(SenseCode code) { return effect = Effect::Sense, sense = code, *this; }
    CommandFault& LeaveDataUntouched() { return effect = Effect::NoData, *this; }
    CommandFault& BadIdentifyChecksum() { return effect = Effect::IdentifyBadChecksum, *this; }
    CommandFault& NoIdentifySignature() { return effect = Effect::IdentifyNoSignature, *this; }
    CommandFault& EndDataInShort(std::uint32_t bytes) {
        return effect = Effect::ShortDataIn, shortBy = bytes, *this;
    }
    CommandFault& CompleteLate(platform::Nanos by) { return delay = by, *this; }
    CommandFault& LoseCompletionToTimeOut() {
        return effect = Effect::LostCompletion, loss = Loss::TimeOut, *this;
    }
    CommandFault& LoseCompletionToCallError(DWORD error);
    CommandFault& LoseCompletionToBridgeError(SenseCode code);
};

// Not thread-safe by itself: the drive holds its lock around every use.
class DriveFaults {
public:
    void Add(const CommandFault& fault) { faults_.push_back(fault); }
    void Clear() { faults_.clear(); }
    std::size_t Count() const { return faults_.size(); }

    // The first rule that matches the request and has uses left; one use is taken.
    std::optional<CommandFault> Take(const AtaRequest& request);

private:
    static bool Applies(const CommandFault& fault, const AtaRequest& request);
    std::vector<CommandFault> faults_;
};

} // namespace sim
