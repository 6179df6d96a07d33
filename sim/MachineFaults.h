// The faults injected into a machine, and where an operation meets them. Safe to use from several
// threads: each operation that matches a fault consumes one of its occurrences.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/MachineSetup.h"

namespace sim {

// Where an operation happens: the path its handle was opened with, and the disk and volume it is on.
struct FaultSite {
    std::string path;
    std::optional<std::size_t> disk;
    std::optional<char> volume;
};

class MachineFaults {
public:
    void Add(const Fault& fault);
    void Clear();
    // The fault that fires for this operation, if any (its skip and count are consumed).
    std::optional<Fault> Take(FaultKind kind, const FaultSite& site);

private:
    static bool Matches(const Fault& fault, const FaultSite& site);

    std::mutex mutex_;
    std::vector<Fault> faults_;
};

// The error a fault reports when its description names none.
DWORD DefaultFaultError(FaultKind kind);

} // namespace sim
