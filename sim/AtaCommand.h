// One ATA command as a simulated drive receives it from a controller or bridge, what the drive answers,
// and the record the drive keeps of it. The routes (PassThrough) turn request bytes into these and back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Clock.h"
#include "platform/win32.h"

namespace sim {

// The request kinds that carry an ATA command to a drive.
enum class Route {
    Ide,        // IOCTL_IDE_PASS_THROUGH
    Ata,        // IOCTL_ATA_PASS_THROUGH
    AtaDirect,  // IOCTL_ATA_PASS_THROUGH_DIRECT
    Scsi,       // IOCTL_SCSI_PASS_THROUGH with a SAT command block
    ScsiDirect, // IOCTL_SCSI_PASS_THROUGH_DIRECT with a SAT command block
    CmdIde,     // IOCTL_SCSI_MINIPORT, "CMD_IDE "
    Lsi,        // IOCTL_SCSI_MINIPORT, "LSILOGIC" frame with a SAT command block
};

std::string_view RouteName(Route route);
std::optional<Route> RouteFromName(std::string_view name);
// The routes on which errors come back as SCSI status and sense data.
bool CarriesSense(Route route);

// An ATA register block in the byte order of IDEREGS and of the ATA pass-through task files. Sent:
// features, count, LBA low/mid/high, device, command. Returned: error in place of features, status in
// place of command.
struct TaskFile {
    std::uint8_t features = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    std::uint8_t command = 0;
    std::uint8_t reserved = 0;

    std::uint8_t& error() { return features; }
    std::uint8_t error() const { return features; }
    std::uint8_t& status() { return command; }
    std::uint8_t status() const { return command; }

    static TaskFile FromBytes(const std::uint8_t* bytes);
    void ToBytes(std::uint8_t* bytes) const;
    std::array<std::uint8_t, 8> Bytes() const;
    bool operator==(const TaskFile&) const = default;
};

constexpr std::uint8_t kStatusErr = 0x01;
constexpr std::uint8_t kStatusDeviceFault = 0x20;
constexpr std::uint8_t kStatusGood = 0x50;         // DRDY | DSC
constexpr std::uint8_t kStatusError = 0x51;        // DRDY | DSC | ERR
constexpr std::uint8_t kStatusFault = 0x61;        // DRDY | DF | ERR
constexpr std::uint8_t kErrorAbort = 0x04;         // ABRT
constexpr std::uint8_t kErrorIdNotFound = 0x10;    // IDNF
constexpr std::uint8_t kErrorUncorrectable = 0x40; // UNC
constexpr std::uint8_t kErrorInterfaceCrc = 0x80;  // ICRC

// Which way data moves, as the request states it. The IDE route states none: the drive's own command
// set decides, and the request's data area serves either way.
enum class DataDirection { None, In, Out, Unspecified };

struct AtaRequest {
    Route route = Route::AtaDirect;
    TaskFile previous{}; // the high-order halves of a 48-bit command; zero unless ext48
    TaskFile current{};
    bool ext48 = false; // the request marks the previous block valid
    DataDirection direction = DataDirection::None;
    std::span<std::uint8_t> data{}; // the request's data area (in: to fill, out: to read)
    // What the route's request carried besides the registers, for the command log.
    std::uint32_t routeFlags = 0; // AtaFlags, SAT bytes 1-2, miniport flags, LSI direction byte
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    std::uint32_t timeoutSeconds = 0;
};

// An injected SCSI error (sense key, additional sense code and qualifier).
struct SenseCode {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool operator==(const SenseCode&) const = default;
};

struct AtaOutcome {
    TaskFile previous{}; // returned registers; meaningful for a 48-bit command
    TaskFile current{};
    std::uint32_t bytesMoved = 0;
    // A fault of the drive's description: the whole call fails with this Win32 error.
    DWORD win32Error = 0;
    // A fault: the bridge answers CHECK CONDITION with this sense (routes that carry sense only).
    std::optional<SenseCode> sense{};
    platform::Nanos duration = 0;

    bool Failed() const { return (current.status() & kStatusErr) != 0; }
};

// The answer of a command that completed without error: the registers as sent, status good.
AtaOutcome CompletedOk(const AtaRequest& request);
// The answer of a command the drive refuses: ABRT.
AtaOutcome Aborted(const AtaRequest& request);
// An error answer with the given status and error registers.
AtaOutcome EndedWithError(const AtaRequest& request, std::uint8_t status, std::uint8_t error);

// LBA and sector count as the drive reads them from the registers of a 28-bit or a 48-bit command (a
// count of 0 is 256 or 65,536 sectors).
std::uint64_t RequestLba(const AtaRequest& request, bool ext48);
std::uint32_t RequestSectorCount(const AtaRequest& request, bool ext48);
// Writes an LBA into returned registers (28-bit: low nibble of device; 48-bit: previous block too).
void PutLba(AtaOutcome& outcome, bool ext48, std::uint64_t lba);

// One command the drive received, for tests.
struct CommandRecord {
    Route route = Route::AtaDirect;
    TaskFile previousIn{};
    TaskFile currentIn{};
    TaskFile previousOut{};
    TaskFile currentOut{};
    bool ext48 = false;
    DataDirection direction = DataDirection::None;
    std::uint32_t length = 0; // bytes of the request's data area
    std::uint32_t moved = 0;  // bytes the drive moved
    std::uint32_t routeFlags = 0;
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    std::uint32_t timeoutSeconds = 0;
    DWORD win32Error = 0;             // the call failed with this error (a fault)
    std::optional<SenseCode> sense{}; // the bridge answered with this sense (a fault)
    bool faulted = false;             // a fault of the drive's description shaped the answer
    platform::Nanos duration = 0;
};

} // namespace sim
