// What the maker's firmware on a simulated drive answers over its vendor-unique command channel and its
// EEPROM: the hardware model, the three status values, the firmware name, the sense key and the
// manufacturing page, plus the faults a description injects into that protocol. A drive description's
// "vendor" object is parsed into one; tests fill one directly or with the chainable setters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim {

// The three capital letters the EEPROM gate expects in its LBA registers (sector number, cylinder low,
// cylinder high), unless the description names others. The library keeps the same letters.
inline constexpr std::string_view kDefaultGateLetters = "EPG";
// The header of every status reply.
inline constexpr std::string_view kStatusReplyHeader = "TmBr";

// The commands of the channel, by their first two command bytes.
enum class VendorQuery {
    HardwareModel, // 0x21 0x00
    Temperature,   // 0x0D 0x50
    LinkSpeed,     // 0x0D 0x51
    ReservedSpace, // 0x0D 0x53
    FirmwareName,  // 0x0A 0x07
    SenseKey,      // 0x1A 0x00
};

std::string_view VendorQueryName(VendorQuery query);
std::optional<VendorQuery> VendorQueryFromName(std::string_view name);
// The query the two command bytes select, if any.
std::optional<VendorQuery> VendorQueryOf(std::uint8_t byte0, std::uint8_t byte1);
std::array<std::uint8_t, 2> VendorQueryBytes(VendorQuery query);

// The two transfers of one vendor-unique command: the 512-byte command block (0xFF, feature 0xFC) and
// the reply (0xFF, feature 0xFD).
enum class VendorPhase { Command, Data };

// One name and value of the hardware-model reply, each a text of at most 16 bytes; an empty text leaves
// its field empty (first byte 0).
struct HardwarePair {
    std::string name;
    std::string value;
};

struct EepromSetup {
    std::array<std::uint8_t, 8> wwn{0x50, 0x00, 0x00, 0x00, 0x0A, 0x1B, 0x2C, 0x3D};
    std::string serial = "ZT25600000000001"; // at most 32 bytes
    std::string pcba = "PB2560A0017";        // at most 32 bytes
    // The byte of every position the fields leave free, their padding included (an erased EEPROM).
    std::uint8_t fill = 0xFF;
};

// A command phase that ends with ABRT: for one query or every query, a number of times or every time.
struct PhaseFault {
    std::optional<VendorQuery> query{};
    VendorPhase phase = VendorPhase::Data;
    int times = -1; // below 0: every time
};

struct VendorSetup {
    // At most 16 bytes each. The library sorts the controller by its name ("TAMBRIN" or "ORLEK") and
    // derives the model code from the family and the version text (ModelCodeOf).
    std::string controller = "TAMBRIN";
    std::string version = "2.0";
    std::array<HardwarePair, 6> pairs{{{"AGING", "1.5"},
                                       {"SUBTRACK", "4"},
                                       {"BLOCKNO", "2048"},
                                       {"1ST ECTABLESIZE", "64"},
                                       {"1ST VACTABLESIZE", "128"},
                                       {"USEBLOCKPAIRNO", "1024"}}};
    std::uint32_t temperature = 0;         // 0 low, 255 high, anything else unknown
    std::uint32_t linkSpeed = 3;           // 1: 1.5 Gb/s, 2: 3 Gb/s, 3: 6 Gb/s
    std::uint32_t reservedSpace = 97;      // per cent still available
    std::string firmwareName = "ZTP10A01"; // at most 8 bytes
    std::uint16_t senseKey = 0;
    EepromSetup eeprom{};
    std::string gateLetters{kDefaultGateLetters}; // three capital letters

    // Faults.
    std::string replyHeader{kStatusReplyHeader}; // 4 bytes; any other text is a bad header
    unsigned gateFailures = 0;                   // the first N gate commands with the right letters fail
    std::vector<PhaseFault> phaseFaults{};

    // Chainable setters for tests: VendorSetup{}.ModelCode(31).Temperature(255).FailGate(2).
    VendorSetup& Controller(std::string name, std::string versionText);
    // The controller and version of a drive whose hardware model gives the code: 22 TAMBRIN "2.0",
    // 23 TAMBRIN "3.0", 31 ORLEK "1.0". Throws std::invalid_argument for any other code.
    VendorSetup& ModelCode(int code);
    VendorSetup& Pair(unsigned number, std::string name, std::string value); // number 1 to 6
    VendorSetup& Temperature(std::uint32_t value) { return temperature = value, *this; }
    VendorSetup& LinkSpeed(std::uint32_t value) { return linkSpeed = value, *this; }
    VendorSetup& ReservedSpace(std::uint32_t value) { return reservedSpace = value, *this; }
    VendorSetup& FirmwareName(std::string name) { return firmwareName = std::move(name), *this; }
    VendorSetup& SenseKey(std::uint16_t key) { return senseKey = key, *this; }
    VendorSetup& Eeprom(EepromSetup page) { return eeprom = std::move(page), *this; }
    VendorSetup& GateLetters(std::string letters) { return gateLetters = std::move(letters), *this; }
    VendorSetup& ReplyHeader(std::string header) { return replyHeader = std::move(header), *this; }
    VendorSetup& FailGate(unsigned times) { return gateFailures = times, *this; }
    VendorSetup& FailPhase(VendorPhase phase, std::optional<VendorQuery> query = {}, int times = -1);
};

// The model code the library derives from a hardware-model reply: a controller name that contains
// "TAMBRIN" (any case) gives 22 when the trimmed version text is exactly "2.0", else 23; one that
// contains "ORLEK" gives 31; any other gives none.
std::optional<int> ModelCodeOf(std::string_view controller, std::string_view version);

// Throws std::invalid_argument with a readable text when a field does not fit its reply.
void CheckVendorSetup(const VendorSetup& setup, const std::string& where = "vendor");

// Parses a "vendor" object; every key may be left out and keeps its default. Throws
// std::invalid_argument with a readable text. Keys:
//   model_code (22 | 23 | 31; sets controller and version unless they are given, which must agree),
//   controller, version, pairs: [{name, value}] (at most 6; missing pairs are empty fields),
//   temperature, link_speed, reserved_space, firmware_name, sense_key,
//   eeprom: {wwn ("16 hex digits"), serial, pcba, fill}, gate_letters ("three capital letters"),
//   faults: {reply_header ("4 characters"), gate_failures,
//            phases: [{query, phase ("command" | "data"), times}]}
//   query names: "hardware_model", "temperature", "link_speed", "reserved_space", "firmware_name",
//   "sense_key" (left out: every query).
VendorSetup ParseVendorSetup(const nlohmann::json& description, const std::string& where = "vendor");

} // namespace sim
