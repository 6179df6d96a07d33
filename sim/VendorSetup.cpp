/*
 * Maps the vendor queries to their description names and command bytes, builds and checks
 * VendorSetup values, and parses a description's "vendor" JSON object into one. ParseVendorSetup
 * reads keys through a Reader that rejects non-objects and unknown keys. It starts from the
 * VendorSetup defaults and lets model_code set the controller and version before explicit keys
 * override them. It ends with CheckVendorSetup, which also serves setups built with the chainable
 * setters. Error messages carry a dotted place such as "vendor.faults.phases[0]".
 */
#include "sim/VendorSetup.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sim/DescriptionChecks.h"

namespace sim {

namespace {

using nlohmann::json;

// One row per query: the enum value, its description name and the two command bytes that select
// it; each lookup below scans kQueries in order.
struct QueryEntry {
    VendorQuery query;
    std::string_view name;
    std::uint8_t byte0;
    std::uint8_t byte1;
};

constexpr QueryEntry kQueries[] = {
    {VendorQuery::HardwareModel, "hardware_model", 0x21, 0x00},
    {VendorQuery::Temperature, "temperature", 0x0D, 0x50},
    {VendorQuery::LinkSpeed, "link_speed", 0x0D, 0x51},
    {VendorQuery::ReservedSpace, "reserved_space", 0x0D, 0x53},
    {VendorQuery::FirmwareName, "firmware_name", 0x0A, 0x07},
    {VendorQuery::SenseKey, "sense_key", 0x1A, 0x00},
};

const QueryEntry& EntryOf(VendorQuery query) {
    for (const QueryEntry& e : kQueries) {
        if (e.query == query) {
            return e;
        }
    }
    // Reached only for an enum value that has no row in kQueries.
    throw std::logic_error("unknown vendor query");
}

constexpr std::size_t kFieldBytes = 16;
constexpr std::size_t kFirmwareNameBytes = 8;
constexpr std::size_t kEepromTextBytes = 32;

using description::Fail;
using description::Quoted;

void CheckLength(const std::string& text, const std::string& where, std::string_view what,
                 std::size_t limit) {
    // Counts bytes, not characters, so a multi-byte UTF-8 text reaches the limit sooner.
    if (text.size() > limit) {
        Fail(where, std::string(what) + " must be at most " + std::to_string(limit) + " bytes");
    }
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    // The cast to unsigned char keeps bytes above 0x7F a valid argument for std::toupper.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Leading and trailing characters of code 0x20 or below go, as the library trims its texts.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A small reader over one JSON object: typed values with readable errors, unknown keys refused.
class Reader {
public:
    Reader(const json& object, std::string where, std::initializer_list<std::string_view> known)
        : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) {
            Fail(where_, "must be an object");
        }
        // Unknown keys are refused up front for the whole object, so a misspelt key fails even
        // when no caller would read it.
        for (const auto& [key, value] : object_.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                Fail(where_, "unknown key " + Quoted(key));
            }
        }
    }

    const std::string& Where() const { return where_; }
    std::string Place(std::string_view key) const { return where_ + "." + std::string(key); }
    bool Has(std::string_view key) const { return object_.contains(std::string(key)); }
    // at throws when the key is absent, so every caller checks Has first.
    const json& At(std::string_view key) const { return object_.at(std::string(key)); }

    std::uint64_t Unsigned(std::string_view key, std::uint64_t max) const {
        const json& v = At(key);
        if (!description::IsWholeNumberUpTo(v, max)) {
            Fail(where_, Quoted(key) + " must be a whole number from 0 to " + std::to_string(max));
        }
        return v.get<std::uint64_t>();
    }

    std::string Text(std::string_view key) const {
        const json& v = At(key);
        if (!v.is_string()) {
            Fail(where_, Quoted(key) + " must be a string");
        }
        return v.get<std::string>();
    }

private:
    const json& object_;
    std::string where_;
};

