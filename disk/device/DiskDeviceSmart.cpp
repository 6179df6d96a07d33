/*
 * Reads a drive's SMART attribute values and thresholds with the ATA SMART command and lays them
 * out as a table in the message list. SendSmart builds each command from one feature code and
 * turns any exception into an exception line and ResultException. The three single-step methods
 * each send one feature, while GetSmartAttributeData sends enable, read data and read thresholds
 * in that order. Both reads are taken from the object's ReadBuffer through SmartSector, so the
 * values are decoded into the attribute vector before the thresholds command is sent, and the
 * thresholds are then applied to that same vector.
 */
#include <span>
#include <stdexcept>

#include "disk/device/CommandRoute.h"
#include "disk/device/DiskDevice.h"

namespace {

// Handed to RunPathForm through the PathForm of the path overload of GetSmartAttributeData.
constexpr double kOpenWaitSeconds = 10.0;
// ATA SMART command; the feature register picks the subcommand: 0xD8 enable operations, 0xD0 read
// data, 0xD1 read thresholds.
constexpr int kSmart = 0xB0;
constexpr int kEnableOperations = 0xD8;
constexpr int kReadData = 0xD0;
constexpr int kReadThresholds = 0xD1;

std::uint8_t SendSmart(DiskDevice& self, HANDLE device, MessageList* messages, const CommandRoute& route,
                       int feature, bool dataIn, const char* prefix) {
    try {
        AtaCommandArgs args;
        args.Command = kSmart;
        args.Feature = feature;
        // The ATA standard requires 0x4F in LBA mid and 0xC2 in LBA high for every SMART
        // subcommand, so they are set whatever the feature.
        args.LbaMiddle = 0x4F;
        args.LbaHigh = 0xC2;
        // Only the two reads bring back a data sector; enable operations transfers nothing, so its
        // length stays 0.
        args.InLength = dataIn ? static_cast<int>(SmartSectorBytes) : 0;
        return SendAtaCommand(self, device, messages, route, args);
    } catch (...) {
        // Failures come back as a result code, never as a throw, so callers such as
        // GetSmartAttributeData can stop on the first code that is not ResultPass.
        AppendExceptionLine(self, messages, prefix);
        return ResultException;
    }
}

std::span<const std::uint8_t, SmartSectorBytes> SmartSector(const DiskDevice& self) {
    // A missing or short buffer throws instead of giving a span past its end; in
    // GetSmartAttributeData the throw ends up as ResultException.
    if (self.ReadBuffer == nullptr || self.ReadCapacity < SmartSectorBytes) {
        throw std::runtime_error("no SMART sector");
    }
    return std::span<const std::uint8_t, SmartSectorBytes>(self.ReadBuffer, SmartSectorBytes);
}

void AppendSmartTable(MessageList* messages, const std::vector<_SMART_ATTRIBUTE_DATA>& attributes,
                      bool closed) {
    AppendLine(messages, SmartTableRule, clYellow);
    AppendLine(messages, SmartTableHeading, clYellow);
    AppendLine(messages, SmartTableRule, clYellow);
    for (const _SMART_ATTRIBUTE_DATA& attribute : attributes) {
        AppendLine(messages, SmartTableLine(attribute), clWhite);
    }
    // An open table, without its closing rule, marks values shown without thresholds.
    if (closed) {
        AppendLine(messages, SmartTableRule, clYellow);
    }
}

} // namespace

std::uint8_t DiskDevice::SmartEnableOperations(HANDLE device, MessageList* messages,
                                               std::uint8_t* previousOut, std::uint8_t* currentOut,
                                               int commandPortBase, int controlPortBase, std::uint8_t master,
                                               int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                               SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                               int viaLsi) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return SendSmart(*this, device, messages, route, kEnableOperations, false,
                     "DiskDevice-SmartEnableOperations");
}

