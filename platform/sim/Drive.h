// A simulated SATA drive: its medium, and the ATA command set it answers (built out by the drive
// model). The machine owns drives through shared pointers; a disk of the machine refers to one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/sim/Medium.h"

namespace sim {

class Drive {
public:
    explicit Drive(std::uint64_t sectorCount);

    // Builds a drive from the "drive" object of a machine description. Throws std::invalid_argument
    // with a readable text when the description is wrong.
    static std::shared_ptr<Drive> FromJson(const nlohmann::json& description);

    Medium& Sectors() { return medium_; }
    const Medium& Sectors() const { return medium_; }
    std::uint64_t SectorCount() const { return medium_.SectorCount(); }

private:
    Medium medium_;
};

} // namespace sim
