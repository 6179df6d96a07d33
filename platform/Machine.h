// The one backend behind the Win32-shaped layer. The layer turns each call into a question to the
// current machine (the simulated one by default) and keeps the Win32 contract on the way back: the
// machine answers with FALSE/null and SetLastError, exactly as the call's caller will see it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/win32.h"

namespace platform {

// What CreateFileA was asked for.
struct OpenRequest {
    std::string path; // as the caller wrote it (Windows form)
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

// One open object of the machine (a disk, a volume, a controller, a file). The layer owns it behind a
// HANDLE; every operation keeps the Win32 contract (FALSE + SetLastError on failure). An object may be
// used from one thread at a time per handle, from several handles at once.
class OpenObject {
public:
    virtual ~OpenObject() = default;
    virtual BOOL Read(std::span<std::uint8_t> data, DWORD* done) = 0;
    virtual BOOL Write(std::span<const std::uint8_t> data, DWORD* done) = 0;
    // Moves the pointer (method FILE_BEGIN/CURRENT/END); *position receives the new pointer.
    virtual BOOL Seek(LONGLONG distance, DWORD method, LONGLONG* position) = 0;
    virtual BOOL SetEnd() = 0;
    virtual BOOL Flush() = 0;
    virtual BOOL Size(LONGLONG* size) = 0;
    virtual BOOL Control(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned) = 0;
};

// Windows version data the machine reports.
struct WindowsVersion {
    DWORD major = 6;
    DWORD minor = 1;
    DWORD build = 7601;
    std::string servicePack = "Service Pack 1";
    WORD servicePackMajor = 1;
    WORD servicePackMinor = 0;
    BYTE productType = 1;  // 1 workstation, 2 domain controller, 3 server
    DWORD edition = 0x30;  // product type of the edition (0x30: Professional)
    WORD architecture = 9; // processor architecture: 9 AMD64, 0 x86
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    WORD suiteMask = VER_SUITE_SINGLEUSERTS;
    bool extendedInfo = true; // GetVersionExA takes OSVERSIONINFOEXA (false: only the plain size)
    bool serverR2 = false;    // GetSystemMetrics(SM_SERVERR2)
    bool mediaCenter = false; // GetSystemMetrics(SM_MEDIACENTER)
    bool tabletPc = false;    // GetSystemMetrics(SM_TABLETPC)
    std::string folder = "C:\\Windows";
};

// One registry value: its type and its bytes as RegQueryValueExA returns them (a REG_SZ with its NUL).
struct RegistryValue {
    DWORD type = REG_SZ;
    std::vector<std::uint8_t> data;
};

// A shell open a program asked for (ShellExecuteA), in the order asked.
struct ShellOpen {
    std::string operation;
    std::string file;
    std::string parameters;
    std::string directory;
    INT showCommand = 0;
};

class Machine {
public:
    virtual ~Machine() = default;

    // Files and devices. Open returns null and sets the last error on failure.
    virtual std::shared_ptr<OpenObject> Open(const OpenRequest& request) = 0;
    virtual BOOL DeleteFile(const std::string& path) = 0;
    virtual DWORD FileAttributes(const std::string& path) = 0;
    virtual BOOL CreateDirectory(const std::string& path) = 0;

    // Windows-form path to host path: "X:\..." and a leading "\" map to folders of the machine.
    virtual std::string MapPath(const std::string& path) const = 0;

    // Volumes: roots such as "C:\" in letter order, their drive types and free space.
    virtual std::vector<std::string> LogicalDriveRoots() const = 0;
    virtual UINT DriveType(const std::string& root) const = 0;
    virtual BOOL DiskFreeSpace(const std::string& path, ULONGLONG* freeToCaller, ULONGLONG* total,
                               ULONGLONG* totalFree) = 0;

    // Libraries of the machine (names compare without regard to case).
    virtual bool HasLibrary(const std::string& name) const = 0;
    virtual bool HasEntryPoint(const std::string& library, const std::string& entry) const = 0;

    // The system's identity and the outside world.
    virtual WindowsVersion Version() const = 0;
    virtual LANGID Language() const = 0;
    // Records a shell open and answers 0, or the error with which the machine makes it fail.
    virtual DWORD RecordShellOpen(const ShellOpen& open) = 0;
    virtual std::string ComputerName() const = 0;
    // Answers InternetGetConnectedState (and records that it was asked): TRUE with INTERNET_CONNECTION_*
    // flags when the machine is on a network.
    virtual BOOL QueryNetworkState(DWORD* flags) = 0;
    // The "FileVersion" text of a file's version resource ("5.1.2700.2180"); nullopt: no file or no
    // resource (last error set).
    virtual std::optional<std::string> FileVersionText(const std::string& path) const = 0;

    // The device tree as it is now, and a request to re-enumerate the devices below a devnode.
    virtual std::shared_ptr<const DeviceTree> Devices() const = 0;
    virtual CONFIGRET Reenumerate(DEVINST devnode) = 0;

    // Registry. Keys are full paths "HKEY_CURRENT_USER\Software\..."; key and value names compare
    // without regard to case. Writes and deletes need an existing key.
    virtual bool RegistryKeyExists(const std::string& key) const = 0;
    virtual std::optional<RegistryValue> QueryRegistryValue(const std::string& key,
                                                            const std::string& name) const = 0;
    virtual bool WriteRegistryValue(const std::string& key, const std::string& name,
                                    const RegistryValue& value) = 0;
    virtual bool RemoveRegistryValue(const std::string& key, const std::string& name) = 0;
};

// Builds the machine a program runs on when it installed none. The layer knows no backend: whoever owns
// the process names one (sim::UseSimulatedMachine() for the simulated machine) before the first call.
using MachineFactory = std::function<std::shared_ptr<Machine>()>;
void SetMachineFactory(MachineFactory factory);

// The current machine: the one a program installed, else the one the factory builds at first use.
// Throws what the factory throws (std::runtime_error with a readable text for a bad description), and
// std::logic_error when the program named no machine at all.
std::shared_ptr<Machine> CurrentMachine();

// Replaces the current machine. Only while no handle is open (throws std::logic_error otherwise):
// open objects belong to the machine that opened them.
void InstallMachine(std::shared_ptr<Machine> machine);

// Handles the layer holds open (all machines), and closing them all (tests that lost track).
std::size_t OpenHandleCount();
void CloseAllHandles();

} // namespace platform
