// Test-only request builders: each lays out one pass-through request the way a Win32 program would
// (public structure layouts, 64-bit), hands it to the simulated controller and reads the answer back.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sim/PassThrough.h"

namespace simtest {

using sim::Attachment;
using sim::Route;
using sim::TaskFile;

// With None, every route except Ide sends a zero transfer length.
enum class Dir { None, In, Out };

// previous holds the high-order register bytes that a 48-bit command needs.
struct Command {
    TaskFile current{};
    TaskFile previous{};
    bool ext48 = false;
    Dir dir = Dir::None;
    std::uint32_t length = 0;        // data bytes (in: to receive, out: size of `out`)
    std::vector<std::uint8_t> out{}; // data to send
    std::uint8_t satProtocol = 0;    // 0: from the direction (3, 4 or 5)
    bool checkCondition = false;     // SAT CK_COND
};

// Which fields are filled depends on the route; the other fields keep their defaults.
struct Reply {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD returned = 0;
    TaskFile current{}; // returned registers (ATA, IDE, "CMD_IDE ")
    TaskFile previous{};
    std::vector<std::uint8_t> data{};
    std::uint8_t scsiStatus = 0; // SCSI, "LSILOGIC"
    std::vector<std::uint8_t> sense{};
    std::uint32_t requestLength = 0; // the whole request as sent
    std::uint32_t moved = 0;         // the data count the request carries back
};

// PutData writes this into the first four bytes of a data-in area, so a test can tell whether the
// controller wrote over them.
inline constexpr std::uint8_t kMarker = 0xCF;

inline Command Identify() {
    Command c;
    c.current.command = 0xEC;
    c.dir = Dir::In;
    c.length = 512;
    return c;
}

// feature selects the SMART subcommand, and lbaMid/lbaHigh carry the fixed pair that command
// expects. A data-in request moves 512 bytes; any other request moves none.
inline Command Smart(std::uint8_t feature, bool dataIn) {
    Command c;
    c.current.command = 0xB0;
    c.current.features = feature;
    c.current.lbaMid = 0x4F;
    c.current.lbaHigh = 0xC2;
    c.dir = dataIn ? Dir::In : Dir::None;
    c.length = dataIn ? 512 : 0;
    return c;
}

// Only the opcode is set; every register and length stays zero and there is no data.
inline Command NonData(std::uint8_t opcode) {
    Command c;
    c.current.command = opcode;
    return c;
}

// READ DMA (EXT) / WRITE DMA (EXT) with the registers split as the ATA standard lays them out.
inline Command Dma(bool write, bool ext48, std::uint64_t lba, std::uint32_t sectors) {
    // For a 48-bit command at LBA 0x123456789A, the current low, mid and high bytes are 0x9A, 0x78
    // and 0x56, and the previous ones are 0x34, 0x12 and 0x00. For a 28-bit command at LBA
    // 0x1234567, they are 0x67, 0x45 and 0x23 with device 0x41. Each count register keeps only 8
    // bits of sectors.
    Command c;
    c.ext48 = ext48;
    c.current.command = ext48 ? (write ? 0x35 : 0x25) : (write ? 0xCA : 0xC8);
    c.current.count = static_cast<std::uint8_t>(sectors);
    c.current.lbaLow = static_cast<std::uint8_t>(lba);
    c.current.lbaMid = static_cast<std::uint8_t>(lba >> 8);
    c.current.lbaHigh = static_cast<std::uint8_t>(lba >> 16);
    if (ext48) {
        c.current.device = 0x40;
        c.previous.count = static_cast<std::uint8_t>(sectors >> 8);
        c.previous.lbaLow = static_cast<std::uint8_t>(lba >> 24);
        c.previous.lbaMid = static_cast<std::uint8_t>(lba >> 32);
        c.previous.lbaHigh = static_cast<std::uint8_t>(lba >> 40);
    } else {
        c.current.device = static_cast<std::uint8_t>(0x40 | ((lba >> 24) & 0x0F));
    }
    c.dir = write ? Dir::Out : Dir::In;
    c.length = sectors * 512;
    // Protocol 6 carries into the SAT block and also turns on ATA_FLAGS_USE_DMA in AtaFlags.
    c.satProtocol = 6;
    return c;
}

// Builds a 512-byte out block: the control word little-endian in bytes 0–1, then the password in
// bytes 2 onward, cut to 32 bytes. Every remaining byte is zero.
inline Command SecurityData(std::uint8_t opcode, std::string_view password, std::uint16_t control = 0) {
    Command c;
    c.current.command = opcode;
    c.dir = Dir::Out;
    c.length = 512;
    c.out.assign(512, 0);
    c.out[0] = static_cast<std::uint8_t>(control);
    c.out[1] = static_cast<std::uint8_t>(control >> 8);
    std::memcpy(c.out.data() + 2, password.data(), std::min<std::size_t>(password.size(), 32));
    return c;
}

inline std::uint8_t SatProtocol(const Command& c) {
    if (c.satProtocol != 0) {
        return c.satProtocol;
    }
    // The SAT protocol is 4 for data-in, 5 for data-out and 3 for no data, unless the command sets
    // one.
    return c.dir == Dir::In ? 4 : c.dir == Dir::Out ? 5 : 3;
}

// The SAT ATA PASS-THROUGH block: 16 bytes for a 48-bit command, else 12.
inline std::vector<std::uint8_t> SatCdb(const Command& c) {
    // Identify gives the 12-byte block A1, 08, 0E, features, count, lbaLow, lbaMid, lbaHigh,
    // device, EC, 0, 0. In the 16-byte form each register is sent high byte (previous) then low
    // byte (current), and byte 1 gains the extra 1.
    const std::uint8_t protocol = SatProtocol(c);
    std::uint8_t byte2 = c.dir == Dir::In ? 0x0E : c.dir == Dir::Out ? 0x06 : 0x00;
    // Setting CK_COND adds 0x20 to byte 2 on either form.
    if (c.checkCondition) {
        byte2 |= 0x20;
    }
    if (c.ext48) {
        return {0x85,
                static_cast<std::uint8_t>(protocol * 2 + 1),
                byte2,
                c.previous.features,
                c.current.features,
                c.previous.count,
                c.current.count,
                c.previous.lbaLow,
                c.current.lbaLow,
                c.previous.lbaMid,
                c.current.lbaMid,
                c.previous.lbaHigh,
                c.current.lbaHigh,
                c.current.device,
                c.current.command,
                0};
    }
    return {0xA1,
            static_cast<std::uint8_t>(protocol * 2),
            byte2,
            c.current.features,
            c.current.count,
            c.current.lbaLow,
            c.current.lbaMid,
            c.current.lbaHigh,
            c.current.device,
            c.current.command,
            0,
            0};
}

inline void PutData(const Command& c, std::uint8_t* area) {
    // A data-out area gets at most length bytes of out, and the rest stays zero from allocation. A
    // data-in area shorter than 4 bytes gets no marker.
    if (c.dir == Dir::In && c.length >= 4) {
        std::memset(area, kMarker, 4);
    } else if (c.dir == Dir::Out) {
        std::memcpy(area, c.out.data(), std::min<std::size_t>(c.out.size(), c.length));
    }
}

inline Reply Call(sim::Drive& drive, Attachment attachment, DWORD code, std::vector<std::uint8_t>& request) {
    Reply r;
    r.requestLength = static_cast<std::uint32_t>(request.size());
    // Cleared first so that error reflects only this call. It is read only when the call fails.
    SetLastError(0);
    // The same buffer is passed as input and output, so the controller's answer overwrites the
    // request in place.
    r.ok = sim::HandlePassThrough(drive, attachment, code, request.data(), static_cast<DWORD>(request.size()),
                                  request.data(), static_cast<DWORD>(request.size()), &r.returned);
    r.error = r.ok ? 0 : GetLastError();
    return r;
}

inline Reply SendIde(sim::Drive& drive, Attachment attachment, const Command& c) {
    // Layout is registers at offset 0, then DataBufferSize, then the data. The length is sent even
    // for Dir::None, and moved is read back from the same size field.
    const std::size_t header = offsetof(ATA_PASS_THROUGH_IDE, DataBuffer);
    std::vector<std::uint8_t> request(header + c.length, 0);
    c.current.ToBytes(request.data());
    const auto size = static_cast<ULONG>(c.length);
    std::memcpy(request.data() + offsetof(ATA_PASS_THROUGH_IDE, DataBufferSize), &size, sizeof(size));
    PutData(c, request.data() + header);
    Reply r = Call(drive, attachment, IOCTL_IDE_PASS_THROUGH, request);
    r.current = TaskFile::FromBytes(request.data());
    std::memcpy(&r.moved, request.data() + offsetof(ATA_PASS_THROUGH_IDE, DataBufferSize), sizeof(r.moved));
    r.data.assign(request.begin() + header, request.end());
    return r;
}

inline USHORT AtaFlags(const Command& c, bool direct) {
    // A 48-bit DMA write on the direct route gives DATA_OUT | DRDY_REQUIRED | 48BIT_COMMAND |
    // USE_DMA. DRDY_REQUIRED is set only on the direct route with data.
    USHORT flags = c.dir == Dir::In ? ATA_FLAGS_DATA_IN : c.dir == Dir::Out ? ATA_FLAGS_DATA_OUT : 0;
    if (direct && c.dir != Dir::None) {
        flags |= ATA_FLAGS_DRDY_REQUIRED;
    }
    if (c.ext48) {
        flags |= ATA_FLAGS_48BIT_COMMAND;
    }
    if (c.satProtocol == 6) {
        flags |= ATA_FLAGS_USE_DMA;
    }
    return flags;
}

template <class Header>
void FillAtaHeader(Header& h, const Command& c, bool direct) {
    // The transfer length is zero for Dir::None even if length is set. Both task files are copied.
    h.Length = sizeof(Header);
    h.AtaFlags = AtaFlags(c, direct);
    h.DataTransferLength = c.dir == Dir::None ? 0 : c.length;
    h.TimeOutValue = 60;
    c.previous.ToBytes(h.PreviousTaskFile);
    c.current.ToBytes(h.CurrentTaskFile);
}

inline Reply SendAta(sim::Drive& drive, Attachment attachment, const Command& c) {
    // Header, a filler of 4 bytes, the data area.
    const std::size_t offset = sizeof(ATA_PASS_THROUGH_EX) + 4;
    // A no-data command gets no data area at all.
    std::vector<std::uint8_t> request(offset + (c.dir == Dir::None ? 0 : c.length), 0);
    ATA_PASS_THROUGH_EX h{};
    FillAtaHeader(h, c, false);
    h.DataBufferOffset = offset;
    std::memcpy(request.data(), &h, sizeof(h));
    PutData(c, request.data() + offset);
    Reply r = Call(drive, attachment, IOCTL_ATA_PASS_THROUGH, request);
    // The header is read back after the call, so moved and both register sets come from the reply.
    std::memcpy(&h, request.data(), sizeof(h));
    r.moved = h.DataTransferLength;
    r.current = TaskFile::FromBytes(h.CurrentTaskFile);
    r.previous = TaskFile::FromBytes(h.PreviousTaskFile);
    r.data.assign(request.begin() + offset, request.end());
    return r;
}

inline Reply SendAtaDirect(sim::Drive& drive, Attachment attachment, const Command& c) {
    // Data lives in its own buffer that DataBuffer points to, so the request holds only the
    // header. The pointer is null when there is no data or the length is 0, and r.data is the
    // buffer as left after the call.
    std::vector<std::uint8_t> data(c.length, 0);
    PutData(c, data.data());
    std::vector<std::uint8_t> request(sizeof(ATA_PASS_THROUGH_DIRECT), 0);
    ATA_PASS_THROUGH_DIRECT h{};
    FillAtaHeader(h, c, true);
    h.DataBuffer = c.dir == Dir::None || c.length == 0 ? nullptr : data.data();
    std::memcpy(request.data(), &h, sizeof(h));
    Reply r = Call(drive, attachment, IOCTL_ATA_PASS_THROUGH_DIRECT, request);
    std::memcpy(&h, request.data(), sizeof(h));
    r.moved = h.DataTransferLength;
    r.current = TaskFile::FromBytes(h.CurrentTaskFile);
    r.previous = TaskFile::FromBytes(h.PreviousTaskFile);
    r.data = data;
    return r;
}

// Room for sense on the two SCSI pass-through routes; SenseInfoLength announces it.
inline constexpr std::size_t kSenseRoom = 64;

template <class Header>
void FillScsiHeader(Header& h, const Command& c, std::size_t senseOffset) {
    // The CDB is 12 or 16 bytes, depending on whether the command is 48-bit.
    const std::vector<std::uint8_t> cdb = SatCdb(c);
    h.Length = sizeof(Header);
    h.CdbLength = static_cast<UCHAR>(cdb.size());
    h.SenseInfoLength = kSenseRoom;
    h.DataIn = c.dir == Dir::In    ? SCSI_IOCTL_DATA_IN
               : c.dir == Dir::Out ? SCSI_IOCTL_DATA_OUT
                                   : SCSI_IOCTL_DATA_UNSPECIFIED;
    h.DataTransferLength = c.dir == Dir::None ? 0 : c.length;
    h.TimeOutValue = 60;
    h.SenseInfoOffset = static_cast<ULONG>(senseOffset);
    std::memcpy(h.Cdb, cdb.data(), cdb.size());
}

inline Reply SendScsi(sim::Drive& drive, Attachment attachment, const Command& c) {
    // Layout is header, then 64 bytes of sense, then the data. The data area is sized from length
    // even for no-data commands, while the header says 0. The sense is taken as long as the
    // returned SenseInfoLength.
    const std::size_t senseOffset = sizeof(SCSI_PASS_THROUGH);
    const std::size_t dataOffset = senseOffset + kSenseRoom;
    std::vector<std::uint8_t> request(dataOffset + c.length, 0);
    SCSI_PASS_THROUGH h{};
    FillScsiHeader(h, c, senseOffset);
    h.DataBufferOffset = dataOffset;
    std::memcpy(request.data(), &h, sizeof(h));
    PutData(c, request.data() + dataOffset);
    Reply r = Call(drive, attachment, IOCTL_SCSI_PASS_THROUGH, request);
    std::memcpy(&h, request.data(), sizeof(h));
    r.moved = h.DataTransferLength;
    r.scsiStatus = h.ScsiStatus;
    r.sense.assign(request.begin() + senseOffset, request.begin() + senseOffset + h.SenseInfoLength);
    r.data.assign(request.begin() + dataOffset, request.end());
    return r;
}

inline Reply SendScsiDirect(sim::Drive& drive, Attachment attachment, const Command& c) {
    // Like the ATA direct route: the header and sense room travel in the request, and the data
    // stays in its own buffer.
    const std::size_t senseOffset = sizeof(SCSI_PASS_THROUGH_DIRECT);
    std::vector<std::uint8_t> data(c.length, 0);
    PutData(c, data.data());
    std::vector<std::uint8_t> request(senseOffset + kSenseRoom, 0);
    SCSI_PASS_THROUGH_DIRECT h{};
    FillScsiHeader(h, c, senseOffset);
    h.DataBuffer = c.dir == Dir::None || c.length == 0 ? nullptr : data.data();
    std::memcpy(request.data(), &h, sizeof(h));
    Reply r = Call(drive, attachment, IOCTL_SCSI_PASS_THROUGH_DIRECT, request);
    std::memcpy(&h, request.data(), sizeof(h));
    r.moved = h.DataTransferLength;
    r.scsiStatus = h.ScsiStatus;
    r.sense.assign(request.begin() + senseOffset, request.begin() + senseOffset + h.SenseInfoLength);
    r.data = data;
    return r;
}

// The signature is copied as its 8 characters without the terminator. Length counts the bytes
// after the 28-byte header.
inline void PutSrb(std::vector<std::uint8_t>& request, const char (&signature)[9], ULONG controlCode,
                   ULONG length) {
    SRB_IO_CONTROL srb{};
    srb.HeaderLength = sizeof(SRB_IO_CONTROL);
    std::memcpy(srb.Signature, signature, 8);
    srb.Timeout = 60;
    srb.ControlCode = controlCode;
    srb.Length = length;
    std::memcpy(request.data(), &srb, sizeof(srb));
}

inline void Put16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, 2);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Fixed address fields written into both miniport requests.
inline constexpr std::uint8_t kPathId = 1;
inline constexpr std::uint8_t kTargetId = 2;
inline constexpr std::uint8_t kLun = 0;
inline constexpr std::uint8_t kPortNumber = 5;

