/*
 * Helpers shared by the pass-through transports of DiskDevice. They build a request's data area,
 * marking data-in areas and filling or copying data-out areas from the device's buffers. They make
 * one timed DeviceIoControl call and then judge the returned bytes: the marker test, the short
 * data-in check, the ATA error bit and the IDENTIFY DEVICE checksum rule. Every failure is
 * reported as one of the route rows declared in the header.
 */
#include "disk/device/TransportSupport.h"

#include <algorithm>
#include <cstring>

#include "disk/ByteHelpers.h"

namespace transport {

namespace {

// Only the first kMarkerBytes bytes of a data-in area get this byte; the rest is left as the
// buffer had it.
constexpr std::uint8_t kMarker = 0xCF;
constexpr std::uint32_t kMarkerBytes = 4;
constexpr std::uint8_t kIntegritySignature = 0xA5;
constexpr std::uint32_t kIdentifyBytes = 512;

} // namespace

std::uint32_t DataBytes(int direction, std::uint32_t length) {
    return direction == kDataIn || direction == kDataOut ? length : 0;
}

void PutMarker(std::uint8_t* data, std::uint32_t length) {
    std::memset(data, kMarker, std::min(length, kMarkerBytes));
}

bool DataMissing(const std::uint8_t* data, std::uint32_t length) {
    const std::uint32_t marked = std::min(length, kMarkerBytes);
    for (std::uint32_t i = 0; i < marked; ++i) {
        if (data[i] != kMarker) {
            return false;
        }
    }
    // With length 2, marked is 2 and the zero test covers 0 bytes, so two untouched marker bytes
    // alone mean nothing came back.
    return IsAnyByteSet(data + marked, static_cast<int>(length - marked)) == 0;
}

bool DataInCut(DiskDevice& device, MessageList* messages, int direction, std::uint32_t reported,
               std::uint32_t asked) {
    // Only data-in commands with a nonzero request are checked. An exact count passes, and so does
    // any count for data out or no data.
    if (direction != kDataIn || asked == 0 || reported == asked) {
        return false;
    }
    // For asked 512 and reported 0 the line reads "Data In Length Error ! (Received = 0, Expected
    // = 512)".
    device.ShortTransferLine = "Data In Length Error ! (Received = " + std::to_string(reported) +
                               ", Expected = " + std::to_string(asked) + ")";
    AppendLine(messages, device.ShortTransferLine, clRed);
    return true;
}

CallOutcome CallDevice(HANDLE device, DWORD code, void* request, std::size_t size) {
    CallOutcome outcome;
    HiTimer timer;
    timer.Start();
    try {
        // The same request pointer and size go in as both input and output, so the driver's reply
        // overwrites the request in place.
        outcome.ok = DeviceIoControl(device, code, request, static_cast<DWORD>(size), request,
                                     static_cast<DWORD>(size), &outcome.returned, nullptr) != FALSE;
        outcome.error = outcome.ok ? ERROR_SUCCESS : GetLastError();
    } catch (...) {
        outcome.ok = false;
        outcome.error = GetLastError();
    }
    // The elapsed time is read before Stop, so it is the interval of this single call less the
    // timer's measured overhead.
    outcome.seconds = timer.GetElapsedSeconds();
    timer.Stop();
    return outcome;
}

bool TimedOut(const CallOutcome& call, int timeout) {
    // The comparison is strict: with a timeout of 10, a call of exactly 10.0 seconds has not timed
    // out.
    return call.seconds > static_cast<double>(timeout);
}

void AppendCallError(MessageList* messages, const CallOutcome& call) {
    AppendLine(messages, SystemErrorText(call.error), clRed);
}

bool AtaErrorReported(const std::uint8_t* returned) {
    return (returned[AtaStatus] & AtaStatusErr) != 0;
}

bool PrepareWriteBuffer(DiskDevice& device, std::uint32_t length, int randomFill, int randomSectorFill) {
    if (!device.AllocWriteBuffer(length)) {
        return false;
    }
    // Random fill wins when both flags are 1. With neither flag, the buffer keeps whatever it
    // already held.
    if (randomFill == 1) {
        device.FillWriteBufferRandom();
    } else if (randomSectorFill == 1) {
        device.FillWriteBufferRandomSector();
    }
    return true;
}

void FillPiece(DiskDevice& device, std::uint8_t* buffer, std::uint32_t length, int randomFill,
               int randomSectorFill) {
    if (randomFill == 1) {
        device.FillRandom(buffer, length);
    } else if (randomSectorFill == 1) {
        device.FillRandomSector(buffer, length);
    }
}

// A direction other than data in or data out leaves the area untouched and passes.
std::uint8_t PrepareCarriedData(DiskDevice& device, int direction, std::uint8_t* area, std::uint32_t length,
                                int randomFill, int randomSectorFill) {
    if (direction == kDataIn) {
        if (!device.AllocReadBuffer(length)) {
            return kAllocReadBuffer;
        }
        PutMarker(area, length);
    } else if (direction == kDataOut) {
        if (!PrepareWriteBuffer(device, length, randomFill, randomSectorFill)) {
            return kAllocWriteBuffer;
        }
        // Copies length bytes, the size the write buffer was just given, into the request's own
        // data area.
        std::memcpy(area, device.WriteBuffer, length);
    }
    return ResultPass;
}

std::uint8_t PrepareDirectData(DiskDevice& device, int direction, std::uint32_t length, int randomFill,
                               int randomSectorFill, std::uint8_t*& data) {
    // Cleared first so that a failed allocation or a no-data command leaves the caller without a
    // pointer.
    data = nullptr;
    if (direction == kDataIn) {
        if (!device.AllocReadBuffer(length)) {
            return kAllocReadBuffer;
        }
        data = device.ReadBuffer;
        // Only data in is marked; a data-out buffer goes to the drive as it was filled.
        PutMarker(data, length);
    } else if (direction == kDataOut) {
        if (!PrepareWriteBuffer(device, length, randomFill, randomSectorFill)) {
            return kAllocWriteBuffer;
        }
        data = device.WriteBuffer;
    }
    return ResultPass;
}

bool IdentifyDataPass(DiskDevice& device, MessageList* messages, const std::uint8_t* data,
                      std::uint32_t length, IdentifyRule rule, bool errorReported) {
    // A shorter reply fails before byte 510 is read, so the index never runs past the data.
    if (length < kIdentifyBytes) {
        return false;
    }
    if (data[510] == kIntegritySignature) {
        return device.IdentifyCheckSum(messages, data, static_cast<int>(length)) == 0;
    }
    // Without the signature byte, a required-signature rule always fails, and an optional one
    // fails whenever the drive reported an error.
    return rule == IdentifyRule::SignatureOptional && !errorReported;
}

} // namespace transport
