// The secure format through its page: an erase that leaves the drive reading zeros and the drive list
// read again, a drive whose security stays frozen, and the questions' ways out.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "ToolboxTest.h"
#include "platform/Clock.h"
#include "sim/VendorFirmware.h"
#include "support/TestMachine.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"

using namespace toolboxtest;
using nlohmann::json;

namespace {

// Answers the dialogs in turn with the buttons given (the last one again for any further dialog); before
// answering dialog n it runs the step given for n, if any.
class ScriptedAnswers : public DialogWatcher {
public:
    ScriptedAnswers(std::vector<int> buttons, std::map<std::size_t, std::function<void()>> steps = {})
        : buttons_(std::move(buttons)), steps_(std::move(steps)) {}

protected:
    void timerEvent(QTimerEvent* event) override {
        const std::size_t n = Seen().size();
        SetButton(buttons_.empty() ? 0 : buttons_[std::min(n, buttons_.size() - 1)]);
        if (QApplication::activeModalWidget() != nullptr) {
            if (const auto step = steps_.find(n); step != steps_.end() && step->second) {
                step->second();
                step->second = nullptr;
            }
        }
        DialogWatcher::timerEvent(event);
    }

private:
    std::vector<int> buttons_;
    std::map<std::size_t, std::function<void()>> steps_;
};

void InstallSecurity(const json& security) {
    json description = test::DefaultDescription();
    description["disks"][0]["drive"]["security"] = security;
    test::InstallMachine(description);
}

std::unique_ptr<TfrmMainForm> OpenFormatPage() {
    auto form = OpenForm();
    form->cboDrives->setCurrentIndex(MakersIndex(*form));
    form->cboDrivesChange();
    form->btnTab2->click();
    return form;
}

void Click(QWidget* label) {
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(label->width() / 2, label->height() / 2));
}

std::size_t SecurityCommands(const sim::Drive& drive) {
    const auto log = drive.CommandLog();
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const auto& record) {
        return record.currentIn.command >= 0xF1 && record.currentIn.command <= 0xF6;
    }));
}

QStringList Texts(const std::vector<SeenDialog>& seen) {
    QStringList texts;
    for (const SeenDialog& dialog : seen) {
        texts << dialog.Text;
    }
    return texts;
}

std::size_t EraseCommands(const sim::Drive& drive) {
    const auto log = drive.CommandLog();
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(), [](const auto& record) { return record.currentIn.command == 0xF4; }));
}

// A file of a volume written through the layer, as a program writes it.
bool PutFile(const char* path, std::size_t size) {
    const HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::vector<std::uint8_t> bytes(size, 0x6B);
    DWORD done = 0;
    const bool written = WriteFile(h, bytes.data(), static_cast<DWORD>(size), &done, nullptr) != FALSE;
    CloseHandle(h);
    return written;
}

std::uint64_t FreeBytes(const char* root) {
    ULARGE_INTEGER free{};
    return GetDiskFreeSpaceExA(root, nullptr, nullptr, &free) ? free.QuadPart : 0;
}

QStringList BoxItems(const TfrmMainForm& form) {
    QStringList items;
    for (int i = 0; i < form.cboDrives->count(); ++i) {
        items << form.cboDrives->itemText(i);
    }
    return items;
}

