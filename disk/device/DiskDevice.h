// The command object of the disk library: everything the commands of one drive need between and
// during calls. One thread uses one object at a time; only Stop and the flags it sets cross threads.
//
// Layout: the header is split by role. Each later group of commands adds its methods under its own
// "Commands" heading below and its members under the matching heading of the member part, keeping
// the groups apart; no virtual functions, results are error-table rows (disk/Message.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/AccessStep.h"
#include "disk/AtaCommandRecord.h"
#include "disk/AtaRegisters.h"
#include "disk/DriveNameLetter.h"
#include "disk/Identify.h"
#include "disk/Message.h"
#include "disk/SaveLogRecord.h"
#include "disk/decode/EepromPage.h"
#include "disk/decode/HardwareModel.h"
#include "disk/decode/SecurityBlock.h"
#include "disk/decode/SmartAttributes.h"
#include "disk/device/HiTimer.h"
#include "disk/device/PassThroughBuffers.h"
#include "platform/win32.h"

// One slot of the write-buffer ring.
struct _WRITE_RING_SLOT {
    std::uint8_t* Data = nullptr;
    std::uint32_t Capacity = 0;
    std::uint32_t Size = 0;
};

// The drive's geometry as the system reports it, and the product of its four figures.
struct _DRIVE_GEOMETRY {
    std::uint64_t Cylinders = 0;
    std::uint64_t TracksPerCylinder = 0;
    std::uint64_t SectorsPerTrack = 0;
    std::uint64_t BytesPerSector = 0;
    std::uint64_t TotalBytes = 0;
};

struct _RDT_DATA; // the surface tests' cumulative record (disk/RdtData.h)

// Shows a channel's text somewhere; empty when nothing is attached.
using StatusDisplay = std::function<void(const std::string&)>;

// One progress channel of a surface test: the test stores Value and Text, then publishes.
template <typename T>
struct _STATUS_CHANNEL {
    StatusDisplay Display;
    std::string Text;
    T Value{};
};

class DiskDevice {
public:
    // =========================================================================================
    // Object
    // =========================================================================================
    explicit DiskDevice(std::string devicePath);
    ~DiskDevice();
    DiskDevice(const DiskDevice&) = delete;
    DiskDevice& operator=(const DiskDevice&) = delete;

    void Init(const std::string& devicePath);

    // =========================================================================================
    // Messages
    // =========================================================================================
    // Appends every line, in order, in one colour, then empties lines.
    void AppendMessages(MessageList* messages, std::vector<std::string>& lines, int colour);
    // The system error text of the calling thread's last Win32 error.
    std::string& GetLastErrorText(std::string& text);

    // =========================================================================================
    // Progress channels and stop
    // =========================================================================================
    // Each update shows the channel's text on its display and copies its value to its out pointer.
    void UpdateLbaStatus();
    void UpdateProgressStatus();
    void UpdateLoopStatus();
    // Runs the update through SynchronizeHook when one is set (it returns when the update has run on
    // the hook's thread), else on the calling thread.
    void PublishLbaStatus();
    void PublishProgressStatus();
    void PublishLoopStatus();

    // Any thread. The request is seen after the current wait: waits run on stopwatches of their own.
    void Stop();

    // =========================================================================================
    // Buffers, random fills and checksums
    // =========================================================================================
    std::uint32_t XorShift128();
    void SeedRandom();
    bool FillRandom(std::uint8_t* buffer, std::uint32_t length);
    bool FillRandomSector(std::uint8_t* buffer, std::uint32_t length);
    bool FillWriteBufferRandom();
    bool FillWriteBufferRandomSector();
    // Sum of the length / 2 little-endian words at buffer, stored low byte first at buffer + length.
    std::uint8_t SetCheckSum(std::uint8_t* buffer, std::uint32_t length);
    // 1 match, 0 mismatch, 119 no buffer.
    std::uint8_t CompareCheckSum(const std::uint8_t* buffer, std::uint32_t length);

    // Buffers only grow; a smaller request lowers the size. false: the buffer is left empty.
    bool AllocReadBuffer(std::uint32_t size);
    bool ResizeReadBuffer(std::uint32_t size, bool clear);
    bool AllocWriteBuffer(std::uint32_t size);
    bool AllocRingBuffer(std::uint32_t size, int slot);
    bool AllocWorkBuffer(std::uint32_t size);
    std::uint8_t* GetReadBuffer() { return ReadBuffer; }

