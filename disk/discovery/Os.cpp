/*
 * Builds the operating-system description. GetOSInfo gathers an _OS_FACTS record from
 * GetVersionExA, system metrics and the native architecture, and, depending on the version, from a
 * file version, a registry value or GetProductInfo. DescribeWindows then turns that record into a
 * full text, a brief text, an architecture text and an OS code. The naming helpers read only the
 * record, so ReadEditionFacts must fill the fields that the matching branch of EditionText reads.
 * Functions that only newer systems provide are looked up at run time, and their absence reads as
 * "not present".
 */
#include "disk/discovery/Os.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "disk/AnsiString.h"
#include "platform/win32.h"

namespace {

constexpr std::uint32_t PlatformWindows9x = 1; // VER_PLATFORM_WIN32_WINDOWS
constexpr std::uint32_t PlatformNt = 2;        // VER_PLATFORM_WIN32_NT
constexpr std::uint8_t NtWorkstation = 1;      // VER_NT_WORKSTATION
constexpr std::uint8_t NtServer = 3;           // VER_NT_SERVER
constexpr std::uint16_t ArchitectureIA64 = 6;  // PROCESSOR_ARCHITECTURE_IA64
constexpr std::uint16_t ArchitectureAmd64 = 9; // PROCESSOR_ARCHITECTURE_AMD64

// A display name paired with the OS code that the rest of the program routes on.
struct _OS_NAME {
    std::string Name;
    int Code = 0;
};

_OS_NAME Windows9xName(const _OS_FACTS& facts) {
    // Only the low 16 bits of the build are compared and printed.
    const std::uint32_t build = facts.Build & 0xFFFF;
    switch (facts.Minor) {
        case 0:
            // Builds are tested from the highest down: 1213 gives OSR2.1, while 1112 matches
            // nothing and gives plain Windows 95.
            if (build >= 1214) {
                return {"Windows 95 OSR2.5", OsWindows95};
            }
            if (build == 1212 || build == 1213) {
                return {"Windows 95 OSR2.1", OsWindows95};
            }
            if (build == 1111) {
                return {"Windows 95 OSR2", OsWindows95};
            }
            return {"Windows 95", OsWindows95};
        case 10:
            // Minor 10 splits at 2222 for SE and at 2000 for SP1, so build 2100 names SP1.
            if (build >= 2222) {
                return {"Windows 98 SE", OsWindows98};
            }
            if (build >= 2000) {
                return {"Windows 98 SP1", OsWindows98};
            }
            return {"Windows 98", OsWindows98};
        case 90:
            return {"Windows Me", OsWindowsMe};
        default:
            // An unknown 9x minor still gets the Windows 98 code.
            return {"Windows 9x", OsWindows98};
    }
}

// Names an NT-family system from its major and minor version. For 6.0 to 6.2 the product type
// alone separates the client name from the server name.
_OS_NAME WindowsNtName(const _OS_FACTS& facts) {
    const bool workstation = facts.ProductType == NtWorkstation;
    const std::uint32_t major = facts.Major;
    const std::uint32_t minor = facts.Minor;
    if (major == 3) {
        return {AnsiFormat("Windows NT3.%d", static_cast<int>(minor)), OsWindowsNt};
    }
    if (major == 4 && minor == 0) {
        return {"Windows NT4", OsWindowsNt};
    }
    if (major == 5 && minor == 0) {
        return {"Windows 2000", OsWindows2000};
    }
    if (major == 5 && minor == 1) {
        return {"Windows XP", OsWindowsXp};
    }
    if (major == 5 && minor == 2) {
        // For 5.2 the order matters: R2 first, then the storage suite value, then an x64
        // workstation named as XP, and otherwise Server 2003.
        if (facts.ServerR2) {
            return {"Windows Server 2003 R2", OsWindowsServer2003};
        }
        if (facts.SuiteMask == 0x2000) {
            return {"Windows Storage Server 2003", OsWindowsServer2003};
        }
        if (workstation && facts.X64) {
            return {"Windows XP", OsWindowsXp};
        }
        return {"Windows Server 2003", OsWindowsServer2003};
    }
    if (major == 6 && minor == 0) {
        return workstation ? _OS_NAME{"Windows Vista", OsWindowsVista}
                           : _OS_NAME{"Windows Server 2008", OsWindowsServer2008};
    }
    if (major == 6 && minor == 1) {
        return workstation ? _OS_NAME{"Windows 7", OsWindows7}
                           : _OS_NAME{"Windows Server 2008 R2", OsWindowsServer2008};
    }
    if (major == 6 && minor == 2) {
        return workstation ? _OS_NAME{"Windows 8", OsWindows8}
                           : _OS_NAME{"Windows Server 2012", OsWindowsOther};
    }
    if (major < 6 || minor < 3) {
        // Windows 10 and later report 10.x: code 3 would send every command over IDE pass-through,
        // which cannot carry data out, so they take the routes of the other recent versions.
        return {AnsiFormat("Windows NT %d.%d", static_cast<int>(major), static_cast<int>(minor)),
                major >= 10 ? OsWindowsOther : OsWindowsNt};
    }
    // Reached when the major version is 6 or more and the minor is 3 or more, so 6.3 prints as
    // "Windows 6.3" with the code of the other recent versions.
    return {AnsiFormat("Windows %d.%d", static_cast<int>(major), static_cast<int>(minor)), OsWindowsOther};
}

// ASCII-only case folding over the whole text; a shorter or longer text never matches.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

// "5.1.2600.2180" -> 2600.218: the number after the leading "5.1.", read with "." as the decimal
// point whatever the locale.
double MediaCenterBuild(const std::string& version) {
    // The caller checks for the "5.1" prefix first, so the first three characters are always
    // present to skip.
    std::string rest = version.substr(3);
    if (!rest.empty() && rest[0] == '.') {
        rest.erase(0, 1);
    }
    double value = 0;
    // A text with no number leaves value at 0, which names the 2002 edition.
    std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return value;
}

std::string MediaCenterEdition(const std::string& version) {
    const double build = MediaCenterBuild(version);
    // With the leading comment's example, 2600.218 is above 2600.12 and not above 2600.25, so it
    // names 2004.
    const char* year = build <= 2600.12 ? "2002" : build <= 2600.25 ? "2004" : "2005";
    return std::string("Media Center ") + year;
}

// Picks the edition text by the same three branches ReadEditionFacts uses to fill the record;
// empty when nothing matches.
std::string EditionText(const _OS_FACTS& facts) {
    const bool workstation = facts.ProductType == NtWorkstation;
    std::string edition;
    if (facts.Major < 6 && facts.ExtendedVersion) {
        if (facts.Major == 5 && facts.Minor == 0) {
            if (workstation) {
                edition = "Professional";
            } else if (facts.ProductType == NtServer) {
                // The DataCenter bit is tested before the Advanced Server bit, so a mask with both
                // names DataCenter.
                edition = (facts.SuiteMask & 0x80) != 0  ? "DataCenter Server"
                          : (facts.SuiteMask & 0x2) != 0 ? "Advanced Server"
                                                         : "Server";
            }
        } else if (facts.Major == 5 && (facts.Minor == 1 || facts.Minor == 2)) {
            // The first matching suite bit wins, and Professional is only the fallback for a
            // workstation with none of them.
            if ((facts.SuiteMask & 0x200) != 0) {
                edition = "Home Edition";
            } else if ((facts.SuiteMask & 0x80) != 0) {
                edition = "Datacenter Edition";
            } else if ((facts.SuiteMask & 0x2) != 0) {
                edition = "Enterprise Edition";
            } else if ((facts.SuiteMask & 0x400) != 0) {
                edition = "Web Edition";
            } else if (workstation) {
                edition = "Professional";
            }
            // Media Center replaces the edition only when its file version starts with "5.1".
            // Tablet PC is considered only when Media Center is off.
            if (facts.MediaCenter) {
                if (facts.MediaCenterVersion.rfind("5.1", 0) == 0) {
                    edition = MediaCenterEdition(facts.MediaCenterVersion);
                }
            } else if (facts.TabletPc) {
                edition = "Tablet PC";
            }
        }
    } else if (facts.Major < 6) {
        // Without extended version data, a pre-6 system's edition comes from the registry product
        // type text.
        if (EqualsIgnoringCase(facts.RegistryProductType, "WINNT")) {
            edition = "Workstation";
        } else if (EqualsIgnoringCase(facts.RegistryProductType, "LANMANNT")) {
            edition = "Server";
        } else if (EqualsIgnoringCase(facts.RegistryProductType, "SERVERNT")) {
            edition = "Advanced Server";
        }
    } else if (facts.HasProductInfo) {
        edition = ProductInfoEdition(facts.ProductInfoType);
    }
    return edition;
}

// "Service Pack 3" -> "SP3".
// The integer part of 100 times the decimal number the text starts with, in exact decimal arithmetic
// ("5.1.2600" gives 510); 0 without a number.
int VersionHundredths(const std::string& version) {
    std::size_t i = 0;
    long long whole = 0;
    bool digits = false;
    // Reads the whole part, then at most two fraction digits: "6.2" gives 620, "6.02" gives 602
    // and "5.123" gives 512.
    while (i < version.size() && version[i] >= '0' && version[i] <= '9' && whole < 10000000) {
        whole = whole * 10 + (version[i++] - '0');
        digits = true;
    }
    int fraction = 0;
    if (i < version.size() && version[i] == '.') {
        ++i;
        for (int place = 10; place >= 1 && i < version.size() && version[i] >= '0' && version[i] <= '9';
             place /= 10) {
            fraction += (version[i++] - '0') * place;
            digits = true;
        }
    }
    return digits ? static_cast<int>(whole * 100 + fraction) : 0;
}

std::string ShortServicePack(std::string servicePack) {
    // Only the first occurrence is shortened; other text, and an empty string, pass through
    // unchanged.
    if (const auto at = servicePack.find("Service Pack "); at != std::string::npos) {
        servicePack.replace(at, 13, "SP");
    }
    return servicePack;
}

} // namespace

