// Files and devices: every call goes to the object behind its handle, or to the current machine.
#include <limits>

#include "platform/Backend.h"
#include "platform/HandleTable.h"
#include "platform/win32.h"

namespace {

using platform::HandleTable;

// Stores the error and returns FALSE, for the BOOL calls that fail before reaching an object.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Overlapped I/O is not offered: every transfer of the system is synchronous.
bool Synchronous(LPOVERLAPPED overlapped) {
    // Any OVERLAPPED pointer is refused with ERROR_INVALID_PARAMETER, even one that only describes
    // an offset.
    if (overlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// ReadFile and WriteFile: the same checks around the transfer of the object behind the handle, which
// move(object, done) makes.
template <typename Move>
BOOL TransferThroughHandle(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD transferred,
                           LPOVERLAPPED overlapped, Move move) {
    // The count output is zeroed first, so it reads 0 on every early failure; done is copied out
    // even when the transfer itself fails, which gives a partial count.
    DWORD done = 0;
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (!Synchronous(overlapped)) {
        return FALSE;
    }
    const auto object = HandleTable::Instance().Find(file);
    if (!object) {
        return FALSE;
    }
    // A null buffer is refused only with a non-zero length, so a zero-byte read or write with no
    // buffer still reaches the object.
    if (buffer == nullptr && bytes > 0) {
        return Fail(ERROR_NOACCESS);
    }
    const BOOL ok = move(*object, &done);
    if (transferred != nullptr) {
        *transferred = done;
    }
    return ok;
}

} // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    // An empty or missing name fails before the machine is asked.
    if (lpFileName == nullptr || *lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    platform::OpenRequest request{lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                  dwFlagsAndAttributes};
    auto object = platform::Backend()->Open(request);
    if (!object) {
        return INVALID_HANDLE_VALUE;
    }
    return HandleTable::Instance().Add(std::move(object)); // keeps the last error the open set
}

// Remove returns false when the handle is not in the table, including a handle that was already
// closed.
BOOL CloseHandle(HANDLE hObject) {
    if (!HandleTable::Instance().Remove(hObject)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    return TransferThroughHandle(
        hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped,
        [&](platform::OpenObject& object, DWORD* done) {
            // The lambda captures lpBuffer and the length by reference; the shared checks run
            // first, so a null buffer gets here only with a zero length.
            return object.Read({static_cast<std::uint8_t*>(lpBuffer), nNumberOfBytesToRead}, done);
        });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
    return TransferThroughHandle(
        hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped,
        [&](platform::OpenObject& object, DWORD* done) {
            return object.Write({static_cast<const std::uint8_t*>(lpBuffer), nNumberOfBytesToWrite}, done);
        });
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    const auto object = HandleTable::Instance().Find(hFile);
    if (!object) {
        return INVALID_SET_FILE_POINTER;
    }
    // Example: lDistanceToMove -16 alone moves back 16 bytes; with a high part of 1 and a low part
    // of 16, the distance is 0x100000010, the low part then read as unsigned.
    LONGLONG distance = lDistanceToMove; // without a high part the distance is a signed 32-bit value
    if (lpDistanceToMoveHigh != nullptr) {
        distance =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                  static_cast<DWORD>(lDistanceToMove));
    }
    LONGLONG before = 0;
    LONGLONG after = 0;
    // The old position is read first, so that a move the 32-bit form cannot report can be undone.
    if (!object->Seek(0, FILE_CURRENT, &before) || !object->Seek(distance, dwMoveMethod, &after)) {
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the result must stay below 0xFFFFFFFF, which is
    // INVALID_SET_FILE_POINTER; a larger position is rolled back to before and the call fails.
    if (lpDistanceToMoveHigh == nullptr &&
        after > static_cast<LONGLONG>(std::numeric_limits<DWORD>::max() - 1)) {
        object->Seek(before, FILE_BEGIN, &after);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr) {
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(after) >> 32);
    }
    SetLastError(ERROR_SUCCESS); // a low part of 0xFFFFFFFF is then no failure
    return static_cast<DWORD>(after);
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
    const auto object = HandleTable::Instance().Find(hFile);
    if (!object) {
        return FALSE;
    }
    LONGLONG after = 0;
    // No range check applies here: Seek's 64-bit position is passed back whole, and a null output
    // pointer just skips storing it.
    if (!object->Seek(liDistanceToMove.QuadPart, dwMoveMethod, &after)) {
        return FALSE;
    }
    if (lpNewFilePointer != nullptr) {
        lpNewFilePointer->QuadPart = after;
    }
    return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
    const auto object = HandleTable::Instance().Find(hFile);
    return object ? object->SetEnd() : FALSE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    const auto object = HandleTable::Instance().Find(hFile);
    return object ? object->Flush() : FALSE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    const auto object = HandleTable::Instance().Find(hFile);
    LONGLONG size = 0;
    if (!object || !object->Size(&size)) {
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh != nullptr) {
        *lpFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size) >> 32);
    }
    // As in SetFilePointer, a size whose low part is 0xFFFFFFFF equals INVALID_FILE_SIZE, so the
    // cleared error marks success; 0x100000005 bytes return 5 with a high part of 1.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    const auto object = HandleTable::Instance().Find(hFile);
    LONGLONG size = 0;
    // The object is looked up and sized before the output pointer is checked, so a bad handle is
    // reported ahead of a null lpFileSize.
    if (!object || !object->Size(&size)) {
        return FALSE;
    }
    if (lpFileSize == nullptr) {
        return Fail(ERROR_NOACCESS);
    }
    lpFileSize->QuadPart = size;
    return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr || *lpFileName == '\0') {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // Deletion, attributes and directory creation go straight to the machine by name, without the
    // handle table.
    return platform::Backend()->DeleteFile(lpFileName);
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    if (lpFileName == nullptr || *lpFileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return platform::Backend()->FileAttributes(lpFileName);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    if (lpPathName == nullptr || *lpPathName == '\0') {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    return platform::Backend()->CreateDirectory(lpPathName);
}