std::array<std::uint8_t, 8> WwnFromHex(const std::string& text, const std::string& where) {
    // Exactly 16 hex digits in either case; separators or a 0x prefix fail the length or digit
    // test.
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        Fail(where, "\"wwn\" must be 16 hex digits");
    }
    std::array<std::uint8_t, 8> wwn{};
    for (std::size_t i = 0; i < wwn.size(); ++i) {
        // Digits are read in pairs from the left: "500000000A1B2C3D" gives 0x50 as byte 0 and 0x3D
        // as byte 7, the default name.
        wwn[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return wwn;
}

EepromSetup Eeprom(const json& object, const std::string& where) {
    const Reader r(object, where, {"wwn", "serial", "pcba", "fill"});
    // Starts from the EepromSetup defaults, so each key left out keeps its default value.
    EepromSetup eeprom;
    if (r.Has("wwn")) {
        eeprom.wwn = WwnFromHex(r.Text("wwn"), where);
    }
    if (r.Has("serial")) {
        eeprom.serial = r.Text("serial");
    }
    if (r.Has("pcba")) {
        eeprom.pcba = r.Text("pcba");
    }
    if (r.Has("fill")) {
        // fill is limited to 0 through 0xFF, so the cast to a byte loses nothing.
        eeprom.fill = static_cast<std::uint8_t>(r.Unsigned("fill", 0xFF));
    }
    return eeprom;
}

std::array<HardwarePair, 6> Pairs(const json& list, const std::string& where) {
    if (!list.is_array()) {
        Fail(where, "must be an array");
    }
    if (list.size() > 6) {
        Fail(where, "holds at most 6 pairs");
    }
    // The whole array is replaced: slots past the list, and texts a listed pair leaves out, become
    // empty instead of keeping the defaults. Two listed pairs leave pairs 3 to 6 empty.
    std::array<HardwarePair, 6> pairs{};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Reader r(list[i], where + "[" + std::to_string(i) + "]", {"name", "value"});
        if (r.Has("name")) {
            pairs[i].name = r.Text("name");
        }
        if (r.Has("value")) {
            pairs[i].value = r.Text("value");
        }
    }
    return pairs;
}

