// Two programs on one simulated machine share its state folder. Each state file is replaced whole, so a
// reader never finds half of one; no registry value that either program writes is lost; a program killed
// while it saves leaves nothing behind that outlives the next start; and whatever sits at a state path (a
// FIFO, a socket, a looping link, a file this user may not read, links at temporary names) neither
// blocks a start, nor stops the saving, nor is written through. A start removes only what the machine's
// own saves left, never a file of the user's beside them, and writes nothing when nothing changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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

// Temporary names of any state file, anywhere below the state folder.
std::vector<std::string> TemporariesBelow(const fs::path& state) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(state)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".json.new") != std::string::npos) {
            found.push_back(entry.path().lexically_relative(state).string());
        }
    }
    return found;
}

struct StateFileCase {
    const char* name;
    fs::path file; // below the state folder
    int saves;     // each program's
    // One program's saves [from, to), on the installed machine.
    std::function<bool(sim::SimMachine&, int program, int from, int to)> work;
    // What a whole file holds.
    std::function<bool(const json&)> whole;
    // On a machine started anew: what one program's saves [0, saves) left holds.
    std::function<void(sim::SimMachine&, int program, int saves)> kept;
};

bool WriteValues(sim::SimMachine&, int program, int from, int to) {
    HKEY run = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS, &run) != ERROR_SUCCESS) {
        return false;
    }
    bool written = true;
    for (int i = from; i < to && written; ++i) {
        const std::string text = "value of " + ValueName(program, i);
        written = RegSetValueExA(run, ValueName(program, i).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
    }
    RegCloseKey(run);
    return written;
}

// Each file is created, written and closed (a save of the places), and every third one deleted.
bool WriteFiles(sim::SimMachine&, int program, int from, int to) {
    const std::vector<std::uint8_t> bytes(3000, static_cast<std::uint8_t>(program));
    for (int i = from; i < to; ++i) {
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
     [](sim::SimMachine& machine, int program, int saves) {
         for (int i = 0; i < saves; ++i) {
             EXPECT_EQ(machine.RegistryValue(kRunKey, ValueName(program, i)),
                       "value of " + ValueName(program, i));
         }
     }},
    {"places", fs::path("volumes") / "C.places.json", 1000, WriteFiles,
     [](const json& j) { return j.is_object() && j.contains("files") && j["files"].is_object(); },
     [](sim::SimMachine& machine, int program, int saves) {
         const sim::SimVolume& volume = *machine.Volume('C');
         EXPECT_EQ(volume.PlacesUnsound(), "");
         for (int i = 0; i < saves; ++i) {
             const bool held = i % 3 != 0;
             EXPECT_EQ(fs::exists(volume.folder / FileName(program, i)), held) << FileName(program, i);
             EXPECT_EQ(volume.FileRuns(FileName(program, i)).empty(), !held) << FileName(program, i);
         }
     }},
};

// A socket file at the path, its socket closed: opening it fails with ENXIO.
bool PutSocket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) {
        return false;
    }
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// What a program may find at a state path when it starts.
struct AtThePath {
    const char* what;
    std::function<bool(const fs::path&)> put;
    bool otherUser; // it belongs to root, and the program runs as an unprivileged user
};

const AtThePath kAtThePath[] = {
    {"a FIFO", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, false},
    {"a socket", PutSocket, false},
    {"a link to itself", [](const fs::path& path) { return ::symlink(path.c_str(), path.c_str()) == 0; },
     false},
    // Text a program would take, had it the right to read it.
    {"a file of another user that this one may not read",
     [](const fs::path& path) {
         std::ofstream(path) << "{\"changes\": []}\n";
         return ::chmod(path.c_str(), 0600) == 0;
     },
     true},
};

constexpr uid_t kNobody = 65534;

// The calling process (a child's) becomes the unprivileged user.
bool DropToNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// The state folder and the state path's folder become the unprivileged user's, and so does the calling
// process.
bool BecomeNobody(const fs::path& state, const fs::path& file) {
    return ::chown(state.c_str(), kNobody, kNobody) == 0 &&
           ::chown(file.parent_path().c_str(), kNobody, kNobody) == 0 && DropToNobody();
}

