// Device control: the request goes to the object behind the handle (disk, volume, controller), which
// answers the storage requests itself and hands pass-through requests to its drive's attachment.
#include "platform/HandleTable.h"
#include "platform/win32.h"

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
    DWORD returned = 0;
    if (lpBytesReturned != nullptr) {
        *lpBytesReturned = 0;
    }
    if (lpOverlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto object = platform::HandleTable::Instance().Find(hDevice);
    if (!object) {
        return FALSE;
    }
    const BOOL ok =
        object->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &returned);
    if (lpBytesReturned != nullptr) {
        *lpBytesReturned = returned;
    }
    return ok;
}
