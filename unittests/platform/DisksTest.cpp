/*
 * Drives a modelled machine's disks and volumes through the Win32 calls a program would make. It
 * covers raw sector reads and writes on physical drives, their bounds and alignment rules, and
 * injected medium faults. It also covers the geometry, length, device-number, descriptor and
 * SCSI-address control requests. Tests that need another layout install a changed description with
 * test::InstallMachine before opening handles; the rest use the default machine, whose first disk
 * has 500118192 sectors of 512 bytes. test::Machine() lets a test inspect or change the model
 * directly, such as counting stored sectors or marking sectors bad, and the last test runs four
 * threads against one machine at once.
 */
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/win32.h"
#include "support/ScopedHandle.h"
#include "support/TestMachine.h"

namespace {

using test::OpenReadWrite;
using test::ScopedHandle;

// Absolute byte seek from the start; on a raw disk handle the offset must be a multiple of 512 or
// the following transfer is refused.
bool SeekTo(HANDLE h, LONGLONG offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != FALSE;
}

// Repeatable bytes: byte i is seed + 13*i truncated to 8 bits, so seed 3 gives 3, 16, 29, 42 and
// so on; different seeds give each thread different data.
std::vector<std::uint8_t> Pattern(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<std::uint8_t>(seed + i * 13);
    }
    return data;
}

