// The main form itself: construction, its events, device changes, the drive list and the busy state.
#include "toolbox/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

#include "platform/DeviceNotifications.h"
#include "platform/Framework.h"
#include "resources/art/Layout.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/DiskAccessThread.h"
#include "toolbox/NComboBox.h"
#include "toolbox/Pictures.h"
#include "toolbox/TerminationSignals.h"
#include "toolbox/TextFit.h"

TfrmMainForm* frmMainForm = nullptr;

namespace {

namespace layout = artwork::layout;

// Held around every device-change rescan.
CRITICAL_SECTION RescanLock{};

// A device change handed from the machine's broadcast to the form's own thread, with its own copy of
// the broadcast.
class DeviceChangeEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    DeviceChangeEvent(UINT message, WPARAM wParam, const DEV_BROADCAST_VOLUME* volume)
        : QEvent(Kind()), Message(message), WParam(wParam), HasVolume(volume != nullptr) {
        if (volume != nullptr) {
            Volume = *volume;
        }
    }
    UINT Message;
    WPARAM WParam;
    bool HasVolume;
    DEV_BROADCAST_VOLUME Volume{};
};

constexpr QColor kGrey(128, 128, 128);
constexpr QColor kWhite(255, 255, 255);

void SetFontColour(QLabel* label, const QColor& colour) {
    textfit::SetOwnColour(label, colour);
}

} // namespace

std::string DriveBoxText(const _HARD_DRIVE& drive) {
    std::string letters;
    for (const std::string& root : drive.DriveLetters) {
        letters += root.substr(0, 2);
    }
    const auto blank = [](unsigned char c) { return c <= ' '; };
    letters.erase(letters.begin(), std::find_if_not(letters.begin(), letters.end(), blank));
    letters.erase(std::find_if_not(letters.rbegin(), letters.rend(), blank).base(), letters.end());
    std::string text = drive.ComboText;
    if (!letters.empty()) {
        text += " [" + letters + "]";
    }
    return text;
}

TfrmMainForm::TfrmMainForm(QWidget* owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TfrmMainForm"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setWindowIcon(artwork::ApplicationIcon());
    CreateComponents();

    InitializeCriticalSection(&RescanLock);
    InitializeCriticalSection(&DumpSection);
    InitializeCriticalSection(&SharedStateSection);

    std::string version;
    GetFileVersionText(version);
    lbVersion->setText(QString::fromStdString("v" + version));

    // The language comes first, so that even the no-disk message speaks it.
    SelectLanguage(GetUserDefaultLangID());

    Enumerator = new DiskEnumerator();
    const int n = ScanDrives();
    if (n >= 1) {
        if (MakerDriveCount < 1) {
            StartHalvorin();
        }
        cboDrives->setCurrentIndex(0);
    } else {
        ShowMessageDialog(Text(33), 33, 1, "", "");
        ApplicationTerminate();
    }

    Device = new DiskDevice("");
    RegisterDeviceChanges();
    QCoreApplication::processEvents();
    ApplyLanguageTexts();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        RzTrayIcon1->show();
    }

    FormCreate();

    // Only a form that is whole hears them. Being a child, the object gives the signals back only after
    // the destructor has waited for the workers.
    const auto* termination = new TerminationSignals(this);
    connect(termination, &TerminationSignals::Received, this, [this] { TerminationSignal(); });
}

TfrmMainForm::~TfrmMainForm() {
    // A focused action reports losing the focus to its form: that must not reach a form half destroyed.
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
    // The workers use the form's device and drive list: they end before either goes.
    StopScanThread();
    delete EraseThread; // waits for the erase's end
    EraseThread = nullptr;
    UnregisterDeviceChanges();
    FormDestroy();
    delete DriveBox;
    DriveBox = nullptr;
    delete Device;
    Device = nullptr;
    if (frmMainForm == this) {
        frmMainForm = nullptr;
    }
}

void TfrmMainForm::FormCreate() {
    Created = true;
    setFixedSize(layout::kWindow);
    setMask(artwork::WindowMask());
    cboDrivesChange();
    DriveBox = new TNComboBox(cboDrives, Image5, Image6, Image7);
    DriveBox->TakeOver();
    CurrentTab = 1;
    FreeGauge.Current = 0;
    HealthGauge.Current = 0;
    BusyState = 0;
    AdvScrollBox1->verticalScrollBar()->setValue(0);

    std::string value;
    ReadAutoStartValue(value);
    SetImageIndex(pmCancel, value.empty() ? -1 : 1);
    StartMinimised = !value.empty();
    tmrLife->start();
}

void TfrmMainForm::FormActivate() {
    ShowTab(1);
    Starting = false;
    // Only the activation that opens the toolbox sends it to the tray: once the user has brought it
    // back, it stays.
    const bool first = !activatedOnce_;
    activatedOnce_ = true;
    if (StartMinimised && first) {
        QTimer::singleShot(0, this, &TfrmMainForm::MinimizeApp);
    }
    if (LanguageBase == 48000) {
        ShowPictureTexts();
    }
}

