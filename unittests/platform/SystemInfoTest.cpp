/*
 * Checks the system-information calls of the simulated machine, first against its default
 * description and then against descriptions installed partway through a test. Each
 * test::InstallMachine replaces the machine, so every answer after it comes from the new
 * description. Buffer sizes follow the Win32 rules: a size that is too small fails with a specific
 * last error and often reports the size needed.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/Framework.h"
#include "platform/win32.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;

TEST(SystemInfo, VersionAnswersBothStructureSizes) {
    // dwOSVersionInfoSize tells the call which structure it was given. The extended one also
    // receives the service pack numbers and the product type.
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 6u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 7601u);
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_STREQ(ex.szCSDVersion, "Service Pack 1");
    EXPECT_EQ(ex.wServicePackMajor, 1);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

    OSVERSIONINFOA plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExA(&plain));
    EXPECT_EQ(plain.dwBuildNumber, 7601u);
    EXPECT_STREQ(plain.szCSDVersion, "Service Pack 1");

    // A size that matches neither structure is refused with ERROR_INSUFFICIENT_BUFFER.
    plain.dwOSVersionInfoSize = sizeof plain + 1;
    EXPECT_FALSE(GetVersionExA(&plain));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // A system that knows only the plain structure, and the 9x platform's build number.
    test::InstallMachine(json{{"windows",
                               {{"major", 4},
                                {"minor", 10},
                                {"build", 2222},
                                {"platform_id", 1},
                                {"service_pack", " A "},
                                {"extended_info", false}}}});
    // With extended_info false the extended structure is refused, and only the plain one works.
    ex.dwOSVersionInfoSize = sizeof ex;
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExA(&plain));
    EXPECT_EQ(plain.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    // On the 9x platform the build number's low word holds the build and its high word holds major
    // and minor. So 4 and 10 give 0x040A, and 2222 stays in the low word.
    EXPECT_EQ(plain.dwBuildNumber & 0xFFFF, 2222u);
    EXPECT_EQ(plain.dwBuildNumber >> 16, 0x040Au);
}

TEST(SystemInfo, MetricsNamesAndTheWindowsFolder) {
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
    EXPECT_EQ(GetSystemMetrics(SM_MEDIACENTER), 0);
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    // A size of 3 is too small, so the call fails and sets size to 8, the length needed with the
    // NUL. The next call then reuses that size.
    DWORD size = 3;
    EXPECT_FALSE(GetComputerNameA(name, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 8u); // "USER-PC" and its NUL
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_STREQ(name, "USER-PC");
    // On success, size leaves out the NUL: 7 for the seven-character name.
    EXPECT_EQ(size, 7u);
    char folder[MAX_PATH];
    // The folder's ten characters need 11 bytes with the NUL. A successful call returns 10,
    // without the NUL.
    EXPECT_EQ(GetWindowsDirectoryA(folder, 4), 11u); // too small: the size needed
    EXPECT_EQ(GetWindowsDirectoryA(folder, sizeof folder), 10u);
    EXPECT_STREQ(folder, "C:\\Windows");

    test::InstallMachine(json{{"computer_name", "OFFICE7"},
                              {"windows",
                               {{"major", 5},
                                {"minor", 2},
                                {"server_r2", true},
                                {"media_center", true},
                                {"tablet_pc", true},
                                {"folder", "D:\\WINNT"}}}});
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 1);
    EXPECT_EQ(GetSystemMetrics(SM_MEDIACENTER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_TABLETPC), 1);
    size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_STREQ(name, "OFFICE7");
    GetWindowsDirectoryA(folder, sizeof folder);
    EXPECT_STREQ(folder, "D:\\WINNT");
    // A computer name with blanks makes InstallMachine throw instead of installing the machine.
    EXPECT_THROW(test::InstallMachine(json{{"computer_name", "a name with blanks"}}), std::invalid_argument);
}

// Returns the string at subBlock, or (none) when the resource lacks it. The length VerQueryValueA
// reports must count the string's NUL.
std::string StringValue(const std::vector<char>& block, const char* subBlock) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), subBlock, &value, &length)) {
        return "(none)";
    }
    EXPECT_EQ(length, std::strlen(static_cast<const char*>(value)) + 1);
    return static_cast<const char*>(value);
}

TEST(SystemInfo, FileVersionsOfTheProgramAndOfDescribedFiles) {
    const std::string program = platform::ExecutablePath();
    // The handle is set to 1 first, so the check below proves the call writes 0.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    DWORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &length));
    // Translation holds the language in its low word and the code page in its high word. Printed
    // as two 4-digit hex numbers, they name the string table to read.
    char sub[64];
    std::snprintf(sub, sizeof sub, "\\StringFileInfo\\%04X%04X\\FileVersion", *translation & 0xFFFF,
                  *translation >> 16);
    const std::string version = StringValue(block, sub);
    // The build's version, four parts, agreeing with the fixed part.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%u.%u.%u.%u", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                  fixed->dwFileVersionLS & 0xFFFF);
    EXPECT_EQ(version, expected);
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3);
    // A translation the resource does not hold gives no value.
    EXPECT_EQ(StringValue(block, "\\StringFileInfo\\04070000\\FileVersion"), "(none)");

    test::InstallMachine(json{{"file_versions", {{"C:\\Windows\\ehome\\ehshell.exe", "5.1.2700.2180"}}}});
    // This path differs from the described one only in letter case, and it still matches.
    const char* shell = "c:\\windows\\EHOME\\ehshell.exe";
    const DWORD shellSize = GetFileVersionInfoSizeA(shell, &handle);
    ASSERT_GT(shellSize, 0u);
    std::vector<char> shellBlock(shellSize);
    ASSERT_TRUE(GetFileVersionInfoA(shell, 0, shellSize, shellBlock.data()));
    EXPECT_EQ(StringValue(shellBlock, "\\StringFileInfo\\040904E4\\FileVersion"), "5.1.2700.2180");
    // A file not in the description has no version resource, so the call fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\Windows\\notepad.exe", &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(SystemInfo, LanguageFromTheDescriptionElseFromTheLocale) {
    test::InstallMachine(json{{"language", 0x0411}});
    EXPECT_EQ(GetUserDefaultLangID(), 0x0411);

    // With no language in the description, the ID comes from LC_ALL. Its value is copied because
    // setenv may change the memory getenv pointed at.
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved != nullptr ? saved : "";
    test::InstallMachine(sim::MachineSetup{}); // no language of its own
    struct Case {
        const char* locale;
        LANGID id;
    };
    for (const Case& c :
         {Case{"de_DE.UTF-8", 0x0407}, Case{"zh_TW.UTF-8", 0x0404}, Case{"zh_CN", 0x0804},
          Case{"pt_BR", 0x0416}, Case{"fr_FR@euro", 0x040C}, Case{"C", 0x0409}, Case{"xx_YY", 0x0409}}) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(GetUserDefaultLangID(), c.id) << c.locale;
    }
    if (saved != nullptr) {
        setenv("LC_ALL", keep.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

TEST(SystemInfo, TextConversionUuidsAndNetworkState) {
    // "Größe €" with a character code page 1252 lacks.
    const WCHAR wide[] = {u'G', u'r', 0x00F6, 0x00DF, u'e', u' ', 0x20AC, u' ', 0x0100, 0};
    // A null output buffer only asks for the size: nine characters plus the NUL give 10.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 10);
    char ansi[16];
    BOOL usedDefault = FALSE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, &usedDefault), 10);
    // The euro sign becomes byte 0x80, and the character outside the code page becomes ? with
    // usedDefault set.
    EXPECT_STREQ(ansi, "Gr\xF6\xDF"
                       "e \x80 ?");
    EXPECT_TRUE(usedDefault);
    // A 4-byte buffer cannot hold the 10 bytes, so the call returns 0.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    UUID uuid{};
    ASSERT_EQ(
        UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("4d36e967-e325-11ce-bfc1-08002be10318")),
                        &uuid),
        RPC_S_OK);
    EXPECT_EQ(uuid.Data1, 0x4d36e967u);
    EXPECT_EQ(uuid.Data3, 0x11ce);
    EXPECT_EQ(uuid.Data4[7], 0x18);
    // A closing brace without an opening one makes the string invalid.
    EXPECT_EQ(
        UuidFromStringA(
            reinterpret_cast<RPC_CSTR>(const_cast<char*>("4d36e967-e325-11ce-bfc1-08002be10318}")), &uuid),
        RPC_S_INVALID_STRING_UUID);

    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
    test::Machine().SetNetworkConnected(false);
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    // The count includes both InternetGetConnectedState calls, the connected one and the
    // disconnected one.
    EXPECT_EQ(test::Machine().NetworkQueryCount(), 2);

    SP_CLASSIMAGELIST_DATA list{};
    list.cbSize = sizeof list;
    ASSERT_TRUE(SetupDiGetClassImageList(&list));
    int disk = -1, unknown = -1;
    UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("4d36e967-e325-11ce-bfc1-08002be10318")),
                    &uuid);
    // A known class and an unknown GUID both get an index, and the two indexes differ.
    EXPECT_TRUE(SetupDiGetClassImageIndex(&list, &uuid, &disk));
    const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_TRUE(SetupDiGetClassImageIndex(&list, &other, &unknown));
    EXPECT_NE(disk, unknown);
    EXPECT_TRUE(SetupDiDestroyClassImageList(&list));
    // Once the list is destroyed, lookups in it fail.
    EXPECT_FALSE(SetupDiGetClassImageIndex(&list, &uuid, &disk));
    SP_CLASSIMAGELIST_DATA wrongSize{};
    // A cbSize other than the structure's own is refused with ERROR_INVALID_USER_BUFFER.
    wrongSize.cbSize = 12;
    EXPECT_FALSE(SetupDiGetClassImageList(&wrongSize));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
}

} // namespace
