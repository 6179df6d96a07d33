// The hardware model and version reply of a drive's vendor command, and the numbers read from its texts.
#include <string>

#include "disk/decode/HardwareModel.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto reply = input.Block<HardwareModelReplyBytes>();
    DecodeHardwareModel(reply);
    const std::string text(reinterpret_cast<const char*>(data), size);
    double decimal = 0;
    std::int32_t integer = 0;
    ParseDecimal(text, decimal);
    ParseInteger(text, integer);
    return 0;
}
