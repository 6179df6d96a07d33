/*
 * Holds one disk device opened by path. Construction resets the run settings, allocates the first
 * buffers, loads the formatting entry points from fmifs.dll and Shell32.dll, seeds the random
 * source and installs a do-nothing message hook; destruction frees the libraries. Status reaches
 * the interface through three channels: each Publish call runs the matching Update either directly
 * or through SynchronizeHook when one is set. Stop sets the stop flag and code and aborts the
 * timer.
 */
#include "disk/DiskDevice.h"

#include "platform/Framework.h"

DiskDevice::DiskDevice(std::string devicePath) {
    Init(devicePath);
}

DiskDevice::~DiskDevice() {
    ReleaseShellLibraries();
}

// ReleaseShellLibraries runs before LoadShellLibraries, so an Init on a device that already holds
// modules frees them before loading again.
void DiskDevice::Init(const std::string& devicePath) {
    DevicePath = devicePath;
    StopRequested = 0;
    // 2 is the "User Cancel" row of the error table, the same code Stop sets.
    StopCode = 2;
    CommandLogEnabled = 1;
    PortAccessMode = 0;
    CommandLog = nullptr;
    ReleaseShellLibraries();
    VendorUniqueProtocol = 1;
    DumpDirectory.clear();
    PreferredDumpDirectory.clear();
    DumpBaseName.clear();

    AllocateInitialBuffers();
    LoadShellLibraries();
    SeedRandom();
    MessageHook = [](const std::string&, int) {};
}

// Each library goes through the same checks in order: load, module handle, then each entry point.
// A failed step frees the module and nulls it, so later code can test the module or function
// pointer for null. A missing EnableVolumeCompression also clears FormatEx, with no message box,
// so FormatEx stays set only when both fmifs entry points exist.
void DiskDevice::LoadShellLibraries() {
    auto box = [](const char* text) { MessageBoxA(nullptr, text, "Error FS 002", MB_ICONERROR); };
    auto release = [](HMODULE& module) {
        FreeLibrary(module);
        module = nullptr;
    };

    FmifsModule = LoadLibraryA("fmifs.dll");
    if (FmifsModule == nullptr) {
        box("LoadLibrary:\nfmifs.dll not found.");
    } else if (GetModuleHandleA("fmifs.dll") == nullptr) {
        release(FmifsModule);
        box("GetModuleHandle:\nCan't get module handle of fmifs.dll.");
    } else if ((FormatEx = GetProcAddress(FmifsModule, "FormatEx")) == nullptr) {
        release(FmifsModule);
        box("GetFunctionHandle:\nCan't get function handle of FormatEx.");
    } else if ((EnableVolumeCompression = GetProcAddress(FmifsModule, "EnableVolumeCompression")) ==
               nullptr) {
        release(FmifsModule);
        FormatEx = nullptr;
    }

    Shell32Module = LoadLibraryA("Shell32.dll");
    if (Shell32Module == nullptr) {
        box("LoadLibrary:\nShell32.dll not found.");
    } else if (GetModuleHandleA("Shell32.dll") == nullptr) {
        release(Shell32Module);
        box("GetModuleHandle:\nCan't get module handle of Shell32.dll.");
    } else if ((SHFormatDrive = GetProcAddress(Shell32Module, "SHFormatDrive")) == nullptr) {
        release(Shell32Module);
        box("GetFunctionHandle:\nCan't get function handle of SHFormatDrive.");
    }
}

void DiskDevice::ReleaseShellLibraries() {
    if (FmifsModule != nullptr) {
        FreeLibrary(FmifsModule);
        FmifsModule = nullptr;
    }
    if (Shell32Module != nullptr) {
        FreeLibrary(Shell32Module);
        Shell32Module = nullptr;
    }
    FormatEx = nullptr;
    EnableVolumeCompression = nullptr;
    SHFormatDrive = nullptr;
}

// Moves each line out and then empties the source so the caller can refill it; AppendLine drops
// the lines when messages is null.
void DiskDevice::AppendMessages(MessageList* messages, std::vector<std::string>& lines, int colour) {
    for (auto& line : lines) {
        AppendLine(messages, std::move(line), colour);
    }
    lines.clear();
}

std::string& DiskDevice::GetLastErrorText(std::string& text) {
    text = LastSystemErrorText();
    return text;
}

// Reads std::current_exception, so it belongs inside a catch block; outside one, only the
// system-error line is written. The system text is also kept in LastErrorText.
void DiskDevice::LogException(MessageList* messages, const std::string& prefix) {
    LastErrorText = LastSystemErrorText();
    for (auto& line : ExceptionLines(prefix, std::current_exception(), LastErrorText)) {
        ScratchLine.Text = std::move(line);
        ScratchLine.Colour = clRed;
        AppendLine(messages, ScratchLine.Text, ScratchLine.Colour);
    }
}

namespace {

template <typename T>
void UpdateChannel(const _STATUS_CHANNEL<T>& channel, T* out) {
    if (channel.Display) {
        try {
            channel.Display(channel.Text);
        } catch (...) {
            // A display that fails must not stop the test that reports through it.
        }
    }
    if (out != nullptr) {
        *out = channel.Value;
    }
}

} // namespace

void DiskDevice::UpdateLbaStatus() {
    UpdateChannel(LbaChannel, LbaOut);
}

void DiskDevice::UpdateProgressStatus() {
    UpdateChannel(ProgressChannel, ProgressOut);
}

void DiskDevice::UpdateLoopStatus() {
    UpdateChannel(LoopChannel, LoopOut);
}

// update names one of the Update methods. Through SynchronizeHook, the call is wrapped in a lambda
// that captures this, so the device must still exist whenever the hook runs it.
void DiskDevice::Publish(void (DiskDevice::*update)()) {
    if (SynchronizeHook) {
        SynchronizeHook([this, update] { (this->*update)(); });
    } else {
        (this->*update)();
    }
}

void DiskDevice::PublishLbaStatus() {
    Publish(&DiskDevice::UpdateLbaStatus);
}

void DiskDevice::PublishProgressStatus() {
    Publish(&DiskDevice::UpdateProgressStatus);
}

void DiskDevice::PublishLoopStatus() {
    Publish(&DiskDevice::UpdateLoopStatus);
}

void DiskDevice::Stop() {
    StopRequested = 1;
    StopCode = 2;
    Timer.Abort();
}