inline Reply SendCmdIde(sim::Drive& drive, Attachment attachment, const Command& c) {
    // Layout is the 28-byte SRB header, a 44-byte command block at 28–71, and the data at 72. The
    // flags at 30 are 2 for in and 1 for out, plus 4 for 48-bit, so a 48-bit read gives 6. The
    // data length at 36 is read back as moved.
    const std::uint32_t n = c.dir == Dir::None ? 0 : c.length;
    std::vector<std::uint8_t> request(72 + n, 0);
    PutSrb(request, "CMD_IDE ", 0x4202C, 44 + n);
    std::uint8_t* q = request.data();
    Put16(q + 28, 44);
    Put16(q + 30, static_cast<std::uint16_t>((c.dir == Dir::In    ? 2
                                              : c.dir == Dir::Out ? 1
                                                                  : 0) |
                                             (c.ext48 ? 4 : 0)));
    q[32] = kPathId;
    q[33] = kTargetId;
    q[34] = kLun;
    Put32(q + 36, n);
    Put32(q + 40, 44);
    const auto cur = c.current.Bytes();
    // The seven current register bytes go at 44–50 in Bytes() order, and the previous registers at
    // 51–55.
    std::memcpy(q + 44, cur.data(), 7);
    if (c.ext48) {
        q[51] = c.previous.lbaLow;
        q[52] = c.previous.lbaMid;
        q[53] = c.previous.lbaHigh;
        q[54] = c.previous.features;
        q[55] = c.previous.count;
    }
    PutData(c, q + 72);
    Reply r = Call(drive, attachment, IOCTL_SCSI_MINIPORT, request);
    q = request.data();
    // Both register sets are rebuilt from the same bytes the request placed them in.
    r.current = TaskFile{q[44], q[45], q[46], q[47], q[48], q[49], q[50], 0};
    r.previous = TaskFile{q[54], q[55], q[51], q[52], q[53], 0, 0, 0};
    std::memcpy(&r.moved, q + 36, sizeof(r.moved));
    r.data.assign(request.begin() + 72, request.end());
    return r;
}

