// Common ground of the machine's open objects: every operation an object does not support is refused
// as Windows refuses it on such a device (ERROR_INVALID_FUNCTION), the file-pointer arithmetic, and how
// the faults of a transfer and a seek take effect.
#pragma once

#include <algorithm>
#include <optional>

#include "platform/Machine.h"
#include "sim/MachineFaults.h"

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

    // The bytes a short-transfer fault lets through: its own count, or half of the request.
    static std::size_t ShortLength(const Fault& fault, std::size_t length) {
        return fault.bytes < 0 ? length / 2
                               : std::min<std::size_t>(static_cast<std::size_t>(fault.bytes), length);
    }

    // The end of a read or write that moved `moved` bytes: the pointer advances and the count is
    // reported. A fault that names an error fails the call all the same, after its bytes went through.
    static BOOL FinishTransfer(LONGLONG& position, std::size_t moved, DWORD* done,
                               const std::optional<Fault>& fault) {
        position += static_cast<LONGLONG>(moved);
        *done = static_cast<DWORD>(moved);
        if (fault && fault->error != ERROR_SUCCESS) {
            SetLastError(fault->error);
            return FALSE;
        }
        return TRUE;
    }

    // A move of the pointer of an object of size bytes; a misplaced-seek fault shifts where it lands.
    // A query of the pointer (no move) lands nowhere and leaves the fault for the next move.
    static BOOL SeekWithFaults(LONGLONG& position, LONGLONG size, LONGLONG distance, DWORD method,
                               LONGLONG* result, MachineFaults& faults, const FaultSite& site) {
        auto moved = MovedPointer(position, size, distance, method);
        if (!moved) {
            return FALSE;
        }
        const bool query = method == FILE_CURRENT && distance == 0;
        if (const auto fault = query ? std::nullopt : faults.Take(FaultKind::MisplacedSeek, site)) {
            *moved = std::max<LONGLONG>(0, *moved + fault->offset);
        }
        position = *moved;
        *result = position;
        return TRUE;
    }
};

} // namespace sim