// Keeps the drive busy with a command of its own on a thread of its own until Open(): every other command
// waits for it in real time, whatever the clock says. The drive's own answers to the commands it does not
// know (the maker's firmware) stay as they were.
class BusyDrive {
public:
    explicit BusyDrive(sim::Drive& drive) : drive_(drive) {
        drive.SetCommandHandler([this, vendor = drive.Vendor()](sim::Drive&, const sim::AtaRequest& request) {
            if (request.current.command != kHoldCommand) {
                return vendor ? vendor->Answer(request) : std::nullopt;
            }
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            return std::optional<sim::AtaOutcome>{};
        });
        thread_ = std::thread([this] {
            sim::AtaRequest request;
            request.current.command = kHoldCommand;
            drive_.Execute(request);
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    ~BusyDrive() {
        Open();
        thread_.join();
        if (const auto vendor = drive_.Vendor()) {
            drive_.SetCommandHandler(
                [vendor](sim::Drive&, const sim::AtaRequest& request) { return vendor->Answer(request); });
        } else {
            drive_.SetCommandHandler(nullptr);
        }
    }
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    static constexpr std::uint8_t kHoldCommand = 0x00; // NOP: nothing of the system sends it
    sim::Drive& drive_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
    std::thread thread_;
};

} // namespace

class FormatTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("Format")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    // The erased drive's volume C: is empty afterwards, its modelled contents gone too, and the status
    // page shows the free space it has now once the drive is chosen again; D: on the other disk keeps
    // its files.
    void anEraseLeavesZerosAndReadsTheDrivesAgain() {
        InstallSecurity({{"supported", true}});
        sim::Drive& drive = test::Machine().DiskDrive(0);
        std::array<std::uint8_t, 512> data{};
        data.fill(0x5A);
        QVERIFY(drive.Sectors().Write(0, data) == sim::MediumError::None);
        QVERIFY(drive.Sectors().Write(123456, data) == sim::MediumError::None);
        QVERIFY(CreateDirectoryA("C:\\Work", nullptr));
        QVERIFY(PutFile("C:\\Work\\Data.bin", 300000));
        QVERIFY(PutFile("C:\\Notes.txt", 1000));
        QVERIFY(PutFile("D:\\Keep.bin", 5000));
        const std::uint64_t freeD = FreeBytes("D:\\");
        const std::uint64_t sizeC = test::Machine().Volume('C')->setup.sizeBytes;
        QVERIFY(FreeBytes("C:\\") < sizeC - test::Machine().Volume('C')->setup.usedBytes);

        ScriptedAnswers answers({0});
        qputenv(kErasePasswordVariable, "setting!");
        const auto form = OpenFormatPage();
        qunsetenv(kErasePasswordVariable);
        QCOMPARE(form->ErasePassword, std::string("setting!"));
        QCOMPARE(DigitsShown(*form, {form->imgFree1, form->imgFree2, form->imgFree3}, 'N'),
                 QStringLiteral("%1").arg(FreeBytes("C:\\") >> 30, 3, 10, QLatin1Char('0')));
        const int index = form->cboDrives->currentIndex();
        const QStringList items = BoxItems(*form);
        // A record that only a rebuild from the old list would show again.
        form->Drives[0].ComboText = "stale record";

        Click(form->lbFormat);
        QCOMPARE(form->BusyState, 3);
        QVERIFY(form->lbFormat->isHidden() && form->lbClose->isHidden() && !form->cboDrives->isEnabled());
        QVERIFY(!form->CloseQuorvane1->isEnabled() && !form->FWUpdate1->isEnabled());
        QCOMPARE(form->cboDrives->placeholderText(), QStringLiteral("SECURE FORMAT ..."));
        // The window stays while the drive is erased.
        QVERIFY(!form->close());

        QVERIFY(QTest::qWaitFor([&] { return form->BusyState == 0; }, 30000));
        QCOMPARE(Texts(answers.Seen()), QStringList({QString::fromStdString(form->Text(15)),
                                                     QString::fromStdString(form->Text(16))}));
        QCOMPARE(drive.Sectors().StoredSectors(), std::size_t{0});
        std::array<std::uint8_t, 512> back{};
        back.fill(0xFF);
        QVERIFY(drive.Sectors().Read(123456, back) == sim::MediumError::None);
        QCOMPARE(back, (std::array<std::uint8_t, 512>{}));
        QVERIFY(!drive.SecurityEnabled() && !drive.SecurityLocked());

        QCOMPARE(BoxItems(*form), items);
        QCOMPARE(form->cboDrives->currentIndex(), index);
        QVERIFY(form->lbFormat->isVisible() && form->lbClose->isVisible() && form->cboDrives->isEnabled());
        QVERIFY(form->CloseQuorvane1->isEnabled() && form->FWUpdate1->isEnabled());
        QVERIFY(!form->Formatting);

        QVERIFY(std::filesystem::is_empty(test::Machine().VolumeFolder('C')));
        QCOMPARE(FreeBytes("C:\\"), sizeC);
        QCOMPARE(FreeBytes("D:\\"), freeD);
        QCOMPARE(std::filesystem::file_size(test::Machine().VolumeFolder('D') / "Keep.bin"),
                 std::uintmax_t{5000});
        // The drive chosen again, as the user does: its status shows the space the erase gave back.
        form->cboDrivesChange();
        QCOMPARE(DigitsShown(*form, {form->imgFree1, form->imgFree2, form->imgFree3}, 'N'),
                 QStringLiteral("%1").arg(sizeC >> 30, 3, 10, QLatin1Char('0')));
    }

    // Frozen: question 42 after every "Continue" while the drive stays frozen; "Cancel" ends it with
    // nothing sent to the drive.
    // What cannot stand in the drive's password field as text leaves the built-in password.
    void theErasePasswordSettingFallsBackToTheDefault() {
        const std::string longest(32, 'p');
        const std::pair<const char*, std::string> cases[] = {
            {nullptr, SecureErasePasswordDefault},
            {"", SecureErasePasswordDefault},
            {"   ", SecureErasePasswordDefault},
            {"tab\tbed", SecureErasePasswordDefault},
            {"a 33-byte password is one too long", SecureErasePasswordDefault},
            {longest.c_str(), longest},
            {"my own", "my own"}};
        for (const auto& [value, expected] : cases) {
            if (value == nullptr) {
                qunsetenv(kErasePasswordVariable);
            } else {
                qputenv(kErasePasswordVariable, value);
            }
            QCOMPARE(ErasePasswordSetting(), expected);
        }
        qunsetenv(kErasePasswordVariable);
    }

    void aFrozenDriveAsksUntilCancelled() {
        InstallSecurity({{"supported", true}, {"frozen", true}});
        ScriptedAnswers answers({0, 0, 1});
        const auto form = OpenFormatPage();
        QCOMPARE(form->Drives[static_cast<std::size_t>(MakersIndex(*form))].IdentifyData.SecurityFrozen,
                 std::uint8_t{1});
        Click(form->lbFormat);
        const QString frozen = QString::fromStdString(form->Text(42));
        QCOMPARE(Texts(answers.Seen()), QStringList({frozen, frozen, frozen}));
        QCOMPARE(answers.Seen()[0].Buttons, QStringList({QString::fromStdString(form->Text(14)),
                                                         QString::fromStdString(form->Text(51))}));
        QCOMPARE(form->BusyState, 0);
        QCOMPARE(SecurityCommands(test::Machine().DiskDrive(0)), std::size_t{0});
        QVERIFY(form->lbFormat->isVisible() && form->cboDrives->isEnabled());
    }

    // "Continue" reads the identity through the form's disk device, whose retry waits let events
    // through: a scan asked for meanwhile does not start on that device.
    void noScanStartsWhileTheIdentityIsReadAgain() {
        InstallSecurity({{"supported", true}, {"frozen", true}});
        const auto form = OpenFormatPage();
        const std::string path = form->Drives[static_cast<std::size_t>(MakersIndex(*form))].DevicePath;
        ScriptedAnswers answers({0, 1}, {{0, [&] { test::FailOpens(path, 1); }}});
        bool asked = false;
        bool startedDuring = false;
        // The program's waits let the window's events through, as they do when the toolbox runs.
        platform::InstallPumpHook([&] {
            if (!asked && QApplication::activeModalWidget() == nullptr) {
                asked = true;
                form->lbScanClick();
                startedDuring = form->ScanThread != nullptr;
            }
        });
        Click(form->lbFormat);
        platform::RemovePumpHook();
        const bool started = startedDuring;
        QVERIFY(form->close()); // ends a scan that did start
        QVERIFY(asked);
        QVERIFY(!started);
        QCOMPARE(answers.Seen().size(), std::size_t{2});
    }

    // Replugged meanwhile: the next "Continue" reads the identity again, finds the drive no longer frozen
    // and goes on to the confirmation.
    void aDriveNoLongerFrozenAfterReplugGoesOn() {
        InstallSecurity({{"supported", true}, {"frozen", true}});
        sim::Drive& drive = test::Machine().DiskDrive(0);
        ScriptedAnswers answers({0}, {{0, [&] { drive.PowerCycle(); }}});
        const auto form = OpenFormatPage();
        Click(form->lbFormat);
        QVERIFY(QTest::qWaitFor([&] { return answers.Seen().size() >= 3 && form->BusyState == 0; }, 30000));
        QCOMPARE(Texts(answers.Seen()),
                 QStringList({QString::fromStdString(form->Text(42)), QString::fromStdString(form->Text(15)),
                              QString::fromStdString(form->Text(16))}));
    }

    // Enter held on the action asks once, and the question ignores the repeats of the key that opened it;
    // Enter pressed afresh answers no. Only moving to "Yes" first erases. The picture form takes no
    // answer from Enter at all.
    void aHeldEnterErasesNothing_data() {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<QList<int>>("answer");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("erases");
        QTest::newRow("Enter afresh") << false << QList<int>{Qt::Key_Return} << true << 0;
        QTest::newRow("Tab, then Enter") << false << QList<int>{Qt::Key_Tab, Qt::Key_Return} << true << 1;
        QTest::newRow("picture form, Enter afresh") << true << QList<int>{Qt::Key_Return} << false << 0;
    }

    void aHeldEnterErasesNothing() {
        QFETCH(bool, pictures);
        QFETCH(QList<int>, answer);
        QFETCH(bool, answered);
        QFETCH(int, erases);
        InstallSecurity({{"supported", true}});
        const auto form = OpenFormatPage();
        if (pictures) {
            form->LanguageBase = 48000;
        }
        QApplication::setActiveWindow(form.get());
        form->lbFormat->setFocus(Qt::TabFocusReason);

        QString question;
        bool openAfterHold = false;
        bool answeredByKeys = false;
        QTimer::singleShot(20, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            question = dialog != nullptr ? dialog->objectName() : QString();
            HoldThenRelease(Qt::Key_Return, 30);
            openAfterHold =
                dialog != nullptr && QApplication::activeModalWidget() == dialog && dialog->isVisible();
            for (const int key : answer) {
                TapKey(static_cast<Qt::Key>(key));
            }
            answeredByKeys = dialog != nullptr && !dialog->isVisible();
            if (!answeredByKeys) {
                TapKey(Qt::Key_Escape);
            }
        });
        QSignalSpy clicks(form->lbFormat, &ClickLabel::clicked);
        SendKey(QEvent::KeyPress, Qt::Key_Return);
        QCOMPARE(question, pictures ? QStringLiteral("TArabMsg") : QStringLiteral("tdQuestion"));
        QVERIFY(openAfterHold);
        QCOMPARE(answeredByKeys, answered);
        QCOMPARE(clicks.count(), 1);

        DialogWatcher ok(0);
        QVERIFY(QTest::qWaitFor([&] { return form->BusyState == 0; }, 30000));
        QCOMPARE(EraseCommands(test::Machine().DiskDrive(0)), static_cast<std::size_t>(erases));
        if (erases == 0) {
            QCOMPARE(SecurityCommands(test::Machine().DiskDrive(0)), std::size_t{0});
            QVERIFY(ok.Seen().empty());
        }
    }

