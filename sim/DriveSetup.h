// What a simulated drive is made of: its identity fields or verbatim sectors, SMART attributes, security
// settings, erase times and faults. A machine description's "drive" object is parsed into one; tests
// can fill one directly. Fields left unset take the drive's defaults (or the verbatim sector's words).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/DriveFaults.h"
#include "sim/Medium.h"
#include "sim/SecurityState.h"
#include "sim/SmartData.h"
#include "sim/VendorSetup.h"

namespace sim {

using Sector512 = std::array<std::uint8_t, 512>;

// How a bridge that translates ATA PASS-THROUGH command blocks reports an ATA error.
enum class SenseFormat { Descriptor, Fixed };

struct SecuritySetup {
    std::optional<bool> supported{};
    std::optional<bool> enabled{};
    std::optional<bool> locked{};
    std::optional<bool> frozen{};
    std::optional<bool> enhancedErase{};
    std::optional<SecurityLevel> level{};
    std::optional<std::string> userPassword{};
    std::optional<std::string> masterPassword{};
};

struct DriveSetup {
    // Sectors of the medium, at most 2^48 - 1. Without it the size comes from the verbatim IDENTIFY sector.
    std::optional<std::uint64_t> capacitySectors{};
    // Bytes of a logical sector, 512 or 4096 (words 106, 117-118): the unit of the medium, of its LBAs and
    // sector counts on every route, and of the disk's geometry. Without it: the verbatim IDENTIFY sector's,
    // else 512.
    std::optional<std::uint32_t> logicalSectorBytes{};
    std::optional<std::string> model{};             // words 27-46
    std::optional<std::string> serial{};            // words 10-19
    std::optional<std::string> firmware{};          // words 23-26
    std::optional<std::string> apid{};              // words 170-173
    std::optional<std::uint16_t> rotation{};        // word 217, 1 = non-rotating
    std::optional<std::uint64_t> wwn{};             // words 108-111
    std::optional<bool> lba48{};                    // word 83 bit 10; 48-bit commands refused without it
    std::optional<unsigned> eraseMinutesNormal{};   // word 89, in units of 2 minutes, rounded up
    std::optional<unsigned> eraseMinutesEnhanced{}; // word 90

    std::optional<Sector512> identify{};
    std::optional<Sector512> smartData{};
    std::optional<Sector512> smartThresholds{};
    std::vector<SmartAttribute> attributes{}; // used for the SMART sectors not given verbatim

    SecuritySetup security{};
    SenseFormat senseFormat = SenseFormat::Descriptor;

    std::vector<LbaRange> unreadable{};
    std::vector<LbaRange> unwritable{};
    std::vector<LbaRange> corrupt{};
    std::vector<CommandFault> faults{};

    // The maker's firmware: the vendor-unique channel and the EEPROM. Without it those commands abort.
    std::optional<VendorSetup> vendor{};
};

// Parses a "drive" object. Sector values are 1024 hex digits (blanks allowed) or a file path, taken
// relative to `baseDir` when relative. Throws std::invalid_argument with a readable text. Keys:
//   capacity_sectors, logical_sector_bytes (512 | 4096), model, serial, firmware, apid, rotation,
//   wwn ("16 hex digits"), lba48,
//   identify, smart_data, smart_thresholds, sense_format ("descriptor" | "fixed"),
//   attributes: [{id, flags, current, worst, raw, threshold}],
//   security: {supported, enabled, locked, frozen, enhanced_erase, level ("high" | "maximum"),
//              user_password, master_password},
//   erase_minutes: {normal, enhanced},
//   faults: {unreadable | unwritable | corrupt: [{first, count}],
//            commands: [{route, command, feature, times, and one of win32_error, ata_error (+ ata_status),
//                        sense {key, asc, ascq}, no_data: true, short_by (bytes the data-in phase ends
//                        early), identify ("bad_checksum" | "no_signature"),
//                        lost_completion (one of {timeout: true}, {win32_error}, {sense {key, asc, ascq}}:
//                        the drive carries the command out, the computer sees it fail),
//                        and/or delay_ms}]},
//   vendor: the maker's firmware (schema: VendorSetup.h).
DriveSetup ParseDriveSetup(const nlohmann::json& description, const std::filesystem::path& baseDir = {});

} // namespace sim