    // =========================================================================================
    // Device handles, geometry, drive letters and the test file
    // =========================================================================================
    // Opens path with up to retries + 1 tries 3 seconds apart. The handle belongs to the caller.
    std::uint8_t OpenDevice(MessageList* messages, HANDLE& handle, const std::string& path, int retries,
                            const std::string& label);
    // Opens or creates the test file of a file-based surface test; size is kilobytes in and bytes out. A
    // missing file is created new (never replacing a file that appears meanwhile) and sized (0: all free
    // space). An existing file is opened only when reuseExisting is set, otherwise the call fails with 0
    // and touches it not; it is then read as it stands, never grown or cut: size 0 takes the whole file, a
    // size within it its first bytes, and a larger size or an empty file fail with 0 and a red line.
    // *created (when given) tells whether this call created the file, so that the caller deletes only
    // what it made. The size line counts sectors of bytesPerSector, those of the disk the file lies on. The
    // handle belongs to the caller, also after a failure that left it open.
    // The start of the red line with which OpenTestFile refuses an existing file it may not use; the path
    // follows.
    static constexpr char ForeignTestFileLine[] = "Existing file is not used as test file : ";
    std::uint8_t OpenTestFile(MessageList* messages, HANDLE& handle, const std::string& path,
                              std::uint64_t& size, bool randomAccess, int retries, const std::string& label,
                              bool reuseExisting = false, bool* created = nullptr,
                              std::uint32_t bytesPerSector = 512);
    std::uint8_t GetDriveGeometry(HANDLE handle, DISK_GEOMETRY& geometry);
    std::uint8_t GetDriveGeometry(const std::string& path, DISK_GEOMETRY& geometry);
    // Capacity class in decimal GB (64, 120, 128, 250, 256, 512, 768, 1024) or -1.
    std::uint8_t GetCapacityClass(const std::string& path, DISK_GEOMETRY& geometry, int& capacityClass);
    std::uint8_t GetDisksFreeSpace(MessageList* messages, const std::vector<std::string>* roots,
                                   std::uint64_t& totalFree);
    bool GetPhysicalDrivePath(HANDLE handle, std::string& path);
    bool MapLogicalDrives();
    bool AddDriveLetter(const char* root);
    void GetDriveLetters(std::string physicalPath);
    // The distance asked for when the move succeeds, else -1.
    std::int64_t FileSeek(HANDLE handle, int moveMethod, std::int64_t distance);

    // =========================================================================================
    // Buffer dumps and the power-cycle step
    // =========================================================================================
    std::uint8_t SaveBuf(CRITICAL_SECTION* lock, MessageList* messages, int buffer,
                         const std::string& fileName, int offset, std::uint32_t length, bool truncate,
                         bool timeStamp, const std::string& preferredDirectory,
                         const std::string& defaultDirectory, const std::string& baseName, bool prefix);
    std::uint8_t PowerOffOn(CRITICAL_SECTION* lock, MessageList* messages, std::uint16_t printerPort,
                            int powerCycleValue);

    // =========================================================================================
    // Commands (ATA executor and transports, identity, SMART, vendor-unique channel and queries,
    // EEPROM, security erase) are added here, one heading per group.
    // =========================================================================================

    // =========================================================================================
    // Commands: ATA register blocks, executor and pass-through transports
    // =========================================================================================
    // Register blocks are 8 bytes in IDEREGS order (disk/AtaRegisters.h). Blocks out may be null.
    // Directions of the transports: 0 data out, 1 data in, 2 none.

    // One line for one block; inbound: what the drive returned.
    void LogRegisters(const std::uint8_t* block, int inbound, MessageList* messages);
    // Three lines when is48 is 1 (the previous block shown with the current block's DEV), else one.
    void LogRegisters(const std::uint8_t* previous, const std::uint8_t* current, int inbound,
                      MessageList* messages, int is48);
    // The 8-bit sum of the first 512 bytes of data, with its line; 0 for consistent IDENTIFY data.
    std::uint8_t IdentifyCheckSum(MessageList* messages, const std::uint8_t* data, int length);

    std::uint8_t ATA(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                     std::uint8_t* currentOut, int commandPortBase, int controlPortBase, std::uint8_t master,
                     int command, int feature, int count, int lbaLow, int lbaMiddle, int lbaHigh,
                     std::uint8_t deviceRegister, int inLength, int outLength, int randomFill, int portValueA,
                     int timeout, int buffered, int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                     int portValueB, unsigned int osType, int randomSectorFill, int force48, int viaSat,
                     int force28, int viaLsi, int skipChecks, int portValueC);

    // READ DMA / WRITE DMA registers for one piece of a bulk transfer.
    void SetDmaTaskFile(int sectorCount, std::uint8_t is48, std::int64_t byteOffset, std::uint8_t read,
                        std::uint8_t fua);
    std::uint8_t ReadFileATA(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                             std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                             std::uint8_t master, std::uint8_t* buffer, std::int64_t byteOffset,
                             std::uint32_t count, std::uint8_t buffered, std::uint8_t is48, int timeout,
                             int portAccessStep, int viaCmdIde, SCSI_ADDRESS* scsiAddress);
    std::uint8_t WriteFileATA(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                              std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                              std::uint8_t master, std::uint8_t* buffer, std::int64_t byteOffset,
                              std::uint32_t count, std::uint8_t buffered, std::uint8_t is48, int timeout,
                              int portAccessStep, std::uint8_t fua, int viaCmdIde, SCSI_ADDRESS* scsiAddress,
                              int randomSectorFill);

