// The diagnostic scan page: a random read test of the raw drive and, when it passes, a random write test
// in a test file on the drive's first volume, each half one run of the DiskAccess thread, with a gauge
// and a result label per half. One click starts the scan, a second one stops it.
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <string>
#include <string_view>

#include "toolbox/CircularProgress.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/DiskAccessThread.h"
#include "toolbox/MainForm.h"
#include "toolbox/TextFit.h"
#include "toolbox/VclColour.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGrey = 0x808080;

void SetFontColour(QLabel* label, std::uint32_t colour) {
    // The colour goes beside the size the text may have been fitted to.
    textfit::SetOwnColour(label, VclColour(colour));
}

void SetLabel(QLabel* label, std::uint32_t colour, const std::string& text) {
    SetFontColour(label, colour);
    label->setText(QString::fromStdString(text));
    label->adjustSize();
}

// The path of the file the run refused, as the library named it; empty when it refused none.
std::string RefusedTestFile(const MessageList& lines) {
    const std::string_view start(DiskDevice::ForeignTestFileLine);
    for (const _MESSAGE_REPLY& line : lines) {
        if (line.Text.size() > start.size() && line.Text.starts_with(start)) {
            return line.Text.substr(start.size());
        }
    }
    return {};
}

} // namespace

void TfrmMainForm::CentreUnderGauge(QLabel* label, const QWidget* gauge) {
    label->move(gauge->x() + (gauge->width() - label->width()) / 2, label->y());
}

void TfrmMainForm::SetScanGaugeColours(CircularProgress* gauge, bool passed) {
    if (passed) {
        gauge->SetColours({VclColour(kGreen), VclColour(kGreen), VclColour(kGreen), VclColour(kGreen)});
    } else {
        gauge->SetColours(
            {VclColour(0xFFFF00), VclColour(0x363636), VclColour(0x00FF00), VclColour(0x800000)});
    }
}

void TfrmMainForm::ShowScanResult(QLabel* label, CircularProgress* gauge, std::uint8_t result) {
    if (result == ResultPass) {
        SetLabel(label, kGreen, "PASS");
        gauge->SetPosition(100);
        SetScanGaugeColours(gauge, true);
    } else {
        SetLabel(label, kRed, ErrorMessageTable[result < ErrorMessageCount ? result : ResultFail].Message);
    }
    CentreUnderGauge(label, gauge);
}

// A file left behind (a scan killed before it could clean up, or the user's own) is never the scan's to
// delete; only the user can clear the way for the next write half.
void TfrmMainForm::ShowTestFileNote() {
    const std::string path = RefusedTestFile(Reply.MessageList);
    if (Reply.TestResult == ResultPass || path.empty()) {
        return;
    }
    lbScanNote->setText(QString::fromStdString(
        "A file named " + path +
        " already exists, so the write test did not run; the scan leaves that "
        "file as it is. It may be left over from an interrupted scan: you may delete it, then scan again."));
    textfit::FitWrapped(lbScanNote);
    lbScanNote->show();
}

void TfrmMainForm::lbScanClick() {
    if (lbScan->property("Tag").toInt() == 1) {
        // Only the device's stop request: the thread's own end drives the rest.
        ScanStopped = true;
        if (ScanThread != nullptr) {
            ScanThread->Stop();
        }
        SetFontColour(lbScanW, kGrey);
        lbScan->hide();
        tmrScan->stop();
        return;
    }
    const int index = cboDrives->currentIndex();
    // The form's device and drive list must be free: a refresh or rescan may be waiting in the library.
    if (index < 0 || index >= static_cast<int>(Drives.size()) || Device == nullptr || Busy() || Scanning) {
        return;
    }
    lbScan->setProperty("Tag", 1);
    lbScanW->setText(QString::fromStdString(Text(51)));
    ArrangeScanLabel();
    for (CircularProgress* gauge : {pgRead, pgWrite}) {
        gauge->SetPosition(0);
        SetScanGaugeColours(gauge, false);
    }
    lbScanNote->hide();
    ScanTicks = 0;
    ScanStopped = false;
    BusyState = 1;
    SetBusyUI(true);

    StartReadScan();
    pgRead->setEnabled(true);
    tmrScan->start();
    SetLabel(lbRRet, kWhite, "SCANNING");
    CentreUnderGauge(lbRRet, pgRead);
    SetLabel(lbWRet, kWhite, "WAITING");
    CentreUnderGauge(lbWRet, pgWrite);
}

void TfrmMainForm::tmrScanTimer() {
    if (ScanTicks++ != 2) {
        return;
    }
    CircularProgress* gauge = BusyState == 1 ? pgRead : (BusyState == 2 ? pgWrite : nullptr);
    if (gauge != nullptr) {
        gauge->SetPosition(static_cast<int>(Reply.ProgressPercent));
    }
    ScanTicks = 0;
}

void TfrmMainForm::StartReadScan() {
    StartScanHalf(ReadScanParams(&DumpSection, &SharedStateSection), &TfrmMainForm::ReadScanDone);
}

void TfrmMainForm::StartWriteScan() {
    tmrScan->start();
    StartScanHalf(WriteScanParams(&DumpSection, &SharedStateSection), &TfrmMainForm::WriteScanDone);
}

void TfrmMainForm::StartScanHalf(PARAM_LIST params, void (TfrmMainForm::*done)()) {
    SelectedDrive = &Drives[static_cast<std::size_t>(cboDrives->currentIndex())];
    ResetReply(Reply);
    Params = std::move(params);
    Reply.TestResult = 0;
    Reply.OnDoneObject = this;
    Reply.OnDone = done;
    ScanThread = new DiskAccess(SelectedDrive, Device, &Params, &Reply);
}

void TfrmMainForm::ReadScanDone() {
    ScanThread = nullptr; // the thread deletes itself after this handler
    tmrScan->stop();
    pgRead->setEnabled(false);
    const std::uint8_t result = Reply.TestResult;
    ShowScanResult(lbRRet, pgRead, result);
    if (result == ResultPass && !ScanStopped) {
        BusyState = 2;
        SetLabel(lbWRet, kWhite, "SCANNING");
        CentreUnderGauge(lbWRet, pgWrite);
        StartWriteScan();
        pgWrite->setEnabled(true);
        tmrScan->start();
        return;
    }
    if (result == ResultPass) {
        // The stop came after the read test had left its loop: the scan ends here, cancelled.
        SetLabel(lbWRet, kRed, ErrorMessageTable[ResultUserCancel].Message);
    } else {
        SetLabel(lbWRet, kWhite, "STOP");
    }
    CentreUnderGauge(lbWRet, pgWrite);
    EndScan();
}

void TfrmMainForm::WriteScanDone() {
    ScanThread = nullptr;
    tmrScan->stop();
    pgWrite->setEnabled(false);
    ShowScanResult(lbWRet, pgWrite, Reply.TestResult);
    ShowTestFileNote();
    EndScan();
}

void TfrmMainForm::EndScan() {
    // A stop that came after the test had ended is not left for the device's next command.
    Device->StopRequested = 0;
    BusyState = 0;
    ScanStopped = false;
    lbScan->setProperty("Tag", 0);
    SetFontColour(lbScanW, kWhite);
    lbScanW->setText(QString::fromStdString(Text(49)));
    ArrangeScanLabel();
    lbScan->show();
    SetBusyUI(false);
}
