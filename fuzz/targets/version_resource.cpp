// The version resource of a file on the machine, searched for a sub-block named by the input.
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/VersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::size_t nameBytes = std::min<std::size_t>(input.Byte() % 64, input.Rest().size());
    const std::span<const std::uint8_t> rest = input.Rest();
    const std::string subBlock(reinterpret_cast<const char*>(rest.data()), nameBytes);
    platform::FindVersionValue(rest.subspan(nameBytes), subBlock);
    platform::FindVersionValue(rest.subspan(nameBytes), "\\VarFileInfo\\Translation");
    platform::FindVersionValue(rest.subspan(nameBytes), "\\");
    return 0;
}