    std::uint8_t IdePassThrough(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                std::uint8_t* currentOut, const std::uint8_t* current, std::uint32_t inLength,
                                int randomSectorFill);
    std::uint8_t AtaPassThrough(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                std::uint8_t* currentOut, const std::uint8_t* previous,
                                const std::uint8_t* current, int direction, std::uint32_t length,
                                int randomFill, int is48, int timeout, int randomSectorFill);
    std::uint8_t AtaPassThroughDirect(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                      std::uint8_t* currentOut, const std::uint8_t* previous,
                                      const std::uint8_t* current, int direction, std::uint32_t length,
                                      int randomFill, int is48, int timeout, int randomSectorFill);
    std::uint8_t AtaPassThroughDma(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                   std::uint8_t* currentOut, std::uint8_t* buffer,
                                   const std::uint8_t* previous, const std::uint8_t* current, int direction,
                                   std::uint32_t length, int randomFill, int is48, int timeout,
                                   int randomSectorFill);
    std::uint8_t AtaPassThroughDirectDma(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                         std::uint8_t* currentOut, std::uint8_t* buffer,
                                         const std::uint8_t* previous, const std::uint8_t* current,
                                         int direction, std::uint32_t length, int randomFill, int is48,
                                         int timeout, int randomSectorFill);
    std::uint8_t ScsiPassThrough(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                 std::uint8_t* currentOut, const std::uint8_t* previous,
                                 const std::uint8_t* current, int direction, std::uint32_t length,
                                 int randomFill, int is48, int timeout, int randomSectorFill,
                                 std::uint8_t protocol, std::uint8_t senseLength);
    std::uint8_t ScsiPassThroughDirect(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                       std::uint8_t* currentOut, const std::uint8_t* previous,
                                       const std::uint8_t* current, int direction, std::uint32_t length,
                                       int randomFill, int is48, int timeout, int randomSectorFill,
                                       std::uint8_t protocol, std::uint8_t senseLength);
    std::uint8_t ScsiMiniport(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                              std::uint8_t* currentOut, const std::uint8_t* previous,
                              const std::uint8_t* current, int direction, std::uint32_t length,
                              int randomFill, int is48, int timeout, SCSI_ADDRESS* scsiAddress, int withCdb,
                              int cdbLength, const std::uint8_t* cdb, int randomSectorFill);
    std::uint8_t ScsiMiniportDma(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                 std::uint8_t* currentOut, std::uint8_t* buffer, const std::uint8_t* previous,
                                 const std::uint8_t* current, int direction, std::uint32_t length,
                                 int randomFill, int is48, int timeout, SCSI_ADDRESS* scsiAddress,
                                 int withCdb, int cdbLength, const std::uint8_t* cdb, int randomSectorFill);
    std::uint8_t LsiMiniport(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                             std::uint8_t* currentOut, const std::uint8_t* previous,
                             const std::uint8_t* current, int direction, std::uint32_t length, int randomFill,
                             int is48, int timeout, int randomSectorFill, std::uint8_t protocol,
                             std::uint8_t senseLength, SCSI_ADDRESS* scsiAddress);
    // Direct port access has no transport here: both return 0.
    std::uint8_t PortIo(int commandPortBase, int controlPortBase, std::uint8_t master, int portValueA,
                        int portValueB, int portValueC);
    std::uint8_t PortIoStep(int commandPortBase, int controlPortBase, std::uint8_t master);

    void CopyOutRegisters(std::uint8_t* previousOut, std::uint8_t* currentOut, const std::uint8_t* previous,
                          const std::uint8_t* current);
    // The "CMD_IDE " reply's registers (request bytes 44-55) into the blocks out.
    void SplitMiniportRegisters(std::uint8_t* previousOut, std::uint8_t* currentOut,
                                const std::uint8_t* returned);
    void LogSenseData(const std::uint8_t* sense, int senseLength, std::vector<std::string>& lines,
                      const std::uint8_t* previous, const std::uint8_t* current);

    // =========================================================================================
    // Commands: Identify
    // =========================================================================================
    std::uint8_t Identify(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                          std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                          std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                          SCSI_ADDRESS* scsiAddress, int portValueB, int osType, int viaSat, int viaLsi,
                          int randomSectorFill, int force48, _IDENTIFY* identify);
    std::uint8_t Identify(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                          std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                          std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                          SCSI_ADDRESS* scsiAddress, int portValueB, int osType, int viaSat, int viaLsi,
                          int randomSectorFill, int force48, _IDENTIFY* identify);
    // Decodes the read buffer's IDENTIFY data into identify and the identity texts.
    std::uint8_t IdentifyTable(MessageList* messages, _IDENTIFY* identify);
    std::string GetModelName() { return ModelName; }
    std::string GetFirmwareRevision() { return FirmwareRevision; }
    std::string GetVendorId() { return VendorId; }
    std::string GetProductId() { return ProductId; }
    // The vendor firmware text from the first 8 bytes of the read buffer (bytes of 0x80 and more are
    // cleared there first).
    std::string GetVUFirmwareText();

