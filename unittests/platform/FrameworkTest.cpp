/*
 * Checks the platform layer's date formatting, seeded random numbers, executable location,
 * desktop-session detection and path splitting, with each test standing alone. The desktop test
 * changes three environment variables and then puts back what it found, so later tests see the
 * environment unchanged.
 */
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/Framework.h"
#include "platform/Paths.h"
#include "platform/win32.h"

namespace {

// 2024-03-15 09:05:07.042 local time
constexpr std::int64_t kStamp = ((19797LL * 86400 + 9 * 3600 + 5 * 60 + 7) * 1000 + 42) * 1'000'000;

TEST(Framework, DateFormats) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // Each pattern formats the same kStamp. zzz gives the 42 milliseconds as 042, a single d or m
    // drops the leading zero (15.3), and quoted text is copied without its quotes.
    const Case cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-15 09:05:07"},
        {"mmddhhnnsszzz", "0315090507042"},
        {"yyyymmddhhnnss", "20240315090507"},
        {"hh:mm", "09:05"}, // "mm" right after an hour means minutes
        {"d.m.yy", "15.3.24"},
        {"'at' hh", "at 09"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FormatDateTime(c.pattern, kStamp), c.expected) << c.pattern;
    }
}

TEST(Framework, SeededRandomRepeatsAndStaysInRange) {
    platform::SeedRandom(12345);
    std::vector<std::int32_t> first;
    for (int i = 0; i < 100; ++i) {
        first.push_back(platform::RandomInt(2147483647));
    }
    // Reseeding with the same value must replay the first 100 draws exactly.
    platform::SeedRandom(12345);
    std::set<std::int32_t> distinct;
    for (int i = 0; i < 100; ++i) {
        const std::int32_t value = platform::RandomInt(2147483647);
        EXPECT_EQ(value, first[static_cast<std::size_t>(i)]);
        EXPECT_GE(value, 0);
        distinct.insert(value);
    }
    // Over the full positive range, more than 95 distinct values in 100 draws shows the generator
    // is not stuck on a few outputs.
    EXPECT_GT(distinct.size(), 95u);
    for (int i = 0; i < 1000; ++i) {
        const std::int32_t value = platform::RandomInt(6);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 6);
    }
}

TEST(Framework, ExecutableFolderIsTheTestsOwnAndModuleNameMatches) {
    const std::string folder = platform::ExecutableFolder();
    EXPECT_NE(folder.find("quorvane-test-"), std::string::npos);
    char name[4096] = {};
    // With a null module, GetModuleFileNameA gives the running program's own path. That path must
    // equal ExecutablePath and begin with the folder plus a slash.
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(name, length), platform::ExecutablePath());
    EXPECT_EQ(platform::ExecutablePath().rfind(folder + "/", 0), 0u);
}

// Any one of the display variables, or a chosen window system, makes a session; empty values do not.
TEST(Framework, DesktopSessionFromTheEnvironment) {
    const char* names[3] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::string saved[3];
    bool had[3] = {};
    // The values are saved before the cases overwrite them. A copy is kept because the pointer
    // getenv returns may not survive a later setenv.
    for (int i = 0; i < 3; ++i) {
        if (const char* value = std::getenv(names[i])) {
            had[i] = true;
            saved[i] = value;
        }
    }
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        bool present;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},    {"", "", "", false},
        {":0", nullptr, nullptr, true},        {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, "offscreen", true},
    };
    for (const auto& c : cases) {
        const char* values[3] = {c.display, c.wayland, c.platform};
        for (int i = 0; i < 3; ++i) {
            // A null field unsets the variable, so each case sees exactly the three values it
            // lists.
            if (values[i] == nullptr) {
                unsetenv(names[i]);
            } else {
                setenv(names[i], values[i], 1);
            }
        }
        EXPECT_EQ(platform::DesktopSessionPresent(), c.present)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.platform ? c.platform : "-");
    }
    // Each variable gets its saved value back, or is unset again if it was absent before.
    for (int i = 0; i < 3; ++i) {
        if (had[i]) {
            setenv(names[i], saved[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
    EXPECT_NE(platform::NoDesktopSessionText("Ondravex").find("xvfb-run Ondravex"), std::string::npos);
}

TEST(Paths, FileNameParts) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt"},     {"C:\\b.txt", "C:\\", "b.txt"},
        {"\\_RBuf_1.bin", "\\", "_RBuf_1.bin"}, {"plain", "", "plain"},
        {"/tmp/x/Log", "/tmp/x", "Log"},        {"C:b", "C:", "b"},
    };
    // A path with no separator has an empty directory. A drive root keeps its backslash (C:\), and
    // a drive-relative C:b splits at the colon.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(platform::ExtractFileName(c.path), c.name) << c.path;
    }
}

} // namespace
