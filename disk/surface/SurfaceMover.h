// The I/O of one surface-test command: through the test's I/O handle (a seek and a file transfer) or by
// ATA DMA on the drive handle, timed on the run's command timer, with the red lines of each way it can
// fail. A transfer that moves fewer bytes than asked is a failed command, never data to check or a
// write that counts. The
// system error of a failed call is taken right after the call, so a later call cannot replace it and a
// short transfer carries none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disk/Message.h"
#include "platform/win32.h"

class DiskDevice;
class HiTimer;

// What the ATA path and the sense-key query hand to the device's commands, as the test was given it.
struct _ATA_TARGET {
    HANDLE Drive = INVALID_HANDLE_VALUE;
    std::uint8_t* TaskFileOutPrev = nullptr;
    std::uint8_t* TaskFileOut = nullptr;
    std::uint32_t CommandPortBase = 0;
    std::uint32_t ControlPortBase = 0;
    std::uint8_t Master = 0;
    std::int32_t Timeout = 60;
    int Buffered = 0;
    int PortIo = 0;
    int ViaCmdIde = 0;
    SCSI_ADDRESS* ScsiAddress = nullptr;
    std::int32_t OsType = 0;
    int ViaSat = 0;
    int ViaLsi = 0;
    std::uint8_t Is48Bit = 0;
};

struct _MOVE_OUTCOME {
    bool Good = false;
    std::optional<std::uint8_t> Row; // the test's result this failure carries (17, the ATA row), if any
    DWORD SystemError = 0;           // the failed call's last error; 0 when none was reported
    bool ErrorTextChanged = false;   // the run's last error text was replaced
    DWORD BytesMoved = 0;            // as the file transfer reported them
    double Seconds = 0.0;            // the command timer's interval
};

// The forms of the red lines where the tests word one failure differently; the defaults are the random
// tests' forms.
struct _MOVE_LINE_FORMS {
    bool SeekMissPositions = false; // a seek that lands elsewhere: "Seek Length Error  - Lba" and both places
    bool SeekExceptionLine = true;  // an exception while seeking writes the seek line (else the text only)
    const char* ReadErrorSeparator = " , ";     // between a failed read's line and its error text
    const char* ReadExceptionSeparator = " , "; // nullptr: the exception line alone, the error text kept
};

class SurfaceMover {
public:
    // useAta: the ATA path, else the file path on io. guardAta: an exception of the ATA read is a failed
    // command with its own line (result 119) instead of leaving the command loop.
    SurfaceMover(DiskDevice& device, MessageList* messages, HiTimer& commandTimer, const _ATA_TARGET& ata,
                 HANDLE io, bool useAta, bool guardAta);

    // Reads data.size() bytes at offset into data; lba is the command's LBA for the lines. lastErrorText
    // is replaced by the system error text where the failure has one.
    _MOVE_OUTCOME Read(std::span<std::uint8_t> data, std::uint64_t offset, std::uint64_t lba,
                       std::string& lastErrorText);
    // Writes data at offset; as Read. The ATA path writes with ata.Is48Bit, fua (WRITE DMA FUA EXT) and
    // randomSectorFill as given; its exceptions are not caught here.
    _MOVE_OUTCOME Write(std::span<std::uint8_t> data, std::uint64_t offset, std::uint64_t lba,
                        std::string& lastErrorText, std::uint8_t fua, int randomSectorFill);

    void SetLineForms(const _MOVE_LINE_FORMS& forms) { lines_ = forms; }

    // The data-length line of the write tests and their read-backs: byte counts and counts of the target's
    // sectors, which the line's LBA counts too; spacedLabels puts a blank before the labels' colons
    // ("Len [Byte] :").
    void CountSectorsInLengthLines(std::uint32_t bytesPerSector, bool spacedLabels = false) {
        lengthLineSectorBytes_ = bytesPerSector;
        spacedLabels_ = spacedLabels;
    }
    // sectorBytes 0: the byte counts alone.
    static std::string DataLengthLine(const char* call, std::uint64_t lba, std::uint32_t asked,
                                      std::uint32_t moved, std::uint32_t sectorBytes,
                                      bool spacedLabels = false);

private:
    void ReadByAta(std::span<std::uint8_t> data, std::uint64_t offset, std::uint64_t lba,
                   _MOVE_OUTCOME& outcome);
    // False when the handle did not reach offset; the failure is in outcome.
    bool Seek(std::uint64_t offset, std::uint64_t lba, _MOVE_OUTCOME& outcome, std::string& lastErrorText);
    void ReadFromFile(std::span<std::uint8_t> data, std::uint64_t lba, _MOVE_OUTCOME& outcome,
                      std::string& lastErrorText);
    void WriteToFile(std::span<const std::uint8_t> data, std::uint64_t lba, _MOVE_OUTCOME& outcome,
                     std::string& lastErrorText);
    // A failed call: its error becomes the last error text, written after line and separator (no line when
    // line is empty). A null separator writes line alone and keeps the last error text.
    void Fail(_MOVE_OUTCOME& outcome, DWORD error, const std::string& line, std::string& lastErrorText,
              const char* separator = " , ");

    DiskDevice& device_;
    MessageList* messages_;
    HiTimer& commandTimer_;
    const _ATA_TARGET& ata_;
    HANDLE io_;
    bool useAta_;
    bool guardAta_;
    std::uint32_t lengthLineSectorBytes_ = 0;
    bool spacedLabels_ = false;
    _MOVE_LINE_FORMS lines_;
};