void TfrmMainForm::FormDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    DeleteCriticalSection(&RescanLock);
    DeleteCriticalSection(&DumpSection);
    DeleteCriticalSection(&SharedStateSection);
    delete Enumerator;
    Enumerator = nullptr;
}

void TfrmMainForm::GetFileVersionText(std::string& out) {
    out.clear();
    char path[4096] = {};
    if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) {
        return;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) {
        return;
    }
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoA(path, handle, size, block.data())) {
        return;
    }
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return;
    }
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    out = std::to_string(info->dwFileVersionMS >> 16) + "." + std::to_string(info->dwFileVersionMS & 0xFFFF) +
          "." + std::to_string(info->dwFileVersionLS >> 16);
}

void TfrmMainForm::ShowDriveBoxBanner(const std::string& text) {
    cboDrives->setPlaceholderText(QString::fromStdString(text));
    cboDrives->repaint();
}

int TfrmMainForm::ScanDrives() {
    if (Scanning) {
        return 0;
    }
    Scanning = true;
    cboDrives->setEnabled(false);
    cboDrives->clear();
    ShowDriveBoxBanner("SCAN DEVICES ...");

    if (Enumerator != nullptr) {
        Enumerator->ClearFirmwareFilter();
        Enumerator->Enumerate(Drives);
    }
    // Whatever pointed into the old list is gone with it.
    SelectedDrive = nullptr;

    cboDrives->clear();
    MakerDriveCount = 0;
    for (const _HARD_DRIVE& drive : Drives) {
        if (IsMakerDrive(drive)) {
            ++MakerDriveCount;
        }
        cboDrives->addItem(QString::fromStdString(DriveBoxText(drive)));
    }
    cboDrives->setCurrentIndex(-1);
    ShowDriveBoxBanner("");
    cboDrives->setEnabled(true);
    Scanning = false;
    return static_cast<int>(Drives.size());
}

void TfrmMainForm::cboDrivesChange() {
    const int index = cboDrives->currentIndex();
    if (Device == nullptr || index < 0 || index >= static_cast<int>(Drives.size())) {
        return;
    }
    SetBusyUI(!IsMakerDrive(Drives[static_cast<std::size_t>(index)]));
    RefreshDriveStatus();
    if (CurrentTab == 7) {
        FillSmartGrid();
    }
}

void TfrmMainForm::SetBusyUI(bool busy) {
    // The tray's update check would use the device a worker holds; an erase is never cut short.
    FWUpdate1->setEnabled(BusyState == 0);
    CloseQuorvane1->setEnabled(BusyState != 3);
    if (!busy) {
        lbClose->show();
        cboDrives->setEnabled(true);
        for (ClickLabel* action : {lbUpdate, lbFormat, lbScan}) {
            action->show();
        }
        for (QLabel* text : {lbUpdateW, lbFormatW, lbScanW}) {
            SetFontColour(text, kWhite);
        }
        RunPendingWork();
        // An operation that ends (a check from the tray runs with any drive selected, and a format reads
        // the list anew) leaves the actions to the maker's drives only, as a selection would.
        const int index = cboDrives->currentIndex();
        if (BusyState == 0 && (index < 0 || index >= static_cast<int>(Drives.size()) ||
                               !IsMakerDrive(Drives[static_cast<std::size_t>(index)]))) {
            SetBusyUI(true);
        }
        return;
    }
    if (BusyState != 0) {
        lbClose->hide();
        cboDrives->setEnabled(false);
    }
    lbUpdate->hide();
    lbFormat->hide();
    SetFontColour(lbUpdateW, kGrey);
    SetFontColour(lbFormatW, kGrey);
    // A running scan keeps its own label, so that it can be stopped.
    if (BusyState != 1 && BusyState != 2) {
        lbScan->hide();
        SetFontColour(lbScanW, kGrey);
    }
}

void TfrmMainForm::Button1Click() {
    RestoreApp();
}

// ---------------------------------------------------------------------------------------------
// Device changes
// ---------------------------------------------------------------------------------------------

void TfrmMainForm::RegisterDeviceChanges() {
    // The machine broadcasts on whichever thread changed it; the form handles the change on its own.
    QPointer<TfrmMainForm> form(this);
    deviceNotification_ =
        platform::RegisterDeviceChangeCallback([form](UINT message, WPARAM wParam, LPARAM lParam) {
            if (form.isNull()) {
                return;
            }
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            const DEV_BROADCAST_VOLUME* volume = nullptr;
            if (header != nullptr && header->dbch_devicetype == DBT_DEVTYP_VOLUME &&
                header->dbch_size >= sizeof(DEV_BROADCAST_VOLUME)) {
                volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
            }
            QCoreApplication::postEvent(form.data(), new DeviceChangeEvent(message, wParam, volume));
        });
}

void TfrmMainForm::UnregisterDeviceChanges() {
    if (deviceNotification_ != 0) {
        platform::UnregisterDeviceChangeCallback(deviceNotification_);
        deviceNotification_ = 0;
    }
}