// Maps a GetProductInfo type to its edition text by position in the table. Type 0 and any type
// past the table give an empty text, and the unlicensed value has its own text.
std::string ProductInfoEdition(std::uint32_t productType) {
    static const char* const Editions[] = {
        "",
        "Ultimate Edition",
        "Home Basic Edition",
        "Home Premium Edition",
        "Enterprise Edition",
        "Home Basic Edition N",
        "Business Edition",
        "Server Standard Edition (full installation)",
        "Datacenter Edition (Full installation)",
        "Small Business Server",
        "Enterprise Edition (Full installation)",
        "Starter Edition",
        "Datacenter Edition (Server Core installation)",
        "Server Standard Edition (core installation)",
        "Enterprise Edition (Server Core installation)",
        "Datacenter Enterprise Edition for Itanium-based Systems",
        "Business Edition N",
        "Web Server Edition",
        "Cluster Server Edition",
        "Home Server Edition",
        "Storage Server Express Edition",
        "Storage Server Standard Edition",
        "Storage Server Workgroup Edition",
        "Storage Server Enterprise Edition",
        "Server for Small Business Edition",
        "Small Business Server Premium Edition",
        "Home Premium Edition N",
        "Enterprise Edition N",
        "Ultimate Edition N",
    };
    if (productType == 0xABCDABCD) { // PRODUCT_UNLICENSED
        return "Unlicensed";
    }
    if (productType < std::size(Editions)) {
        return Editions[productType];
    }
    return {};
}

