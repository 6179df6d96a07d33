// A USB device's device descriptor and configuration set as the hub driver returns them.
#include "disk/discovery/UsbDevice.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::size_t deviceBytes = input.Byte() % 20;
    const std::span<const std::uint8_t> rest = input.Rest();
    const std::span<const std::uint8_t> device = rest.first(std::min(deviceBytes, rest.size()));
    const std::span<const std::uint8_t> configuration = rest.subspan(device.size());
    HasStringDescriptorIndexes(device, configuration);
    ConfigurationStringIndexes(configuration);
    return 0;
}
