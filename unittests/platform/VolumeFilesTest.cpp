/*
 * Exercises the file and volume calls of platform/win32.h against the simulated machine from
 * test::Machine(), whose drive letters are backed by host folders that platform::MapPath resolves.
 * The cases check that data written through a handle reads back and appears in the host folder.
 * They check that GetDiskFreeSpaceExA reports space derived from the modelled volume rather than
 * from the host disk. They also check that creation dispositions, sharing modes and unbuffered
 * transfers report the expected last-error codes. Cases rely on the installed machine having C:
 * with 512-byte sectors and a D: volume, which UnbufferedTransfersNeedSectorMultiples replaces
 * with a 4096-byte-sector disk.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/win32.h"
#include "sim/MachineState.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace {

using test::OpenReadWrite;
using test::ScopedHandle;

// Returns the bytes available to the caller on the volume with the given root; a failed query is
// recorded as a test failure without stopping the test.
ULONGLONG FreeBytes(const char* root) {
    ULARGE_INTEGER free{};
    EXPECT_TRUE(GetDiskFreeSpaceExA(root, nullptr, nullptr, &free));
    return free.QuadPart;
}

// Free space is sampled before the file exists so that, after extending the file to 1 MiB, the
// difference is exactly 1 MiB and deletion restores it.
TEST(VolumeFiles, WriteReadResizeAndDeleteRoundTrip) {
    // Both missing levels are created here, because CREATE_NEW below fails with a path error when
    // the folder does not exist.
    ASSERT_TRUE(platform::ForceDirectories("C:\\Work\\Deep"));
    const ULONGLONG freeBefore = FreeBytes("C:\\");
    const char* path = "C:\\Work\\Deep\\Data.bin";
    {
        ScopedHandle h(OpenReadWrite(path, CREATE_NEW));
        ASSERT_TRUE(h.Valid()) << GetLastError();
        std::vector<std::uint8_t> data(3000);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // A varying pattern makes a read from the wrong offset fail the memcmp; i * 7 wraps
            // modulo 256, so i = 40 gives 24.
            data[i] = static_cast<std::uint8_t>(i * 7);
        }
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h.Get(), data.data(), 3000, &done, nullptr));
        EXPECT_EQ(done, 3000u);

        LARGE_INTEGER to{}, at{};
        to.QuadPart = 1000;
        // At position 1000, 2000 of the 3000 bytes lie ahead of the pointer, which is what the
        // 5000-byte read must return.
        ASSERT_TRUE(SetFilePointerEx(h.Get(), to, &at, FILE_BEGIN));
        EXPECT_EQ(at.QuadPart, 1000);
        std::vector<std::uint8_t> back(5000);
        ASSERT_TRUE(ReadFile(h.Get(), back.data(), 5000, &done, nullptr));
        EXPECT_EQ(done, 2000u); // a read over the end is short, not a failure
        EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 1000, 2000));
        // The pointer now sits at the end, so this read succeeds with zero bytes, the end-of-file
        // signal.
        ASSERT_TRUE(ReadFile(h.Get(), back.data(), 5000, &done, nullptr));
        EXPECT_EQ(done, 0u);

        // SetEndOfFile grows the file to the pointer, 1048576 bytes; that is a whole number of
        // sectors, so the free-space difference below is exact.
        to.QuadPart = 1 << 20;
        ASSERT_TRUE(SetFilePointerEx(h.Get(), to, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(h.Get()));
        LARGE_INTEGER size{};
        ASSERT_TRUE(GetFileSizeEx(h.Get(), &size));
        EXPECT_EQ(size.QuadPart, 1 << 20);
        EXPECT_EQ(freeBefore - FreeBytes("C:\\"), 1u << 20); // the volume's modelled space, not the host's
    }
    // The handle was closed at the end of its scope, and the file and its folders must outlive it.
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_TRUE(platform::DirectoryExists("C:\\Work"));
    // The host sees the same file where MapPath puts it.
    EXPECT_EQ(std::ifstream(platform::MapPath(path), std::ios::binary | std::ios::ate).tellg(), 1 << 20);
    // Deleting returns every sector the file took, so free space must equal the value read before
    // the file existed.
    ASSERT_TRUE(DeleteFileA(path));
    EXPECT_FALSE(platform::FileExists(path));
    EXPECT_EQ(FreeBytes("C:\\"), freeBefore);
}

// Free space is the sectors of the volume that neither its modelled contents nor the files in its folder
// take, each counted whole, right after every kind of change, and again when the machine starts over the
// same folder.
TEST(VolumeFiles, FreeSpaceFollowsEveryChangeOfTheFiles) {
    // Computes the expected free bytes from the model alone. These are the partition's sectors
    // minus those the volume setup marks as used and those of every regular file in the host
    // folder, each rounded up to whole sectors. With 512-byte sectors a 3000-byte file takes 6
    // sectors, or 3072 bytes.
    const auto expectedFree = [] {
        const sim::SimVolume& c = *test::Machine().Volume('C');
        const std::uint64_t sector = c.disk->BytesPerSector();
        const auto sectorsFor = [&](std::uint64_t bytes) { return (bytes + sector - 1) / sector; };
        std::uint64_t taken = sectorsFor(c.setup.usedBytes);
        // Folders cost nothing; only regular files count, so creating Sub changes no free space.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(c.folder)) {
            taken += entry.is_regular_file() ? sectorsFor(entry.file_size()) : 0;
        }
        return (c.partitionSectors.count - taken) * sector;
    };
    const std::vector<std::uint8_t> data(4096, 0x6B);
    DWORD done = 0;
    const auto seekTo = [](HANDLE h, LONGLONG offset) {
        LARGE_INTEGER to{};
        to.QuadPart = offset;
        return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != FALSE;
    };
    ASSERT_TRUE(platform::ForceDirectories("C:\\Sub"));
    ScopedHandle a(OpenReadWrite("C:\\A.bin", CREATE_NEW));
    ASSERT_TRUE(a.Valid());
    // Each step makes one kind of change and returns whether its calls succeeded; the order
    // matters because later steps reopen, truncate and delete files that earlier ones made.
    struct Step {
        const char* what;
        std::function<bool()> change;
    };
    // 'write past the end' at offset 10000 grows A.bin to 10010 bytes, which is 20 sectors of 512.
    // 'truncate on open' uses a drive-less path that resolves to the current drive C:. 'delete on
    // close' must leave nothing once t is destroyed. 'start over' reinstalls the machine over the
    // same folder, so A.bin must still be counted until the last step deletes it.
    const Step steps[] = {
        {"create", [] { return true; }},
        {"grow", [&] { return WriteFile(a.Get(), data.data(), 3000, &done, nullptr) != FALSE; }},
        {"overwrite",
         [&] { return seekTo(a.Get(), 0) && WriteFile(a.Get(), data.data(), 100, &done, nullptr); }},
        {"write past the end",
         [&] { return seekTo(a.Get(), 10000) && WriteFile(a.Get(), data.data(), 10, &done, nullptr); }},
        {"truncate", [&] { return seekTo(a.Get(), 500) && SetEndOfFile(a.Get()); }},
        {"extend", [&] { return seekTo(a.Get(), 1 << 20) && SetEndOfFile(a.Get()); }},
        {"second file",
         [&] {
             ScopedHandle b(OpenReadWrite("C:\\Sub\\B.bin", CREATE_NEW));
             return b.Valid() && WriteFile(b.Get(), data.data(), 4096, &done, nullptr);
         }},
        {"create over", [&] { return ScopedHandle(OpenReadWrite("C:\\Sub\\B.bin", CREATE_ALWAYS)).Valid(); }},
        {"refill",
         [&] {
             ScopedHandle b(OpenReadWrite("C:\\Sub\\B.bin", OPEN_EXISTING));
             return b.Valid() && WriteFile(b.Get(), data.data(), 2048, &done, nullptr);
         }},
        {"truncate on open",
         [&] { return ScopedHandle(OpenReadWrite("\\Sub\\B.bin", TRUNCATE_EXISTING)).Valid(); }},
        {"delete on close",
         [&] {
             ScopedHandle t(
                 OpenReadWrite("C:\\T.tmp", CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE));
             return t.Valid() && WriteFile(t.Get(), data.data(), 4096, &done, nullptr);
         }},
        {"delete", [&] { return DeleteFileA("C:\\Sub\\B.bin") != FALSE; }},
        {"close", [&] { return a.Close(), true; }},
        {"start over", [] { return test::InstallMachine(test::DefaultDescription()), true; }},
        {"delete the last", [] { return DeleteFileA("C:\\A.bin") != FALSE; }},
    };
    // The assertion stops at the first step whose calls fail and prints its name and error code;
    // the equality check names the step whose free-space bookkeeping drifted.
    for (const Step& step : steps) {
        ASSERT_TRUE(step.change()) << step.what << ": " << GetLastError();
        EXPECT_EQ(FreeBytes("C:\\"), expectedFree()) << step.what;
    }
    // After the last delete the host folder of C: must hold no file bytes, so the steps leave
    // nothing behind.
    EXPECT_EQ(sim::FolderBytes(test::Machine().VolumeFolder('C')), 0u);
}

// GetLastError is checked after successful opens too, because CREATE_ALWAYS reports through it
// whether it replaced an existing file.
TEST(VolumeFiles, DispositionsFollowTheContract) {
    const char* path = "C:\\Test.tmp";
    ScopedHandle created(OpenReadWrite(path, CREATE_NEW));
    ASSERT_TRUE(created.Valid());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    created.Close();

    EXPECT_EQ(OpenReadWrite(path, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    ScopedHandle again(OpenReadWrite(path, CREATE_ALWAYS));
    ASSERT_TRUE(again.Valid());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    again.Close();

    // A missing file with the default disposition gives ERROR_FILE_NOT_FOUND, while a missing
    // folder or an unknown drive letter gives ERROR_PATH_NOT_FOUND even with CREATE_ALWAYS.
    EXPECT_EQ(OpenReadWrite("C:\\Missing.tmp"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenReadWrite("C:\\NoFolder\\Missing.tmp", CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(OpenReadWrite("Q:\\Test.tmp", CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(OpenReadWrite("C:\\", OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileA("C:\\Missing.tmp"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Whole sectors of the volume's disk: C: lies on a disk of 512-byte sectors, D: here on one of 4096.
TEST(VolumeFiles, UnbufferedTransfersNeedSectorMultiples) {
    // Replaces D: with a disk of 2000000 sectors of 4096 bytes, so the same cases run against both
    // sector sizes.
    test::InstallSecondDisk(4096, 2'000'000);

    // A transfer succeeds only when both offset and length are multiples of the sector size. For
    // example, {512, 4096} passes on C: but fails on D: because 512 is not a multiple of 4096.
    // Likewise, {4096, 4608} fails on D: because 4608 is 4096 + 512.
    struct Case {
        LONGLONG offset;
        DWORD length;
        bool onSmallSectors;
        bool onLargeSectors;
    };
    const Case cases[] = {
        {0, 512, true, false},    {512, 1024, true, false},  {100, 512, false, false},
        {0, 100, false, false},   {1024, 513, false, false}, {0, 4096, true, true},
        {4096, 8192, true, true}, {512, 4096, true, false},  {4096, 4608, true, false},
    };
    for (const char* path : {"C:\\Test.tmp", "D:\\Test.tmp"}) {
        const bool large = path[0] == 'D';
        // FILE_FLAG_NO_BUFFERING is what makes the cases below expect whole-sector transfers
        // through this handle.
        ScopedHandle h(OpenReadWrite(path, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING));
        ASSERT_TRUE(h.Valid());
        std::vector<std::uint8_t> buffer(16384);
        DWORD done = 0;
        // 16384 is a multiple of both sector sizes, so this write succeeds on either disk and
        // covers every case; the furthest one ends at 4096 + 8192 = 12288.
        EXPECT_TRUE(WriteFile(h.Get(), buffer.data(), 16384, &done, nullptr));
        for (const auto& c : cases) {
            const bool ok = large ? c.onLargeSectors : c.onSmallSectors;
            LARGE_INTEGER to{};
            to.QuadPart = c.offset;
            // Seeking to a misaligned offset is allowed; only the transfer itself fails, with
            // ERROR_INVALID_PARAMETER.
            ASSERT_TRUE(SetFilePointerEx(h.Get(), to, nullptr, FILE_BEGIN)); // any pointer may be set
            EXPECT_EQ(ReadFile(h.Get(), buffer.data(), c.length, &done, nullptr) != FALSE, ok)
                << path << " " << c.offset << " " << c.length;
            if (!ok) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            }
            // The read may have moved the pointer, so the write is positioned again at the same
            // offset.
            ASSERT_TRUE(SetFilePointerEx(h.Get(), to, nullptr, FILE_BEGIN));
            EXPECT_EQ(WriteFile(h.Get(), buffer.data(), c.length, &done, nullptr) != FALSE, ok)
                << path << " " << c.offset << " " << c.length;
        }
    }
}

// Expects a drive-less rooted path to land in the current volume's folder and '..' never to climb
// above a volume's folder. A path already on the host has only its backslashes turned into
// slashes.
TEST(VolumeFiles, RootOfTheCurrentDriveIsTheCurrentVolumesFolderNeverTheHostRoot) {
    EXPECT_EQ(platform::MapPath("\\_RBuf_20240315090507.bin"),
              (test::Machine().VolumeFolder('C') / "_RBuf_20240315090507.bin").string());
    EXPECT_EQ(platform::MapPath("C:\\..\\..\\escape.txt"),
              (test::Machine().VolumeFolder('C') / "escape.txt").string());
    EXPECT_EQ(platform::MapPath("/tmp/host\\file"), "/tmp/host/file");
    // A file created by a drive-less rooted path must be visible under C:, the current drive.
    ScopedHandle dump(OpenReadWrite("\\dump.bin", CREATE_ALWAYS));
    ASSERT_TRUE(dump.Valid());
    EXPECT_TRUE(platform::FileExists("C:\\dump.bin"));
}

// A handle opened with share mode 0 must block both a second open and a delete with
// ERROR_SHARING_VIOLATION until it is closed.
TEST(VolumeFiles, SharingRulesBetweenHandles) {
    ScopedHandle exclusive(
        CreateFileA("C:\\Locked.tmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(exclusive.Valid());
    EXPECT_EQ(OpenReadWrite("C:\\Locked.tmp"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA("C:\\Locked.tmp"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    exclusive.Close();
    EXPECT_TRUE(DeleteFileA("C:\\Locked.tmp"));
}

TEST(VolumeFiles, VolumeListAndTypes) {
    char roots[32] = {};
    // With no buffer the call returns the size needed including the final terminator, and with
    // room it returns the characters copied without that terminator.
    EXPECT_EQ(GetLogicalDriveStringsA(0, nullptr), 9u); // "C:\<0>D:\<0><0>" needs 9 characters
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof roots, roots), 8u);
    EXPECT_EQ(std::string(roots, 9), std::string("C:\\\0D:\\\0\0", 9));
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("Q:\\"), DRIVE_NO_ROOT_DIR);
    ULARGE_INTEGER total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("D:\\", nullptr, &total, nullptr));
    // The total for D: is 1 MiB less than 1953525168 sectors of 512 bytes: 1000204886016 - 1048576
    // = 1000203837440 bytes.
    EXPECT_EQ(total.QuadPart, 1953525168ULL * 512 - (1 << 20));
}

} // namespace
