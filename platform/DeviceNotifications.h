// Device-change broadcasts in place of WM_DEVICECHANGE: a program registers a callback and receives
// what a window procedure would (message WM_DEVICECHANGE, the DBT_* event as wParam, and as lParam
// a DEV_BROADCAST_VOLUME for volume arrival and removal, 0 for DBT_DEVNODES_CHANGED).
//
// The machine broadcasts synchronously on the thread that changed it (a test plugging a disk), after
// the change is complete, so a rescan inside the callback sees the new state. A GUI that must handle
// the change on its own thread hands it over there (the pointed-to broadcast lives only during the
// call: copy it). A callback may unregister itself or others while it runs.
#pragma once

#include <functional>

#include "platform/win32.h"

namespace platform {

using DeviceChangeCallback = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

// Returns a registration number (never 0).
int RegisterDeviceChangeCallback(DeviceChangeCallback callback);
void UnregisterDeviceChangeCallback(int registration);

// The machine's side: one broadcast to every registered callback.
void BroadcastDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* broadcast);

// Volume arrival or removal for the letters of a mask (bit 0 A:).
void BroadcastVolumeChange(WPARAM event, DWORD unitMask, WORD flags = 0);

} // namespace platform
