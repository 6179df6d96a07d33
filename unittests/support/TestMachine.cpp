/*
 * Keeps one process-wide test state behind stateMutex: the running test's temporary folder, its
 * installed simulated machine, the recorded message boxes and the button they answer with.
 * BeginTestProcess runs once per program. BeginTestMachine creates a fresh folder, hooks message
 * boxes and installs the default machine. Each InstallMachine variant points its machine at the
 * test's state folder before installing it. EndTestMachine counts and closes leftover handles,
 * then clears the state. The accessors throw logic_error when no test has begun.
 */
#include "support/TestMachine.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Framework.h"
#include "platform/Machine.h"
#include "platform/Shell.h"
#include "support/TempFolder.h"

namespace test {

namespace {

struct TestState {
    std::unique_ptr<TempFolder> folder;
    std::shared_ptr<sim::SimMachine> machine;
    std::vector<ShownMessageBox> boxes;
    int answer = IDOK;
};

std::mutex stateMutex;
TestState state;

// The caller must hold stateMutex.
std::filesystem::path StateFolderLocked() {
    if (!state.folder) {
        throw std::logic_error("no test machine: BeginTestMachine was not called");
    }
    return state.folder->Path() / "state";
}

// The shared_ptr kept in state keeps the machine alive, so the reference returned here and by
// Machine() lasts until EndTestMachine resets it.
sim::SimMachine& Install(std::shared_ptr<sim::SimMachine> machine) {
    platform::InstallMachine(machine);
    std::lock_guard lock(stateMutex);
    state.machine = std::move(machine);
    return *state.machine;
}

} // namespace

std::unique_ptr<TempFolder> BeginTestProcess() {
    auto folder = std::make_unique<TempFolder>("quorvane-tests");
    // The overwrite flag of 1 replaces any XDG_CACHE_HOME the user has set.
    setenv("XDG_CACHE_HOME", folder->String().c_str(), 1);
    unsetenv("QUORVANE_MACHINE");
    platform::UseVirtualClock(true);
    sim::UseSimulatedMachine();
    platform::SetShellOpensPerformed(false);
    return folder;
}

std::filesystem::path StateFolder() {
    std::lock_guard lock(stateMutex);
    return StateFolderLocked();
}

std::filesystem::path AppFolder() {
    return platform::ExecutableFolder();
}

sim::SimMachine& Machine() {
    std::lock_guard lock(stateMutex);
    if (!state.machine) {
        throw std::logic_error("no test machine: BeginTestMachine was not called");
    }
    return *state.machine;
}

void FailOpens(const std::string& path, int count, DWORD error) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::OpenFails;
    fault.path = path;
    fault.count = count;
    fault.error = error;
    Machine().AddFault(fault);
}

sim::SimMachine& InstallMachine(nlohmann::json description) {
    // The test's own state folder replaces any state_folder the description carries.
    description["state_folder"] = StateFolder().string();
    // A machine without a language would follow the developer's locale; tests run in English.
    if (description.is_object() && !description.contains("language")) {
        description["language"] = 0x0409;
    }
    return Install(sim::SimMachine::FromDescription(description));
}

sim::SimMachine& InstallSecondDisk(std::uint32_t sectorBytes, std::uint64_t sectors) {
    nlohmann::json description = DefaultDescription();
    // Index 1 is the second entry of each list. used_bytes is erased so the volume keeps no usage
    // figure from the default description.
    description["disks"][1]["drive"]["logical_sector_bytes"] = sectorBytes;
    description["disks"][1]["drive"]["capacity_sectors"] = sectors;
    description["volumes"][1].erase("used_bytes");
    return InstallMachine(description);
}

sim::SimMachine& InstallMachine(sim::MachineSetup setup) {
    setup.stateFolder = StateFolder();
    return Install(std::make_shared<sim::SimMachine>(std::move(setup)));
}

std::vector<ShownMessageBox> MessageBoxes() {
    std::lock_guard lock(stateMutex);
    return state.boxes;
}

void SetMessageBoxAnswer(int button) {
    std::lock_guard lock(stateMutex);
    state.answer = button;
}

void BeginTestMachine(const std::string& testName) {
    {
        std::lock_guard lock(stateMutex);
        std::string prefix = "quorvane-test-";
        // Characters that are not alphanumeric become underscores, so "Suite.name/0" gives
        // "quorvane-test-Suite_name_0". The cut at 60 leaves room for 46 characters of the name
        // after the 14-character prefix.
        for (char c : testName) {
            prefix += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        state.folder = std::make_unique<TempFolder>(prefix.substr(0, 60));
        state.boxes.clear();
        state.answer = IDOK;
        std::filesystem::create_directories(state.folder->Path() / "app");
        platform::OverrideExecutableFolder((state.folder->Path() / "app").string());
    }
    platform::SetShellOpensPerformed(false);
    // The hook takes stateMutex itself on every box, so boxes from any thread are recorded and get
    // the answer current at that moment.
    platform::SetMessageBoxHook([](HWND, const std::string& text, const std::string& caption, UINT type) {
        std::lock_guard lock(stateMutex);
        state.boxes.push_back({text, caption, type});
        return state.answer;
    });
    InstallMachine(DefaultDescription());
}

std::size_t EndTestMachine() {
    // The count is taken before CloseAllHandles, so the return reports what the test left open.
    const std::size_t leaked = platform::OpenHandleCount();
    platform::CloseAllHandles();
    platform::SetMessageBoxHook({});
    platform::InstallMachine(nullptr);
    platform::OverrideExecutableFolder("");
    std::lock_guard lock(stateMutex);
    // The machine is released before the folder, whose destructor deletes the state folder on
    // disk.
    state.machine.reset();
    state.folder.reset();
    return leaked;
}

} // namespace test
