/*
 * Reads three vendor status values from a drive (its temperature, its SATA speed and its available
 * reserved space) and fetches a firmware name through VU. Each status query is a StatusQuery entry
 * holding its two command bytes, its text formatter and its log prefixes, and every public method
 * builds a CommandRoute and passes it with its entry to one of two QueryStatus helpers. The path
 * helper opens the device through RunPathForm and calls the handle helper, which sizes the read
 * buffer, sends the bytes through SendVendorQuery, decodes the fixed-size reply from ReadBuffer
 * and appends the formatted value line.
 */
#include "disk/decode/StatusReply.h"
#include "disk/device/CommandRoute.h"
#include "disk/device/DiskDevice.h"

namespace {

// Seconds placed in each query's PathForm for RunPathForm.
constexpr double kOpenWaitSeconds = 10.0;

// One of the three status queries: its command bytes, the line for its value and the prefixes of its
// exception lines (open loop, the handle form's call in the path form, the handle form).
struct StatusQuery {
    // The two bytes SendVendorQuery sends; all three queries share the first and differ only in
    // the second.
    std::uint8_t byte0;
    std::uint8_t byte1;
    // Turns the decoded value into the white line appended when the reply header is valid.
    std::string (*line)(std::uint32_t value);
    // The path helper appends " Exception Error : " to this before it goes into the PathForm.
    const char* openPrefix;
    const char* callPrefix;
    // Used by the handle helper's catch, so a throw while sending or decoding reports under the
    // query's short name.
    const char* handlePrefix;
};

// The prefixes are the log's own, spellings included.
constexpr StatusQuery kTemperature{0x0D,
                                   0x50,
                                   TemperatureText,
                                   "DiskDevice-ReadTemperture(CreateFile)",
                                   "DiscDevice-ReadTemperture(ReadTemperture)",
                                   "DiskDevice-ReadTemperture"};
// Same first byte as the temperature query; only the second byte, formatter and prefixes differ,
// as for kReservedSpace below.
constexpr StatusQuery kSataSpeed{0x0D,
                                 0x51,
                                 SataSpeedText,
                                 "DiskDevice-ReadSataSpeed(CreateFile)",
                                 "DiscDevice-ReadSataSpeed(ReadSataSpeed)",
                                 "DiskDevice-ReadSataSpeed"};
constexpr StatusQuery kReservedSpace{0x0D,
                                     0x53,
                                     ReservedSpaceText,
                                     "DiskDevice-GetAvailableReservedSpace(CreateFile)",
                                     "DiscDevice-GetAvailableReservedSpace(GetAvailableReservedSpace)",
                                     "DiskDevice-GetAvailableReservedSpace"};

// Handle form shared by every query: resize, send, clear, decode, then either the value line with
// ResultPass or a header error with ResultFail; any exception becomes ResultException.
std::uint8_t QueryStatus(DiskDevice& self, HANDLE device, MessageList* messages, const CommandRoute& route,
                         const StatusQuery& query, std::uint32_t* value) {
    try {
        // The buffer is sized for the fixed reply before sending so the reply fits; the check
        // below still guards the span against a buffer that came out shorter.
        self.ResizeReadBuffer(StatusReplyBytes, true);
        const std::uint8_t sent = SendVendorQuery(self, device, messages, route, query.byte0, query.byte1);
        // A failed send keeps the lines it left, and value is not touched.
        if (sent != ResultPass) {
            return sent;
        }
        // Drops the send's lines so the value line or the header error is all that remains.
        ClearMessages(messages);
        if (self.ReadBuffer == nullptr || self.ReadCapacity < StatusReplyBytes) {
            throw std::runtime_error("no status reply");
        }
        const _STATUS_REPLY reply = DecodeStatusReply(
            std::span<const std::uint8_t, StatusReplyBytes>(self.ReadBuffer, StatusReplyBytes));
        // The value is written before the header is checked, so a caller given ResultFail still
        // receives whatever the reply decoded to.
        if (value != nullptr) {
            *value = reply.Value;
        }
        // A reply with a bad header yields ResultFail and no value line.
        if (!reply.HeaderValid) {
            AppendLine(messages, "Command Header Error !", clRed);
            return ResultFail;
        }
        AppendLine(messages, query.line(reply.Value), clWhite);
        return ResultPass;
    } catch (...) {
        // The handle prefix, not the path ones, since this catch runs inside the handle form even
        // when reached through RunPathForm.
        AppendExceptionLine(self, messages, query.handlePrefix);
        return ResultException;
    }
}

// Path form: RunPathForm opens devicePath and runs the handle form on the handle it gets, with the
// same route, query and value pointer.
std::uint8_t QueryStatus(DiskDevice& self, const std::string& devicePath, MessageList* messages,
                         const CommandRoute& route, const StatusQuery& query, std::uint32_t* value) {
    const PathForm form{kOpenWaitSeconds,
                        std::string(query.openPrefix) + " Exception Error : ", query.callPrefix};
    return RunPathForm(self, devicePath, messages, form, [&](HANDLE device) {
        return QueryStatus(self, device, messages, route, query, value);
    });
}

} // namespace

