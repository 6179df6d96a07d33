/*
 * Checks the simulated machine's libraries and entry points, message boxes, shell opens and
 * critical sections. The machine description decides which DLLs load and which names
 * GetProcAddress finds, so a description can leave the formatting libraries out. Message boxes and
 * ShellExecuteA calls are recorded for the test to read back, and a message box returns a preset
 * answer.
 */
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/TestMachine.h"

namespace {

TEST(System, LibrariesOfTheMachineAndTheirEntryPoints) {
    HMODULE fmifs = LoadLibraryA("fmifs.dll");
    ASSERT_NE(fmifs, nullptr);
    // Module names match regardless of letter case.
    EXPECT_EQ(GetModuleHandleA("FMIFS.DLL"), fmifs);
    EXPECT_NE(GetProcAddress(fmifs, "FormatEx"), nullptr);
    EXPECT_NE(GetProcAddress(fmifs, "EnableVolumeCompression"), nullptr);
    EXPECT_EQ(GetProcAddress(fmifs, "NoSuchEntry"), nullptr);
    // A missing entry point returns null and sets ERROR_PROC_NOT_FOUND as the last error.
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(fmifs));
    EXPECT_EQ(GetModuleHandleA("fmifs.dll"), nullptr); // released

    HMODULE shell = LoadLibraryA("Shell32.dll");
    ASSERT_NE(shell, nullptr);
    EXPECT_NE(GetProcAddress(shell, "SHFormatDrive"), nullptr);
    EXPECT_TRUE(FreeLibrary(shell));

    // kernel32's system-information entry points answer from the machine.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    using ProductInfo = BOOL (*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
    // The entry point is looked up by name and cast to its Win32 signature before it is called.
    const auto getProductInfo = reinterpret_cast<ProductInfo>(GetProcAddress(kernel, "GetProductInfo"));
    ASSERT_NE(getProductInfo, nullptr);
    DWORD edition = 0;
    EXPECT_TRUE(getProductInfo(6, 1, 0, 0, &edition));
    EXPECT_EQ(edition, 0x30u);
    using NativeInfo = void (*)(LPSYSTEM_INFO);
    const auto getNativeSystemInfo =
        reinterpret_cast<NativeInfo>(GetProcAddress(kernel, "GetNativeSystemInfo"));
    ASSERT_NE(getNativeSystemInfo, nullptr);
    SYSTEM_INFO info{};
    getNativeSystemInfo(&info);
    EXPECT_EQ(info.u.s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

TEST(System, AMachineCanLackTheFormattingLibraries) {
    auto description = test::DefaultDescription();
    // The description lists only Shell32, with one other entry point. So fmifs and kernel32 are
    // absent, and SHFormatDrive cannot be found.
    description["libraries"] = {{"Shell32.dll", {"SomethingElse"}}};
    test::InstallMachine(description);
    EXPECT_EQ(LoadLibraryA("fmifs.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // The name without .dll still finds Shell32.
    HMODULE shell = LoadLibraryA("shell32");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(GetProcAddress(shell, "SHFormatDrive"), nullptr);
    EXPECT_TRUE(FreeLibrary(shell));
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), nullptr);
}

TEST(System, MessageBoxesAndShellOpensAreRecorded) {
    // Every message box returns the preset answer, here IDYES even for an MB_OK box.
    test::SetMessageBoxAnswer(IDYES);
    EXPECT_EQ(
        MessageBoxA(nullptr, "LoadLibrary:\nfmifs.dll not found.", "Error FS 002", MB_OK | MB_ICONERROR),
        IDYES);
    ASSERT_EQ(test::MessageBoxes().size(), 1u);
    EXPECT_EQ(test::MessageBoxes()[0].caption, "Error FS 002");
    EXPECT_EQ(test::MessageBoxes()[0].type, MB_OK | MB_ICONERROR);

    const HINSTANCE result = ShellExecuteA(nullptr, "open", "Halvorin.exe", nullptr, nullptr, SW_SHOWNORMAL);
    // By Win32 convention, a ShellExecuteA result above 32 means success.
    EXPECT_GT(reinterpret_cast<std::intptr_t>(result), 32);
    ShellExecuteA(nullptr, "open", "http://www.zantrel.invalid/?sn=1", nullptr, nullptr, SW_SHOWNORMAL);
    const auto opens = test::Machine().ShellOpens();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].operation, "open");
    EXPECT_EQ(opens[0].file, "Halvorin.exe");
    EXPECT_EQ(opens[0].showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(opens[1].file, "http://www.zantrel.invalid/?sn=1");
}

TEST(System, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            EnterCriticalSection(&section);
            // Entering a second time from the same thread must not block, and each Enter needs its
            // own Leave.
            EnterCriticalSection(&section);
            ++counter;
            LeaveCriticalSection(&section);
            LeaveCriticalSection(&section);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    DeleteCriticalSection(&section);
    // Two threads each add 10000, so any lost update would leave the counter below 20000.
    EXPECT_EQ(counter, 20000);
}

} // namespace
