/*
 * Builds command fault rules through chainable setters and hands the drive, per command, the first
 * rule that still has uses and could show its effect on that command. Matching filters by route,
 * opcode and feature, then by whether the effect fits the request. A taken rule is returned as a
 * copy, so the stored rule only keeps its remaining count.
 */
#include "sim/DriveFaults.h"

namespace sim {

namespace {
constexpr std::uint8_t kIdentifyDevice = 0xEC;

// Unspecified counts as data in, so a data-in fault can hit a request whose direction is not
// stated, as long as it has a data area.
bool MovesDataIn(const AtaRequest& request) {
    return !request.data.empty() &&
           (request.direction == DataDirection::In || request.direction == DataDirection::Unspecified);
}
} // namespace

CommandFault& CommandFault::AtaFailure(std::uint8_t error, std::uint8_t status) {
    effect = Effect::AtaError;
    ataError = error;
    // The OR keeps kStatusErr set whatever status the caller passes, so an ATA failure always
    // reads as an error.
    ataStatus = static_cast<std::uint8_t>(status | kStatusErr);
    return *this;
}

CommandFault& CommandFault::LoseCompletionToCallError(DWORD error) {
    effect = Effect::LostCompletion;
    loss = Loss::CallError;
    win32Error = error;
    return *this;
}

CommandFault& CommandFault::LoseCompletionToBridgeError(SenseCode code) {
    effect = Effect::LostCompletion;
    loss = Loss::BridgeError;
    sense = code;
    return *this;
}

// A rule whose effect cannot show on this request (sense on a route without sense, data faults on a
// command without data in, IDENTIFY faults on other commands) does not match it and keeps its uses.
bool DriveFaults::Applies(const CommandFault& fault, const AtaRequest& request) {
    if (fault.route && *fault.route != request.route) {
        return false;
    }
    if (fault.command && *fault.command != request.current.command) {
        return false;
    }
    if (fault.feature && *fault.feature != request.current.features) {
        return false;
    }
    switch (fault.effect) {
        case CommandFault::Effect::Sense:
            return CarriesSense(request.route);
        case CommandFault::Effect::LostCompletion:
            return fault.loss != CommandFault::Loss::BridgeError || CarriesSense(request.route);
        case CommandFault::Effect::NoData:
        case CommandFault::Effect::ShortDataIn:
            return MovesDataIn(request);
        case CommandFault::Effect::IdentifyBadChecksum:
        case CommandFault::Effect::IdentifyNoSignature:
            return request.current.command == kIdentifyDevice;
        default:
            return true;
    }
}

std::optional<CommandFault> DriveFaults::Take(const AtaRequest& request) {
    for (CommandFault& fault : faults_) {
        // A count of 0 marks a spent rule: it stays in the list but is skipped. Rules are tried in
        // the order they were added.
        if (fault.times == 0 || !Applies(fault, request)) {
            continue;
        }
        // Negative counts are never decremented, so such a rule matches every time.
        if (fault.times > 0) {
            --fault.times;
        }
        return fault;
    }
    return std::nullopt;
}

} // namespace sim
