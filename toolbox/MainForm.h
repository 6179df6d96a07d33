// The toolbox's working window: a borderless, skinned form with the drive box on top, seven tab pages and
// seven tab buttons, living in the tray. It owns the drive list of the last scan, the form's disk device,
// the test blocks of the diagnostic scan and the busy state that keeps long operations apart.
//
// Later operations (secure format, update check, registration page, diagnostic scan) hook in here: they
// read Drives and the box's item index, set BusyState and call SetBusyUI around their work, speak
// through ShowMessageDialog with the texts of Text(n), and use Device only while BusyState says it is
// theirs. Device changes and the periodic refresh wait while BusyState is not 0.
#pragma once

#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "disk/HardDrive.h"
#include "disk/Message.h"
#include "disk/decode/SecurityBlock.h"
#include "disk/device/DiskDevice.h"
#include "disk/device/HiTimer.h"
#include "disk/discovery/DiskEnumerator.h"
#include "disk/discovery/DriveRules.h"
#include "platform/win32.h"
#include "toolbox/ErasePasswordSetting.h"
#include "toolbox/SecureEraseThread.h"
#include "toolbox/SurfaceTestBlocks.h"

class CircularProgress;
class ClickLabel;
class DiskAccess;
class GlowButton;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QTimer;
class StringGrid;
class TArabMsg;
class TNComboBox;
class TWebCopy;
class TWebPost;

// A window message as the form's window procedure sees it.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
};

// One needle's animation: it moves by Step towards Target.
struct GAUGE_STATE {
    double Current = 0.0;
    double Step = 0.0;
    double Target = 0.0;
};

// Where a needle is drawn on its 172 x 172 picture.
struct NEEDLE_GEOMETRY {
    QPointF Tip;
    QPointF Base1;
    QPointF Base2;
    QPointF Centre;
};
NEEDLE_GEOMETRY NeedleGeometry(int value, int width, int height);

// The SMART grid's column widths before a language's headers widen them.
inline constexpr int kSmartColumnWidths[5] = {42, 232, 78, 70, 69};

// The drive box's line of a drive: its list text and, when it has volumes, their letters in brackets.
std::string DriveBoxText(const _HARD_DRIVE& drive);

class TfrmMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMainForm(QWidget* owner = nullptr);
    ~TfrmMainForm() override;

    // Start-up and single instance
    void Button1Click();
    // The constructor asked the application to end (no disk found): the window is not to be shown.
    bool TerminateRequested() const { return terminateRequested_; }
    // A signal asked the program to end: it closes as closing the window does, except that a secure
    // format runs to its end (the erase and its password clean-up) and is reported first.
    void TerminationSignal();

    // Main form, device changes, drive list and busy state
    void FormWndProc(TMessage& message);
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    void GetFileVersionText(std::string& out);
    int ScanDrives();
    void cboDrivesChange();
    void SetBusyUI(bool busy);
    // Shows a banner in the empty drive box while its list is rebuilt ("SCAN DEVICES ...").
    void ShowDriveBoxBanner(const std::string& text);
    // Starts the drive check program beside the toolbox, without waiting; nothing happens when it is
    // not there.
    void StartHalvorin();

    // Texts, languages and message dialogs
    void SelectLanguage(LANGID id);
    void ApplyLanguageTexts();
    void ArrangeLanguageLayout();
    // The scan action's text on its face: on one line when it fits, else wrapped at the largest size
    // that fits the face. Applied whenever the text changes.
    void ArrangeScanLabel();
    void ShowPictureTexts();
    bool ShowMessageDialog(const std::string& text, int id, int kind, const std::string& firstButton,
                           const std::string& secondButton);
    // Text n of the selected language block.
    std::string Text(int n) const;

    // Drive status view
    void RefreshDriveStatus();
    void DrawGaugeNeedle(QLabel* image, int value);
    void ShowFreeSpaceDigits(int value);
    void ShowHealthDigits(int value);
    void ShowCapacityDigits(int value);
    void ShowSataSpeedDigits(double value);
    void ShowPowerOnHoursDigits(int value);
    void tmrFreeTimer();
    void tmrARSTimer();
    void tmrLifeTimer();

    // SMART details grid
    void FillSmartGrid();
    void StringGrid1DrawCell(QPainter& painter, int column, int row, const QRect& rect);
    void StringGrid1Click();
    // Columns 2 to 4 widen to their header text plus 70 for the languages with long headers, or when the
    // header does not fit; all five then share the grid's width, so that none lies behind a scroll bar.
    void FitGridColumns();

    // Window chrome
    void lbCloseClick();
    void lbMiniClick();
    void lbCloseMouseEnter();
    void lbCloseMouseLeave();
    void lbMiniMouseEnter();
    void lbMiniMouseLeave();
    void lbFormatMouseEnter();
    void lbFormatMouseLeave();
    void lbUpdateMouseEnter();
    void lbUpdateMouseLeave();
    void lbRegisterMouseEnter();
    void lbRegisterMouseLeave();
    void lbScanMouseEnter();
    void lbScanMouseLeave();
    void btnTab1Click(QObject* sender);
    void ShowTab(int n);

    // Update check and download
    void lbUpdateClick();
    void FWUpdate1Click();
    std::string GetSelectedFirmwareName();
    void CheckForUpdate();
    static std::string ExtractTagValue(const std::string& text, const std::string& start,
                                       const std::string& end);
    void WebCopy1CopyCancel();
    void WebCopy1CopyDone();
    // The folder beside the program that downloads go to and that opens when one is complete.
    static std::string DownloadFolder();

    // Registration page
    void lbRegisterClick();
    void GetDriveSerial(int index, std::string& out);
    // Diagnostic scan
    void lbScanClick();
    void tmrScanTimer();
    void StartReadScan();
    void StartWriteScan();
    void ReadScanDone();
    void WriteScanDone();

    // Secure format
    void lbFormatClick();
    bool ReidentifySelectedDrive();
    void SecureFormatTerminate();

    // Tray menu and auto-start
    void pmCancelClick();
    void CloseQuorvane1Click();
    bool WriteAutoStartValue(const std::string& path);
    bool DeleteAutoStartValue();
    void ReadAutoStartValue(std::string& value);
    // The tray icon's minimise and restore.
    void MinimizeApp();
    void RestoreApp();
    // The image index of a tray menu item: 1 shows the mark, -1 none.
    static int ImageIndex(const QAction* item);
    static void SetImageIndex(QAction* item, int index);

    // ---------------------------------------------------------------------------------------------
    // State
    // ---------------------------------------------------------------------------------------------
    DiskEnumerator* Enumerator = nullptr;
    DiskDevice* Device = nullptr;
    std::vector<_HARD_DRIVE> Drives;
    _HARD_DRIVE* SelectedDrive = nullptr;
    std::vector<_MESSAGE_REPLY> Messages;
    std::vector<_SMART_ATTRIBUTE_DATA> SmartList;
    TNComboBox* DriveBox = nullptr;
    bool Created = false;
    bool Scanning = false;
    bool Starting = true;
    bool Formatting = false;
    int SavedItemIndex = 0;
    _SECURE_ERASE_PARAM EraseParam;
    std::uint8_t EraseResult = 0;
    // The password the secure erase sets and erases with: a setting of the program, never shown.
    std::string ErasePassword = ErasePasswordSetting();
    SecureEraseThread* EraseThread = nullptr;
    int MakerDriveCount = 0;
    HiTimer DeviceChangeTimer;
    int DebounceArmed = 0;
    double SataSpeedGbps = 0.0;
    int CurrentTab = 1;
    std::string RegistrationPage;
    GAUGE_STATE FreeGauge;
    GAUGE_STATE HealthGauge;
    std::uint16_t LanguageBase = 0;
    bool StartMinimised = false;
    // One warning flag per row of the SMART grid, for every attribute the drive reports.
    std::vector<int> SmartWarn;
    PARAM_LIST Params;
    REPLY_LIST Reply;
    DiskAccess* ScanThread = nullptr;
    // A stop was asked for during this scan: a read half that still passes ends the scan there.
    bool ScanStopped = false;
    CRITICAL_SECTION DumpSection{};
    CRITICAL_SECTION SharedStateSection{};
    int ScanTicks = 0;
    int BusyState = 0;
    TArabMsg* PictureMessage = nullptr;
    // A device change or refresh that had to wait: it runs when the form is free again.
    bool RescanPending = false;
    bool Refreshing = false;
    bool RefreshPending = false;
    bool SmartPending = false;

    // ---------------------------------------------------------------------------------------------
    // Components
    // ---------------------------------------------------------------------------------------------
    // Chrome
    ClickLabel* lbClose = nullptr;
    QLabel* imgClose = nullptr;
    ClickLabel* lbMini = nullptr;
    QLabel* imgMini = nullptr;
    QLabel* lbVersion = nullptr;
    QPushButton* Button1 = nullptr;
    QComboBox* cboDrives = nullptr;
    QLabel* Image5 = nullptr;
    QLabel* Image6 = nullptr;
    QLabel* Image7 = nullptr;
    GlowButton *btnTab1 = nullptr, *btnTab2 = nullptr, *btnTab3 = nullptr, *btnTab4 = nullptr,
               *btnTab5 = nullptr, *btnTab6 = nullptr, *btnTab7 = nullptr;
    QWidget *plTab1 = nullptr, *plTab2 = nullptr, *plTab3 = nullptr, *plTab4 = nullptr, *plTab5 = nullptr,
            *plTab6 = nullptr, *plTab7 = nullptr;

    // Tray
    QSystemTrayIcon* RzTrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* pmCancel = nullptr;
    QAction* FWUpdate1 = nullptr;
    QAction* CloseQuorvane1 = nullptr;

    // Drive status page
    QLabel* imgFree = nullptr;
    QLabel* imgARS = nullptr;
    QLabel *imgFree1 = nullptr, *imgFree2 = nullptr, *imgFree3 = nullptr;
    QLabel *imgLife1 = nullptr, *imgLife2 = nullptr, *imgLife3 = nullptr;
    QLabel *imgCap1 = nullptr, *imgCap2 = nullptr, *imgCap3 = nullptr, *imgCap4 = nullptr;
    QLabel* imgSata1 = nullptr;
    QLabel* imgDot = nullptr;
    QLabel* imgSata2 = nullptr;
    QLabel *imgHours1 = nullptr, *imgHours2 = nullptr, *imgHours3 = nullptr, *imgHours4 = nullptr,
           *imgHours5 = nullptr;
    QLabel* imgTemp1 = nullptr;
    QLabel* imgTemp2 = nullptr;
    QLabel* Label2 = nullptr;  // health caption
    QLabel* Label3 = nullptr;  // capacity caption
    QLabel* Label4 = nullptr;  // SATA speed caption
    QLabel* Label6 = nullptr;  // power-on hours caption
    QLabel* Label7 = nullptr;  // free space caption
    QLabel* Label11 = nullptr; // temperature caption
    QTimer* tmrFree = nullptr;
    QTimer* tmrARS = nullptr;
    QTimer* tmrLife = nullptr;

    // Secure format, update, information and registration pages
    QLabel* lbFormatInfo = nullptr;
    ClickLabel* lbFormat = nullptr;
    QLabel* lbFormatW = nullptr;
    QLabel* imgT2h = nullptr;
    QLabel* lbUpdateInfo = nullptr;
    ClickLabel* lbUpdate = nullptr;
    QLabel* lbUpdateW = nullptr;
    QLabel* imgT3h = nullptr;
    QScrollArea* AdvScrollBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lbBackground = nullptr;
    QLabel *lbInfo1 = nullptr, *lbInfo2 = nullptr, *lbInfo3 = nullptr, *lbInfo4 = nullptr, *lbInfo5 = nullptr,
           *lbInfo6 = nullptr;
    QLabel* lbRegister1 = nullptr;
    QLabel* lbRegister2 = nullptr;
    QLabel* lbRegisterInfo = nullptr;
    ClickLabel* lbRegister = nullptr;
    QLabel* lbRegisterW = nullptr;
    QLabel* imgT5h = nullptr;
    QLabel* lbRegister3 = nullptr;

    // Diagnostic scan page
    QLabel* lbDiagnosticInfo = nullptr;
    CircularProgress* pgRead = nullptr;
    CircularProgress* pgWrite = nullptr;
    QLabel* lbRRet = nullptr;
    QLabel* lbWRet = nullptr;
    QLabel* lbRScanW = nullptr;
    QLabel* lbWScanW = nullptr;
    // Below the gauges: a write half that could not run because its test file's name is taken.
    QLabel* lbScanNote = nullptr;
    ClickLabel* lbScan = nullptr;
    QLabel* lbScanW = nullptr;
    QLabel* imgT6h = nullptr;
    QTimer* tmrScan = nullptr;

    // Web components of the update check
    TWebPost* WebPost1 = nullptr;
    TWebCopy* WebCopy1 = nullptr;

    // SMART page
    QLabel* Image12 = nullptr;
    QLabel* lbSmartInfo = nullptr;
    StringGrid* StringGrid1 = nullptr;

