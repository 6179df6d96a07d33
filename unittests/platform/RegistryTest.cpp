/*
 * Exercises the simulated registry through the Win32 calls: writes, reads and deletes under the
 * Run key, case-insensitive names, error codes, read-only handles, and values set by a machine
 * description. Written values are kept in a registry.json journal in the machine's state folder
 * and are read back when test::InstallMachine builds the machine again. A journal that cannot be
 * understood, at start or while running, is moved to a .damaged name (numbered when one already
 * exists) and reported through RegistryDamage, while FileSizeLimit forces saves to fail so the
 * tests can check that a later save still brings every value of the run.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;

constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Stores the text as REG_SZ. The size passed counts the terminating NUL, so a 38-character path is
// stored as 39 bytes.
LONG WriteText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// The value's text, or the error code as text.
std::string ReadText(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes a null buffer and so only learns the byte size. The second query then
    // fills a buffer of exactly that size.
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) {
        return "error " + std::to_string(result);
    }
    std::string text(size, '\0');
    result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
    EXPECT_EQ(type, REG_SZ);
    // The stored size includes the NUL, so one byte is dropped. A size of zero gives an empty
    // string instead of wrapping below zero.
    text.resize(size > 0 ? size - 1 : 0);
    return result == ERROR_SUCCESS ? text : "error " + std::to_string(result);
}

TEST(Registry, RunValueRoundTrip) {
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS, &run), ERROR_SUCCESS);
    // Before any write the value does not exist, which ReadText reports as error 2,
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ReadText(run, "Quorvane"), "error 2");
    ASSERT_EQ(WriteText(run, "Quorvane", "C:\\Program Files\\Quorvane\\Ondravex.exe"), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(run, "quorvane"), "C:\\Program Files\\Quorvane\\Ondravex.exe"); // names ignore case
    // A 4-byte buffer is too small, so the call fails with ERROR_MORE_DATA. It sets size to what
    // is needed: the 38 characters of the path plus the NUL, 39.
    char small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(run, "Quorvane", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 39u);
    ASSERT_EQ(RegDeleteValueA(run, "Quorvane"), ERROR_SUCCESS);
    // Deleting the value a second time or closing the handle again fails, which shows the first
    // call really removed it.
    EXPECT_EQ(RegDeleteValueA(run, "Quorvane"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(run), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(run), ERROR_INVALID_HANDLE);

    // Only the successful write and the first delete are recorded, so reads and failed calls add
    // nothing. The write carries a value and the delete has none.
    const auto changes = test::Machine().RegistryChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].value.has_value());
    EXPECT_FALSE(changes[1].value.has_value());

    // Keys are opened, never created; a read-only key refuses writes.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\NoSuchKey", 0, KEY_ALL_ACCESS, &key),
              ERROR_FILE_NOT_FOUND);
    // A subkey path with a leading backslash is refused as a bad path, not treated as a missing
    // key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software\\Microsoft", 0, KEY_READ, &key),
              ERROR_BAD_PATHNAME);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &key), ERROR_SUCCESS);
    // The handle was opened with KEY_READ, so this write is denied even though the same key
    // accepted writes above.
    EXPECT_EQ(WriteText(key, "Quorvane", "x"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    // The product options a pre-2000 system answers with.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadText(key, "ProductType"), "WinNT");
    RegCloseKey(key);
}

TEST(Registry, WrittenValuesOutliveTheMachineAndDescriptionsShapeTheKeys) {
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS, &run), ERROR_SUCCESS);
    ASSERT_EQ(WriteText(run, "Quorvane", "C:\\Q\\Ondravex.exe"), ERROR_SUCCESS);
    RegCloseKey(run);

    // The same machine built again (a program's next start) finds the value in its state folder.
    test::InstallMachine(test::DefaultDescription());
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &run), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(run, "Quorvane"), "C:\\Q\\Ondravex.exe");
    RegCloseKey(run);

    // A description can give values of three types and remove a standard key.
    test::InstallMachine(
        json{{"registry",
              {{"HKLM\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                {{"ProductType", "LanmanNT"}, {"Level", 3}, {"Suites", {"A", "B"}}}},
               {"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", nullptr}}}});
    HKEY options = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                            KEY_READ, &options),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadText(options, "ProductType"), "LanmanNT");
    DWORD type = 0, level = 0, size = sizeof level;
    ASSERT_EQ(RegQueryValueExA(options, "Level", nullptr, &type, reinterpret_cast<LPBYTE>(&level), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(level, 3u);
    // A numeric description value becomes REG_DWORD and a list becomes REG_MULTI_SZ. In the list
    // each string ends in a NUL and one more NUL closes it, which the 5-byte compare covers
    // through the literal's own terminator.
    char suites[16] = {};
    size = sizeof suites;
    ASSERT_EQ(RegQueryValueExA(options, "Suites", nullptr, &type, reinterpret_cast<LPBYTE>(suites), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(std::memcmp(suites, "A\0B\0", 5), 0);
    RegCloseKey(options);
    // The description's null entry removed the standard Run key, so it can no longer be opened.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &run), ERROR_FILE_NOT_FOUND);
}

// Reads the whole file as raw bytes, so the set-aside copy can be compared byte for byte with what
// was written.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A registry file that is not one the registry writes is reported once, kept for its owner under another
// name, and the registry goes on without it: reads, writes and the next start all work.
TEST(Registry, ADamagedRegistryFileIsSetAsideAndTheRegistryGoesOnEmpty) {
    // Each text breaks the journal in a different way: empty, not JSON, a wrong top-level type,
    // changes that are not a list, entries whose key, name or data have the wrong type, a byte
    // above 255, negative or huge type numbers, and an entry of unexpected shape.
    const char* const damaged[] = {
        "",
        "not json",
        R"({"changes": 5})",
        R"([])",
        R"({"changes": [5]})",
        R"({"changes": [{"key": 5, "name": "Quorvane"}]})",
        R"({"changes": [{"key": "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "name": []}]})",
        R"({"changes": [{"key": "HKCU\\X", "name": "Q", "value": {"type": -1, "data": []}}]})",
        R"({"changes": [{"key": "HKCU\\X", "name": "Q", "value": {"type": 1, "data": [256]}}]})",
        R"({"changes": [{"key": "HKCU\\X", "name": "Q", "value": {"type": 1, "data": "abc"}}]})",
        R"({"changes": [{"key": "HKCU\\X", "name": "Q", "value": {"type": 1e300, "data": []}}]})",
        R"({"changes": [{"key": "HKCU\\X", "name": "Q", "value": {"type": 7e308, "data": []}}]})",
        R"({"changes": [{"key": "HKCU\\X", "name": "Q", "value": 1, "extra": 2}]})",
    };
    const std::filesystem::path journal = test::Machine().StateFolder() / "registry.json";
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // An existing .damaged file would make the next copy take a numbered name, so it is
        // removed to keep the name the check expects.
        std::filesystem::remove(journal.string() + ".damaged");
        std::ofstream(journal, std::ios::trunc) << text;
        // Rebuilding the machine loads the journal. That is where the damage is found and the file
        // is moved aside.
        test::InstallMachine(test::DefaultDescription());
        const auto damage = test::Machine().RegistryDamage();
        ASSERT_TRUE(damage.has_value());
        EXPECT_EQ(*damage, "the registry file " + journal.string() + " is damaged; it was moved to " +
                               journal.string() + ".damaged and the registry goes on without it");
        EXPECT_EQ(FileText(journal.string() + ".damaged"), text);
        EXPECT_FALSE(std::filesystem::exists(journal));

        HKEY run = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS, &run), ERROR_SUCCESS);
        EXPECT_EQ(ReadText(run, "Quorvane"), "error 2");
        // After recovery a write must save a fresh journal, and the next start must read it
        // without reporting damage.
        ASSERT_EQ(WriteText(run, "Quorvane", "C:\\Q\\Ondravex.exe"), ERROR_SUCCESS);
        RegCloseKey(run);
        test::InstallMachine(test::DefaultDescription());
        EXPECT_FALSE(test::Machine().RegistryDamage().has_value());
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &run), ERROR_SUCCESS);
        EXPECT_EQ(ReadText(run, "Quorvane"), "C:\\Q\\Ondravex.exe");
        RegCloseKey(run);
        std::filesystem::remove(journal);
    }
}

// Files of more than `bytes` cannot be written while the object lives (EFBIG, not a signal).
class FileSizeLimit {
public:
    // Saves the current limit and ignores SIGXFSZ, so a write past the limit fails with EFBIG
    // instead of ending the process. Only the soft limit, rlim_cur, is lowered.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit first, then the earlier signal handler.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }
    // Copying is deleted because each copy's destructor would restore the limit and the handler
    // again.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    // Holds the handler that was in place before the constructor; the destructor puts it back.
    void (*signal_)(int) = SIG_DFL;
};

// A file damaged while the machine runs is set aside; the saves that follow bring every value this run
// wrote, also when the first of them fails (reported once) and only a later one succeeds.
TEST(Registry, AFileDamagedWhileTheMachineRunsIsSetAsideBesideEarlierOnes) {
    const std::filesystem::path journal = test::Machine().StateFolder() / "registry.json";
    // An existing .damaged file forces the file damaged here to be set aside as .damaged-2.
    std::ofstream(journal.string() + ".damaged") << "an earlier one";
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS, &run), ERROR_SUCCESS);
    // The journal that keeps it outgrows the file size limit below, which the captured report does not.
    const std::string first(8192, '1');
    ASSERT_EQ(WriteText(run, "First", first), ERROR_SUCCESS);
    EXPECT_FALSE(test::Machine().RegistryDamage().has_value());
    // Another writer leaves a number where the list of changes is kept.
    std::ofstream(journal, std::ios::trunc) << R"({"changes": 1})";
    // Save failures are written to stderr, which is captured so the test can count how often they
    // are reported.
    testing::internal::CaptureStderr();
    {
        const FileSizeLimit full(4096);
        // Under the 4096-byte limit the save fails, because the journal already holds the
        // 8192-byte value, yet both writes still succeed.
        EXPECT_EQ(WriteText(run, "Second", "2"), ERROR_SUCCESS);
        EXPECT_EQ(WriteText(run, "Third", "3"), ERROR_SUCCESS);
    }
    const std::string reported = testing::internal::GetCapturedStderr();
    const std::string unsaved = "the registry file " + journal.string() + " could not be saved (";
    EXPECT_NE(reported.find(unsaved), std::string::npos) << reported;
    // The first and last occurrences are the same only when both failed saves produced a single
    // report.
    EXPECT_EQ(reported.find(unsaved), reported.rfind(unsaved)) << "reported more than once: " << reported;
    EXPECT_FALSE(std::filesystem::exists(journal));
    // With the limit lifted, this write's save succeeds and must also carry Second and Third.
    EXPECT_EQ(WriteText(run, "Fourth", "4"), ERROR_SUCCESS);
    RegCloseKey(run);
    ASSERT_TRUE(test::Machine().RegistryDamage().has_value());
    EXPECT_NE(test::Machine().RegistryDamage()->find(journal.string() + ".damaged-2"), std::string::npos);
    EXPECT_EQ(FileText(journal.string() + ".damaged"), "an earlier one");
    EXPECT_EQ(FileText(journal.string() + ".damaged-2"), R"({"changes": 1})");

    // What this run wrote is kept; what the damaged file held is not trusted.
    test::InstallMachine(test::DefaultDescription());
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &run), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(run, "First"), first);
    EXPECT_EQ(ReadText(run, "Second"), "2");
    EXPECT_EQ(ReadText(run, "Third"), "3");
    EXPECT_EQ(ReadText(run, "Fourth"), "4");
    RegCloseKey(run);
}

} // namespace
