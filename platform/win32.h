// The Win32-shaped layer: the types, constants, request structures and calls that the disk library
// and the programs make, declared here from their public shapes and served by the machine behind
// platform::Machine (the simulated one by default). Add a name only when a caller needs it.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Base types
// ---------------------------------------------------------------------------------------------
using BOOL = int;
using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = int;
using UINT = unsigned int;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WCHAR = char16_t;
using LANGID = WORD;
using HRESULT = LONG;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using LPBYTE = BYTE*;
using PUCHAR = UCHAR*;

using HANDLE = void*;
using HMODULE = struct HMODULE__*;
using HINSTANCE = HMODULE;
using HWND = struct HWND__*;
using HLOCAL = void*;
using HGLOBAL = void*;
using FARPROC = void (*)();

// BOOL is a plain int, so these are int constants and not C++'s true and false; a BOOL result
// converts to bool by being nonzero.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// reinterpret_cast is not allowed in a constant expression, so this is an inline const rather than
// constexpr, one shared object for every translation unit. The value is -1 turned into a pointer,
// all bits set, which differs from a null handle, so a CreateFileA result is compared with it
// rather than with nullptr.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// The low part comes first, as in QuadPart's little-endian bytes, and the high part is signed so
// the halves keep QuadPart's sign: QuadPart -1 reads as LowPart 0xFFFFFFFF and HighPart -1, and
// 0x1'0000'0005 as LowPart 5 and HighPart 1. The halves sit in a named struct, so they are reached
// as x.u.LowPart.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// The unsigned twin of LARGE_INTEGER for byte counts that can't be negative, such as
// GetDiskFreeSpaceExA's results; 6 GiB reads as HighPart 1 and LowPart 0x80000000.
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// An incomplete type here, so code can name and pass pointers to it but can't create or fill one.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Eight WORDs without padding, 16 bytes; wDayOfWeek sits between wMonth and wDay, so code filling
// it field by field must not assume calendar order.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_CRC = 23;
constexpr DWORD ERROR_SECTOR_NOT_FOUND = 27;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD ERROR_NO_SUCH_DEVICE = 433;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_COUNTER_TIMEOUT = 1121;
constexpr DWORD ERROR_TIMEOUT = 1460;

// Failing calls report their reason through this pair: ObjectBase's Refuse and MovedPointer call
// SetLastError just before returning FALSE or nullopt, so a caller reads GetLastError right after
// the failure, before a later failure replaces the code.
DWORD GetLastError();
void SetLastError(DWORD code);

// Bits ORed into dwFlags: allocating, ignoring inserts and taking the system's text together give
// 0x1300. With ALLOCATE_BUFFER the text arrives LocalAlloc'd and goes back through LocalFree.
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
// The sublanguage takes the top six bits and the primary language the low ten:
// MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) is (1 << 10) | 0 = 0x0400.
constexpr WORD MAKELANGID(WORD primary, WORD sub) {
    // The shift happens in int and is then cut to 16 bits, so a sublanguage above 63 loses its
    // high bits: 64 << 10 is 0x10000, which becomes 0.
    return static_cast<WORD>((sub << 10) | primary);
}
// Keeps the low ten bits: for the LANGID 0x0409 it gives 0x009, and SUBLANGID gives 0x0409 >> 10 =
// 1, the two parts MAKELANGID joined.
constexpr WORD PRIMARYLANGID(WORD lang) {
    return static_cast<WORD>(lang & 0x3FF);
}
constexpr WORD SUBLANGID(WORD lang) {
    return static_cast<WORD>(lang >> 10);
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is really a char** that receives a LocalAlloc'd text.
// The texts end in CR LF, as the system's do. Returns the length without the NUL, 0 when there is no text.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, void* Arguments);
// LMEM_FIXED is zero and adds nothing, so only ORing in LMEM_ZEROINIT asks for a zeroed block.
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL LocalFree(HLOCAL hMem);

// ---------------------------------------------------------------------------------------------
// Files, volumes and devices
// ---------------------------------------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
// Share modes say which accesses other opens of the same object may have while this handle stays
// open, and 0 asks for sole use; read and write sharing together is 3.
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

// Creation dispositions are a count from 1 to 5, not bits, so exactly one is passed; OPEN_EXISTING
// fails rather than create a missing file.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes take the low bits and FILE_FLAG_* the high ones of the same dwFlagsAndAttributes
// argument, so both are ORed together: FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING is
// 0x20000080.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
// GetFileAttributesA's failure result has every bit set, the directory bit among them, so a caller
// compares with this value before testing FILE_ATTRIBUTE_DIRECTORY; otherwise a missing path would
// look like a folder, since 0xFFFFFFFF & 0x10 is nonzero.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Move methods as ObjectBase::MovedPointer reads them: the new pointer is 0, the current pointer
// or the size, plus the signed distance. With the pointer at 100 and a size of 1000, FILE_END with
// -1024 gives -24 and fails with ERROR_NEGATIVE_SEEK; a method above 2 fails with
// ERROR_INVALID_PARAMETER.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
// 0xFFFFFFFF is also the valid low half of some large offsets, 0x1'FFFF'FFFF for one, so when a
// high part is passed only GetLastError tells failure from such an offset; INVALID_FILE_SIZE
// shares the ambiguity for GetFileSize.
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// GetDriveTypeA's results are values, not bits; VolumeSpec defaults to DRIVE_FIXED, and
// DRIVE_NO_ROOT_DIR is the answer for a path that names no volume root.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// A failed open returns INVALID_HANDLE_VALUE, not null, with the reason in GetLastError; each
// handle that opens is released with CloseHandle.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL CloseHandle(HANDLE hObject);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// The 64-bit distance is split: lDistanceToMove holds the low 32 bits and *lpDistanceToMoveHigh,
// when given, the high ones; that same variable receives the new pointer's high half while the
// return value carries the low half. Moving to 5 GiB (0x1'4000'0000) from FILE_BEGIN passes
// 0x40000000 with a high part of 1.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod);
// Takes the whole distance in a LARGE_INTEGER passed by value and writes the new position to
// *lpNewFilePointer when that pointer is given, so the 0xFFFFFFFF ambiguity of SetFilePointer
// doesn't arise.
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
// Returns the size's low 32 bits and stores the high ones in *lpFileSizeHigh when given; a 5 GiB
// file gives 0x40000000 and 1, and without the high pointer it can't be told from a 1 GiB file.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
BOOL DeleteFileA(LPCSTR lpFileName);
DWORD GetFileAttributesA(LPCSTR lpFileName);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// Writes each root as "X:\" and a NUL, then one more NUL ending the list, and returns the
// characters written without that final NUL: volumes C: and D: give a result of 8 and need a
// buffer of 9. A buffer too short yields the size needed instead.
DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer);
UINT GetDriveTypeA(LPCSTR lpRootPathName);
// Each output may be null when not wanted, and each is a ULARGE_INTEGER because volume sizes pass
// 4 GiB.
BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);

