// The Windows version the library runs on: a version code that picks the command routes (below 6 the
// ATA executor uses IDE pass-through) and three describing texts.
#pragma once

#include <cstdint>
#include <string>

// Version codes.
inline constexpr int OsWindows95 = 0;
inline constexpr int OsWindows98 = 1;
inline constexpr int OsWindowsMe = 2;
inline constexpr int OsWindowsNt = 3;
inline constexpr int OsWindows2000 = 4;
inline constexpr int OsWindowsXp = 5;
inline constexpr int OsWindowsXpSp2 = 6;
inline constexpr int OsWindowsXpSp3 = 7;
inline constexpr int OsWindowsServer2003 = 8;
inline constexpr int OsWindowsVista = 9;
inline constexpr int OsWindowsServer2008 = 10;
inline constexpr int OsWindows7 = 11;
inline constexpr int OsWindows8 = 13;
inline constexpr int OsWindowsOther = 99;

// What the system reports about itself, gathered by OS::GetOSInfo and described by DescribeWindows.
struct _OS_FACTS {
    std::uint32_t PlatformId = 0; // VER_PLATFORM_WIN32_WINDOWS (1) or VER_PLATFORM_WIN32_NT (2)
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
    std::uint32_t Build = 0;
    std::string ServicePack;         // the version structure's service pack text
    std::uint16_t SuiteMask = 0;     // only when ExtendedVersion
    std::uint8_t ProductType = 0;    // VER_NT_WORKSTATION (1), ...; only when ExtendedVersion
    bool ExtendedVersion = false;    // the extended version structure could be read
    bool ServerR2 = false;           // GetSystemMetrics(SM_SERVERR2)
    bool MediaCenter = false;        // GetSystemMetrics(SM_MEDIACENTER)
    bool TabletPc = false;           // GetSystemMetrics(SM_TABLETPC)
    bool X64 = false;                // native processor architecture AMD64
    bool IA64 = false;               // native processor architecture IA64
    std::string MediaCenterVersion;  // FileVersion of the Media Center shell, empty when none
    std::string RegistryProductType; // "ProductType" of the product options, empty when none
    bool HasProductInfo = false;     // GetProductInfo exists and answered
    std::uint32_t ProductInfoType = 0;
};

// Fills the outputs from the facts: all four for NT versions; full and the code for 9x versions (brief
// and arch are left as they are); nothing for other platforms. Windows 10 and later get the code 99
// so that they take the ATA routes, with the version text as other NT versions have it.
void DescribeWindows(const _OS_FACTS& facts, std::string& full, std::string& brief, std::string& arch,
                     int& osType);

// The edition text of a GetProductInfo product type; empty for types without one.
std::string ProductInfoEdition(std::uint32_t productType);

class OS {
public:
    OS();
    ~OS();

    // Reads the version, edition, service pack and architecture from the system and describes them.
    void GetOSInfo(std::string& full, std::string& brief, std::string& arch, int& osType);
    bool IsX64();
    bool IsIA64();
    // The integer part of 100 times the number the file's "FileVersion" text starts with (0 when the
    // file has no version text); the text itself goes to out when given.
    int GetFileVersion(const std::string& fileName, std::string* out);

private:
    bool NativeArchitectureIs(std::uint16_t architecture);
    void ReadEditionFacts(_OS_FACTS& facts);
};
