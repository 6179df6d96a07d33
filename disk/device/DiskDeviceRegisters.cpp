/*
 * Formats ATA register blocks as log lines, sums IDENTIFY data, and copies or unpacks register
 * blocks into buffers the caller supplies. LogRegisters writes one line for a block, or a heading
 * plus Previous and Current lines when is48 is 1, and shows a null block as all zeros.
 * CopyOutRegisters copies whole blocks, while SplitMiniportRegisters spreads the twelve bytes a
 * miniport request returns over the two blocks. LogSenseData appends a heading and the decoded
 * sense to a line list.
 */
#include <cstring>

#include "disk/AnsiString.h"
#include "disk/decode/ScsiSenseText.h"
#include "disk/device/DiskDevice.h"

namespace {

// deviceHead: the DEV value to show, which for a previous block is the current block's.
std::string RegisterText(const std::uint8_t* block, bool inbound, std::uint8_t deviceHead) {
    // Read back, the command and feature slots hold status and error, so an inbound block labels
    // them STS and ERR. The outbound " FR" is padded to the same width.
    return AnsiFormat("%s=0x%02x, %s=0x%02x, SC=0x%02x, SN=0x%02x, CL=0x%02x, CH=0x%02x, DEV=0x%02x",
                      inbound ? "STS" : "CMD", block[AtaCommand], inbound ? "ERR" : " FR", block[AtaFeature],
                      block[AtaSectorCount], block[AtaSectorNumber], block[AtaCylinderLow],
                      block[AtaCylinderHigh], deviceHead);
}

const char* RegisterPrefix(bool inbound) {
    return inbound ? " In :" : "Out :";
}

// Stands in for a null block, so a missing block prints as zeros instead of being dereferenced.
constexpr std::uint8_t kNoBlock[AtaRegisterBlockSize] = {};

} // namespace

void DiskDevice::LogRegisters(const std::uint8_t* block, int inbound, MessageList* messages) {
    const std::uint8_t* shown = block != nullptr ? block : kNoBlock;
    AppendLine(messages,
               std::string(RegisterPrefix(inbound != 0)) + " " +
                   RegisterText(shown, inbound != 0, shown[AtaDeviceHead]),
               clWhite);
}

void DiskDevice::LogRegisters(const std::uint8_t* previous, const std::uint8_t* current, int inbound,
                              MessageList* messages, int is48) {
    // Anything other than exactly 1 is treated as a 28-bit command, and only the current block is
    // shown, on a single line.
    if (is48 != 1) {
        LogRegisters(current, inbound, messages);
        return;
    }
    const std::uint8_t* previousShown = previous != nullptr ? previous : kNoBlock;
    const std::uint8_t* currentShown = current != nullptr ? current : kNoBlock;
    AppendLine(messages, RegisterPrefix(inbound != 0), clWhite);
    AppendLine(messages,
               "   Previous : " + RegisterText(previousShown, inbound != 0, currentShown[AtaDeviceHead]),
               clWhite);
    AppendLine(messages,
               "    Current : " + RegisterText(currentShown, inbound != 0, currentShown[AtaDeviceHead]),
               clWhite);
}

std::uint8_t DiskDevice::IdentifyCheckSum(MessageList* messages, const std::uint8_t* data, int /*length*/) {
    std::uint8_t sum = 0;
    // The length argument is ignored, and 512 bytes are always read, so data must hold a full
    // sector. The sum wraps modulo 256. A sector that carries the ATA integrity byte totals 0.
    for (int i = 0; i < 512; ++i) {
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    AppendLine(messages, AnsiFormat("Check Sum = %.2X", sum), clWhite);
    return sum;
}

void DiskDevice::CopyOutRegisters(std::uint8_t* previousOut, std::uint8_t* currentOut,
                                  const std::uint8_t* previous, const std::uint8_t* current) {
    // Each block is copied only when both its source and its destination are given. Otherwise the
    // destination is left untouched.
    if (previousOut != nullptr && previous != nullptr) {
        std::memcpy(previousOut, previous, AtaRegisterBlockSize);
    }
    if (currentOut != nullptr && current != nullptr) {
        std::memcpy(currentOut, current, AtaRegisterBlockSize);
    }
}

void DiskDevice::SplitMiniportRegisters(std::uint8_t* previousOut, std::uint8_t* currentOut,
                                        const std::uint8_t* returned) {
    // returned: the request's bytes 44-55, the current block's seven registers, the previous LBA
    // bytes SN, CL, CH, then the previous FR and SC.
    if (currentOut != nullptr) {
        // The first seven returned bytes land in the block's first seven slots, so the block
        // layout follows the request's register order.
        std::memcpy(currentOut, returned, 7);
    }
    if (previousOut != nullptr) {
        // Only five fields of the previous block are set, and its device and command slots keep
        // their old values.
        previousOut[AtaFeature] = returned[10];
        previousOut[AtaSectorCount] = returned[11];
        previousOut[AtaSectorNumber] = returned[7];
        previousOut[AtaCylinderLow] = returned[8];
        previousOut[AtaCylinderHigh] = returned[9];
    }
}

void DiskDevice::LogSenseData(const std::uint8_t* sense, int senseLength, std::vector<std::string>& lines,
                              const std::uint8_t* /*previous*/, const std::uint8_t* /*current*/) {
    lines.emplace_back("Sense Information : ");
    // A null sense or a non-positive length becomes an empty span, so the decoder sees zero bytes.
    const std::size_t length =
        sense != nullptr && senseLength > 0 ? static_cast<std::size_t>(senseLength) : 0;
    GetSenseLines(nullptr, {sense, length}, true, lines);
}