    // =========================================================================================
    // Commands: vendor-unique command channel
    // =========================================================================================
    // One command of the maker's: 14 command bytes, a direction (0 out, 1 in, any other none) and a
    // length in bytes (multiples of 512). Data out is taken from WriteBuffer, whose first length bytes
    // are the caller's again afterwards; data in arrive in ReadBuffer. A length beyond the capacity of
    // WriteBuffer or WriteCompareBuffer is refused with row 4. The path forms open once, without retry.
    // VU picks the protocol by VendorUniqueProtocol (2: VU_2, any other: VU_1).
    std::uint8_t VU(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                    std::uint8_t* currentOut, int commandPortBase, int controlPortBase, std::uint8_t master,
                    int timeout, int buffered, int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                    int osType, int viaSat, int viaLsi, std::uint8_t command0, std::uint8_t command1,
                    std::uint8_t command2, std::uint8_t command3, std::uint8_t command4,
                    std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
                    std::uint8_t command8, std::uint8_t command9, std::uint8_t command10,
                    std::uint8_t command11, std::uint8_t command12, std::uint8_t command13, int direction,
                    std::uint32_t length);
    std::uint8_t VU(HANDLE device, MessageList* messages, std::uint8_t* previousOut, std::uint8_t* currentOut,
                    int commandPortBase, int controlPortBase, std::uint8_t master, int timeout, int buffered,
                    int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                    int viaLsi, std::uint8_t command0, std::uint8_t command1, std::uint8_t command2,
                    std::uint8_t command3, std::uint8_t command4, std::uint8_t command5,
                    std::uint8_t command6, std::uint8_t command7, std::uint8_t command8,
                    std::uint8_t command9, std::uint8_t command10, std::uint8_t command11,
                    std::uint8_t command12, std::uint8_t command13, int direction, std::uint32_t length);
    std::uint8_t VU_1(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                      std::uint8_t* currentOut, int commandPortBase, int controlPortBase, std::uint8_t master,
                      int timeout, int buffered, int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                      int osType, int viaSat, int viaLsi, std::uint8_t command0, std::uint8_t command1,
                      std::uint8_t command2, std::uint8_t command3, std::uint8_t command4,
                      std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
                      std::uint8_t command8, std::uint8_t command9, std::uint8_t command10,
                      std::uint8_t command11, std::uint8_t command12, std::uint8_t command13, int direction,
                      std::uint32_t length);
    std::uint8_t VU_1(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                      std::uint8_t* currentOut, int commandPortBase, int controlPortBase, std::uint8_t master,
                      int timeout, int buffered, int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                      int osType, int viaSat, int viaLsi, std::uint8_t command0, std::uint8_t command1,
                      std::uint8_t command2, std::uint8_t command3, std::uint8_t command4,
                      std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
                      std::uint8_t command8, std::uint8_t command9, std::uint8_t command10,
                      std::uint8_t command11, std::uint8_t command12, std::uint8_t command13, int direction,
                      std::uint32_t length);
    std::uint8_t VU_2(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                      std::uint8_t* currentOut, int commandPortBase, int controlPortBase, std::uint8_t master,
                      int timeout, int buffered, int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                      int osType, int viaSat, int viaLsi, std::uint8_t command0, std::uint8_t command1,
                      std::uint8_t command2, std::uint8_t command3, std::uint8_t command4,
                      std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
                      std::uint8_t command8, std::uint8_t command9, std::uint8_t command10,
                      std::uint8_t command11, std::uint8_t command12, std::uint8_t command13, int direction,
                      std::uint32_t length);
    std::uint8_t VU_2(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                      std::uint8_t* currentOut, int commandPortBase, int controlPortBase, std::uint8_t master,
                      int timeout, int buffered, int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress,
                      int osType, int viaSat, int viaLsi, std::uint8_t command0, std::uint8_t command1,
                      std::uint8_t command2, std::uint8_t command3, std::uint8_t command4,
                      std::uint8_t command5, std::uint8_t command6, std::uint8_t command7,
                      std::uint8_t command8, std::uint8_t command9, std::uint8_t command10,
                      std::uint8_t command11, std::uint8_t command12, std::uint8_t command13, int direction,
                      std::uint32_t length);

    // =========================================================================================
    // Commands: hardware model query
    // =========================================================================================
    // 2 for the TAMBRIN family, 3 for ORLEK, else 178; the parsed reply is in HardwareModel. The lock is
    // not used. The path form opens with up to four tries 10 seconds apart.
    std::uint8_t GetHardwareModel(std::string devicePath, CRITICAL_SECTION* lock, MessageList* messages,
                                  std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                                  int controlPortBase, std::uint8_t master, int timeout, int buffered,
                                  int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType,
                                  int viaSat, int viaLsi);
    std::uint8_t GetHardwareModel(HANDLE device, CRITICAL_SECTION* lock, MessageList* messages,
                                  std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                                  int controlPortBase, std::uint8_t master, int timeout, int buffered,
                                  int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType,
                                  int viaSat, int viaLsi);
    // 1 with info filled, 178 when the query failed (info untouched), 0 when copying failed.
    std::uint8_t GetHardwareInfo(std::string devicePath, CRITICAL_SECTION* lock, MessageList* messages,
                                 std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                                 int controlPortBase, std::uint8_t master, int timeout, int buffered,
                                 int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType,
                                 int viaSat, int viaLsi, _SSD_HARDWARE_INFO& info);

    // =========================================================================================
    // Commands: vendor-unique status queries
    // =========================================================================================
    // Each writes the reply's value to *value and one white line; 0 with "Command Header Error !" when
    // the reply lacks its header (the value is written all the same). The path forms open with up to
    // four tries 10 seconds apart.
    std::uint8_t ReadTemperture(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                                std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                std::uint32_t* value);
    std::uint8_t ReadTemperture(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                std::uint32_t* value);
    std::uint8_t ReadSataSpeed(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                               std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                               std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                               SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                               std::uint32_t* value);
    std::uint8_t ReadSataSpeed(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                               std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                               std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                               SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                               std::uint32_t* value);
    std::uint8_t GetAvailableReservedSpace(std::string devicePath, MessageList* messages,
                                           std::uint8_t* previousOut, std::uint8_t* currentOut,
                                           int commandPortBase, int controlPortBase, std::uint8_t master,
                                           int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                           SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                           std::uint32_t* value);
    std::uint8_t GetAvailableReservedSpace(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                           std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                           std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                           int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                           int viaLsi, std::uint32_t* value);
    // The 8-character vendor firmware name; empty on every failure.
    std::uint8_t GetVUFirmware(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                               std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                               std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                               SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                               std::string& firmwareName);

