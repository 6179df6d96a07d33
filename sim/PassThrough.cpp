/*
 * Serves Windows pass-through DeviceIoControl codes against a simulated Drive. HandlePassThrough
 * picks a Route from the code (and, for IOCTL_SCSI_MINIPORT, from the SRB signature), asks
 * AnswerFor whether the attachment takes it, and copies the input into a SystemBuffer as
 * METHOD_BUFFERED does. A handler for each form checks its header, builds an AtaRequest, runs it
 * through drive.Execute, and writes registers, status, sense and moved counts back into the
 * buffer. The SCSI forms and the second miniport frame go through RunSat, which reads the command
 * block as an ATA pass-through. Only a successful Completion is copied to the caller's output.
 */
#include "sim/PassThrough.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "sim/SatCommand.h"
#include "sim/ScsiSense.h"

namespace sim {

namespace {

// The two miniport frames below are read from the wire format on their own, apart from the disk
// library's writing of them (disk/device/DiskDeviceScsiRoutes.cpp), on purpose: two independent readings
// of one format, so that a wrong offset on either side fails the tests instead of agreeing with itself.

// "CMD_IDE " miniport request: fixed offsets, no pointer-sized field before them.
namespace cmdide {
constexpr std::size_t kRequestHeader = 28; // u16 length of the request header: 44
constexpr std::size_t kFlags = 30;         // u16
constexpr std::size_t kPathId = 32;
constexpr std::size_t kTargetId = 33;
constexpr std::size_t kLun = 34;
constexpr std::size_t kCdbLength = 35;
constexpr std::size_t kDataLength = 36;       // u32
constexpr std::size_t kDataOffset = 40;       // u32, counted from byte 28
constexpr std::size_t kCurrent = 44;          // FR SC SN CL CH DEV CMD; back: ERR SC SN CL CH DEV STS
constexpr std::size_t kPreviousLba = 51;      // SN CL CH
constexpr std::size_t kPreviousFeatures = 54; // FR SC
// The smallest frame SrbFits accepts, and the lowest byte at which the data may start.
constexpr std::size_t kMinimum = 72;
constexpr std::uint16_t kHeaderLength = 44;
// Compared with the SRB's ControlCode; any other value is refused as ERROR_INVALID_FUNCTION.
constexpr ULONG kControlCode = 0x4202C;
constexpr std::uint16_t kFlagOut = 0x01;
constexpr std::uint16_t kFlagIn = 0x02;
constexpr std::uint16_t kFlag48 = 0x04;
constexpr std::uint16_t kFlagCdb = 0x08;
} // namespace cmdide

// "LSILOGIC" firmware pass-through frame.
namespace lsi {
constexpr std::size_t kFrameCommand = 28;
constexpr std::size_t kSenseLength = 29;
constexpr std::size_t kScsiStatus = 31;
constexpr std::size_t kTarget = 32;
constexpr std::size_t kLun = 33;
constexpr std::size_t kCdbLength = 34;
constexpr std::size_t kDirection = 44;
constexpr std::size_t kDataLength = 48; // u32
constexpr std::size_t kCdb = 60;
constexpr std::size_t kSense = 156;
// The frame's sense room runs from byte 156 to byte 187, ending where the data start at kData.
constexpr std::size_t kSenseArea = 32;
// The data lie at a fixed place, and kData is also the smallest frame accepted.
constexpr std::size_t kData = 188;
constexpr std::uint8_t kScsiIo = 4;
constexpr std::uint8_t kDirIn = 0x10;
constexpr std::uint8_t kDirOut = 0x08;
constexpr ULONG kControlCode = 0;
} // namespace lsi

constexpr std::size_t kSrbHeader = sizeof(SRB_IO_CONTROL);
// Compared as eight raw bytes, with no terminator.
constexpr char kCmdIdeSignature[8] = {'C', 'M', 'D', '_', 'I', 'D', 'E', ' '};
constexpr char kLsiSignature[8] = {'L', 'S', 'I', 'L', 'O', 'G', 'I', 'C'};

// What the call ends with: an error for SetLastError, or the byte count it returns.
struct Completion {
    DWORD error = ERROR_SUCCESS;
    DWORD returned = 0;
};

// A refused call reports no bytes returned.
Completion Refused(DWORD error) {
    return {error, 0};
}

// The system buffer of a METHOD_BUFFERED request: the input copied in, as large as the larger of the two
// buffers, handed back to the output buffer when the request completes.
class SystemBuffer {
public:
    // Sized to the larger buffer and zero-filled: with 40 bytes in and 100 out, bytes 40 to 99
    // read as zeros.
    SystemBuffer(const void* in, DWORD inSize, DWORD outSize)
        : bytes_(std::max(inSize, outSize), 0), inSize_(inSize), outSize_(outSize) {
        if (inSize > 0) {
            std::memcpy(bytes_.data(), in, inSize);
        }
    }

