/*
 * Builds and resets the command object: Init stores the path, restores the stop and log defaults,
 * allocates the initial buffers, reloads the shell formatting entry points and seeds the random
 * generator. Lines reach the caller's list through AppendLine, while ScratchLine and LastErrorText
 * keep the last line and the last error. Status channels are shown and copied out through Publish,
 * which goes through SynchronizeHook when one is set. Stop sets the atomic stop flags and may be
 * called from any thread.
 */
#include "disk/device/DiskDevice.h"

#include "platform/Framework.h"

DiskDevice::DiskDevice(std::string devicePath) {
    Init(devicePath);
}

DiskDevice::~DiskDevice() {
    // Only the libraries need freeing here; the buffer blocks belong to unique_ptr members.
    ReleaseShellLibraries();
}

void DiskDevice::Init(const std::string& devicePath) {
    DevicePath = devicePath;
    StopRequested = 0;
    // The same code Stop writes, so a fresh object and a stopped one hold the same StopCode.
    StopCode = 2;
    CommandLogEnabled = 1;
    PortAccessMode = 0;
    CommandLog = nullptr;
    // Freed before loading, so a second Init holds one library reference per module instead of
    // adding another.
    ReleaseShellLibraries();
    VendorUniqueProtocol = 1;
    DumpDirectory.clear();
    PreferredDumpDirectory.clear();
    DumpBaseName.clear();

    AllocateInitialBuffers();
    LoadShellLibraries();
    SeedRandom();
    // A do-nothing handler, so callers can invoke MessageHook without first checking that it is
    // set.
    MessageHook = [](const std::string&, int) {};
}

namespace {

void ShowLibraryError(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), "Error FS 002", MB_ICONERROR);
}

// Loads a library and takes one function from it. A step that fails releases the library and says which
// step it was; the result is then null.
HMODULE LoadLibraryFunction(const std::string& library, const std::string& function, FARPROC& address) {
    HMODULE module = LoadLibraryA(library.c_str());
    if (module == nullptr) {
        ShowLibraryError("LoadLibrary:\n" + library + " not found.");
        return nullptr;
    }
    // Each failure after LoadLibraryA frees the module first, so a null result never leaves a
    // reference behind.
    if (GetModuleHandleA(library.c_str()) == nullptr) {
        FreeLibrary(module);
        ShowLibraryError("GetModuleHandle:\nCan't get module handle of " + library + ".");
        return nullptr;
    }
    address = GetProcAddress(module, function.c_str());
    if (address == nullptr) {
        FreeLibrary(module);
        ShowLibraryError("GetFunctionHandle:\nCan't get function handle of " + function + ".");
        return nullptr;
    }
    return module;
}

} // namespace

void DiskDevice::LoadShellLibraries() {
    FmifsModule = LoadLibraryFunction("fmifs.dll", "FormatEx", FormatEx);
    // Without its second function fmifs.dll is of no use either; that failure shows no box.
    if (FmifsModule != nullptr &&
        (EnableVolumeCompression = GetProcAddress(FmifsModule, "EnableVolumeCompression")) == nullptr) {
        FreeLibrary(FmifsModule);
        FmifsModule = nullptr;
        // Cleared together with the module, so no entry point outlives the library it came from.
        FormatEx = nullptr;
    }
    Shell32Module = LoadLibraryFunction("Shell32.dll", "SHFormatDrive", SHFormatDrive);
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
    // Cleared even when neither module was loaded, so every entry point is null after release.
    FormatEx = nullptr;
    EnableVolumeCompression = nullptr;
    SHFormatDrive = nullptr;
}

void DiskDevice::AppendMessages(MessageList* messages, std::vector<std::string>& lines, int colour) {
    for (auto& line : lines) {
        // Each line is moved out, and the emptied strings are removed afterwards.
        AppendLine(messages, std::move(line), colour);
    }
    lines.clear();
}

std::string& DiskDevice::GetLastErrorText(std::string& text) {
    text = LastSystemErrorText();
    return text;
}

void DiskDevice::LogException(MessageList* messages, const std::string& prefix) {
    LastErrorText = LastSystemErrorText();
    // Meant to run inside a catch block, where std::current_exception refers to the exception
    // being handled.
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
            // Any exception from the display is swallowed, so the value is still copied out.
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

void DiskDevice::Publish(void (DiskDevice::*update)()) {
    if (SynchronizeHook) {
        // The lambda captures this; the hook returns only once the update has run, so the object
        // outlives the call.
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