// The contract HandlePassThrough keeps: TRUE with *lpBytesReturned set to the bytes placed in the
// output buffer, or FALSE with the reason in GetLastError. ObjectBase's answer for a code an
// object doesn't serve is FALSE, ERROR_INVALID_FUNCTION and a count of 0.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);

// ---------------------------------------------------------------------------------------------
// Device control codes and their structures. Pointer-sized fields are pointers, so a 64-bit build
// has the 64-bit layouts; callers use sizeof/offsetof.
// ---------------------------------------------------------------------------------------------
constexpr DWORD IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000;
constexpr DWORD IOCTL_DISK_GET_LENGTH_INFO = 0x0007405C;
constexpr DWORD IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x002D1080;
constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY = 0x002D1400;
constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x00041018;
// The pass-through family IsPassThroughCode accepts. The plain SCSI and ATA forms carry their data
// inside the request buffer at DataBufferOffset, the DIRECT forms a DataBuffer pointer into the
// caller's memory; IDE pass-through puts the data right after its register block, and a miniport
// request starts with an SRB_IO_CONTROL.
constexpr DWORD IOCTL_SCSI_PASS_THROUGH = 0x0004D004;
constexpr DWORD IOCTL_SCSI_MINIPORT = 0x0004D008;
constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x0004D014;
constexpr DWORD IOCTL_IDE_PASS_THROUGH = 0x0004D028;
constexpr DWORD IOCTL_ATA_PASS_THROUGH = 0x0004D02C;
constexpr DWORD IOCTL_ATA_PASS_THROUGH_DIRECT = 0x0004D030;

// The enum is int-sized, which keeps DISK_GEOMETRY at 24 bytes.
enum MEDIA_TYPE : int { Unknown = 0, RemovableMedia = 11, FixedMedia = 12 };

// Capacity is the product of the four counts, and Cylinders is a whole number, so a disk whose
// length isn't a multiple of a cylinder comes out short: with 255 tracks per cylinder and 63
// sectors per track a cylinder is 16,065 sectors, and a 1,000,000-sector disk gets at most 62
// cylinders, 996,030 sectors. IOCTL_DISK_GET_LENGTH_INFO gives the exact length in bytes.
struct DISK_GEOMETRY {
    LARGE_INTEGER Cylinders;
    MEDIA_TYPE MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};
// 8 bytes of Cylinders, then four 4-byte fields: 8 + 4 × 4 = 24 with no padding.
static_assert(sizeof(DISK_GEOMETRY) == 24);

struct GET_LENGTH_INFORMATION {
    LARGE_INTEGER Length; // bytes
};

using DEVICE_TYPE = DWORD;
constexpr DEVICE_TYPE FILE_DEVICE_CD_ROM = 0x02;
constexpr DEVICE_TYPE FILE_DEVICE_DISK = 0x07;

// Three DWORDs, 12 bytes; DeviceNumber is the n of a \\.\PhysicalDrive<n> path, and a CD-ROM
// reports FILE_DEVICE_CD_ROM instead of FILE_DEVICE_DISK.
struct STORAGE_DEVICE_NUMBER {
    DEVICE_TYPE DeviceType;
    DWORD DeviceNumber;
    DWORD PartitionNumber;
};
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12);

// Length holds the structure's size, 8; one byte each for port, path, target and LUN follows.
struct SCSI_ADDRESS {
    ULONG Length;
    UCHAR PortNumber;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
};
static_assert(sizeof(SCSI_ADDRESS) == 8);

enum STORAGE_PROPERTY_ID : int { StorageDeviceProperty = 0, StorageAdapterProperty = 1 };
enum STORAGE_QUERY_TYPE : int { PropertyStandardQuery = 0, PropertyExistsQuery = 1 };

// PropertyId picks what to describe, the device or its adapter, and QueryType whether to fetch it
// or only ask whether it exists. The fields add to 9 bytes, padded to 12 by the int members'
// alignment; callers pass sizeof as the input size.
struct STORAGE_PROPERTY_QUERY {
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    UCHAR AdditionalParameters[1];
};

// Values 0x12 and 0x13 have no name here. DiskSpec keeps its bus type override as a plain int,
// which converts to this type.
enum STORAGE_BUS_TYPE : int {
    BusTypeUnknown = 0x00,
    BusTypeScsi = 0x01,
    BusTypeAtapi = 0x02,
    BusTypeAta = 0x03,
    BusType1394 = 0x04,
    BusTypeSsa = 0x05,
    BusTypeFibre = 0x06,
    BusTypeUsb = 0x07,
    BusTypeRAID = 0x08,
    BusTypeiScsi = 0x09,
    BusTypeSas = 0x0A,
    BusTypeSata = 0x0B,
    BusTypeSd = 0x0C,
    BusTypeMmc = 0x0D,
    BusTypeVirtual = 0x0E,
    BusTypeFileBackedVirtual = 0x0F,
    BusTypeSpaces = 0x10,
    BusTypeNvme = 0x11,
    BusTypeMax = 0x14,
    BusTypeMaxReserved = 0x7F
};

// A variable-length answer whose fixed part ends at RawDeviceProperties, offset 36 (Size at 4, the
// text offsets from 12 to 27, BusType at 28), with sizeof 40 after padding. Each text offset
// counts bytes from the descriptor's start to a NUL-ended text behind the fixed part, and 0 means
// no text. Size is the whole answer's length, so a caller whose buffer was too small reads it from
// the first 8 bytes and asks again.
struct STORAGE_DEVICE_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    BYTE DeviceType;
    BYTE DeviceTypeModifier;
    BYTE RemovableMedia;
    BYTE CommandQueueing;
    DWORD VendorIdOffset;
    DWORD ProductIdOffset;
    DWORD ProductRevisionOffset;
    DWORD SerialNumberOffset;
    STORAGE_BUS_TYPE BusType;
    DWORD RawPropertiesLength;
    BYTE RawDeviceProperties[1];
};

