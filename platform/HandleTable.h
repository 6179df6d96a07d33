// The layer's table of open handles: HANDLE values are small tagged numbers that name open objects of
// a machine; unknown or closed values are refused with ERROR_INVALID_HANDLE.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Machine.h"

namespace platform {

class HandleTable {
public:
    static HandleTable& Instance();

    HANDLE Add(std::shared_ptr<OpenObject> object);
    // Null (with ERROR_INVALID_HANDLE set) for a value that names no open object.
    std::shared_ptr<OpenObject> Find(HANDLE handle) const;
    bool Remove(HANDLE handle);
    std::size_t Count() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::map<std::uintptr_t, std::shared_ptr<OpenObject>> objects_;
    std::uintptr_t next_ = 0x100;
};

} // namespace platform
