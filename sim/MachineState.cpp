#include "sim/MachineState.h"

#include <system_error>

#include "platform/Clock.h"

namespace sim {

void SimDisk::ElapseTransfer(std::uint64_t bytes) const {
    double nanos = static_cast<double>(setup.accessNanos);
    if (setup.bytesPerSecond > 0) {
        nanos += static_cast<double>(bytes) * 1e9 / setup.bytesPerSecond;
    }
    platform::Elapse(static_cast<platform::Nanos>(nanos));
}

std::uint64_t FolderBytes(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) {
                total += size;
            }
        }
    }
    return total;
}

std::uint64_t SimVolume::FreeBytes() const {
    if (full.load()) {
        return 0;
    }
    const std::uint64_t used = setup.usedBytes + FolderBytes(folder);
    return setup.sizeBytes > used ? setup.sizeBytes - used : 0;
}

} // namespace sim