// IDE pass-through: the register block followed by the data size and the data.
struct IDEREGS {
    BYTE bFeaturesReg;
    BYTE bSectorCountReg;
    BYTE bSectorNumberReg;
    BYTE bCylLowReg;
    BYTE bCylHighReg;
    BYTE bDriveHeadReg;
    BYTE bCommandReg;
    BYTE bReserved;
};
static_assert(sizeof(IDEREGS) == 8);

#pragma pack(push, 1)
// Packed to one byte, so sizeof is 13 rather than 16: registers fill bytes 0 to 7, DataBufferSize
// 8 to 11, and the data starts at 12, making a request with 512 data bytes 524 bytes long.
struct ATA_PASS_THROUGH_IDE {
    IDEREGS IdeReg;
    ULONG DataBufferSize;
    UCHAR DataBuffer[1];
};
#pragma pack(pop)

// Bits of AtaFlags: DATA_IN for a transfer from the drive, DATA_OUT toward it, neither for a
// command without data, and 48BIT_COMMAND when PreviousTaskFile carries the high register bytes; a
// DMA read with a ready check is 0x01 | 0x02 | 0x10 = 0x13.
constexpr USHORT ATA_FLAGS_DRDY_REQUIRED = 0x01;
constexpr USHORT ATA_FLAGS_DATA_IN = 0x02;
constexpr USHORT ATA_FLAGS_DATA_OUT = 0x04;
constexpr USHORT ATA_FLAGS_48BIT_COMMAND = 0x08;
constexpr USHORT ATA_FLAGS_USE_DMA = 0x10;
constexpr USHORT ATA_FLAGS_NO_MULTIPLE = 0x20;

// Length holds sizeof of this structure. DataBufferOffset is pointer-sized, so the layout differs
// by build: in 32-bit code it sits at 20 and the structure is 40 bytes, in 64-bit code it moves to
// 24 for alignment and the structure is 48. The offset counts from the structure's start to the
// data in the same buffer, usually sizeof when the data directly follows.
struct ATA_PASS_THROUGH_EX {
    USHORT Length;
    USHORT AtaFlags;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR ReservedAsUchar;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG ReservedAsUlong;
    ULONG_PTR DataBufferOffset;
    UCHAR PreviousTaskFile[8];
    UCHAR CurrentTaskFile[8];
};

// DataBuffer points to the caller's own memory instead of into this buffer; it takes the offset's
// place, so the sizes are again 40 and 48 bytes.
struct ATA_PASS_THROUGH_DIRECT {
    USHORT Length;
    USHORT AtaFlags;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR ReservedAsUchar;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG ReservedAsUlong;
    PVOID DataBuffer;
    UCHAR PreviousTaskFile[8];
    UCHAR CurrentTaskFile[8];
};

// Values of DataIn, a direction and not bits: DATA_IN (1) reads from the device, DATA_OUT (0)
// sends to it, UNSPECIFIED (2) moves no data.
constexpr UCHAR SCSI_IOCTL_DATA_OUT = 0;
constexpr UCHAR SCSI_IOCTL_DATA_IN = 1;
constexpr UCHAR SCSI_IOCTL_DATA_UNSPECIFIED = 2;

// DataIn at 8 is followed by three padding bytes, DataTransferLength at 12 and TimeOutValue at 16;
// DataBufferOffset is at 20 in 32-bit code and 24 in 64-bit code, pushing SenseInfoOffset to 24 or
// 32 and Cdb to 28 or 36, for sizes of 44 and 56. Both offsets count from the structure's start,
// so data and sense bytes follow it in one buffer; CdbLength says how many of Cdb's 16 bytes the
// command uses.
struct SCSI_PASS_THROUGH {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG_PTR DataBufferOffset;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};

// The data offset becomes a pointer to the caller's memory in the same place, so the sizes match
// the buffered form's, while sense bytes still travel at SenseInfoOffset inside this buffer.
struct SCSI_PASS_THROUGH_DIRECT {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    PVOID DataBuffer;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};

// Header of every IOCTL_SCSI_MINIPORT request; the signature chooses the miniport's protocol.
struct SRB_IO_CONTROL {
    ULONG HeaderLength;
    UCHAR Signature[8];
    ULONG Timeout;
    ULONG ControlCode;
    ULONG ReturnCode;
    ULONG Length;
};
static_assert(sizeof(SRB_IO_CONTROL) == 28);

// ---------------------------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------------------------
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
// Milliseconds in a DWORD, which wraps after 2^32 ms, about 49.7 days; unsigned subtraction of two
// readings still gives the right interval across one wrap, as in 5 − 0xFFFFFFF0 = 21.
DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);

// ---------------------------------------------------------------------------------------------
// Processes, modules, memory, synchronisation
// ---------------------------------------------------------------------------------------------
struct CRITICAL_SECTION {
    void* impl; // owned by the layer between Initialize and Delete
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
// InitializeCriticalSection comes first and once, then any number of Enter/Leave pairs, then
// DeleteCriticalSection once after the last Leave; callers never touch impl.
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// LoadLibraryA gives a module that FreeLibrary later releases, while GetModuleHandleA only looks
// up one already loaded; both give null for a name that isn't found. The names on offer are those
// of the machine's library list, StandardLibraries unless a description lists its own.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// A found entry point must be cast to its real function type before the call, since FARPROC takes
// no arguments; an entry the library lacks gives null.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
// The union gives the first DWORD two views, dwOemId whole or the architecture in
// u.s.wProcessorArchitecture. Three pointer-sized fields make the layout differ by build:
// dwNumberOfProcessors sits at 20 in a 36-byte structure in 32-bit code, but at 32 in a 48-byte
// one in 64-bit code.
struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        } s;
    } u;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
