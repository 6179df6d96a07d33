// One toolbox per session: a second start of the real program wakes the first (out of the tray) and ends;
// a crashed first start leaves nothing that stops the next; nothing but the wake-up message wakes.
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include "ToolboxTest.h"
#include "support/TestMachine.h"
#include "toolbox/MainForm.h"
#include "toolbox/SingleInstance.h"

using namespace toolboxtest;

namespace {

// The pid of a process that has ended.
qint64 EndedProcessId() {
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    process.waitForFinished();
    return process.processId() != 0 ? process.processId() : 999999;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("SingleInstance")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    void secondStartRestoresTheFirst() {
        // The first instance must win Acquire before Listen, and its wake callback clicks Button1,
        // which the test expects to bring the minimized form back.
        const auto form = OpenForm();
        SingleInstance first(QStringLiteral("Quorvane"));
        QVERIFY(first.Acquire());
        QVERIFY(first.Listen([&form] { form->Button1Click(); }));
        form->MinimizeApp();
        QVERIFY(!form->isVisible() || form->isMinimized());

        // Starts the real program with the parent's environment; it has to end by itself within 20
        // s with a normal exit and code 0, and only then does the first form come back into view.
        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        second.start(QStringLiteral(ONDRAVEX_PATH), {});
        QVERIFY(second.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(form->isVisible() && !form->isMinimized());
        // The second start opened no window of its own: it never got as far as asking for the drives.
        QVERIFY(test::Machine().ShellOpens().empty());
    }

    void aCrashedStartLeavesNothingBehind() {
        SingleInstance probe(QStringLiteral("QuorvaneCrashed"));
        // Fakes what a crashed start leaves: a lock file naming a pid that has ended, a name line
        // and this host, plus an empty plain file at the socket path.
        QFile lock(probe.LockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(EndedProcessId()) + "\nOndravex\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QFile socket(probe.SocketPath());
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();

        // Acquire and Listen must both succeed over those leftovers; `later` then loses Acquire to
        // `next`, and its WakeRunning must bring exactly one wake.
        SingleInstance next(QStringLiteral("QuorvaneCrashed"));
        QVERIFY(next.Acquire());
        int wakes = 0;
        QVERIFY(next.Listen([&wakes] { ++wakes; }));
        SingleInstance later(QStringLiteral("QuorvaneCrashed"));
        QVERIFY(!later.Acquire());
        QVERIFY(later.WakeRunning());
        QTRY_COMPARE(wakes, 1);
    }

    void onlyTheWakeUpMessageWakes_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("other text") << QByteArrayLiteral("hello\n");
        // Each row must not wake: the wake-up message with bytes after it, only its first 5 bytes,
        // and no bytes at all.
        QTest::newRow("longer") << SingleInstance::WakeUpMessage() + "more";
        QTest::newRow("cut short") << SingleInstance::WakeUpMessage().left(5);
        QTest::newRow("empty") << QByteArray();
    }

    void onlyTheWakeUpMessageWakes() {
        QFETCH(QByteArray, message);
        SingleInstance first(QStringLiteral("QuorvaneWake"));
        QVERIFY(first.Acquire());
        int wakes = 0;
        QVERIFY(first.Listen([&wakes] { ++wakes; }));
        // Connects straight to the listener's socket path, bypassing WakeRunning, so the exact
        // bytes sent are under the test's control.
        QLocalSocket sender;
        sender.connectToServer(first.SocketPath());
        QVERIFY(sender.waitForConnected(2000));
        sender.write(message);
        sender.flush();
        // The 50 ms pause gives the listener time to read before the disconnect, and the 100 ms
        // after it lets any late wake show up before wakes is checked.
        QTest::qWait(50);
        sender.disconnectFromServer();
        QTest::qWait(100);
        QCOMPARE(wakes, 0);
    }
};

namespace {
const bool registered = toolboxtest::Register<SingleInstanceTest>();
}

#include "SingleInstanceTest.moc"
