/*
 * Writes the read buffer or the write buffer to a binary file, and logs a printer port. SaveBuf
 * first builds the folder and file name and opens the stream outside any lock. It then takes the
 * lock only while it copies the buffer to the file. The two try blocks keep open failures apart
 * from write failures, each with its own result codes. PowerOffOn clears the messages under the
 * lock and adds one line naming the port.
 */
#include <algorithm>
#include <fstream>

#include "disk/AnsiString.h"
#include "disk/device/DiskDevice.h"
#include "disk/device/LockScope.h"
#include "platform/Framework.h"
#include "platform/Paths.h"

namespace {

// The folder of a dump, ending in "\".
std::string DumpFolder(const std::string& preferredDirectory, const std::string& defaultDirectory,
                       const std::string& baseName) {
    // The preferred directory counts only when it is non-blank and exists. Either directory is
    // joined to baseName with no separator added, so "D:\dumps\" with "Disk" gives
    // "D:\dumps\Disk\".
    if (!Trim(preferredDirectory).empty() && platform::DirectoryExists(preferredDirectory)) {
        return preferredDirectory + baseName + "\\";
    }
    return defaultDirectory + baseName + "\\";
}

std::string DumpFileName(const std::string& folder, const std::string& fileName, int buffer, bool timeStamp,
                         const std::string& stamp, const std::string& baseName, bool prefix) {
    // A name containing ':' is treated as a full path. With prefix, "baseName_" goes in front of
    // its file part; a bare name is placed in the folder.
    if (!Trim(fileName).empty()) {
        if (fileName.find(':') == std::string::npos) {
            return prefix ? folder + baseName + "_" + fileName : folder + fileName;
        }
        return prefix ? platform::ExtractFileDir(fileName) + "\\" + baseName + "_" +
                            platform::ExtractFileName(fileName)
                      : fileName;
    }
    // Without a name, buffer 1 gives baseName_WBuf.bin and any other value gives
    // baseName_RBuf.bin, with "_" and the stamp before ".bin" when timeStamp is set.
    return folder + baseName + (buffer == 1 ? "_WBuf" : "_RBuf") + (timeStamp ? "_" + stamp : "") + ".bin";
}

// Writes the bytes and closes the stream; a short write is the framework's write error.
void WriteAndClose(std::ofstream& out, const std::uint8_t* data, std::uint32_t length) {
    if (length > 0) {
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    }
    out.close();
    // Closing flushes, so a failed write or close both end up as the framework's write error.
    if (!out) {
        throw platform::FrameworkException("EWriteError", "Stream write error");
    }
}

} // namespace

std::uint8_t DiskDevice::SaveBuf(CRITICAL_SECTION* lock, MessageList* messages, int buffer,
                                 const std::string& fileName, int offset, std::uint32_t length, bool truncate,
                                 bool timeStamp, const std::string& preferredDirectory,
                                 const std::string& defaultDirectory, const std::string& baseName,
                                 bool prefix) {
    std::ofstream out;
    try {
        const std::string stamp = platform::FormatNow("yyyymmddhhnnss");
        const std::string folder = DumpFolder(preferredDirectory, defaultDirectory, baseName);
        if (!platform::DirectoryExists(folder)) {
            // One level only; a failure shows up as a failed open below.
            CreateDirectoryA(folder.c_str(), nullptr);
        }
        const std::string name = DumpFileName(folder, fileName, buffer, timeStamp, stamp, baseName, prefix);
        // truncate replaces the file; otherwise the bytes are appended to it.
        out.open(platform::MapPath(name), std::ios::binary | (truncate ? std::ios::trunc : std::ios::app));
        if (!out.is_open()) {
            // A failed open also covers a dump folder that could not be created.
            return ResultDumpOpenFailed;
        }
    } catch (...) {
        LogException(messages, "DiskDevice-SaveBuf(R/W Buffer)");
        return ResultException;
    }

    const bool writeBuffer = buffer == 1;
    try {
        LockScope held(lock);
        const std::uint8_t* data = writeBuffer ? WriteBuffer : ReadBuffer;
        const std::uint32_t capacity = writeBuffer ? WriteCapacity : ReadCapacity;
        // The bytes written stay inside the buffer whatever offset and length the caller gives.
        std::uint32_t count = 0;
        // With capacity 0x40000, offset 0x3FF00 and length 0x1000, count is 0x100. A negative or
        // too-large offset, or a missing buffer, writes nothing but still closes the file.
        if (data != nullptr && offset >= 0 && static_cast<std::uint32_t>(offset) < capacity) {
            count = std::min(length, capacity - static_cast<std::uint32_t>(offset));
        }
        WriteAndClose(out, data != nullptr ? data + offset : nullptr, count);
    } catch (const platform::FrameworkException&) {
        LogException(messages, writeBuffer ? "DiskDevice-SaveBuf(W Buffer)" : "DiskDevice-SaveBuf(R Buffer)");
        // A write error reports which buffer failed. Other exceptions give ResultException for the
        // read buffer.
        return writeBuffer ? ResultSaveWriteBuffer : ResultSaveReadBuffer;
    } catch (...) {
        LogException(messages, writeBuffer ? "DiskDevice-SaveBuf(W Buffer)" : "DiskDevice-SaveBuf(R Buffer)");
        return writeBuffer ? ResultSaveWriteBuffer : ResultException;
    }
    return ResultPass;
}

std::uint8_t DiskDevice::PowerOffOn(CRITICAL_SECTION* lock, MessageList* messages, std::uint16_t printerPort,
                                    int /*powerCycleValue*/) {
    try {
        LockScope held(lock);
        if (messages != nullptr) {
            messages->clear();
        }
        // The port is printed as four hex digits; 0x378 becomes "Printer Port : 0x0378".
        // powerCycleValue is not read.
        AppendLine(messages, "Printer Port : " + AnsiFormat("0x%.4X", printerPort), clWhite);
        return ResultPass;
    } catch (...) {
        AppendLine(messages, "Power Off Occur Exception", clRed);
        return ResultException;
    }
}
