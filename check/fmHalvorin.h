// The drive check program's one dialog: it counts the maker's drives, reads their serial numbers and
// shows the registration reminder, the network message or the no-drive message in the user's language,
// with a single button that closes it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "disk/HardDrive.h"
#include "disk/Message.h"
#include "disk/device/DiskDevice.h"
#include "disk/discovery/DiskEnumerator.h"

class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    // Scans the drives, creates the command object, then runs FormCreate, all before the window is
    // first shown.
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // The components, each carrying its name as objectName. CreateComponents stacks them in the order
    // that keeps the caption readable over the highlight and lets lbGO take the clicks.
    QComboBox* ComboBox1 = nullptr;
    QLabel* lbMsg = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* imgHighlight = nullptr;
    QLabel* lbOK = nullptr;
    QLabel* lbGO = nullptr;
    QLabel* lbLink = nullptr;
    QLabel* imgS28 = nullptr;
    QLabel* imgS31 = nullptr;
    QLabel* imgS32 = nullptr;

    void FormCreate(QObject* sender);
    void lbGOClick(QObject* sender);
    void lbGOMouseEnter(QObject* sender);
    void lbGOMouseLeave(QObject* sender);
    void lbLinkClick(QObject* sender);

protected:
    // The labels' click, enter and leave events reach the handlers above through here.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateComponents();
    void ScanDrives();
    void GetDriveSerial(int index, std::string& out);
    void SelectLanguage(std::uint16_t languageId);
    void CheckRegistration();
    void ShowMessageText(int id, bool registerButton);
    // Opens a page with the shell. When that fails, says so in a message box with the address on a line
    // of its own, for the user to copy and open by hand.
    void OpenPage(const std::string& address);

    // Owned by the dialog, which the program destroys only when it ends; the device log stays open as
    // long as the enumerator lives.
    std::unique_ptr<DiskEnumerator> Enumerator;
    std::unique_ptr<DiskDevice> Device;
    std::vector<_HARD_DRIVE> Drives;
    _HARD_DRIVE* CurrentDrive = nullptr;
    MessageList Messages;
    std::string RegistrationUrl;
    int MakerDriveCount = 0;
    std::uint16_t LanguageBase = 30000;

    bool ButtonPressed = false;

    friend class TMainFormTest;
};

// What the framework does with an exception that reaches it: a stop box with the framework
// exception's message under the program's title; any other exception shows an empty message.
void ShowException(const std::exception_ptr& error);
