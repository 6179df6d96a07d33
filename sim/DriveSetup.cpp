/*
 * Turns the "drive" object of a machine description into a DriveSetup, checking every value and
 * reporting each problem through description::Fail with a location path such as
 * drive.faults.commands[2] or drive.security. Each level first rejects keys it does not know, then
 * reads only the keys present, so absent keys leave DriveSetup's defaults. Small typed readers
 * (Unsigned, Text, Flag) do the per-value checks and expect the caller to test Has first.
 * Sector-sized values come as hex text or as a file read relative to baseDir. Checks that tie
 * several keys together run after the single values are read.
 */
#include "sim/DriveSetup.h"

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sim/DescriptionChecks.h"

namespace sim {

namespace {

using nlohmann::json;

// 86,400,000 ms is 24 × 60 × 60 × 1000, one day; it bounds "delay_ms".
constexpr double kMaxDelayMs = 86'400'000;

using description::Fail;
using description::Quoted;

void RequireObject(const json& j, const std::string& where) {
    if (!j.is_object()) {
        Fail(where, "must be an object");
    }
}

// Each key of the object is compared exactly, case included, with the known names. The first one
// not found fails, and an empty object passes.
void RejectUnknownKeys(const json& j, const std::string& where,
                       std::initializer_list<std::string_view> known) {
    for (const auto& [key, value] : j.items()) {
        bool found = false;
        for (std::string_view k : known) {
            found = found || k == key;
        }
        if (!found) {
            Fail(where, "unknown key " + Quoted(key));
        }
    }
}

// The key must be present, because nlohmann's at() throws json::out_of_range on a missing key;
// callers therefore test Has first. The bound is inclusive: with max 255, the value 255 passes
// while 256 or -1 are refused.
std::uint64_t Unsigned(const json& j, const std::string& where, std::string_view key,
                       std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    const json& v = j.at(std::string(key));
    if (!description::IsWholeNumberUpTo(v, max)) {
        Fail(where, Quoted(key) + " must be a whole number from 0 to " + std::to_string(max));
    }
    return v.get<std::uint64_t>();
}

std::string Text(const json& j, const std::string& where, std::string_view key) {
    const json& v = j.at(std::string(key));
    if (!v.is_string()) {
        Fail(where, Quoted(key) + " must be a string");
    }
    return v.get<std::string>();
}

// Only JSON true or false pass; 1 or the string "true" are refused.
bool Flag(const json& j, const std::string& where, std::string_view key) {
    const json& v = j.at(std::string(key));
    if (!v.is_boolean()) {
        Fail(where, Quoted(key) + " must be true or false");
    }
    return v.get<bool>();
}

bool Has(const json& j, std::string_view key) {
    return j.contains(std::string(key));
}

// Whitespace anywhere is skipped, so a dump split into lines or groups is accepted. Any other
// non-hex character, or a digit count other than 1024 (two per byte of 512), gives nullopt, which
// the caller takes as a file path.
std::optional<Sector512> HexSector(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        digits.push_back(c);
    }
    if (digits.size() != 2 * 512) {
        return std::nullopt;
    }
    Sector512 sector{};
    for (std::size_t i = 0; i < sector.size(); ++i) {
        // Digits 2i and 2i+1 form byte i, high nibble first: "3f" at the start gives sector[0] =
        // 0x3F.
        sector[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    }
    return sector;
}

// The hex form wins: only text that is not exactly 1024 hex digits (spaces aside) is taken as a
// path.
Sector512 SectorValue(const json& j, const std::string& where, std::string_view key,
                      const std::filesystem::path& baseDir) {
    const std::string value = Text(j, where, key);
    if (auto sector = HexSector(value)) {
        return *sector;
    }
    std::filesystem::path path(value);
    // A relative path without baseDir opens relative to the process's working directory.
    if (path.is_relative() && !baseDir.empty()) {
        path = baseDir / path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(where, Quoted(key) + " is neither 1024 hex digits nor a readable file: " + path.string());
    }
    // The whole file is read, so the size check below sees its true length and refuses both
    // shorter and longer files.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != 512) {
        Fail(where, Quoted(key) + " file must hold exactly 512 bytes: " + path.string());
    }
    Sector512 sector{};
    std::copy(bytes.begin(), bytes.end(), sector.begin());
    return sector;
}

// Each entry needs a nonzero "id"; the other fields are optional and keep SmartAttribute's
// defaults when left out. Locations name the entry, e.g. drive.attributes[3].
std::vector<SmartAttribute> Attributes(const json& j, const std::string& where) {
    const json& list = j.at("attributes");
    if (!list.is_array()) {
        Fail(where, "\"attributes\" must be an array");
    }
    std::vector<SmartAttribute> attributes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + ".attributes[" + std::to_string(i) + "]";
        const json& a = list[i];
        RequireObject(a, at);
        RejectUnknownKeys(a, at, {"id", "flags", "current", "worst", "raw", "threshold"});
        if (!Has(a, "id")) {
            Fail(at, "\"id\" is missing");
        }
        SmartAttribute attribute;
        attribute.id = static_cast<std::uint8_t>(Unsigned(a, at, "id", 255));
        if (attribute.id == 0) {
            Fail(at, "\"id\" must not be 0");
        }
        if (Has(a, "flags")) {
            attribute.flags = static_cast<std::uint16_t>(Unsigned(a, at, "flags", 0xFFFF));
        }
        if (Has(a, "current")) {
            attribute.current = static_cast<std::uint8_t>(Unsigned(a, at, "current", 255));
        }
        if (Has(a, "worst")) {
            attribute.worst = static_cast<std::uint8_t>(Unsigned(a, at, "worst", 255));
        }
        if (Has(a, "raw")) {
            // "raw" is limited to 2^48 − 1, a 48-bit value.
            attribute.raw = Unsigned(a, at, "raw", (std::uint64_t{1} << 48) - 1);
        }
        if (Has(a, "threshold")) {
            attribute.threshold = static_cast<std::uint8_t>(Unsigned(a, at, "threshold", 255));
        }
        attributes.push_back(attribute);
    }
    // The count is checked after every entry has been read, so an error inside an entry is
    // reported before a list that is too long.
    if (attributes.size() > SmartData::kMaxAttributes) {
        Fail(where, "\"attributes\" holds more than 30 entries");
    }
    return attributes;
}

