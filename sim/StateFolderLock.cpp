#include "sim/StateFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

StateFolderLock::StateFolderLock(const std::filesystem::path& folder) {
    // flock belongs to the open folder, so two machines of one process exclude each other as two
    // programs do.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

StateFolderLock::~StateFolderLock() {
    if (fd_ >= 0) {
        ::close(fd_); // gives the lock back
    }
}

} // namespace sim
