// An advisory lock between programs on a machine's state folder, held while the object lives: what one
// program reads, merges and writes back under it is one step for every other program that takes it too.
// The lock is on the folder itself, so it leaves no file behind. Where the folder cannot be locked the
// object holds nothing, and the caller goes on unlocked: its saves are still whole.
// A second lock of the folder excludes its own process too, so a thread that holds one never takes
// another.
#pragma once

#include <filesystem>

namespace sim {

class StateFolderLock {
public:
    explicit StateFolderLock(const std::filesystem::path& folder);
    ~StateFolderLock();
    StateFolderLock(const StateFolderLock&) = delete;
    StateFolderLock& operator=(const StateFolderLock&) = delete;

    // Whether the lock is held: only then may what other programs left in the folder be judged.
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace sim