using PDWORD = DWORD*;
// kernel32.dll's system information; programs look both up by name (GetProcAddress).
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
BOOL GetProductInfo(DWORD dwOSMajorVersion, DWORD dwOSMinorVersion, DWORD dwSpMajorVersion,
                    DWORD dwSpMinorVersion, PDWORD pdwReturnedProductType);

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);

// uType ORs one button set with one icon: MB_OK is 0, so MB_OK | MB_ICONWARNING is 0x30, and
// MB_ICONHAND equals MB_ICONERROR. The result is the chosen button's ID, such as IDOK or IDCANCEL.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

constexpr INT SW_HIDE = 0;
constexpr INT SW_SHOWNORMAL = 1;
// ShellExecuteA's results of 32 and below are failures.
constexpr INT SE_ERR_FNF = 2;
constexpr INT SE_ERR_PNF = 3;
constexpr INT SE_ERR_ACCESSDENIED = 5;
constexpr INT SE_ERR_NOASSOC = 31;
// The result is a handle in type only: a caller converts it with reinterpret_cast<LONG_PTR> and
// compares with 32, so 2 means SE_ERR_FNF and 33 or more means success.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);

// ---------------------------------------------------------------------------------------------
// Messages and device-change broadcasts
// ---------------------------------------------------------------------------------------------
using UINT_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

// WM_DEVICECHANGE carries a DBT_* event in wParam and, for arrival and removal, a
// DEV_BROADCAST_HDR pointer in lParam; its type must be DBT_DEVTYP_VOLUME before it is read as a
// DEV_BROADCAST_VOLUME.
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_VOLUME = 0x00000002;
// DBTF_MEDIA marks a medium put into or taken from an existing drive and DBTF_NET a network
// volume; 0 means the drive itself came or went.
constexpr WORD DBTF_MEDIA = 0x0001;
constexpr WORD DBTF_NET = 0x0002;

// 12 bytes; DEV_BROADCAST_VOLUME starts with the same three DWORDs, which lets a header pointer be
// read as a volume broadcast once the type says so.
struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

// dbcv_unitmask: bit 0 is A:, bit 25 is Z:.
struct DEV_BROADCAST_VOLUME {
    // Each set bit names one letter: E: is bit 4, so a mask of 0x14 names C: and E:. The flags
    // WORD after four DWORDs makes 18 bytes, padded to 20.
    DWORD dbcv_size;
    DWORD dbcv_devicetype;
    DWORD dbcv_reserved;
    DWORD dbcv_unitmask;
    WORD dbcv_flags;
};

// ---------------------------------------------------------------------------------------------
// Memory blocks and text conversion
// ---------------------------------------------------------------------------------------------
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// Fixed blocks only: the handle is the block's address. GlobalFree returns null on success.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HGLOBAL GlobalFree(HGLOBAL hMem);

constexpr UINT CP_ACP = 0; // the system code page: Windows-1252 on this machine
// One UTF-16 unit becomes up to three UTF-8 bytes and a surrogate pair four: with cchWideChar -1
// the text "Aé" needs 1 + 2 + 1 for the NUL = 4 bytes, the size a first call with cbMultiByte 0
// returns before the buffer is allocated.
constexpr UINT CP_UTF8 = 65001;
// cchWideChar -1: the text up to and including its NUL. cbMultiByte 0: returns the size needed.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

// ---------------------------------------------------------------------------------------------
// System information: version, metrics, names, language, file versions, network state
// ---------------------------------------------------------------------------------------------
constexpr DWORD VER_PLATFORM_WIN32s = 0;
// Platform IDs are values, not bits: VER_PLATFORM_WIN32_NT (2) marks the NT line and
// VER_PLATFORM_WIN32_WINDOWS (1) the 9x line.
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 0x01;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 0x02;
constexpr BYTE VER_NT_SERVER = 0x03;
// Suite bits combine in wSuiteMask: enterprise with terminal services is 0x0002 | 0x0010 = 0x0012.
constexpr WORD VER_SUITE_SMALLBUSINESS = 0x0001;
constexpr WORD VER_SUITE_ENTERPRISE = 0x0002;
constexpr WORD VER_SUITE_BACKOFFICE = 0x0004;
constexpr WORD VER_SUITE_TERMINAL = 0x0010;
constexpr WORD VER_SUITE_DATACENTER = 0x0080;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;
constexpr WORD VER_SUITE_PERSONAL = 0x0200;
constexpr WORD VER_SUITE_BLADE = 0x0400;
constexpr WORD VER_SUITE_STORAGE_SERVER = 0x2000;
constexpr WORD VER_SUITE_COMPUTE_SERVER = 0x4000;

// Five DWORDs (20 bytes) and a 128-character text: 148 bytes. The caller stores sizeof in
// dwOSVersionInfoSize before calling, which is how GetVersionExA tells this form from the extended
// one.
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

// Appends three WORDs and two BYTEs, 8 bytes, for 156. On the 9x line the build number's high word
// keeps the major version in its high byte and the minor in its low byte, so a high word of 0x040A
// reads as 4.10.
struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

// The size field chooses the structure: sizeof(OSVERSIONINFOA) or sizeof(OSVERSIONINFOEXA); any other
// size fails with ERROR_INSUFFICIENT_BUFFER. On the Windows 9x platform the build number's high word
// holds the major and minor version.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

constexpr DWORD PRODUCT_UNDEFINED = 0x00000000;
constexpr DWORD PRODUCT_ULTIMATE = 0x00000001;
constexpr DWORD PRODUCT_PROFESSIONAL = 0x00000030;
constexpr DWORD PRODUCT_UNLICENSED = 0xABCDABCD;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;

// Indices for GetSystemMetrics; for these four the answer is nonzero when the system is that kind
// of edition and 0 otherwise.
constexpr int SM_TABLETPC = 86;
constexpr int SM_MEDIACENTER = 87;
constexpr int SM_STARTER = 88;
constexpr int SM_SERVERR2 = 89;
int GetSystemMetrics(int nIndex);

// A buffer of MAX_COMPUTERNAME_LENGTH + 1 = 16 bytes holds a name of full length and its NUL;
// GetComputerNameA fails with ERROR_BUFFER_OVERFLOW when the buffer can't take the name and its
// NUL.
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// 260 = 3 for a root such as "C:\", 256 for the rest and 1 for the NUL.
constexpr UINT MAX_PATH = 260;
// nSize in: the buffer's size; out: the name's length (without NUL), or the size needed on failure.
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
// Returns the length without NUL, or the size needed (with NUL) when uSize is too small.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

