// The diagnostic scan through its page: both halves on the simulated machine and the virtual clock, a read
// half over an unreadable range, a write half whose read-back is corrupted or that meets the drive's
// faults under its test file, stops in each half and between them, and closing the toolbox while a half
// runs.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ToolboxTest.h"
#include "resources/StringTable.h"
#include "support/TestMachine.h"
#include "toolbox/CircularProgress.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/DiskAccessThread.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"

using namespace toolboxtest;
using nlohmann::json;

namespace {

constexpr std::uint64_t kSsdSectors = 500118192;
constexpr int kHalfTimeout = 120000; // real milliseconds for one half on the virtual clock

// The built-in machine with 0.07 s per transfer on the maker's drive: about 858 reads in the read half's
// 60 seconds, and no command ends exactly on the 60th second, so only the read test's closing step sets
// the progress to exactly 100.
void InstallTimedMachine(const json& faults = json::array()) {
    json description = test::DefaultDescription();
    description["disks"][0]["access_us"] = 70000;
    description["disks"][0]["bytes_per_second"] = 0;
    if (!faults.empty()) {
        description["faults"] = faults;
    }
    test::InstallMachine(description);
}

bool HasLine(const MessageList& messages, const std::string& text) {
    return std::any_of(messages.begin(), messages.end(), [&](const _MESSAGE_REPLY& line) {
        return QString::fromStdString(line.Text).simplified() == QString::fromStdString(text);
    });
}

QColor FontColour(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

QString Row(std::uint8_t row) {
    return QString::fromLatin1(ErrorMessageTable[row].Message);
}

std::filesystem::path TestFile() {
    return test::Machine().VolumeFolder('C') / "Test.tmp";
}

// The form on the scan page with the maker's drive selected.
std::unique_ptr<TfrmMainForm> OpenScanPage() {
    auto form = OpenForm();
    const int maker = MakersIndex(*form);
    form->cboDrives->setCurrentIndex(maker);
    form->cboDrivesChange();
    form->btnTab6->click();
    return form;
}

void Click(QWidget* label) {
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(label->width() / 2, label->height() / 2));
}

// Keeps the main thread taking the worker's calls as they come (a wait that sleeps between rounds
// would hold the worker up at every command).
bool WaitFor(const std::function<bool()>& condition, int timeout = kHalfTimeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(20);
    }
    return true;
}

// Runs only the calls the running half hands to the main thread, until its read test has published
// its closing 100 per cent. Events posted while a call runs wait for the next round, so the thread's
// end has not been handled when this returns: the next step lands between the two halves.
bool RunReadHalfToItsEnd(TfrmMainForm& form) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kHalfTimeout) {
        if (form.ScanThread != nullptr) {
            QCoreApplication::sendPostedEvents(form.ScanThread, QEvent::MetaCall);
        }
        if (form.BusyState == 1 && form.Reply.ProgressPercent == 100.0) {
            return true;
        }
        QThread::usleep(50);
    }
    return false;
}

} // namespace

class ScanTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("Scan")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    void theBlocksOfEachHalf() {
        CRITICAL_SECTION dump{}, shared{};
        const PARAM_LIST read = ReadScanParams(&dump, &shared);
        QCOMPARE(read.TestType, 3);
        QCOMPARE(read.TimeLimit, 60);
        QCOMPARE(read.CommandCount, 300);
        QCOMPARE(read.DataLimitMB, 0);
        QVERIFY(read.TestFilePath.empty());
        QCOMPARE(read.TestFileSizeKB, std::int64_t{0});
        QCOMPARE(read.ReplayRatio, 1.0);
        QCOMPARE(read.DumpLock, &dump);
        QCOMPARE(read.SharedStateLock, &shared);

        const PARAM_LIST write = WriteScanParams(&dump, &shared);
        QCOMPARE(write.TestType, 4);
        QCOMPARE(write.TimeLimit, 0);
        QCOMPARE(write.DataLimitMB, 512);
        QCOMPARE(write.RandomWordFill, std::uint8_t{1});
        QCOMPARE(write.FlushAfterWrite, std::uint8_t{1});
        QCOMPARE(write.WriteOnly, std::uint8_t{0});
        QCOMPARE(write.TestFilePath, std::string("Test.tmp"));
        QCOMPARE(write.TestFileSizeKB, std::int64_t{524288});
        QCOMPARE(write.ReplayRatio, 1.0);

