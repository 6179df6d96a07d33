/*
 * Simulates a vendor-specific ATA protocol. A vendor-unique command block picks a query, and the
 * next data phase returns that query's reply sector. A READ BUFFER gate with matching letters must
 * succeed immediately before an EEPROM page read. All exchange state and fault counts sit behind
 * mutex_. Answer gives nullopt for any command it does not handle.
 */
#include "sim/VendorFirmware.h"

#include <algorithm>

#include "sim/VendorReplies.h"

namespace sim {

namespace {

constexpr std::size_t kBlockBytes = 512;

// An unspecified direction is accepted as either way, but the buffer must still hold the bytes.
bool HostGivesOut(const AtaRequest& r, std::size_t bytes) {
    return (r.direction == DataDirection::Out || r.direction == DataDirection::Unspecified) &&
           r.data.size() >= bytes;
}

bool HostTakesIn(const AtaRequest& r, std::size_t bytes) {
    return (r.direction == DataDirection::In || r.direction == DataDirection::Unspecified) &&
           r.data.size() >= bytes;
}

// Callers must first check that request.data holds a full block, because the copy does not check
// the size.
AtaOutcome Deliver(const AtaRequest& request, const VendorSector& sector) {
    std::copy(sector.begin(), sector.end(), request.data.begin());
    AtaOutcome outcome = CompletedOk(request);
    outcome.bytesMoved = static_cast<std::uint32_t>(sector.size());
    return outcome;
}

} // namespace

VendorFirmware::VendorFirmware(VendorSetup setup) {
    CheckVendorSetup(setup);
    setup_ = std::move(setup);
    gateFailuresLeft_ = setup_.gateFailures;
}

VendorSetup VendorFirmware::Setup() const {
    std::lock_guard lock(mutex_);
    return setup_;
}

// Clears the pending query and the gate, so an exchange begun under the old setup cannot finish
// under the new one. Phase fault counts restart from the new setup.
void VendorFirmware::Update(VendorSetup setup) {
    CheckVendorSetup(setup);
    std::lock_guard lock(mutex_);
    setup_ = std::move(setup);
    gateFailuresLeft_ = setup_.gateFailures;
    pending_.reset();
    gateOpen_ = false;
}

std::optional<AtaOutcome> VendorFirmware::Answer(const AtaRequest& request) {
    std::lock_guard lock(mutex_);
    switch (request.current.command) {
        case kVendorUnique:
            switch (request.current.features) {
                case kCommandBlockFeature:
                    return CommandBlock(request);
                case kDataFeature:
                    return DataPhase(request);
                default:
                    // An unknown feature also drops any pending query.
                    pending_.reset();
                    return Aborted(request);
            }
        case kReadBuffer:
            // Every other READ BUFFER feature goes to EepromPage, which refuses anything except
            // kEepromPageFeature.
            return request.current.features == kGateFeature ? Gate(request) : EepromPage(request);
        default:
            return std::nullopt;
    }
}

AtaOutcome VendorFirmware::CommandBlock(const AtaRequest& request) {
    // The pending query is cleared first, so a rejected block leaves nothing pending.
    pending_.reset();
    if (request.current.count != 1 || !HostGivesOut(request, kBlockBytes)) {
        return Aborted(request);
    }
    const std::span<const std::uint8_t> block = request.data.first(kBlockBytes);
    const std::optional<VendorQuery> query = VendorQueryOf(block[0], block[1]);
    const bool restZero = std::all_of(block.begin() + 2, block.end(), [](std::uint8_t b) { return b == 0; });
    if (!query || !restZero || TakePhaseFault(*query, VendorPhase::Command)) {
        return Aborted(request);
    }
    pending_ = query;
    AtaOutcome outcome = CompletedOk(request);
    outcome.bytesMoved = kBlockBytes;
    return outcome;
}

AtaOutcome VendorFirmware::DataPhase(const AtaRequest& request) {
    // The query is used up whichever way this ends, so each command block serves at most one data
    // phase.
    const std::optional<VendorQuery> query = pending_;
    pending_.reset();
    if (!query || request.current.count != 1 || !HostTakesIn(request, kBlockBytes) ||
        TakePhaseFault(*query, VendorPhase::Data)) {
        return Aborted(request);
    }
    return Deliver(request, VendorReplies::For(*query, setup_));
}

AtaOutcome VendorFirmware::Gate(const AtaRequest& request) {
    // Any gate attempt, even a failed one, closes the gate first.
    gateOpen_ = false;
    if (!HostTakesIn(request, kBlockBytes) || !GateLettersMatch(request)) {
        return Aborted(request);
    }
    // Matching attempts are refused until gateFailures of them have been used up. With
    // gateFailures of 2, the third matching attempt opens the gate.
    if (gateFailuresLeft_ > 0) {
        --gateFailuresLeft_;
        return Aborted(request);
    }
    gateOpen_ = true;
    return Deliver(request, VendorSector{});
}

AtaOutcome VendorFirmware::EepromPage(const AtaRequest& request) {
    // The gate is one-shot: it is closed by any page read, whether that read succeeds or not.
    const bool open = gateOpen_;
    gateOpen_ = false;
    if (!open || request.current.features != kEepromPageFeature || !GateLettersMatch(request) ||
        !HostTakesIn(request, kBlockBytes)) {
        return Aborted(request);
    }
    return Deliver(request, VendorReplies::EepromPage(setup_.eeprom));
}

bool VendorFirmware::GateLettersMatch(const AtaRequest& request) const {
    const std::string& letters = setup_.gateLetters;
    return request.current.lbaLow == static_cast<std::uint8_t>(letters[0]) &&
           request.current.lbaMid == static_cast<std::uint8_t>(letters[1]) &&
           request.current.lbaHigh == static_cast<std::uint8_t>(letters[2]);
}

// The first fault matching the phase and the query (or with no query) whose times is not 0 fires.
// A positive times is counted down, and a negative one never runs out. The counts live in setup_,
// so Update restores them.
bool VendorFirmware::TakePhaseFault(VendorQuery query, VendorPhase phase) {
    for (PhaseFault& fault : setup_.phaseFaults) {
        const bool matches = fault.phase == phase && (!fault.query || *fault.query == query);
        if (!matches || fault.times == 0) {
            continue;
        }
        if (fault.times > 0) {
            --fault.times;
        }
        return true;
    }
    return false;
}

} // namespace sim
