#include "sim/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace sim {

namespace {

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates a temporary file beside `file` under a name of this save alone: the process and a count of its
// saves tell it apart from other programs' and threads', and O_EXCL steps past whatever a stopped run
// left under a name. -1 when none could be created.
int CreateTemporary(const std::filesystem::path& file, std::string& name) {
    static std::atomic<unsigned long> saves{0};
    const std::string stem = file.string() + ".new-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + std::to_string(saves.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// The rename is made durable by syncing the folder that holds the name. The file is replaced either
// way, so a folder that cannot be synced does not undo the save.
void SyncFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

bool ReplaceStateFile(const std::filesystem::path& file, std::string_view text) {
    std::string temporary;
    const int fd = CreateTemporary(file, temporary);
    if (fd < 0) {
        return false;
    }
    bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(file);
    return true;
}

StateFileText ReadStateFile(const std::filesystem::path& file) {
    StateFileText read;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; fstat then tells what it is.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            read.found = StateFileText::Found::Unopened;
        }
        return read;
    }
    struct stat st {};
    read.found = StateFileText::Found::NotRegular;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, read.text)) {
        read.found = StateFileText::Found::Text;
    } else {
        read.text.clear();
    }
    ::close(fd);
    return read;
}

} // namespace sim
