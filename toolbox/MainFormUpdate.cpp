// The update check: the selected drive's firmware name goes to the maker's server, whose reply may offer
// a newer download; the file lands in the download folder beside the program, which then opens.
#include <QAction>
#include <QComboBox>

#include <filesystem>
#include <system_error>

#include "platform/Framework.h"
#include "platform/Shell.h"
#include "resources/MakerHosts.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/MainForm.h"
#include "toolbox/UpdateOffer.h"
#include "toolbox/WebCopy.h"
#include "toolbox/WebPost.h"

namespace {

constexpr const char* kCompareAction = "/file_compare.asp?FWNAME=";
constexpr int kTimeout = 60;

} // namespace

void TfrmMainForm::CreateWebComponents() {
    WebPost1 = new TWebPost(this);
    WebPost1->setObjectName(QStringLiteral("WebPost1"));
    WebCopy1 = new TWebCopy(this);
    WebCopy1->setObjectName(QStringLiteral("WebCopy1"));
    connect(WebCopy1, &TWebCopy::CopyCancel, this, &TfrmMainForm::WebCopy1CopyCancel);
    connect(WebCopy1, &TWebCopy::CopyDone, this, &TfrmMainForm::WebCopy1CopyDone);
    connect(lbUpdate, &ClickLabel::clicked, this, &TfrmMainForm::lbUpdateClick);
    connect(FWUpdate1, &QAction::triggered, this, &TfrmMainForm::FWUpdate1Click);
    connect(lbRegister, &ClickLabel::clicked, this, &TfrmMainForm::lbRegisterClick);
}

void TfrmMainForm::lbUpdateClick() {
    // The label is hidden while another operation runs; a click that an earlier wait let through waits
    // for nothing and is dropped.
    if (Busy()) {
        return;
    }
    BusyState = 4;
    SetBusyUI(true);
    CheckForUpdate();
}

void TfrmMainForm::FWUpdate1Click() {
    if (MakerDriveCount <= 0) {
        StartHalvorin();
        return;
    }
    // The check uses the form's disk device and drive list, so it runs only when no other operation has
    // them, and holds them like the tab's check does. One check of the selected drive answers for all.
    if (Busy()) {
        return;
    }
    BusyState = 4;
    SetBusyUI(true);
    CheckForUpdate();
}

std::string TfrmMainForm::GetSelectedFirmwareName() {
    const int index = cboDrives->currentIndex();
    if (Device == nullptr || index < 0 || index >= static_cast<int>(Drives.size())) {
        return {};
    }
    SelectedDrive = &Drives[static_cast<std::size_t>(index)];
    _HARD_DRIVE& drive = *SelectedDrive;
    if (!IsMakerDrive(drive)) {
        return {};
    }
    const TRANSPORT_FLAGS flags = TransportFlagsOf(drive, BusTextMatch::Exact);
    std::string name;
    if (Device->GetVUFirmware(drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut,
                              static_cast<int>(drive.CommandPortBase & 0xFFFFFFFF),
                              static_cast<int>(drive.ControlPortBase & 0xFFFFFFFF), drive.Master, kTimeout, 0,
                              flags.ViaCmdIde, 0, &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat,
                              flags.ViaLsi, name) != 1) {
        return {};
    }
    return name;
}

void TfrmMainForm::CheckForUpdate() {
    WebPost1->Server = resources::MakerHost();
    WebPost1->Action = kCompareAction + resources::EncodeQueryValue(GetSelectedFirmwareName());
    if (!WebPost1->Execute()) {
        ShowMessageDialog(Text(45), 45, 1, "", "");
        EndUpdateCheck();
        return;
    }
    _PROGRAM_UPDATE_INFO_ info = DecodeUpdateReply(WebPost1->Reply());
    info.Cleared.clear();

    std::string ownVersion;
    GetFileVersionText(ownVersion);
    if (!IsUpdateOffer(info, ownVersion, resources::MakerHost())) {
        ShowMessageDialog(Text(44), 44, 1, "", "");
        EndUpdateCheck();
        return;
    }
    if (!ShowMessageDialog(Text(43), 43, 2, "", "")) {
        EndUpdateCheck();
        return;
    }

    const std::string folder = DownloadFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        EndUpdateCheck();
        return;
    }
    WebCopy1->Items.clear();
    WebCopy1->Items.push_back({info.DownloadUrl, folder, info.NewVersion + ".rar"});
    WebCopy1->Tag = 0;
    WebCopy1->ThreadExecute();
}

std::string TfrmMainForm::ExtractTagValue(const std::string& text, const std::string& start,
                                          const std::string& end) {
    return ::ExtractTagValue(text, start, end);
}

void TfrmMainForm::WebCopy1CopyCancel() {
    WebCopy1->Tag = 1;
}

void TfrmMainForm::WebCopy1CopyDone() {
    if (WebCopy1->Tag == 1) {
        ShowMessageDialog(Text(51), 51, 1, "", "");
    } else if (WebCopy1->Completed()) {
        platform::OpenOrShowAddress(
            DownloadFolder(),
            "The download is complete, but its folder could not be opened. It is here:", "Quorvane");
    }
    // A failed download was reported by the component; there is nothing to open.
    EndUpdateCheck();
}

std::string TfrmMainForm::DownloadFolder() {
    const std::string folder = platform::ExecutableFolder();
    return folder.ends_with('/') ? folder + "download" : folder + "/download";
}

void TfrmMainForm::EndUpdateCheck() {
    BusyState = 0;
    SetBusyUI(false);
}
