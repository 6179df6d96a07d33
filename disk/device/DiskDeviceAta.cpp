/*
 * Builds ATA register blocks for a DiskDevice and sends them through one of several transports.
 * ATA checks a single command's data phase against its opcode class, fills the shared
 * PreviousTaskFile and CurrentTaskFile members, and picks a route with ChooseAtaRoute. It can also
 * append a timed record of the command to CommandLog. ReadFileATA and WriteFileATA skip those
 * checks: TransferDma splits a byte range into pieces, refills the same two members through
 * SetDmaTaskFile before each piece, and sends it by miniport, buffered or direct DMA pass-through.
 * After any call, those members describe only the last command or piece sent.
 */
#include <algorithm>
#include <cstring>

#include "disk/AnsiString.h"
#include "disk/device/AtaOpcodes.h"
#include "disk/device/AtaRoute.h"
#include "disk/device/DiskDevice.h"
#include "disk/device/TransportSupport.h"

namespace {

// Opcode that is treated as unlisted by PlanData and gets the LBA bit forced into its device
// register by ATA.
constexpr std::uint8_t kVendorUnique = 0xFF;
// Seconds used by ATA whenever the caller passes a timeout of zero or less.
constexpr int kDefaultTimeout = 60;
// Largest number of records CommandLog keeps; AppendCommandRecord drops the oldest beyond it.
constexpr std::size_t kCommandLogLimit = 1024;

// Direction codes handed to the transports; PlanData leaves kNoData when neither length is
// positive.
constexpr int kDataOut = 0;
constexpr int kDataIn = 1;
constexpr int kNoData = 2;

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kPiece48 = 33554432; // 65,536 sectors: a count of 0 in 48-bit
constexpr std::uint32_t kPiece28 = 131072;   // 256 sectors: a count of 0 in 28-bit

// Reports whether a result code counts as a timeout in the command record; only the listed codes
// do.
bool IsTimeoutRow(std::uint8_t row) {
    switch (row) {
        case 38:
        case 43:
        case 57:
        case 58:
        case 59:
        case 61:
        case 63:
        case 65:
        case 102:
        case 107:
        case 108:
        case 123:
            return true;
        default:
            return false;
    }
}

// Takes bits 0 to 7, so Low(0x1234) gives 0x34 and a negative value keeps only its low byte.
std::uint8_t Low(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Takes bits 8 to 15 and drops anything above, so High(0x1234) gives 0x12, while High(65536) and
// Low(65536) are both 0.
std::uint8_t High(int value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// What the parameter check decided: the data direction, its length and the SAT protocol; or the text
// of the refusal.
struct DataPlan {
    // Stays kNoData with length 0 unless a positive IN or OUT length was accepted.
    int direction = kNoData;
    std::uint32_t length = 0;
    std::uint8_t protocol = SatProtocolNonData;
    // Non-empty means the command must not be sent; ATA prints it and returns ResultSyntaxError.
    std::string refusal;
};

// Why a data phase the caller asked for does not fit the command, or empty when it fits: name is the
// phase asked for ("IN" or "OUT"), other the opposite one.
std::string DataPhaseRefusal(const std::string& name, const std::string& other, bool otherClass, bool nonData,
                             std::int64_t expected, int length) {
    // The checks run in a fixed order: a phase of the wrong class first, then any phase on a
    // non-data opcode, then a length mismatch. A negative expected length disables the length
    // check, so for example expected 512 with length 1024 is refused but expected -1 is not.
    if (otherClass) {
        return "Parameter Error : " + name + "() -> " + other + "()";
    }
    if (nonData) {
        return "Parameter Error : Delete " + name + "()";
    }
    if (expected >= 0 && expected != length) {
        return "Parameter Error - Data Length Error [ " + name + "(" + std::to_string(expected) + ") ]";
    }
    return {};
}

// Starts from the protocol of the opcode's class, then decides the direction and length from
// whichever of inLength or outLength is positive.
DataPlan PlanData(std::uint8_t opcode, AtaDataClass dataClass, std::int64_t expected, int inLength,
                  int outLength, int skipChecks) {
    DataPlan plan;
    plan.protocol = SatProtocolOf(dataClass);
    const bool unlisted = dataClass == AtaDataClass::Unlisted || opcode == kVendorUnique;
    const bool nonData = dataClass == AtaDataClass::NonData;
    const bool dataIn = IsDataInClass(dataClass);
    const bool dataOut = IsDataOutClass(dataClass);
    // The data-in length wins when the caller gives both.
    const bool in = inLength > 0;
    if (in || outLength > 0) {
        const int length = in ? inLength : outLength;
        // Any nonzero skipChecks accepts the given phase unchecked. It does not cover the branch
        // below, where the class needs data and none was given.
        if (skipChecks == 0) {
            plan.refusal = in ? DataPhaseRefusal("IN", "OUT", dataOut, nonData, expected, length)
                              : DataPhaseRefusal("OUT", "IN", dataIn, nonData, expected, length);
            if (!plan.refusal.empty()) {
                return plan;
            }
        }
        // Unlisted opcodes, and the vendor-unique one, have no protocol of their own, so PIO in or
        // out is chosen from the given phase.
        if (unlisted) {
            plan.protocol = in ? SatProtocolPioDataIn : SatProtocolPioDataOut;
        }
        plan.direction = in ? kDataIn : kDataOut;
        plan.length = static_cast<std::uint32_t>(length);
        return plan;
    }
    // No positive length was given, so a data class still needs the missing phase added, whatever
    // skipChecks says.
    if (dataOut) {
        plan.refusal = "Parameter Error : Add OUT()";
    } else if (dataIn) {
        plan.refusal = "Parameter Error : Add IN()";
    }
    plan.protocol = SatProtocolNonData;
    return plan;
}

// The registers of one command in the opcode's own layout: the 48-bit one takes the LBA as three 16-bit
// words (low, middle, high) and puts the high bytes of feature and count in the previous block.
void FillTaskFiles(std::uint8_t (&previous)[AtaRegisterBlockSize],
                   std::uint8_t (&current)[AtaRegisterBlockSize], bool is48, std::uint8_t opcode,
                   std::uint8_t deviceRegister, int feature, int count, int lbaLow, int lbaMiddle,
                   int lbaHigh) {
    // Device and command bytes go only into the current block; the previous block stays as the
    // caller zeroed it apart from the 48-bit high bytes below.
    current[AtaDeviceHead] = deviceRegister;
    current[AtaCommand] = opcode;
    current[AtaFeature] = Low(feature);
    current[AtaSectorCount] = Low(count);
    // Example for the 48-bit layout: lbaLow 0x1234, lbaMiddle 0x5678 and lbaHigh 0x9ABC give
    // current bytes 0x34, 0x12, 0x78 and previous bytes 0x56, 0xBC, 0x9A.
    if (is48) {
        current[AtaSectorNumber] = Low(lbaLow);
        current[AtaCylinderLow] = High(lbaLow);
        current[AtaCylinderHigh] = Low(lbaMiddle);
        previous[AtaFeature] = High(feature);
        previous[AtaSectorCount] = High(count);
        previous[AtaSectorNumber] = High(lbaMiddle);
        previous[AtaCylinderLow] = Low(lbaHigh);
        previous[AtaCylinderHigh] = High(lbaHigh);
    } else {
        // In the 28-bit layout each LBA argument contributes only its low byte.
        current[AtaSectorNumber] = Low(lbaLow);
        current[AtaCylinderLow] = Low(lbaMiddle);
        current[AtaCylinderHigh] = Low(lbaHigh);
    }
}

// Appends the record of the command just sent to the attached log, keeping the newest 1,024.
void AppendCommandRecord(DiskDevice& self, HiTimer& timer, std::uint8_t result, int is48,
                         std::uint32_t length, const std::uint8_t* previousOut,
                         const std::uint8_t* currentOut) {
    // Stopping here makes the elapsed time include the whole transport call as well as the route
    // choice before it.
    timer.Stop();
    _ATA_COMMAND_RECORD& record = self.CommandLogScratch;
    // Numbered before the push, so the sequence grows from 1 until the log is full and then stays
    // at 1,025.
    record.Sequence = static_cast<std::int32_t>(self.CommandLog->size()) + 1;
    // Stores 2 for the 48-bit layout and 1 for the 28-bit one, after any forcing in ATA.
    record.Layout = is48 == 1 ? 2 : 1;
    record.Passed = result == ResultPass ? 1 : 0;
    record.Result = result;
    record.Seconds = timer.GetTotalSeconds();
    record.DataLength = static_cast<std::int32_t>(length);
    record.TimedOut = IsTimeoutRow(result) ? 1 : 0;
    std::memcpy(record.SentPrevious, self.PreviousTaskFile, sizeof record.SentPrevious);
    std::memcpy(record.SentCurrent, self.CurrentTaskFile, sizeof record.SentCurrent);
    // ATA zeroes CommandLogScratch at entry, so the returned registers of a caller that passed no
    // output buffer stay zero in the record.
    if (previousOut != nullptr) {
        std::memcpy(record.ReturnedPrevious, previousOut, sizeof record.ReturnedPrevious);
    }
    if (currentOut != nullptr) {
        std::memcpy(record.ReturnedCurrent, currentOut, sizeof record.ReturnedCurrent);
    }
    self.CommandLog->push_back(record);
    // The newest record is pushed first and the oldest is erased afterwards, so the size never
    // stays above 1,024.
    if (self.CommandLog->size() > kCommandLogLimit) {
        self.CommandLog->erase(self.CommandLog->begin());
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The executor
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::ATA(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                             std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                             std::uint8_t master, int command, int feature, int count, int lbaLow,
                             int lbaMiddle, int lbaHigh, std::uint8_t deviceRegister, int inLength,
                             int outLength, int randomFill, int portValueA, int timeout, int buffered,
                             int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int portValueB,
                             unsigned int osType, int randomSectorFill, int force48, int viaSat, int force28,
                             int viaLsi, int skipChecks, int portValueC) {
    // Clears the state shared with the transports and the log, so nothing from the previous
    // command leaks into this one.
    CommandLogScratch = {};
    ShortTransferLine.clear();
    std::memset(PreviousTaskFile, 0, sizeof PreviousTaskFile);
    std::memset(CurrentTaskFile, 0, sizeof CurrentTaskFile);

    const std::uint8_t opcode = Low(command);
    // The register layout follows the opcode's own width, chosen before any forcing.
    int is48 = IsAta48BitOpcode(opcode) ? 1 : 0;
    FillTaskFiles(PreviousTaskFile, CurrentTaskFile, is48 == 1, opcode, deviceRegister, feature, count,
                  lbaLow, lbaMiddle, lbaHigh);
    // force48 wins over force28. Both change only the flag given to the transports and the log,
    // not the layout already filled above.
    if (force48 == 1) {
        is48 = 1;
    } else if (force28 == 1) {
        is48 = 0;
    }

    const AtaDataClass dataClass = AtaOpcodeClass(opcode);
    // Needs the opcode and register values; a negative result leaves the length unchecked in
    // PlanData.
    const std::int64_t expected = AtaExpectedLength(opcode, count, feature, lbaLow, lbaHigh);
    const std::uint8_t senseLength = AtaSenseLength(opcode);
    if (opcode == kVendorUnique) {
        // Set after FillTaskFiles so that it adds to the caller's device register instead of being
        // overwritten.
        CurrentTaskFile[AtaDeviceHead] |= AtaDeviceLba;
    }
    const DataPlan plan = PlanData(opcode, dataClass, expected, inLength, outLength, skipChecks);
    if (!plan.refusal.empty()) {
        AppendLine(messages, plan.refusal, clRed);
        return ResultSyntaxError;
    }

    if (timeout <= 0) {
        timeout = kDefaultTimeout;
    }
    // Logging needs an attached CommandLog here and CommandLogEnabled == 1 later; the timer runs
    // only in the first case.
    const bool logging = CommandLog != nullptr;
    HiTimer commandTimer;
    if (logging) {
        commandTimer.Start(true);
    }

    // Stays ResultFail when the route is NoTransport, since that case sends nothing.
    std::uint8_t result = ResultFail;
    const std::uint32_t length = plan.length;
    switch (ChooseAtaRoute(buffered, viaCmdIde, viaPortIo, osType, viaSat, viaLsi, PortAccessMode)) {
        case AtaRoute::Scsi:
            result = ScsiPassThrough(device, messages, previousOut, currentOut, PreviousTaskFile,
                                     CurrentTaskFile, plan.direction, length, randomFill, is48, timeout,
                                     randomSectorFill, plan.protocol, senseLength);
            break;
        case AtaRoute::ScsiDirect:
            result = ScsiPassThroughDirect(device, messages, previousOut, currentOut, PreviousTaskFile,
                                           CurrentTaskFile, plan.direction, length, randomFill, is48, timeout,
                                           randomSectorFill, plan.protocol, senseLength);
            break;
        case AtaRoute::Lsi:
            result = LsiMiniport(device, messages, previousOut, currentOut, PreviousTaskFile, CurrentTaskFile,
                                 plan.direction, length, randomFill, is48, timeout, randomSectorFill,
                                 plan.protocol, senseLength, scsiAddress);
            break;
        case AtaRoute::Ide:
            // This route carries data in only: a command with data out is refused rather than sent without
            // it.
            if (plan.direction == kDataOut) {
                // The same code serves as the result and as the index of the message printed.
                AppendLine(messages, ErrorMessageTable[transport::kIdeNoDataOut].Message, clRed);
                result = transport::kIdeNoDataOut;
            } else {
                // Gets only the current block and a zero length unless data comes in, so no 48-bit
                // high bytes travel this route.
                result = IdePassThrough(device, messages, previousOut, currentOut, CurrentTaskFile,
                                        plan.direction == kDataIn ? length : 0, randomSectorFill);
            }
            break;
        case AtaRoute::PortIo:
            // Takes none of the task files or data, only the port addresses and the three caller
            // values.
            result = PortIo(commandPortBase, controlPortBase, master, portValueA, portValueB, portValueC);
            break;
        case AtaRoute::Ata:
            result =
                AtaPassThrough(device, messages, previousOut, currentOut, PreviousTaskFile, CurrentTaskFile,
                               plan.direction, length, randomFill, is48, timeout, randomSectorFill);
            break;
        case AtaRoute::CmdIde:
            // The two zeros and the null pointer are passed unchanged as the trailing options of
            // this transport.
            result = ScsiMiniport(device, messages, previousOut, currentOut, PreviousTaskFile,
                                  CurrentTaskFile, plan.direction, length, randomFill, is48, timeout,
                                  scsiAddress, 0, 0, nullptr, randomSectorFill);
            break;
        case AtaRoute::AtaDirect:
            result = AtaPassThroughDirect(device, messages, previousOut, currentOut, PreviousTaskFile,
                                          CurrentTaskFile, plan.direction, length, randomFill, is48, timeout,
                                          randomSectorFill);
            break;
        case AtaRoute::NoTransport:
            break;
    }

    // A throw while logging replaces the transport's result with ResultException, although the
    // command was already sent.
    if (CommandLogEnabled == 1 && logging) {
        try {
            AppendCommandRecord(*this, commandTimer, result, is48, length, previousOut, currentOut);
        } catch (...) {
            LogException(messages, "DiskDevice-ATA(LogCmd)");
            return ResultException;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Bulk DMA transfers
// ---------------------------------------------------------------------------------------------
void DiskDevice::SetDmaTaskFile(int sectorCount, std::uint8_t is48, std::int64_t byteOffset,
                                std::uint8_t read, std::uint8_t fua) {
    // Both blocks are rebuilt from zero for every piece, so no byte of a previous piece or command
    // carries over.
    std::memset(PreviousTaskFile, 0, sizeof PreviousTaskFile);
    std::memset(CurrentTaskFile, 0, sizeof CurrentTaskFile);
    // The byte offset must be a whole number of sectors; TransferDma checks this before calling.
    const auto lba = static_cast<std::uint64_t>(byteOffset / kSector);
    // Example for the 48-bit layout: byteOffset 0x200000 gives lba 0x1000, so SectorNumber 0x00
    // and CylinderLow 0x10 in the current block, with the upper three bytes in the previous one.
    if (is48 == 1) {
        // Reads always get the 48-bit read opcode; writes get the FUA form only when fua is 1.
        CurrentTaskFile[AtaCommand] = read == 1 ? 0x25 : fua == 1 ? 0x3D : 0x35;
        PreviousTaskFile[AtaSectorCount] = High(sectorCount);
        PreviousTaskFile[AtaSectorNumber] = static_cast<std::uint8_t>(lba >> 24);
        PreviousTaskFile[AtaCylinderLow] = static_cast<std::uint8_t>(lba >> 32);
        PreviousTaskFile[AtaCylinderHigh] = static_cast<std::uint8_t>(lba >> 40);
        CurrentTaskFile[AtaDeviceHead] = AtaDeviceLba;
    } else {
        CurrentTaskFile[AtaCommand] = read == 1 ? 0xC8 : 0xCA;
        // The 28-bit layout keeps LBA bits 24 to 27 in the low nibble of the device register, so
        // higher bits are lost.
        CurrentTaskFile[AtaDeviceHead] = static_cast<std::uint8_t>(AtaDeviceLba | ((lba >> 24) & 0x0F));
    }
    // A sectorCount of 0 leaves both count bytes zero, which encodes a full piece.
    CurrentTaskFile[AtaSectorCount] = Low(sectorCount);
    CurrentTaskFile[AtaSectorNumber] = static_cast<std::uint8_t>(lba);
    CurrentTaskFile[AtaCylinderLow] = static_cast<std::uint8_t>(lba >> 8);
    CurrentTaskFile[AtaCylinderHigh] = static_cast<std::uint8_t>(lba >> 16);
}

namespace {

// Cuts a transfer into the largest pieces a zero sector count encodes and hands each to the piece
// transport of the route, without the executor's checks.
std::uint8_t TransferDma(DiskDevice& self, HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                         std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                         std::uint8_t master, std::uint8_t* buffer, std::int64_t byteOffset,
                         std::uint32_t count, bool read, std::uint8_t buffered, std::uint8_t is48,
                         int timeout, int portAccessStep, std::uint8_t fua, int viaCmdIde,
                         SCSI_ADDRESS* scsiAddress, int randomSectorFill) {
    // The register fill takes the LBA from whole sectors: anything else would address other sectors than
    // the caller's buffer describes.
    if (byteOffset < 0 || byteOffset % kSector != 0 || count % kSector != 0) {
        AppendLine(messages,
                   AnsiFormat("Parameter Error - Offset 0x%llX Length 0x%X Not In Whole Sectors",
                              static_cast<unsigned long long>(byteOffset), count),
                   clRed);
        return ResultSyntaxError;
    }
    // Only the 48-bit layout has a FUA write opcode in SetDmaTaskFile, so a FUA write switches to
    // it.
    if (!read && fua == 1) {
        is48 = 1;
    }
    const std::uint32_t piece = is48 == 1 ? kPiece48 : kPiece28;
    // Example: a 28-bit transfer of 300 sectors (153,600 bytes) makes one whole piece of 131,072
    // bytes and a rest of 22,528 bytes, which is sent as 44 sectors.
    const std::uint32_t wholePieces = count / piece;
    const std::uint32_t rest = count % piece;
    const bool miniport = viaCmdIde == 1;
    const int direction = read ? kDataIn : kDataOut;
    // Reads never fill the buffer with random data; writes pass the caller's setting on.
    const int fill = read ? 0 : randomSectorFill;

    auto sendPiece = [&](std::uint64_t at, std::uint32_t bytes, int sectorCount) {
        // Each piece addresses its own sectors from the start offset plus its position, and the
        // same position is used within the buffer.
        self.SetDmaTaskFile(sectorCount, is48, byteOffset + static_cast<std::int64_t>(at), read ? 1 : 0, fua);
        // A null buffer is passed on as null for every piece rather than offset.
        std::uint8_t* data = buffer != nullptr ? buffer + at : nullptr;
        if (miniport) {
            return self.ScsiMiniportDma(device, messages, previousOut, currentOut, data,
                                        self.PreviousTaskFile, self.CurrentTaskFile, direction, bytes, 0,
                                        is48, timeout, scsiAddress, 0, 0, nullptr, fill);
        }
        // The route is the miniport when viaCmdIde is 1; otherwise buffered == 1 selects buffered
        // DMA and any other value selects direct DMA.
        if (buffered == 1) {
            return self.AtaPassThroughDma(device, messages, previousOut, currentOut, data,
                                          self.PreviousTaskFile, self.CurrentTaskFile, direction, bytes, 0,
                                          is48, timeout, fill);
        }
        return self.AtaPassThroughDirectDma(device, messages, previousOut, currentOut, data,
                                            self.PreviousTaskFile, self.CurrentTaskFile, direction, bytes, 0,
                                            is48, timeout, fill);
    };

    std::uint8_t result = ResultPass;
    for (std::uint32_t i = 0; i < wholePieces; ++i) {
        // Whole pieces use a zero count, which the register fill encodes as the largest piece of
        // the chosen layout.
        result = sendPiece(std::uint64_t{i} * piece, piece, 0);
        if (result != ResultPass) {
            return result;
        }
        // The port step runs after each successful piece, but never on the miniport route.
        if (!miniport && portAccessStep == 1) {
            const std::uint8_t step = self.PortIoStep(commandPortBase, controlPortBase, master);
            if (step != ResultPass) {
                return step;
            }
        }
    }
    // A rest shorter than one piece is always a whole number of sectors, because count was checked
    // above.
    if (rest >= 1) {
        result = sendPiece(std::uint64_t{wholePieces} * piece, rest, static_cast<int>(rest / kSector));
        if (!miniport && portAccessStep == 1) {
            return self.PortIoStep(commandPortBase, controlPortBase, master);
        }
    }
    return result;
}

} // namespace

// Read form of TransferDma, with FUA off and no random fill.
std::uint8_t DiskDevice::ReadFileATA(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                     std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                     std::uint8_t master, std::uint8_t* buffer, std::int64_t byteOffset,
                                     std::uint32_t count, std::uint8_t buffered, std::uint8_t is48,
                                     int timeout, int portAccessStep, int viaCmdIde,
                                     SCSI_ADDRESS* scsiAddress) {
    return TransferDma(*this, device, messages, previousOut, currentOut, commandPortBase, controlPortBase,
                       master, buffer, byteOffset, count, true, buffered, is48, timeout, portAccessStep, 0,
                       viaCmdIde, scsiAddress, 0);
}

// Write form of TransferDma; a fua of 1 also switches the transfer to the 48-bit layout.
std::uint8_t DiskDevice::WriteFileATA(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                      std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                      std::uint8_t master, std::uint8_t* buffer, std::int64_t byteOffset,
                                      std::uint32_t count, std::uint8_t buffered, std::uint8_t is48,
                                      int timeout, int portAccessStep, std::uint8_t fua, int viaCmdIde,
                                      SCSI_ADDRESS* scsiAddress, int randomSectorFill) {
    return TransferDma(*this, device, messages, previousOut, currentOut, commandPortBase, controlPortBase,
                       master, buffer, byteOffset, count, false, buffered, is48, timeout, portAccessStep, fua,
                       viaCmdIde, scsiAddress, randomSectorFill);
}