PhaseFault PhaseFaultFrom(const json& object, const std::string& where) {
    const Reader r(object, where, {"query", "phase", "times"});
    PhaseFault fault;
    if (r.Has("query")) {
        const std::string name = r.Text("query");
        fault.query = VendorQueryFromName(name);
        // An unknown name is refused; leaving "query" out keeps nullopt, which stands for every
        // query.
        if (!fault.query) {
            Fail(where, "\"query\" must be one of \"hardware_model\", \"temperature\", \"link_speed\", "
                        "\"reserved_space\", \"firmware_name\", \"sense_key\"");
        }
    }
    // phase is the only key a fault must give.
    if (!r.Has("phase")) {
        Fail(where, "\"phase\" is missing");
    }
    const std::string phase = r.Text("phase");
    if (phase == "command") {
        fault.phase = VendorPhase::Command;
    } else if (phase == "data") {
        fault.phase = VendorPhase::Data;
    } else {
        Fail(where, "\"phase\" must be \"command\" or \"data\"");
    }
    if (r.Has("times")) {
        // The cap of 1'000'000'000 fits in int, so the cast keeps the count; a count left out
        // stays at -1, every time.
        fault.times = static_cast<int>(r.Unsigned("times", 1'000'000'000));
        if (fault.times == 0) {
            Fail(where, "\"times\" must be at least 1 (leave it out for every time)");
        }
    }
    return fault;
}

void Faults(const json& object, const std::string& where, VendorSetup& setup) {
    const Reader r(object, where, {"reply_header", "gate_failures", "phases"});
    if (r.Has("reply_header")) {
        setup.replyHeader = r.Text("reply_header");
    }
    if (r.Has("gate_failures")) {
        setup.gateFailures = static_cast<unsigned>(r.Unsigned("gate_failures", 1'000'000));
    }
    if (r.Has("phases")) {
        const json& list = r.At("phases");
        if (!list.is_array()) {
            Fail(where, "\"phases\" must be an array");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Appended in list order to setup.phaseFaults, which ParseVendorSetup starts empty;
            // each place names its index, such as "vendor.faults.phases[1]".
            setup.phaseFaults.push_back(
                PhaseFaultFrom(list[i], r.Place("phases") + "[" + std::to_string(i) + "]"));
        }
    }
}

} // namespace

std::string_view VendorQueryName(VendorQuery query) {
    return EntryOf(query).name;
}

std::optional<VendorQuery> VendorQueryFromName(std::string_view name) {
    for (const QueryEntry& e : kQueries) {
        if (e.name == name) {
            return e.query;
        }
    }
    return std::nullopt;
}

std::optional<VendorQuery> VendorQueryOf(std::uint8_t byte0, std::uint8_t byte1) {
    for (const QueryEntry& e : kQueries) {
        if (e.byte0 == byte0 && e.byte1 == byte1) {
            return e.query;
        }
    }
    return std::nullopt;
}

std::array<std::uint8_t, 2> VendorQueryBytes(VendorQuery query) {
    const QueryEntry& e = EntryOf(query);
    return {e.byte0, e.byte1};
}

VendorSetup& VendorSetup::Controller(std::string name, std::string versionText) {
    controller = std::move(name);
    version = std::move(versionText);
    return *this;
}

VendorSetup& VendorSetup::ModelCode(int code) {
    switch (code) {
        case 22:
            // Only the controller and version change; the pairs and every other field keep their
            // values.
            return Controller("TAMBRIN", "2.0");
        case 23:
            return Controller("TAMBRIN", "3.0");
        case 31:
            return Controller("ORLEK", "1.0");
        default:
            throw std::invalid_argument("vendor: the model code must be 22, 23 or 31");
    }
}

VendorSetup& VendorSetup::Pair(unsigned number, std::string name, std::string value) {
    // number is 1-based: 1 fills pairs[0] and 6 fills pairs[5], while 0 and 7 throw.
    if (number < 1 || number > pairs.size()) {
        throw std::invalid_argument("vendor: pairs are numbered 1 to 6");
    }
    pairs[number - 1] = {std::move(name), std::move(value)};
    return *this;
}

VendorSetup& VendorSetup::FailPhase(VendorPhase phase, std::optional<VendorQuery> query, int times) {
    // times is not checked here; a 0 is refused later by CheckVendorSetup.
    phaseFaults.push_back({query, phase, times});
    return *this;
}

std::optional<int> ModelCodeOf(std::string_view controller, std::string_view version) {
    const std::string name = Upper(controller);
    // A substring match on the upper-cased name, so any case and any surrounding text count; a
    // name holding both families is taken as the first one tested.
    if (name.find("TAMBRIN") != std::string::npos) {
        // Only the version text decides between 22 and 23: " 2.0 " trims to "2.0" and gives 22,
        // while "2.00" or "3.0" give 23.
        return Trimmed(version) == "2.0" ? 22 : 23;
    }
    if (name.find("ORLEK") != std::string::npos) {
        return 31;
    }
    return std::nullopt;
}

void CheckVendorSetup(const VendorSetup& setup, const std::string& where) {
    CheckLength(setup.controller, where, "the controller name", kFieldBytes);
    CheckLength(setup.version, where, "the version text", kFieldBytes);
    // The name and the value of a pair share one message that names the pair's number.
    for (std::size_t i = 0; i < setup.pairs.size(); ++i) {
        const std::string pair = "the name and the value of pair " + std::to_string(i + 1);
        CheckLength(setup.pairs[i].name, where, pair, kFieldBytes);
        CheckLength(setup.pairs[i].value, where, pair, kFieldBytes);
    }
    CheckLength(setup.firmwareName, where, "the firmware name", kFirmwareNameBytes);
    CheckLength(setup.eeprom.serial, where, "the EEPROM serial", kEepromTextBytes);
    CheckLength(setup.eeprom.pcba, where, "the EEPROM PCBA number", kEepromTextBytes);
    // Exactly three ASCII capitals; lower case, digits or a fourth letter fail.
    const bool lettersOk =
        setup.gateLetters.size() == 3 && std::all_of(setup.gateLetters.begin(), setup.gateLetters.end(),
                                                     [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!lettersOk) {
        Fail(where, "the gate letters must be three capital letters A to Z");
    }
    // Only the length is checked, so a four-byte header other than kStatusReplyHeader passes; that
    // is how a description injects a bad header.
    if (setup.replyHeader.size() != kStatusReplyHeader.size()) {
        Fail(where, "the reply header must be 4 characters");
    }
    for (const PhaseFault& fault : setup.phaseFaults) {
        // Negative counts stand for every time and pass; only zero is refused.
        if (fault.times == 0) {
            Fail(where, "a phase fault needs at least 1 use (below 0: every time)");
        }
    }
}

VendorSetup ParseVendorSetup(const json& description, const std::string& where) {
    const Reader r(description, where,
                   {"model_code", "controller", "version", "pairs", "temperature", "link_speed",
                    "reserved_space", "firmware_name", "sense_key", "eeprom", "gate_letters", "faults"});
    VendorSetup setup;
    std::optional<int> modelCode;
    if (r.Has("model_code")) {
        // The cap of 255 keeps the cast whole, and checking 22, 23 and 31 here gives a description
        // error with its place instead of the exception ModelCode would throw.
        modelCode = static_cast<int>(r.Unsigned("model_code", 255));
        if (*modelCode != 22 && *modelCode != 23 && *modelCode != 31) {
            Fail(where, "\"model_code\" must be 22, 23 or 31");
        }
        // Fills controller and version first, so explicit "controller" or "version" keys read next
        // override them.
        setup.ModelCode(*modelCode);
    }
    if (r.Has("controller")) {
        setup.controller = r.Text("controller");
    }
    if (r.Has("version")) {
        setup.version = r.Text("version");
    }
    // Compares optionals: a controller of no known family gives nullopt, which never equals the
    // code. For example, model_code 23 with version "2.0" fails, since ModelCodeOf then gives 22.
    if (modelCode && ModelCodeOf(setup.controller, setup.version) != modelCode) {
        Fail(where,
             "\"controller\" and \"version\" do not give \"model_code\" " + std::to_string(*modelCode));
    }
    if (r.Has("pairs")) {
        setup.pairs = Pairs(r.At("pairs"), r.Place("pairs"));
    }
    // Each status value is capped at the 32-bit maximum, so the casts below keep it whole.
    constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
    if (r.Has("temperature")) {
        setup.temperature = static_cast<std::uint32_t>(r.Unsigned("temperature", kU32));
    }
    if (r.Has("link_speed")) {
        setup.linkSpeed = static_cast<std::uint32_t>(r.Unsigned("link_speed", kU32));
    }
    if (r.Has("reserved_space")) {
        setup.reservedSpace = static_cast<std::uint32_t>(r.Unsigned("reserved_space", kU32));
    }
    if (r.Has("firmware_name")) {
        setup.firmwareName = r.Text("firmware_name");
    }
    if (r.Has("sense_key")) {
        // Capped at 0xFFFF, so the value fits the 16-bit field.
        setup.senseKey = static_cast<std::uint16_t>(r.Unsigned("sense_key", 0xFFFF));
    }
    if (r.Has("eeprom")) {
        setup.eeprom = Eeprom(r.At("eeprom"), r.Place("eeprom"));
    }
    if (r.Has("gate_letters")) {
        setup.gateLetters = r.Text("gate_letters");
    }
    if (r.Has("faults")) {
        Faults(r.At("faults"), r.Place("faults"), setup);
    }
    // Lengths, gate letters, header size and fault counts are checked only after every key is
    // read, so these messages name the vendor object's place rather than a key.
    CheckVendorSetup(setup, where);
    return setup;
}

} // namespace sim
