// Two programs on one simulated machine share its state folder. Each state file is replaced whole, so a
// reader never finds half of one; no registry value that either program writes is lost; and whatever
// sits at a state path (a FIFO, a link at a temporary name) neither blocks a start nor is written through.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Machine.h"
#include "platform/win32.h"
#include "sim/SimMachine.h"
#include "support/ScopedHandle.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::OpenReadWrite;
using test::ScopedHandle;

constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// One program's machine over the shared state folder, installed until the object goes.
class Program {
public:
    explicit Program(const fs::path& state) {
        json description = test::DefaultDescription();
        description["state_folder"] = state.string();
        description["language"] = 0x0409;
        machine_ = sim::SimMachine::FromDescription(description);
        platform::InstallMachine(machine_);
    }
    ~Program() { platform::InstallMachine(nullptr); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    sim::SimMachine& Machine() { return *machine_; }

private:
    std::shared_ptr<sim::SimMachine> machine_;
};

std::string ValueName(int program, int value) {
    return "Program" + std::to_string(program) + "-" + std::to_string(value);
}

std::string FileName(int program, int file) {
    return "P" + std::to_string(program) + "-" + std::to_string(file) + ".bin";
}

// Runs `work` in a child process of its own; its exit status is 0 when the work succeeded.
pid_t Spawn(const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        bool done = false;
        try {
            done = work();
        } catch (...) {
        }
        ::_exit(done ? 0 : 1);
    }
    return pid;
}

// The child's exit status; -1 when it did not end by itself within the limit (it is killed then).
int WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in the file's folder that a save of it may have used for its text on the way.
std::vector<std::string> Temporaries(const fs::path& file) {
    std::vector<std::string> found;
    const std::string prefix = file.filename().string() + ".new";
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

struct StateFileCase {
    const char* name;
    fs::path file; // below the state folder
    int saves;     // each program's
    // One program's saves, on the installed machine.
    std::function<bool(sim::SimMachine&, int program, int saves)> work;
    // What a whole file holds.
    std::function<bool(const json&)> whole;
    // After the programs' saves, on a machine started anew: what all of them wrote holds.
    std::function<void(sim::SimMachine&, int programs, int saves)> kept;
};

bool WriteValues(sim::SimMachine&, int program, int saves) {
    HKEY run = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS, &run) != ERROR_SUCCESS) {
        return false;
    }
    bool written = true;
    for (int i = 0; i < saves && written; ++i) {
        const std::string text = "value of " + ValueName(program, i);
        written = RegSetValueExA(run, ValueName(program, i).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
    }
    RegCloseKey(run);
    return written;
}

// Each file is created, written and closed (a save of the places), and every third one deleted.
bool WriteFiles(sim::SimMachine&, int program, int saves) {
    const std::vector<std::uint8_t> bytes(3000, static_cast<std::uint8_t>(program));
    for (int i = 0; i < saves; ++i) {
        const std::string path = "C:\\" + FileName(program, i);
        {
            ScopedHandle h(OpenReadWrite(path.c_str(), CREATE_NEW));
            DWORD done = 0;
            if (!h.Valid() || !WriteFile(h.Get(), bytes.data(), 3000, &done, nullptr) || done != 3000) {
                return false;
            }
        }
        if (i % 3 == 0 && !DeleteFileA(path.c_str())) {
            return false;
        }
    }
    return true;
}

const StateFileCase kCases[] = {
    {"registry", "registry.json", 150, WriteValues,
     [](const json& j) { return j.is_object() && j.contains("changes") && j["changes"].is_array(); },
     [](sim::SimMachine& machine, int programs, int saves) {
         EXPECT_EQ(machine.RegistryValue(kRunKey, "Before"), "written before");
         for (int p = 0; p < programs; ++p) {
             for (int i = 0; i < saves; ++i) {
                 EXPECT_EQ(machine.RegistryValue(kRunKey, ValueName(p, i)), "value of " + ValueName(p, i));
             }
         }
         EXPECT_FALSE(machine.RegistryDamage().has_value());
         EXPECT_FALSE(fs::exists(fs::symlink_status(machine.StateFolder() / "registry.json.damaged")));
     }},
    {"places", fs::path("volumes") / "C.places.json", 1000, WriteFiles,
     [](const json& j) { return j.is_object() && j.contains("files") && j["files"].is_object(); },
     [](sim::SimMachine& machine, int programs, int saves) {
         const sim::SimVolume& volume = *machine.Volume('C');
         EXPECT_EQ(volume.PlacesUnsound(), "");
         for (int p = 0; p < programs; ++p) {
             for (int i = 0; i < saves; ++i) {
                 const bool held = i % 3 != 0;
                 EXPECT_EQ(fs::exists(volume.folder / FileName(p, i)), held) << FileName(p, i);
                 EXPECT_EQ(volume.FileRuns(FileName(p, i)).empty(), !held) << FileName(p, i);
             }
         }
     }},
};