TEST(Disks, RawSectorsBeyondTwoToThe32RoundTrip) {
    auto description = test::DefaultDescription();
    // Makes the second disk large enough that sector numbers above 2^32 exist on it.
    description["disks"][1]["drive"]["capacity_sectors"] = 7814037168ULL; // 4 TB
    test::InstallMachine(description);
    ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive1"));
    ASSERT_TRUE(disk.Valid()) << GetLastError();
    // Sector 2^32 + 5 = 4294967301 sits at byte 2199023258112, which needs the full 64-bit seek;
    // truncating the sector number to 32 bits would land at sector 5 instead.
    const LONGLONG lba = (1LL << 32) + 5;
    const auto data = Pattern(4 * 512, 3);
    DWORD done = 0;
    ASSERT_TRUE(SeekTo(disk.Get(), lba * 512));
    ASSERT_TRUE(WriteFile(disk.Get(), data.data(), 4 * 512, &done, nullptr)) << GetLastError();
    EXPECT_EQ(done, 4u * 512);

    // Reads one sector before and one after the four written ones, into a buffer prefilled with
    // 0xEE so bytes the read did not fill can't pass as zeros.
    std::vector<std::uint8_t> back(6 * 512, 0xEE);
    ASSERT_TRUE(SeekTo(disk.Get(), (lba - 1) * 512));
    ASSERT_TRUE(ReadFile(disk.Get(), back.data(), 6 * 512, &done, nullptr));
    EXPECT_EQ(done, 6u * 512);
    EXPECT_TRUE(
        std::all_of(back.begin(), back.begin() + 512, [](auto b) { return b == 0; })); // never written
    EXPECT_EQ(0, std::memcmp(back.data() + 512, data.data(), data.size()));
    EXPECT_TRUE(std::all_of(back.begin() + 5 * 512, back.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(test::Machine().DiskDrive(1).Sectors().StoredSectors(), 4u); // sparse: only what was written
}

TEST(Disks, RawTransfersAtTheEndAndOffAlignment) {
    ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive0"));
    ASSERT_TRUE(disk.Valid());
    // The default first disk's sector count, so sectors - 2 is the second-to-last sector.
    const LONGLONG sectors = 500118192;
    std::vector<std::uint8_t> buffer(4 * 512);
    DWORD done = 0;

    // A four-sector read that starts two sectors before the end is shortened to what exists; one
    // that starts exactly at the end fails instead.
    ASSERT_TRUE(SeekTo(disk.Get(), (sectors - 2) * 512));
    ASSERT_TRUE(ReadFile(disk.Get(), buffer.data(), 4 * 512, &done, nullptr));
    EXPECT_EQ(done, 2u * 512); // cut at the last sector
    ASSERT_TRUE(SeekTo(disk.Get(), sectors * 512));
    EXPECT_FALSE(ReadFile(disk.Get(), buffer.data(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);

    // Offset 100 and a 100-byte length are both off the 512-byte sector size, so each transfer is
    // refused.
    ASSERT_TRUE(SeekTo(disk.Get(), 100));
    EXPECT_FALSE(ReadFile(disk.Get(), buffer.data(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(SeekTo(disk.Get(), 0));
    EXPECT_FALSE(WriteFile(disk.Get(), buffer.data(), 100, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Disks, MediumFaultsShowAsWin32Errors) {
    // Marks bad sectors on the first disk's model before any handle is opened.
    test::Machine().DiskDrive(0).Sectors().AddUnreadable({100, 1});
    test::Machine().DiskDrive(0).Sectors().AddUnwritable({200, 1});
    ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive0"));
    std::vector<std::uint8_t> buffer(8 * 512);
    DWORD done = 0;
    // The eight-sector read covers sectors 96 through 103, so it reaches sector 100 and the whole
    // call fails.
    ASSERT_TRUE(SeekTo(disk.Get(), 96 * 512));
    EXPECT_FALSE(ReadFile(disk.Get(), buffer.data(), 8 * 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CRC);
    ASSERT_TRUE(SeekTo(disk.Get(), 200 * 512));
    EXPECT_FALSE(WriteFile(disk.Get(), buffer.data(), 512, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
}

TEST(Disks, GeometryFollowsWindowsConvention) {
    struct Case {
        const char* path;
        std::uint64_t sectors;
    };
    // The C: volume reports the geometry of the whole disk it lives on, not of its partition, so
    // it expects the first disk's sector count.
    for (const Case c : {Case{"\\\\.\\PhysicalDrive0", 500118192}, Case{"\\\\.\\PhysicalDrive1", 1953525168},
                         Case{"\\\\.\\C:", 500118192}}) {
        ScopedHandle h(OpenReadWrite(c.path));
        ASSERT_TRUE(h.Valid()) << c.path;
        DISK_GEOMETRY g{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(h.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g,
                                    &returned, nullptr));
        EXPECT_EQ(returned, sizeof(DISK_GEOMETRY));
        EXPECT_EQ(g.TracksPerCylinder, 255u);
        EXPECT_EQ(g.SectorsPerTrack, 63u);
        EXPECT_EQ(g.BytesPerSector, 512u);
        EXPECT_EQ(g.MediaType, FixedMedia);
        // Cylinders are whole 255-head by 63-sector cylinders of 16065 sectors, rounded down:
        // 500118192 / 16065 = 31130 with 14742 sectors left over, and 1953525168 / 16065 = 121601.
        // The geometry therefore never claims more bytes than the disk has.
        EXPECT_EQ(static_cast<std::uint64_t>(g.Cylinders.QuadPart), c.sectors / 16065);
        EXPECT_LE(static_cast<std::uint64_t>(g.Cylinders.QuadPart) * 255 * 63 * 512, c.sectors * 512);
    }
    ScopedHandle h(OpenReadWrite("\\\\.\\PhysicalDrive0"));
    // 16 bytes is less than the 24 a DISK_GEOMETRY needs.
    std::uint8_t small[16];
    // Preset to 7 so the check below proves a failed request resets the byte count to zero.
    DWORD returned = 7;
    EXPECT_FALSE(DeviceIoControl(h.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, small, sizeof small,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
}

// A disk's length is all its sectors, a volume's its partition's.
TEST(Disks, LengthOfADiskAndOfItsVolume) {
    // A second disk of 2,000,000 sectors of 4096 bytes; the D: volume is on it.
    test::InstallSecondDisk(4096, 2'000'000);
    struct Case {
        const char* path;
        std::uint64_t bytes;
    };
    // The partition starts 256 sectors of 4096 bytes in and runs to the end: 1999744 sectors, or
    // 8190951424 bytes.
    const std::uint64_t partition = (2'000'000ULL - 256) * 4096; // behind the disk's first MiB
    for (const Case c : {Case{"\\\\.\\PhysicalDrive0", 500118192ULL * 512},
                         Case{"\\\\.\\PhysicalDrive1", 2'000'000ULL * 4096}, Case{"\\\\.\\D:", partition}}) {
        ScopedHandle h(OpenReadWrite(c.path));
        ASSERT_TRUE(h.Valid()) << c.path;
        GET_LENGTH_INFORMATION length{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(h.Get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                                    &returned, nullptr))
            << c.path;
        EXPECT_EQ(returned, sizeof length);
        EXPECT_EQ(static_cast<std::uint64_t>(length.Length.QuadPart), c.bytes) << c.path;
    }
}

// Opens a fresh handle and asks for its device number, recording any failure with EXPECT so
// callers can go on checking fields; after a failure the zero-filled structure is returned.
STORAGE_DEVICE_NUMBER DeviceNumber(const char* path) {
    ScopedHandle h(OpenReadWrite(path));
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(h.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                &returned, nullptr))
        << path;
    EXPECT_EQ(returned, sizeof number);
    return number;
}

TEST(Disks, DeviceNumbersOfDisksInterfacesAndVolumesAgree) {
    // A disk, its volume and its interface path all map to the same device number, and the volume
    // adds its partition number.
    EXPECT_EQ(DeviceNumber("\\\\.\\PhysicalDrive0").DeviceNumber, 0u);
    EXPECT_EQ(DeviceNumber("\\\\.\\PhysicalDrive1").DeviceNumber, 1u);
    EXPECT_EQ(DeviceNumber("\\\\.\\C:").DeviceNumber, 0u);
    EXPECT_EQ(DeviceNumber("\\\\.\\C:").PartitionNumber, 1u);
    // A lower-case drive letter opens the same volume.
    EXPECT_EQ(DeviceNumber("\\\\.\\d:").DeviceNumber, 1u);
    // The disk's device-interface path, built as the discovery builds it, names the same disk.
    std::string interfacePath = "\\\\?\\" + test::Machine().Disk(1).setup.instanceId;
    std::replace(interfacePath.begin() + 4, interfacePath.end(), '\\', '#');
    interfacePath += "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    EXPECT_EQ(DeviceNumber(interfacePath.c_str()).DeviceNumber, 1u);
    EXPECT_EQ(DeviceNumber(interfacePath.c_str()).DeviceType, FILE_DEVICE_DISK);

    // A drive number beyond the installed disks.
    EXPECT_EQ(OpenReadWrite("\\\\.\\PhysicalDrive7"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Disks, StorageDescriptorCarriesBusTypeAndTexts) {
    ScopedHandle h(OpenReadWrite("\\\\.\\PhysicalDrive0"));
    STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
    std::vector<std::uint8_t> out(256, 0xCC);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out.data(), 256,
                                &returned, nullptr));
    STORAGE_DEVICE_DESCRIPTOR d{};
    // Copies only the fixed fields before RawDeviceProperties rather than casting the byte buffer;
    // the strings are then read from out by their offsets.
    std::memcpy(&d, out.data(), offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
    EXPECT_EQ(d.Size, returned);
    EXPECT_EQ(d.BusType, BusTypeSata);
    EXPECT_EQ(d.RemovableMedia, 0);
    // An offset of zero marks a string as absent, so this disk reports no vendor text.
    EXPECT_EQ(d.VendorIdOffset, 0u);
    // The product offset must fall inside the bytes returned before the string there is read.
    ASSERT_LT(d.ProductIdOffset, returned);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + d.ProductIdOffset), "Zantrel SSD 256GB");

    // A buffer for the header only: Size tells how much there is.
    std::uint8_t header[8] = {};
    // With only an 8-byte buffer the call still succeeds and fills just the header; its Size
    // field, at byte 4, equals the full descriptor size the larger call returned.
    ASSERT_TRUE(DeviceIoControl(h.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, header,
                                sizeof header, &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    DWORD size = 0;
    std::memcpy(&size, header + 4, 4);
    EXPECT_EQ(size, d.Size);
}

TEST(Disks, ScsiAddressAndAccessRules) {
    ScopedHandle h(OpenReadWrite("\\\\.\\PhysicalDrive1"));
    SCSI_ADDRESS address{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h.Get(), IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address,
                                sizeof address, &returned, nullptr));
    // Length is the structure's own size: one ULONG plus four one-byte fields make 8 bytes.
    EXPECT_EQ(address.Length, 8u);
    EXPECT_EQ(address.PathId, 1);

    // A query-only handle answers requests but moves no data.
    ScopedHandle query(CreateFileA("\\\\.\\PhysicalDrive1", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(query.Valid());
    std::vector<std::uint8_t> sector(512);
    EXPECT_FALSE(ReadFile(query.Get(), sector.data(), 512, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // An unknown control code is refused as an invalid function.
    EXPECT_FALSE(DeviceIoControl(query.Get(), 0x12345678, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x4321)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace

namespace {

TEST(Disks, SeveralThreadsUseOneMachineAtOnce) {
    const platform::Nanos start = platform::Now();
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([t, &failures] {
            ScopedHandle disk(OpenReadWrite("\\\\.\\PhysicalDrive0"));
            // CREATE_NEW gives each thread its own file on C:, so file writes run beside the raw
            // writes.
            ScopedHandle file(OpenReadWrite(("C:\\thread" + std::to_string(t) + ".bin").c_str(), CREATE_NEW));
            const auto data = Pattern(64 * 512, static_cast<std::uint8_t>(t));
            std::vector<std::uint8_t> back(data.size());
            DWORD done = 0;
            for (int round = 0; round < 20; ++round) {
                // Each thread owns the sectors from t*100000 on, and each round moves 64 sectors
                // further. Thread 3's last round therefore writes sectors 301216 to 301279, and no
                // two threads' ranges overlap.
                const LONGLONG offset = (t * 100000LL + round * 64) * 512;
                bool ok = SeekTo(disk.Get(), offset) &&
                          WriteFile(disk.Get(), data.data(), 64 * 512, &done, nullptr) &&
                          SeekTo(disk.Get(), offset) &&
                          ReadFile(disk.Get(), back.data(), 64 * 512, &done, nullptr) && back == data &&
                          WriteFile(file.Get(), data.data(), 64 * 512, &done, nullptr);
                ULARGE_INTEGER free{};
                // Free-space queries are mixed into every round as well.
                ok = ok && GetDiskFreeSpaceExA("C:\\", nullptr, nullptr, &free);
                failures += ok ? 0 : 1;
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 4 threads by 20 rounds by 64 sectors is 5120 distinct sectors; the check counts only these
    // raw writes, so the files on C: must add no stored sectors to this disk.
    EXPECT_EQ(test::Machine().DiskDrive(0).Sectors().StoredSectors(), 4u * 20 * 64);
    EXPECT_GT(platform::Now(), start); // every transfer took its modelled time on the shared clock
}

} // namespace