    void answeringNoChangesNothing() {
        InstallSecurity({{"supported", true}});
        ScriptedAnswers answers({1});
        const auto form = OpenFormatPage();
        const QStringList items = BoxItems(*form);
        Click(form->lbFormat);
        QCOMPARE(answers.Seen().size(), std::size_t{1});
        QCOMPARE(form->BusyState, 0);
        QCOMPARE(BoxItems(*form), items);
        QCOMPARE(SecurityCommands(test::Machine().DiskDrive(0)), std::size_t{0});
    }

    // Signals that ask the program to end wait while the drive is erased: pressed twice, Ctrl-C still
    // does not cut the erase (or the password's removal after a failed one) short. The result is told,
    // then the program ends as closing the window does.
    void terminationSignalsWaitForTheErase_data() {
        QTest::addColumn<bool>("eraseFails");
        QTest::newRow("the erase passes") << false;
        QTest::newRow("the erase fails and the password is taken off") << true;
    }

    void terminationSignalsWaitForTheErase() {
        QFETCH(bool, eraseFails);
        const DefaultSignalDispositions defaults;
        InstallSecurity({{"supported", true}});
        sim::Drive& drive = test::Machine().DiskDrive(0);
        std::array<std::uint8_t, 512> data{};
        data.fill(0x5A);
        QVERIFY(drive.Sectors().Write(123456, data) == sim::MediumError::None);
        if (eraseFails) {
            drive.AddFault(sim::CommandFault{}.ForCommand(0xF4).AtaFailure(sim::kErrorAbort));
        }
        ScriptedAnswers answers({0});
        auto form = OpenFormatPage();
        QSignalSpy ending(form.get(), &TfrmMainForm::ApplicationEnding);
        {
            BusyDrive busy(drive);
            Click(form->lbFormat);
            QCOMPARE(form->BusyState, 3);
            for (const int signal : {SIGINT, SIGINT, SIGTERM}) {
                QCOMPARE(raise(signal), 0);
                QTest::qWait(50);
            }
            QVERIFY(form->isVisible());
            QVERIFY(form->EraseThread != nullptr);
            QCOMPARE(ending.count(), 0);
            QVERIFY(drive.Sectors().StoredSectors() > 0); // the medium keeps its own lock
        }

        QVERIFY(QTest::qWaitFor([&] { return !form->isVisible(); }, 30000));
        QCOMPARE(ending.count(), 1);
        QCOMPARE(form->EraseThread, nullptr);
        QCOMPARE(form->BusyState, 0);
        QVERIFY(!drive.SecurityEnabled() && !drive.SecurityLocked());
        const auto log = drive.CommandLog();
        const bool disabled = std::any_of(
            log.begin(), log.end(), [](const auto& record) { return record.currentIn.command == 0xF6; });
        QCOMPARE(disabled, eraseFails);
        QCOMPARE(drive.Sectors().StoredSectors() == 0, !eraseFails);
        QCOMPARE(Texts(answers.Seen()),
                 QStringList({QString::fromStdString(form->Text(15)),
                              QString::fromStdString(form->Text(eraseFails ? 17 : 16))}));
        form.reset();
        for (const int signal : kTerminationSignals) {
            QVERIFY(SignalHandledBy(signal, SIG_DFL));
        }
    }

    // The drive refuses the erase (it froze after the list was read): message 17, and the form is back.
    void aRefusedEraseReportsTheFailure() {
        InstallSecurity({{"supported", true}});
        ScriptedAnswers answers({0});
        const auto form = OpenFormatPage();
        test::Machine().DiskDrive(0).AddFault(
            sim::CommandFault{}.ForCommand(0xF1).AtaFailure(sim::kErrorAbort));
        Click(form->lbFormat);
        QVERIFY(QTest::qWaitFor([&] { return form->BusyState == 0; }, 30000));
        QCOMPARE(Texts(answers.Seen()), QStringList({QString::fromStdString(form->Text(15)),
                                                     QString::fromStdString(form->Text(17))}));
        QCOMPARE(answers.Seen()[1].Name, QStringLiteral("tdError"));
        QVERIFY(form->lbFormat->isVisible() && form->lbClose->isVisible());
    }
};

namespace {
const bool registered = toolboxtest::Register<FormatTest>();
}

#include "FormatTest.moc"