TEST(StateFiles, TwoProgramsFifosAndLinksAtTheStatePaths) {
    for (const StateFileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("two programs at once, a third reading");
            test::TempFolder scratch("quorvane-state", test::MemoryFolderBase());
            const fs::path file = scratch.Path() / c.file;
            {
                Program before(scratch.Path());
                ASSERT_TRUE(
                    before.Machine().WriteRegistryValue(kRunKey, "Before", sim::TextValue("written before")));
            }
            const pid_t first = Spawn([&] {
                Program p(scratch.Path());
                return c.work(p.Machine(), 0, c.saves);
            });
            const pid_t second = Spawn([&] {
                Program p(scratch.Path());
                return c.work(p.Machine(), 1, c.saves);
            });
            std::atomic<bool> done{false};
            int reads = 0;
            int partial = 0;
            std::thread reader([&] {
                while (!done) {
                    const std::string text = Text(file);
                    if (text.empty() && !fs::exists(file)) {
                        continue;
                    }
                    // The machine writes a file's closing brace last; a reader is fast enough only without
                    // parsing each read.
                    ++reads;
                    partial += !text.ends_with("}\n") ? 1 : 0;
                }
            });
            EXPECT_EQ(WaitFor(first, std::chrono::seconds(60)), 0);
            EXPECT_EQ(WaitFor(second, std::chrono::seconds(60)), 0);
            done = true;
            reader.join();
            EXPECT_GT(reads, 0);
            EXPECT_EQ(partial, 0) << "of " << reads << " reads";
            EXPECT_TRUE(c.whole(json::parse(Text(file), nullptr, false)));
            EXPECT_TRUE(Temporaries(file).empty());
            Program after(scratch.Path());
            c.kept(after.Machine(), 2, c.saves);
        }
        {
            SCOPED_TRACE("a FIFO at the state path");
            test::TempFolder scratch("quorvane-state", test::MemoryFolderBase());
            const fs::path file = scratch.Path() / c.file;
            fs::create_directories(file.parent_path());
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            const pid_t start = Spawn([&] {
                Program p(scratch.Path());
                return c.work(p.Machine(), 0, 3);
            });
            ASSERT_EQ(WaitFor(start, std::chrono::seconds(10)), 0) << "the start blocked or failed";
            // The places are placed afresh and saved over the FIFO; the registry's FIFO is damage, set aside.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_TRUE(c.whole(json::parse(Text(file), nullptr, false)));
            const bool registry = c.file == "registry.json";
            EXPECT_EQ(fs::is_fifo(fs::symlink_status(file.string() + ".damaged")), registry);
        }
        {
            SCOPED_TRACE("links at the temporary names");
            test::TempFolder scratch("quorvane-state", test::MemoryFolderBase());
            const fs::path file = scratch.Path() / c.file;
            const fs::path victim = scratch.Path() / "victim";
            std::ofstream(victim) << "not the machine's";
            fs::create_directories(file.parent_path());
            std::vector<fs::path> links{file.string() + ".new"};
            for (int n = 0; n < 64; ++n) {
                links.push_back(file.string() + ".new-" + std::to_string(::getpid()) + "-" +
                                std::to_string(n));
            }
            for (const fs::path& link : links) {
                fs::create_symlink(victim, link);
            }
            {
                Program p(scratch.Path());
                EXPECT_TRUE(c.work(p.Machine(), 0, 3));
            }
            EXPECT_EQ(Text(victim), "not the machine's");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_TRUE(c.whole(json::parse(Text(file), nullptr, false)));
            for (const fs::path& link : links) {
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link;
                fs::remove(link);
            }
            EXPECT_TRUE(Temporaries(file).empty());
        }
    }
}

} // namespace