LANGID GetUserDefaultLangID();

// Bits of *lpdwFlags: a LAN connection through a proxy that is configured is 0x02 | 0x04 | 0x40 =
// 0x46, and OFFLINE is set independently of the others.
constexpr DWORD INTERNET_CONNECTION_MODEM = 0x01;
constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr DWORD INTERNET_CONNECTION_CONFIGURED = 0x40;
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
// A VS_FIXEDFILEINFO counts only when dwSignature equals VS_FFI_SIGNATURE; the VOS_ and VFT_
// values fill dwFileOS and dwFileType.
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 0x00000001;
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
using PUINT = UINT*;
// Version resources: the running program's own (the build's version) and the files the machine
// describes. Blocks are read only through VerQueryValueA, with the sub-blocks "\",
// "\VarFileInfo\Translation" and "\StringFileInfo\<lang><codepage>\<name>" (names: FileVersion,
// ProductVersion, ProductName, FileDescription).
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// The calls run in order: GetFileVersionInfoSizeA gives the size, GetFileVersionInfoA fills a
// buffer of that size, and VerQueryValueA returns pointers into that buffer, which must outlive
// their use. The translation pairs, language then code page, name the string block in eight hex
// digits: 0x0409 and 0x04B0 give "040904b0".
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

// ---------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------
using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
// Built by reinterpret_cast from fixed values, so inline const like INVALID_HANDLE_VALUE; a caller
// passes them to RegOpenKeyExA as hKey without opening them first.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
// The specific rights ORed with a shared bit 0x20000: 0x20000 | 0x1 | 0x8 | 0x10 = 0x20019 and
// 0x20000 | 0x2 | 0x4 = 0x20006. KEY_READ lacks KEY_SET_VALUE, so a key opened with it refuses
// RegSetValueExA with ERROR_ACCESS_DENIED; the WOW64 bits only pick a registry view and are ORed
// onto either.
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types are numbers, not bits. REG_SZ data counts its NUL, so "abc" is cbData 4;
// REG_MULTI_SZ is NUL-ended texts closed by one more NUL; REG_DWORD takes 4 bytes and REG_QWORD 8.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BADKEY = 1010;

// Results are Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or value,
// ERROR_MORE_DATA, ERROR_ACCESS_DENIED for a write on a key opened without KEY_SET_VALUE, ...).
// Keys are opened, never created; a sub-key that starts with "\" is refused (ERROR_BAD_PATHNAME).
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// *lpcbData gives the buffer's size in and the value's size out; a null lpData asks for the size
// only, and a buffer too small gives ERROR_MORE_DATA with the needed size written back.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegCloseKey(HKEY hKey);

