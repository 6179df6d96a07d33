/*
 * Reads a drive's EEPROM page with two READ BUFFER commands, and separately decodes a page into a
 * table. The path form of ReadEEPROM opens the device through RunPathForm and passes the handle to
 * the handle form. The handle form first asks GetHardwareModel for the family, pauses, and goes on
 * only for the Tambrin and Orlek families. It then sends a gate command and, when that passes, the
 * page command, retrying the pair as a whole. Exception and retry lines are appended to the
 * message list and also kept in LastErrorText. ParseEEPROM does not depend on the read and works
 * on whatever page the caller passes.
 */
#include <span>
#include <stdexcept>

#include "disk/device/CommandRoute.h"
#include "disk/device/DiskDevice.h"

namespace {

constexpr double kOpenWaitSeconds = 10.0;
// Waited after every model query, before the family is checked, so a refused family also costs
// this pause.
constexpr double kAfterQueryMs = 200.0;
// Pause between a passing gate command and the page command.
constexpr double kAfterGateMs = 10.0;
constexpr int kReadBuffer = 0xE4;
constexpr int kGateFeature = 0xFE;
// Retries after the first try: attempts grows after each failed pair, and the loop ends when it
// passes 3, so at most 4 gate/page pairs are sent.
constexpr int kMostRetries = 3;

// Only the feature and count vary between the gate and page commands. The LBA registers always
// carry EepromGateLetters, and the data-in length is one EEPROM page.
AtaCommandArgs EepromReadBuffer(int feature, int count) {
    AtaCommandArgs args;
    args.Command = kReadBuffer;
    args.Feature = feature;
    args.Count = count;
    args.LbaLow = EepromGateLetters[0];
    args.LbaMiddle = EepromGateLetters[1];
    args.LbaHigh = EepromGateLetters[2];
    args.InLength = static_cast<int>(EepromPageBytes);
    return args;
}

// A line of the handle form: kept as the object's last error text, then appended.
void AppendRememberedLine(DiskDevice& self, MessageList* messages, const std::string& text,
                          std::int32_t colour) {
    self.LastErrorText = text;
    AppendLine(messages, text, colour);
}

// The exception lines of the handle form, each remembered before it is appended.
void AppendRememberedExceptionLines(DiskDevice& self, MessageList* messages, const std::string& prefix) {
    const std::string systemText = LastSystemErrorText();
    for (const std::string& line : ExceptionLines(prefix, std::current_exception(), systemText)) {
        AppendRememberedLine(self, messages, line, clRed);
    }
}

} // namespace

std::uint8_t DiskDevice::ReadEEPROM(std::string devicePath, CRITICAL_SECTION* lock, MessageList* messages,
                                    std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                                    int controlPortBase, std::uint8_t master, int timeout, int buffered,
                                    int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType,
                                    int viaSat, int viaLsi, std::uint16_t pageFeature,
                                    std::uint16_t pageCount) {
    const PathForm form{kOpenWaitSeconds, "DiskDevice-ReadEEPROM(CreateFile) Error Code : ",
                        "DiskDevice-ReadEEPROM(ReadEEPROM)"};
    // RunPathForm takes the open and its error captions from form; the lambda runs the handle form
    // on the handle it gets.
    return RunPathForm(*this, devicePath, messages, form, [&](HANDLE device) {
        return ReadEEPROM(device, lock, messages, previousOut, currentOut, commandPortBase, controlPortBase,
                          master, timeout, buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat,
                          viaLsi, pageFeature, pageCount);
    });
}

std::uint8_t DiskDevice::ReadEEPROM(HANDLE device, CRITICAL_SECTION* lock, MessageList* messages,
                                    std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                                    int controlPortBase, std::uint8_t master, int timeout, int buffered,
                                    int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType,
                                    int viaSat, int viaLsi, std::uint16_t pageFeature,
                                    std::uint16_t pageCount) {
    // Stays at the failed value if the query throws; that case returns before the value is used.
    std::uint8_t family = ResultHardwareModelFailed;
    try {
        family = GetHardwareModel(device, lock, messages, previousOut, currentOut, commandPortBase,
                                  controlPortBase, master, timeout, buffered, viaCmdIde, viaPortIo,
                                  scsiAddress, osType, viaSat, viaLsi);
    } catch (...) {
        // An exception in the model query is reported with its own prefix and returns at once,
        // without the settle pause.
        AppendRememberedExceptionLines(*this, messages, "DiskDevice-ReadEEPROM(GetHardwareModel)");
        return ResultException;
    }
    HiTimer settle;
    settle.WaitMilliseconds(kAfterQueryMs);
    // Any other value, including ResultHardwareModelFailed from a query that did not answer, stops
    // here.
    if (family != HardwareFamilyTambrin && family != HardwareFamilyOrlek) {
        return ResultHardwareModelFailed;
    }

    try {
        // Both READ BUFFER commands take the executor's own timeout and the direct requests.
        const CommandRoute route =
            CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                         viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
                .Direct()
                .WithTimeout(0);
        for (int attempts = 0;;) {
            // Clearing before each send leaves only the current attempt's lines. The retry lines
            // of the previous attempt go too, though LastErrorText still holds the last of them.
            ClearMessages(messages);
            std::uint8_t result =
                SendAtaCommand(*this, device, messages, route, EepromReadBuffer(kGateFeature, 0));
            // The page command is sent only after the gate command passes.
            if (result == ResultPass) {
                HiTimer wait;
                wait.WaitMilliseconds(kAfterGateMs);
                ClearMessages(messages);
                result =
                    SendAtaCommand(*this, device, messages, route, EepromReadBuffer(pageFeature, pageCount));
                if (result == ResultPass) {
                    ClearMessages(messages);
                    // A passing pair clears the list, so success leaves no lines behind.
                    return ResultPass;
                }
            }
            ++attempts;
            if (attempts > kMostRetries) {
                // After the fourth failed pair this returns the result of whichever command failed
                // last: the gate's if the gate failed, otherwise the page command's.
                return result;
            }
            AppendRememberedLine(*this, messages, "Switch To NTPort Driver ...", clWhite);
            AppendRememberedLine(*this, messages, "Retry Count :" + std::to_string(attempts), clWhite);
        }
    } catch (...) {
        AppendRememberedExceptionLines(*this, messages, "DiskDevice-ReadEEPROM");
        return ResultException;
    }
}

// Model codes other than 22, 23 and 31 pass without touching table. A null page fails, and any
// exception while decoding gives ResultFail.
std::uint8_t DiskDevice::ParseEEPROM(int modelCode, std::uint8_t* page, _Q4T_EEPROM_TABLE& table) {
    if (modelCode != 22 && modelCode != 23 && modelCode != 31) {
        return ResultPass;
    }
    if (page == nullptr) {
        return ResultFail;
    }
    try {
        const std::span<std::uint8_t, EepromPageBytes> bytes(page, EepromPageBytes);
        const _Q4T_EEPROM_TABLE decoded = DecodeEepromPage(bytes);
        // The padding is cleared in the caller's page after decoding, so the decoded strings come
        // from the untouched bytes. Only three fields of table are replaced.
        ClearEepromTextPadding(bytes);
        table.DriveSerialNumber = decoded.DriveSerialNumber;
        table.PcbaNumber = decoded.PcbaNumber;
        table.WorldWideName = decoded.WorldWideName;
        return ResultPass;
    } catch (...) {
        return ResultFail;
    }
}
