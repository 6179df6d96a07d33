// The EEPROM page a drive's vendor command returns.
#include "disk/decode/EepromPage.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    auto page = input.Block<EepromPageBytes>();
    DecodeEepromPage(page);
    ClearEepromTextPadding(page);
    DecodeEepromPage(page);
    return 0;
}