// ---------------------------------------------------------------------------------------------
// GUIDs
// ---------------------------------------------------------------------------------------------
struct GUID {
    // 16 bytes; the text form prints Data1 as 8 hex digits, Data2 and Data3 as 4 each and Data4 as
    // 2 + 6 bytes, giving the 8-4-4-4-12 groups of UuidFromStringA's 36 characters, 32 digits and
    // 4 hyphens.
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
using UUID = GUID;
using LPGUID = GUID*;
using RPC_STATUS = LONG;
using RPC_CSTR = unsigned char*;
constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;
// Exactly 36 characters "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (no braces); a null text gives the
// nil UUID.
RPC_STATUS UuidFromStringA(RPC_CSTR StringUuid, UUID* Uuid);

// ---------------------------------------------------------------------------------------------
// Configuration manager (device tree). DEVINST values stay the same for a device as long as it is
// present; a device that left the tree gives CR_NO_SUCH_DEVINST.
// The resource structures have the byte packing of the programs' (32-bit) build.
// ---------------------------------------------------------------------------------------------
using CONFIGRET = DWORD;
using DEVINST = DWORD;
using DEVNODE = DWORD;
using PDEVINST = DEVINST*;
using PDEVNODE = DEVNODE*;
using HMACHINE = HANDLE;
using PHMACHINE = HMACHINE*;
using LOG_CONF = DWORD_PTR;
using PLOG_CONF = LOG_CONF*;
using RES_DES = DWORD_PTR;
using PRES_DES = RES_DES*;
using RESOURCEID = ULONG;
using PRESOURCEID = RESOURCEID*;
using DEVINSTID_A = char*;
using PCSTR = const char*;
using PSTR = char*;
using DWORDLONG = std::uint64_t;

// CR_INVALID_DEVINST and CR_NO_SUCH_DEVINST only alias the DEVNODE names, so a switch can't list
// both names of either pair.
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_DEFAULT = 0x01;
constexpr CONFIGRET CR_OUT_OF_MEMORY = 0x02;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_INVALID_DEVINST = CR_INVALID_DEVNODE;
constexpr CONFIGRET CR_INVALID_RES_DES = 0x06;
constexpr CONFIGRET CR_INVALID_LOG_CONF = 0x07;
constexpr CONFIGRET CR_INVALID_RESOURCEID = 0x0B;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_NO_SUCH_DEVINST = CR_NO_SUCH_DEVNODE;
constexpr CONFIGRET CR_NO_MORE_LOG_CONF = 0x0E;
constexpr CONFIGRET CR_NO_MORE_RES_DES = 0x0F;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_REGISTRY_ERROR = 0x1D;
constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
constexpr CONFIGRET CR_INVALID_DATA = 0x1F;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
constexpr CONFIGRET CR_INVALID_MACHINENAME = 0x2F;
constexpr CONFIGRET CR_REMOTE_COMM_FAILURE = 0x30;
constexpr CONFIGRET CR_MACHINE_UNAVAILABLE = 0x31;
constexpr CONFIGRET CR_ACCESS_DENIED = 0x33;
constexpr CONFIGRET CR_CALL_NOT_IMPLEMENTED = 0x34;
constexpr CONFIGRET CR_INVALID_PROPERTY = 0x35;

// With CM_LOCATE_DEVNODE_NORMAL only a device present in the tree is found, while PHANTOM also
// accepts one that is registered but absent; CM_REENUMERATE_SYNCHRONOUS makes
// CM_Reenumerate_DevNode return only after enumeration ends.
constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0x00000000;
constexpr ULONG CM_LOCATE_DEVNODE_PHANTOM = 0x00000001;
constexpr ULONG CM_REENUMERATE_NORMAL = 0x00000000;
constexpr ULONG CM_REENUMERATE_SYNCHRONOUS = 0x00000001;
constexpr ULONG MAX_DEVICE_ID_LEN = 200;

// Registry properties of a devnode (CM_Get_DevNode_Registry_Property).
constexpr ULONG CM_DRP_DEVICEDESC = 0x01;
constexpr ULONG CM_DRP_HARDWAREID = 0x02;
constexpr ULONG CM_DRP_COMPATIBLEIDS = 0x03;
constexpr ULONG CM_DRP_SERVICE = 0x05;
constexpr ULONG CM_DRP_CLASS = 0x08;
constexpr ULONG CM_DRP_CLASSGUID = 0x09;
constexpr ULONG CM_DRP_DRIVER = 0x0A;
constexpr ULONG CM_DRP_CONFIGFLAGS = 0x0B;
constexpr ULONG CM_DRP_MFG = 0x0C;
constexpr ULONG CM_DRP_FRIENDLYNAME = 0x0D;
constexpr ULONG CM_DRP_LOCATION_INFORMATION = 0x0E;
constexpr ULONG CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME = 0x0F;
constexpr ULONG CM_DRP_CAPABILITIES = 0x10;
constexpr ULONG CM_DRP_UI_NUMBER = 0x11;
constexpr ULONG CM_DRP_UPPERFILTERS = 0x12;
constexpr ULONG CM_DRP_LOWERFILTERS = 0x13;
constexpr ULONG CM_DRP_BUSTYPEGUID = 0x14;
constexpr ULONG CM_DRP_LEGACYBUSTYPE = 0x15;
constexpr ULONG CM_DRP_BUSNUMBER = 0x16;
constexpr ULONG CM_DRP_ENUMERATOR_NAME = 0x17;
constexpr ULONG CM_DRP_DEVTYPE = 0x1A;
constexpr ULONG CM_DRP_EXCLUSIVE = 0x1B;
constexpr ULONG CM_DRP_CHARACTERISTICS = 0x1C;
constexpr ULONG CM_DRP_ADDRESS = 0x1D;
constexpr ULONG CM_DRP_MIN = 0x01;
constexpr ULONG CM_DRP_MAX = 0x25;

// Devnode status bits (CM_Get_DevNode_Status).
constexpr ULONG DN_ROOT_ENUMERATED = 0x00000001;
constexpr ULONG DN_DRIVER_LOADED = 0x00000002;
constexpr ULONG DN_ENUM_LOADED = 0x00000004;
constexpr ULONG DN_STARTED = 0x00000008;
constexpr ULONG DN_MANUAL = 0x00000010;
constexpr ULONG DN_NEED_TO_ENUM = 0x00000020;
constexpr ULONG DN_HAS_PROBLEM = 0x00000400;
constexpr ULONG DN_DISABLEABLE = 0x00002000;
constexpr ULONG DN_REMOVABLE = 0x00004000;
constexpr ULONG DN_NT_ENUMERATOR = 0x00800000;
constexpr ULONG DN_NT_DRIVER = 0x01000000;

// Logical configurations and resources.
constexpr ULONG BASIC_LOG_CONF = 0x00000000;
constexpr ULONG FILTERED_LOG_CONF = 0x00000001;
constexpr ULONG ALLOC_LOG_CONF = 0x00000002;
constexpr ULONG BOOT_LOG_CONF = 0x00000003;
constexpr ULONG FORCED_LOG_CONF = 0x00000004;
constexpr ULONG OVERRIDE_LOG_CONF = 0x00000005;

// ResType_All and ResType_None are both 0, so the same value means "every type" as the ForResource
// filter and "no type" elsewhere.
constexpr RESOURCEID ResType_All = 0x00000000;
constexpr RESOURCEID ResType_None = 0x00000000;
constexpr RESOURCEID ResType_Mem = 0x00000001;
constexpr RESOURCEID ResType_IO = 0x00000002;
constexpr RESOURCEID ResType_DMA = 0x00000003;
constexpr RESOURCEID ResType_IRQ = 0x00000004;

// fIOD_PortType and fMD_MemoryType are masks, and the values beside them are what the masked bits
// equal: (IOD_DesFlags & fIOD_PortType) == fIOD_IO tells a port range from a memory one; fMD_32_24
// likewise masks the width bit fMD_32 sets.
constexpr DWORD fIOD_PortType = 0x1;
constexpr DWORD fIOD_Memory = 0x0;
constexpr DWORD fIOD_IO = 0x1;
constexpr DWORD fIOD_10_BIT_DECODE = 0x0004;
constexpr DWORD fIOD_16_BIT_DECODE = 0x0010;
constexpr DWORD fMD_MemoryType = 0x1;
constexpr DWORD fMD_RAM = 0x1;
constexpr DWORD fMD_32_24 = 0x2;
constexpr DWORD fMD_32 = 0x2;
constexpr DWORD fMD_ReadAllowed = 0x0;

#pragma pack(push, 1)
// Packed to one byte: IO_DES is 4 + 4 + 8 + 8 + 4 = 28 and IO_RANGE 8 + 4 + 8 + 8 + 4 + 8 = 40, so
// IO_RESOURCE is 68 with IOD_Count ranges after the header. Under natural alignment IOR_Min would
// move from 12 to 16 and the bytes CM_Get_Res_Des_Data returns would no longer line up.
struct IO_DES {
    DWORD IOD_Count;
    DWORD IOD_Type;
    DWORDLONG IOD_Alloc_Base;
    DWORDLONG IOD_Alloc_End;
    DWORD IOD_DesFlags;
};
struct IO_RANGE {
    DWORDLONG IOR_Align;
    DWORD IOR_nPorts;
    DWORDLONG IOR_Min;
    DWORDLONG IOR_Max;
    DWORD IOR_RangeFlags;
    DWORDLONG IOR_Alias;
};
struct IO_RESOURCE {
    IO_DES IO_Header;
    IO_RANGE IO_Data[1];
};
// MEM_DES is 4 + 4 + 8 + 8 + 4 + 4 = 32 and MEM_RANGE 8 + 4 + 8 + 8 + 4 + 4 = 36, so MEM_RESOURCE
// is 68 as well.
struct MEM_DES {
    DWORD MD_Count;
    DWORD MD_Type;
    DWORDLONG MD_Alloc_Base;
    DWORDLONG MD_Alloc_End;
    DWORD MD_Flags;
    DWORD MD_Reserved;
};
struct MEM_RANGE {
    DWORDLONG MR_Align;
    ULONG MR_nBytes;
    DWORDLONG MR_Min;
    DWORDLONG MR_Max;
    DWORD MR_Flags;
    DWORD MR_Reserved;
};
struct MEM_RESOURCE {
    MEM_DES MEM_Header;
    MEM_RANGE MEM_Data[1];
};
#pragma pack(pop)
static_assert(sizeof(IO_DES) == 28 && sizeof(IO_RESOURCE) == 68);
static_assert(sizeof(MEM_DES) == 32 && sizeof(MEM_RESOURCE) == 68);

// Gives the HMACHINE the _Ex forms take, released with CM_Disconnect_Machine.
CONFIGRET CM_Connect_MachineA(PCSTR UNCServerName, PHMACHINE phMachine);
CONFIGRET CM_Disconnect_Machine(HMACHINE hMachine);

// The tree is walked from a located node: CM_Get_Child gives the first child and CM_Get_Sibling
// each next one, until a call answers CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Locate_DevNodeA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags);
CONFIGRET CM_Locate_DevNode_ExA(PDEVINST pdnDevInst, DEVINSTID_A pDeviceID, ULONG ulFlags, HMACHINE hMachine);
CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Child_Ex(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine);
CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Sibling_Ex(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine);
CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Parent_Ex(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine);

// The buffer takes the ID and its NUL; a shorter one gives CR_BUFFER_SMALL.
CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags);
CONFIGRET CM_Get_Device_ID_ExA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags,
                               HMACHINE hMachine);
CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_DevNode_Status_Ex(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                   ULONG ulFlags, HMACHINE hMachine);
// *pulLength in: the buffer's size; out: the property's size (also with CR_BUFFER_SMALL). A property
// the devnode lacks gives CR_NO_SUCH_VALUE.
CONFIGRET CM_Get_DevNode_Registry_PropertyA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                            PVOID Buffer, PULONG pulLength, ULONG ulFlags);
CONFIGRET CM_Get_DevNode_Registry_Property_ExA(DEVINST dnDevInst, ULONG ulProperty, PULONG pulRegDataType,
                                               PVOID Buffer, PULONG pulLength, ULONG ulFlags,
                                               HMACHINE hMachine);
CONFIGRET CM_Reenumerate_DevNode(DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Reenumerate_DevNode_Ex(DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine);

// Handles of configurations and descriptors are freed with CM_Free_Log_Conf_Handle and
// CM_Free_Res_Des_Handle.
CONFIGRET CM_Get_First_Log_Conf(PLOG_CONF plcLogConf, DEVINST dnDevInst, ULONG ulFlags);
// The resource walk runs in order: the first LOG_CONF, then CM_Get_Next_Res_Des from it for the
// first descriptor and from each RES_DES for the next; CM_Get_Res_Des_Data_Size then
// CM_Get_Res_Des_Data read one descriptor, as an IO_RESOURCE or MEM_RESOURCE per *pResourceID, and
// each handle is freed when done.
CONFIGRET CM_Get_First_Log_Conf_Ex(PLOG_CONF plcLogConf, DEVINST dnDevInst, ULONG ulFlags, HMACHINE hMachine);
// rdResDes: a LOG_CONF (the first descriptor) or a RES_DES (the next one). ForResource ResType_All
// walks descriptors of every type; pResourceID receives the type found.
CONFIGRET CM_Get_Next_Res_Des(PRES_DES prdResDes, RES_DES rdResDes, RESOURCEID ForResource,
                              PRESOURCEID pResourceID, ULONG ulFlags);
CONFIGRET CM_Get_Next_Res_Des_Ex(PRES_DES prdResDes, RES_DES rdResDes, RESOURCEID ForResource,
                                 PRESOURCEID pResourceID, ULONG ulFlags, HMACHINE hMachine);
CONFIGRET CM_Get_Res_Des_Data_Size(PULONG pulSize, RES_DES rdResDes, ULONG ulFlags);
CONFIGRET CM_Get_Res_Des_Data(RES_DES rdResDes, PVOID Buffer, ULONG BufferLen, ULONG ulFlags);
CONFIGRET CM_Get_Res_Des_Data_Ex(RES_DES rdResDes, PVOID Buffer, ULONG BufferLen, ULONG ulFlags,
                                 HMACHINE hMachine);
CONFIGRET CM_Free_Res_Des_Handle(RES_DES rdResDes);
CONFIGRET CM_Free_Log_Conf_Handle(LOG_CONF lcLogConf);

// ---------------------------------------------------------------------------------------------
// SetupAPI class image list
// ---------------------------------------------------------------------------------------------
using HIMAGELIST = struct HIMAGELIST__*;
// cbSize must hold sizeof, 12 in 32-bit code and 24 in 64-bit code, where ImageList and Reserved
// are 8 bytes each after a 4-byte DWORD and 4 padding bytes.
struct SP_CLASSIMAGELIST_DATA {
    DWORD cbSize;
    HIMAGELIST ImageList;
    ULONG_PTR Reserved;
};
using PSP_CLASSIMAGELIST_DATA = SP_CLASSIMAGELIST_DATA*;
using PINT = int*;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
// cbSize must be sizeof(SP_CLASSIMAGELIST_DATA) (ERROR_INVALID_USER_BUFFER otherwise).
BOOL SetupDiGetClassImageList(PSP_CLASSIMAGELIST_DATA ClassImageListData);
// A class the list has no picture of gets the index of the unknown-device picture.
BOOL SetupDiGetClassImageIndex(PSP_CLASSIMAGELIST_DATA ClassImageListData, const GUID* ClassGuid,
                               PINT ImageIndex);
BOOL SetupDiDestroyClassImageList(PSP_CLASSIMAGELIST_DATA ClassImageListData);

// ---------------------------------------------------------------------------------------------
// USB host controllers and hubs: "\\.\HCD<n>" and "\\.\" + a hub name. The request structures are
// byte-packed, as the system's are.
// ---------------------------------------------------------------------------------------------
constexpr DWORD IOCTL_USB_GET_ROOT_HUB_NAME = 0x00220408;  // on a host controller
constexpr DWORD IOCTL_GET_HCD_DRIVERKEY_NAME = 0x00220424; // on a host controller
constexpr DWORD IOCTL_USB_GET_NODE_INFORMATION = 0x00220408;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x0022040C;
constexpr DWORD IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION = 0x00220410;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_NAME = 0x00220414;
constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME = 0x00220420;

using BOOLEAN = BYTE;

// Descriptor types go in the high byte of a GET_DESCRIPTOR request's wValue and the index in the
// low byte: string descriptor 2 is (3 << 8) | 2 = 0x0302, with USB_REQUEST_GET_DESCRIPTOR (6) as
// bRequest.
constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 0x02;
constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 0x03;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 0x04;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 0x05;
constexpr UCHAR USB_REQUEST_GET_DESCRIPTOR = 0x06;

enum USB_HUB_NODE : int { UsbHub = 0, UsbMIParent = 1 };

enum USB_CONNECTION_STATUS : int {
    NoDeviceConnected = 0,
    DeviceConnected = 1,
    DeviceFailedEnumeration = 2,
    DeviceGeneralFailure = 3,
    DeviceCausedOvercurrent = 4,
    DeviceNotEnoughPower = 5,
    DeviceNotEnoughBandwidth = 6,
    DeviceHubNestedTooDeeply = 7,
    DeviceInLegacyHub = 8
};

#pragma pack(push, 1)
// ActualLength comes first, then UTF-16 text, so sizeof is 4 + 2 = 6. A caller first sends this
// fixed size to learn ActualLength, then allocates that many bytes and asks again.
struct USB_HCD_DRIVERKEY_NAME {
    ULONG ActualLength; // bytes of the whole answer, name and NUL included
    WCHAR DriverKeyName[1];
};
struct USB_ROOT_HUB_NAME {
    ULONG ActualLength;
    WCHAR RootHubName[1];
};
// ConnectionIndex picks the port whose hub or driver key is named; sizeof is 4 + 4 + 2 = 10, with
// the same two-call pattern.
struct USB_NODE_CONNECTION_NAME {
    ULONG ConnectionIndex;
    ULONG ActualLength;
    WCHAR NodeName[1];
};
struct USB_NODE_CONNECTION_DRIVERKEY_NAME {
    ULONG ConnectionIndex;
    ULONG ActualLength;
    WCHAR DriverKeyName[1];
};
// Packed: three bytes, wHubCharacteristics at 3 (4 without packing), two bytes and a 64-byte mask,
// 71 bytes; USB_HUB_INFORMATION adds a BOOLEAN for 72, and a 4-byte node type in front makes
// USB_NODE_INFORMATION 76.
struct USB_HUB_DESCRIPTOR {
    UCHAR bDescriptorLength;
    UCHAR bDescriptorType;
    UCHAR bNumberOfPorts;
    USHORT wHubCharacteristics;
    UCHAR bPowerOnToPowerGood;
    UCHAR bHubControlCurrent;
    UCHAR bRemoveAndPowerMask[64];
};
struct USB_HUB_INFORMATION {
    USB_HUB_DESCRIPTOR HubDescriptor;
    BOOLEAN HubIsBusPowered;
};
struct USB_MI_PARENT_INFORMATION {
    ULONG NumberOfInterfaces;
};
struct USB_NODE_INFORMATION {
    USB_HUB_NODE NodeType;
    union {
        USB_HUB_INFORMATION HubInformation;
        USB_MI_PARENT_INFORMATION MiParentInformation;
    } u;
};
// 18 bytes; bcdUSB and bcdDevice are binary-coded decimal, so 0x0200 reads as 2.00, and
// iManufacturer, iProduct and iSerialNumber are string indices, 0 meaning none.
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
// 9 bytes; wTotalLength covers this descriptor with every interface and endpoint descriptor after
// it, so a caller reads 9 bytes first, then asks for wTotalLength bytes.
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
// bLength counts the whole descriptor including its 2 header bytes, and the text is UTF-16 without
// a NUL: bLength 10 holds (10 − 2) / 2 = 4 characters.
struct USB_STRING_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    WCHAR bString[1];
};
struct USB_PIPE_INFO {
    USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
    ULONG ScheduleOffset;
};
// ConnectionIndex 4 bytes, the 18-byte descriptor to 22, three single bytes to 25, DeviceAddress
// to 27, NumberOfOpenPipes to 31 and ConnectionStatus to 35, where PipeList starts; n open pipes
// need 35 + 11 × n bytes, 57 for two.
struct USB_NODE_CONNECTION_INFORMATION {
    ULONG ConnectionIndex;
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    UCHAR CurrentConfigurationValue;
    BOOLEAN LowSpeed;
    BOOLEAN DeviceIsHub;
    USHORT DeviceAddress;
    ULONG NumberOfOpenPipes;
    USB_CONNECTION_STATUS ConnectionStatus;
    USB_PIPE_INFO PipeList[1];
};
// Data follows a 4-byte connection index and the 8-byte setup packet at 12, so a request for
// wLength bytes needs 12 + wLength; for string descriptors wIndex carries the language ID.
struct USB_DESCRIPTOR_REQUEST {
    ULONG ConnectionIndex;
    struct {
        UCHAR bmRequest;
        UCHAR bRequest;
        USHORT wValue;
        USHORT wIndex;
        USHORT wLength;
    } SetupPacket;
    UCHAR Data[1];
};
#pragma pack(pop)
static_assert(sizeof(USB_HCD_DRIVERKEY_NAME) == 6 && sizeof(USB_ROOT_HUB_NAME) == 6);
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10 && sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == 10);
static_assert(sizeof(USB_NODE_INFORMATION) == 76);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18 && sizeof(USB_PIPE_INFO) == 11);
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList) == 35);
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, Data) == 12);
