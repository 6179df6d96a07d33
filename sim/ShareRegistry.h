// Windows' sharing rules between open handles of one object: a new open is refused with
// ERROR_SHARING_VIOLATION when its access is not shared by an earlier handle, or when it does not
// share what an earlier handle uses.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32.h"

namespace sim {

class ShareRegistry;

// Held by an open object for as long as it is open.
class ShareToken {
public:
    ShareToken(std::shared_ptr<ShareRegistry> registry, std::string key, std::uint64_t id);
    ~ShareToken();
    ShareToken(const ShareToken&) = delete;
    ShareToken& operator=(const ShareToken&) = delete;

private:
    std::shared_ptr<ShareRegistry> registry_;
    std::string key_;
    std::uint64_t id_;
};

class ShareRegistry : public std::enable_shared_from_this<ShareRegistry> {
public:
    // Null with ERROR_SHARING_VIOLATION set when the open conflicts with one that is still open.
    // `deleting` marks an open that will delete the object (FILE_FLAG_DELETE_ON_CLOSE).
    std::unique_ptr<ShareToken> Register(const std::string& key, DWORD access, DWORD share, bool deleting);
    // True when the object may be deleted now (every open handle shares deletion).
    bool MayDelete(const std::string& key) const;
    void Release(const std::string& key, std::uint64_t id);

private:
    struct Entry {
        DWORD access;
        DWORD share;
        bool deleting;
    };
    static bool Conflicts(const Entry& a, const Entry& b);

    mutable std::mutex mutex_;
    std::multimap<std::string, std::pair<std::uint64_t, Entry>> open_;
    std::uint64_t next_ = 1;
};

} // namespace sim
