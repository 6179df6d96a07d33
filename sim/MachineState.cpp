#include "sim/MachineState.h"

#include <algorithm>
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
    const auto lock = LockSpace();
    return FreeBytesLocked();
}

std::uint64_t SimVolume::FreeBytesLocked() const {
    if (full.load()) {
        return 0;
    }
    const std::uint64_t used = setup.usedBytes + fileBytes_;
    return setup.sizeBytes > used ? setup.sizeBytes - used : 0;
}

void SimVolume::CountFileBytes() {
    const std::uint64_t bytes = FolderBytes(folder);
    const auto lock = LockSpace();
    fileBytes_ = bytes;
}

void SimVolume::AddFileBytes(std::int64_t change) {
    const auto shrink = static_cast<std::uint64_t>(change < 0 ? -change : 0);
    fileBytes_ = change >= 0 ? fileBytes_ + static_cast<std::uint64_t>(change)
                             : fileBytes_ - std::min(fileBytes_, shrink);
}

} // namespace sim
