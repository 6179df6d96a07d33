/*
 * Asks a drive for its hardware model with a vendor query and keeps the decoded reply in the
 * HardwareModel member. The path form opens the device with OpenForPathForm, places the handle in
 * a DriveHandle, and runs the handle form. The handle form resets the model, sends the query,
 * copies the reply from ReadBuffer into HardwareModelReply, and decodes it. GetHardwareInfo runs
 * the path form and, for the Tambrin and Orlek families only, copies names and values into the
 * caller's info. Every failure of the query is reported as ResultHardwareModelFailed.
 */
#include "disk/device/CommandRoute.h"
#include "disk/device/DiskDevice.h"

namespace {

constexpr double kOpenWaitSeconds = 10.0;
constexpr std::uint8_t kHardwareModelQuery = 0x21;

// Before a query: the values go, the names stay until a reply rewrites them.
void ResetHardwareModel(_HARDWARE_MODEL& model) {
    model.VersionText.clear();
    model.Version = 0.0;
    // -1 stands for no decoded model until a reply sets one.
    model.ModelCode = -1;
    auto reset = [](auto& pair) {
        pair.ValueText.clear();
        pair.Value = {};
    };
    reset(model.Aging);
    reset(model.Subtrack);
    reset(model.BlockNo);
    reset(model.EcTableSize);
    reset(model.VacTableSize);
    reset(model.UseBlockPairNo);
}

} // namespace

std::uint8_t DiskDevice::GetHardwareModel(std::string devicePath, CRITICAL_SECTION* lock,
                                          MessageList* messages, std::uint8_t* previousOut,
                                          std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                          std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                          int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                          int viaLsi) {
    // This query answers every failure with its own row and writes no exception line; unlike the other
    // path forms it leaves the list to the handle form.
    HANDLE handle = INVALID_HANDLE_VALUE;
    // A failed open ends with the failed code; this form adds no line of its own.
    if (OpenForPathForm(devicePath, messages, PathForm{kOpenWaitSeconds, "CreateFile ", ""}, handle) !=
        ResultPass) {
        return ResultHardwareModelFailed;
    }
    DriveHandle opened(handle);
    try {
        return GetHardwareModel(opened.Get(), lock, messages, previousOut, currentOut, commandPortBase,
                                controlPortBase, master, timeout, buffered, viaCmdIde, viaPortIo, scsiAddress,
                                osType, viaSat, viaLsi);
    } catch (...) {
        // Exceptions are absorbed without a line and become the same failed code.
        return ResultHardwareModelFailed;
    }
}

std::uint8_t DiskDevice::GetHardwareModel(HANDLE device, CRITICAL_SECTION* /*lock*/, MessageList* messages,
                                          std::uint8_t* previousOut, std::uint8_t* currentOut,
                                          int commandPortBase, int controlPortBase, std::uint8_t master,
                                          int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                          SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi) {
    try {
        // Reset first, so a query that fails never leaves values from an earlier one.
        ResetHardwareModel(HardwareModel);
        ClearMessages(messages);
        const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                                 buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
        // Emptied so that only a line set during this query can be shown.
        ShortTransferLine.clear();
        const std::uint8_t sent = SendVendorQuery(*this, device, messages, route, kHardwareModelQuery, 0);
        // The channel's own lines are not the query's; a reply cut short is, since nothing was decoded.
        ClearMessages(messages);
        if (sent != ResultPass) {
            if (!ShortTransferLine.empty()) {
                AppendLine(messages, ShortTransferLine, clRed);
            }
            return ResultHardwareModelFailed;
        }
        // A missing buffer, or one shorter than a reply, fails silently after the list was
        // cleared.
        if (ReadBuffer == nullptr || ReadCapacity < HardwareModelReplyBytes) {
            return ResultHardwareModelFailed;
        }
        std::copy(ReadBuffer, ReadBuffer + HardwareModelReplyBytes, HardwareModelReply);
        HardwareModel = DecodeHardwareModel(HardwareModelReply);
        // The result comes from the decoded model, and callers compare it to the family codes.
        return HardwareModelResult(HardwareModel);
    } catch (...) {
        return ResultHardwareModelFailed;
    }
}

std::uint8_t DiskDevice::GetHardwareInfo(std::string devicePath, CRITICAL_SECTION* lock,
                                         MessageList* messages, std::uint8_t* previousOut,
                                         std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                         std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                         int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                         int viaLsi, _SSD_HARDWARE_INFO& info) {
    const std::uint8_t family = GetHardwareModel(
        std::move(devicePath), lock, messages, previousOut, currentOut, commandPortBase, controlPortBase,
        master, timeout, buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    // Failure codes and every other family end here; info is left as it was.
    if (family != HardwareFamilyTambrin && family != HardwareFamilyOrlek) {
        return ResultHardwareModelFailed;
    }
    try {
        const _HARDWARE_MODEL& m = HardwareModel;
        info.ControllerName = m.ControllerName;
        info.Version = m.Version;
        info.ModelCode = m.ModelCode;
        info.AgingName = m.Aging.Name;
        info.AgingValue = m.Aging.Value;
        info.SubtrackName = m.Subtrack.Name;
        info.SubtrackValue = m.Subtrack.Value;
        info.BlockNoName = m.BlockNo.Name;
        info.BlockNoValue = m.BlockNo.Value;
        info.EcTableSizeName = m.EcTableSize.Name;
        info.EcTableSizeValue = m.EcTableSize.Value;
        info.VacTableSizeName = m.VacTableSize.Name;
        info.VacTableSizeValue = m.VacTableSize.Value;
        info.UseBlockPairNoName = m.UseBlockPairNo.Name;
        // A zero pair count falls back to the block count.
        info.UseBlockPairNoValue = m.UseBlockPairNo.Value != 0 ? m.UseBlockPairNo.Value : m.BlockNo.Value;
        return ResultPass;
    } catch (...) {
        return ResultFail;
    }
}
