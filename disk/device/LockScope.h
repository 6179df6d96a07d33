// Holds a caller's critical section for one scope, also when the code inside throws; a missing lock means
// none is taken.
#pragma once

#include "platform/win32.h"

class LockScope {
public:
    explicit LockScope(CRITICAL_SECTION* lock) : lock_(lock) {
        if (lock_ != nullptr) {
            EnterCriticalSection(lock_);
        }
    }
    ~LockScope() {
        if (lock_ != nullptr) {
            LeaveCriticalSection(lock_);
        }
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CRITICAL_SECTION* lock_;
};
