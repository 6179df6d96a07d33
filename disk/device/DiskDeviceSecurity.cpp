#include <algorithm>
#include <cstring>
#include <functional>
#include <span>

#include "disk/AnsiString.h"
#include "disk/device/CommandRoute.h"
#include "disk/device/DiskDevice.h"
#include "disk/device/TransportSupport.h"

namespace {

constexpr double kOpenWaitSeconds = 3.0;
constexpr int kSetPassword = 0xF1;
constexpr int kErasePrepare = 0xF3;
constexpr int kEraseUnit = 0xF4;
constexpr int kDisablePassword = 0xF6;
constexpr int kBlockAttempts = 2;
constexpr int kErasePairs = 2;
constexpr int kEraseUnitSeconds = 120;
constexpr std::uint8_t kAllocWriteBuffer = 16;

using BuildBlock = std::function<void(_SECURITY_BLOCK&)>;

// The password field: the ASCII text when it has more than blanks (untrimmed, at most 32 bytes), else
// the hexadecimal text, else zeros.
void FillPassword(DiskDevice& self, _SECURITY_BLOCK& block, const std::string& hexPassword,
                  const std::string& asciiPassword) {
    if (!Trim(asciiPassword).empty()) {
        std::memcpy(block.Password, asciiPassword.data(),
                    std::min(asciiPassword.size(), SecurityPasswordBytes));
    } else if (!Trim(hexPassword).empty()) {
        self.HexToBytes(hexPassword, block.Password, static_cast<int>(SecurityPasswordBytes));
    }
}

std::uint16_t IdentifierBit(std::uint8_t masterPassword, std::uint8_t userPassword) {
    return userPassword != 1 && masterPassword == 1 ? SecurityIdentifierMaster : 0;
}

// The password leaves the object's memory once its command has been sent.
void WipeSecurityData(DiskDevice& self) {
    self.SecurityBlock = {};
    if (self.WriteBuffer != nullptr && self.WriteCapacity >= SecuritySectorBytes) {
        std::memset(self.WriteBuffer, 0, SecuritySectorBytes);
    }
}

// A transport that reports only that the command took longer than its time-out, while the drive ended it
// without error, has seen the command completed. On the SCSI routes a time-out row comes only after a
// good SCSI status; on the ATA routes the returned status register tells.
bool CompletedLate(std::uint8_t result, const CommandRoute& route, const std::uint8_t* returnedCurrent) {
    using namespace transport;
    switch (result) {
        case kAtaTimeout:
        case kAtaDirectTimeout:
        case kMiniportTimeout:
        case kScsiTimeout:
        case kScsiDirectTimeout:
            break;
        default:
            return false;
    }
    if (route.ViaSat == 1 || route.ViaLsi == 1) {
        return true;
    }
    return (returnedCurrent[AtaStatus] & AtaStatusErr) == 0;
}

// A failure that tells what the drive did: it ended the command with an error status that came back to
// us, or the command was never sent. Anything else that failed (a failed or timed-out call, a bridge's
// error status) may hide a command the drive carried out while its completion was lost.
bool DriveDidNothing(std::uint8_t result, const CommandRoute& route, const std::uint8_t* returnedCurrent) {
    using namespace transport;
    switch (result) {
        case ResultSyntaxError:
        case kAllocWriteBuffer:
        case kIdeNoDataOut:
        case kIdeAtaError:
        case kAtaAtaError:
        case kAtaDirectAtaError:
        case kMiniportAtaError:
            return true;
        case kAtaTimeout:
        case kAtaDirectTimeout:
        case kMiniportTimeout:
            return route.ViaSat != 1 && route.ViaLsi != 1 && AtaErrorReported(returnedCurrent);
        default:
            return false;
    }
}

// What one security step came to; unknown when one of its failed attempts may have been carried out.
struct StepOutcome {
    std::uint8_t result = ResultFail;
    bool unknown = false;
};

// Sends one security command, with its data sector when build is given, up to attempts times. A pass
// empties the list when clearOnPass is set.
StepOutcome SendSecurity(DiskDevice& self, HANDLE device, MessageList* messages, const CommandRoute& route,
                         int opcode, const BuildBlock& build, int attempts, bool clearOnPass) {
    std::uint8_t previous[AtaRegisterBlockSize] = {};
    std::uint8_t current[AtaRegisterBlockSize] = {};
    if (route.PreviousOut != nullptr) {
        std::memcpy(previous, route.PreviousOut, sizeof previous);
    }
    if (route.CurrentOut != nullptr) {
        std::memcpy(current, route.CurrentOut, sizeof current);
    }
    CommandRoute local = route;
    local.PreviousOut = previous;
    local.CurrentOut = current;

    StepOutcome outcome;
    std::uint8_t& result = outcome.result;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        AtaCommandArgs args;
        args.Command = opcode;
        if (build) {
            if (self.WriteBuffer == nullptr || self.WriteCapacity < SecuritySectorBytes) {
                if (!self.AllocWriteBuffer(SecuritySectorBytes)) {
                    result = kAllocWriteBuffer;
                    break;
                }
            }
            self.SecurityBlock = {};
            build(self.SecurityBlock);
            WriteSecuritySector(self.SecurityBlock, std::span<std::uint8_t, SecuritySectorBytes>(
                                                        self.WriteBuffer, SecuritySectorBytes));
            args.OutLength = static_cast<int>(SecuritySectorBytes);
        }
        result = SendAtaCommand(self, device, messages, local, args);
        if (route.PreviousOut != nullptr) {
            std::memcpy(route.PreviousOut, previous, sizeof previous);
        }
        if (route.CurrentOut != nullptr) {
            std::memcpy(route.CurrentOut, current, sizeof current);
        }
        if (result == ResultPass || CompletedLate(result, route, current)) {
            result = ResultPass;
            if (clearOnPass) {
                ClearMessages(messages);
            }
            break;
        }
        outcome.unknown = outcome.unknown || !DriveDidNothing(result, route, current);
    }
    WipeSecurityData(self);
    return outcome;
}