        REPLY_LIST reply;
        reply.MessageList.push_back({"line", clWhite});
        reply.RandomHistory.resize(3);
        reply.RdtTotals.RandomReadBytes = 42;
        reply.ProgressPercent = 57.0;
        reply.TestResult = 12;
        ResetReply(reply);
        QVERIFY(reply.MessageList.empty() && reply.MessageList.capacity() == 0);
        QVERIFY(reply.RandomHistory.empty() && reply.RandomHistory.capacity() == 0);
        QCOMPARE(reply.RdtTotals.RandomReadBytes, std::uint64_t{0});
        QCOMPARE(reply.ProgressPercent, 0.0);
        QCOMPARE(reply.TestResult, std::uint8_t{0});
    }

    void aWholeScanPasses() {
        InstallTimedMachine();
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == 2; }));
        QCOMPARE(form->lbRRet->text(), QStringLiteral("PASS"));
        QCOMPARE(FontColour(form->lbRRet), QColor(0, 255, 0));
        QCOMPARE(form->pgRead->Position(), 100);
        QVERIFY(!form->pgRead->isEnabled() && form->pgWrite->isEnabled());
        QCOMPARE(form->lbWRet->text(), QStringLiteral("SCANNING"));
        QVERIFY(form->lbScan->isVisible() && form->lbClose->isHidden());
        // The write half starts from fresh blocks.
        QCOMPARE(form->Params.TestType, 4);
        QVERIFY(WaitFor([&] { return std::filesystem::exists(TestFile()); }));
        QVERIFY(WaitFor([&] { return form->pgWrite->Position() > 0; }));

        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->Reply.TestResult, std::uint8_t{1});
        QCOMPARE(form->lbWRet->text(), QStringLiteral("PASS"));
        QCOMPARE(FontColour(form->lbWRet), QColor(0, 255, 0));
        for (CircularProgress* gauge : {form->pgRead, form->pgWrite}) {
            QCOMPARE(gauge->Position(), 100);
            QVERIFY(!gauge->isEnabled());
            QCOMPARE(gauge->Colours().Active, QColor(0, 255, 0));
            QCOMPARE(gauge->Colours().Inactive, QColor(0, 255, 0));
        }
        QCOMPARE(form->Reply.ProgressPercent, 100.0);
        // 512 MiB in writes of 512 KiB, each read back.
        QVERIFY(HasLine(form->Reply.MessageList, "Total Write Commands : 1024"));
        QVERIFY(!HasLine(form->Reply.MessageList, "Total Read Commands : 858")); // the read half's lines went
        QCOMPARE(form->Reply.RdtTotals.RandomReadBytes, std::uint64_t{0}); // emptied before the write half
        QVERIFY(!std::filesystem::exists(TestFile()));
        QCOMPARE(form->lbScanW->text(), QString::fromStdString(form->Text(49)));
        QCOMPARE(form->lbScan->property("Tag").toInt(), 0);
        QVERIFY(form->lbScan->isVisible() && form->lbClose->isVisible() && form->cboDrives->isEnabled());
        QVERIFY(!form->Device->SynchronizeHook);
    }

    // The test file reads back with a flipped byte per sector from its eleventh read on.
    void aWriteHalfMeetingSilentCorruptionFailsWithItsRow() {
        InstallTimedMachine(json::array({{{"kind", "corrupt_read"}, {"volume", "C"}, {"skip", 10}}}));
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbRRet->text(), QStringLiteral("PASS"));
        QCOMPARE(form->Reply.TestResult, std::uint8_t{14});
        QCOMPARE(form->lbWRet->text(), Row(14));
        QCOMPARE(FontColour(form->lbWRet), QColor(255, 0, 0));
        QVERIFY(form->pgWrite->Position() < 100);
        QVERIFY(!std::filesystem::exists(TestFile()));
        QVERIFY(form->lbScan->isVisible());
    }

    // C: lies on the maker's drive, so the drive's media faults over the sectors of its files reach the
    // write half's test file; faults of the sectors before the volume reach nothing the scan reads back.
    // The read half reads raw sectors and compares nothing, so it passes either way.
    void theDrivesFaultsReachTheWriteHalfsTestFile_data() {
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<qulonglong>("first");
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<int>("result");
        QTest::newRow("every sector corrupt") << true << false << 0ULL << qulonglong{kSsdSectors} << 14;
        QTest::newRow("every sector refusing writes")
            << false << true << 0ULL << qulonglong{kSsdSectors} << 13;
        QTest::newRow("both before the volume") << true << true << 0ULL << 2048ULL << int{ResultPass};
    }

    void theDrivesFaultsReachTheWriteHalfsTestFile() {
        QFETCH(bool, corrupt);
        QFETCH(bool, unwritable);
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, count);
        QFETCH(int, result);
        InstallTimedMachine();
        sim::Medium& medium = test::Machine().DiskDrive(0).Sectors();
        if (corrupt) {
            medium.AddSilentCorruption({first, count});
        }
        if (unwritable) {
            medium.AddUnwritable({first, count});
        }
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbRRet->text(), QStringLiteral("PASS"));
        QCOMPARE(form->Reply.TestResult, std::uint8_t(result));
        if (result == ResultPass) {
            QCOMPARE(form->lbWRet->text(), QStringLiteral("PASS"));
            QCOMPARE(form->pgWrite->Position(), 100);
        } else {
            QCOMPARE(form->lbWRet->text(), Row(static_cast<std::uint8_t>(result)));
            QCOMPARE(FontColour(form->lbWRet), QColor(255, 0, 0));
            QVERIFY(form->pgWrite->Position() < 100);
        }
        QVERIFY(!std::filesystem::exists(TestFile()));
        QVERIFY(form->lbScan->isVisible());
    }

    void aStopDuringTheWriteHalf() {
        InstallTimedMachine();
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == 2 && form->Reply.ProgressPercent > 5; }));
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbRRet->text(), QStringLiteral("PASS"));
        QCOMPARE(form->lbWRet->text(), Row(ResultUserCancel));
        QCOMPARE(FontColour(form->lbWRet), QColor(255, 0, 0));
        QVERIFY(!std::filesystem::exists(TestFile()));
        QVERIFY(form->lbScan->isVisible());
        QCOMPARE(FontColour(form->lbScanW), QColor(255, 255, 255));
    }

    void closingDuringTheWriteHalf() {
        InstallTimedMachine();
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == 2 && form->Reply.ProgressPercent > 5; }));
        QThread::msleep(20);
        QVERIFY(form->close());
        QCOMPARE(form->ScanThread, nullptr);
        QVERIFY(!std::filesystem::exists(TestFile())); // the stopped runner deleted what it created
        QTest::qWait(50);
        QCOMPARE(form->lbWRet->text(), QStringLiteral("SCANNING"));
    }

    // A signal that asks the program to end stops a running half as closing the window does: the worker is
    // stopped and waited for, and the write half's runner deletes the test file it created.
    void aTerminationSignalStopsTheScanAsClosingDoes_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("half"); // the busy state: 1 read, 2 write
        QTest::newRow("SIGHUP in the read half") << SIGHUP << 1;
        QTest::newRow("SIGTERM in the write half") << SIGTERM << 2;
        QTest::newRow("SIGINT in the write half") << SIGINT << 2;
    }

    void aTerminationSignalStopsTheScanAsClosingDoes() {
        QFETCH(int, signal);
        QFETCH(int, half);
        const DefaultSignalDispositions defaults;
        InstallTimedMachine();
        const auto form = OpenScanPage();
        QSignalSpy ending(form.get(), &TfrmMainForm::ApplicationEnding);
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == half && form->Reply.ProgressPercent > 5; }));
        QCOMPARE(std::filesystem::exists(TestFile()), half == 2);

        QCOMPARE(raise(signal), 0);
        QVERIFY(WaitFor([&] { return !form->isVisible(); }, 10000));
        QCOMPARE(ending.count(), 1);
        QCOMPARE(form->ScanThread, nullptr);
        QVERIFY(!form->Device->SynchronizeHook);
        QVERIFY(!std::filesystem::exists(TestFile()));
        QTest::qWait(50); // no completion handler runs afterwards
        QCOMPARE(form->BusyState, half);
    }

    // A file of the test file's name that the scan did not create (left by a scan that was killed, or the
    // user's own) is neither used nor deleted; the page says which file it is and that it may go.
    void aTestFileLeftBehindIsNamedOnThePage() {
        InstallTimedMachine();
        const std::string content(4096 + 3, 'k');
        std::ofstream(TestFile(), std::ios::binary) << content;
        const auto written = std::filesystem::last_write_time(TestFile());
        const auto form = OpenScanPage();
        QVERIFY(form->lbScanNote->isHidden());
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbRRet->text(), QStringLiteral("PASS"));
        QCOMPARE(form->Reply.TestResult, ResultFail);
        QCOMPARE(form->lbWRet->text(), Row(ResultFail));
        QVERIFY(form->lbScanNote->isVisible());
        const QString note = form->lbScanNote->text();
        QVERIFY2(note.contains(QStringLiteral("C:\\Test.tmp already exists")), qPrintable(note));
        QVERIFY2(note.contains(QStringLiteral("you may delete it")), qPrintable(note));
        // All of it on the page, under the gauges' results.
        const QRect used = form->lbScanNote->fontMetrics().boundingRect(
            QRect(0, 0, form->lbScanNote->width(), 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, note);
        QVERIFY(used.height() <= form->lbScanNote->height() && used.width() <= form->lbScanNote->width());
        QVERIFY(form->plTab6->rect().contains(form->lbScanNote->geometry()));
        QVERIFY(form->lbScanNote->y() > form->lbWRet->geometry().bottom());
        // The file is as it was.
        QCOMPARE(std::filesystem::file_size(TestFile()), content.size());
        QCOMPARE(std::filesystem::last_write_time(TestFile()), written);
        std::ifstream in(TestFile(), std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), content);

        // Once it is gone the next scan passes, and the note goes with the scan's start.
        std::filesystem::remove(TestFile());
        Click(form->lbScan);
        QVERIFY(form->lbScanNote->isHidden());
        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbWRet->text(), QStringLiteral("PASS"));
        QVERIFY(form->lbScanNote->isHidden());
    }

    void aReadHalfOverAnUnreadableRangeStopsTheScan() {
        InstallTimedMachine();
        test::Machine().DiskDrive(0).Sectors().AddUnreadable({kSsdSectors / 2, kSsdSectors / 4});
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QCOMPARE(form->BusyState, 1);
        QCOMPARE(form->lbRRet->text(), QStringLiteral("SCANNING"));
        QCOMPARE(form->lbWRet->text(), QStringLiteral("WAITING"));
        QCOMPARE(form->lbScanW->text(), QString::fromStdString(form->Text(51)));
        QVERIFY(form->lbClose->isHidden() && !form->cboDrives->isEnabled());
        QVERIFY(!form->FWUpdate1->isEnabled());

        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbRRet->text(), Row(12)); // "ReadFile Command Failed"
        QCOMPARE(FontColour(form->lbRRet), QColor(255, 0, 0));
        QCOMPARE(form->lbWRet->text(), QStringLiteral("STOP"));
        QCOMPARE(FontColour(form->lbWRet), QColor(255, 255, 255));
        // The write half never started: the blocks still hold the read half's run.
        QCOMPARE(form->Params.TestType, 3);
        QCOMPARE(form->Reply.TestResult, std::uint8_t{12});
        QVERIFY(!std::filesystem::exists(TestFile()));
        QCOMPARE(form->lbScanW->text(), QString::fromStdString(form->Text(49)));
        QVERIFY(form->lbScan->isVisible() && form->lbClose->isVisible() && form->cboDrives->isEnabled());
        QVERIFY(!form->pgRead->isEnabled() && !form->pgWrite->isEnabled());
        QVERIFY(!form->Device->SynchronizeHook);
    }

    void aStopDuringTheReadHalf() {
        InstallTimedMachine();
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->Reply.ProgressPercent > 10; }));
        Click(form->lbScan);
        QVERIFY(form->lbScan->isHidden());
        QVERIFY(!form->tmrScan->isActive());
        QCOMPARE(FontColour(form->lbScanW), QColor(128, 128, 128));

        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbRRet->text(), Row(ResultUserCancel));
        QCOMPARE(FontColour(form->lbRRet), QColor(255, 0, 0));
        QCOMPARE(form->lbWRet->text(), QStringLiteral("STOP"));
        QCOMPARE(form->Params.TestType, 3);
        QVERIFY(form->lbScan->isVisible());
        QCOMPARE(form->lbScan->property("Tag").toInt(), 0);
        QCOMPARE(FontColour(form->lbScanW), QColor(255, 255, 255));
    }

    // A key held on the action starts the scan once: its repeats neither stop the scan nor reach the
    // control that would take the focus after it.
    void aHeldKeyStartsOneScan_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << static_cast<int>(Qt::Key_Space);
        QTest::newRow("Enter") << static_cast<int>(Qt::Key_Return);
    }

    void aHeldKeyStartsOneScan() {
        QFETCH(int, key);
        InstallTimedMachine();
        const auto form = OpenScanPage();
        QApplication::setActiveWindow(form.get());
        form->lbScan->setFocus(Qt::TabFocusReason);
        QSignalSpy clicks(form->lbScan, &ClickLabel::clicked);

        SendKey(QEvent::KeyPress, static_cast<Qt::Key>(key));
        QVERIFY(form->ScanThread != nullptr);
        HoldThenRelease(static_cast<Qt::Key>(key), 30);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(form->BusyState, 1);
        QVERIFY(!form->ScanStopped && form->lbScan->isVisible());
        QCOMPARE(form->lbScan->property("Tag").toInt(), 1);
        QCOMPARE(form->CurrentTab, 6);
        QVERIFY(form->close()); // ends the scan
    }

    // The read test has left its loop (and clears the stop request as it closes), so the read half passes;
    // the scan still ends there, cancelled, instead of starting the write half.
    void aStopBetweenTheHalvesEndsTheScanCancelled() {
        InstallTimedMachine();
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(RunReadHalfToItsEnd(*form));
        Click(form->lbScan);

        QVERIFY(WaitFor([&] { return form->BusyState == 0; }));
        QCOMPARE(form->lbRRet->text(), QStringLiteral("PASS"));
        QCOMPARE(form->pgRead->Position(), 100);
        QCOMPARE(form->lbWRet->text(), Row(ResultUserCancel));
        QCOMPARE(FontColour(form->lbWRet), QColor(255, 0, 0));
        QCOMPARE(form->Params.TestType, 3);
        QCOMPARE(form->Device->StopRequested.load(), std::uint8_t{0});
        QVERIFY(!std::filesystem::exists(TestFile()));
        QVERIFY(form->lbScan->isVisible());
        QCOMPARE(form->lbScanW->text(), QString::fromStdString(form->Text(49)));
    }

    // Closing while the worker waits for the main thread to take its progress: the close releases it,
    // stops it and waits for its end; no completion handler runs afterwards.
    void closingDuringTheReadHalf() {
        InstallTimedMachine();
        const auto form = OpenScanPage();
        Click(form->lbScan);
        QVERIFY(WaitFor([&] { return form->Reply.ProgressPercent > 5; }));
        QThread::msleep(20); // the worker now waits on a call the main thread has not run
        QVERIFY(form->close());
        QCOMPARE(form->ScanThread, nullptr);
        QVERIFY(!form->Device->SynchronizeHook);
        QTest::qWait(50);
        QCOMPARE(form->lbRRet->text(), QStringLiteral("SCANNING"));
        QCOMPARE(form->Params.TestType, 3);
    }

    // A stop that comes before the test has cleared the device's request (at its loop's start) is not lost.
    void aStopBeforeTheTestStartsStillStopsIt() {
        InstallTimedMachine();
        const auto form = OpenScanPage();
        PARAM_LIST params = ReadScanParams(&form->DumpSection, &form->SharedStateSection);
        REPLY_LIST reply;
        reply.TestResult = 0;
        const QPointer<DiskAccess> thread = new DiskAccess(&form->Drives[0], form->Device, &params, &reply);
        thread->Stop();
        QVERIFY(WaitFor([&] { return thread.isNull(); }, 10000));
        QCOMPARE(reply.TestResult, ResultUserCancel);
        form->Device->StopRequested = 0;
    }

    void aThreadWithAnUnknownTestRunsNothingAndStillCompletes() {
        const auto form = OpenScanPage();
        PARAM_LIST params;
        params.TestType = 7;
        REPLY_LIST reply;
        reply.TestResult = 0;
        reply.OnDoneObject = form.get();
        reply.OnDone = &TfrmMainForm::ReadScanDone;
        form->BusyState = 1;
        form->lbScan->setProperty("Tag", 1);
        new DiskAccess(&form->Drives[0], form->Device, &params, &reply);
        QVERIFY(WaitFor([&] { return form->BusyState == 0; }, 5000));
        QCOMPARE(reply.TestResult, std::uint8_t{0});
        QCOMPARE(form->lbScan->property("Tag").toInt(), 0);
        QCOMPARE(form->lbWRet->text(), QStringLiteral("STOP"));
    }

    void aThreadOfTestTypeOneRunsTheSequentialReadTest() {
        const auto form = OpenScanPage();
        PARAM_LIST params;
        params.TestType = 1;
        params.TransferKB = 256;
        params.LoopCount = 1;
        params.EndLba = 2047; // 1 MiB of the raw drive
        REPLY_LIST reply;
        reply.TestResult = 0;
        const QPointer<DiskAccess> thread = new DiskAccess(&form->Drives[0], form->Device, &params, &reply);
        QVERIFY(WaitFor([&] { return thread.isNull(); }, 5000)); // no completion handler: it deletes itself
        QCOMPARE(reply.TestResult, std::uint8_t{1});
        const auto commands =
            std::find_if(reply.MessageList.begin(), reply.MessageList.end(),
                         [](const _MESSAGE_REPLY& line) { return line.Text == "Total Read Commands : 4"; });
        QVERIFY(commands != reply.MessageList.end());
        QCOMPARE(reply.ProgressPercent, 100.0);
    }

    void aThreadOfTestTypeTwoRunsTheSequentialWriteTest() {
        const auto form = OpenScanPage();
        PARAM_LIST params;
        params.TestType = 2;
        params.TransferKB = 256;
        params.LoopCount = 1;
        params.StartLba = 100000;
        params.EndLba = 100000 + 2047; // 1 MiB of the raw drive
        params.RecordHistory = 1;
        REPLY_LIST reply;
        reply.TestResult = 0;
        const QPointer<DiskAccess> thread = new DiskAccess(&form->Drives[0], form->Device, &params, &reply);
        QVERIFY(WaitFor([&] { return thread.isNull(); }, 5000));
        QCOMPARE(reply.TestResult, std::uint8_t{1});
        QCOMPARE(reply.SeqHistory.size(), std::size_t{4});
        QCOMPARE(reply.LastOffset, std::uint64_t{100000} * 512 + 3 * 256 * 1024);
        QCOMPARE(reply.LastLength, std::uint32_t{256 * 1024});
        QCOMPARE(reply.ProgressPercent, 100.0);
    }

    void transportFlagsCompareTheBusTextExactly_data() {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<int>("flag"); // 0 none, 1 SCSI, 2 USB or SAS, 3 RAID
        QTest::newRow("SATA") << "SATA" << 0;
        QTest::newRow("ATA") << "ATA" << 0;
        QTest::newRow("SCSI") << "SCSI" << 1;
        QTest::newRow("iSCSI") << "iSCSI" << 0;
        QTest::newRow("USB") << "USB" << 2;
        QTest::newRow("SAS") << "SAS" << 2;
        QTest::newRow("RAID") << "RAID" << 3;
        QTest::newRow("RAID-Intel") << "RAID-Intel" << 0;
    }

    void transportFlagsCompareTheBusTextExactly() {
        QFETCH(QString, bus);
        QFETCH(int, flag);
        _HARD_DRIVE drive;
        drive.BusType = bus.toStdString();
        PARAM_LIST params; // TestType 0: the thread runs nothing
        REPLY_LIST reply;
        DiskAccess thread(&drive, nullptr, &params, &reply);
        thread.wait();
        bool spare = true, scsi = false, usbOrSas = false, raid = false;
        thread.GetTransportFlags(spare, scsi, usbOrSas, raid);
        QVERIFY(!spare);
        QCOMPARE(scsi, flag == 1);
        QCOMPARE(usbOrSas, flag == 2);
        QCOMPARE(raid, flag == 3);
    }
};

namespace {
const bool registered = toolboxtest::Register<ScanTest>();
}

#include "ScanTest.moc"
