// System information from the machine: version, metrics, names, language, network state; and the
// small helpers of the system (fixed memory blocks, UTF-16 to 8-bit text, UUID texts).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Backend.h"
#include "platform/win32.h"

namespace {

// Sets the last error and returns FALSE, so each failure path is a single return.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The 9x platform keeps major and minor version in the build number's high word.
DWORD ReportedBuild(const platform::WindowsVersion& v) {
    // Example: on the 9x platform, major 4, minor 10 and build 2222 are reported as 0x040A08AE; NT
    // builds pass through unchanged.
    if (v.platformId == VER_PLATFORM_WIN32_WINDOWS) {
        return (v.major & 0xFF) << 24 | (v.minor & 0xFF) << 16 | (v.build & 0xFFFF);
    }
    return v.build;
}

// Windows-1252's characters 0x80 to 0x9F; 0 marks the five the code page leaves unassigned, which
// convert as themselves.
constexpr std::array<char16_t, 32> kHighControls{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code page 1252 byte of a UTF-16 unit; false when the code page has none.
bool Windows1252Byte(char16_t unit, char* out) {
    // ASCII and 0xA0 to 0xFF map to the same byte value. Other units are searched in the table,
    // where an empty slot stands for its own byte: index 1 holds 0, so unit 0x81 becomes byte
    // 0x81. A unit found nowhere, such as 0x4E00, returns false.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        *out = static_cast<char>(unit);
        return true;
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        const char16_t mapped = kHighControls[i] != 0 ? kHighControls[i] : static_cast<char16_t>(0x80 + i);
        if (unit == mapped) {
            *out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Encodes one code point in one to four bytes, chosen by its range. Example: 0xE9 gives 0xC3 (0xC0
// | 3) and then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string ToUtf8(const WCHAR* text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = text[i];
        // A high surrogate followed by a low one is combined, and both units are consumed: 0xD83D
        // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD); // a lone surrogate
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

// usedDefault must point to writable storage. It is set only when some unit has no byte, and it is
// never cleared here.
std::string ToWindows1252(const WCHAR* text, std::size_t count, char defaultChar, bool* usedDefault) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        char byte = 0;
        if (Windows1252Byte(text[i], &byte)) {
            out += byte;
        } else {
            out += defaultChar;
            *usedDefault = true;
        }
    }
    return out;
}

// Returns -1 for any character that is not a hex digit, which the UUID parser treats as malformed.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// dwOSVersionInfoSize picks the structure. The plain size fills the base fields, and the extended
// size also fills the service-pack, suite and product fields. Any other size fails with
// ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
    if (lpVersionInformation == nullptr) {
        return Fail(ERROR_NOACCESS);
    }
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    const bool extended = size == sizeof(OSVERSIONINFOEXA);
    const platform::WindowsVersion v = platform::Backend()->Version();
    // The extended structure came with NT 4.0 SP6; the 9x platform never knew it.
    const bool extendedKnown = v.extendedInfo && v.platformId == VER_PLATFORM_WIN32_NT;
    if ((size != sizeof(OSVERSIONINFOA) && !extended) || (extended && !extendedKnown)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    OSVERSIONINFOA& info = *lpVersionInformation;
    info.dwMajorVersion = v.major;
    info.dwMinorVersion = v.minor;
    info.dwBuildNumber = ReportedBuild(v);
    info.dwPlatformId = v.platformId;
    // Zeroing first and then copying at most one byte less than the field keeps the text
    // NUL-terminated, cutting longer service-pack names short.
    std::memset(info.szCSDVersion, 0, sizeof info.szCSDVersion);
    std::memcpy(info.szCSDVersion, v.servicePack.data(),
                std::min(v.servicePack.size(), sizeof info.szCSDVersion - 1));
    if (extended) {
        // The caller declared the extended size, so the buffer holds the whole extended structure.
        auto& ex = *reinterpret_cast<OSVERSIONINFOEXA*>(lpVersionInformation);
        ex.wServicePackMajor = v.servicePackMajor;
        ex.wServicePackMinor = v.servicePackMinor;
        ex.wSuiteMask = v.suiteMask;
        ex.wProductType = v.productType;
        ex.wReserved = 0;
    }
    return TRUE;
}

// Only these four indexes come from the machine; every other index returns 0.
int GetSystemMetrics(int nIndex) {
    const platform::WindowsVersion v = platform::Backend()->Version();
    switch (nIndex) {
        case SM_TABLETPC:
            return v.tabletPc ? 1 : 0;
        case SM_MEDIACENTER:
            return v.mediaCenter ? 1 : 0;
        case SM_STARTER:
            return v.edition == 0x0B ? 1 : 0; // the Starter edition
        case SM_SERVERR2:
            return v.serverR2 ? 1 : 0;
        default:
            return 0;
    }
}

// nSize includes the NUL when asking for room and leaves it out on success. Example: for the name
// "PC1", an nSize of 3 fails and sets 4, while an nSize of 4 copies the name and sets 3.
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
    if (nSize == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::string name = platform::Backend()->ComputerName();
    if (lpBuffer == nullptr || *nSize < name.size() + 1) {
        *nSize = static_cast<DWORD>(name.size() + 1);
        return Fail(ERROR_BUFFER_OVERFLOW);
    }
    std::memcpy(lpBuffer, name.c_str(), name.size() + 1);
    *nSize = static_cast<DWORD>(name.size());
    return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    const std::string folder = platform::Backend()->Version().folder;
    // No last error is set. A return larger than uSize means the buffer was null or too small;
    // otherwise the return is the length copied, without the NUL.
    if (lpBuffer == nullptr || uSize < folder.size() + 1) {
        return static_cast<UINT>(folder.size() + 1);
    }
    std::memcpy(lpBuffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

LANGID GetUserDefaultLangID() {
    return platform::Backend()->Language();
}

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD) {
    DWORD flags = 0;
    // The flags are written even when not connected, and the reserved argument is ignored.
    const BOOL connected = platform::Backend()->QueryNetworkState(&flags);
    if (lpdwFlags != nullptr) {
        *lpdwFlags = flags;
    }
    return connected;
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    // Fixed blocks are plain heap pointers, so the handle is the memory itself, and GlobalFree
    // passes it to free.
    if (uFlags & GMEM_MOVEABLE) {
        SetLastError(ERROR_INVALID_PARAMETER); // movable blocks need GlobalLock, which the layer lacks
        return nullptr;
    }
    void* p = (uFlags & GMEM_ZEROINIT) ? std::calloc(dwBytes == 0 ? 1 : dwBytes, 1)
                                       : std::malloc(dwBytes == 0 ? 1 : dwBytes);
    if (p == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return p;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    std::free(hMem);
    // Null is the success result; this call never reports a failure.
    return nullptr;
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
    // Rejects a null source, a length of zero or below -1, a negative output size, and an output
    // size given without a buffer.
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t count = 0;
    // Example: L"hé" with -1 gives a count of 3. Code page 1252 turns it into 'h', 0xE9, 0 (3
    // bytes), and UTF-8 turns it into 'h', 0xC3, 0xA9, 0 (4 bytes).
    if (cchWideChar == -1) {
        while (lpWideCharStr[count] != 0) {
            ++count;
        }
        ++count; // the NUL is converted too
    } else {
        count = static_cast<std::size_t>(cchWideChar);
    }
    std::string out;
    bool usedDefault = false;
    if (CodePage == CP_UTF8) {
        // UTF-8 has no default character, so passing either pointer fails.
        if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        out = ToUtf8(lpWideCharStr, count);
    } else if (CodePage == CP_ACP || CodePage == 1252) {
        out = ToWindows1252(lpWideCharStr, count, lpDefaultChar != nullptr ? *lpDefaultChar : '?',
                            &usedDefault);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (lpUsedDefaultChar != nullptr) {
        *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    // A zero output size asks only for the needed byte count, and nothing is written.
    if (cbMultiByte == 0) {
        return static_cast<int>(out.size());
    }
    // A short buffer receives nothing, not a partial result. No NUL is added beyond any that the
    // input itself held.
    if (out.size() > static_cast<std::size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}

// A null string yields the nil UUID with RPC_S_OK. Any other text must be exactly 36 characters,
// with dashes at positions 8, 13, 18 and 23 and hex digits everywhere else.
RPC_STATUS UuidFromStringA(RPC_CSTR StringUuid, UUID* Uuid) {
    if (Uuid == nullptr) {
        return RPC_S_INVALID_STRING_UUID;
    }
    if (StringUuid == nullptr) {
        *Uuid = UUID{};
        return RPC_S_OK;
    }
    const char* text = reinterpret_cast<const char*>(StringUuid);
    if (std::strlen(text) != 36) {
        return RPC_S_INVALID_STRING_UUID;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return RPC_S_INVALID_STRING_UUID;
            }
            continue;
        }
        const int value = HexValue(static_cast<unsigned char>(text[i]));
        if (value < 0) {
            return RPC_S_INVALID_STRING_UUID;
        }
        // Each pair of hex digits fills one byte, high nibble first, so the 32 digits fill all 16
        // bytes.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    UUID out{};
    // The first three fields are read big-endian from the text, so "12345678-9abc-def0-..." gives
    // Data1 0x12345678, Data2 0x9ABC and Data3 0xDEF0. The last eight bytes are copied in text
    // order.
    out.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    out.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    out.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::memcpy(out.Data4, bytes.data() + 8, 8);
    *Uuid = out;
    return RPC_S_OK;
}