    // =========================================================================================
    // Commands: EEPROM read
    // =========================================================================================
    // Reads the EEPROM page of a drive of either controller family into ReadBuffer (178 for other
    // drives). The lock is handed to the hardware-model query and never entered. The path form opens
    // with up to four tries 10 seconds apart.
    std::uint8_t ReadEEPROM(std::string devicePath, CRITICAL_SECTION* lock, MessageList* messages,
                            std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                            int controlPortBase, std::uint8_t master, int timeout, int buffered,
                            int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                            int viaLsi, std::uint16_t pageFeature, std::uint16_t pageCount);
    std::uint8_t ReadEEPROM(HANDLE device, CRITICAL_SECTION* lock, MessageList* messages,
                            std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                            int controlPortBase, std::uint8_t master, int timeout, int buffered,
                            int viaCmdIde, int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                            int viaLsi, std::uint16_t pageFeature, std::uint16_t pageCount);
    // The three texts of a page for model codes 22, 23 and 31 (the page's text padding is cleared to 0
    // in place); other codes touch nothing. 1, or 0 when the page could not be read.
    std::uint8_t ParseEEPROM(int modelCode, std::uint8_t* page, _Q4T_EEPROM_TABLE& table);

    // =========================================================================================
    // Commands: SMART data
    // =========================================================================================
    // One command each; the reply stays in ReadBuffer.
    std::uint8_t SmartEnableOperations(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                       std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                       std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                       int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                       int viaLsi);
    std::uint8_t SmartReadData(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                               std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                               std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                               SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi);
    std::uint8_t SmartReadAttributeThresholds(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                              std::uint8_t* currentOut, int commandPortBase,
                                              int controlPortBase, std::uint8_t master, int timeout,
                                              int buffered, int viaCmdIde, int viaPortIo,
                                              SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi);
    // Enables SMART, reads values and thresholds into attributes (emptied first) and writes the framed
    // table. The path form opens with up to four tries 10 seconds apart.
    std::uint8_t GetSmartAttributeData(std::string devicePath, MessageList* messages,
                                       std::uint8_t* previousOut, std::uint8_t* currentOut,
                                       int commandPortBase, int controlPortBase, std::uint8_t master,
                                       int timeout, int buffered, int viaCmdIde, int viaPortIo,
                                       SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                                       std::vector<_SMART_ATTRIBUTE_DATA>* attributes, int tableType,
                                       int capacityClass, int modelCode);
    std::uint8_t GetSmartAttributeData(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                       std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                       std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                       int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                       int viaLsi, std::vector<_SMART_ATTRIBUTE_DATA>* attributes,
                                       int tableType, int capacityClass, int modelCode);

    // =========================================================================================
    // Commands: ATA security erase
    // =========================================================================================
    // Erases the drive with the user password the program hands in (its setting; default
    // SecureErasePasswordDefault). The password is never written to a line. A frozen drive gives 0.
    // Once SET PASSWORD has passed, ERASE PREPARE and ERASE UNIT are tried as a pair at most twice;
    // when both pairs fail, DISABLE PASSWORD with the same password leaves the drive as it was (a red
    // line tells when that fails too). A failure that may hide a command the drive carried out (a
    // failed or timed-out call, a bridge's error: SET PASSWORD included) has IDENTIFY read again, and
    // DISABLE PASSWORD goes out when word 128 shows security enabled. ERASE UNIT waits for the time
    // IDENTIFY gives when that is longer than 120 seconds, and a command that completed late counts as
    // completed.
    std::uint8_t SecureErase(std::string devicePath, MessageList* messages, std::uint8_t* previousOut,
                             std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                             std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                             SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                             const std::string& password);
    std::uint8_t SecureErase(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                             std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                             std::uint8_t master, int timeout, int buffered, int viaCmdIde, int viaPortIo,
                             SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi,
                             const std::string& password);
    std::uint8_t SecuritySetPassword(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                     std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                     std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                     int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                     int viaLsi, std::uint8_t highLevel, std::uint8_t maximumLevel,
                                     std::uint8_t masterPassword, std::uint8_t userPassword,
                                     const std::string& hexPassword, const std::string& asciiPassword,
                                     std::uint16_t masterPasswordId);
    std::uint8_t SecurityErasePrepare(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                      std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                      std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                      int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                      int viaLsi);
    std::uint8_t SecurityEraseUnit(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                   std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                   std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                   int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                   int viaLsi, std::uint8_t normalErase, std::uint8_t enhancedErase,
                                   std::uint8_t masterPassword, std::uint8_t userPassword,
                                   const std::string& hexPassword, const std::string& asciiPassword);
    // SECURITY DISABLE PASSWORD (0xF6), the way back after a failed erase.
    std::uint8_t SecurityDisablePassword(HANDLE device, MessageList* messages, std::uint8_t* previousOut,
                                         std::uint8_t* currentOut, int commandPortBase, int controlPortBase,
                                         std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                                         int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat,
                                         int viaLsi, std::uint8_t masterPassword, std::uint8_t userPassword,
                                         const std::string& hexPassword, const std::string& asciiPassword);
    // At most maxCount bytes from hexadecimal text: blanks are dropped, an odd last digit is followed by
    // 0, a pair that is not hexadecimal gives 0.
    void HexToBytes(const std::string& text, std::uint8_t* bytes, int maxCount);