// On 9x only full and osType are written, and brief and arch keep their old values. A platform
// that is neither 9x nor NT leaves every output untouched.
void DescribeWindows(const _OS_FACTS& facts, std::string& full, std::string& brief, std::string& arch,
                     int& osType) {
    if (facts.PlatformId == PlatformWindows9x) {
        const _OS_NAME name = Windows9xName(facts);
        full = AnsiFormat(
            "%s [%s Build %s]", name.Name.c_str(),
            AnsiFormat("%d.%d", static_cast<int>(facts.Major), static_cast<int>(facts.Minor)).c_str(),
            AnsiFormat("%d", static_cast<int>(facts.Build & 0xFFFF)).c_str());
        osType = name.Code;
        return;
    }
    if (facts.PlatformId != PlatformNt) {
        return;
    }
    const _OS_NAME name = WindowsNtName(facts);
    const std::string edition = EditionText(facts);
    const std::string servicePack = ShortServicePack(facts.ServicePack);
    int code = name.Code;
    // Only the XP code is refined, and a '2' is looked for before a '3', so "SP2" gives the SP2
    // code and "SP3" the SP3 code.
    if (code == OsWindowsXp && !servicePack.empty()) {
        if (servicePack.find('2') != std::string::npos) {
            code = OsWindowsXpSp2;
        } else if (servicePack.find('3') != std::string::npos) {
            code = OsWindowsXpSp3;
        }
    }
    const std::string version =
        AnsiFormat("%d.%d", static_cast<int>(facts.Major), static_cast<int>(facts.Minor));
    const std::string build = AnsiFormat("%d", static_cast<int>(facts.Build));
    // IA64 can be set only when x64 is not, so at most one of the two names is chosen.
    arch = facts.X64 ? "x64" : facts.IA64 ? "IA64" : "x86";
    // An empty edition leaves a double space, as in "Windows Vista  [6.0 Build 6000] (x86)".
    if (!servicePack.empty()) {
        full = AnsiFormat("%s %s %s [%s Build %s] (%s)", name.Name.c_str(), edition.c_str(),
                          servicePack.c_str(), version.c_str(), build.c_str(), arch.c_str());
        brief = AnsiFormat("%s %s %s [%s Build %s]", name.Name.c_str(), edition.c_str(), servicePack.c_str(),
                           version.c_str(), build.c_str());
    } else {
        full = AnsiFormat("%s %s [%s Build %s] (%s)", name.Name.c_str(), edition.c_str(), version.c_str(),
                          build.c_str(), arch.c_str());
        brief = AnsiFormat("%s %s [%s Build %s]", name.Name.c_str(), edition.c_str(), version.c_str(),
                           build.c_str());
    }
    osType = code;
}

