// Volume roots, drive types and free space, all as the current machine models them.
#include <cstring>
#include <string>

#include "platform/Backend.h"
#include "platform/win32.h"

DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::string list;
    for (const auto& root : platform::Backend()->LogicalDriveRoots()) {
        list += root;
        list += '\0';
    }
    // The length without the final NUL when the list fits; the size it needs (with it) otherwise.
    const auto needed = static_cast<DWORD>(list.size() + 1);
    if (lpBuffer == nullptr || nBufferLength < needed) {
        return needed;
    }
    std::memcpy(lpBuffer, list.data(), list.size());
    lpBuffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
}

UINT GetDriveTypeA(LPCSTR lpRootPathName) {
    return platform::Backend()->DriveType(lpRootPathName != nullptr ? lpRootPathName : "");
}

BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    ULONGLONG freeToCaller = 0;
    ULONGLONG total = 0;
    ULONGLONG totalFree = 0;
    if (!platform::Backend()->DiskFreeSpace(lpDirectoryName != nullptr ? lpDirectoryName : "", &freeToCaller,
                                            &total, &totalFree)) {
        return FALSE;
    }
    if (lpFreeBytesAvailableToCaller != nullptr) {
        lpFreeBytesAvailableToCaller->QuadPart = freeToCaller;
    }
    if (lpTotalNumberOfBytes != nullptr) {
        lpTotalNumberOfBytes->QuadPart = total;
    }
    if (lpTotalNumberOfFreeBytes != nullptr) {
        lpTotalNumberOfFreeBytes->QuadPart = totalFree;
    }
    return TRUE;
}