    // =========================================================================================
    // Commands: surface tests
    // =========================================================================================
    // The random read test: random sector slots of StartLba..EndLba, or a replay of the access history
    // a write test recorded, read through ioHandle or by ATA DMA on driveHandle, with the sector checks,
    // the failure handling, the statistics and the closing phases. Flags count as on when 1
    // (continueOnError: when not 0). The display controls may be empty.
    std::uint8_t RandomRead(
        HANDLE ioHandle, HANDLE driveHandle, std::string devicePath, std::string diskInstanceId,
        CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, MessageList* messages,
        MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
        std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
        StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
        std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes,
        std::uint32_t bytesPerSector, std::uint32_t commandCount, std::int64_t startLba, std::int64_t endLba,
        std::uint32_t dataLimitMB, std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit,
        std::uint32_t avgRateLowerLimit, int continueOnError, std::uint32_t accessTimeUpperLimit,
        std::uint32_t accessTimeLowerLimit, int randomLength, int useAtaCommand, std::int32_t commandTimeout,
        int ataBuffered, int portIo, int useChkSum, std::uint32_t maxRandomSectors, int checkLba,
        int accumulateRdt, _RDT_DATA* rdtData, int replayHistory, std::vector<_ACCESS_STEP>* randomHistory,
        int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw, int useSaveLog, std::string saveLogPath,
        std::int32_t osType, int viaSat, int viaLsi, double pauseMs, int checkTimeStamp, int powerCycle,
        std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState,
        std::int32_t* sharedState, std::int32_t* sharedCount, double replayRatio, std::uint32_t readLimitMB,
        int senseKeyRetry, std::uint32_t maxRateUpperLimit, std::uint32_t maxRateLowerLimit,
        std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit, std::uint64_t* currentLba,
        double* progressPercent, std::int32_t* currentLoop);
    // The sequential read test: StartLba..EndLba of the target behind ioHandle in chunks of one size and
    // a remainder, or a replay of the sequential access history a write test recorded, read through
    // ioHandle or by ATA DMA on driveHandle, with the sector checks, the failure handling, the statistics
    // and the closing phases. Flags count as on when 1 (continueOnError: when not 0). randomLength and
    // maxRandomSectors are not used. The display controls may be empty.
    std::uint8_t SeqRead(
        HANDLE ioHandle, HANDLE driveHandle, std::string devicePath, std::string diskInstanceId,
        CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, MessageList* messages,
        MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
        std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
        StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
        std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes,
        std::uint32_t bytesPerSector, std::int64_t startLba, std::int64_t endLba, std::uint32_t dataLimitMB,
        std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit,
        int continueOnError, std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit,
        int useAtaCommand, std::int32_t commandTimeout, int ataBuffered, int portIo, int useChkSum,
        int checkLba, int accumulateRdt, _RDT_DATA* rdtData, int randomLength, std::uint32_t maxRandomSectors,
        int replayHistory, std::vector<_ACCESS_STEP>* seqHistory, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw,
        int useSaveLog, std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs,
        int checkTimeStamp, int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue,
        int useSharedState, std::int32_t* sharedState, std::int32_t* sharedCount, double replayRatio,
        std::uint32_t readLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
        std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
        std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop);
    // The random write test: random sector slots of StartLba..EndLba of the target behind ioHandle, each
    // command filled, stamped and checksummed as asked, written, flushed and (unless writeOnly) read back
    // and compared, with the failure handling, the statistics and the closing phases. Flags count as on
    // when 1 (continueOnError: when not 0). The display controls may be empty.
    std::uint8_t RandomWrite(
        HANDLE ioHandle, HANDLE driveHandle, std::string devicePath, std::string diskInstanceId,
        CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, MessageList* messages,
        MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
        std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
        StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
        std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes,
        std::uint32_t bytesPerSector, std::uint32_t commandCount, std::int64_t startLba, std::int64_t endLba,
        int writeOnly, std::uint32_t dataLimitMB, std::uint32_t transferSectors,
        std::uint32_t avgRateUpperLimit, std::uint32_t avgRateLowerLimit, int continueOnError,
        std::uint32_t accessTimeUpperLimit, std::uint32_t accessTimeLowerLimit, int randomWordFill,
        int useLogLba, int randomLength, int flushAfterWrite, int useChkSum, int useAtaCommand,
        std::int32_t commandTimeout, int ataBuffered, int portIo, int ataFlushCache,
        std::uint32_t maxRandomSectors, int force48Bit, int accumulateRdt, _RDT_DATA* rdtData,
        int recordHistory, std::vector<_ACCESS_STEP>* randomHistory, int viaCmdIde,
        SCSI_ADDRESS* scsiAddressRaw, int useSaveLog, std::string saveLogPath, std::int32_t osType,
        int viaSat, int viaLsi, double pauseMs, int randomSectorFill, int useTag, std::uint32_t tagValue,
        int writeTimeStamp, int powerCycle, std::uint16_t printerPort, std::int32_t powerCycleValue,
        int useSharedState, std::int32_t* sharedState, std::int32_t* sharedCount, std::uint32_t readLimitMB,
        std::uint32_t writeLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
        std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
        std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop);
    // The sequential write test: StartLba..EndLba of the target behind ioHandle in transfers of one size
    // and a remainder, pass after pass, each filled, stamped and checksummed as asked, written, flushed
    // and (unless writeOnly) read back and compared, with the failure handling, the statistics and the
    // closing phases. Writes land only inside the range (and, on a test file, only inside the file).
    // Flags count as on when 1 (continueOnError: when not 0). resume is cleared on entry; randomLength
    // and maxRandomSectors are not used. The display controls may be empty.
    std::uint8_t SeqWrite(
        HANDLE ioHandle, HANDLE driveHandle, std::string devicePath, std::string diskInstanceId,
        CRITICAL_SECTION* dumpLock, CRITICAL_SECTION* sharedStateLock, MessageList* messages,
        MessageList* pendingMessages, std::uint8_t* taskFileOutPrev, std::uint8_t* taskFileOut,
        std::uint32_t commandPortBase, std::uint32_t controlPortBase, std::uint8_t master,
        StatusDisplay lbaDisplay, StatusDisplay progressDisplay, StatusDisplay loopDisplay,
        std::uint32_t transferKB, std::int32_t loopCount, std::uint32_t timeLimit, std::uint64_t diskBytes,
        std::uint32_t bytesPerSector, std::int64_t startLba, std::int64_t endLba, int writeOnly,
        std::uint32_t dataLimitMB, std::uint32_t transferSectors, std::uint32_t avgRateUpperLimit,
        std::uint32_t avgRateLowerLimit, int continueOnError, std::uint32_t accessTimeUpperLimit,
        std::uint32_t accessTimeLowerLimit, int randomWordFill, int useLogLba, int flushAfterWrite,
        int useChkSum, int useAtaCommand, std::int32_t commandTimeout, int ataBuffered, int portIo,
        int ataFlushCache, int force48Bit, int accumulateRdt, _RDT_DATA* rdtData, int randomLength,
        std::uint32_t maxRandomSectors, int recordHistory, std::vector<_ACCESS_STEP>* seqHistory, int resume,
        std::uint64_t* lastOffset, std::uint32_t* lastLength, int viaCmdIde, SCSI_ADDRESS* scsiAddressRaw,
        int useSaveLog, std::string saveLogPath, std::int32_t osType, int viaSat, int viaLsi, double pauseMs,
        int randomSectorFill, int useTag, std::uint32_t tagValue, int writeTimeStamp, int powerCycle,
        std::uint16_t printerPort, std::int32_t powerCycleValue, int useSharedState,
        std::int32_t* sharedState, std::int32_t* sharedCount, std::uint32_t readLimitMB,
        std::uint32_t writeLimitMB, int senseKeyRetry, std::uint32_t maxRateUpperLimit,
        std::uint32_t maxRateLowerLimit, std::uint32_t minRateUpperLimit, std::uint32_t minRateLowerLimit,
        std::uint64_t* currentLba, double* progressPercent, std::int32_t* currentLoop);

