// The name answers of the USB host-controller and hub drivers: the head that claims the size, and the
// answer the name is read from.
#include "disk/discovery/UsbDevice.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::size_t nameOffset = input.Byte() % 16;
    const std::span<const std::uint8_t> reply = input.Rest();
    UsbNameReplySize(reply, nameOffset);
    UsbNameCharacters(reply, nameOffset);
    return 0;
}
