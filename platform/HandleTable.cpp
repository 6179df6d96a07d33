/*
 * Hands out HANDLE values for a machine's open objects from one process-wide table guarded by a
 * mutex: Add stores an object under a new value, Find resolves a value, and Remove and Clear drop
 * the table's own reference.
 */
#include "platform/HandleTable.h"

namespace platform {

namespace {
// Handle values step by four like the system's, and never reach 0 or INVALID_HANDLE_VALUE.
constexpr std::uintptr_t kHandleStep = 4;
} // namespace

HandleTable& HandleTable::Instance() {
    static HandleTable table;
    return table;
}

// Values start at next_ (0x100) and only grow by kHandleStep, so the first three adds give 0x100,
// 0x104 and 0x108.
HANDLE HandleTable::Add(std::shared_ptr<OpenObject> object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t value = next_;
    next_ += kHandleStep;
    objects_.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// The object comes back as a shared_ptr copy, so a caller keeps using it even if another thread
// removes the handle meanwhile.
std::shared_ptr<OpenObject> HandleTable::Find(HANDLE handle) const {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool HandleTable::Remove(HANDLE handle) {
    std::shared_ptr<OpenObject> closing; // released outside the lock: closing may take time
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end()) {
        return false;
    }
    // `closing` is declared before `lock`, so the object's destructor runs only after the lock is
    // released.
    closing = std::move(it->second);
    objects_.erase(it);
    return true;
}

std::size_t HandleTable::Count() const {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

void HandleTable::Clear() {
    // Swapping under the lock leaves the table empty at once; the objects are destroyed after
    // `lock` is released, because `closing` outlives it.
    std::map<std::uintptr_t, std::shared_ptr<OpenObject>> closing;
    std::lock_guard lock(mutex_);
    closing.swap(objects_);
}

} // namespace platform
