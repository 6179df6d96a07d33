// SMART values and thresholds sectors of a drive, decoded under any table, capacity class and model.
#include <iterator>

#include "disk/decode/SmartAttributes.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Eight table types, -1 among them, picked by the first byte modulo eight, so every byte value
    // lands on one of them.
    static constexpr int Tables[] = {0, 4, 5, 12, 24, 26, 241, -1};
    fuzz::FuzzInput input(data, size);
    const int tableType = Tables[input.Byte() % std::size(Tables)];
    // Read as signed, so capacity class and model code each cover -128 to 127: a byte of 0xFF
    // gives -1, not 255.
    const int capacityClass = static_cast<std::int8_t>(input.Byte());
    const int modelCode = static_cast<std::int8_t>(input.Byte());
    const auto values = input.Block<SmartSectorBytes>();
    const auto thresholds = input.Block<SmartSectorBytes>();
    std::vector<_SMART_ATTRIBUTE_DATA> attributes =
        DecodeSmartValues(values, tableType, capacityClass, modelCode);
    // Thresholds only adjust attributes already decoded from the values sector, so decoding comes
    // first.
    ApplySmartThresholds(thresholds, attributes);
    for (const _SMART_ATTRIBUTE_DATA& attribute : attributes) {
        SmartTableLine(attribute);
    }
    return 0;
}