    // -----------------------------------------------------------------------------------------
    // Members
    // -----------------------------------------------------------------------------------------

    // Buffers. The blocks are owned by the object; these pointers and counts are the views the
    // commands use. A null buffer has size and capacity 0; a size never exceeds its capacity; the
    // write-buffer mirror always equals the current ring slot; the read buffer and its companion
    // always have the same capacity.
    std::array<_WRITE_RING_SLOT, 5> WriteRing{};
    int RingIndex = 0;
    std::uint8_t* WriteBuffer = nullptr;
    std::uint32_t WriteSize = 0;
    std::uint32_t WriteCapacity = 0;
    std::uint8_t* WriteCompareBuffer = nullptr;
    std::uint32_t WriteCompareSize = 0;
    std::uint32_t WriteCompareCapacity = 0;
    std::uint8_t* ReadBuffer = nullptr;
    std::uint8_t* ReadCompareBuffer = nullptr;
    std::uint32_t ReadSize = 0;
    std::uint32_t ReadCapacity = 0;
    std::uint8_t* WorkBuffer = nullptr;
    std::uint32_t WorkSize = 0;
    std::uint32_t WorkCapacity = 0;
    std::uint8_t PatternBlock[512] = {};
    struct {
        std::uint32_t x, y, z, w;
    } RandomState{};

    // Command state: the members of the command groups go here.
    std::uint8_t CommandLogEnabled = 1;
    std::uint8_t PortAccessMode = 0;
    std::int32_t VendorUniqueProtocol = 1;

