/*
 * Keeps the injected faults in one list behind a mutex and hands out the one that fires for an
 * operation. Take walks the list in the order the faults were added and passes over any of another
 * kind, any that are spent, and any whose target the site does not meet. A matching fault first
 * uses up its skip, then gives up one of a positive count, and is returned as a copy with the
 * kind's usual error filled in when it names none.
 */
#include "sim/MachineFaults.h"

#include <cctype>

#include "sim/MachinePaths.h"

namespace sim {

void MachineFaults::Add(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void MachineFaults::Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Each target a fault names must agree with the site, and an empty path or an absent disk or
// volume agrees with any site. The fault's letter is upper-cased, while the site's letter is
// compared as it stands.
bool MachineFaults::Matches(const Fault& fault, const FaultSite& site) {
    if (!fault.path.empty() && !SameWindowsPath(fault.path, site.path)) {
        return false;
    }
    if (fault.disk && site.disk != fault.disk) {
        return false;
    }
    if (fault.volume &&
        (!site.volume || std::toupper(static_cast<unsigned char>(*fault.volume)) != *site.volume)) {
        return false;
    }
    return true;
}

std::optional<Fault> MachineFaults::Take(FaultKind kind, const FaultSite& site) {
    std::lock_guard lock(mutex_);
    for (auto& fault : faults_) {
        // A count of 0 means spent. A negative count is never decremented, so it never reaches 0
        // and the fault fires for ever.
        if (fault.kind != kind || fault.count == 0 || !Matches(fault, site)) {
            continue;
        }
        // A skipped match returns nothing for this fault but lets later faults in the list be
        // tried for the same operation. With skip 2 and count 1, the third matching operation
        // fires and all later ones pass.
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count > 0) {
            --fault.count;
        }
        // The stored fault keeps error 0, so each firing gets the default afresh.
        Fault fired = fault;
        if (fired.error == 0) {
            fired.error = DefaultFaultError(kind);
        }
        return fired;
    }
    return std::nullopt;
}

DWORD DefaultFaultError(FaultKind kind) {
    switch (kind) {
        case FaultKind::OpenFails:
            return ERROR_ACCESS_DENIED;
        case FaultKind::ShortRead:
        case FaultKind::ShortWrite:
            return ERROR_SUCCESS; // a short transfer that succeeds
        case FaultKind::FlushFails:
            return ERROR_IO_DEVICE;
        case FaultKind::MisplacedSeek:
        case FaultKind::UsbNameSize:
        case FaultKind::UsbNameCut:
        case FaultKind::CorruptRead:
            return ERROR_SUCCESS;
        case FaultKind::ShellOpenFails:
            return ERROR_NOT_SUPPORTED; // as when no program opens the address
        case FaultKind::GeometryFails:
        case FaultKind::DeviceNumberFails:
        case FaultKind::DescriptorFails:
        case FaultKind::ScsiAddressFails:
            return ERROR_INVALID_FUNCTION;
    }
    // Reached only for a value outside the enumerators.
    return ERROR_GEN_FAILURE;
}

} // namespace sim
