// A machine description file: it is refused with a message (std::invalid_argument) or taken; nothing
// else may come out of the reader.
#include <stdexcept>
#include <string>

#include "sim/MachineDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const nlohmann::json description =
            sim::ParseDescriptionText(std::string(reinterpret_cast<const char*>(data), size), "machine.json");
        sim::MachineSetupFromJson(description);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
