/*
 * Sends one vendor-unique command, given as a fixed array of command bytes, to a drive in one of
 * two protocols, either on a device path opened for the call or on a handle the caller already
 * holds. Protocol 1 sends two vendor-unique commands: one carrying the command block, then one for
 * the data phase. Protocol 2 writes the block through a write-buffer command, retrying if needed,
 * and for data-in reads a piece count and then one 512-byte sector per piece. Both protocols
 * borrow the device's buffers: the caller's bytes in WriteBuffer are parked in WriteCompareBuffer
 * while the block is built there, and protocol 2 gathers pieces in ReadCompareBuffer. The public
 * VU, VU_1 and VU_2 overloads differ only in the protocol they pick and in path versus handle.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "disk/AnsiString.h"
#include "disk/device/CommandRoute.h"
#include "disk/device/DiskDevice.h"
#include "disk/device/VendorCommand.h"

namespace {

using CommandBytes = std::array<std::uint8_t, VendorCommandBytes>;

// Both protocol-1 commands use this code; only the feature register (kCommandBlockFeature or
// kDataFeature) tells the drive which one it is receiving.
constexpr int kVendorUnique = 0xFF;
constexpr int kCommandBlockFeature = 0xFC;
constexpr int kDataFeature = 0xFD;
constexpr int kWriteBuffer = 0xE8;
constexpr int kReadBuffer = 0xE4;
// Feature used by the protocol-2 read that returns the piece count; the piece reads put the top
// byte of the piece index in the feature register instead.
constexpr int kHeaderFeature = 0x80;
// This is the total number of sends of the protocol-2 block, including the first, not the number
// of retries after it.
constexpr int kWriteBufferAttempts = 3;
// The wait comes before every piece read, including the first, so n pieces take at least n × 10
// ms; 64 pieces take at least 640 ms.
constexpr double kPieceWaitMs = 10.0;
// Byte offset in the protocol-2 command block where the marker goes; the bytes before it hold the
// command bytes and zeros.
constexpr std::size_t kMarkerOffset = 28;
constexpr std::uint32_t kSector = 512;
// Returned when the read buffer cannot be resized to hold all pieces.
constexpr std::uint8_t kAllocReadBuffer = 15;
// Returned, with no message, when the write buffer is missing or too small to hold a command
// block.
constexpr std::uint8_t kAllocWriteBuffer = 16;
// Command bytes that the drive answers in its command phase alone.
constexpr std::uint8_t kImmediate[3] = {0x0B, 0xBE, 0x01};

// The data phase of a command: the lengths the executor gets and the count register.
struct DataPhase {
    int inLength = 0;
    int outLength = 0;
    // Whole sectors, truncated: a length of 1000 gives 1. It is zero when there is no data phase.
    int sectors = 0;
};

// Only VendorDataOut and VendorDataIn set anything; any other direction gives all zeros, so the
// data command moves nothing and has a count of zero. Example: in, 1024 gives inLength 1024 and
// sectors 2.
DataPhase PlanDataPhase(int direction, std::uint32_t length) {
    DataPhase phase;
    const int bytes = static_cast<int>(length);
    if (direction == VendorDataOut) {
        phase.outLength = bytes;
    } else if (direction == VendorDataIn) {
        phase.inLength = bytes;
    }
    if (direction == VendorDataOut || direction == VendorDataIn) {
        phase.sectors = static_cast<int>(length / kSector);
    }
    return phase;
}

// The caller's first length bytes of WriteBuffer are parked in WriteCompareBuffer while the command
// block is built there, and go back when this object ends, whatever way the command ends.
class ParkedWriteData {
public:
    // The copy runs at once with no bounds check, so length must already have passed CheckLength
    // against both buffers.
    ParkedWriteData(DiskDevice& device, std::uint32_t length) : device_(device), length_(length) {
        std::memcpy(device_.WriteCompareBuffer, device_.WriteBuffer, length_);
    }
    // Every early return after parking still puts the caller's bytes back.
    ~ParkedWriteData() { Restore(); }
    ParkedWriteData(const ParkedWriteData&) = delete;
    ParkedWriteData& operator=(const ParkedWriteData&) = delete;
    // The restored_ flag makes this run once. An explicit call puts the data back before a later
    // command, and the destructor then copies nothing.
    void Restore() {
        if (!restored_) {
            std::memcpy(device_.WriteBuffer, device_.WriteCompareBuffer, length_);
            restored_ = true;
        }
    }

private:
    DiskDevice& device_;
    std::uint32_t length_;
    bool restored_ = false;
};

// The caller's length must fit both buffers the channel copies it between, and the write buffer must
// hold a command block: anything else would copy past a buffer.
std::uint8_t CheckLength(DiskDevice& self, MessageList* messages, const std::string& label,
                         std::uint32_t length) {
    // This check comes first, so a missing write buffer is reported by its own code and never
    // reaches the length message.
    if (self.WriteBuffer == nullptr || self.WriteCapacity < VendorCommandBlockBytes) {
        return kAllocWriteBuffer;
    }
    // Example: WriteCapacity 4096 and WriteCompareCapacity 2048 give a room of 2048, so a length
    // of 3000 is rejected and the message shows Buffer = 2048.
    const std::uint32_t room = std::min(self.WriteCapacity, self.WriteCompareCapacity);
    if (self.WriteCompareBuffer == nullptr || length > room) {
        AppendScratchLine(self, messages,
                          AnsiFormat("DiskDevice-VU(%s): Data Length Error ! (Length = %u, Buffer = %u)",
                                     label.c_str(), length, self.WriteCompareBuffer == nullptr ? 0u : room),
                          clRed);
        // Both an over-long length and a missing compare buffer end here with ResultSyntaxError,
        // and nothing is parked or sent.
        return ResultSyntaxError;
    }
    return ResultPass;
}

void BuildCommandBlock(DiskDevice& self, const CommandBytes& command) {
    // Zeroing first makes the bytes past the command bytes zero rather than leftover caller data.
    std::memset(self.WriteBuffer, 0, VendorCommandBlockBytes);
    std::memcpy(self.WriteBuffer, command.data(), command.size());
}

std::uint8_t SendProtocol1(DiskDevice& self, HANDLE device, MessageList* messages, const CommandRoute& route,
                           const CommandBytes& command, int direction, std::uint32_t length,
                           const std::string& label) {
    const std::uint8_t checked = CheckLength(self, messages, label, length);
    if (checked != ResultPass) {
        return checked;
    }
    // Parking must come before building, because building overwrites the front of WriteBuffer
    // where the caller's data sits.
    ParkedWriteData parked(self, length);
    BuildCommandBlock(self, command);
    const DataPhase data = PlanDataPhase(direction, length);

    AtaCommandArgs block;
    block.Command = kVendorUnique;
    block.Feature = kCommandBlockFeature;
    // The block goes as one transfer of VendorCommandBlockBytes with a count of 1, independent of
    // the caller's length.
    block.Count = 1;
    block.OutLength = static_cast<int>(VendorCommandBlockBytes);
    const std::uint8_t sent = SendAtaCommand(self, device, messages, route, block);
    // Restoring before the data command means WriteBuffer holds the caller's bytes again, not the
    // command block, when the data phase is sent.
    parked.Restore();
    if (sent != ResultPass) {
        return sent;
    }

    AtaCommandArgs transfer;
    transfer.Command = kVendorUnique;
    transfer.Feature = kDataFeature;
    // Example: direction out with a length of 4096 gives Count 8, OutLength 4096 and InLength 0.
    transfer.Count = data.sectors;
    transfer.InLength = data.inLength;
    transfer.OutLength = data.outLength;
    const std::uint8_t moved = SendAtaCommand(self, device, messages, route, transfer);
    if (moved != ResultPass) {
        return moved;
    }
    // Messages are cleared only when both commands pass; on failure, whatever SendAtaCommand
    // appended stays for the caller.
    ClearMessages(messages);
    return ResultPass;
}

// The sector-number and cylinder parameters fill LBA low, middle and high; every read built here
// takes exactly one 512-byte sector in.
AtaCommandArgs ReadBufferArgs(int feature, int count, int sectorNumber, int cylinderLow, int cylinderHigh) {
    AtaCommandArgs args;
    args.Command = kReadBuffer;
    args.Feature = feature;
    args.Count = count;
    args.LbaLow = sectorNumber;
    args.LbaMiddle = cylinderLow;
    args.LbaHigh = cylinderHigh;
    args.InLength = static_cast<int>(kSector);
    return args;
}

std::uint8_t SendProtocol2(DiskDevice& self, HANDLE device, MessageList* messages, const CommandRoute& route,
                           const CommandBytes& command, int direction, std::uint32_t length,
                           const std::string& label) {
    const std::string prefix = "DiskDevice-VU(" + label + "): ";
    // All three gate letters go into the LBA registers of the block write and the header read; the
    // piece reads keep only gate1 and gate2.
    const int gate0 = VendorProtocol2GateLetters[0];
    const int gate1 = VendorProtocol2GateLetters[1];
    const int gate2 = VendorProtocol2GateLetters[2];

    const std::uint8_t checked = CheckLength(self, messages, label, length);
    if (checked != ResultPass) {
        return checked;
    }
    ParkedWriteData parked(self, length);
    BuildCommandBlock(self, command);
    // The marker is written after the command bytes and inside the zeroed block, so it is not
    // overwritten by the command bytes.
    std::memcpy(self.WriteBuffer + kMarkerOffset, VendorProtocol2BlockMarker.data(),
                VendorProtocol2BlockMarker.size());
    // This is computed for every direction but used only to check the header of a data-in command.
    const std::uint32_t sectors = PlanDataPhase(direction, length).sectors;

    AtaCommandArgs block;
    block.Command = kWriteBuffer;
    block.LbaLow = gate0;
    block.LbaMiddle = gate1;
    block.LbaHigh = gate2;
    block.OutLength = static_cast<int>(VendorCommandBlockBytes);
    std::uint8_t sent = ResultFail;
    // sent starts as ResultFail, so the loop runs at least once and stops at the first pass; after
    // three failures the last result is returned.
    for (int attempt = 0; attempt < kWriteBufferAttempts && sent != ResultPass; ++attempt) {
        sent = SendAtaCommand(self, device, messages, route, block);
    }
    if (sent != ResultPass) {
        AppendScratchLine(self, messages, prefix + "VU(0xe8,0x0) Command Fail ! (Retry 3 times)", clRed);
        return sent;
    }
    // Only the first three command bytes are compared. A matching command ends after the block
    // even when direction is data-in.
    const bool immediate = std::equal(std::begin(kImmediate), std::end(kImmediate), command.begin());
    // The failure return above leaves restoring to the destructor; here the bytes go back before
    // any read.
    parked.Restore();
    // For data-out and no-data directions, protocol 2 sends nothing after the block, so
    // WriteBuffer data beyond the block is never transferred.
    if (immediate || direction != VendorDataIn) {
        return ResultPass;
    }

    const std::uint8_t header =
        SendAtaCommand(self, device, messages, route, ReadBufferArgs(kHeaderFeature, 0, gate0, gate1, gate2));
    if (header != ResultPass) {
        AppendScratchLine(self, messages, prefix + "VU(0xe4,0x80) Command Fail !", clRed);
        return header;
    }
    ClearMessages(messages);
    std::uint32_t pieces = 0;
    // The piece count is the first four bytes of ReadBuffer, in native byte order.
    std::memcpy(&pieces, self.ReadBuffer, sizeof pieces);
    // Example: a length of 2048 gives 4 sectors, so the header must report 4. Because the division
    // truncates, a length of 2100 also expects 4.
    if (pieces != sectors) {
        AppendScratchLine(self, messages, prefix + "VU(0xe4,0x80) Command Data Length Not Match Spec. !",
                          clRed);
        return ResultFail;
    }

    // pieces equals sectors, which is at most length / 512, so total never exceeds the caller's
    // length and the product cannot overflow.
    const std::uint32_t total = pieces * kSector;
    if (!self.ResizeReadBuffer(total, true)) {
        return kAllocReadBuffer;
    }
    for (std::uint32_t i = 0; i < pieces; ++i) {
        HiTimer wait;
        wait.WaitMilliseconds(kPieceWaitMs);
        // The index is split across registers. Example: i = 0x010203 gives feature 0x01, LBA low
        // 0x02 and count 0x03, with gate0 replaced by that middle byte.
        const AtaCommandArgs piece =
            ReadBufferArgs(static_cast<int>((i >> 16) & 0xFF), static_cast<int>(i & 0xFF),
                           static_cast<int>((i >> 8) & 0xFF), gate1, gate2);
        const std::uint8_t read = SendAtaCommand(self, device, messages, route, piece);
        if (read != ResultPass) {
            AppendScratchLine(self, messages,
                              prefix + "VU(0xe4,Offset) Command Fail (Index = " + std::to_string(i) + ") !",
                              clRed);
            // On failure, the i pieces already gathered are copied back to ReadBuffer; for i = 0
            // nothing is copied.
            std::memcpy(self.ReadBuffer, self.ReadCompareBuffer, std::size_t{i} * kSector);
            return read;
        }
        ClearMessages(messages);
        // Each read lands at the front of ReadBuffer, so it is moved to offset i × 512 in
        // ReadCompareBuffer before the next read overwrites it.
        std::memcpy(self.ReadCompareBuffer + std::size_t{i} * kSector, self.ReadBuffer, kSector);
    }
    // A second resize, with false this time, comes before the final copy of all total bytes into
    // ReadBuffer.
    if (!self.ResizeReadBuffer(total, false)) {
        return kAllocReadBuffer;
    }
    std::memcpy(self.ReadBuffer, self.ReadCompareBuffer, total);
    return ResultPass;
}

// The two protocols of the channel share their entry points; only the exchange with the drive differs.
using ProtocolExchange = std::uint8_t (*)(DiskDevice& self, HANDLE device, MessageList* messages,
                                          const CommandRoute& route, const CommandBytes& command,
                                          int direction, std::uint32_t length, const std::string& label);

// Any value other than 2, including 0 or an unknown value, selects protocol 1.
ProtocolExchange ExchangeOf(int protocol) {
    return protocol == 2 ? SendProtocol2 : SendProtocol1;
}

// The path form: one open without retries, and lines of its own.
std::uint8_t ExchangeOnPath(DiskDevice& self, ProtocolExchange exchange, const std::string& devicePath,
                            MessageList* messages, const CommandRoute& route, const CommandBytes& command,
                            int direction, std::uint32_t length) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        // The drive is opened with a single attempt; an exception thrown while opening gets its
        // own line, without a label.
        handle = OpenDriveOnce(devicePath);
    } catch (...) {
        AppendScratchLine(self, messages, "DiskDevice-VU Exception Error", clRed);
        return ResultException;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        // An invalid handle returns ResultOpenFailed and appends no message.
        return ResultOpenFailed;
    }
    // The opened handle stays held for the whole exchange, including when the exchange throws.
    DriveHandle opened(handle);
    // Messages are cleared only after a successful open, so the caller sees only the messages from
    // the exchange itself.
    ClearMessages(messages);
    try {
        // The "AnsiString" label shows up in every message the exchange writes for this form.
        return exchange(self, opened.Get(), messages, route, command, direction, length, "AnsiString");
    } catch (...) {
        AppendScratchLine(self, messages, "DiskDevice-VU(AnsiString) Exception Error", clRed);
        return ResultException;
    }
}

std::uint8_t ExchangeOnHandle(DiskDevice& self, ProtocolExchange exchange, HANDLE device,
                              MessageList* messages, const CommandRoute& route, const CommandBytes& command,
                              int direction, std::uint32_t length) {
    try {
        // The caller's handle is used as given: it is not opened, checked or closed here, and
        // messages are not cleared first.
        return exchange(self, device, messages, route, command, direction, length, "HANDLE");
    } catch (...) {
        AppendExceptionLine(self, messages, "DiskDevice-VU(HANDLE)");
        return ResultException;
    }
}

} // namespace

// Vendor-unique commands always take the direct requests: the caller's buffered flag is not used.
std::uint8_t DiskDevice::VU(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                            std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                            std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                            SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                            std::uint8_t command0, std::uint8_t command1, std::uint8_t command2,
                            std::uint8_t command3, std::uint8_t command4, std::uint8_t command5,
                            std::uint8_t command6, std::uint8_t command7, std::uint8_t command8,
                            std::uint8_t command9, std::uint8_t command10, std::uint8_t command11,
                            std::uint8_t command12, std::uint8_t command13, int direction,
                            std::uint32_t length) {
    // The route is built from the caller's parameters and then switched with Direct(), whatever
    // buffered says.
    const CommandRoute route =
        CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                     viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
            .Direct();
    // The protocol comes from VendorUniqueProtocol through ExchangeOf, so a value other than 2
    // selects protocol 1.
    return ExchangeOnPath(*this, ExchangeOf(VendorUniqueProtocol), devicePath, messages, route,
                          CommandBytes{command0, command1, command2, command3, command4, command5, command6,
                                       command7, command8, command9, command10, command11, command12,
                                       command13},
                          direction, length);
}

// Same as the path form, but runs on the caller's open handle; errors are labelled "HANDLE".
std::uint8_t
DiskDevice::VU(HANDLE device, MessageList* messages, std::uint8_t* previousOut, std::uint8_t* currentOut,
               int commandPortBase, int controlPortBase, std::uint8_t master, int timeout, int buffered,
               int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
               std::uint8_t command0, std::uint8_t command1, std::uint8_t command2, std::uint8_t command3,
               std::uint8_t command4, std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
               std::uint8_t command8, std::uint8_t command9, std::uint8_t command10, std::uint8_t command11,
               std::uint8_t command12, std::uint8_t command13, int direction, std::uint32_t length) {
    const CommandRoute route =
        CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                     viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
            .Direct();
    return ExchangeOnHandle(*this, ExchangeOf(VendorUniqueProtocol), device, messages, route,
                            CommandBytes{command0, command1, command2, command3, command4, command5, command6,
                                         command7, command8, command9, command10, command11, command12,
                                         command13},
                            direction, length);
}

// Always uses protocol 1, whatever VendorUniqueProtocol holds, on a path opened for this call.
std::uint8_t DiskDevice::VU_1(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                              std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                              std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                              SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                              std::uint8_t command0, std::uint8_t command1, std::uint8_t command2,
                              std::uint8_t command3, std::uint8_t command4, std::uint8_t command5,
                              std::uint8_t command6, std::uint8_t command7, std::uint8_t command8,
                              std::uint8_t command9, std::uint8_t command10, std::uint8_t command11,
                              std::uint8_t command12, std::uint8_t command13, int direction,
                              std::uint32_t length) {
    const CommandRoute route =
        CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                     viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
            .Direct();
    return ExchangeOnPath(*this, SendProtocol1, devicePath, messages, route,
                          CommandBytes{command0, command1, command2, command3, command4, command5, command6,
                                       command7, command8, command9, command10, command11, command12,
                                       command13},
                          direction, length);
}

// Always uses protocol 1, on the caller's open handle.
std::uint8_t
DiskDevice::VU_1(HANDLE device, MessageList* messages, std::uint8_t* previousOut, std::uint8_t* currentOut,
                 int commandPortBase, int controlPortBase, std::uint8_t master, int timeout, int buffered,
                 int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                 std::uint8_t command0, std::uint8_t command1, std::uint8_t command2, std::uint8_t command3,
                 std::uint8_t command4, std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
                 std::uint8_t command8, std::uint8_t command9, std::uint8_t command10, std::uint8_t command11,
                 std::uint8_t command12, std::uint8_t command13, int direction, std::uint32_t length) {
    const CommandRoute route =
        CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                     viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
            .Direct();
    return ExchangeOnHandle(*this, SendProtocol1, device, messages, route,
                            CommandBytes{command0, command1, command2, command3, command4, command5, command6,
                                         command7, command8, command9, command10, command11, command12,
                                         command13},
                            direction, length);
}

// Always uses protocol 2, whatever VendorUniqueProtocol holds, on a path opened for this call.
std::uint8_t DiskDevice::VU_2(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                              std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                              std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                              SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                              std::uint8_t command0, std::uint8_t command1, std::uint8_t command2,
                              std::uint8_t command3, std::uint8_t command4, std::uint8_t command5,
                              std::uint8_t command6, std::uint8_t command7, std::uint8_t command8,
                              std::uint8_t command9, std::uint8_t command10, std::uint8_t command11,
                              std::uint8_t command12, std::uint8_t command13, int direction,
                              std::uint32_t length) {
    const CommandRoute route =
        CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                     viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
            .Direct();
    return ExchangeOnPath(*this, SendProtocol2, devicePath, messages, route,
                          CommandBytes{command0, command1, command2, command3, command4, command5, command6,
                                       command7, command8, command9, command10, command11, command12,
                                       command13},
                          direction, length);
}

// Always uses protocol 2, on the caller's open handle.
std::uint8_t
DiskDevice::VU_2(HANDLE device, MessageList* messages, std::uint8_t* previousOut, std::uint8_t* currentOut,
                 int commandPortBase, int controlPortBase, std::uint8_t master, int timeout, int buffered,
                 int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                 std::uint8_t command0, std::uint8_t command1, std::uint8_t command2, std::uint8_t command3,
                 std::uint8_t command4, std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
                 std::uint8_t command8, std::uint8_t command9, std::uint8_t command10, std::uint8_t command11,
                 std::uint8_t command12, std::uint8_t command13, int direction, std::uint32_t length) {
    const CommandRoute route =
        CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                     viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
            .Direct();
    return ExchangeOnHandle(*this, SendProtocol2, device, messages, route,
                            CommandBytes{command0, command1, command2, command3, command4, command5, command6,
                                         command7, command8, command9, command10, command11, command12,
                                         command13},
                            direction, length);
}