std::uint8_t DiskDevice::SmartReadData(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                       std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                       std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                       int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                       int viaLsi) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return SendSmart(*this, device, messages, route, kReadData, true, "DiskDevice-SmartReadData");
}

std::uint8_t DiskDevice::SmartReadAttributeThresholds(HANDLE device, MessageList* messages,
                                                      std::uint8_t* previousOut, std::uint8_t* currentOut,
                                                      int commandPortBase, int controlPortBase,
                                                      std::uint8_t master, int timeout, int buffered,
                                                      int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                                                      int osType, int viaSat, int viaLsi) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return SendSmart(*this, device, messages, route, kReadThresholds, true,
                     "DiskDevice-SmartReadAttributeThresholds");
}

std::uint8_t DiskDevice::GetSmartAttributeData(std::string devicePath, MessageList* messages,
                                               std::uint8_t* previousOut, std::uint8_t* currentOut,
                                               int commandPortBase, int controlPortBase, std::uint8_t master,
                                               int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                               SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                               std::vector<_SMART_ATTRIBUTE_DATA>* attributes, int tableType,
                                               int capacityClass, int modelCode) {
    const PathForm form{kOpenWaitSeconds, "DiskDevice-GetSmartAttributeData(CreateFile) Error Code : ",
                        "DiskDevice-GetSmartAttributeData(GetSmartAttributeData)"};
    return RunPathForm(*this, devicePath, messages, form, [&](HANDLE device) {
        return GetSmartAttributeData(device, messages, previousOut, currentOut, commandPortBase,
                                     controlPortBase, master, timeout, buffered, viaCmdIde, viaPortIo,
                                     scsiAddress, osType, viaSat, viaLsi, attributes, tableType,
                                     capacityClass, modelCode);
    });
}

std::uint8_t DiskDevice::GetSmartAttributeData(HANDLE device, MessageList* messages,
                                               std::uint8_t* previousOut, std::uint8_t* currentOut,
                                               int commandPortBase, int controlPortBase, std::uint8_t master,
                                               int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                               SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                               std::vector<_SMART_ATTRIBUTE_DATA>* attributes, int tableType,
                                               int capacityClass, int modelCode) {
    // Messages are cleared at the start and after each read that passes, so a full pass leaves
    // only the table, while a failed step leaves its own lines for the caller.
    try {
        // A null vector is thrown rather than returned so it goes through the same catch and comes
        // back as ResultException.
        if (attributes == nullptr) {
            throw std::invalid_argument("no attribute vector");
        }
        ClearMessages(messages);
        // Emptied first, so any failure before the decode leaves no attributes from an earlier
        // call.
        attributes->clear();
        const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                                 buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
        std::uint8_t result = SendSmart(*this, device, messages, route, kEnableOperations, false,
                                        "DiskDevice-SmartEnableOperations");
        if (result != ResultPass) {
            return result;
        }
        result = SendSmart(*this, device, messages, route, kReadData, true, "DiskDevice-SmartReadData");
        if (result != ResultPass) {
            return result;
        }
        ClearMessages(messages);
        *attributes = DecodeSmartValues(SmartSector(*this), tableType, capacityClass, modelCode);

        result = SendSmart(*this, device, messages, route, kReadThresholds, true,
                           "DiskDevice-SmartReadAttributeThresholds");
        // Thresholds that cannot be read still leave the decoded values in the vector and on
        // screen, with the table left open, and the failure code is returned.
        if (result != ResultPass) {
            AppendSmartTable(messages, *attributes, false);
            return result;
        }
        ClearMessages(messages);
        // SmartSector is read again, now after the thresholds command, and the thresholds go into
        // the attributes decoded above.
        ApplySmartThresholds(SmartSector(*this), *attributes);
        AppendSmartTable(messages, *attributes, true);
        return ResultPass;
    } catch (...) {
        // Every exception here, including the null vector and a missing sector, is logged under
        // this prefix and reported as ResultException.
        LogException(messages, "DiskDevice-GetSmartAttributeData");
        return ResultException;
    }
}
