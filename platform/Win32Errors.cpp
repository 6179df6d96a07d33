// The last-error slot of each thread and the system's texts for the error numbers the layer produces.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/win32.h"

namespace {

// Being thread_local, each thread reads back only the codes it stored itself, and a new thread
// starts at ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;

// Pairs an error number with its message text; the texts are string literals, so the views stay
// valid for the whole run.
struct ErrorText {
    DWORD code;
    std::string_view text;
};

// One text per number the layer (or the machine behind it) can set; the CR LF is added on output.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_CRC, "Data error (cyclic redundancy check)."},
    {ERROR_SECTOR_NOT_FOUND, "The drive cannot find the sector requested."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_NO_SUCH_DEVICE, "A device which does not exist was specified."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_COUNTER_TIMEOUT, "A serial I/O operation completed because the timeout period expired. "
                            "(The IOCTL_SERIAL_XOFF_COUNTER reached zero.)"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
    {ERROR_INVALID_USER_BUFFER, "The supplied user buffer is not valid for the requested operation."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
};

// A linear search of kErrorTexts where the first entry with the number wins; the returned pointer
// refers into the static table, and an unknown number gives nullptr.
const ErrorText* FindErrorText(DWORD code) {
    for (const auto& e : kErrorTexts) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

// Returns the value last stored on this thread, either by SetLastError or by any call of the layer
// that stores a code.
DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD code) {
    lastError = code;
}

// Only FORMAT_MESSAGE_FROM_SYSTEM is served: the source, language and argument parameters are
// ignored, no inserts are expanded, and the text comes from kErrorTexts with CR LF appended. The
// result is the character count without the terminating zero.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize, void*) {
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer actually points at the caller's char*
    // variable, which receives the allocated block.
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        *reinterpret_cast<char**>(lpBuffer) = nullptr; // nothing to free after a failure
    }
    const ErrorText* entry = FindErrorText(dwMessageId);
    // A number without a table entry fails with ERROR_MR_MID_NOT_FOUND, the code the table itself
    // lists for a missing message.
    if (entry == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Example: "Access is denied." has 17 characters, so length is 19, and 20 bytes are needed
    // with the terminator.
    const std::size_t length = entry->text.size() + 2; // CR LF
    char* out = nullptr;
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // Here nSize is a minimum allocation, not a limit: for that text, nSize 0 gives a 20-byte
        // block and nSize 64 gives 64 bytes. LMEM_ZEROINIT leaves any bytes past the terminator
        // zero.
        const std::size_t bytes = std::max<std::size_t>(length + 1, nSize);
        out = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
        if (out == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<char**>(lpBuffer) = out;
    } else {
        // Here nSize bounds the caller's buffer, which must also hold CR LF and the terminator;
        // for the example, 19 fails and 20 succeeds.
        if (nSize < length + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        out = lpBuffer;
    }
    // Only text.size() bytes are copied; CR, LF and the zero then go at positions length-2,
    // length-1 and length.
    std::memcpy(out, entry->text.data(), entry->text.size());
    out[length - 2] = '\r';
    out[length - 1] = '\n';
    out[length] = '\0';
    return static_cast<DWORD>(length);
}

// A request of zero bytes is raised to one, so success yields a non-null pointer that LocalFree
// can release; LMEM_ZEROINIT selects calloc, and other flags are ignored.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes == 0 ? 1 : uBytes, 1)
                                       : std::malloc(uBytes == 0 ? 1 : uBytes);
    if (p == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return p;
}

// Frees a block from LocalAlloc, including one from FormatMessageA with
// FORMAT_MESSAGE_ALLOCATE_BUFFER; it always returns nullptr, which callers take as success.
HLOCAL LocalFree(HLOCAL hMem) {
    std::free(hMem);
    return nullptr;
}
