// What the command groups of DiskDevice share beside the executor: the common command parameters as
// one value, one ATA command with the fixed values every caller of the groups passes, the open loop of
// their path forms, and the red lines they write through the object's scratch line. Internal to the
// disk library.
#pragma once

#include <cstdint>
#include <string>

#include "disk/device/DiskDevice.h"

// The common command parameters, passed unchanged to every executor call of a command. Built from a
// command method's arguments in the order every command method takes them.
struct CommandRoute {
    CommandRoute() = default;
    CommandRoute(std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                 int controlPortBase, std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                 int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi);

    // The same route over the direct requests, whatever the caller's buffered flag says.
    CommandRoute Direct() const;
    // The same route with another timeout; 0 leaves it to the executor's default.
    CommandRoute WithTimeout(int seconds) const;

    std::uint8_t* PreviousOut = nullptr;
    std::uint8_t* CurrentOut = nullptr;
    int CommandPortBase = 0;
    int ControlPortBase = 0;
    std::uint8_t Master = 0;
    int Timeout = 0;
    int Buffered = 0;
    int ViaCmdIde = 0;
    int ViaPortIo = 0;
    SCSI_ADDRESS* ScsiAddress = nullptr;
    int OsType = 0;
    int ViaSat = 0;
    int ViaLsi = 0;
};

// The registers and lengths of one command; everything else goes as the command groups always send it:
// no random fill of the whole buffer, no forced 28-bit layout, checks on. Only Identify sets the last
// three.
struct AtaCommandArgs {
    int Command = 0;
    int Feature = 0;
    int Count = 0;
    int LbaLow = 0;
    int LbaMiddle = 0;
    int LbaHigh = 0;
    std::uint8_t DeviceRegister = 0;
    int InLength = 0;
    int OutLength = 0;
    int PortValueB = 0;
    int RandomSectorFill = 0;
    int Force48 = 0;
};

std::uint8_t SendAtaCommand(DiskDevice& device, HANDLE handle, MessageList* messages,
                            const CommandRoute& route, const AtaCommandArgs& args);

// One vendor-unique query of the maker's through DiskDevice::VU: the two command bytes followed by
// twelve zero bytes, 512 bytes in.
std::uint8_t SendVendorQuery(DiskDevice& device, HANDLE handle, MessageList* messages,
                             const CommandRoute& route, std::uint8_t byte0, std::uint8_t byte1);

// Opens the path with read and write access and sharing, up to four tries waitSeconds apart (each
// wait on a stopwatch of the call's own). Every failed try appends the red line "CreateFile " and the
// system error text; after the fourth, "CreateFile Retry Count : 3" and "Device Path : " + path follow
// and the result is INVALID_HANDLE_VALUE.
HANDLE OpenDriveWithRetries(const std::string& path, MessageList* messages, double waitSeconds);

// Opens the path once with the same access; no line.
HANDLE OpenDriveOnce(const std::string& path);

// Closes the handle a path form opened, also when a step throws.
class DriveHandle {
public:
    explicit DriveHandle(HANDLE handle) : handle_(handle) {}
    ~DriveHandle() { Close(); }
    DriveHandle(const DriveHandle&) = delete;
    DriveHandle& operator=(const DriveHandle&) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void Close();

private:
    HANDLE handle_;
};

// Builds the line in the object's scratch line and appends a copy.
void AppendScratchLine(DiskDevice& device, MessageList* messages, std::string text, std::int32_t colour);

// Inside a catch block: the system error text becomes the object's last error text and the red line
// prefix + " Exception Error : " + that text goes out through the scratch line.
void AppendExceptionLine(DiskDevice& device, MessageList* messages, const std::string& prefix);

void ClearMessages(MessageList* messages);

// How one path form reports the steps around its handle form; each command keeps the lines its log has
// always shown.
struct PathForm {
    // Between the tries of the open.
    double WaitSeconds = 0.0;
    // Begins the red line written when the open loop itself throws; the system error text follows.
    std::string OpenErrorLine;
    // Prefix of the exception line written when the handle form throws.
    std::string CallPrefix;
};

// The open step of a path form (see OpenDriveWithRetries): ResultPass with the handle in opened,
// ResultOpenFailed, or ResultException after the red lines form.OpenErrorLine + system error text and
// "Device Path : " + path.
std::uint8_t OpenForPathForm(const std::string& path, MessageList* messages, const PathForm& form,
                             HANDLE& opened);

// The path form of a command: opens the path, empties the message list, runs the handle form on the open
// handle and closes it again. An exception of the handle form becomes form.CallPrefix's exception line
// (AppendExceptionLine) and ResultException.
template <typename HandleForm>
std::uint8_t RunPathForm(DiskDevice& device, const std::string& path, MessageList* messages,
                         const PathForm& form, HandleForm&& handleForm) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const std::uint8_t open = OpenForPathForm(path, messages, form, handle);
    if (open != ResultPass) {
        return open;
    }
    DriveHandle opened(handle);
    ClearMessages(messages);
    try {
        return handleForm(opened.Get());
    } catch (...) {
        AppendExceptionLine(device, messages, form.CallPrefix);
        return ResultException;
    }
}
