/*
 * Sends the IDENTIFY DEVICE command to a drive, decodes its sector and reports the main fields.
 * The path form opens the device with OpenDriveWithRetries, keeps the handle in a DriveHandle,
 * clears the open's lines and runs the handle form. The handle form sends the command with up to
 * three resends and passes a successful reply to IdentifyTable. IdentifyTable decodes ReadBuffer,
 * stores the strings in members, fills the caller's _IDENTIFY and appends one line per field.
 * GetVUFirmwareText separately reads the first eight bytes of ReadBuffer as text.
 */
#include <cstring>
#include <span>
#include <stdexcept>

#include "disk/AnsiString.h"
#include "disk/decode/IdentifySector.h"
#include "disk/device/CommandRoute.h"
#include "disk/device/DiskDevice.h"

namespace {

constexpr int kIdentifyRetries = 3;
constexpr double kOpenRetryWaitSeconds = 3.0;
constexpr std::uint8_t kIdentifyDevice = 0xEC;

std::string RowLine(std::uint8_t row) {
    // A row outside the table falls back to row 0, so any result code yields a line.
    const _ERROR_MESSAGE& entry = ErrorMessageTable[row < ErrorMessageCount ? row : 0];
    return std::string(entry.Message) + " - " + "Error Code = " + entry.Code;
}

} // namespace

std::uint8_t DiskDevice::Identify(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                                  std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                  std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                  int viaPortIo, SCSI_ADDRESS* scsiAddress, int portValueB, int osType,
                                  int viaSat, int viaLsi, int randomSectorFill, int force48,
                                  _IDENTIFY* identify) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        // Waits three seconds between failed opens.
        handle = OpenDriveWithRetries(devicePath, messages, kOpenRetryWaitSeconds);
    } catch (...) {
        AppendExceptionLines(messages, "DiskDevice-Identify(CreateFile)");
        AppendLine(messages, "Device Path : " + devicePath, clRed);
        return ResultException;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return ResultOpenFailed;
    }

    DriveHandle opened(handle);
    // The open's retry lines are cleared before the command is sent.
    ClearMessages(messages);
    try {
        return Identify(opened.Get(), messages, previousOut, currentOut, commandPortBase, controlPortBase,
                        master, timeout, buffered, viaCmdIde, viaPortIo, scsiAddress, portValueB, osType,
                        viaSat, viaLsi, randomSectorFill, force48, identify);
    } catch (...) {
        // The spelling of this prefix is the one the log has always shown.
        LogException(messages, "DiscDevice-Identify(Identify)");
        return ResultException;
    }
}

std::uint8_t DiskDevice::Identify(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                  std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                  std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                  int viaPortIo, SCSI_ADDRESS* scsiAddress, int portValueB, int osType,
                                  int viaSat, int viaLsi, int randomSectorFill, int force48,
                                  _IDENTIFY* identify) {
    try {
        const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                                 buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
        AtaCommandArgs args;
        args.Command = kIdentifyDevice;
        args.InLength = static_cast<int>(IdentifySectorBytes);
        args.PortValueB = portValueB;
        args.RandomSectorFill = randomSectorFill;
        args.Force48 = force48;
        std::uint8_t result = ResultFail;
        // retries counts resends, so at most 4 sends are made. A failed resend adds its error row,
        // and every resend adds a blank line; the first failure adds only the retry count.
        for (int retries = 0;; ++retries) {
            result = SendAtaCommand(*this, device, messages, route, args);
            if (retries > 0) {
                if (result != ResultPass) {
                    AppendLine(messages, RowLine(result), clRed);
                }
                AppendLine(messages, "", clYellow);
            }
            if (result == ResultPass) {
                // A passing send hands the buffer to IdentifyTable, and its result becomes this
                // call's result.
                return IdentifyTable(messages, identify);
            }
            if (retries >= kIdentifyRetries) {
                return result;
            }
            AppendLine(messages, "Identify Retry Count : " + std::to_string(retries + 1), clYellow);
        }
    } catch (...) {
        LogException(messages, "DiskDevice-Identify");
        return ResultException;
    }
}

std::uint8_t DiskDevice::IdentifyTable(MessageList* messages, _IDENTIFY* identify) {
    try {
        VendorId.clear();
        ProductId.clear();
        LastIdentifyData = ReadBuffer;
        // Throwing routes a missing or short buffer through the catch, so it is logged and returns
        // ResultException.
        if (ReadBuffer == nullptr || ReadCapacity < IdentifySectorBytes) {
            throw std::runtime_error("no IDENTIFY data");
        }
        const _IDENTIFY decoded = DecodeIdentifySector(
            std::span<const std::uint8_t, IdentifySectorBytes>(ReadBuffer, IdentifySectorBytes));
        if (identify != nullptr) {
            identify->NonRotating = decoded.NonRotating;
            // Valid is 0 while the members are set; the whole struct is then replaced and marked
            // 1.
            identify->Valid = 0;
        }
        SerialNumber = decoded.SerialNumber;
        FirmwareRevision = decoded.FirmwareRevision;
        AdditionalProductId = decoded.AdditionalProductId;
        ModelName = decoded.ModelNumber;
        VendorId = decoded.VendorId;
        ProductId = decoded.ProductId;
        WorldWideName = decoded.WorldWideName;
        if (identify != nullptr) {
            *identify = decoded;
            identify->Valid = 1;
        }

        AppendLine(messages, "Serial Number     : " + decoded.SerialNumber, clAqua);
        AppendLine(messages, "Firmware Revision : " + decoded.FirmwareRevision, clAqua);
        AppendLine(messages, "Model Number      : " + decoded.ModelNumber, clAqua);
        AppendLine(messages, "  World Wide Name : " + decoded.WorldWideName, clAqua);
        AppendLine(messages,
                   AnsiFormat("  28-bit Command Max Lba : 0x%08llX",
                              static_cast<unsigned long long>(decoded.MaxLba28)),
                   clAqua);
        AppendLine(messages,
                   std::string("48-bit Command Supported : ") + (decoded.Lba48Supported == 1 ? "Yes" : "No"),
                   clAqua);
        AppendLine(messages,
                   AnsiFormat("  48-bit Command Max Lba : 0x%016llX",
                              static_cast<unsigned long long>(decoded.MaxLba48)),
                   clAqua);
        // The capacity is printed as decoded, in whole GB.
        AppendLine(messages, AnsiFormat("                Disk Qty : %u GB", decoded.CapacityGB), clAqua);
        return ResultPass;
    } catch (...) {
        LogException(messages, "DiskDevice-IdentifyTable");
        return ResultException;
    }
}

std::string DiskDevice::GetVUFirmwareText() {
    // Without at least eight bytes the text is empty.
    if (ReadBuffer == nullptr || ReadCapacity < 8) {
        VUFirmwareText.clear();
        return VUFirmwareText;
    }
    for (int i = 0; i < 8; ++i) {
        // Bytes from 0x80 up are zeroed in ReadBuffer itself, so the text ends at the first of
        // them. For example, 'S','1','0',0x9F,'X' gives "S10".
        if (ReadBuffer[i] >= 0x80) {
            ReadBuffer[i] = 0;
        }
    }
    if (ReadBuffer[0] != 0) {
        const char* text = reinterpret_cast<const char*>(ReadBuffer);
        // Stops at the first zero byte, and never reads past eight.
        VUFirmwareText.assign(text, strnlen(text, 8));
    } else {
        VUFirmwareText.clear();
    }
    return VUFirmwareText;
}
