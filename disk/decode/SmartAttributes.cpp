/*
 * Turns the SMART values and thresholds sectors into display records and table lines.
 * DecodeSmartValues walks the values sector, names each entry from the table its table type
 * selects, and scales the data-volume raw values to megabytes. ApplySmartThresholds must then run
 * on that result to fill in thresholds and mark records below them. SmartTableLine formats a
 * finished record.
 */
#include "disk/decode/SmartAttributes.h"

#include <charconv>
#include <clocale>
#include <cstdlib>

#include "disk/AnsiString.h"
#include "disk/Message.h"
#include "disk/decode/SmartNames.h"

namespace {

// Entries cover bytes 2 to 361 of the 512, so any Entry index below kEntries stays inside the
// sector.
constexpr std::size_t kEntries = 30;
constexpr std::size_t kEntryBytes = 12;
constexpr std::size_t kFirstEntry = 2;

constexpr std::uint8_t kHostWrites = 0xE1;
constexpr std::uint8_t kGcState = 0xE9;
constexpr std::uint8_t kTotalWritten = 0xF1;
constexpr std::uint8_t kTotalRead = 0xF2;
// Table type 8 has no name table of its own and gets the general names, but it skips the capacity
// scaling of attribute 0xF1.
constexpr int kNoScalingTable = 8;
constexpr std::uint64_t kMegabytesPerUnit = 32;

constexpr std::uint64_t kKi = 1024;
constexpr std::uint64_t kMi = 1048576;

std::span<const std::uint8_t, kEntryBytes> Entry(std::span<const std::uint8_t, SmartSectorBytes> sector,
                                                 std::size_t i) {
    // Entry i starts at 2 + 12·i, so entry 29 covers bytes 350 to 361.
    return sector.subspan(kFirstEntry + kEntryBytes * i).first<kEntryBytes>();
}

std::string PadTo(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string NameOf(std::uint8_t id, int tableType) {
    for (const _SMART_ATTRIBUTE_NAME& row : SmartAttributeNameTable(tableType)) {
        if (row.Id == id) {
            // The first matching id wins, and the name is padded to the 63 characters the record's
            // Name field holds.
            return PadTo(row.Name, 63);
        }
    }
    return {};
}

std::uint64_t Raw48(std::span<const std::uint8_t, kEntryBytes> entry) {
    std::uint64_t raw = 0;
    // Bytes 5 to 10 hold the raw value least significant first, so byte 10 goes in first. Byte 5 =
    // 0x10, byte 6 = 0x27 and the rest 0 give 10000.
    for (int i = 10; i >= 5; --i) {
        raw = raw << 8 | entry[static_cast<std::size_t>(i)];
    }
    return raw;
}

// Units of 1/fraction rounded half away from zero, with two decimals and the system's separator.
std::string TwoDecimals(std::uint64_t value, std::uint64_t unit) {
    // Adding half the unit before dividing rounds to the nearest hundredth. For 1,536 MB in GB:
    // (153,600 + 512) / 1,024 = 150, shown as 1.50. A null or empty locale separator falls back to
    // a point.
    const std::uint64_t hundredths = (value * 100 + unit / 2) / unit;
    const char* separator = std::localeconv()->decimal_point;
    return std::to_string(hundredths / 100) + (separator != nullptr && *separator != 0 ? separator : ".") +
           AnsiFormat("%02u", static_cast<unsigned>(hundredths % 100));
}

std::string GcNote(std::uint64_t raw) {
    switch (raw) {
        case 254:
            return "Forced GC/WL is in progess";
        case 253:
            return "Background GC/WL is in progress";
        case 255:
            return "No GC/WL is in progess";
        default:
            return {};
    }
}

// The trimmed text as a decimal number, 0 when it is not one.
std::int64_t DecimalOrZero(const std::string& text) {
    // from_chars must consume the whole trimmed text, so anything after the digits yields 0.
    const std::string trimmed = Trim(text);
    std::int64_t value = 0;
    const char* last = trimmed.data() + trimmed.size();
    const auto [end, error] = std::from_chars(trimmed.data(), last, value, 10);
    return error == std::errc() && end == last ? value : 0;
}

} // namespace

std::int64_t ScaledSmartRaw(std::uint8_t id, std::uint64_t raw, int tableType, int capacityClass,
                            int modelCode) {
    switch (id) {
        case kHostWrites:
        case kTotalRead:
            return static_cast<std::int64_t>(raw * kMegabytesPerUnit);
        case kTotalWritten:
            // Only model code 22 outside table type 8 scales by capacity class. Class 128 uses 64,
            // class 256 uses 256, any other uses 32, and the product is divided by 1,024. Raw
            // 2,048 in class 128 gives 128 MB.
            if (modelCode == 22 && tableType != kNoScalingTable) {
                const std::uint64_t factor = capacityClass == 128 ? 64 : capacityClass == 256 ? 256 : 32;
                return static_cast<std::int64_t>(raw * factor / 1024);
            }
            return static_cast<std::int64_t>(raw * kMegabytesPerUnit);
        default:
            return static_cast<std::int64_t>(raw);
    }
}

std::string SmartSizeText(std::uint64_t megabytes) {
    if (megabytes < kKi) {
        return std::to_string(megabytes) + " MB";
    }
    if (megabytes < kMi) {
        return TwoDecimals(megabytes, kKi) + " GB";
    }
    return TwoDecimals(megabytes, kMi) + " TB";
}

std::vector<_SMART_ATTRIBUTE_DATA> DecodeSmartValues(std::span<const std::uint8_t, SmartSectorBytes> values,
                                                     int tableType, int capacityClass, int modelCode) {
    std::vector<_SMART_ATTRIBUTE_DATA> attributes;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto entry = Entry(values, i);
        const std::uint8_t id = entry[0];
        // An id of 0 ends the list, even if later entries hold data.
        if (id == 0) {
            break;
        }
        _SMART_ATTRIBUTE_DATA a;
        a.State = 1;
        a.Id = AnsiFormat("%02X", id);
        a.Name = NameOf(id, tableType);
        a.CurrentText = PadTo(std::to_string(entry[3]), 10);
        const std::uint64_t raw = Raw48(entry);
        a.Raw = ScaledSmartRaw(id, raw, tableType, capacityClass, modelCode);
        // The size text uses the scaled value; every other id shows the unscaled raw number.
        if (id == kHostWrites || id == kTotalRead || id == kTotalWritten) {
            a.RawText = SmartSizeText(static_cast<std::uint64_t>(a.Raw));
        } else {
            a.RawText = std::to_string(raw);
        }
        if (id == kGcState) {
            a.Note = GcNote(raw);
        }
        a.RawText = PadTo(a.RawText, 12);
        // Flags are bytes 1 and 2, little-endian, shown as one decimal number.
        a.Flags = std::to_string(entry[1] | entry[2] << 8);
        a.Reserved = std::to_string(entry[11]);
        a.Worst = entry[4];
        a.WorstText = std::to_string(entry[4]);
        attributes.push_back(std::move(a));
    }
    return attributes;
}