OS::OS() = default;

OS::~OS() = default;

// Tries the extended version record first and falls back to the basic one. When both calls fail it
// returns with every output unchanged.
void OS::GetOSInfo(std::string& full, std::string& brief, std::string& arch, int& osType) {
    _OS_FACTS facts;
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    facts.ExtendedVersion = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) != FALSE;
    if (!facts.ExtendedVersion) {
        info = OSVERSIONINFOEXA{};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) == FALSE) {
            return;
        }
    }
    facts.PlatformId = info.dwPlatformId;
    facts.Major = info.dwMajorVersion;
    facts.Minor = info.dwMinorVersion;
    facts.Build = info.dwBuildNumber;
    // The system terminates the text; a reply that does not stays inside the field.
    facts.ServicePack.assign(info.szCSDVersion, strnlen(info.szCSDVersion, sizeof(info.szCSDVersion)));
    // Suite mask and product type exist only in the extended record, so without it they stay at
    // their defaults.
    if (facts.ExtendedVersion) {
        facts.SuiteMask = info.wSuiteMask;
        facts.ProductType = info.wProductType;
    }
    // The server-R2 metric, the architecture and the edition facts are read only on NT.
    if (facts.PlatformId == PlatformNt) {
        facts.ServerR2 = GetSystemMetrics(SM_SERVERR2) != 0;
        facts.X64 = IsX64();
        facts.IA64 = !facts.X64 && IsIA64();
        ReadEditionFacts(facts);
    }
    DescribeWindows(facts, full, brief, arch, osType);
}