// What a program started on `state` may not write: the state folder and its volumes' folder lose their
// write bits, and a child of root runs as the unprivileged user, whom the bits then keep out.
void TakeWritesAway(const fs::path& state, bool away) {
    const auto mode = away ? fs::perms(0555) : fs::perms(0755);
    fs::permissions(state, mode);
    fs::permissions(state / "volumes", mode);
}

// Starts a program on the state folder in a child that may not write it, its stderr going to `log`;
// `check` looks at the started machine. Whether the child started and its check held.
bool StartWithoutWrites(const fs::path& state, const fs::path& log,
                        const std::function<bool(sim::SimMachine&)>& check) {
    const pid_t start = Spawn([&] {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
            return false;
        }
        if (::geteuid() == 0 && !DropToNobody()) {
            return false;
        }
        Program p(state);
        return check(p.Machine());
    });
    return WaitFor(start, std::chrono::seconds(10)) == 0;
}

int Count(const std::string& text, const std::string& what) {
    int found = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++found;
    }
    return found;
}

TEST(StateFiles, TwoProgramsKilledRunsAndWhateverSitsAtTheStatePaths) {
    for (const StateFileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool registry = c.file == "registry.json";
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
                return c.work(p.Machine(), 0, 0, c.saves);
            });
            const pid_t second = Spawn([&] {
                Program p(scratch.Path());
                return c.work(p.Machine(), 1, 0, c.saves);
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
            c.kept(after.Machine(), 0, c.saves);
            c.kept(after.Machine(), 1, c.saves);
            EXPECT_EQ(after.Machine().RegistryValue(kRunKey, "Before"), "written before");
            EXPECT_FALSE(after.Machine().RegistryDamage().has_value());
            EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Path() / "registry.json.damaged")));
        }
        {
            SCOPED_TRACE("programs killed while they save, then a run");
            test::TempFolder scratch("quorvane-state", test::MemoryFolderBase());
            const fs::path file = scratch.Path() / c.file;
            std::vector<pid_t> killed;
            for (int program = 0; program < 2; ++program) {
                killed.push_back(Spawn([&] {
                    Program p(scratch.Path());
                    return c.work(p.Machine(), program, 0, 1'000'000);
                }));
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!fs::exists(file) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (const pid_t pid : killed) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            // Whatever the kills caught: what runs before them left, under the old name and a new one.
            std::ofstream(file.string() + ".new") << "{";
            std::ofstream(file.string() + ".new-999999-7") << "{";
            {
                Program p(scratch.Path());
                EXPECT_TRUE(c.work(p.Machine(), 2, 0, 3));
            }
            EXPECT_EQ(TemporariesBelow(scratch.Path()), std::vector<std::string>{});
            EXPECT_TRUE(c.whole(json::parse(Text(file), nullptr, false)));
            Program after(scratch.Path());
            c.kept(after.Machine(), 2, 3);
        }
        for (const AtThePath& at : kAtThePath) {
            SCOPED_TRACE(std::string("at the state path: ") + at.what);
            if (at.otherUser && ::geteuid() != 0) {
                continue; // only root can give a file to another user
            }
            test::TempFolder scratch("quorvane-state", test::MemoryFolderBase());
            const fs::path file = scratch.Path() / c.file;
            fs::create_directories(file.parent_path());
            ASSERT_TRUE(at.put(file));
            const fs::file_type put = fs::symlink_status(file).type();
            const pid_t start = Spawn([&] {
                if (at.otherUser && !BecomeNobody(scratch.Path(), file)) {
                    return false;
                }
                Program p(scratch.Path());
                return c.work(p.Machine(), 0, 0, 3);
            });
            ASSERT_EQ(WaitFor(start, std::chrono::seconds(10)), 0) << "the start blocked or failed";
            // The places are placed afresh and saved over it; for the registry it is damage, set aside.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_TRUE(c.whole(json::parse(Text(file), nullptr, false)));
            const fs::path aside = file.string() + ".damaged";
            EXPECT_EQ(fs::symlink_status(aside).type(), registry ? put : fs::file_type::not_found);
            Program after(scratch.Path());
            c.kept(after.Machine(), 0, 3);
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
                EXPECT_TRUE(c.work(p.Machine(), 0, 0, 3));
            }
            // The start took them for what a stopped run left, and removed the links themselves.
            EXPECT_EQ(Text(victim), "not the machine's");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_TRUE(c.whole(json::parse(Text(file), nullptr, false)));
            EXPECT_TRUE(Temporaries(file).empty());
        }
    }
    {
        SCOPED_TRACE("look-alike names of the user's beside what stopped saves left");
        test::TempFolder scratch("quorvane-state", test::MemoryFolderBase());
        const fs::path state = scratch.Path();
        fs::create_directories(state / "volumes");
        const fs::path victim = state / "victim";
        std::ofstream(victim) << "not the machine's";
        const std::vector<fs::path> users{
            "settings.json.new",           "a.b.json.new",
            "package.json.new-1-2",        "export.json.new-2024-06",
            "registry.json.new-1-2-3",     "registry.json.newer",
            "registry.json.new-",          "xregistry.json.new",
            "volumes/backup.json.new",     "volumes/notes.json.new-3-4",
            "volumes/c.places.json.new",   "volumes/CD.places.json.new-1-2",
            "volumes/C.places.json.new-1", "volumes/C.places.json.new-a-1",
        };
        for (const fs::path& user : users) {
            std::ofstream(state / user) << "kept: " << user.string();
        }
        // A link and a folder of the user's, the folder under a name the machine's saves use.
        fs::create_symlink(victim, state / "mine.json.new-5-6");
        fs::create_directories(state / "volumes" / "D.places.json.new-8-9");
        std::ofstream(state / "volumes" / "D.places.json.new-8-9" / "inside") << "kept";
        const std::vector<fs::path> leftovers{
            "registry.json.new",
            "registry.json.new-999999-7",
            "volumes/C.places.json.new",
            "volumes/C.places.json.new-999999-7",
            "volumes/D.places.json.new",
            "volumes/D.places.json.new-12-34",
            "volumes/Q.places.json.new-1-1",
        };
        for (const fs::path& leftover : leftovers) {
            std::ofstream(state / leftover) << "{";
        }
        { Program p(state); }
        for (const fs::path& user : users) {
            EXPECT_EQ(Text(state / user), "kept: " + user.string()) << user;
        }
        EXPECT_TRUE(fs::is_symlink(state / "mine.json.new-5-6"));
        EXPECT_EQ(Text(victim), "not the machine's");
        EXPECT_EQ(Text(state / "volumes" / "D.places.json.new-8-9" / "inside"), "kept");
        for (const fs::path& leftover : leftovers) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(state / leftover))) << leftover;
        }
    }
    {
        SCOPED_TRACE("starts that may not write the state folder");
        test::TempFolder scratch("quorvane-state", test::MemoryFolderBase());
        test::TempFolder logs("quorvane-log");
        const fs::path state = scratch.Path();
        const fs::path log = logs.Path() / "stderr";
        {
            Program first(state);
            ASSERT_TRUE(WriteValues(first.Machine(), 0, 0, 1));
            ASSERT_TRUE(WriteFiles(first.Machine(), 0, 1, 2));
        }
        const std::string places = Text(state / "volumes" / "C.places.json");
        TakeWritesAway(state, true);
        // Nothing changed since the run: the machine starts with what it kept, and writes nothing.
        const auto kept = [](sim::SimMachine& machine) {
            return machine.RegistryValue(kRunKey, ValueName(0, 0)) == "value of " + ValueName(0, 0) &&
                   !machine.Volume('C')->FileRuns(FileName(0, 1)).empty() &&
                   machine.Volume('C')->PlacesUnsound().empty();
        };
        for (int start = 0; start < 2; ++start) {
            EXPECT_TRUE(StartWithoutWrites(state, log, kept)) << "start " << start;
            EXPECT_EQ(Count(Text(log), "could not be saved"), 0) << Text(log);
        }
        EXPECT_EQ(Text(state / "volumes" / "C.places.json"), places);
        // A file put into the folder from the host changes the places: the start goes on, and says once
        // that they could not be saved.
        std::ofstream(state / "volumes" / "C" / "from-the-host.bin") << std::string(5000, 'h');
        EXPECT_TRUE(StartWithoutWrites(state, log, [&](sim::SimMachine& machine) {
            return kept(machine) && !machine.Volume('C')->FileRuns("from-the-host.bin").empty();
        }));
        EXPECT_LE(Count(Text(log), "could not be saved"), 1) << Text(log);
        TakeWritesAway(state, false);
    }
}

} // namespace
