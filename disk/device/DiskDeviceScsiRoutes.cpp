/*
 * Sends one ATA command down one of four Windows routes. The first two are SCSI pass-through with
 * a SAT command block, buffered or direct. The third is the "CMD_IDE " miniport request, which
 * carries the registers itself, and the fourth is the "LSILOGIC" miniport frame, which wraps a SAT
 * block. Each route sizes the data with DataBytes, prepares read or write buffers, logs the
 * outgoing registers, calls CallDevice, and turns the outcome into a route-specific result code,
 * checking call failure first. It then copies read data out, and logs the returned registers and
 * any error or sense. SAT routes get no registers back and return the blocks that were sent, while
 * "CMD_IDE " splits the twelve returned register bytes into the caller's blocks. The request areas
 * ScsiRequest, ScsiDirectRequest and WorkBuffer are device members reused on every call.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "disk/AnsiString.h"
#include "disk/decode/ScsiSenseText.h"
#include "disk/device/TransportSupport.h"

using namespace transport;

namespace {

constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;
constexpr std::uint8_t kScsiStatusCommandTerminated = 0x22;

// The two miniport frames below are written from the wire format on their own, apart from the simulated
// machine's reading of them (its PassThrough.cpp), on purpose: two independent readings of one format, so
// that a wrong offset on either side fails the tests instead of agreeing with itself.

// "CMD_IDE " request: SRB_IO_CONTROL, then the port driver's own header from byte 28.
namespace cmdide {
constexpr char kSignature[8] = {'C', 'M', 'D', '_', 'I', 'D', 'E', ' '};
constexpr ULONG kControlCode = 0x4202C;
// Offsets below are counted from the start of the request. The header length field receives
// kOwnHeader.
constexpr std::size_t kHeaderLength = 28; // u16: 44
constexpr std::size_t kFlags = 30;        // u16
constexpr std::size_t kPathId = 32;
constexpr std::size_t kTargetId = 33;
constexpr std::size_t kLun = 34;
constexpr std::size_t kCdbLength = 35;
constexpr std::size_t kDataLength = 36; // u32
// Receives kData - kHeaderLength, that is 72 - 28 = 44.
constexpr std::size_t kDataOffset = 40; // u32, counted from byte 28
constexpr std::size_t kRegisters = 44;  // 12 bytes: current FR..CMD, previous SN CL CH, previous FR SC
// The twelve register bytes end at 44 + 12 = 56, where the CDB starts. Its 16 bytes end at 56 + 16
// = 72, where the data starts.
constexpr std::size_t kCdb = 56;
constexpr std::size_t kData = 72;
constexpr std::uint16_t kOwnHeader = 44;
constexpr std::uint16_t kFlagOut = 0x01;
constexpr std::uint16_t kFlagIn = 0x02;
constexpr std::uint16_t kFlag48 = 0x04;
constexpr std::uint16_t kFlagCdb = 0x08;
constexpr std::size_t kCdbRoom = 16;
} // namespace cmdide

// "LSILOGIC" request: SRB_IO_CONTROL, then the controller's SCSI I/O frame.
namespace lsi {
constexpr char kSignature[8] = {'L', 'S', 'I', 'L', 'O', 'G', 'I', 'C'};
constexpr ULONG kControlCode = 0;
constexpr std::size_t kFrameCommand = 28;
constexpr std::size_t kSenseLength = 29;
constexpr std::size_t kScsiStatus = 31;
constexpr std::size_t kTarget = 32;
constexpr std::size_t kLun = 33;
constexpr std::size_t kCdbLength = 34;
constexpr std::size_t kDirection = 44;
constexpr std::size_t kTimeout = 46;      // u16
constexpr std::size_t kDataLength = 48;   // u32
constexpr std::size_t kSenseAddress = 52; // u32
constexpr std::size_t kCdb = 60;
// The sense area runs from 156 to 156 + kSenseRoom = 188, which is exactly where the data begins.
constexpr std::size_t kSense = 156;
constexpr std::size_t kData = 188;
constexpr std::uint8_t kScsiIo = 4;
constexpr std::uint8_t kSenseRoom = 32;
constexpr std::uint8_t kDirIn = 0x10;
constexpr std::uint8_t kDirOut = 0x08;
} // namespace lsi

void Put16(std::uint8_t* p, std::uint16_t value) {
    // memcpy avoids unaligned stores and writes the value in host byte order.
    std::memcpy(p, &value, sizeof value);
}

void Put32(std::uint8_t* p, std::uint32_t value) {
    std::memcpy(p, &value, sizeof value);
}

std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The SRB_IO_CONTROL header in front of a miniport request of size bytes.
void PutSrbHeader(std::uint8_t* request, const char (&signature)[8], ULONG controlCode, int timeout,
                  std::size_t size) {
    SRB_IO_CONTROL srb{};
    srb.HeaderLength = sizeof(SRB_IO_CONTROL);
    std::memcpy(srb.Signature, signature, sizeof srb.Signature);
    srb.Timeout = static_cast<ULONG>(timeout);
    srb.ControlCode = controlCode;
    // Length counts only the bytes after the SRB_IO_CONTROL header, so size must be at least the
    // header's size.
    srb.Length = static_cast<ULONG>(size - sizeof(SRB_IO_CONTROL));
    std::memcpy(request, &srb, sizeof srb);
}

// "Two decimals" of a duration the way the framework's fixed format with four significant digits
// writes it: one rounding, half away from zero, to two decimals or four digits, whichever is fewer
// (printf alone would round an exact half to even).
std::string FixedSeconds(double seconds) {
    const double magnitude = std::fabs(seconds);
    // Counts the digits before the point. For example, 123.456 gives floor(2.09) + 1 = 3, and
    // anything below 1 gives 0.
    const int integerDigits = magnitude >= 1.0 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1 : 0;
    // More than four integer digits cannot fit the four-digit rule, so scientific notation is used
    // instead. For example, 12345.0 prints as 1.235E+04 (printf's own rounding).
    if (integerDigits > 4) {
        return AnsiFormat("%.3E", seconds);
    }
    // For example, 123.456 gets scale 10^min(2, 1) = 10, giving round(1234.56) / 10 = 123.5,
    // printed "123.50". 0.125 gets scale 100, giving round(12.5) = 13, printed "0.13".
    const double scale = std::pow(10.0, std::min(2, 4 - integerDigits));
    return AnsiFormat("%.2f", std::round(seconds * scale) / scale);
}

// The SAT ATA PASS-THROUGH command block: 16 bytes for a 48-bit command, else 12.
struct SatCdb {
    // Unused trailing bytes stay zero. Only the first length bytes are sent.
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t length = 12;
};

SatCdb BuildSatCdb(const std::uint8_t* previous, const std::uint8_t* current, int direction, int is48,
                   std::uint8_t protocol) {
    SatCdb cdb;
    auto& b = cdb.bytes;
    // T_DIR for data-in; BYT_BLOK and T_LENGTH = 2 (the count field) for either direction.
    const std::uint8_t transfer = direction == kDataOut ? 0x06 : direction == kDataIn ? 0x0E : 0x00;
    // 0x85 is SAT ATA PASS-THROUGH(16) and 0xA1 is ATA PASS-THROUGH(12). The protocol is shifted
    // into bits 1 to 4 of byte 1, and the +1 sets the EXTEND bit for a 48-bit command.
    if (is48 == 1) {
        cdb.length = 16;
        // Each 48-bit field sends the previous block's byte (high order) just before the current
        // block's byte (low order).
        b = {0x85,
             static_cast<std::uint8_t>(protocol * 2 + 1),
             transfer,
             previous[AtaFeature],
             current[AtaFeature],
             previous[AtaSectorCount],
             current[AtaSectorCount],
             previous[AtaSectorNumber],
             current[AtaSectorNumber],
             previous[AtaCylinderLow],
             current[AtaCylinderLow],
             previous[AtaCylinderHigh],
             current[AtaCylinderHigh],
             current[AtaDeviceHead],
             current[AtaCommand],
             0};
    } else {
        // The 12-byte form carries only the current block, and its last two bytes stay zero.
        b = {0xA1,
             static_cast<std::uint8_t>(protocol * 2),
             transfer,
             current[AtaFeature],
             current[AtaSectorCount],
             current[AtaSectorNumber],
             current[AtaCylinderLow],
             current[AtaCylinderHigh],
             current[AtaDeviceHead],
             current[AtaCommand],
             0,
             0};
    }
    return cdb;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SCSI pass-through with a SAT command block: no ATA registers come back
// ---------------------------------------------------------------------------------------------
namespace {

// The result codes one route returns for each failure kind, so JudgeScsi can serve every SAT
// route.
struct ScsiRoute {
    std::uint8_t callFailed, statusError, timeout, dataMissing;
};

std::uint8_t JudgeScsi(DiskDevice& device, MessageList* messages, const ScsiRoute& route,
                       const CallOutcome& call, std::uint8_t scsiStatus, int timeout, std::uint8_t opcode,
                       int direction, const std::uint8_t* data, std::uint32_t n, std::uint32_t reported) {
    // The checks run in a fixed order, and the first that fails decides. For example, a completed
    // call with a nonzero SCSI status returns statusError even if the data also came up short.
    if (!call.ok) {
        return route.callFailed;
    }
    if (scsiStatus != 0) {
        return route.statusError;
    }
    if (TimedOut(call, timeout)) {
        return route.timeout;
    }
    // reported is the byte count the driver wrote back, compared against the n bytes requested.
    if (DataInCut(device, messages, direction, reported, n)) {
        return route.dataMissing;
    }
    // The data area was filled with PutMarker before the call.
    if (direction == kDataIn && n > 0 && DataMissing(data, n)) {
        return route.dataMissing;
    }
    // IDENTIFY data is checked only on a read. Any other direction passes a length of 0.
    if (opcode == kIdentifyDevice && !IdentifyDataPass(device, messages, data, direction == kDataIn ? n : 0,
                                                       IdentifyRule::SignatureRequired, false)) {
        return route.dataMissing;
    }
    return ResultPass;
}

} // namespace

namespace {

// The status line and, when sense follows, "Sense Information : " and the decoded sense.
void LogScsiStatus(DiskDevice& device, MessageList* messages, std::uint8_t scsiStatus,
                   const std::uint8_t* sense, int senseLength, int colour, bool withSense) {
    std::vector<std::string> lines;
    // The decoded status lines come first, then the sense lines when withSense is set, all in the
    // one colour.
    GetScsiStatusLines(scsiStatus, lines);
    device.AppendMessages(messages, lines, colour);
    if (withSense) {
        device.LogSenseData(sense, senseLength, lines, device.PreviousTaskFile, device.CurrentTaskFile);
        device.AppendMessages(messages, lines, colour);
    }
}

bool SenseFollows(std::uint8_t scsiStatus) {
    // CHECK CONDITION (0x02) and COMMAND TERMINATED (0x22) are the SCSI statuses whose sense is
    // decoded after a failure.
    return scsiStatus == kScsiStatusCheckCondition || scsiStatus == kScsiStatusCommandTerminated;
}

// The sense bytes to decode: the executor's count, never more than the request has room for.
int SenseBytes(std::uint8_t senseLength, std::size_t room) {
    // For example, a count of 40 with 32 bytes of room decodes 32.
    return static_cast<int>(std::min<std::size_t>(senseLength, room));
}

// The fields the buffered and the direct SCSI request share.
template <typename Request>
void FillSatRequest(Request& request, const SatCdb& cdb, int direction, std::uint32_t n, int timeout,
                    ULONG senseOffset) {
    // Length is the size of the pass-through structure alone, not of the wrapper holding the sense
    // and data buffers. For this reason the sense offset is passed in, measured from the wrapper's
    // start.
    request.Length = sizeof(Request);
    request.CdbLength = cdb.length;
    request.SenseInfoLength = ScsiSenseRoom;
    request.DataIn = direction == kDataOut  ? SCSI_IOCTL_DATA_OUT
                     : direction == kDataIn ? SCSI_IOCTL_DATA_IN
                                            : SCSI_IOCTL_DATA_UNSPECIFIED;
    request.DataTransferLength = n;
    request.TimeOutValue = static_cast<ULONG>(timeout);
    request.SenseInfoOffset = senseOffset;
    std::memcpy(request.Cdb, cdb.bytes.data(), cdb.length);
}

// What every SAT route writes after its call. No ATA registers come back, so the caller's blocks get
// the ones sent; then the call's error, or a bad SCSI status with the sense it carries. A route that
// shows the sense after a good status too passes senseOnGoodStatus.
void ReportSat(DiskDevice& self, MessageList* messages, std::uint8_t* previousOut, std::uint8_t* currentOut,
               const std::uint8_t* previous, const std::uint8_t* current, int is48, const CallOutcome& call,
               std::uint8_t scsiStatus, const std::uint8_t* sense, int senseBytes, bool senseOnGoodStatus) {
    // SAT returns no ATA registers, so the caller's blocks receive the blocks that were sent, and
    // those are also what the inbound line shows.
    self.CopyOutRegisters(previousOut, currentOut, previous, current);
    self.LogRegisters(previous, current, 1, messages, is48);
    // A failed call hides any status, and a bad status is logged in red. Sense is decoded only
    // when SenseFollows allows it.
    if (!call.ok) {
        AppendCallError(messages, call);
    } else if (scsiStatus != 0) {
        LogScsiStatus(self, messages, scsiStatus, sense, senseBytes, clRed, SenseFollows(scsiStatus));
    } else if (senseOnGoodStatus) {
        LogScsiStatus(self, messages, scsiStatus, sense, senseBytes, clWhite, true);
    }
}

} // namespace

std::uint8_t DiskDevice::ScsiPassThrough(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                         std::uint8_t* currentOut, const std::uint8_t* previous,
                                         const std::uint8_t* current, int direction, std::uint32_t length,
                                         int randomFill, int is48, int timeout, int randomSectorFill,
                                         std::uint8_t protocol, std::uint8_t senseLength) {
    const std::uint32_t n = DataBytes(direction, length);
    // Buffered data travels inside the request structure, so it cannot exceed
    // ScsiBufferedDataRoom.
    if (n > ScsiBufferedDataRoom) {
        AppendLine(messages, "Data length bigger than 16K", clRed);
        return kScsiTooLong;
    }
    if (direction == kDataIn && !AllocReadBuffer(n)) {
        return kAllocReadBuffer;
    }
    if (direction == kDataOut && !PrepareWriteBuffer(*this, n, randomFill, randomSectorFill)) {
        return kAllocWriteBuffer;
    }
    // Zeroed on every call, so the status and lengths left by an earlier command cannot be read as
    // this one's.
    std::memset(&ScsiRequest, 0, sizeof ScsiRequest);
    SCSI_PASS_THROUGH& spt = ScsiRequest.Spt;
    FillSatRequest(spt, BuildSatCdb(previous, current, direction, is48, protocol), direction, n, timeout,
                   offsetof(_SCSI_PASS_THROUGH_WITH_BUFFERS, SenseBuf));
    spt.DataBufferOffset = offsetof(_SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf);
    if (direction == kDataIn) {
        PutMarker(ScsiRequest.DataBuf, n);
    } else if (direction == kDataOut) {
        std::memcpy(ScsiRequest.DataBuf, WriteBuffer, n);
    }
    const std::uint8_t opcode = current[AtaCommand];

    LogRegisters(previous, current, 0, messages, is48);
    const CallOutcome call = CallDevice(device, IOCTL_SCSI_PASS_THROUGH, &ScsiRequest, sizeof ScsiRequest);
    // The status is read only from a completed call. Otherwise it is 0, and JudgeScsi has already
    // returned callFailed.
    const std::uint8_t scsiStatus = call.ok ? spt.ScsiStatus : 0;
    const std::uint8_t result =
        JudgeScsi(*this, messages, {kScsiCallFailed, kScsiStatusError, kScsiTimeout, kScsiDataMissing}, call,
                  scsiStatus, timeout, opcode, direction, ScsiRequest.DataBuf, n, spt.DataTransferLength);
    // Read data is copied whenever the call completed, even if the judgement failed, so the caller
    // can inspect partial data.
    if (call.ok && direction == kDataIn) {
        std::memcpy(ReadBuffer, ScsiRequest.DataBuf, n);
    }
    ReportSat(*this, messages, previousOut, currentOut, previous, current, is48, call, scsiStatus,
              ScsiRequest.SenseBuf, SenseBytes(senseLength, ScsiSenseRoom), false);
    return result;
}

std::uint8_t DiskDevice::ScsiPassThroughDirect(HANDLE device, MessageList* messages,
                                               std::uint8_t* previousOut, std::uint8_t* currentOut,
                                               const std::uint8_t* previous, const std::uint8_t* current,
                                               int direction, std::uint32_t length, int randomFill, int is48,
                                               int timeout, int randomSectorFill, std::uint8_t protocol,
                                               std::uint8_t senseLength) {
    std::uint32_t n = DataBytes(direction, length);
    std::uint8_t* data = nullptr;
    // Sets data to the buffer the driver reads from or writes into directly, or returns that
    // helper's failure code unchanged.
    const std::uint8_t prepared = PrepareDirectData(*this, direction, n, randomFill, randomSectorFill, data);
    if (prepared != ResultPass) {
        return prepared;
    }
    if (direction == kDataOut) {
        // Only a write is capped at ScsiBufferedDataRoom, and a read keeps its full count.
        n = std::min<std::uint32_t>(n, ScsiBufferedDataRoom);
    }
    std::memset(&ScsiDirectRequest, 0, sizeof ScsiDirectRequest);
    SCSI_PASS_THROUGH_DIRECT& sptd = ScsiDirectRequest.Sptd;
    FillSatRequest(sptd, BuildSatCdb(previous, current, direction, is48, protocol), direction, n, timeout,
                   offsetof(_SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf));
    // With nothing to transfer, no buffer pointer is passed.
    sptd.DataBuffer = n > 0 ? data : nullptr;
    const std::uint8_t opcode = current[AtaCommand];

    LogRegisters(previous, current, 0, messages, is48);
    const CallOutcome call =
        CallDevice(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &ScsiDirectRequest, sizeof ScsiDirectRequest);
    const std::uint8_t scsiStatus = call.ok ? sptd.ScsiStatus : 0;
    const std::uint8_t result =
        JudgeScsi(*this, messages,
                  {kScsiDirectCallFailed, kScsiDirectStatusError, kScsiDirectTimeout, kScsiDirectDataMissing},
                  call, scsiStatus, timeout, opcode, direction, data, n, sptd.DataTransferLength);
    ReportSat(*this, messages, previousOut, currentOut, previous, current, is48, call, scsiStatus,
              ScsiDirectRequest.SenseBuf, SenseBytes(senseLength, ScsiSenseRoom), true);
    return result;
}

// ---------------------------------------------------------------------------------------------
// SCSI miniport, "CMD_IDE ": ATA registers in the port driver's own header
// ---------------------------------------------------------------------------------------------
namespace {

// Lays out and sends the "CMD_IDE " request whose data area the caller has filled; a DMA piece's data
// come back into pieceBuffer, any other command's into the read buffer.
std::uint8_t SendCmdIde(DiskDevice& self, HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                        std::uint8_t* currentOut, std::uint8_t* pieceBuffer, const std::uint8_t* previous,
                        const std::uint8_t* current, int direction, std::uint32_t n, int is48, int timeout,
                        SCSI_ADDRESS* scsiAddress, int withCdb, int cdbLength, const std::uint8_t* cdb) {
    using namespace cmdide;
    // For example, a 512-byte read makes a 72 + 512 = 584-byte request. WorkBuffer must already be
    // at least that large.
    const std::size_t size = kData + n;
    std::uint8_t* request = self.WorkBuffer;
    PutSrbHeader(request, kSignature, kControlCode, timeout, size);
    Put16(request + kHeaderLength, kOwnHeader);
    // For example, a 48-bit read with a CDB sets 0x02 | 0x04 | 0x08 = 0x0E.
    std::uint16_t flags = direction == kDataIn ? kFlagIn : direction == kDataOut ? kFlagOut : 0;
    if (is48 == 1) {
        flags |= kFlag48;
    }
    const bool sendCdb = withCdb == 1 && cdb != nullptr && cdbLength > 0;
    if (sendCdb) {
        flags |= kFlagCdb;
    }
    Put16(request + kFlags, flags);
    if (scsiAddress != nullptr) {
        request[kPathId] = scsiAddress->PathId;
        request[kTargetId] = scsiAddress->TargetId;
        request[kLun] = scsiAddress->Lun;
    }
    if (sendCdb) {
        // A longer CDB is cut to the 16 bytes of room.
        const std::size_t cdbBytes = std::min<std::size_t>(static_cast<std::size_t>(cdbLength), kCdbRoom);
        request[kCdbLength] = static_cast<std::uint8_t>(cdbBytes);
        std::memcpy(request + kCdb, cdb, cdbBytes);
    }
    Put32(request + kDataLength, n);
    Put32(request + kDataOffset, static_cast<std::uint32_t>(kData - kHeaderLength));
    // The previous block is sent only for a 48-bit command, in the order SN, CL, CH, FR, SC.
    // SplitMiniportRegisters reads it back in that same order.
    std::memcpy(request + kRegisters, current, 7);
    if (is48 == 1) {
        request[kRegisters + 7] = previous[AtaSectorNumber];
        request[kRegisters + 8] = previous[AtaCylinderLow];
        request[kRegisters + 9] = previous[AtaCylinderHigh];
        request[kRegisters + 10] = previous[AtaFeature];
        request[kRegisters + 11] = previous[AtaSectorCount];
    }
    std::uint8_t* data = request + kData;
    if (direction == kDataIn) {
        PutMarker(data, n);
    }
    const std::uint8_t opcode = current[AtaCommand];

    self.LogRegisters(previous, current, 0, messages, is48);
    const CallOutcome call = CallDevice(device, IOCTL_SCSI_MINIPORT, request, size);
    // The register bytes are read back from the same place in the request, where the returned
    // registers are expected.
    const std::uint8_t* returned = request + kRegisters;
    const bool error = (returned[AtaStatus] & AtaStatusErr) != 0;
    std::uint8_t result = ResultPass;
    // The checks run in order: call failure or short return, timeout, ATA error bit, short
    // transfer, missing data, then IDENTIFY content. The first that fails sets the result. A
    // completed call must return exactly the request's size.
    if (!call.ok || call.returned != size) {
        result = kMiniportCallFailed;
    } else if (TimedOut(call, timeout)) {
        AppendLine(messages, "Timeout Spec. : " + std::to_string(timeout) + " Sec.", clWhite);
        AppendLine(messages, "DeviceIoControl Command Time : " + FixedSeconds(call.seconds) + " Sec.",
                   clWhite);
        result = kMiniportTimeout;
    } else if (error) {
        result = kMiniportAtaError;
    } else if (DataInCut(self, messages, direction, Get32(request + kDataLength), n)) {
        // The port driver's data length comes back as the bytes the drive sent.
        result = kMiniportDataMissing;
    } else if (direction == kDataIn && n > 0 && DataMissing(data, n)) {
        result = kMiniportDataMissing;
    } else if (opcode == kIdentifyDevice &&
               !IdentifyDataPass(self, messages, data, direction == kDataIn ? n : 0,
                                 IdentifyRule::SignatureRequired, error)) {
        result = kMiniportDataMissing;
    }
    if (call.ok && direction == kDataIn) {
        // A DMA piece's data go to the caller's piece buffer, and everything else goes to
        // ReadBuffer.
        std::memcpy(pieceBuffer != nullptr ? pieceBuffer : self.ReadBuffer, data, n);
    }
    // When IDENTIFY completes with the error bit set, the caller's blocks are left as they were
    // and no inbound register line is written.
    const bool identifyRefused = opcode == kIdentifyDevice && error;
    if (call.ok && !identifyRefused) {
        self.SplitMiniportRegisters(previousOut, currentOut, returned);
    }
    if (!(call.ok && identifyRefused)) {
        // The blocks as the caller now holds them; a block it did not give shows the split alone.
        std::uint8_t shownPrevious[AtaRegisterBlockSize] = {};
        std::uint8_t shownCurrent[AtaRegisterBlockSize] = {};
        if (previousOut != nullptr) {
            std::memcpy(shownPrevious, previousOut, AtaRegisterBlockSize);
        }
        if (currentOut != nullptr) {
            std::memcpy(shownCurrent, currentOut, AtaRegisterBlockSize);
        }
        // After a failed call the request was not answered, so the shown blocks are the caller's
        // own, without the split.
        if (call.ok) {
            self.SplitMiniportRegisters(shownPrevious, shownCurrent, returned);
        }
        self.LogRegisters(shownPrevious, shownCurrent, 1, messages, is48);
    }
    if (!call.ok) {
        AppendCallError(messages, call);
    }
    return result;
}

} // namespace

std::uint8_t DiskDevice::ScsiMiniport(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                      std::uint8_t* currentOut, const std::uint8_t* previous,
                                      const std::uint8_t* current, int direction, std::uint32_t length,
                                      int randomFill, int is48, int timeout, SCSI_ADDRESS* scsiAddress,
                                      int withCdb, int cdbLength, const std::uint8_t* cdb,
                                      int randomSectorFill) {
    const std::uint32_t n = DataBytes(direction, length);
    // The whole request, header plus data, is built in WorkBuffer, so it is sized before any other
    // buffer.
    if (!AllocWorkBuffer(static_cast<std::uint32_t>(cmdide::kData + n))) {
        return kAllocTempBuffer;
    }
    if (direction == kDataIn && !AllocReadBuffer(n)) {
        return kAllocReadBuffer;
    }
    if (direction == kDataOut) {
        if (!PrepareWriteBuffer(*this, n, randomFill, randomSectorFill)) {
            return kAllocWriteBuffer;
        }
        // Write data go straight into the request's data area, behind the 72-byte header.
        std::memcpy(WorkBuffer + cmdide::kData, WriteBuffer, n);
    }
    return SendCmdIde(*this, device, messages, previousOut, currentOut, nullptr, previous, current, direction,
                      n, is48, timeout, scsiAddress, withCdb, cdbLength, cdb);
}

std::uint8_t DiskDevice::ScsiMiniportDma(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                         std::uint8_t* currentOut, std::uint8_t* buffer,
                                         const std::uint8_t* previous, const std::uint8_t* current,
                                         int direction, std::uint32_t length, int randomFill, int is48,
                                         int timeout, SCSI_ADDRESS* scsiAddress, int withCdb, int cdbLength,
                                         const std::uint8_t* cdb, int randomSectorFill) {
    // The piece buffer both supplies write data and receives read data, so it is required. A read
    // therefore needs no ReadBuffer.
    if (buffer == nullptr) {
        return kAllocBuffer;
    }
    const std::uint32_t n = DataBytes(direction, length);
    if (!AllocWorkBuffer(static_cast<std::uint32_t>(cmdide::kData + n))) {
        return kAllocTempBuffer;
    }
    if (direction == kDataOut) {
        // The caller's buffer is filled with this piece's data first, then copied into the
        // request.
        FillPiece(*this, buffer, n, randomFill, randomSectorFill);
        std::memcpy(WorkBuffer + cmdide::kData, buffer, n);
    }
    return SendCmdIde(*this, device, messages, previousOut, currentOut, buffer, previous, current, direction,
                      n, is48, timeout, scsiAddress, withCdb, cdbLength, cdb);
}

// ---------------------------------------------------------------------------------------------
// SCSI miniport, "LSILOGIC": the SAT command block in the controller's pass-through frame
// ---------------------------------------------------------------------------------------------
std::uint8_t DiskDevice::LsiMiniport(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                     std::uint8_t* currentOut, const std::uint8_t* previous,
                                     const std::uint8_t* current, int direction, std::uint32_t length,
                                     int randomFill, int is48, int timeout, int randomSectorFill,
                                     std::uint8_t protocol, std::uint8_t senseLength,
                                     SCSI_ADDRESS* scsiAddress) {
    using namespace lsi;
    const std::uint32_t n = DataBytes(direction, length);
    // For example, a 512-byte transfer makes a 188 + 512 = 700-byte request.
    const std::size_t size = kData + n;
    if (!AllocWorkBuffer(static_cast<std::uint32_t>(size))) {
        return kAllocTempBuffer;
    }
    std::uint8_t* request = WorkBuffer;
    std::uint8_t* data = request + kData;
    // For a write, the data are placed straight into the frame's data area.
    const std::uint8_t prepared = PrepareCarriedData(*this, direction, data, n, randomFill, randomSectorFill);
    if (prepared != ResultPass) {
        return prepared;
    }
    PutSrbHeader(request, kSignature, kControlCode, timeout, size);
    const SatCdb cdb = BuildSatCdb(previous, current, direction, is48, protocol);
    request[kFrameCommand] = kScsiIo;
    // Tells the controller it may write up to kSenseRoom bytes of sense, which ends exactly at
    // kData.
    request[kSenseLength] = kSenseRoom;
    if (scsiAddress != nullptr) {
        request[kTarget] = scsiAddress->PortNumber;
        request[kLun] = scsiAddress->Lun;
    }
    request[kCdbLength] = cdb.length;
    request[kDirection] = direction == kDataIn ? kDirIn : direction == kDataOut ? kDirOut : 0;
    // The frame's timeout is 16 bits, so for example 70000 is sent as 65535.
    Put16(request + kTimeout, static_cast<std::uint16_t>(std::clamp(timeout, 0, 0xFFFF)));
    Put32(request + kDataLength, n);
    // The frame has four bytes for the sense buffer's address: its low half on a 64-bit build.
    Put32(request + kSenseAddress,
          static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(request + kSense)));
    std::memcpy(request + kCdb, cdb.bytes.data(), cdb.length);
    const std::uint8_t opcode = current[AtaCommand];

    LogRegisters(previous, current, 0, messages, is48);
    const CallOutcome call = CallDevice(device, IOCTL_SCSI_MINIPORT, request, size);
    // The controller writes the SCSI status back into the frame.
    const std::uint8_t scsiStatus = call.ok ? request[kScsiStatus] : 0;
    const std::uint8_t result =
        JudgeScsi(*this, messages,
                  {kMiniportCallFailed, kScsiDirectStatusError, kMiniportTimeout, kMiniportDataMissing}, call,
                  scsiStatus, timeout, opcode, direction, data, n, Get32(request + kDataLength));
    if (call.ok && direction == kDataIn) {
        std::memcpy(ReadBuffer, data, n);
    }
    ReportSat(*this, messages, previousOut, currentOut, previous, current, is48, call, scsiStatus,
              request + kSense, SenseBytes(senseLength, kSenseRoom), false);
    return result;
}
