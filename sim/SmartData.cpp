/*
 * Builds the SMART values and thresholds sectors from a list of attributes, seals each with a
 * checksum byte, checks that checksum, and tells whether a pre-failure attribute has fallen to its
 * threshold. Both builders check the list, start from a sector holding only the revision word, and
 * fill one entry per attribute from byte 2. They seal last, so the checksum covers every written
 * byte. ThresholdExceeded pairs the two sectors' entries by attribute id.
 */
#include "sim/SmartData.h"

#include <numeric>
#include <stdexcept>

namespace sim {

namespace {
constexpr std::size_t kFirstEntry = 2;
// Layout of an entry: id, flags low then high byte, current, worst, and six raw bytes lowest
// first; the twelfth byte stays zero.
constexpr std::size_t kEntrySize = 12;
constexpr std::uint16_t kRevision = 0x0010;

void CheckAttributes(std::span<const SmartAttribute> attributes) {
    if (attributes.size() > SmartData::kMaxAttributes) {
        throw std::invalid_argument("SMART: at most 30 attributes");
    }
    for (const SmartAttribute& a : attributes) {
        if (a.id == 0) {
            throw std::invalid_argument("SMART: attribute id 0 ends the list and cannot be an attribute");
        }
        // The raw field holds six bytes, so any bit above bit 47 would be lost.
        if (a.raw >> 48 != 0) {
            throw std::invalid_argument("SMART: raw value wider than 48 bits");
        }
    }
}

SmartSector EmptySector() {
    SmartSector sector{};
    sector[0] = static_cast<std::uint8_t>(kRevision);
    sector[1] = static_cast<std::uint8_t>(kRevision >> 8);
    return sector;
}
} // namespace

SmartSector SmartData::BuildValues(std::span<const SmartAttribute> attributes) {
    CheckAttributes(attributes);
    SmartSector sector = EmptySector();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const SmartAttribute& a = attributes[i];
        std::uint8_t* e = sector.data() + kFirstEntry + i * kEntrySize;
        e[0] = a.id;
        e[1] = static_cast<std::uint8_t>(a.flags);
        e[2] = static_cast<std::uint8_t>(a.flags >> 8);
        e[3] = a.current;
        e[4] = a.worst;
        for (unsigned b = 0; b < 6; ++b) {
            e[5 + b] = static_cast<std::uint8_t>(a.raw >> (8 * b));
        }
    }
    Seal(sector);
    return sector;
}

SmartSector SmartData::BuildThresholds(std::span<const SmartAttribute> attributes) {
    CheckAttributes(attributes);
    SmartSector sector = EmptySector();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        std::uint8_t* e = sector.data() + kFirstEntry + i * kEntrySize;
        e[0] = attributes[i].id;
        e[1] = attributes[i].threshold;
    }
    Seal(sector);
    return sector;
}

void SmartData::Seal(SmartSector& sector) {
    // The last byte is made to bring the total of all bytes to a multiple of 256. A sum of 4660
    // (remainder 52) gives 204, and a remainder of 0 gives 256, which wraps to 0.
    const unsigned sum = std::accumulate(sector.begin(), sector.end() - 1, 0u);
    sector[511] = static_cast<std::uint8_t>(256 - sum % 256);
}

bool SmartData::ChecksumValid(const SmartSector& sector) {
    return std::accumulate(sector.begin(), sector.end(), 0u) % 256 == 0;
}

bool SmartData::ThresholdExceeded(const SmartSector& values, const SmartSector& thresholds) {
    for (std::size_t i = 0; i < kMaxAttributes; ++i) {
        const std::uint8_t* v = values.data() + kFirstEntry + i * kEntrySize;
        // An id of 0 ends the list; CheckAttributes keeps it out of real entries.
        if (v[0] == 0) {
            break;
        }
        const bool preFailure = (v[1] & 0x01) != 0;
        if (!preFailure) {
            continue;
        }
        for (std::size_t j = 0; j < kMaxAttributes; ++j) {
            const std::uint8_t* t = thresholds.data() + kFirstEntry + j * kEntrySize;
            if (t[0] == v[0]) {
                // A threshold of 0 never trips, nor does an attribute with no threshold entry.
                // Otherwise current 36 against threshold 36 counts as exceeded.
                if (t[1] != 0 && v[3] <= t[1]) {
                    return true;
                }
                break;
            }
        }
    }
    return false;
}

} // namespace sim
