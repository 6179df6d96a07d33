/*
 * Injects faults into the modelled machine and checks what a program sees through Win32. The
 * faults are failing opens, short, misplaced or corrupted transfers, failing flushes, a full or
 * small volume, a disk that disappears, failing storage control requests and failing shell opens.
 * Faults are added with test::Machine().AddFault and removed with ClearFaults between table cases,
 * or written into a description's faults array before InstallMachine. A fault with a count hits
 * that many matching calls and then stops, so most cases check both the failing call and the
 * normal one after it.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace {

using sim::Fault;
using sim::FaultKind;
using test::OpenReadWrite;
using test::ScopedHandle;

TEST(Faults, OpenFailsChosenTimesWithChosenErrorThenSucceeds) {
    Fault fault;
    fault.kind = FaultKind::OpenFails;
    fault.path = "\\\\.\\physicaldrive0"; // paths compare without regard to case
    fault.count = 3;
    fault.error = ERROR_NOT_READY;
    test::Machine().AddFault(fault);
    for (int i = 0; i < 3; ++i) {
        // Each of the three tries fails with the chosen error, and opening the other drive in
        // between uses up none of the count.
        EXPECT_EQ(OpenReadWrite("\\\\.\\PhysicalDrive0"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
        ScopedHandle other(OpenReadWrite("\\\\.\\PhysicalDrive1")); // another path is not touched
        EXPECT_TRUE(other.Valid());
    }
    // With the count spent, the fourth open succeeds.
    ScopedHandle h(OpenReadWrite("\\\\.\\PhysicalDrive0"));
    EXPECT_TRUE(h.Valid());
}

// A file of 8 KiB on C: with one fault; each case does one operation and checks what the caller sees.
TEST(Faults, FileTransferFaultsAsTheCallerSeesThem) {
    struct Case {
        const char* name;
        Fault fault;
        std::function<void(HANDLE)> check;
    };
    // Holds 0x5A bytes; each case's file is two such 4096-byte blocks.
    std::vector<std::uint8_t> buffer(4096, 0x5A);
    DWORD done = 0;
    // Each Fault is built positionally in the struct's member order; the seek cases name the
    // file's path, the others the drive letter C.
    const Case cases[] = {
        {"short read succeeds with fewer bytes", Fault{FaultKind::ShortRead, "", {}, 'C', 0, 1, 0, 1000, 0},
         [&](HANDLE h) {
             EXPECT_TRUE(ReadFile(h, buffer.data(), 4096, &done, nullptr));
             // The read still reports success but hands back only 1000 of the 4096 bytes.
             EXPECT_EQ(done, 1000u);
         }},
        {"short write that fails says why",
         Fault{FaultKind::ShortWrite, "", {}, 'C', 0, 1, ERROR_IO_DEVICE, 512, 0},
         [&](HANDLE h) {
             // The write fails, yet the byte count still reports the 512 bytes that went through.
             EXPECT_FALSE(WriteFile(h, buffer.data(), 4096, &done, nullptr));
             EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
             EXPECT_EQ(done, 512u);
         }},
        {"seek lands elsewhere", Fault{FaultKind::MisplacedSeek, "C:\\Test.tmp", {}, {}, 0, 1, 0, -1, 4096},
         [&](HANDLE h) {
             LARGE_INTEGER to{}, at{};
             to.QuadPart = 1024;
             EXPECT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
             // The first absolute seek to 1024 lands 4096 further on, at 5120; the repeated seek
             // lands where asked.
             EXPECT_EQ(at.QuadPart, 1024 + 4096);
             EXPECT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN)); // once only
             EXPECT_EQ(at.QuadPart, 1024);
         }},
        {"seek of the 32-bit call lands elsewhere; asking where the pointer is does not",
         Fault{FaultKind::MisplacedSeek, "C:\\Test.tmp", {}, {}, 0, 1, 0, -1, 4096},
         [&](HANDLE h) {
             LARGE_INTEGER none{}, at{};
             // A zero move from the current position only reads the pointer. It stays at 0 and
             // does not use up the one misplaced seek, which the 32-bit SetFilePointer call then
             // takes: 1024 + 4096 = 5120.
             EXPECT_TRUE(SetFilePointerEx(h, none, &at, FILE_CURRENT));
             EXPECT_EQ(at.QuadPart, 0);
             EXPECT_EQ(SetFilePointer(h, 1024, nullptr, FILE_BEGIN), 1024u + 4096);
             EXPECT_EQ(SetFilePointer(h, 1024, nullptr, FILE_BEGIN), 1024u);
         }},
        {"a corrupted read flips one byte per sector and leaves the file intact",
         Fault{FaultKind::CorruptRead, "", {}, 'C', 0, 1, 0, -1, 0},
         [&](HANDLE h) {
             EXPECT_TRUE(ReadFile(h, buffer.data(), 4096, &done, nullptr));
             EXPECT_EQ(done, 4096u);
             for (std::size_t i = 0; i < 4096; ++i) {
                 // The first byte of each 512-byte sector reads as 0xA5, which is 0x5A with every
                 // bit inverted; all other bytes are unchanged.
                 EXPECT_EQ(buffer[i], i % 512 == 0 ? 0xA5 : 0x5A) << i;
             }
             LARGE_INTEGER start{};
             ASSERT_TRUE(SetFilePointerEx(h, start, nullptr, FILE_BEGIN));
             // Reading again from the start gives the written bytes, so only the copy handed to
             // the caller was damaged.
             EXPECT_TRUE(ReadFile(h, buffer.data(), 4096, &done, nullptr)); // once only
             EXPECT_EQ(buffer, std::vector<std::uint8_t>(4096, 0x5A));
         }},
        {"flush fails", Fault{FaultKind::FlushFails, "", {}, 'C', 1, 1, ERROR_WRITE_FAULT, -1, 0},
         [&](HANDLE h) {
             // The first flush passes, the second fails with the chosen error, and the third
             // passes again.
             EXPECT_TRUE(FlushFileBuffers(h)); // skipped once
             EXPECT_FALSE(FlushFileBuffers(h));
             EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
             EXPECT_TRUE(FlushFileBuffers(h));
         }},
    };
    // Every case starts from a fresh 8 KiB file with the pointer at 0. It adds its fault only
    // after setup so the preparatory writes are not hit, and clears faults afterwards so none
    // carries into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedHandle h(OpenReadWrite("C:\\Test.tmp", CREATE_ALWAYS));
        ASSERT_TRUE(h.Valid());
        ASSERT_TRUE(WriteFile(h.Get(), buffer.data(), 4096, &done, nullptr));
        ASSERT_TRUE(WriteFile(h.Get(), buffer.data(), 4096, &done, nullptr));
        LARGE_INTEGER start{};
        ASSERT_TRUE(SetFilePointerEx(h.Get(), start, nullptr, FILE_BEGIN));
        test::Machine().AddFault(c.fault);
        c.check(h.Get());
        test::Machine().ClearFaults();
    }
}

TEST(Faults, FullVolumeRefusesGrowthButNotOverwrites) {
    std::vector<std::uint8_t> buffer(4096, 1);
    DWORD done = 0;
    ScopedHandle h(OpenReadWrite("C:\\Test.tmp", CREATE_NEW));
    // Gives the file 4 KiB of content that can be overwritten once the volume is full.
    ASSERT_TRUE(WriteFile(h.Get(), buffer.data(), 4096, &done, nullptr));
    test::Machine().SetVolumeFull('C', true);

    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", nullptr, nullptr, &free));
    EXPECT_EQ(free.QuadPart, 0u);
    // The pointer sits at the end of the file, so this write would grow it and is refused; after
    // rewinding to 0, the same 4 KiB only overwrites and succeeds.
    EXPECT_FALSE(WriteFile(h.Get(), buffer.data(), 4096, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    LARGE_INTEGER to{};
    ASSERT_TRUE(SetFilePointerEx(h.Get(), to, nullptr, FILE_BEGIN));
    EXPECT_TRUE(WriteFile(h.Get(), buffer.data(), 4096, &done, nullptr));
    // Moving the end of file out to 1 MiB is growth too, so SetEndOfFile is refused.
    to.QuadPart = 1 << 20;
    ASSERT_TRUE(SetFilePointerEx(h.Get(), to, nullptr, FILE_BEGIN));
    EXPECT_FALSE(SetEndOfFile(h.Get()));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST(Faults, SmallVolumeFillsUpByWhatItsFolderHolds) {
    auto description = test::DefaultDescription();
    // A 64 KiB volume with 16 KiB used leaves 48 KiB. a.bin takes 32 KiB and leaves 16 KiB, so
    // b.bin's 32 KiB write fails and a 16 KiB one fits exactly.
    description["volumes"][0]["size_bytes"] = 64 * 1024;
    description["volumes"][0]["used_bytes"] = 16 * 1024;
    test::InstallMachine(description);
    std::vector<std::uint8_t> buffer(32 * 1024, 1);
    DWORD done = 0;
    ScopedHandle a(OpenReadWrite("C:\\a.bin", CREATE_NEW));
    EXPECT_TRUE(WriteFile(a.Get(), buffer.data(), 32 * 1024, &done, nullptr));
    ScopedHandle b(OpenReadWrite("C:\\b.bin", CREATE_NEW));
    EXPECT_FALSE(WriteFile(b.Get(), buffer.data(), 32 * 1024, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_TRUE(WriteFile(b.Get(), buffer.data(), 16 * 1024, &done, nullptr));
}

TEST(Faults, VanishedDiskTakesItsHandlesAndVolumesWithIt) {
    ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive1"));
    ScopedHandle file(OpenReadWrite("D:\\Test.tmp", CREATE_NEW));
    ASSERT_TRUE(disk.Valid());
    ASSERT_TRUE(file.Valid());
    // D: is a volume of disk 1, so this reaches both the raw handle and the file handle opened
    // before it.
    test::Machine().SetDiskVanished(1, true);

    std::vector<std::uint8_t> sector(512);
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(disk.Get(), sector.data(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(WriteFile(file.Get(), sector.data(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    DISK_GEOMETRY g{};
    EXPECT_FALSE(
        DeviceIoControl(disk.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    // Once the disk has vanished, neither it nor its volume can be opened anew, and D: drops out
    // of drive types, the drive list and free-space queries.
    EXPECT_EQ(OpenReadWrite("\\\\.\\PhysicalDrive1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenReadWrite("\\\\.\\D:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
    char roots[16] = {};
    // The count leaves out the list's closing nul: C, colon, backslash and the entry's own nul
    // make 4.
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof roots, roots), 4u); // only C:\ is left
    ULARGE_INTEGER free{};
    EXPECT_FALSE(GetDiskFreeSpaceExA("D:\\", &free, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Faults, FailingStorageRequests) {
    struct Case {
        FaultKind kind;
        DWORD code;
        DWORD error;
    };
    const Case cases[] = {
        {FaultKind::GeometryFails, IOCTL_DISK_GET_DRIVE_GEOMETRY, ERROR_NOT_READY},
        {FaultKind::DeviceNumberFails, IOCTL_STORAGE_GET_DEVICE_NUMBER, ERROR_INVALID_FUNCTION},
        {FaultKind::DescriptorFails, IOCTL_STORAGE_QUERY_PROPERTY, ERROR_IO_DEVICE},
        {FaultKind::ScsiAddressFails, IOCTL_SCSI_GET_ADDRESS, ERROR_NOT_SUPPORTED},
    };
    ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive0"));
    ScopedHandle other(OpenReadWrite("\\\\.\\PhysicalDrive1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Fault fault;
        fault.kind = c.kind;
        // Only disk 0 is targeted, so the same request on disk 1 must still succeed.
        fault.disk = 0;
        fault.error = c.error;
        test::Machine().AddFault(fault);
        STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
        std::vector<std::uint8_t> out(256);
        // Preset so the check below proves a failed request reports zero bytes.
        DWORD returned = 99;
        EXPECT_FALSE(
            DeviceIoControl(disk.Get(), c.code, &query, sizeof query, out.data(), 256, &returned, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(returned, 0u);
        EXPECT_TRUE(
            DeviceIoControl(other.Get(), c.code, &query, sizeof query, out.data(), 256, &returned, nullptr));
        test::Machine().ClearFaults();
    }
}

// A shell open the machine fails answers as ShellExecuteA does: a result of 32 or less and the last
// error; the open is recorded all the same, and an open of another address is not touched.
TEST(Faults, FailingShellOpens) {
    struct Case {
        const char* name;
        nlohmann::json error; // null: the kind's usual error
        std::intptr_t result;
        DWORD lastError;
    };
    // An error that is also a shell result code comes back as the result, since
    // ERROR_FILE_NOT_FOUND and SE_ERR_FNF are both 2. An error above 32 would look like success,
    // so the result falls back to SE_ERR_NOASSOC and the error stays in the last error.
    const Case cases[] = {
        {"no program for the address", nullptr, SE_ERR_NOASSOC, ERROR_NOT_SUPPORTED},
        {"an error that is a result of its own", ERROR_FILE_NOT_FOUND, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"an error above 32", ERROR_IO_DEVICE, SE_ERR_NOASSOC, ERROR_IO_DEVICE},
    };
    const char* page = "http://www.zantrel.invalid/en/registration.asp?sn=1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto description = test::DefaultDescription();
        nlohmann::json fault = {{"kind", "shell_open"}, {"path", page}, {"count", 1}};
        if (!c.error.is_null()) {
            fault["error"] = c.error;
        }
        description["faults"] = nlohmann::json::array({fault});
        // Each case installs a fresh machine whose only fault is this shell-open fault with a
        // count of 1.
        test::InstallMachine(description);
        const auto open = [](const char* file) {
            return reinterpret_cast<std::intptr_t>(
                ShellExecuteA(nullptr, "open", file, nullptr, nullptr, SW_SHOWNORMAL));
        };
        // An address other than the fault's path opens normally.
        EXPECT_GT(open("http://www.zantrel.invalid/"), 32);
        EXPECT_EQ(open(page), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
        // The count of 1 is spent, so the same page now opens.
        EXPECT_GT(open(page), 32);
        // All three calls are recorded, the failed one included.
        EXPECT_EQ(test::Machine().ShellOpens().size(), 3u);
    }
}

} // namespace
