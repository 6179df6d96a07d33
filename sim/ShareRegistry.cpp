/*
 * Tracks the open handles of each key in a multimap guarded by one mutex. Register checks a new
 * open against every entry under the same key and, when none conflicts, adds it with a fresh id.
 * The ShareToken it returns removes that entry by id when destroyed. Each token holds a shared_ptr
 * to the registry, so the registry lives as long as any token.
 */
#include "sim/ShareRegistry.h"

namespace sim {

ShareToken::ShareToken(std::shared_ptr<ShareRegistry> registry, std::string key, std::uint64_t id)
    : registry_(std::move(registry)), key_(std::move(key)), id_(id) {}

ShareToken::~ShareToken() {
    registry_->Release(key_, id_);
}

bool ShareRegistry::Conflicts(const Entry& a, const Entry& b) {
    const auto uses = [](const Entry& e, DWORD access) { return (e.access & access) != 0; };
    const auto shares = [](const Entry& e, DWORD share) { return (e.share & share) != 0; };
    // Checks both directions. An earlier handle with GENERIC_WRITE and FILE_SHARE_READ, against a
    // new GENERIC_READ open sharing only reads, conflicts: the earlier handle writes, and the new
    // open does not share writing.
    return (uses(a, GENERIC_READ) && !shares(b, FILE_SHARE_READ)) ||
           (uses(a, GENERIC_WRITE) && !shares(b, FILE_SHARE_WRITE)) ||
           (a.deleting && !shares(b, FILE_SHARE_DELETE)) ||
           (uses(b, GENERIC_READ) && !shares(a, FILE_SHARE_READ)) ||
           (uses(b, GENERIC_WRITE) && !shares(a, FILE_SHARE_WRITE)) ||
           (b.deleting && !shares(a, FILE_SHARE_DELETE));
}

std::unique_ptr<ShareToken> ShareRegistry::Register(const std::string& key, DWORD access, DWORD share,
                                                    bool deleting) {
    const Entry entry{access, share, deleting};
    std::lock_guard lock(mutex_);
    const auto [first, last] = open_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (Conflicts(entry, it->second.second)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return nullptr;
        }
    }
    // Ids only grow, so an id released by an older token is never given to a newer one under the
    // same key.
    const std::uint64_t id = next_++;
    open_.emplace(key, std::make_pair(id, entry));
    // shared_from_this requires the registry itself to be owned by a shared_ptr.
    return std::make_unique<ShareToken>(shared_from_this(), key, id);
}

bool ShareRegistry::MayDelete(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto [first, last] = open_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        // A key with no open handles may always be deleted.
        if (!(it->second.second.share & FILE_SHARE_DELETE)) {
            return false;
        }
    }
    return true;
}

void ShareRegistry::Release(const std::string& key, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto [first, last] = open_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        // Ids are unique, so only the entry of this one token is removed.
        if (it->second.first == id) {
            open_.erase(it);
            return;
        }
    }
}

} // namespace sim