void ApplySmartThresholds(std::span<const std::uint8_t, SmartSectorBytes> thresholds,
                          std::vector<_SMART_ATTRIBUTE_DATA>& attributes) {
    for (_SMART_ATTRIBUTE_DATA& a : attributes) {
        // The id is read back from its two hex digits, so records must keep the format
        // DecodeSmartValues gives them.
        const long id = std::strtol(a.Id.c_str(), nullptr, 16);
        for (std::size_t i = 0; i < kEntries; ++i) {
            const auto entry = Entry(thresholds, i);
            if (entry[0] != id) {
                continue;
            }
            a.ThresholdText = " " + std::to_string(entry[1]);
            a.Threshold = entry[1];
            // CurrentText is padded, hence the trimming parse. A value that fails to parse counts
            // as 0, which puts the record below any nonzero threshold.
            a.Current = DecimalOrZero(a.CurrentText);
            if (a.Current < a.Threshold) {
                a.State = 2;
            }
            // Only the first threshold entry with the id is used.
            break;
        }
    }
}

std::string SmartTableLine(const _SMART_ATTRIBUTE_DATA& a) {
    // A blank name becomes 40 blanks so the columns after it stay aligned.
    const std::string name = Trim(a.Name).empty() ? std::string(40, ' ') : a.Name;
    return AnsiFormat("%.2s  %.40s  %.12s  %.10s  %.10s", a.Id.c_str(), name.c_str(), a.RawText.c_str(),
                      a.CurrentText.c_str(), a.ThresholdText.c_str());
}
