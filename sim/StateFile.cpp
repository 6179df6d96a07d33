#include "sim/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

namespace sim {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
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
    errno = EEXIST;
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

// A failure that passes by itself: the file is left as it is and read again later.
bool PassesByItself(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR || error == EAGAIN;
}

StateFileText Failed(StateFileText read, int error) {
    read.found = PassesByItself(error) ? StateFileText::Found::Busy : StateFileText::Found::Unreadable;
    read.error = {error, std::generic_category()};
    read.text.clear();
    return read;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<stateFile>.new-<pid>-<count>", or "<stateFile>.new" as saves once named it.
bool IsTemporaryOf(std::string_view name, std::string_view stateFile) {
    constexpr std::string_view kMark = ".new";
    if (!name.starts_with(stateFile) || !name.substr(stateFile.size()).starts_with(kMark)) {
        return false;
    }
    std::string_view rest = name.substr(stateFile.size() + kMark.size());
    if (rest.empty()) {
        return true;
    }
    if (rest.front() != '-') {
        return false;
    }
    rest.remove_prefix(1);
    const auto dash = rest.find('-');
    return dash != std::string_view::npos && AllDigits(rest.substr(0, dash)) &&
           AllDigits(rest.substr(dash + 1));
}

} // namespace

std::error_code ReplaceStateFile(const std::filesystem::path& file, std::string_view text) {
    std::string temporary;
    const int fd = CreateTemporary(file, temporary);
    if (fd < 0) {
        return LastError();
    }
    std::error_code error;
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        error = LastError();
    }
    if (::close(fd) != 0 && !error) {
        error = LastError();
    }
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = LastError();
    }
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    SyncFolderOf(file);
    return {};
}

StateFileText ReadStateFile(const std::filesystem::path& file) {
    StateFileText read;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; fstat then tells what it is.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? read : Failed(std::move(read), errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        read = Failed(std::move(read), errno);
    } else if (!S_ISREG(st.st_mode)) {
        // Never read: a FIFO with a writer would answer EAGAIN, which passes by itself only for a file.
        read = Failed(std::move(read), S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    } else if (!ReadAll(fd, read.text)) {
        read = Failed(std::move(read), errno);
    } else {
        read.found = StateFileText::Found::Text;
    }
    ::close(fd);
    return read;
}

void RemoveLeftTemporaries(const std::filesystem::path& folder, std::span<const std::string> stateFiles) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::any_of(stateFiles.begin(), stateFiles.end(),
                        [&](const std::string& stateFile) { return IsTemporaryOf(name, stateFile); })) {
            ::unlink(it->path().c_str()); // a folder by that name refuses, and stays
        }
    }
}

} // namespace sim
