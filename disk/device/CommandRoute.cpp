/*
 * Bundles the common command parameters into a CommandRoute value. It forwards one ATA command or
 * vendor query to DiskDevice, filling in the constants every caller passes. Path forms open the
 * drive through OpenForPathForm, which wraps the retry loop. RunPathForm then clears the messages
 * and runs the handle form, while a DriveHandle closes the handle on every exit. The line helpers
 * write through the object's ScratchLine, which therefore holds the last line afterwards.
 */
#include "disk/device/CommandRoute.h"

#include "disk/device/HiTimer.h"
#include "disk/device/VendorCommand.h"

namespace {

// Counts retries after the first try, so a path gets up to four tries.
constexpr int kOpenRetries = 3;
// What every caller of the command groups passes for the port-access values and the fills.
constexpr int kPortValueC = 2;
constexpr std::uint32_t kVendorQueryBytes = 512;

} // namespace

CommandRoute::CommandRoute(std::uint8_t* previousOut, std::uint8_t* currentOut, int commandPortBase,
                           int controlPortBase, std::uint8_t master, int timeout, int buffered, int viaCmdIde,
                           int viaPortIo, SCSI_ADDRESS* scsiAddress, int osType, int viaSat, int viaLsi)
    : PreviousOut(previousOut), CurrentOut(currentOut), CommandPortBase(commandPortBase),
      ControlPortBase(controlPortBase), Master(master), Timeout(timeout), Buffered(buffered),
      ViaCmdIde(viaCmdIde), ViaPortIo(viaPortIo), ScsiAddress(scsiAddress), OsType(osType), ViaSat(viaSat),
      ViaLsi(viaLsi) {}

// Works on a copy, so the caller's route keeps its own buffered flag.
CommandRoute CommandRoute::Direct() const {
    CommandRoute direct = *this;
    direct.Buffered = 0;
    return direct;
}

CommandRoute CommandRoute::WithTimeout(int seconds) const {
    CommandRoute timed = *this;
    timed.Timeout = seconds;
    return timed;
}

std::uint8_t SendAtaCommand(DiskDevice& device, HANDLE handle, MessageList* messages,
                            const CommandRoute& route, const AtaCommandArgs& args) {
    // Passes 0 for randomFill, portValueA, force28 and skipChecks, and kPortValueC for portValueC.
    // The route's int OsType is cast to the unsigned osType parameter.
    return device.ATA(handle, messages, route.PreviousOut, route.CurrentOut, route.CommandPortBase,
                      route.ControlPortBase, route.Master, args.Command, args.Feature, args.Count,
                      args.LbaLow, args.LbaMiddle, args.LbaHigh, args.DeviceRegister, args.InLength,
                      args.OutLength, 0, 0, route.Timeout, route.Buffered, route.ViaCmdIde, route.ViaPortIo,
                      route.ScsiAddress, args.PortValueB, static_cast<unsigned int>(route.OsType),
                      args.RandomSectorFill, args.Force48, route.ViaSat, 0, route.ViaLsi, 0, kPortValueC);
}

std::uint8_t SendVendorQuery(DiskDevice& device, HANDLE handle, MessageList* messages,
                             const CommandRoute& route, std::uint8_t byte0, std::uint8_t byte1) {
    // byte0 and byte1 fill the first two command bytes and the other twelve are 0. The direction
    // is data in and the length is 512 bytes.
    return device.VU(handle, messages, route.PreviousOut, route.CurrentOut, route.CommandPortBase,
                     route.ControlPortBase, route.Master, route.Timeout, route.Buffered, route.ViaCmdIde,
                     route.ViaPortIo, route.ScsiAddress, route.OsType, route.ViaSat, route.ViaLsi, byte0,
                     byte1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, VendorDataIn, kVendorQueryBytes);
}

HANDLE OpenDriveOnce(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE OpenDriveWithRetries(const std::string& path, MessageList* messages, double waitSeconds) {
    // retries counts the failed tries: failures at 0, 1 and 2 wait and loop again, and the failure
    // at 3 returns.
    for (int retries = 0;; ++retries) {
        const HANDLE handle = OpenDriveOnce(path);
        if (handle != INVALID_HANDLE_VALUE) {
            return handle;
        }
        AppendLine(messages, "CreateFile " + LastSystemErrorText(), clRed);
        if (retries >= kOpenRetries) {
            AppendLine(messages, "CreateFile Retry Count : " + std::to_string(kOpenRetries), clRed);
            AppendLine(messages, "Device Path : " + path, clRed);
            return INVALID_HANDLE_VALUE;
        }
        // The wait comes after the retry check, so no wait follows the last failed try.
        HiTimer wait;
        wait.WaitSeconds(waitSeconds);
    }
}

std::uint8_t OpenForPathForm(const std::string& path, MessageList* messages, const PathForm& form,
                             HANDLE& opened) {
    // Set before the try, so a throw leaves opened invalid rather than stale.
    opened = INVALID_HANDLE_VALUE;
    try {
        opened = OpenDriveWithRetries(path, messages, form.WaitSeconds);
    } catch (...) {
        AppendLine(messages, form.OpenErrorLine + LastSystemErrorText(), clRed);
        AppendLine(messages, "Device Path : " + path, clRed);
        return ResultException;
    }
    return opened == INVALID_HANDLE_VALUE ? ResultOpenFailed : ResultPass;
}

void DriveHandle::Close() {
    // A null or INVALID_HANDLE_VALUE handle is never passed to CloseHandle.
    if (Valid()) {
        CloseHandle(handle_);
    }
    // Reset after closing, so the destructor that runs after an explicit Close closes nothing a
    // second time.
    handle_ = INVALID_HANDLE_VALUE;
}

void AppendScratchLine(DiskDevice& device, MessageList* messages, std::string text, std::int32_t colour) {
    device.ScratchLine.Text = std::move(text);
    device.ScratchLine.Colour = colour;
    AppendLine(messages, device.ScratchLine.Text, device.ScratchLine.Colour);
}

void AppendExceptionLine(DiskDevice& device, MessageList* messages, const std::string& prefix) {
    // The error text is read before the line is built and stays on the object for later callers.
    device.LastErrorText = LastSystemErrorText();
    AppendScratchLine(device, messages, prefix + " Exception Error : " + device.LastErrorText, clRed);
}

void ClearMessages(MessageList* messages) {
    // A null list is accepted and left untouched.
    if (messages != nullptr) {
        messages->clear();
    }
}