void TfrmMainForm::FormWndProc(TMessage& message) {
    if (message.Msg != WM_DEVICECHANGE || Scanning || Starting) {
        return;
    }
    if (DebounceArmed == 0) {
        DeviceChangeTimer.Start(true);
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(message.LParam);
    const bool volume = header != nullptr && header->dbch_devicetype == DBT_DEVTYP_VOLUME;
    bool rescan = false;
    if (message.WParam == DBT_DEVICEARRIVAL || message.WParam == DBT_DEVICEREMOVECOMPLETE) {
        rescan = volume;
    } else if (message.WParam == DBT_DEVNODES_CHANGED) {
        // Node changes would rescan only after a quiet half second with the debounce armed; nothing
        // arms it, so volumes alone decide.
        if (DebounceArmed != 0 && DeviceChangeTimer.GetElapsedSeconds() > 0.5) {
            DebounceArmed = 0;
            rescan = true;
        }
    }
    if (!rescan) {
        return;
    }
    // The drive list and the device belong to a running operation (or to a refresh waiting on the
    // drive): the rescan follows when they are free.
    if (Busy()) {
        RescanPending = true;
        return;
    }
    Rescan();
}

bool TfrmMainForm::Busy() const {
    return BusyState != 0 || Refreshing;
}

void TfrmMainForm::Rescan() {
    RescanPending = false;
    EnterCriticalSection(&RescanLock);
    try {
        const int n = ScanDrives();
        if (n > 0 && Created) {
            cboDrives->setCurrentIndex(0);
            cboDrivesChange();
        }
        if (n == 0) {
            ShowMessageDialog(Text(33), 33, 1, "", "");
            ApplicationTerminate();
        }
    } catch (...) {
    }
    LeaveCriticalSection(&RescanLock);
}

// Runs, once the form is free, what had to wait: a rescan (which refreshes the view itself), else a
// refresh and a fill of the SMART grid.
void TfrmMainForm::RunPendingWork() {
    if (!RescanPending && !RefreshPending && !SmartPending) {
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (Busy() || Scanning) {
            return;
        }
        const bool smart = SmartPending && CurrentTab == 7;
        RefreshPending = RescanPending ? false : RefreshPending;
        SmartPending = false;
        if (RescanPending) {
            Rescan();
            return;
        }
        if (RefreshPending) {
            RefreshPending = false;
            RefreshDriveStatus();
        }
        if (smart) {
            FillSmartGrid();
        }
    });
}

void TfrmMainForm::StartHalvorin() {
    // By its full path beside the toolbox: never a program that happens to lie in the current folder.
    const std::string program = platform::ExecutableFolder() + "/Halvorin";
    ShellExecuteA(nullptr, "open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TfrmMainForm::ApplicationTerminate() {
    terminateRequested_ = true;
    emit ApplicationEnding();
}

// ---------------------------------------------------------------------------------------------
// Qt events
// ---------------------------------------------------------------------------------------------

bool TfrmMainForm::event(QEvent* event) {
    if (event->type() == DeviceChangeEvent::Kind()) {
        auto* change = static_cast<DeviceChangeEvent*>(event);
        TMessage message;
        message.Msg = change->Message;
        message.WParam = change->WParam;
        message.LParam = change->HasVolume ? reinterpret_cast<LPARAM>(&change->Volume) : 0;
        FormWndProc(message);
        return true;
    }
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
    }
    return QWidget::event(event);
}

// A window system without window activation (or one that keeps a new window from the focus) still
// activates the form once, when it first shows.
void TfrmMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!activatedOnce_) {
        FormActivate();
    }
}

void TfrmMainForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    p.drawPixmap(0, 0, toolbox::CachedPicture(artwork::Id::WindowBackground, ratio));
    p.drawPixmap(layout::kMinimise.topLeft(), toolbox::CachedPicture(artwork::Id::MinimiseMark, ratio));
    p.drawPixmap(layout::kClose.topLeft(), toolbox::CachedPicture(artwork::Id::CloseMark, ratio));
}

// The window has no frame: its title strip moves it.
void TfrmMainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !layout::kTitleBar.contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfrmMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TfrmMainForm::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TfrmMainForm::StopScanThread() {
    if (ScanThread == nullptr) {
        return;
    }
    DiskAccess* thread = ScanThread;
    ScanThread = nullptr;
    tmrScan->stop();
    thread->StopAndWait();
    delete thread;
}

void TfrmMainForm::TerminationSignal() {
    // An erase cut short could leave the drive locked with the erase password; more signals meanwhile
    // (Ctrl-C pressed again) change nothing.
    if (BusyState == 3 || EraseThread != nullptr) {
        closeHeld_ = true;
        return;
    }
    close();
}

void TfrmMainForm::closeEvent(QCloseEvent* event) {
    // An interrupted erase could leave the drive locked with the erase password: the window stays until
    // the erase has ended.
    if (BusyState == 3 || EraseThread != nullptr) {
        event->ignore();
        return;
    }
    StopScanThread();
    RzTrayIcon1->hide();
    QWidget::closeEvent(event);
    emit ApplicationEnding();
}