void OS::ReadEditionFacts(_OS_FACTS& facts) {
    // The branch conditions match EditionText's, so each branch fills exactly what the matching
    // naming branch reads.
    if (facts.Major < 6 && facts.ExtendedVersion) {
        if (facts.Major == 5 && (facts.Minor == 1 || facts.Minor == 2)) {
            facts.MediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
            facts.TabletPc = GetSystemMetrics(SM_TABLETPC) != 0;
            if (facts.MediaCenter) {
                char folder[MAX_PATH] = {};
                const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
                // Zero means failure and a length of MAX_PATH or more means the folder did not
                // fit, so the version file is looked for only when the whole path came back.
                if (length > 0 && length < MAX_PATH) {
                    GetFileVersion(std::string(folder, length) + "\\ehome\\ehshell.exe",
                                   &facts.MediaCenterVersion);
                }
            }
        }
    } else if (facts.Major < 6) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                          KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            char value[80] = {};
            DWORD size = sizeof(value);
            if (RegQueryValueExA(key, "ProductType", nullptr, nullptr, reinterpret_cast<LPBYTE>(value),
                                 &size) == ERROR_SUCCESS &&
                size <= sizeof(value)) {
                facts.RegistryProductType.assign(value, strnlen(value, size));
            }
            RegCloseKey(key);
        }
    } else {
        using GetProductInfoFunction = BOOL (*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel != nullptr) {
            if (const FARPROC entry = GetProcAddress(kernel, "GetProductInfo"); entry != nullptr) {
                DWORD type = 0;
                // The call's result is not checked: HasProductInfo is set whenever the entry
                // exists, and type stays 0 unless the call writes it, which gives an empty
                // edition.
                reinterpret_cast<GetProductInfoFunction>(entry)(facts.Major, facts.Minor, 0, 0, &type);
                facts.HasProductInfo = true;
                facts.ProductInfoType = type;
            }
        }
    }
}

// GetNativeSystemInfo is looked up at run time. Where it is missing the answer is false, so such a
// system counts as neither x64 nor IA64 and is named x86.
bool OS::NativeArchitectureIs(std::uint16_t architecture) {
    using GetNativeSystemInfoFunction = void (*)(LPSYSTEM_INFO);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) {
        return false;
    }
    const FARPROC entry = GetProcAddress(kernel, "GetNativeSystemInfo");
    if (entry == nullptr) {
        return false;
    }
    SYSTEM_INFO info{};
    reinterpret_cast<GetNativeSystemInfoFunction>(entry)(&info);
    return info.u.s.wProcessorArchitecture == architecture;
}

bool OS::IsX64() {
    return NativeArchitectureIs(ArchitectureAmd64);
}

bool OS::IsIA64() {
    return NativeArchitectureIs(ArchitectureIA64);
}

// Returns the file's FileVersion string as a number in hundredths, with 0 on any failure. The text
// is written to out only when the whole lookup succeeds.
int OS::GetFileVersion(const std::string& fileName, std::string* out) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &ignored);
    if (size == 0) {
        return 0;
    }
    std::vector<std::uint8_t> data(size);
    if (GetFileVersionInfoA(fileName.c_str(), 0, size, data.data()) == FALSE) {
        return 0;
    }
    LPVOID value = nullptr;
    UINT length = 0;
    VerQueryValueA(data.data(), "\\", &value, &length);
    value = nullptr;
    length = 0;
    if (VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length) == FALSE ||
        value == nullptr || length < 4) {
        return 0;
    }
    const auto* translation = static_cast<const std::uint8_t*>(value);
    // The first translation entry holds two little-endian 16-bit values. Bytes 0x09 0x04 0xB0 0x04
    // give language 0409 and code page 04B0, so the key is "040904B0".
    const unsigned language = translation[0] | (translation[1] << 8);
    const unsigned codePage = translation[2] | (translation[3] << 8);
    const std::string query = AnsiFormat("\\StringFileInfo\\%04X%04X\\%s", language, codePage, "FileVersion");
    value = nullptr;
    length = 0;
    if (VerQueryValueA(data.data(), query.c_str(), &value, &length) == FALSE || value == nullptr) {
        return 0;
    }
    // The text must lie inside the version data; it ends at its terminator or at the data's end.
    const auto* text = static_cast<const char*>(value);
    const char* begin = reinterpret_cast<const char*>(data.data());
    // A pointer outside the buffer is refused before any byte is read.
    if (text < begin || text >= begin + data.size()) {
        return 0;
    }
    const std::string version(text, strnlen(text, static_cast<std::size_t>(begin + data.size() - text)));
    if (out != nullptr) {
        *out = version;
    }
    // For example, "6.0.6001" returns 600.
    return VersionHundredths(version);
}
