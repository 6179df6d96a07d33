// The registration page: the maker's page in the user's language, with the serial numbers of the maker's
// drives that answer.
#include "disk/AnsiString.h"
#include "platform/Shell.h"
#include "resources/MakerHosts.h"
#include "toolbox/MainForm.h"

void TfrmMainForm::GetDriveSerial(int index, std::string& out) {
    out.clear();
    if (Device == nullptr || index < 0 || index >= static_cast<int>(Drives.size())) {
        return;
    }
    SelectedDrive = &Drives[static_cast<std::size_t>(index)];
    _HARD_DRIVE& drive = *SelectedDrive;
    const TRANSPORT_FLAGS flags = TransportFlagsOf(drive, BusTextMatch::Exact);
    const std::uint8_t result = Device->Identify(
        drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut,
        static_cast<int>(drive.CommandPortBase & 0xFFFFFFFF),
        static_cast<int>(drive.ControlPortBase & 0xFFFFFFFF), drive.Master, 60, 0, flags.ViaCmdIde, 0,
        &drive.ScsiAddressRaw, 0, drive.OsType, flags.ViaSat, flags.ViaLsi, 0, 0, &drive.IdentifyData);
    if (result == 1 && drive.IdentifyData.Valid == 1) {
        out = drive.EepromSerialNumber;
    }
}

void TfrmMainForm::lbRegisterClick() {
    // The serials are read through the form's disk device, which a running operation may hold.
    if (Busy()) {
        return;
    }
    // The library's retry waits let events through: the device stays this click's until the serials
    // are read, as for a refresh.
    Refreshing = true;
    std::string query;
    if (MakerDriveCount > 0) {
        for (std::size_t i = 0; i < Drives.size(); ++i) {
            if (!IsMakerDrive(Drives[i])) {
                continue;
            }
            std::string serial;
            GetDriveSerial(static_cast<int>(i), serial);
            serial = Trim(serial);
            if (serial.empty()) {
                continue;
            }
            query += (query.empty() ? "sn=" : "&sn=") + resources::EncodeQueryValue(serial);
        }
    }
    Refreshing = false;
    RunPendingWork();
    // Through the layer's shell open: the address goes to the browser as one argument, never through a
    // command line.
    platform::OpenOrShowAddress(
        RegistrationPage + query,
        "The registration page could not be opened in a browser. Open this address yourself:", "Quorvane");
}
