// Sense data and SCSI status as a bridge or driver returns them, in every form the library writes out.
#include "disk/decode/ScsiSenseText.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::uint8_t status = input.Byte();
    const std::span<const std::uint8_t> sense = input.Rest();
    TextLines lines;
    GetScsiStatusLines(status, lines);
    GetSenseLines("Sense Data", sense, (flags & 1) != 0, lines);
    GetSenseDescriptorLines(sense, lines);
    GetReferralLines(lines, sense);
    GetHexLines(sense, lines);
    return 0;
}