// Each public query has a path and a handle form that differ only in which QueryStatus they call;
// value may be null, and then the reading shows only as the message line.
std::uint8_t DiskDevice::ReadTemperture(std::string devicePath, MessageList* messages,
                                        std::uint8_t* previousOut, std::uint8_t* currentOut,
                                        int commandPortBase, int controlPortBase, std::uint8_t master,
                                        int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                        SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                        std::uint32_t* value) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return QueryStatus(*this, devicePath, messages, route, kTemperature, value);
}

std::uint8_t DiskDevice::ReadTemperture(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                        std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                        std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                        int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                        int viaLsi, std::uint32_t* value) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return QueryStatus(*this, device, messages, route, kTemperature, value);
}

std::uint8_t DiskDevice::ReadSataSpeed(std::string devicePath, MessageList* messages,
                                       std::uint8_t* previousOut, std::uint8_t* currentOut,
                                       int commandPortBase, int controlPortBase, std::uint8_t master,
                                       int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                       SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                       std::uint32_t* value) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return QueryStatus(*this, devicePath, messages, route, kSataSpeed, value);
}

std::uint8_t DiskDevice::ReadSataSpeed(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                       std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                       std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                       int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                       int viaLsi, std::uint32_t* value) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return QueryStatus(*this, device, messages, route, kSataSpeed, value);
}

std::uint8_t DiskDevice::GetAvailableReservedSpace(std::string devicePath, MessageList* messages,
                                                   std::uint8_t* previousOut, std::uint8_t* currentOut,
                                                   int commandPortBase, int controlPortBase,
                                                   std::uint8_t master, int timeout, int buffered,
                                                   int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                                                   int osType, int viaSat, int viaLsi, std::uint32_t* value) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return QueryStatus(*this, devicePath, messages, route, kReservedSpace, value);
}

std::uint8_t DiskDevice::GetAvailableReservedSpace(HANDLE device, MessageList* messages,
                                                   std::uint8_t* previousOut, std::uint8_t* currentOut,
                                                   int commandPortBase, int controlPortBase,
                                                   std::uint8_t master, int timeout, int buffered,
                                                   int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                                                   int osType, int viaSat, int viaLsi, std::uint32_t* value) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return QueryStatus(*this, device, messages, route, kReservedSpace, value);
}

std::uint8_t DiskDevice::GetVUFirmware(std::string devicePath, MessageList* messages,
                                       std::uint8_t* previousOut, std::uint8_t* currentOut,
                                       int commandPortBase, int controlPortBase, std::uint8_t master,
                                       int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                       SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                       std::string& firmwareName) {
    // The firmware query goes through VU rather than QueryStatus; devicePath is moved into it and
    // is not used afterwards.
    const std::uint8_t sent =
        VU(std::move(devicePath), messages, previousOut, currentOut, commandPortBase, controlPortBase, master,
           timeout, buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi, 0x0A, 0x07, 0, 0, 0,
           0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512);
    // On any result but ResultPass the name is emptied, so a name from an earlier call never
    // survives a failure.
    firmwareName = sent == ResultPass ? GetVUFirmwareText() : std::string();
    return sent;
}
