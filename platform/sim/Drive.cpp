/*
 * Creates drives whose medium holds a given number of sectors, either directly or from a
 * description object whose required "capacity_sectors" number supplies the count.
 */
#include "platform/sim/Drive.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace sim {

Drive::Drive(std::uint64_t sectorCount) : medium_(sectorCount) {}

std::shared_ptr<Drive> Drive::FromJson(const nlohmann::json& description) {
    if (!description.is_object() || !description.contains("capacity_sectors")) {
        throw std::invalid_argument("drive: \"capacity_sectors\" is missing");
    }
    return std::make_shared<Drive>(description.at("capacity_sectors").get<std::uint64_t>());
}

} // namespace sim