inline Reply SendLsi(sim::Drive& drive, Attachment attachment, const Command& c) {
    // Layout is the 28-byte SRB header, a 160-byte block, and the data at 188. The CDB sits at 60
    // and the direction byte at 44 (0x10 in, 0x08 out). The data length at 48 is read back as
    // moved; status comes from 31, and 32 bytes of sense from 156–187.
    const std::uint32_t n = c.dir == Dir::None ? 0 : c.length;
    std::vector<std::uint8_t> request(188 + n, 0);
    PutSrb(request, "LSILOGIC", 0, 160 + n);
    std::uint8_t* q = request.data();
    const std::vector<std::uint8_t> cdb = SatCdb(c);
    q[28] = 4;
    q[29] = 32;
    q[32] = kPortNumber;
    q[33] = kLun;
    q[34] = static_cast<std::uint8_t>(cdb.size());
    q[44] = c.dir == Dir::In ? 0x10 : c.dir == Dir::Out ? 0x08 : 0;
    Put16(q + 46, 60);
    Put32(q + 48, n);
    // The low 32 bits of the sense buffer's address: never followed by the controller.
    Put32(q + 52, 0xDEADBEEF);
    std::memcpy(q + 60, cdb.data(), cdb.size());
    PutData(c, q + 188);
    Reply r = Call(drive, attachment, IOCTL_SCSI_MINIPORT, request);
    q = request.data();
    r.scsiStatus = q[31];
    std::memcpy(&r.moved, q + 48, sizeof(r.moved));
    r.sense.assign(request.begin() + 156, request.begin() + 188);
    r.data.assign(request.begin() + 188, request.end());
    return r;
}

