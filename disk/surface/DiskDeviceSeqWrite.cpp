// The sequential write test.
#include "disk/device/DiskDevice.h"

std::uint8_t DiskDevice::SeqWrite(
    HANDLE, HANDLE, std::string, std::string, CRITICAL_SECTION*, CRITICAL_SECTION*, MessageList*,
    MessageList*, std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint32_t, std::uint8_t, StatusDisplay,
    StatusDisplay, StatusDisplay, std::uint32_t, std::int32_t, std::uint32_t, std::uint64_t, std::uint32_t,
    std::int64_t, std::int64_t, int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, int,
    std::uint32_t, std::uint32_t, int, int, int, int, int, std::int32_t, int, int, int, int, int, _RDT_DATA*,
    int, std::uint32_t, int, std::vector<_ACCESS_STEP>*, int, std::uint64_t*, std::uint32_t*, int,
    SCSI_ADDRESS*, int, std::string, std::int32_t, int, int, double, int, int, std::uint32_t, int, int,
    std::uint16_t, std::int32_t, int, std::int32_t*, std::int32_t*, std::uint32_t, std::uint32_t, int,
    std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t*, double*, std::int32_t*) {
    return ResultFail;
}
