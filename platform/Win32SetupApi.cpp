// SetupAPI's class image list: a list handle and the picture index of each device class the machine
// shows. Nothing draws the pictures; only the indexes are asked for.
#include <array>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/win32.h"

namespace {

// Guards openLists and nextList; each function that touches either one takes it.
std::mutex listsMutex;
std::set<std::uintptr_t> openLists;
// List handles come from this counter, which only grows, so a destroyed list's handle is never
// issued again.
std::uintptr_t nextList = 0x3000;

// One table row: a class GUID and the picture index reported for it.
struct ClassPicture {
    GUID guid;
    int index;
};

// Classes of the machine's devices with their picture; the last entry is the unknown device's.
constexpr std::array<ClassPicture, 10> kPictures{{
    {{0x4d36e966, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 0}, // Computer
    {{0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 1}, // System
    {{0x4d36e96a, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 2}, // hdc
    {{0x4d36e97b, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 3}, // SCSIAdapter
    {{0x4d36e967, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 4}, // DiskDrive
    {{0x4d36e965, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 5}, // CDROM
    {{0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}, 6}, // USB
    {{0x71a27cdd, 0x812a, 0x11d0, {0xbe, 0xc7, 0x08, 0x00, 0x2b, 0xe2, 0x09, 0x2f}}, 7}, // Volume
    {{0x4d36e97e, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 8}, // Other devices
    {{0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}}, 18},                        // unknown
}};

// Equal only when all four fields match, with the eight Data4 bytes compared together.
bool SameGuid(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// Shared check for the index and destroy calls. A wrong cbSize gives ERROR_INVALID_USER_BUFFER,
// while a null pointer or a handle never issued or already destroyed gives
// ERROR_INVALID_PARAMETER.
bool ValidList(const SP_CLASSIMAGELIST_DATA* data) {
    if (data == nullptr || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) {
        SetLastError(data == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
        return false;
    }
    std::lock_guard lock(listsMutex);
    if (!openLists.count(reinterpret_cast<std::uintptr_t>(data->ImageList))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

} // namespace

// Each call issues a fresh handle, so several lists can be open at once and each must be destroyed
// on its own. No pictures are loaded.
BOOL SetupDiGetClassImageList(PSP_CLASSIMAGELIST_DATA ClassImageListData) {
    if (ClassImageListData == nullptr || ClassImageListData->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) {
        SetLastError(ClassImageListData == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::lock_guard lock(listsMutex);
    const std::uintptr_t list = nextList;
    nextList += 4;
    openLists.insert(list);
    ClassImageListData->ImageList = reinterpret_cast<HIMAGELIST>(list);
    ClassImageListData->Reserved = 0;
    return TRUE;
}

// The pointers are checked before the list, so a null GUID or a null output fails even when the
// list is invalid.
BOOL SetupDiGetClassImageIndex(PSP_CLASSIMAGELIST_DATA ClassImageListData, const GUID* ClassGuid,
                               PINT ImageIndex) {
    if (ClassGuid == nullptr || ImageIndex == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ValidList(ClassImageListData)) {
        return FALSE;
    }
    *ImageIndex = kPictures.back().index;
    // The default, set before the search, is the last row's index, so a GUID found in no row gets
    // 18.
    for (const auto& picture : kPictures) {
        if (SameGuid(picture.guid, *ClassGuid)) {
            *ImageIndex = picture.index;
            break;
        }
    }
    return TRUE;
}

// After success the caller's ImageList is null, so destroying the same structure again fails in
// ValidList.
BOOL SetupDiDestroyClassImageList(PSP_CLASSIMAGELIST_DATA ClassImageListData) {
    if (!ValidList(ClassImageListData)) {
        return FALSE;
    }
    // The lock is taken again after ValidList released it; erasing a handle that another thread
    // removed in between does nothing.
    std::lock_guard lock(listsMutex);
    openLists.erase(reinterpret_cast<std::uintptr_t>(ClassImageListData->ImageList));
    ClassImageListData->ImageList = nullptr;
    return TRUE;
}
