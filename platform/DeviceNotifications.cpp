/*
 * Keeps callbacks in a mutex-guarded map under registration numbers counting up from 1. A
 * broadcast first copies the list of numbers, then for each one looks it up again under the lock
 * and calls a copy of its callback outside the lock. Callbacks registered during a broadcast are
 * not called by it.
 */
#include "platform/DeviceNotifications.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform {

namespace {
std::mutex callbacksMutex;
std::map<int, DeviceChangeCallback> callbacks;
int nextRegistration = 1;
} // namespace

int RegisterDeviceChangeCallback(DeviceChangeCallback callback) {
    std::lock_guard lock(callbacksMutex);
    const int registration = nextRegistration++;
    callbacks[registration] = std::move(callback);
    return registration;
}

void UnregisterDeviceChangeCallback(int registration) {
    std::lock_guard lock(callbacksMutex);
    callbacks.erase(registration);
}

void BroadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* broadcast) {
    // The numbers present at the start decide who may be called; each is checked again before its
    // call.
    std::vector<int> registrations;
    {
        std::lock_guard lock(callbacksMutex);
        for (const auto& [registration, callback] : callbacks) {
            registrations.push_back(registration);
        }
    }
    // Called outside the lock, and only while still registered, so that callbacks may (un)register.
    for (const int registration : registrations) {
        // A copy, so a callback that unregisters itself does not destroy the function object that
        // is running.
        DeviceChangeCallback callback;
        {
            std::lock_guard lock(callbacksMutex);
            const auto it = callbacks.find(registration);
            if (it == callbacks.end()) {
                // Unregistered by an earlier callback of this same broadcast: skipped.
                continue;
            }
            callback = it->second;
        }
        callback(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast));
    }
}

void BroadcastVolumeChange(WPARAM event, DWORD unitMask, WORD flags) {
    // Size, device type, reserved 0, unit mask, flags. It lives on this stack frame, so the
    // pointer handed out is valid only until the broadcast returns.
    DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, unitMask, flags};
    BroadcastDeviceChange(event, reinterpret_cast<const DEV_BROADCAST_HDR*>(&volume));
}

} // namespace platform
