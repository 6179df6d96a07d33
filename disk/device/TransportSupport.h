// What the pass-through transports of DiskDevice share: the rows they return, the data-in marker,
// one timed DeviceIoControl call, and the checks on returned data. Internal to the disk library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/device/DiskDevice.h"

namespace transport {

// Row numbers of the routes (texts in the error-message table).
constexpr std::uint8_t kAllocReadBuffer = 15;
constexpr std::uint8_t kAllocWriteBuffer = 16;
constexpr std::uint8_t kIdeTooLong = 29;
constexpr std::uint8_t kIdeCallFailed = 30;
constexpr std::uint8_t kIdeAtaError = 31;
constexpr std::uint8_t kIdeDataMissing = 32;
constexpr std::uint8_t kIdeNoDataOut = 33;
constexpr std::uint8_t kAtaCallFailed = 34;
constexpr std::uint8_t kAtaAtaError = 35;
constexpr std::uint8_t kAtaDataMissing = 36;
constexpr std::uint8_t kAtaTimeout = 38;
constexpr std::uint8_t kAtaDirectCallFailed = 39;
constexpr std::uint8_t kAtaDirectAtaError = 40;
constexpr std::uint8_t kAtaDirectDataMissing = 41;
constexpr std::uint8_t kAtaDirectTimeout = 43;
constexpr std::uint8_t kMiniportCallFailed = 98;
constexpr std::uint8_t kMiniportAtaError = 99;
constexpr std::uint8_t kMiniportDataMissing = 100;
constexpr std::uint8_t kMiniportTimeout = 102;
constexpr std::uint8_t kAllocBuffer = 105;
constexpr std::uint8_t kAllocTempBuffer = 137;
constexpr std::uint8_t kScsiCallFailed = 153;
constexpr std::uint8_t kScsiDataMissing = 155;
constexpr std::uint8_t kScsiTimeout = 157;
constexpr std::uint8_t kScsiStatusError = 158;
constexpr std::uint8_t kScsiTooLong = 162;
constexpr std::uint8_t kScsiDirectCallFailed = 165;
constexpr std::uint8_t kScsiDirectDataMissing = 167;
constexpr std::uint8_t kScsiDirectTimeout = 169;
constexpr std::uint8_t kScsiDirectStatusError = 170;

constexpr int kDataOut = 0;
constexpr int kDataIn = 1;

constexpr std::uint8_t kIdentifyDevice = 0xEC;

// The bytes the request moves: none unless the command has data.
std::uint32_t DataBytes(int direction, std::uint32_t length);

// A data-in command's data area starts with a marker; still there, with zeros behind it, the drive
// sent nothing.
void PutMarker(std::uint8_t* data, std::uint32_t length);
bool DataMissing(const std::uint8_t* data, std::uint32_t length);

// Whether a data-in command's reply falls short of the bytes asked for, by the count its route reports
// (or the count claims more than was asked): such a reply is never taken as the drive's answer, and the
// red line "Data In Length Error ! (Received = r, Expected = n)" says so (and is kept as the device's
// ShortTransferLine).
bool DataInCut(DiskDevice& device, MessageList* messages, int direction, std::uint32_t reported,
               std::uint32_t asked);

// What one DeviceIoControl call came back with. The last error is taken right after the call.
struct CallOutcome {
    bool ok = false;
    DWORD error = ERROR_SUCCESS;
    DWORD returned = 0;
    double seconds = 0.0;
};

// The request is both the input and the output buffer; an exception counts as a failed call.
CallOutcome CallDevice(HANDLE device, DWORD code, void* request, std::size_t size);
bool TimedOut(const CallOutcome& call, int timeout);
void AppendCallError(MessageList* messages, const CallOutcome& call);

bool AtaErrorReported(const std::uint8_t* returned);

// Sizes the current write buffer for the command and refills it when asked.
bool PrepareWriteBuffer(DiskDevice& device, std::uint32_t length, int randomFill, int randomSectorFill);
// The same for a DMA piece in the caller's buffer.
void FillPiece(DiskDevice& device, std::uint8_t* buffer, std::uint32_t length, int randomFill,
               int randomSectorFill);

// The data area of a request that carries its data (a buffered request): sizes the read buffer and marks
// the area for data in, or sizes and fills the write buffer and copies it into the area for data out.
// ResultPass, or the row of the buffer that could not be had.
std::uint8_t PrepareCarriedData(DiskDevice& device, int direction, std::uint8_t* area, std::uint32_t length,
                                int randomFill, int randomSectorFill);
// The data of a request that points at them (a direct request): the object's read buffer, sized and
// marked, for data in; its write buffer, sized and filled, for data out; none otherwise. ResultPass, or
// the row of the buffer that could not be had.
std::uint8_t PrepareDirectData(DiskDevice& device, int direction, std::uint32_t length, int randomFill,
                               int randomSectorFill, std::uint8_t*& data);

// The test of IDENTIFY DEVICE data: with the integrity signature the checksum must be 0; without it
// the data pass only where the signature is optional and the drive reported no error. Data shorter
// than the sector never pass.
enum class IdentifyRule { SignatureOptional, SignatureRequired };
bool IdentifyDataPass(DiskDevice& device, MessageList* messages, const std::uint8_t* data,
                      std::uint32_t length, IdentifyRule rule, bool errorReported);

} // namespace transport