// SendSecurity for a step that reports its own exception: the line goes out under prefix, and a data
// sector that carried a password does not stay behind. After an exception nobody knows what was sent.
StepOutcome SendSecurityStep(DiskDevice& self, HANDLE device, MessageList* messages,
                             const CommandRoute& route, int opcode, const BuildBlock& build, int attempts,
                             bool clearOnPass, const std::string& prefix) {
    try {
        return SendSecurity(self, device, messages, route, opcode, build, attempts, clearOnPass);
    } catch (...) {
        AppendExceptionLine(self, messages, prefix);
        if (build) {
            WipeSecurityData(self);
        }
        return {ResultException, true};
    }
}

// Whether IDENTIFY word 128 shows security enabled now, read into the object's record. A drive whose
// word cannot be read may hold the password: then its lines join the caller's, the others are dropped.
bool SecurityMayBeEnabled(DiskDevice& self, HANDLE device, MessageList* messages, const CommandRoute& route) {
    MessageList lines;
    const std::uint8_t read = self.Identify(
        device, &lines, route.PreviousOut, route.CurrentOut, route.CommandPortBase, route.ControlPortBase,
        route.Master, route.Timeout, route.Buffered, route.ViaCmdIde, route.ViaPortIo, route.ScsiAddress, 0,
        route.OsType, route.ViaSat, route.ViaLsi, 0, 0, &self.IdentifyData);
    if (read != ResultPass) {
        if (messages != nullptr) {
            messages->insert(messages->end(), lines.begin(), lines.end());
        }
        return true;
    }
    return self.IdentifyData.SecurityEnabled == 1;
}

