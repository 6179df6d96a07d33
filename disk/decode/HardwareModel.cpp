/*
 * Parses the fixed-layout hardware-model reply: 16-byte text fields hold the controller name at
 * offset 0, its version at 16 and six name and value pairs from offset 32. DecodeHardwareModel
 * fills each pair through DecodePair, which keeps a value only when the name carries the expected
 * key and the value text converts. It then derives the model code from the controller name, and
 * HardwareModelResult maps that code to a result byte.
 */
#include "disk/decode/HardwareModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "disk/AnsiString.h"

namespace {

constexpr std::size_t kFieldBytes = 16;
constexpr std::size_t kVersionOffset = 16;

constexpr const char* kTambrin = "TAMBRIN";
constexpr const char* kOrlek = "ORLEK";

// A field's text: up to its first NUL or all 16 bytes.
std::string FieldText(std::span<const std::uint8_t, HardwareModelReplyBytes> reply, std::size_t offset) {
    const char* field = reinterpret_cast<const char*>(reply.data() + offset);
    // strnlen caps the read at 16 bytes, so a field without a NUL does not run into the next one.
    return std::string(field, strnlen(field, kFieldBytes));
}

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// The key test of the reply: the key anywhere in the upper-cased name (an exact match included).
bool CarriesKey(const std::string& name, const char* key) {
    return UpperCase(name).find(key) != std::string::npos;
}

// The overloads pick ParseDecimal or ParseInteger by the pair's value type.
bool Convert(const std::string& text, double& value) {
    return ParseDecimal(text, value);
}

bool Convert(const std::string& text, std::int32_t& value) {
    return ParseInteger(text, value);
}

// Pair n (1 to 6): the name at 32 * n, the value at 32 * n + 16. An empty value field of pairs 1 to 5
// reads "0"; an empty one of pair 6 reads as the empty text, which does not convert.
template <typename T>
_HARDWARE_PAIR<T> DecodePair(std::span<const std::uint8_t, HardwareModelReplyBytes> reply, int n,
                             const char* key) {
    // Example: pair 6 has its name at 192 and its value at 208, ending at 224, within the 300
    // bytes.
    const std::size_t nameOffset = 32 * static_cast<std::size_t>(n);
    const std::size_t valueOffset = nameOffset + kFieldBytes;
    _HARDWARE_PAIR<T> pair;
    const std::string nameText = reply[nameOffset] == 0 ? std::string() : FieldText(reply, nameOffset);
    pair.Name = Trim(nameText);
    std::string valueText;
    if (reply[valueOffset] == 0) {
        valueText = n <= 5 ? "0" : "";
    } else {
        valueText = Trim(FieldText(reply, valueOffset));
    }
    T value{};
    // Both tests must pass; otherwise ValueText stays empty and Value keeps T{}, even for a value
    // that converts, such as name "AGE" with value "3".
    if (CarriesKey(Trim(nameText), key) && Convert(valueText, value)) {
        pair.ValueText = valueText;
        pair.Value = value;
    }
    return pair;
}

} // namespace

bool ParseDecimal(const std::string& text, double& value) {
    double parsed = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars ignores the locale and takes no leading blanks or '+'; it accepts "inf" and
    // "nan", which the isfinite test then rejects, and end != last rejects a partial parse such as
    // "1.5x".
    const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (text.empty() || error != std::errc() || end != last || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseInteger(const std::string& text, std::int32_t& value) {
    std::int32_t parsed = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // A value outside the 32-bit range yields result_out_of_range and is rejected; value is
    // written only on success.
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    if (text.empty() || error != std::errc() || end != last) {
        return false;
    }
    value = parsed;
    return true;
}

_HARDWARE_MODEL DecodeHardwareModel(std::span<const std::uint8_t, HardwareModelReplyBytes> reply) {
    _HARDWARE_MODEL model;
    model.Aging = DecodePair<double>(reply, 1, "AGING");
    model.Subtrack = DecodePair<std::int32_t>(reply, 2, "SUBTRACK");
    model.BlockNo = DecodePair<std::int32_t>(reply, 3, "BLOCKNO");
    model.EcTableSize = DecodePair<std::int32_t>(reply, 4, "1ST ECTABLESIZE");
    model.VacTableSize = DecodePair<std::int32_t>(reply, 5, "1ST VACTABLESIZE");
    model.UseBlockPairNo = DecodePair<std::int32_t>(reply, 6, "USEBLOCKPAIRNO");

    // An empty name field gives an empty name, and an empty version field gives "0", which parses
    // as 0.0.
    model.ControllerName = reply[0] == 0 ? std::string() : Trim(FieldText(reply, 0));
    model.VersionText =
        reply[kVersionOffset] == 0 ? std::string("0") : Trim(FieldText(reply, kVersionOffset));

    // The TAMBRIN test comes first, so a name carrying both keys is treated as TAMBRIN.
    const bool tambrin = CarriesKey(model.ControllerName, kTambrin);
    if (!tambrin && !CarriesKey(model.ControllerName, kOrlek)) {
        model.VersionText.clear();
        return model;
    }
    // An unparsable version clears the text but keeps the family, so the model code is still set
    // below.
    if (!ParseDecimal(model.VersionText, model.Version)) {
        model.VersionText.clear();
    }
    if (tambrin) {
        // The test is on the text, not the number: "2.00" parses to 2.0 but gives 23, as does an
        // unparsable version whose text was cleared.
        model.ModelCode = model.VersionText == "2.0" ? 22 : 23;
    } else {
        model.ModelCode = 31;
    }
    return model;
}

std::uint8_t HardwareModelResult(const _HARDWARE_MODEL& model) {
    switch (model.ModelCode) {
        case 22:
        case 23:
            return HardwareFamilyTambrin;
        case 31:
            return HardwareFamilyOrlek;
        default:
            return ResultHardwareModelFailed;
    }
}
