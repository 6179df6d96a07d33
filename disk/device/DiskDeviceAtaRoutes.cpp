/*
 * Sends ATA commands to a drive through Windows pass-through IOCTLs over three routes: the IDE
 * structure, the buffered ATA_PASS_THROUGH_EX request with its data behind it in the work buffer,
 * and the ATA_PASS_THROUGH_DIRECT request whose data go by pointer. Each route builds its request
 * from the caller's register blocks, sends it with CallDevice, and reads the same memory back for
 * the returned registers and byte count. Outcomes are judged in a fixed order: call failure or
 * wrong returned count, timeout, ATA error, short transfer, untouched marker, then the IDENTIFY
 * DEVICE data check. Returned registers go to the caller's out blocks, and sent and returned
 * blocks are logged. The port-access entries return ResultFail and read none of their arguments.
 */
#include <cstring>

#include "disk/device/AtaOpcodes.h"
#include "disk/device/TransportSupport.h"

using namespace transport;

namespace {

// IdePassThrough refuses larger data sizes with kIdeTooLong before it allocates any buffer.
constexpr std::uint32_t kIdeDataLimit = 512;

// Builds the AtaFlags word from the direction, width and opcode. For a direct, data-in, 48-bit
// request with a DMA opcode, the word is DRDY_REQUIRED | DATA_IN | 48BIT_COMMAND | USE_DMA. A
// direction other than kDataIn or kDataOut gets no direction flag and no DRDY requirement, and
// is48 counts only when it equals 1.
USHORT AtaFlags(int direction, int is48, std::uint8_t opcode, bool direct) {
    USHORT flags = 0;
    if (direction == kDataIn) {
        // Only the direct route asks the driver to require DRDY; the buffered route sends the
        // direction flag alone.
        flags = direct ? ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN : ATA_FLAGS_DATA_IN;
    } else if (direction == kDataOut) {
        flags = direct ? ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_OUT : ATA_FLAGS_DATA_OUT;
    }
    if (is48 == 1) {
        flags |= ATA_FLAGS_48BIT_COMMAND;
    }
    if (IsAtaDmaOpcode(opcode)) {
        flags |= ATA_FLAGS_USE_DMA;
    }
    return flags;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IDE pass-through
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::IdePassThrough(HANDLE device, MessageList* messages, std::uint8_t* /*previousOut*/,
                                        std::uint8_t* currentOut, const std::uint8_t* current,
                                        std::uint32_t inLength, int /*randomSectorFill*/) {
    const std::uint32_t n = inLength;
    if (n > kIdeDataLimit) {
        return kIdeTooLong;
    }
    // DataBuffer is the last part of the structure, so the request is this header plus n data
    // bytes in one block.
    constexpr std::size_t header = offsetof(ATA_PASS_THROUGH_IDE, DataBuffer);
    const std::size_t size = header + n;
    // AllocWorkBuffer zeroes the whole block, so every field not set below goes to the driver as
    // zero.
    if (!AllocWorkBuffer(static_cast<std::uint32_t>(size))) {
        return kAllocTempBuffer;
    }
    // The read buffer is needed only to receive data, so a zero-length command skips allocating
    // it.
    if (n > 0 && !AllocReadBuffer(n)) {
        return kAllocReadBuffer;
    }
    std::memcpy(WorkBuffer + offsetof(ATA_PASS_THROUGH_IDE, IdeReg), current, AtaRegisterBlockSize);
    const ULONG dataSize = n;
    std::memcpy(WorkBuffer + offsetof(ATA_PASS_THROUGH_IDE, DataBufferSize), &dataSize, sizeof dataSize);
    std::uint8_t* data = WorkBuffer + header;
    // The data area is marked before the call so that DataMissing can check the same area
    // afterwards.
    PutMarker(data, n);
    const std::uint8_t opcode = current[AtaCommand];

    LogRegisters(current, 0, messages);
    const CallOutcome call = CallDevice(device, IOCTL_IDE_PASS_THROUGH, WorkBuffer, size);
    // The data size comes back as the bytes the drive sent, and the call returns that much data.
    ULONG reported = 0;
    std::memcpy(&reported, WorkBuffer + offsetof(ATA_PASS_THROUGH_IDE, DataBufferSize), sizeof reported);
    // The driver rewrites DataBufferSize with the bytes moved. With 512 reported, the call must
    // return exactly header + 512 bytes, or the command counts as a failed call.
    if (!call.ok || call.returned != header + std::uint64_t{reported}) {
        AppendCallError(messages, call);
        return kIdeCallFailed;
    }
    std::uint8_t returned[AtaRegisterBlockSize];
    std::memcpy(returned, WorkBuffer + offsetof(ATA_PASS_THROUGH_IDE, IdeReg), sizeof returned);
    const bool error = AtaErrorReported(returned);
    std::uint8_t result = ResultPass;
    // An error bit fails every command except IDENTIFY DEVICE. For that opcode, the bit is handed
    // to IdentifyDataPass below.
    if (opcode != kIdentifyDevice && error) {
        result = kIdeAtaError;
    } else if (DataInCut(*this, messages, n > 0 ? kDataIn : kDataOut, reported, n)) {
        result = kIdeDataMissing;
    } else if (n > 0 && DataMissing(data, n)) {
        result = kIdeDataMissing;
    } else if (opcode == kIdentifyDevice &&
               !IdentifyDataPass(*this, messages, data, n, IdentifyRule::SignatureOptional, error)) {
        result = kIdeDataMissing;
    }
    // The data are copied to ReadBuffer whatever the result, so a caller can inspect a failed
    // transfer.
    if (n > 0) {
        std::memcpy(ReadBuffer, data, n);
    }
    // The IDE route has only one register block, so the previous-register outputs stay untouched.
    CopyOutRegisters(nullptr, currentOut, nullptr, returned);
    LogRegisters(returned, 1, messages);
    return result;
}

// ---------------------------------------------------------------------------------------------
// ATA pass-through, buffered: the request and its data travel in the work buffer
// ---------------------------------------------------------------------------------------------
namespace {

// The result codes one route reports for each failure kind, so JudgeAta serves both the buffered
// and the direct routes.
struct AtaRoute {
    std::uint8_t callFailed, ataError, dataMissing, timeout;
};
constexpr AtaRoute kAtaBuffered{kAtaCallFailed, kAtaAtaError, kAtaDataMissing, kAtaTimeout};
constexpr AtaRoute kAtaDirect{kAtaDirectCallFailed, kAtaDirectAtaError, kAtaDirectDataMissing,
                              kAtaDirectTimeout};

// The outcome of an ATA-route command, in the order the routes judge it.
std::uint8_t JudgeAta(DiskDevice& device, MessageList* messages, const AtaRoute& route,
                      const CallOutcome& call, bool countOk, int timeout, std::uint8_t opcode,
                      const std::uint8_t* returned, int direction, const std::uint8_t* data, std::uint32_t n,
                      std::uint32_t reported, bool* identifyFailed) {
    *identifyFailed = false;
    // countOk carries each route's own rule for the byte count the call must return.
    if (!call.ok || !countOk) {
        return route.callFailed;
    }
    // A timeout is checked only after the call itself succeeded.
    if (TimedOut(call, timeout)) {
        return route.timeout;
    }
    const bool error = AtaErrorReported(returned);
    if (opcode != kIdentifyDevice && error) {
        return route.ataError;
    }
    if (DataInCut(device, messages, direction, reported, n)) {
        return route.dataMissing;
    }
    // The marker check applies only to data-in; data-out buffers hold the caller's data, not the
    // marker.
    if (direction == kDataIn && n > 0 && DataMissing(data, n)) {
        return route.dataMissing;
    }
    // For a non-data-in IDENTIFY, the check gets length 0, so it judges the registers without
    // data. identifyFailed lets the direct DMA route leave out the sent registers from its log.
    if (opcode == kIdentifyDevice && !IdentifyDataPass(device, messages, data, direction == kDataIn ? n : 0,
                                                       IdentifyRule::SignatureOptional, error)) {
        *identifyFailed = true;
        return route.dataMissing;
    }
    return ResultPass;
}

// The buffered request in front of its data in the work buffer, sent and judged. The returned registers
// go to the caller's blocks and the data of a data-in command to dataOut; a failure shows the blocks
// sent and returned.
std::uint8_t SendBuffered(DiskDevice& self, HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                          std::uint8_t* currentOut, std::uint8_t* dataOut, const std::uint8_t* previous,
                          const std::uint8_t* current, int direction, std::uint32_t n, int is48,
                          int timeout) {
    // The caller must already have sized the work buffer to this and placed any data-out bytes at
    // AtaBufferedDataOffset.
    const std::size_t size = AtaBufferedDataOffset + n;
    const std::uint8_t* data = self.WorkBuffer + AtaBufferedDataOffset;
    const std::uint8_t opcode = current[AtaCommand];
    ATA_PASS_THROUGH_EX request{};
    request.Length = sizeof(ATA_PASS_THROUGH_EX);
    request.AtaFlags = AtaFlags(direction, is48, opcode, false);
    request.DataTransferLength = n;
    request.TimeOutValue = static_cast<ULONG>(timeout);
    request.DataBufferOffset = AtaBufferedDataOffset;
    std::memcpy(request.PreviousTaskFile, previous, AtaRegisterBlockSize);
    std::memcpy(request.CurrentTaskFile, current, AtaRegisterBlockSize);
    // The request is written at the start of the work buffer, ahead of the data that were prepared
    // at the offset.
    std::memcpy(self.WorkBuffer, &request, sizeof request);

    const CallOutcome call = CallDevice(device, IOCTL_ATA_PASS_THROUGH, self.WorkBuffer, size);
    // The driver writes the returned task files and the moved length into the same buffer, so the
    // request is read back from it.
    std::memcpy(&request, self.WorkBuffer, sizeof request);
    // DataTransferLength comes back as the bytes moved, and the call returns the request and those bytes.
    const std::uint32_t reported = n > 0 ? request.DataTransferLength : 0;
    bool identifyFailed = false;
    const std::uint8_t result = JudgeAta(
        self, messages, kAtaBuffered, call, call.returned == AtaBufferedDataOffset + std::uint64_t{reported},
        timeout, opcode, request.CurrentTaskFile, direction, data, n, reported, &identifyFailed);
    // Registers and data are handed out whenever the call went through, even when the command was
    // judged a failure. dataOut must hold n bytes.
    if (call.ok) {
        self.CopyOutRegisters(previousOut, currentOut, request.PreviousTaskFile, request.CurrentTaskFile);
        if (direction == kDataIn) {
            std::memcpy(dataOut, data, n);
        }
    }
    // Sent and returned blocks are logged only on failure. A successful command leaves just
    // whatever the caller logged.
    if (result != ResultPass) {
        self.LogRegisters(previous, current, 0, messages, is48);
        self.LogRegisters(request.PreviousTaskFile, request.CurrentTaskFile, 1, messages, is48);
    }
    if (!call.ok) {
        AppendCallError(messages, call);
    }
    return result;
}

// What a direct request came back with.
struct DirectOutcome {
    // The call itself, kept so the caller can append its error text.
    CallOutcome call;
    std::uint8_t result = ResultPass;
    // Set when only the IDENTIFY data check failed.
    bool identifyFailed = false;
};

// The object's own direct request, its data by pointer, sent and judged; the returned registers go to
// the caller's blocks.
DirectOutcome SendDirect(DiskDevice& self, HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                         std::uint8_t* currentOut, std::uint8_t* data, const std::uint8_t* previous,
                         const std::uint8_t* current, int direction, std::uint32_t n, int is48, int timeout) {
    // The request lives in the object, so the caller can log its returned task files after
    // SendDirect returns.
    ATA_PASS_THROUGH_DIRECT& request = self.AtaDirectRequest;
    const std::uint8_t opcode = current[AtaCommand];
    request = {};
    request.Length = sizeof(ATA_PASS_THROUGH_DIRECT);
    request.AtaFlags = AtaFlags(direction, is48, opcode, true);
    request.DataTransferLength = n;
    request.TimeOutValue = static_cast<ULONG>(timeout);
    // No data means a null pointer and a zero length, so the driver moves nothing.
    request.DataBuffer = n > 0 ? data : nullptr;
    std::memcpy(request.PreviousTaskFile, previous, AtaRegisterBlockSize);
    std::memcpy(request.CurrentTaskFile, current, AtaRegisterBlockSize);

    DirectOutcome outcome;
    outcome.call = CallDevice(device, IOCTL_ATA_PASS_THROUGH_DIRECT, &request, sizeof request);
    // A direct call returns only the request structure, so its count must equal sizeof request.
    // The moved length comes from the DataTransferLength field that the driver rewrote.
    outcome.result = JudgeAta(
        self, messages, kAtaDirect, outcome.call, outcome.call.returned == sizeof request, timeout, opcode,
        request.CurrentTaskFile, direction, data, n, request.DataTransferLength, &outcome.identifyFailed);
    if (outcome.call.ok) {
        self.CopyOutRegisters(previousOut, currentOut, request.PreviousTaskFile, request.CurrentTaskFile);
    }
    return outcome;
}

} // namespace

std::uint8_t DiskDevice::AtaPassThrough(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                        std::uint8_t* currentOut, const std::uint8_t* previous,
                                        const std::uint8_t* current, int direction, std::uint32_t length,
                                        int randomFill, int is48, int timeout, int randomSectorFill) {
    // n is the data size DataBytes gives for this direction and length. The work buffer holds the
    // request followed by those n bytes.
    const std::uint32_t n = DataBytes(direction, length);
    const std::size_t size = AtaBufferedDataOffset + n;
    if (!AllocWorkBuffer(static_cast<std::uint32_t>(size))) {
        return kAllocTempBuffer;
    }
    // PrepareCarriedData readies the data area in the work buffer for the direction. Any result
    // other than ResultPass is returned before the device is called.
    const std::uint8_t prepared = PrepareCarriedData(*this, direction, WorkBuffer + AtaBufferedDataOffset, n,
                                                     randomFill, randomSectorFill);
    if (prepared != ResultPass) {
        return prepared;
    }
    // The sent registers are logged before the call on this route. SendBuffered logs them again if
    // the command fails.
    LogRegisters(previous, current, 0, messages, is48);
    // Data-in bytes land in ReadBuffer.
    return SendBuffered(*this, device, messages, previousOut, currentOut, ReadBuffer, previous, current,
                        direction, n, is48, timeout);
}

std::uint8_t DiskDevice::AtaPassThroughDma(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                           std::uint8_t* currentOut, std::uint8_t* buffer,
                                           const std::uint8_t* previous, const std::uint8_t* current,
                                           int direction, std::uint32_t length, int randomFill, int is48,
                                           int timeout, int randomSectorFill) {
    // The caller's buffer is both the source for data-out and the target for data-in, so a null
    // buffer ends the call with kAllocBuffer.
    if (buffer == nullptr) {
        return kAllocBuffer;
    }
    const std::uint32_t n = DataBytes(direction, length);
    const std::size_t size = AtaBufferedDataOffset + n;
    if (!AllocWorkBuffer(static_cast<std::uint32_t>(size))) {
        return kAllocTempBuffer;
    }
    std::uint8_t* data = WorkBuffer + AtaBufferedDataOffset;
    // Data-in marks the work area for the missing-data check. Data-out fills the caller's buffer
    // and copies it behind the request. Any other direction sends the zeroed area.
    if (direction == kDataIn) {
        PutMarker(data, n);
    } else if (direction == kDataOut) {
        FillPiece(*this, buffer, n, randomFill, randomSectorFill);
        std::memcpy(data, buffer, n);
    }
    return SendBuffered(*this, device, messages, previousOut, currentOut, buffer, previous, current,
                        direction, n, is48, timeout);
}

// ---------------------------------------------------------------------------------------------
// ATA pass-through, direct: the request is the object's own, the data go by pointer
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::AtaPassThroughDirect(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                              std::uint8_t* currentOut, const std::uint8_t* previous,
                                              const std::uint8_t* current, int direction,
                                              std::uint32_t length, int randomFill, int is48, int timeout,
                                              int randomSectorFill) {
    const std::uint32_t n = DataBytes(direction, length);
    // The member request is cleared before the data are prepared, so nothing from an earlier
    // command survives a preparation failure.
    AtaDirectRequest = {};
    std::uint8_t* data = nullptr;
    // PrepareDirectData chooses the data pointer, which stays null for a failed preparation.
    const std::uint8_t prepared = PrepareDirectData(*this, direction, n, randomFill, randomSectorFill, data);
    if (prepared != ResultPass) {
        return prepared;
    }
    LogRegisters(previous, current, 0, messages, is48);
    const DirectOutcome outcome = SendDirect(*this, device, messages, previousOut, currentOut, data, previous,
                                             current, direction, n, is48, timeout);
    // The returned task files are logged whatever the result, read from the member request that
    // SendDirect filled.
    LogRegisters(AtaDirectRequest.PreviousTaskFile, AtaDirectRequest.CurrentTaskFile, 1, messages, is48);
    if (!outcome.call.ok) {
        AppendCallError(messages, outcome.call);
    }
    return outcome.result;
}

std::uint8_t DiskDevice::AtaPassThroughDirectDma(HANDLE device, MessageList* messages,
                                                 std::uint8_t* previousOut, std::uint8_t* currentOut,
                                                 std::uint8_t* buffer, const std::uint8_t* previous,
                                                 const std::uint8_t* current, int direction,
                                                 std::uint32_t length, int randomFill, int is48, int timeout,
                                                 int randomSectorFill) {
    if (buffer == nullptr) {
        return kAllocBuffer;
    }
    const std::uint32_t n = DataBytes(direction, length);
    // The caller's buffer is itself the data area of the direct request, so it is marked or filled
    // in place.
    if (direction == kDataIn) {
        PutMarker(buffer, n);
    } else if (direction == kDataOut) {
        FillPiece(*this, buffer, n, randomFill, randomSectorFill);
    }
    // The sent blocks are kept in members so a failure can log them after the call.
    std::memcpy(DmaSentPrevious, previous, AtaRegisterBlockSize);
    std::memcpy(DmaSentCurrent, current, AtaRegisterBlockSize);
    const DirectOutcome outcome = SendDirect(*this, device, messages, previousOut, currentOut, buffer,
                                             previous, current, direction, n, is48, timeout);
    if (outcome.result != ResultPass) {
        // When only the IDENTIFY data check failed, the returned registers are logged without the
        // sent ones.
        if (!outcome.identifyFailed) {
            LogRegisters(DmaSentPrevious, DmaSentCurrent, 0, messages, is48);
        }
        LogRegisters(AtaDirectRequest.PreviousTaskFile, AtaDirectRequest.CurrentTaskFile, 1, messages, is48);
    }
    if (!outcome.call.ok) {
        AppendCallError(messages, outcome.call);
    }
    return outcome.result;
}

// ---------------------------------------------------------------------------------------------
// Direct port access
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::PortIo(int /*commandPortBase*/, int /*controlPortBase*/, std::uint8_t /*master*/,
                                int /*portValueA*/, int /*portValueB*/, int /*portValueC*/) {
    // Returns ResultFail and reads none of its arguments.
    return ResultFail;
}

std::uint8_t DiskDevice::PortIoStep(int /*commandPortBase*/, int /*controlPortBase*/,
                                    std::uint8_t /*master*/) {
    // Returns ResultFail and reads none of its arguments.
    return ResultFail;
}