signals:
    // The main form closed, or the toolbox has no disk left to show: the application is to end.
    void ApplicationEnding();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The form's components and their places, pictures and events.
    void CreateComponents();
    void CreateChrome();
    void CreateStatusPage(QWidget* page);
    void CreateFormatPage(QWidget* page);
    void CreateUpdatePage(QWidget* page);
    void CreateInfoPage(QWidget* page);
    void CreateRegisterPage(QWidget* page);
    void CreateScanPage(QWidget* page);
    void CreateSmartPage(QWidget* page);
    void CreateDigitPictures();
    void CreatePicturePages();
    void CreateTray();
    void ConnectEvents();
    void CreateWebComponents();
    void EndUpdateCheck();

    void RegisterDeviceChanges();
    void UnregisterDeviceChanges();
    void Rescan();
    bool Busy() const;
    void RunPendingWork();
    void ApplicationTerminate();
    // Centres a result label of the scan under its gauge.
    void CentreUnderGauge(QLabel* label, const QWidget* gauge);
    // Shows a half's result under its gauge: green "PASS" with the gauge full and green, else the red
    // text of the result's row.
    void ShowScanResult(QLabel* label, CircularProgress* gauge, std::uint8_t result);
    void SetScanGaugeColours(CircularProgress* gauge, bool passed);
    // Tells the user when the write half found a file of its test file's name (which it leaves alone).
    void ShowTestFileNote();
    // The scan back at rest: action label to start, busy state cleared.
    void EndScan();
    // One half's set-up: fresh blocks (the result block emptied, the parameters given) and its thread.
    void StartScanHalf(PARAM_LIST params, void (TfrmMainForm::*done)());
    // Closing: a running scan half is stopped and waited for; its completion handler does not run.
    void StopScanThread();
    void ClearMakerValues();
    void ClearHealth();
    void ShowDigits(std::initializer_list<QLabel*> images, char set, long long value);
    std::vector<GlowButton*> TabButtons() const;
    void CopyDigitPicture(QLabel* target, char set, int digit);

    bool terminateRequested_ = false;
    bool destroyed_ = false;
    bool activatedOnce_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
    int deviceNotification_ = 0;
    // A termination signal came during a secure format: the program ends when the format has.
    bool closeHeld_ = false;
};

// The forms the start-up creates.
extern TfrmMainForm* frmMainForm;