// After a failed erase the drive may hold the user password, which would lock it at the next power
// cycle. When a failure may hide a command the drive carried out, IDENTIFY tells first whether there is
// a password to take off, and again whether a DISABLE PASSWORD that seemed to fail did take it off.
void TakePasswordOff(DiskDevice& self, HANDLE device, MessageList* messages, const CommandRoute& route,
                     const BuildBlock& password, bool stateUnknown) {
    if (stateUnknown && !SecurityMayBeEnabled(self, device, messages, route)) {
        return;
    }
    const StepOutcome disabled =
        SendSecurityStep(self, device, messages, route, kDisablePassword, password, kBlockAttempts, false,
                         "DiskDevice-SecurityDisablePassword");
    if (disabled.result == ResultPass ||
        (disabled.unknown && !SecurityMayBeEnabled(self, device, messages, route))) {
        return;
    }
    AppendLine(messages, "Security Disable Password Fail ! The drive keeps its user password.", clRed);
}

BuildBlock UserPasswordBlock(DiskDevice& self, const std::string& password) {
    return [&self, &password](_SECURITY_BLOCK& block) { FillPassword(self, block, std::string(), password); };
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The erase
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::SecureErase(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                                     std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                     std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                     int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                     int viaLsi, const std::string& password) {
    // The spelling of the call's prefix is the one the log has always shown.
    const PathForm form{kOpenWaitSeconds, "DiskDevice-SecureErase(CreateFile) Exception Error : ",
                        "DiscDevice-SecureErase(SecureErase)"};
    return RunPathForm(*this, devicePath, messages, form, [&](HANDLE device) {
        return SecureErase(device, messages, previousOut, currentOut, commandPortBase, controlPortBase,
                           master, timeout, buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat,
                           viaLsi, password);
    });
}

std::uint8_t DiskDevice::SecureErase(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                     std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                     std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                     int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                     int viaLsi, const std::string& password) {
    // Every command of the erase takes the direct requests.
    const CommandRoute route =
        CommandRoute(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout, buffered,
                     viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi)
            .Direct();
    std::uint8_t result =
        Identify(device, messages, previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                 0, viaCmdIde, viaPortIo, scsiAddress, 0, osType, viaSat, viaLsi, 0, 0, &IdentifyData);
    if (result != ResultPass) {
        return result;
    }
    if (ReadBuffer == nullptr || ReadCapacity < 512) {
        return ResultFail;
    }
    const int eraseSeconds = SecurityEraseSeconds(std::span<const std::uint8_t, 512>(ReadBuffer, 512), false);
    if (IdentifyData.SecurityFrozen == 1) {
        AppendLine(messages, "Drive is in the Forzen mode !", clRed);
        return ResultFail;
    }
    result = SmartReadData(device, messages, previousOut, currentOut, commandPortBase, controlPortBase,
                           master, timeout, 0, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    if (result != ResultPass) {
        return result;
    }

    const BuildBlock userPassword = UserPasswordBlock(*this, password);
    const StepOutcome set = SendSecurityStep(*this, device, messages, route, kSetPassword, userPassword,
                                             kBlockAttempts, true, "DiskDevice-SecuritySetPassword");
    if (set.result != ResultPass) {
        // A drive that refused the password keeps its state; one whose answer was lost may hold it.
        if (set.unknown) {
            TakePasswordOff(*this, device, messages, route, userPassword, true);
        }
        return set.result;
    }

    // From here on the drive holds the password: whatever fails, it is taken off again.
    bool stateUnknown = false;
    try {
        const CommandRoute eraseRoute = route.WithTimeout(std::max(kEraseUnitSeconds, eraseSeconds));
        // ERASE UNIT must follow ERASE PREPARE directly, so they are only ever sent again together.
        for (int pair = 0; pair < kErasePairs; ++pair) {
            StepOutcome step = SendSecurity(*this, device, messages, route, kErasePrepare, nullptr, 1, true);
            if (step.result == ResultPass) {
                step = SendSecurity(*this, device, messages, eraseRoute, kEraseUnit, userPassword, 1, true);
            }
            result = step.result;
            if (result == ResultPass) {
                return ResultPass;
            }
            stateUnknown = stateUnknown || step.unknown;
        }
    } catch (...) {
        AppendExceptionLine(*this, messages, "DiskDevice-SecureErase");
        result = ResultException;
        stateUnknown = true;
    }
    TakePasswordOff(*this, device, messages, route, userPassword, stateUnknown);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Building blocks
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::SecuritySetPassword(
    HANDLE device, MessageList* messages, std::uint8_t* previousOut, std::uint8_t* currentOut,
    int commandPortBase, int controlPortBase, std::uint8_t master, int timeout, int buffered, int viaCmdIde,
    int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi, std::uint8_t highLevel,
    std::uint8_t maximumLevel, std::uint8_t masterPassword, std::uint8_t userPassword,
    const std::string& hexPassword, const std::string& asciiPassword, std::uint16_t masterPasswordId) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    const BuildBlock build = [&](_SECURITY_BLOCK& block) {
        if (highLevel != 1 && maximumLevel == 1) {
            block.Control |= SecurityLevelMaximum;
        }
        block.Control |= IdentifierBit(masterPassword, userPassword);
        FillPassword(*this, block, hexPassword, asciiPassword);
        block.MasterPasswordId = masterPasswordId;
    };
    return SendSecurityStep(*this, device, messages, route, kSetPassword, build, kBlockAttempts, true,
                            "DiskDevice-SecuritySetPassword")
        .result;
}

std::uint8_t DiskDevice::SecurityErasePrepare(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                              std::uint8_t* currentOut, int commandPortBase,
                                              int controlPortBase, std::uint8_t master, int timeout,
                                              int buffered, int viaCmdIde, int viaPortIo,
                                              SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    return SendSecurityStep(*this, device, messages, route, kErasePrepare, nullptr, kBlockAttempts, true,
                            "DiskDevice-SecurityErasePrepare")
        .result;
}

std::uint8_t DiskDevice::SecurityEraseUnit(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                           std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                           std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                           int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                           int viaLsi, std::uint8_t normalErase, std::uint8_t enhancedErase,
                                           std::uint8_t masterPassword, std::uint8_t userPassword,
                                           const std::string& hexPassword, const std::string& asciiPassword) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    const BuildBlock build = [&](_SECURITY_BLOCK& block) {
        if (normalErase != 1 && enhancedErase == 1) {
            block.Control |= SecurityEraseEnhanced;
        }
        block.Control |= IdentifierBit(masterPassword, userPassword);
        FillPassword(*this, block, hexPassword, asciiPassword);
    };
    return SendSecurityStep(*this, device, messages, route, kEraseUnit, build, kBlockAttempts, true,
                            "DiskDevice-SecurityEraseUnit")
        .result;
}

std::uint8_t DiskDevice::SecurityDisablePassword(
    HANDLE device, MessageList* messages, std::uint8_t* previousOut, std::uint8_t* currentOut,
    int commandPortBase, int controlPortBase, std::uint8_t master, int timeout, int buffered, int viaCmdIde,
    int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi, std::uint8_t masterPassword,
    std::uint8_t userPassword, const std::string& hexPassword, const std::string& asciiPassword) {
    const CommandRoute route(previousOut, currentOut, commandPortBase, controlPortBase, master, timeout,
                             buffered, viaCmdIde, viaPortIo, scsiAddress, osType, viaSat, viaLsi);
    const BuildBlock build = [&](_SECURITY_BLOCK& block) {
        block.Control |= IdentifierBit(masterPassword, userPassword);
        FillPassword(*this, block, hexPassword, asciiPassword);
    };
    return SendSecurityStep(*this, device, messages, route, kDisablePassword, build, kBlockAttempts, true,
                            "DiskDevice-SecurityDisablePassword")
        .result;
}

void DiskDevice::HexToBytes(const std::string& text, std::uint8_t* bytes, int maxCount) {
    if (bytes == nullptr) {
        return;
    }
    std::string digits;
    for (const char c : Trim(text)) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    if (digits.size() % 2 != 0) {
        digits.push_back('0');
    }
    const int count = std::min(static_cast<int>(digits.size() / 2), maxCount);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    for (int j = 0; j < count; ++j) {
        const int high = nibble(digits[static_cast<std::size_t>(2 * j)]);
        const int low = nibble(digits[static_cast<std::size_t>(2 * j + 1)]);
        bytes[j] = high < 0 || low < 0 ? 0 : static_cast<std::uint8_t>(high << 4 | low);
    }
}