inline Reply Send(Route route, sim::Drive& drive, Attachment attachment, const Command& c) {
    // Each of the seven routes has a case. Anything else falls through to a default Reply with ok
    // FALSE.
    switch (route) {
        case Route::Ide:
            return SendIde(drive, attachment, c);
        case Route::Ata:
            return SendAta(drive, attachment, c);
        case Route::AtaDirect:
            return SendAtaDirect(drive, attachment, c);
        case Route::Scsi:
            return SendScsi(drive, attachment, c);
        case Route::ScsiDirect:
            return SendScsiDirect(drive, attachment, c);
        case Route::CmdIde:
            return SendCmdIde(drive, attachment, c);
        case Route::Lsi:
            return SendLsi(drive, attachment, c);
    }
    return {};
}

// An attachment that takes the route.
inline Attachment HomeOf(Route route) {
    // Returns one attachment per route, for tests that need a route and attachment that go
    // together.
    switch (route) {
        case Route::Ide:
        case Route::Ata:
        case Route::AtaDirect:
            return Attachment::Ahci;
        case Route::Scsi:
        case Route::ScsiDirect:
            return Attachment::UsbBridge;
        case Route::CmdIde:
            return Attachment::ScsiAdapter;
        case Route::Lsi:
            return Attachment::LsiRaid;
    }
    return Attachment::Ahci;
}

// The same seven routes that Send handles.
inline constexpr Route kAllRoutes[] = {Route::Ide,        Route::Ata,    Route::AtaDirect, Route::Scsi,
                                       Route::ScsiDirect, Route::CmdIde, Route::Lsi};

// Whether the route answers in SCSI status and sense rather than ATA registers.
inline bool SenseRoute(Route route) {
    return sim::CarriesSense(route);
}

// Whether the command ended well, as the route reports it.
inline bool Passed(Route route, const Reply& r) {
    // A failed call never passes. On sense routes the SCSI status must be 0; on register routes
    // the low status bit must be clear, so 0x50 passes and 0x51 fails.
    if (!r.ok) {
        return false;
    }
    return SenseRoute(route) ? r.scsiStatus == 0 : (r.current.status() & 0x01) == 0;
}

} // namespace simtest
