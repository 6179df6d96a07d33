// Common ground of the machine's open objects: every operation an object does not support is refused
// as Windows refuses it on such a device (ERROR_INVALID_FUNCTION), and the file-pointer arithmetic.
#pragma once

#include <optional>

#include "platform/Machine.h"

namespace sim {

class ObjectBase : public platform::OpenObject {
public:
    BOOL Read(std::span<std::uint8_t>, DWORD* done) override { return Refuse(done); }
    BOOL Write(std::span<const std::uint8_t>, DWORD* done) override { return Refuse(done); }
    BOOL Seek(LONGLONG, DWORD, LONGLONG*) override { return Refuse(nullptr); }
    BOOL SetEnd() override { return Refuse(nullptr); }
    BOOL Flush() override { return Refuse(nullptr); }
    BOOL Size(LONGLONG*) override { return Refuse(nullptr); }
    BOOL Control(DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD* returned) override { return Refuse(returned); }

protected:
    static BOOL Refuse(DWORD* count, DWORD error = ERROR_INVALID_FUNCTION) {
        if (count != nullptr) {
            *count = 0;
        }
        SetLastError(error);
        return FALSE;
    }

    // The pointer a move would give, or nullopt with the last error set (negative result, bad method).
    static std::optional<LONGLONG> MovedPointer(LONGLONG current, LONGLONG size, LONGLONG distance,
                                                DWORD method) {
        LONGLONG base = 0;
        switch (method) {
            case FILE_BEGIN:
                base = 0;
                break;
            case FILE_CURRENT:
                base = current;
                break;
            case FILE_END:
                base = size;
                break;
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return std::nullopt;
        }
        LONGLONG moved = 0;
        if (__builtin_add_overflow(base, distance, &moved) || moved < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return std::nullopt;
        }
        return moved;
    }
};

} // namespace sim
