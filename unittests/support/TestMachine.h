// Every test of a program built on TestMain.cpp runs on a fresh built-in machine in fresh temporary
// folders: the machine's state folder (its volumes and the current drive's root) and the application
// folder (ExecutableFolder(), where Log/ and downloads go). Parallel test processes never share them.
// A test may install another machine, built in C++ or from JSON; it gets the test's state folder.
//
// Programs with their own main (Qt Test) call BeginTestMachine/EndTestMachine around each test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/MachineDescription.h"
#include "sim/SimMachine.h"

namespace test {

class TempFolder;

// Set-up of a test or benchmark program, before anything of the system exists: nothing of the run may
// touch the user's cache or run the user's machine description, not even code outside a test. The
// cache moves into the returned folder (keep it for the program's life); the layer runs on the virtual
// clock and the simulated machine; shell opens are only recorded.
std::unique_ptr<TempFolder> BeginTestProcess();

// Folders of the running test.
std::filesystem::path StateFolder();
std::filesystem::path AppFolder();

// The machine of the running test.
sim::SimMachine& Machine();

// A fault of the running test's machine: the next `count` opens of `path` fail with `error` (0: the
// usual error of a failed open).
void FailOpens(const std::string& path, int count, DWORD error = 0);

// Replace the machine of the running test (only while no handle is open). Any "state_folder" of the
// description is replaced by the test's own; a description without "language" gets English (0x0409),
// whatever the locale. A C++ setup keeps its language, so a setup without one follows the locale.
sim::SimMachine& InstallMachine(nlohmann::json description);
sim::SimMachine& InstallMachine(sim::MachineSetup setup);

// The built-in machine's description, to change before installing it.
inline nlohmann::json DefaultDescription() {
    return sim::DefaultMachineDescription();
}

// The built-in machine whose second disk (volume D:, empty) has `sectors` sectors of `sectorBytes` each.
sim::SimMachine& InstallSecondDisk(std::uint32_t sectorBytes, std::uint64_t sectors);

// Message boxes shown through MessageBoxA during the running test (the test machine records them
// instead of printing them), and the button they answer with (IDOK unless set).
struct ShownMessageBox {
    std::string text;
    std::string caption;
    UINT type = 0;
};
std::vector<ShownMessageBox> MessageBoxes();
void SetMessageBoxAnswer(int button);

// Set-up and clean-up around one test. EndTestMachine closes handles the test left open and returns
// how many there were.
void BeginTestMachine(const std::string& testName);
std::size_t EndTestMachine();

} // namespace test