// Every field is optional. The consistency checks at the end treat an absent "supported" as true,
// and an absent "enabled", "locked" or "frozen" as false.
SecuritySetup Security(const json& j, const std::string& where) {
    const std::string at = where + ".security";
    const json& s = j.at("security");
    RequireObject(s, at);
    RejectUnknownKeys(s, at,
                      {"supported", "enabled", "locked", "frozen", "enhanced_erase", "level", "user_password",
                       "master_password"});
    SecuritySetup setup;
    // Each pair holds a key and a pointer to member; setup.*field writes the flag into that member
    // of setup.
    for (auto [key, field] : {std::pair{"supported", &SecuritySetup::supported},
                              {"enabled", &SecuritySetup::enabled},
                              {"locked", &SecuritySetup::locked},
                              {"frozen", &SecuritySetup::frozen},
                              {"enhanced_erase", &SecuritySetup::enhancedErase}}) {
        if (Has(s, key)) {
            setup.*field = Flag(s, at, key);
        }
    }
    if (Has(s, "level")) {
        const std::string level = Text(s, at, "level");
        if (level == "high") {
            setup.level = SecurityLevel::High;
        } else if (level == "maximum") {
            setup.level = SecurityLevel::Maximum;
        } else {
            Fail(at, "\"level\" must be \"high\" or \"maximum\"");
        }
    }
    for (auto [key, field] : {std::pair{"user_password", &SecuritySetup::userPassword},
                              {"master_password", &SecuritySetup::masterPassword}}) {
        if (Has(s, key)) {
            const std::string password = Text(s, at, key);
            // size() counts bytes, so the limit is 32 bytes of the UTF-8 text.
            if (password.size() > 32) {
                Fail(at, Quoted(key) + " must be at most 32 characters");
            }
            setup.*field = password;
        }
    }
    // Example: {"locked": true} alone fails here, since a missing "enabled" counts as false.
    if (setup.locked.value_or(false) && !setup.enabled.value_or(false)) {
        Fail(at, "\"locked\" needs \"enabled\"");
    }
    // Example: {"supported": false, "frozen": true} fails, while "level" and "enhanced_erase" are
    // still accepted without support.
    if (!setup.supported.value_or(true) && (setup.enabled.value_or(false) || setup.frozen.value_or(false) ||
                                            setup.userPassword || setup.masterPassword)) {
        Fail(at, "a drive without \"supported\" security has no other security setting");
    }
    return setup;
}