    // Command state: ATA executor and transports. The blocks hold the command being sent.
    std::uint8_t PreviousTaskFile[8] = {};
    std::uint8_t CurrentTaskFile[8] = {};
    ATA_PASS_THROUGH_DIRECT AtaDirectRequest{};
    _SCSI_PASS_THROUGH_WITH_BUFFERS ScsiRequest{};
    _SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER ScsiDirectRequest{};
    // The blocks a direct DMA piece sent, for its failure lines (the request's are overwritten).
    std::uint8_t DmaSentPrevious[8] = {};
    std::uint8_t DmaSentCurrent[8] = {};
    // Null unless a caller attaches a log; at most 1,024 records are kept.
    std::vector<_ATA_COMMAND_RECORD>* CommandLog = nullptr;
    _ATA_COMMAND_RECORD CommandLogScratch;

    // Identity: the last IDENTIFY data (in ReadBuffer) and its texts.
    _IDENTIFY IdentifyData;
    const std::uint8_t* LastIdentifyData = nullptr;
    std::string ModelName;
    std::string FirmwareRevision;
    std::string AdditionalProductId;
    std::string SerialNumber;
    std::string VendorId;
    std::string ProductId;
    std::string WorldWideName;
    std::string VUFirmwareText;

    // Command state: hardware model. The first 300 bytes of the last reply and what was read from it.
    std::uint8_t HardwareModelReply[HardwareModelReplyBytes] = {};
    _HARDWARE_MODEL HardwareModel;

    // Command state: security erase. The head of the data sector being built; cleared after use.
    _SECURITY_BLOCK SecurityBlock;

    // Test scratch: the surface tests assemble one history step here.
    _ACCESS_STEP AccessStep;
    // The latest command's per-command log fields, kept whenever a test logs (also without a file).
    _SAVE_LOG_RECORD SaveLogRecord;

    // Drive description.
    _DRIVE_GEOMETRY Geometry;
    _DRIVE_NAME_LETTER DriveLetterWork;
    std::vector<_DRIVE_NAME_LETTER> DriveLetterMap;
    std::vector<std::string> DriveLetters;

    // Buffer dumps; empty unless a caller sets them.
    std::string DumpDirectory;
    std::string PreferredDumpDirectory;
    std::string DumpBaseName;

    // Shell formatting entry points (looked up, never called).
    HMODULE FmifsModule = nullptr;
    HMODULE Shell32Module = nullptr;
    FARPROC FormatEx = nullptr;
    FARPROC EnableVolumeCompression = nullptr;
    FARPROC SHFormatDrive = nullptr;

    // Control.
    HiTimer Timer;
    _STATUS_CHANNEL<std::uint64_t> LbaChannel;
    _STATUS_CHANNEL<double> ProgressChannel;
    _STATUS_CHANNEL<std::int32_t> LoopChannel;
    std::uint64_t* LbaOut = nullptr;
    double* ProgressOut = nullptr;
    std::int32_t* LoopOut = nullptr;
    std::atomic<std::uint8_t> StopRequested{0};
    std::atomic<std::int32_t> StopCode{2};
    std::string LastErrorText;
    _MESSAGE_REPLY ScratchLine;
    // The red line of the last command whose data-in reply came back shorter than asked; empty when the
    // last command's reply was whole. Queries that clear the channel's lines show it again.
    std::string ShortTransferLine;
    // Runs the given call on the main thread and returns when it has run; empty when unset.
    std::function<void(const std::function<void()>&)> SynchronizeHook;
    // Takes a text and a colour; points at a handler that does nothing.
    std::function<void(const std::string&, int)> MessageHook;

private:
    // Owners of the buffer blocks behind the views above.
    struct Blocks {
        std::array<std::unique_ptr<std::uint8_t[]>, 5> Ring;
        std::unique_ptr<std::uint8_t[]> WriteCompare;
        std::unique_ptr<std::uint8_t[]> Read;
        std::unique_ptr<std::uint8_t[]> ReadCompare;
        std::unique_ptr<std::uint8_t[]> Work;
    };

    void LoadShellLibraries();
    void ReleaseShellLibraries();
    void AllocateInitialBuffers();
    void Publish(void (DiskDevice::*update)());

    // Buffer bookkeeping: every change of a block goes through these, so views and owners agree.
    void SetRingSlot(int slot, std::unique_ptr<std::uint8_t[]> block, std::uint32_t capacity,
                     std::uint32_t size);
    void MirrorCurrentSlot();
    void SetWriteCompare(std::unique_ptr<std::uint8_t[]> block, std::uint32_t capacity);
    void SetReadPair(std::unique_ptr<std::uint8_t[]> read, std::unique_ptr<std::uint8_t[]> compare,
                     std::uint32_t capacity);
    void SetWork(std::unique_ptr<std::uint8_t[]> block, std::uint32_t capacity);
    bool GrowSlot(int slot, std::uint32_t size);

    std::uint8_t OpenWithRetries(MessageList* messages, HANDLE& handle, const std::string& path,
                                 const std::string& pathCaption, DWORD disposition, DWORD flags, int retries,
                                 const std::string& label);
    std::uint8_t SizeTestFile(MessageList* messages, HANDLE handle, std::uint64_t size,
                              std::uint32_t bytesPerSector);
    std::uint8_t SizeReusedFile(MessageList* messages, HANDLE& handle, const std::string& path,
                                std::uint64_t& size, std::uint64_t requested, std::uint32_t bytesPerSector);
    // Exception lines through ScratchLine, keeping the system error text in LastErrorText.
    void LogException(MessageList* messages, const std::string& prefix);

    std::string DevicePath;
    Blocks blocks_;
};
