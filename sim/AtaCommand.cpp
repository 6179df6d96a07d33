/*
 * Maps routes to and from their text names, copies task files to and from their 8-byte register
 * layout, and builds drive answers from a request. CompletedOk copies the sent registers and sets
 * good status. EndedWithError and Aborted start from that answer and then overwrite only error and
 * status. RequestLba, RequestSectorCount and PutLba read and write the 28-bit or 48-bit register
 * split, in which the previous block carries the upper bytes of a 48-bit command.
 */
#include "sim/AtaCommand.h"

#include <utility>

namespace sim {

namespace {
// Both lookups scan this table in order, so a route missing here is named "?" and a name missing
// here yields no route.
constexpr std::array<std::pair<Route, std::string_view>, 7> kRouteNames{{
    {Route::Ide, "ide"},
    {Route::Ata, "ata"},
    {Route::AtaDirect, "ata-direct"},
    {Route::Scsi, "scsi"},
    {Route::ScsiDirect, "scsi-direct"},
    {Route::CmdIde, "cmd-ide"},
    {Route::Lsi, "lsi"},
}};
} // namespace

std::string_view RouteName(Route route) {
    for (const auto& [r, name] : kRouteNames) {
        if (r == route) {
            return name;
        }
    }
    return "?";
}

std::optional<Route> RouteFromName(std::string_view name) {
    for (const auto& [r, n] : kRouteNames) {
        if (n == name) {
            return r;
        }
    }
    return std::nullopt;
}

bool CarriesSense(Route route) {
    return route == Route::Scsi || route == Route::ScsiDirect || route == Route::Lsi;
}

// The caller must supply at least 8 readable bytes, in the order features, count, LBA
// low/mid/high, device, command, reserved.
TaskFile TaskFile::FromBytes(const std::uint8_t* b) {
    return TaskFile{b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
}

void TaskFile::ToBytes(std::uint8_t* b) const {
    b[0] = features;
    b[1] = count;
    b[2] = lbaLow;
    b[3] = lbaMid;
    b[4] = lbaHigh;
    b[5] = device;
    b[6] = command;
    b[7] = reserved;
}

std::array<std::uint8_t, 8> TaskFile::Bytes() const {
    std::array<std::uint8_t, 8> out{};
    ToBytes(out.data());
    return out;
}

AtaOutcome CompletedOk(const AtaRequest& request) {
    AtaOutcome outcome;
    outcome.previous = request.previous;
    outcome.current = request.current;
    // Only error and status change; every other register, including the previous block, comes back
    // exactly as sent.
    outcome.current.error() = 0;
    outcome.current.status() = kStatusGood;
    return outcome;
}

AtaOutcome EndedWithError(const AtaRequest& request, std::uint8_t status, std::uint8_t error) {
    AtaOutcome outcome = CompletedOk(request);
    outcome.current.error() = error;
    // ERR is ORed into whatever status the caller gives, so Failed() is true for every outcome
    // built here; for example status 0x20 becomes 0x21.
    outcome.current.status() = static_cast<std::uint8_t>(status | kStatusErr);
    return outcome;
}

AtaOutcome Aborted(const AtaRequest& request) {
    return EndedWithError(request, kStatusError, kErrorAbort);
}

std::uint64_t RequestLba(const AtaRequest& r, bool ext48) {
    const std::uint64_t low = std::uint64_t{r.current.lbaLow} | std::uint64_t{r.current.lbaMid} << 8 |
                              std::uint64_t{r.current.lbaHigh} << 16;
    if (ext48) {
        return low | std::uint64_t{r.previous.lbaLow} << 24 | std::uint64_t{r.previous.lbaMid} << 32 |
               std::uint64_t{r.previous.lbaHigh} << 40;
    }
    // In a 28-bit command, bits 24-27 come from the low nibble of device. For example device 0xE3
    // with high/mid/low 0x12/0x34/0x56 gives 0x3123456.
    return low | std::uint64_t{r.current.device & 0x0Fu} << 24;
}

std::uint32_t RequestSectorCount(const AtaRequest& r, bool ext48) {
    if (ext48) {
        const std::uint32_t count = std::uint32_t{r.previous.count} << 8 | r.current.count;
        // A zero count stands for the largest count: 65536 sectors for a 48-bit command, 256 for a
        // 28-bit one.
        return count == 0 ? 65536 : count;
    }
    return r.current.count == 0 ? 256 : r.current.count;
}

void PutLba(AtaOutcome& outcome, bool ext48, std::uint64_t lba) {
    outcome.current.lbaLow = static_cast<std::uint8_t>(lba);
    outcome.current.lbaMid = static_cast<std::uint8_t>(lba >> 8);
    outcome.current.lbaHigh = static_cast<std::uint8_t>(lba >> 16);
    // For a 48-bit command, bytes 3-5 of the LBA go to the previous block and bits above 47 are
    // dropped.
    if (ext48) {
        outcome.previous.lbaLow = static_cast<std::uint8_t>(lba >> 24);
        outcome.previous.lbaMid = static_cast<std::uint8_t>(lba >> 32);
        outcome.previous.lbaHigh = static_cast<std::uint8_t>(lba >> 40);
    } else {
        // The upper nibble of device stays as it was; only the low nibble takes LBA bits 24-27,
        // and any higher bits are lost.
        outcome.current.device =
            static_cast<std::uint8_t>((outcome.current.device & 0xF0u) | ((lba >> 24) & 0x0Fu));
    }
}

} // namespace sim
