// Libraries of the machine. A library is "there" when the machine offers it; the entry points of the
// formatting libraries are stand-ins that nothing may call, kernel32.dll's are the layer's own.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Backend.h"
#include "platform/Framework.h"
#include "platform/win32.h"

namespace {

// One record per library name the program has asked about; references counts successful loads
// minus frees and starts at 1 for kernel32.dll.
struct LoadedLibrary {
    std::string name; // as the machine names it, lower case
    int references = 0;
};

// Guards libraries and every record in it; the machine is queried outside the lock, and
// GetProcAddress copies the name out so that its query runs unlocked.
std::mutex modulesMutex;
// Module handles are the addresses of these records; they live as long as the process.
std::map<std::string, std::unique_ptr<LoadedLibrary>> libraries;
// Only its address is used, as the module handle of the program itself, which differs from every
// library record.
char executableModule = 0;

HMODULE HandleOf(LoadedLibrary* library) {
    return reinterpret_cast<HMODULE>(library);
}

// "C:\Windows\system32\FMIFS" -> "fmifs.dll"
std::string LibraryName(const char* given) {
    std::string name(given);
    if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The suffix is added only when the bare file name has no dot, so "KERNEL32" becomes
    // "kernel32.dll" while "driver.sys" stays as it is.
    if (name.find('.') == std::string::npos) {
        name += ".dll";
    }
    return name;
}

// Creates the record on first use, and the caller must hold modulesMutex. Later calls for the same
// name return the same record, so one name keeps one handle.
LoadedLibrary& Record(const std::string& name) {
    auto& slot = libraries[name];
    if (!slot) {
        slot = std::make_unique<LoadedLibrary>();
        slot->name = name;
        slot->references = name == "kernel32.dll" ? 1 : 0; // mapped into every process
    }
    return *slot;
}

// Reverse lookup by handle value, scanning all records; the program's own handle is never found
// here. The caller must hold modulesMutex.
LoadedLibrary* Find(HMODULE module) {
    for (auto& [name, library] : libraries) {
        if (HandleOf(library.get()) == module) {
            return library.get();
        }
    }
    return nullptr;
}

void UnavailableEntryPoint() {
    std::fputs("an entry point of a formatting library was called; the machine offers none\n", stderr);
    std::abort();
}

// Only GetNativeSystemInfo and GetProductInfo resolve to working functions. Any other name the
// machine reports gets UnavailableEntryPoint, which prints to stderr and aborts when called.
FARPROC EntryPoint(const std::string& name) {
    if (name == "GetNativeSystemInfo") {
        return reinterpret_cast<FARPROC>(&GetNativeSystemInfo);
    }
    if (name == "GetProductInfo") {
        return reinterpret_cast<FARPROC>(&GetProductInfo);
    }
    return &UnavailableEntryPoint;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string name = LibraryName(lpLibFileName);
    // A library the machine does not offer fails before any record is made, so it never gets a
    // handle.
    if (!platform::Backend()->HasLibrary(name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(modulesMutex);
    LoadedLibrary& library = Record(name);
    // Repeated loads of one name return the same handle and only raise the count.
    ++library.references;
    return HandleOf(&library);
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName == nullptr) {
        return reinterpret_cast<HMODULE>(&executableModule);
    }
    const std::string name = LibraryName(lpModuleName);
    const bool offered = platform::Backend()->HasLibrary(name);
    std::lock_guard lock(modulesMutex);
    LoadedLibrary& library = Record(name);
    // This lookup adds no reference. It succeeds only when the machine offers the library and its
    // count is above 0, which holds for kernel32.dll from the start. A record is left behind even
    // on failure.
    if (!offered || library.references <= 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return HandleOf(&library);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    std::string libraryName;
    {
        std::lock_guard lock(modulesMutex);
        const LoadedLibrary* library = Find(hModule);
        if (library == nullptr) {
            // The program's own handle is a valid module with no exported procedures, so it gets
            // ERROR_PROC_NOT_FOUND rather than ERROR_MOD_NOT_FOUND.
            SetLastError(hModule == reinterpret_cast<HMODULE>(&executableModule) ? ERROR_PROC_NOT_FOUND
                                                                                 : ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        libraryName = library->name;
    }
    // Names below 0x10000 are ordinals, which the machine's libraries do not export.
    if (reinterpret_cast<std::uintptr_t>(lpProcName) < 0x10000 ||
        !platform::Backend()->HasEntryPoint(libraryName, lpProcName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return EntryPoint(lpProcName);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    std::lock_guard lock(modulesMutex);
    LoadedLibrary* library = Find(hLibModule);
    if (library == nullptr || library->references <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // kernel32.dll never drops below 1. Example: after two loads of another library, two frees
    // bring its count to 0, and a third free fails with ERROR_INVALID_HANDLE.
    if (library->name != "kernel32.dll" || library->references > 1) {
        --library->references;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    std::string path;
    if (hModule == nullptr || hModule == reinterpret_cast<HMODULE>(&executableModule)) {
        path = platform::ExecutablePath();
    } else {
        std::lock_guard lock(modulesMutex);
        const LoadedLibrary* library = Find(hModule);
        if (library == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = "C:\\Windows\\system32\\" + library->name;
    }
    if (lpFilename == nullptr || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Example: nSize 5 for a 10-character path copies 4 characters and a zero and returns 5; on
    // success the count excludes the terminator.
    if (path.size() + 1 > nSize) {
        // Truncated and terminated, as the system does.
        std::memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
    if (lpSystemInfo == nullptr) {
        return;
    }
    const platform::WindowsVersion version = platform::Backend()->Version();
    SYSTEM_INFO info{};
    info.u.s.wProcessorArchitecture = version.architecture;
    info.dwPageSize = 4096;
    info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(
        version.architecture == PROCESSOR_ARCHITECTURE_AMD64 ? 0x7FFFFFEFFFFULL : 0x7FFEFFFFULL);
    // hardware_concurrency may report 0, so at least one processor is claimed. The mask sets one
    // bit per processor, so 4 gives 0xF, and 64 or more sets every bit.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    info.dwNumberOfProcessors = processors;
    info.dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << processors) - 1;
    info.dwProcessorType = version.architecture == PROCESSOR_ARCHITECTURE_AMD64 ? 8664 : 586;
    info.dwAllocationGranularity = 65536;
    info.wProcessorLevel = 6;
    *lpSystemInfo = info;
}

// The version arguments are ignored; the product type is the edition that the backend reports for
// the machine.
BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD pdwReturnedProductType) {
    if (pdwReturnedProductType == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pdwReturnedProductType = platform::Backend()->Version().edition;
    return TRUE;
}
