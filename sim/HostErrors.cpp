/*
 * Maps host failures onto Win32 error codes. Errno values from host file calls go to the nearest
 * Win32 code, with several errno values sharing one code. A medium's sector failure goes to the
 * code a disk driver would report. Any value not listed falls to a generic code, so a nonzero
 * input never turns into ERROR_SUCCESS.
 */
#include "sim/HostErrors.h"

#include <cerrno>

namespace sim {

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
        case EINVAL:
            return ERROR_INVALID_NAME;
        case EMFILE:
        case ENFILE:
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EIO:
            return ERROR_IO_DEVICE;
        // Unlisted errno values, such as a broken pipe, report ERROR_GEN_FAILURE.
        default:
            return ERROR_GEN_FAILURE;
    }
}

// As the disk driver reports a sector the medium refused.
DWORD Win32ErrorFromMedium(MediumError error) {
    switch (error) {
        case MediumError::None:
            return ERROR_SUCCESS;
        case MediumError::Unreadable:
            return ERROR_CRC;
        case MediumError::Unwritable:
            return ERROR_IO_DEVICE;
        // Any MediumError other than the three listed reports ERROR_SECTOR_NOT_FOUND.
        default:
            return ERROR_SECTOR_NOT_FOUND;
    }
}

} // namespace sim