void EraseMinutes(const json& j, const std::string& where, DriveSetup& setup) {
    const std::string at = where + ".erase_minutes";
    const json& e = j.at("erase_minutes");
    RequireObject(e, at);
    RejectUnknownKeys(e, at, {"normal", "enhanced"});
    // Word 89/90 holds at most 254 units of 2 minutes; 255 stands for longer than 508 minutes.
    constexpr std::uint64_t kMax = 600;
    // The limit of 600 minutes lets a description ask for more than the 508 minutes the word can
    // state.
    if (Has(e, "normal")) {
        setup.eraseMinutesNormal = static_cast<unsigned>(Unsigned(e, at, "normal", kMax));
    }
    if (Has(e, "enhanced")) {
        setup.eraseMinutesEnhanced = static_cast<unsigned>(Unsigned(e, at, "enhanced", kMax));
    }
}

// Each item needs "first", and "count" defaults to 1, a single sector. Both are checked here only
// against the 48-bit limits, not against the drive's capacity.
std::vector<LbaRange> Ranges(const json& j, const std::string& where, std::string_view key) {
    const std::string at = where + "." + std::string(key);
    const json& list = j.at(std::string(key));
    if (!list.is_array()) {
        Fail(where, Quoted(key) + " must be an array");
    }
    std::vector<LbaRange> ranges;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string item = at + "[" + std::to_string(i) + "]";
        RequireObject(list[i], item);
        RejectUnknownKeys(list[i], item, {"first", "count"});
        if (!Has(list[i], "first")) {
            Fail(item, "\"first\" is missing");
        }
        LbaRange range;
        // LBAs are 48-bit.
        range.first = Unsigned(list[i], item, "first", (std::uint64_t{1} << 48) - 1);
        // "count" may reach 2^48, one more than the largest "first", so a range starting at LBA 0
        // can span the whole 48-bit space.
        range.count = Has(list[i], "count") ? Unsigned(list[i], item, "count", std::uint64_t{1} << 48) : 1;
        ranges.push_back(range);
    }
    return ranges;
}

DWORD Win32ErrorFrom(const json& f, const std::string& at) {
    const auto code = static_cast<DWORD>(Unsigned(f, at, "win32_error", 0xFFFFFFFF));
    // 0 is refused because it is ERROR_SUCCESS in Win32, which would not be a failure.
    if (code == 0) {
        Fail(at, "\"win32_error\" must not be 0");
    }
    return code;
}