    DWORD InSize() const { return inSize_; }
    DWORD OutSize() const { return outSize_; }

    template <class T>
    T Get(std::size_t offset) const {
        // memcpy reads at any offset regardless of alignment; callers keep offset + sizeof(T)
        // within the buffer.
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    template <class T>
    void Put(std::size_t offset, const T& value) {
        std::memcpy(bytes_.data() + offset, &value, sizeof(T));
    }
    std::uint8_t* At(std::size_t offset) { return bytes_.data() + offset; }
    std::span<std::uint8_t> Span(std::size_t offset, std::size_t length) { return {At(offset), length}; }

    // Whether [offset, offset + length) lies in what the caller sent (data out) or can take back (data in).
    bool FitsInput(std::uint64_t offset, std::uint64_t length) const { return offset + length <= inSize_; }
    bool FitsOutput(std::uint64_t offset, std::uint64_t length) const { return offset + length <= outSize_; }
    // Data going out must lie in the input, and data coming in must fit what the output can take
    // back. The sums are 64-bit, so a 32-bit offset plus a 32-bit length cannot wrap.
    bool Fits(DataDirection direction, std::uint64_t offset, std::uint64_t length) const {
        return direction == DataDirection::Out ? FitsInput(offset, length) : FitsOutput(offset, length);
    }

    void CopyOut(void* out, DWORD returned) const {
        if (returned > 0) {
            // Never copies more than the output holds.
            std::memcpy(out, bytes_.data(), std::min<std::size_t>(returned, outSize_));
        }
    }

private:
    std::vector<std::uint8_t> bytes_;
    DWORD inSize_;
    DWORD outSize_;
};

// Little-endian, whatever the host's byte order.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
void Put32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Both flags at once set *valid false; neither flag gives None.
DataDirection AtaFlagsDirection(USHORT flags, bool* valid) {
    const bool in = (flags & ATA_FLAGS_DATA_IN) != 0;
    const bool out = (flags & ATA_FLAGS_DATA_OUT) != 0;
    *valid = !(in && out);
    return in ? DataDirection::In : out ? DataDirection::Out : DataDirection::None;
}

// What a translating bridge answers to a SCSI command block.
struct ScsiAnswer {
    DWORD win32Error = ERROR_SUCCESS;
    std::uint8_t status = kScsiStatusGood;
    std::vector<std::uint8_t> sense{};
    std::uint32_t moved = 0;
};

// The call itself succeeds, and the failure travels in the SCSI status and sense.
ScsiAnswer CheckCondition(std::vector<std::uint8_t> sense, std::uint32_t moved = 0) {
    return {ERROR_SUCCESS, kScsiStatusCheckCondition, std::move(sense), moved};
}

ScsiAnswer RunSat(Drive& drive, bool translates, std::span<const std::uint8_t> cdb,
                  DataDirection hostDirection, AtaRequest request) {
    // A bridge that does not translate answers any command block with an invalid-opcode sense in
    // fixed format.
    if (!translates) {
        return CheckCondition(ScsiSense::Build(SenseFormat::Fixed, ScsiSense::kInvalidOpcode));
    }
    const SenseFormat format = drive.SatSenseFormat();
    const SatCommandParse parsed = SatCommand::Parse(cdb);
    if (!parsed.command) {
        return CheckCondition(ScsiSense::Build(format, parsed.refusal));
    }
    const SatCommand& sat = *parsed.command;
    const DataDirection direction = sat.Direction();
    // Only directions named on both sides can clash; None on either side is accepted.
    if (direction != DataDirection::None && hostDirection != DataDirection::None &&
        hostDirection != direction) {
        return CheckCondition(ScsiSense::Build(format, ScsiSense::kInvalidFieldInCdb));
    }
    // The transfer length comes from the request, whatever the command block's count field says.
    if (direction == DataDirection::None || hostDirection == DataDirection::None) {
        // With no data phase on either side, no buffer reaches the drive.
        request.data = {};
    }
    request.direction = direction;
    request.previous = sat.previous;
    request.current = sat.current;
    request.ext48 = sat.ext48;
    // The route sees command-block bytes 1 and 2 as its flags, with byte 1 in the low half.
    request.routeFlags = std::uint32_t{cdb[1]} | std::uint32_t{cdb[2]} << 8;
    const AtaOutcome outcome = drive.Execute(request);
    // A Windows-level error ends the call; any other outcome becomes SCSI status and sense.
    if (outcome.win32Error != ERROR_SUCCESS) {
        return {outcome.win32Error};
    }
    if (outcome.sense) {
        return CheckCondition(ScsiSense::Build(format, *outcome.sense));
    }
    // A failed command reports the ATA registers in the sense, together with the bytes moved
    // before it failed.
    if (outcome.Failed()) {
        return CheckCondition(
            ScsiSense::BuildWithAtaRegisters(format, ScsiSense::ForAtaError(outcome), outcome, sat.ext48),
            outcome.bytesMoved);
    }
    // A command block that asks for a check condition gets the registers back in sense even on
    // success.
    if (sat.checkCondition) {
        return CheckCondition(
            ScsiSense::BuildWithAtaRegisters(format, ScsiSense::kAtaInformationAvailable, outcome, sat.ext48),
            outcome.bytesMoved);
    }
    return {ERROR_SUCCESS, kScsiStatusGood, {}, outcome.bytesMoved};
}

// Returned sense goes into the caller's sense area, cut to its size; the count written is returned.
std::size_t PutSense(std::uint8_t* area, std::size_t areaSize, const std::vector<std::uint8_t>& sense) {
    const std::size_t n = std::min(areaSize, sense.size());
    std::copy_n(sense.begin(), n, area);
    return n;
}

Completion IdeRequest(Drive& drive, SystemBuffer& b) {
    // The task file sits at byte 0 and the data right after this header.
    constexpr std::size_t kHeader = offsetof(ATA_PASS_THROUGH_IDE, DataBuffer);
    if (b.InSize() < kHeader || b.OutSize() < kHeader) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    const auto size = b.Get<ULONG>(offsetof(ATA_PASS_THROUGH_IDE, DataBufferSize));
    // The direction is left Unspecified, so the data area must fit the output whichever way the
    // data go.
    if (!b.FitsOutput(kHeader, size)) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    AtaRequest request;
    request.route = Route::Ide;
    request.current = TaskFile::FromBytes(b.At(0));
    request.direction = DataDirection::Unspecified;
    request.data = b.Span(kHeader, size);
    const AtaOutcome outcome = drive.Execute(request);
    if (outcome.win32Error != ERROR_SUCCESS) {
        return Refused(outcome.win32Error);
    }
    // The outgoing registers overwrite the request's registers at byte 0.
    outcome.current.ToBytes(b.At(0));
    // The data size comes back as the count the drive moved, and the call returns that much data.
    const ULONG moved = std::min<ULONG>(outcome.bytesMoved, size);
    b.Put(offsetof(ATA_PASS_THROUGH_IDE, DataBufferSize), moved);
    // With a 512-byte data area fully moved, the call returns kHeader + 512; a short move returns
    // less.
    return {ERROR_SUCCESS, static_cast<DWORD>(kHeader + moved)};
}

template <class Header>
bool FillAtaRequest(const Header& h, AtaRequest& request) {
    bool valid = true;
    request.direction = AtaFlagsDirection(h.AtaFlags, &valid);
    request.ext48 = (h.AtaFlags & ATA_FLAGS_48BIT_COMMAND) != 0;
    // The previous task file is read only for a 48-bit command.
    if (request.ext48) {
        request.previous = TaskFile::FromBytes(h.PreviousTaskFile);
    }
    request.current = TaskFile::FromBytes(h.CurrentTaskFile);
    request.routeFlags = h.AtaFlags;
    request.pathId = h.PathId;
    request.targetId = h.TargetId;
    request.lun = h.Lun;
    request.timeoutSeconds = h.TimeOutValue;
    return valid;
}

template <class Header>
void PutAtaRegisters(Header& h, const AtaRequest& request, const AtaOutcome& outcome) {
    if (request.ext48) {
        outcome.previous.ToBytes(h.PreviousTaskFile);
    }
    outcome.current.ToBytes(h.CurrentTaskFile);
}

// The two ATA pass-through forms differ only in where the data lie and what comes back.
template <class Header>
Completion AtaRequestOf(Drive& drive, SystemBuffer& b, Route route) {
    constexpr std::size_t kHeader = sizeof(Header);
    constexpr bool kDirect = std::is_same_v<Header, ATA_PASS_THROUGH_DIRECT>;
    if (b.InSize() < kHeader || b.OutSize() < kHeader) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    auto h = b.template Get<Header>(0);
    AtaRequest request;
    request.route = route;
    // Length must equal the size of this form's header; a mismatch, or both data flags at once, is
    // refused.
    if (h.Length != kHeader || !FillAtaRequest(h, request)) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    // With no data flag, the transfer length is ignored.
    const std::uint64_t length = request.direction == DataDirection::None ? 0 : h.DataTransferLength;
    if (length > 0) {
        if constexpr (kDirect) {
            // The direct form's buffer pointer is used as given; only null is refused.
            if (h.DataBuffer == nullptr) {
                return Refused(ERROR_INVALID_PARAMETER);
            }
            request.data = {static_cast<std::uint8_t*>(h.DataBuffer), length};
        } else {
            // The buffered form's data must start past the header and lie in the input for a write
            // or in the output for a read.
            if (h.DataBufferOffset < kHeader || !b.Fits(request.direction, h.DataBufferOffset, length)) {
                return Refused(ERROR_INVALID_PARAMETER);
            }
            request.data = b.Span(h.DataBufferOffset, length);
        }
    }
    const AtaOutcome outcome = drive.Execute(request);
    if (outcome.win32Error != ERROR_SUCCESS) {
        return Refused(outcome.win32Error);
    }
    PutAtaRegisters(h, request, outcome);
    // DataTransferLength comes back as the count the drive moved.
    const std::uint64_t moved = std::min<std::uint64_t>(outcome.bytesMoved, length);
    if (length > 0) {
        h.DataTransferLength = static_cast<ULONG>(moved);
    }
    b.Put(0, h);
    if constexpr (kDirect) {
        // The direct form returns only the header, since its data went straight to the caller's
        // buffer.
        return {ERROR_SUCCESS, static_cast<DWORD>(kHeader)};
    } else {
        // Header, filler up to the data area, and the data moved.
        const std::uint64_t start =
            h.DataBufferOffset >= kHeader && h.DataBufferOffset <= b.OutSize() ? h.DataBufferOffset : kHeader;
        // With data at byte 200, 512 bytes moved and 1000 bytes of output, the call returns 712.
        // An offset past the output falls back to the header size.
        return {ERROR_SUCCESS, static_cast<DWORD>(std::min<std::uint64_t>(start + moved, b.OutSize()))};
    }
}

// SCSI_IOCTL_DATA_UNSPECIFIED, like any other value, carries no data.
DataDirection ScsiDirection(UCHAR dataIn) {
    switch (dataIn) {
        case SCSI_IOCTL_DATA_IN:
            return DataDirection::In;
        case SCSI_IOCTL_DATA_OUT:
            return DataDirection::Out;
        default:
            return DataDirection::None;
    }
}

// The two SCSI pass-through forms differ only in where the data lie.
template <class Header>
Completion ScsiRequest(Drive& drive, bool translates, SystemBuffer& b, Route route) {
    constexpr std::size_t kHeader = sizeof(Header);
    constexpr bool kDirect = std::is_same_v<Header, SCSI_PASS_THROUGH_DIRECT>;
    if (b.InSize() < kHeader || b.OutSize() < kHeader) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    auto h = b.template Get<Header>(0);
    // The command-block length must run from 1 up to the size of the Cdb array, and DataIn must be
    // a known value.
    if (h.Length != kHeader || h.CdbLength == 0 || h.CdbLength > sizeof(h.Cdb) ||
        h.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    // A sense area must lie past the header and inside the output.
    if (h.SenseInfoLength > 0 &&
        (h.SenseInfoOffset < kHeader || !b.FitsOutput(h.SenseInfoOffset, h.SenseInfoLength))) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    const DataDirection direction = ScsiDirection(h.DataIn);
    const std::uint64_t length = direction == DataDirection::None ? 0 : h.DataTransferLength;
    AtaRequest request;
    request.route = route;
    request.pathId = h.PathId;
    request.targetId = h.TargetId;
    request.lun = h.Lun;
    request.timeoutSeconds = h.TimeOutValue;
    std::uint64_t dataEnd = 0;
    if (length > 0) {
        if constexpr (kDirect) {
            if (h.DataBuffer == nullptr) {
                return Refused(ERROR_INVALID_PARAMETER);
            }
            request.data = {static_cast<std::uint8_t*>(h.DataBuffer), length};
        } else {
            if (h.DataBufferOffset < kHeader || !b.Fits(direction, h.DataBufferOffset, length)) {
                return Refused(ERROR_INVALID_PARAMETER);
            }
            request.data = b.Span(h.DataBufferOffset, length);
        }
    }
    // Only the first CdbLength bytes of Cdb are passed on.
    const ScsiAnswer answer = RunSat(drive, translates, {h.Cdb, h.CdbLength}, direction, request);
    if (answer.win32Error != ERROR_SUCCESS) {
        return Refused(answer.win32Error);
    }
    // Taken before SenseInfoLength is overwritten with the count actually written.
    const std::uint64_t senseEnd =
        h.SenseInfoLength > 0 ? std::uint64_t{h.SenseInfoOffset} + h.SenseInfoLength : 0;
    h.ScsiStatus = answer.status;
    // Reports how many sense bytes went in, or 0 when there was no sense area.
    h.SenseInfoLength = static_cast<UCHAR>(
        h.SenseInfoLength > 0 ? PutSense(b.At(h.SenseInfoOffset), h.SenseInfoLength, answer.sense) : 0);
    if (length > 0) {
        // What moved, as the request's length minus the residual.
        h.DataTransferLength = static_cast<ULONG>(std::min<std::uint64_t>(answer.moved, length));
        if constexpr (!kDirect) {
            // Direct data do not extend the return, since they lie outside the buffer.
            dataEnd = h.DataBufferOffset + std::uint64_t{h.DataTransferLength};
        }
    }
    b.Put(0, h);
    // The return covers whatever was written furthest. With data at 200 moving 256 bytes and sense
    // at 500 taking 32, it is 532 when the output is that large.
    const std::uint64_t end = std::max({std::uint64_t{kHeader}, dataEnd, senseEnd});
    return {ERROR_SUCCESS, static_cast<DWORD>(std::min<std::uint64_t>(end, b.OutSize()))};
}

// Both miniport frames: SRB_IO_CONTROL, then Length bytes of the miniport's own request.
bool SrbFits(SystemBuffer& b, std::size_t minimum) {
    // Both buffers must hold the minimum, the header length must match, Length must reach the
    // minimum, and the whole frame must fit in both the input and the output.
    if (b.InSize() < minimum || b.OutSize() < minimum) {
        return false;
    }
    const auto srb = b.Get<SRB_IO_CONTROL>(0);
    return srb.HeaderLength == kSrbHeader && kSrbHeader + std::uint64_t{srb.Length} >= minimum &&
           b.FitsInput(0, kSrbHeader + std::uint64_t{srb.Length}) &&
           b.FitsOutput(0, kSrbHeader + std::uint64_t{srb.Length});
}

Completion CmdIdeRequest(Drive& drive, SystemBuffer& b) {
    using namespace cmdide;
    if (!SrbFits(b, kMinimum)) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    auto srb = b.Get<SRB_IO_CONTROL>(0);
    if (srb.ControlCode != kControlCode) {
        return Refused(ERROR_INVALID_FUNCTION);
    }
    // Where the frame ends; a served request returns this whole frame.
    const std::uint64_t end = kSrbHeader + std::uint64_t{srb.Length};
    const std::uint16_t flags = Get16(b.At(kFlags));
    const std::uint64_t length = Get32(b.At(kDataLength));
    // The data offset counts from the end of the SRB header.
    const std::uint64_t dataAt = kSrbHeader + std::uint64_t{Get32(b.At(kDataOffset))};
    const bool in = (flags & kFlagIn) != 0;
    const bool out = (flags & kFlagOut) != 0;
    // Only task-file requests are served: a command-block flag, a nonzero command-block length, or
    // both directions at once is refused.
    if (Get16(b.At(kRequestHeader)) != kHeaderLength || (in && out) || (flags & kFlagCdb) != 0 ||
        b.At(kCdbLength)[0] != 0) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    AtaRequest request;
    request.route = Route::CmdIde;
    request.direction = in ? DataDirection::In : out ? DataDirection::Out : DataDirection::None;
    if (request.direction != DataDirection::None && length > 0) {
        // Data must start at or past kMinimum and end inside the frame.
        if (dataAt < kMinimum || dataAt + length > end) {
            return Refused(ERROR_INVALID_PARAMETER);
        }
        request.data = b.Span(dataAt, length);
    }
    request.ext48 = (flags & kFlag48) != 0;
    request.current = TaskFile::FromBytes(b.At(kCurrent));
    // The eighth byte read from kCurrent is the first byte of the previous LBA, so it is cleared
    // here.
    request.current.reserved = 0;
    if (request.ext48) {
        const std::uint8_t* lba = b.At(kPreviousLba);
        const std::uint8_t* fr = b.At(kPreviousFeatures);
        // The 48-bit previous registers sit in two places: the LBA bytes at kPreviousLba, and the
        // features and count at kPreviousFeatures.
        request.previous = TaskFile{fr[0], fr[1], lba[0], lba[1], lba[2], 0, 0, 0};
    }
    request.routeFlags = flags;
    request.pathId = b.At(kPathId)[0];
    request.targetId = b.At(kTargetId)[0];
    request.lun = b.At(kLun)[0];
    request.timeoutSeconds = srb.Timeout;
    const AtaOutcome outcome = drive.Execute(request);
    if (outcome.win32Error != ERROR_SUCCESS) {
        return Refused(outcome.win32Error);
    }
    const std::array<std::uint8_t, 8> current = outcome.current.Bytes();
    // Only seven bytes are copied back, so the previous LBA at byte 51 is not overwritten.
    std::copy_n(current.begin(), 7, b.At(kCurrent));
    if (request.ext48) {
        std::uint8_t* lba = b.At(kPreviousLba);
        std::uint8_t* fr = b.At(kPreviousFeatures);
        lba[0] = outcome.previous.lbaLow;
        lba[1] = outcome.previous.lbaMid;
        lba[2] = outcome.previous.lbaHigh;
        // On the way back, the features slot carries the previous error value.
        fr[0] = outcome.previous.error();
        fr[1] = outcome.previous.count;
    }
    // The data length comes back as the count the drive moved.
    if (!request.data.empty()) {
        Put32(b.At(kDataLength),
              std::min<std::uint32_t>(outcome.bytesMoved, static_cast<std::uint32_t>(length)));
    }
    // ReturnCode 0 reports success in the SRB header.
    srb.ReturnCode = 0;
    b.Put(0, srb);
    return {ERROR_SUCCESS, static_cast<DWORD>(end)};
}

Completion LsiRequest(Drive& drive, SystemBuffer& b) {
    using namespace lsi;
    // The frame must reach at least kData, where its data begin.
    if (!SrbFits(b, kData)) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    auto srb = b.Get<SRB_IO_CONTROL>(0);
    if (srb.ControlCode != kControlCode) {
        return Refused(ERROR_INVALID_FUNCTION);
    }
    const std::uint64_t end = kSrbHeader + std::uint64_t{srb.Length};
    const std::uint8_t directionFlags = b.At(kDirection)[0];
    const std::uint8_t cdbLength = b.At(kCdbLength)[0];
    const std::uint64_t length = Get32(b.At(kDataLength));
    const bool in = (directionFlags & kDirIn) != 0;
    const bool out = (directionFlags & kDirOut) != 0;
    // Only a SCSI I/O frame with a command block of 1 to 16 bytes is served, and never with both
    // directions set.
    if (b.At(kFrameCommand)[0] != kScsiIo || (in && out) || cdbLength == 0 || cdbLength > 16) {
        return Refused(ERROR_INVALID_PARAMETER);
    }
    const DataDirection direction = in ? DataDirection::In : out ? DataDirection::Out : DataDirection::None;
    AtaRequest request;
    request.route = Route::Lsi;
    if (direction != DataDirection::None && length > 0) {
        // The data begin at kData and must end inside the frame.
        if (kData + length > end) {
            return Refused(ERROR_INVALID_PARAMETER);
        }
        request.data = b.Span(kData, length);
    }
    request.targetId = b.At(kTarget)[0];
    request.lun = b.At(kLun)[0];
    request.timeoutSeconds = srb.Timeout;
    const std::vector<std::uint8_t> cdb(b.At(kCdb), b.At(kCdb) + cdbLength);
    // This frame always translates; with no data, its direction is passed as None so it cannot
    // clash with the command block.
    const ScsiAnswer answer =
        RunSat(drive, true, cdb, request.data.empty() ? DataDirection::None : direction, request);
    if (answer.win32Error != ERROR_SUCCESS) {
        return Refused(answer.win32Error);
    }
    b.At(kScsiStatus)[0] = answer.status;
    // The frame's sense address is the caller's pointer, never followed: the sense goes into the frame.
    const std::size_t senseRoom = std::min<std::size_t>(b.At(kSenseLength)[0], kSenseArea);
    // The sense area is zeroed and refilled only when there is sense; otherwise it keeps what the
    // caller sent.
    if (!answer.sense.empty()) {
        std::fill_n(b.At(kSense), kSenseArea, 0);
        PutSense(b.At(kSense), senseRoom, answer.sense);
    }
    // The frame's data length comes back as the count the drive moved.
    if (!request.data.empty()) {
        Put32(b.At(kDataLength), std::min<std::uint32_t>(answer.moved, static_cast<std::uint32_t>(length)));
    }
    srb.ReturnCode = 0;
    b.Put(0, srb);
    return {ERROR_SUCCESS, static_cast<DWORD>(end)};
}

// The miniport code is told apart by its SRB signature, and an unknown signature has no route.
std::optional<Route> RouteOf(DWORD code, const void* in, DWORD inSize) {
    switch (code) {
        case IOCTL_IDE_PASS_THROUGH:
            return Route::Ide;
        case IOCTL_ATA_PASS_THROUGH:
            return Route::Ata;
        case IOCTL_ATA_PASS_THROUGH_DIRECT:
            return Route::AtaDirect;
        case IOCTL_SCSI_PASS_THROUGH:
            return Route::Scsi;
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
            return Route::ScsiDirect;
        default:
            break;
    }
    if (code != IOCTL_SCSI_MINIPORT || inSize < kSrbHeader) {
        return std::nullopt;
    }
    const auto* signature = static_cast<const std::uint8_t*>(in) + offsetof(SRB_IO_CONTROL, Signature);
    if (std::memcmp(signature, kCmdIdeSignature, sizeof(kCmdIdeSignature)) == 0) {
        return Route::CmdIde;
    }
    if (std::memcmp(signature, kLsiSignature, sizeof(kLsiSignature)) == 0) {
        return Route::Lsi;
    }
    return std::nullopt;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

// IOCTL_SCSI_MINIPORT counts whatever its signature; HandlePassThrough sorts it out later.
bool IsPassThroughCode(DWORD code) {
    switch (code) {
        case IOCTL_IDE_PASS_THROUGH:
        case IOCTL_ATA_PASS_THROUGH:
        case IOCTL_ATA_PASS_THROUGH_DIRECT:
        case IOCTL_SCSI_PASS_THROUGH:
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        case IOCTL_SCSI_MINIPORT:
            return true;
        default:
            return false;
    }
}

BOOL HandlePassThrough(Drive& drive, Attachment attachment, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                       DWORD outSize, LPDWORD bytesReturned) {
    // Cleared first so that every failure reports 0 bytes.
    if (bytesReturned) {
        *bytesReturned = 0;
    }
    // A buffer of nonzero size with a null pointer fails as ERROR_NOACCESS.
    if ((inSize > 0 && in == nullptr) || (outSize > 0 && out == nullptr)) {
        return Fail(ERROR_NOACCESS);
    }
    // A miniport request too short to hold an SRB header is a bad parameter rather than an unknown
    // function.
    if (code == IOCTL_SCSI_MINIPORT && inSize < kSrbHeader) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::optional<Route> route = RouteOf(code, in, inSize);
    if (!route) {
        return Fail(ERROR_INVALID_FUNCTION);
    }
    // Any answer other than InvalidFunction is dispatched, and only Serve lets the SCSI forms
    // translate; other answers get an invalid-opcode sense from RunSat.
    const RouteAnswer answer = AnswerFor(attachment, *route);
    if (answer == RouteAnswer::InvalidFunction) {
        return Fail(ERROR_INVALID_FUNCTION);
    }
    // The caller's output stays untouched unless the request succeeds.
    SystemBuffer buffer(in, inSize, outSize);
    const bool translates = answer == RouteAnswer::Serve;
    Completion completion;
    switch (*route) {
        case Route::Ide:
            completion = IdeRequest(drive, buffer);
            break;
        case Route::Ata:
            completion = AtaRequestOf<ATA_PASS_THROUGH_EX>(drive, buffer, Route::Ata);
            break;
        case Route::AtaDirect:
            completion = AtaRequestOf<ATA_PASS_THROUGH_DIRECT>(drive, buffer, Route::AtaDirect);
            break;
        case Route::Scsi:
            completion = ScsiRequest<SCSI_PASS_THROUGH>(drive, translates, buffer, Route::Scsi);
            break;
        case Route::ScsiDirect:
            completion = ScsiRequest<SCSI_PASS_THROUGH_DIRECT>(drive, translates, buffer, Route::ScsiDirect);
            break;
        case Route::CmdIde:
            completion = CmdIdeRequest(drive, buffer);
            break;
        case Route::Lsi:
            completion = LsiRequest(drive, buffer);
            break;
    }
    if (completion.error != ERROR_SUCCESS) {
        return Fail(completion.error);
    }
    // Only the returned count goes back, cut to the output size.
    buffer.CopyOut(out, completion.returned);
    if (bytesReturned) {
        *bytesReturned = completion.returned;
    }
    return TRUE;
}

} // namespace sim
