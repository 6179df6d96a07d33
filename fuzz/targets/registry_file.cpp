// The registry file of a machine's state folder: whatever it holds, the registry starts, reads and
// writes; a damaged file is moved aside, never lost.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/win32.h"
#include "sim/SimRegistry.h"

namespace {

const char* GivenFolder() {
    const char* given = std::getenv("QUORVANE_FUZZ_FOLDER");
    return given != nullptr && *given != '\0' ? given : nullptr;
}

std::filesystem::path NewFolder() {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "quorvane-fuzz-registry-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

// The folder the runs write in: $QUORVANE_FUZZ_FOLDER when the caller gives one (and removes it), else a
// new one, memory-backed when the system has it, removed when the program ends normally.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder =
        GivenFolder() != nullptr ? std::filesystem::path(GivenFolder()) / "registry" : NewFolder();
    static const bool removedAtExit =
        GivenFolder() == nullptr && std::atexit([] { std::filesystem::remove_all(Folder()); }) == 0;
    (void)removedAtExit;
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path journal = Folder() / "registry.json";
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    std::ofstream(journal, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string run = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    {
        sim::SimRegistry registry({{run, {}}}, journal);
        registry.Query(run, "Quorvane");
        if (!registry.Write(run, "Quorvane", sim::TextValue("C:\\Q\\Ondravex.exe")) ||
            !registry.Remove(run, "Quorvane") || !registry.Write(run, "Other", sim::NumberValue(7))) {
            std::abort();
        }
        // A damaged file is kept, byte for byte, beside the new one.
        if (registry.Damage()) {
            std::ifstream aside(journal.string() + ".damaged", std::ios::binary);
            const std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
            if (kept != std::string(reinterpret_cast<const char*>(data), size)) {
                std::abort();
            }
        }
    }
    // The file the registry wrote is one it reads back.
    sim::SimRegistry again({{run, {}}}, journal);
    if (again.Damage() || !again.Query(run, "Other")) {
        std::abort();
    }
    return 0;
}