SenseCode SenseFrom(const json& f, const std::string& at) {
    const std::string sat = at + ".sense";
    const json& s = f.at("sense");
    RequireObject(s, sat);
    RejectUnknownKeys(s, sat, {"key", "asc", "ascq"});
    if (!Has(s, "key")) {
        Fail(sat, "\"key\" is missing");
    }
    SenseCode code;
    // The sense key is a 4-bit field, hence 0 to 15; "asc" and "ascq" default to 0.
    code.key = static_cast<std::uint8_t>(Unsigned(s, sat, "key", 15));
    code.asc = Has(s, "asc") ? static_cast<std::uint8_t>(Unsigned(s, sat, "asc", 255)) : 0;
    code.ascq = Has(s, "ascq") ? static_cast<std::uint8_t>(Unsigned(s, sat, "ascq", 255)) : 0;
    return code;
}

// "lost_completion": how the computer sees a command fail that the drive carried out.
void LostCompletionFrom(const json& f, const std::string& at, CommandFault& fault) {
    const std::string lost = at + ".lost_completion";
    const json& l = f.at("lost_completion");
    RequireObject(l, lost);
    RejectUnknownKeys(l, lost, {"timeout", "win32_error", "sense"});
    // The size test runs after unknown keys are refused, so it counts only known keys. An empty
    // object fails, and so does one that names two ways of loss.
    if (l.size() != 1) {
        Fail(lost, "takes one of \"timeout\", \"win32_error\", \"sense\"");
    }
    if (Has(l, "timeout")) {
        if (!Flag(l, lost, "timeout")) {
            Fail(lost, "\"timeout\" can only be true");
        }
        fault.LoseCompletionToTimeOut();
    } else if (Has(l, "win32_error")) {
        fault.LoseCompletionToCallError(Win32ErrorFrom(l, lost));
    } else {
        fault.LoseCompletionToBridgeError(SenseFrom(l, lost));
    }
}

