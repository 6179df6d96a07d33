// Message boxes and shell opens. A shell open starts a program directly (never through a shell, so
// no text of the request is ever interpreted as a command), and hands addresses and folders to
// xdg-open as one argument.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/Shell.h"
#include "platform/win32.h"

namespace {

// Guards only messageBoxHook. MessageBoxA copies the hook under this lock and calls the copy
// unlocked, so a hook may show a message box itself or replace the hook without deadlocking on
// this non-recursive mutex.
std::mutex hookMutex;
platform::MessageBoxHook messageBoxHook;
// Read and written without the hook mutex; it is atomic so that a switch made on another thread is
// seen.
std::atomic<bool> performShellOpens{true};

// ShellExecuteA returns its status packed in the HINSTANCE; callers test it as a number, and
// greater than 32 means success.
HINSTANCE ShellResult(INT code) {
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code));
}

constexpr INT kShellSuccess = 42; // any value above 32

// A scheme separator anywhere, or a "mailto:" prefix, marks text to pass to the desktop opener
// untouched.
bool IsAddress(const std::string& file) {
    return file.find("://") != std::string::npos || file.rfind("mailto:", 0) == 0;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Walks PATH's colon-separated folders in order and returns the first executable match, or an
// empty string. Example for "x" with "/a::/b": it tries "/a/x", skips the empty middle entry, then
// tries "/b/x". The loop bound lets the last entry run with end at the string's size, after which
// start moves past it.
std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const auto end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && IsExecutableFile(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Windows command-line words: blanks separate, double quotes group.
std::vector<std::string> SplitParameters(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    // any records that a word has begun even when it is still empty, so a pair of quotes alone
    // yields one empty word. Quotes inside a word only toggle grouping, so x"y z"w yields xy zw.
    bool any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // A run of blanks yields no extra words, since any is false after the first blank.
            if (any) {
                words.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) {
        words.push_back(word);
    }
    return words;
}

// Starts a program detached from this process (it outlives us and leaves no zombie behind).
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder) {
    // argv points into words; each forked process gets its own copy of that memory, so execv sees
    // valid strings.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    // Two forks are used. The child starts a new session, forks the process that runs the program
    // and exits at once. Waiting for the child below reaps it, and the grandchild is reparented,
    // so no zombie remains.
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            // Exit code 127 after a failed chdir or exec ends only the detached process; the
            // caller is never told.
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
                ::_exit(127);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // True means only that the first fork succeeded; whether the program started is not known
    // here.
    return true;
}

// xdg-open gets the target as a single argv entry. A missing opener or a failed fork is reported
// as SE_ERR_NOASSOC.
HINSTANCE OpenWithDesktop(const std::string& target) {
    const std::string opener = FindInPath("xdg-open");
    if (opener.empty() || !SpawnDetached(opener, {target}, {})) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return ShellResult(SE_ERR_NOASSOC);
    }
    return ShellResult(kShellSuccess);
}

} // namespace

namespace platform {

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(hookMutex);
    messageBoxHook = std::move(hook);
}

void SetShellOpensPerformed(bool perform) {
    performShellOpens = perform;
}

// When the open result is 32 or less, an error box shows the lead text, a blank line and then the
// address.
void OpenOrShowAddress(const std::string& address, const std::string& lead, const std::string& caption) {
    const HINSTANCE result = ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<std::intptr_t>(result) > 32) {
        return;
    }
    const std::string text = lead + "\n\n" + address;
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

bool ShellOpensPerformed() {
    return performShellOpens;
}

} // namespace platform

// A null text becomes empty and a null caption becomes "Error". Without a hook the message is
// written to stderr and the box is answered with IDOK.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    const std::string text = lpText != nullptr ? lpText : "";
    const std::string caption = lpCaption != nullptr ? lpCaption : "Error";
    platform::MessageBoxHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = messageBoxHook;
    }
    if (hook) {
        return hook(hWnd, text, caption, uType);
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd) {
    const std::string operation = lpOperation != nullptr ? lpOperation : "";
    const std::string file = lpFile != nullptr ? lpFile : "";
    const std::string parameters = lpParameters != nullptr ? lpParameters : "";
    const std::string directory = lpDirectory != nullptr ? lpDirectory : "";
    const auto machine = platform::Backend();
    // Each request goes to the machine's recorder first. A nonzero return fails the call with that
    // code as the last error, and codes above 32 are reported as SE_ERR_NOASSOC so the result
    // still reads as a failure.
    if (const DWORD error = machine->RecordShellOpen({operation, file, parameters, directory, nShowCmd})) {
        SetLastError(error);
        return ShellResult(error <= 32 ? static_cast<INT>(error) : SE_ERR_NOASSOC);
    }

    if (file.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ShellResult(SE_ERR_FNF);
    }
    // An empty operation counts as "open", and "explore" is handled the same way.
    if (!operation.empty() && operation != "open" && operation != "explore") {
        SetLastError(ERROR_NOT_SUPPORTED);
        return ShellResult(SE_ERR_NOASSOC);
    }
    // With opens turned off, a request that passed the checks is recorded and reported as
    // successful without starting anything.
    if (!platform::ShellOpensPerformed()) {
        return ShellResult(kShellSuccess);
    }
    // Addresses skip path mapping entirely.
    if (IsAddress(file)) {
        return OpenWithDesktop(file);
    }
    const std::string folder = directory.empty() ? std::string() : machine->MapPath(directory);
    std::string target = machine->MapPath(file);
    // A relative target is joined to the mapped working folder; an absolute one keeps its own
    // path.
    if (!folder.empty() && !target.empty() && target[0] != '/') {
        target = folder + "/" + target;
    }
    struct stat st {};
    // Our programs have no ".exe" suffix on this system.
    if (::stat(target.c_str(), &st) != 0 && target.size() > 4 && target.ends_with(".exe")) {
        // Example: if "setup.exe" is missing but "setup" exists, the target becomes "setup". The
        // suffix is kept when the ".exe" file itself exists or when the name is only ".exe".
        target.resize(target.size() - 4);
    }
    if (::stat(target.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ShellResult(SE_ERR_FNF);
    }
    // An executable regular file runs directly, with the split parameters and the folder as its
    // working directory. Folders and other files go to xdg-open, and their parameters are dropped.
    if (S_ISREG(st.st_mode) && IsExecutableFile(target)) {
        if (!SpawnDetached(target, SplitParameters(parameters), folder)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return ShellResult(0);
        }
        return ShellResult(kShellSuccess);
    }
    return OpenWithDesktop(target);
}
