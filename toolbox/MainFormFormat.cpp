// The secure format page: an ATA security erase of the selected drive of the maker's on a worker thread,
// after the drive's security is no longer frozen and the user has agreed.
#include <QComboBox>
#include <QLabel>

#include "disk/discovery/DriveRules.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/MainForm.h"
#include "toolbox/TextFit.h"
#include "toolbox/VclColour.h"

namespace {

constexpr std::uint32_t kGrey = 0x808080;

} // namespace

bool TfrmMainForm::ReidentifySelectedDrive() {
    const int index = cboDrives->currentIndex();
    if (index < 0 || index >= static_cast<int>(Drives.size())) {
        return false;
    }
    SelectedDrive = &Drives[static_cast<std::size_t>(index)];
    _HARD_DRIVE& drive = *SelectedDrive;
    const TRANSPORT_FLAGS flags = TransportFlagsOf(drive, BusTextMatch::Exact);
    // The library's retry waits let events through: the device stays this read's until it ends, as for
    // a refresh.
    Refreshing = true;
    const std::uint8_t result = Device->Identify(
        drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut,
        static_cast<int>(drive.CommandPortBase & 0xFFFFFFFF),
        static_cast<int>(drive.ControlPortBase & 0xFFFFFFFF), drive.Master, 60, 0, flags.ViaCmdIde, 0,
        &drive.ScsiAddressRaw, 0, drive.OsType, flags.ViaSat, flags.ViaLsi, 0, 0, &drive.IdentifyData);
    Refreshing = false;
    RunPendingWork();
    return result == ResultPass && drive.IdentifyData.Valid == 1;
}

void TfrmMainForm::lbFormatClick() {
    const int index = cboDrives->currentIndex();
    if (index < 0 || index >= static_cast<int>(Drives.size()) || Device == nullptr || Busy() || Scanning) {
        return;
    }
    SavedItemIndex = index;
    SelectedDrive = &Drives[static_cast<std::size_t>(index)];
    // The questions let events through: a rescan meanwhile may have replaced the list, and then the
    // answer no longer speaks of the drive at hand.
    const std::string path = SelectedDrive->DevicePath;
    const std::string text = SelectedDrive->ComboText;
    const auto stillTheDrive = [&] {
        const int now = cboDrives->currentIndex();
        if (now != SavedItemIndex || now < 0 || now >= static_cast<int>(Drives.size()) || Busy() ||
            Scanning) {
            return false;
        }
        SelectedDrive = &Drives[static_cast<std::size_t>(now)];
        return SelectedDrive->DevicePath == path && SelectedDrive->ComboText == text;
    };

    while (SelectedDrive->IdentifyData.SecurityFrozen == 1) {
        if (!ShowMessageDialog(Text(42), 42, 2, Text(14), Text(51)) || !stillTheDrive() ||
            !ReidentifySelectedDrive()) {
            return;
        }
    }
    if (!ShowMessageDialog(Text(15), 15, 2, "", "") || !stillTheDrive()) {
        return;
    }

    const TRANSPORT_FLAGS flags = TransportFlagsOf(*SelectedDrive, BusTextMatch::Exact);
    EraseResult = 0;
    cboDrives->setEnabled(false);
    cboDrives->clear();
    ShowDriveBoxBanner("SECURE FORMAT ...");
    BusyState = 3;
    SetBusyUI(true);

    EraseParam = _SECURE_ERASE_PARAM{Device,
                                     SelectedDrive,
                                     static_cast<std::uint8_t>(flags.ViaCmdIde),
                                     0,
                                     static_cast<std::uint8_t>(flags.ViaSat),
                                     static_cast<std::uint8_t>(flags.ViaLsi),
                                     &EraseResult,
                                     ErasePassword};
    Formatting = true;
    EraseThread = new SecureEraseThread(&EraseParam, [this] { SecureFormatTerminate(); });
    // The record holds the password only as long as the thread needs it to start.
    EraseParam.Password.clear();

    lbFormat->hide();
    textfit::SetOwnColour(lbFormatW, VclColour(kGrey));
    lbClose->hide();
}

void TfrmMainForm::SecureFormatTerminate() {
    EraseThread = nullptr; // it deletes itself after this handler
    // The erase changed the drive: the list is read from the drives again, not rebuilt from the records.
    ScanDrives();
    if (SavedItemIndex < cboDrives->count()) {
        cboDrives->setCurrentIndex(SavedItemIndex);
    }
    if (EraseResult == ResultPass) {
        ShowMessageDialog(Text(16), 16, 1, "", "");
    } else {
        ShowMessageDialog(Text(17), 17, 3, "", "");
    }
    Formatting = false;
    BusyState = 0;
    SetBusyUI(false);
    if (closeHeld_) {
        closeHeld_ = false;
        close();
    }
}