// The matchers "route", "command" and "feature" narrow which commands the rule hits, and "times"
// sets how often. At most one effect key then sets fault.effect, while "delay_ms" may stand alone
// or join any effect. Example: {"command": 200, "times": 2, "ata_error": 4} yields an AtaError
// rule used twice, with status kStatusError.
CommandFault CommandFaultFrom(const json& f, const std::string& at) {
    RequireObject(f, at);
    RejectUnknownKeys(f, at,
                      {"route", "command", "feature", "times", "win32_error", "ata_error", "ata_status",
                       "sense", "no_data", "short_by", "identify", "lost_completion", "delay_ms"});
    CommandFault fault;
    if (Has(f, "route")) {
        const std::string name = Text(f, at, "route");
        fault.route = RouteFromName(name);
        if (!fault.route) {
            Fail(at, "\"route\" must be one of \"ide\", \"ata\", \"ata-direct\", \"scsi\", \"scsi-direct\", "
                     "\"cmd-ide\", \"lsi\"");
        }
    }
    if (Has(f, "command")) {
        fault.command = static_cast<std::uint8_t>(Unsigned(f, at, "command", 255));
    }
    if (Has(f, "feature")) {
        fault.feature = static_cast<std::uint8_t>(Unsigned(f, at, "feature", 255));
    }
    if (Has(f, "times")) {
        // The bound of 1,000,000,000 stays under the int maximum of 2,147,483,647. An absent
        // "times" keeps the default of -1, which means every time.
        fault.times = static_cast<int>(Unsigned(f, at, "times", 1'000'000'000));
        if (fault.times == 0) {
            Fail(at, "\"times\" must be at least 1 (leave it out for every time)");
        }
    }
    // Effects are counted rather than refused on the spot, so the setters may overwrite effect in
    // turn. The single check after all keys rejects combinations, and a bad value in any effect
    // key is reported before that check.
    int effects = 0;
    if (Has(f, "win32_error")) {
        ++effects;
        fault.FailCall(Win32ErrorFrom(f, at));
    }
    if (Has(f, "ata_error")) {
        ++effects;
        const auto error = static_cast<std::uint8_t>(Unsigned(f, at, "ata_error", 255));
        // ata_status defaults to kStatusError, and AtaFailure ORs kStatusErr into whichever status
        // is used.
        const auto status = Has(f, "ata_status")
                                ? static_cast<std::uint8_t>(Unsigned(f, at, "ata_status", 255))
                                : kStatusError;
        fault.AtaFailure(error, status);
    } else if (Has(f, "ata_status")) {
        Fail(at, "\"ata_status\" needs \"ata_error\"");
    }
    if (Has(f, "sense")) {
        ++effects;
        fault.SenseFailure(SenseFrom(f, at));
    }
    if (Has(f, "no_data")) {
        ++effects;
        if (!Flag(f, at, "no_data")) {
            Fail(at, "\"no_data\" can only be true");
        }
        fault.LeaveDataUntouched();
    }
    if (Has(f, "short_by")) {
        ++effects;
        fault.EndDataInShort(static_cast<std::uint32_t>(Unsigned(f, at, "short_by", 0xFFFFFFFF)));
        if (fault.shortBy == 0) {
            Fail(at, "\"short_by\" must be at least 1");
        }
    }
    if (Has(f, "identify")) {
        ++effects;
        const std::string kind = Text(f, at, "identify");
        if (kind == "bad_checksum") {
            fault.BadIdentifyChecksum();
        } else if (kind == "no_signature") {
            fault.NoIdentifySignature();
        } else {
            Fail(at, "\"identify\" must be \"bad_checksum\" or \"no_signature\"");
        }
    }
    if (Has(f, "lost_completion")) {
        ++effects;
        LostCompletionFrom(f, at, fault);
    }
    if (Has(f, "delay_ms")) {
        // A day is past every time-out the programs wait for; more would not fit the clock.
        const json& d = f.at("delay_ms");
        // Whole and fractional numbers both pass; strings and booleans are refused by is_number().
        if (!d.is_number() || !(d.get<double>() >= 0 && d.get<double>() <= kMaxDelayMs)) {
            Fail(at, "\"delay_ms\" must be a number from 0 to 86400000");
        }
        fault.CompleteLate(platform::FromMilliseconds(d.get<double>()));
    } else if (effects == 0) {
        Fail(at, "needs one of \"win32_error\", \"ata_error\", \"sense\", \"no_data\", \"short_by\", "
                 "\"identify\", \"lost_completion\", \"delay_ms\"");
    }
    if (effects > 1) {
        Fail(at, "takes only one of \"win32_error\", \"ata_error\", \"sense\", \"no_data\", \"short_by\", "
                 "\"identify\", \"lost_completion\"");
    }
    return fault;
}

// "unreadable", "unwritable" and "corrupt" each become a list of LBA ranges. The "commands"
// entries become CommandFault rules kept in the order they are written, each located as
// drive.faults.commands[i].
void Faults(const json& j, const std::string& where, DriveSetup& setup) {
    const std::string at = where + ".faults";
    const json& f = j.at("faults");
    RequireObject(f, at);
    RejectUnknownKeys(f, at, {"unreadable", "unwritable", "corrupt", "commands"});
    if (Has(f, "unreadable")) {
        setup.unreadable = Ranges(f, at, "unreadable");
    }
    if (Has(f, "unwritable")) {
        setup.unwritable = Ranges(f, at, "unwritable");
    }
    if (Has(f, "corrupt")) {
        setup.corrupt = Ranges(f, at, "corrupt");
    }
    if (Has(f, "commands")) {
        const json& list = f.at("commands");
        if (!list.is_array()) {
            Fail(at, "\"commands\" must be an array");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            setup.faults.push_back(CommandFaultFrom(list[i], at + ".commands[" + std::to_string(i) + "]"));
        }
    }
}

} // namespace

// Keys are read in a fixed order, so when several are wrong, the one reported is the first in this
// order.
DriveSetup ParseDriveSetup(const json& j, const std::filesystem::path& baseDir) {
    const std::string where = "drive";
    RequireObject(j, where);
    RejectUnknownKeys(j, where,
                      {"capacity_sectors", "logical_sector_bytes", "model", "serial", "firmware", "apid",
                       "rotation", "wwn", "lba48", "identify", "smart_data", "smart_thresholds", "attributes",
                       "security", "erase_minutes", "sense_format", "faults", "vendor"});
    DriveSetup setup;
    if (Has(j, "capacity_sectors")) {
        // "capacity_sectors" runs from 1 to 2^48 − 1, the 48-bit LBA space.
        setup.capacitySectors = Unsigned(j, where, "capacity_sectors", (std::uint64_t{1} << 48) - 1);
        if (*setup.capacitySectors == 0) {
            Fail(where, "\"capacity_sectors\" must be at least 1");
        }
    }
    if (Has(j, "logical_sector_bytes")) {
        const json& v = j.at("logical_sector_bytes");
        // IsWholeNumberUpTo runs first, so get<std::uint64_t>() only ever reads a whole number
        // from 0 to 4096.
        if (!description::IsWholeNumberUpTo(v, 4096) ||
            (v.get<std::uint64_t>() != 512 && v.get<std::uint64_t>() != 4096)) {
            Fail(where, "\"logical_sector_bytes\" must be 512 or 4096");
        }
        setup.logicalSectorBytes = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    }
    // The identity strings are taken as written; no length is checked here.
    for (auto [key, field] : {std::pair{"model", &DriveSetup::model},
                              {"serial", &DriveSetup::serial},
                              {"firmware", &DriveSetup::firmware},
                              {"apid", &DriveSetup::apid}}) {
        if (Has(j, key)) {
            setup.*field = Text(j, where, key);
        }
    }
    if (Has(j, "rotation")) {
        setup.rotation = static_cast<std::uint16_t>(Unsigned(j, where, "rotation", 0xFFFF));
    }
    if (Has(j, "wwn")) {
        const std::string text = Text(j, where, "wwn");
        // Exactly 16 hex digits fill 64 bits, so stoull cannot overflow: "0123456789abcdef" gives
        // 0x0123456789ABCDEF.
        if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            Fail(where, "\"wwn\" must be 16 hex digits");
        }
        setup.wwn = std::stoull(text, nullptr, 16);
    }
    if (Has(j, "lba48")) {
        setup.lba48 = Flag(j, where, "lba48");
    }
    if (Has(j, "identify")) {
        setup.identify = SectorValue(j, where, "identify", baseDir);
    }
    if (Has(j, "smart_data")) {
        setup.smartData = SectorValue(j, where, "smart_data", baseDir);
    }
    if (Has(j, "smart_thresholds")) {
        setup.smartThresholds = SectorValue(j, where, "smart_thresholds", baseDir);
    }
    if (Has(j, "attributes")) {
        setup.attributes = Attributes(j, where);
    }
    if (Has(j, "security")) {
        setup.security = Security(j, where);
    }
    if (Has(j, "erase_minutes")) {
        EraseMinutes(j, where, setup);
    }
    if (Has(j, "sense_format")) {
        const std::string format = Text(j, where, "sense_format");
        if (format == "descriptor") {
            setup.senseFormat = SenseFormat::Descriptor;
        } else if (format == "fixed") {
            setup.senseFormat = SenseFormat::Fixed;
        } else {
            Fail(where, "\"sense_format\" must be \"descriptor\" or \"fixed\"");
        }
    }
    if (Has(j, "faults")) {
        Faults(j, where, setup);
    }
    if (Has(j, "vendor")) {
        // The vendor object is checked by ParseVendorSetup under the location drive.vendor.
        setup.vendor = ParseVendorSetup(j.at("vendor"), where + ".vendor");
    }
    // A drive may leave out its capacity only when a full IDENTIFY sector is given.
    if (!setup.capacitySectors && !setup.identify) {
        Fail(where, "\"capacity_sectors\" is missing");
    }
    return setup;
}

} // namespace sim
