// IDENTIFY DEVICE data as a drive returns it: the decoded record and the erase time it gives.
#include "disk/decode/IdentifySector.h"
#include "disk/decode/SecurityBlock.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto sector = input.Block<IdentifySectorBytes>();
    const _IDENTIFY id = DecodeIdentifySector(sector);
    (void)id;
    SecurityEraseSeconds(sector, false);
    SecurityEraseSeconds(sector, true);
    return 0;
}
