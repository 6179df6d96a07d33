// The window chrome: the drive box's faces as the pointer and buttons move over it, the hover pictures,
// the version label, minimise and close, and the picture-message form's buttons.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "ToolboxTest.h"
#include "support/TestMachine.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"
#include "toolbox/NComboBox.h"
#include "toolbox/TerminationSignals.h"
#include "toolbox/fmArabMsg.h"

using namespace toolboxtest;

namespace {

void Send(QWidget* widget, QEvent::Type type) {
    if (type == QEvent::Enter) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent event(type);
        QCoreApplication::sendEvent(widget, &event);
    }
}

// The face the box shows once it has painted.
std::pair<int, bool> Face(TfrmMainForm& form) {
    form.cboDrives->repaint();
    return {form.DriveBox->PaintedState(), form.DriveBox->PaintedHotFrame()};
}

} // namespace

class ChromeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("Chrome")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    // The tab key reaches every tab button and the shown page's action; Space and Enter press them.
    void keyboardReachesTabsAndActions() {
        const auto form = OpenForm();
        form->btnTab6->click();
        QApplication::setActiveWindow(form.get());
        form->cboDrives->setFocus(Qt::TabFocusReason);
        QSet<QString> reached;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.insert(QApplication::focusWidget()->objectName());
        }
        for (const char* name :
             {"btnTab1", "btnTab2", "btnTab3", "btnTab4", "btnTab5", "btnTab6", "btnTab7", "lbScan"}) {
            QVERIFY2(reached.contains(QLatin1String(name)), name);
        }
        QVERIFY(!reached.contains(QStringLiteral("lbFormat"))); // on a hidden page

        form->btnTab7->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->btnTab7, Qt::Key_Return);
        QCOMPARE(form->CurrentTab, 7);
        // The repeats of a key held while the focus moved on press nothing.
        form->btnTab2->setFocus(Qt::TabFocusReason);
        SendKey(QEvent::KeyPress, Qt::Key_Return, true);
        SendKey(QEvent::KeyPress, Qt::Key_Space, true);
        QCOMPARE(form->CurrentTab, 7);
        form->btnTab2->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form->btnTab2, Qt::Key_Space);
        QCOMPARE(form->CurrentTab, 2);

        // The focused action shows its hover face and answers the keys as a click: each asks its first
        // question, answered no.
        form->lbFormat->setFocus(Qt::TabFocusReason);
        QVERIFY(form->imgT2h->isVisible());
        QSignalSpy clicks(form->lbFormat, &ClickLabel::clicked);
        DialogWatcher no(1);
        QTest::keyClick(form->lbFormat, Qt::Key_Space);
        QTest::keyClick(form->lbFormat, Qt::Key_Enter);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(no.Seen().size(), std::size_t{2});
    }

    void driveBoxFaces() {
        const auto form = OpenForm();
        QComboBox* box = form->cboDrives;
        QCOMPARE(Face(*form), std::make_pair(0, false));

        Send(box, QEvent::Enter);
        QCOMPARE(form->DriveBox->Hot, std::uint8_t{1});
        QCOMPARE(Face(*form), std::make_pair(1, true));

        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(form->DriveBox->Pressed, std::uint8_t{1});
        QCOMPARE(Face(*form), std::make_pair(2, false));
        box->hidePopup();

        // Leaving clears the pressed state too.
        Send(box, QEvent::Leave);
        QCOMPARE(form->DriveBox->Hot, std::uint8_t{0});
        QCOMPARE(form->DriveBox->Pressed, std::uint8_t{0});
        QCOMPARE(Face(*form), std::make_pair(0, false));

        // A new choice repaints the closed box in the normal face with the new text.
        Send(box, QEvent::Enter);
        box->setCurrentIndex(1);
        QCOMPARE(form->DriveBox->PaintedState(), 0);
        QCOMPARE(box->currentText(), box->itemText(1));
    }

    void hoverPictures() {
        const auto form = OpenForm();
        const std::pair<ClickLabel*, QLabel*> pairs[] = {
            {form->lbClose, form->imgClose}, {form->lbMini, form->imgMini},    {form->lbFormat, form->imgT2h},
            {form->lbUpdate, form->imgT3h},  {form->lbRegister, form->imgT5h}, {form->lbScan, form->imgT6h}};
        for (const auto& [area, picture] : pairs) {
            QVERIFY(picture->isHidden());
            Send(area, QEvent::Enter);
            QVERIFY2(!picture->isHidden(), qPrintable(picture->objectName()));
            Send(area, QEvent::Leave);
            QVERIFY(picture->isHidden());
        }
    }

    void versionLabel() {
        const auto form = OpenForm();
        QCOMPARE(form->lbVersion->text(), QStringLiteral("v" QUORVANE_VERSION));
    }

    void minimiseAndClose() {
        const auto form = OpenForm();
        QTest::mouseClick(form->lbMini, Qt::LeftButton);
        QTRY_VERIFY(!form->isVisible() || form->isMinimized());
        form->Button1Click();
        QTRY_VERIFY(form->isVisible() && !form->isMinimized());

        QSignalSpy ending(form.get(), &TfrmMainForm::ApplicationEnding);
        QTest::mouseClick(form->lbClose, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        QCOMPARE(ending.count(), 1);
    }

    // A signal that asks the program to end closes it as the close button does; one the program was
    // started with ignored (nohup) stays ignored. The form gives the signals back when it goes.
    void terminationSignalsClose_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredAtStart");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGHUP under nohup") << SIGHUP << true;
    }

    void terminationSignalsClose() {
        QFETCH(int, signal);
        QFETCH(bool, ignoredAtStart);
        const DefaultSignalDispositions defaults;
        if (ignoredAtStart) {
            std::signal(signal, SIG_IGN);
        }
        auto form = OpenForm();
        QSignalSpy ending(form.get(), &TfrmMainForm::ApplicationEnding);
        for (const int other : kTerminationSignals) {
            const bool ignored = ignoredAtStart && other == signal;
            QCOMPARE(SignalHandledBy(other, SIG_IGN), ignored);
            QCOMPARE(SignalHandledBy(other, SIG_DFL), false);
        }

        QCOMPARE(raise(signal), 0);
        if (ignoredAtStart) {
            QTest::qWait(50);
            QVERIFY(form->isVisible());
        } else {
            QTRY_VERIFY(!form->isVisible());
        }
        QCOMPARE(ending.count(), ignoredAtStart ? 0 : 1);

        form.reset();
        for (const int other : kTerminationSignals) {
            const bool ignored = ignoredAtStart && other == signal;
            QVERIFY(SignalHandledBy(other, ignored ? SIG_IGN : SIG_DFL));
        }
    }

    // A handler that runs on another thread while an owner gives the signals back may still write its
    // byte: the pipe it writes into stays open, so no file opened later gets its descriptor, and the next
    // owner reads from it only the signals that arrive in its own time.
    void signalPipeOutlivesItsOwner() {
        const DefaultSignalDispositions defaults;
        int readEnd = -1;
        {
            TerminationSignals first;
            QVERIFY(first.Installed());
            const auto* notifier = first.findChild<QSocketNotifier*>();
            QVERIFY(notifier != nullptr);
            readEnd = static_cast<int>(notifier->socket());
        }
        QVERIFY(SignalHandledBy(SIGTERM, SIG_DFL));
        QVERIFY(fcntl(readEnd, F_GETFD) != -1);
        const int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(opened >= 0);
        QVERIFY(opened != readEnd);
        close(opened);

        TerminationSignals second;
        QSignalSpy received(&second, &TerminationSignals::Received);
        QCOMPARE(static_cast<int>(second.findChild<QSocketNotifier*>()->socket()), readEnd);
        QCOMPARE(raise(SIGINT), 0);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), SIGINT);
    }

    // The right-to-left block shows its texts as pictures, and its messages on the picture-message form.
    void pictureLayout() {
        const auto form = OpenForm();
        form->LanguageBase = 48000;
        form->ShowPictureTexts();
        for (const char* shown : {"imgCap", "imgLife", "imgInfoar", "imgDetail"}) {
            const auto* picture = form->findChild<QLabel*>(QLatin1String(shown));
            QVERIFY2(picture != nullptr && !picture->isHidden() && !picture->pixmap().isNull(), shown);
        }
        QVERIFY(form->Label3->isHidden() && form->Label3->toolTip().isEmpty());
        // The sixth information text is drawn with the other five: as a text it would lie over the picture.
        QVERIFY(form->lbInfo1->isHidden() && form->lbInfo6->isHidden());

        DialogWatcher no(1);
        QVERIFY(!form->ShowMessageDialog(form->Text(15), 15, 2, "", ""));
        QCOMPARE(no.Seen().size(), std::size_t{1});
        QCOMPARE(no.Seen()[0].Name, QStringLiteral("TArabMsg"));
        QVERIFY(form->PictureMessage != nullptr);
        no.SetButton(0);
        QVERIFY(form->ShowMessageDialog(form->Text(15), 15, 2, "", ""));
    }

    void pictureMessage_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("question, yes") << 2 << 1 << 1;
        QTest::newRow("question, no") << 2 << 2 << 0;
        QTest::newRow("information, ok") << 1 << 3 << 1;
        QTest::newRow("error, ok") << 3 << 3 << 1;
    }

    void pictureMessage() {
        QFETCH(int, kind);
        QFETCH(int, button);
        QFETCH(int, answer);
        TArabMsg message;
        int result = -1;
        message.ShowMessageImage(&result, 43, kind, "", "");
        const bool question = kind == 2;
        QCOMPARE(!message.imgYes->isHidden(), question);
        QCOMPARE(!message.imgNo->isHidden(), question);
        QCOMPARE(!message.imgOK->isHidden(), !question);
        QVERIFY(!message.findChild<QLabel*>(QStringLiteral("imgS43"))->isHidden());

        // Hovering a button the message does not use shows nothing.
        ClickLabel* unused = question ? message.Label3 : message.Label1;
        Send(unused, QEvent::Enter);
        QVERIFY((question ? message.imgOKH : message.imgYesH)->isHidden());

        ClickLabel* areas[3] = {message.Label1, message.Label2, message.Label3};
        QVERIFY(areas[button - 1]->isEnabled());
        message.show();
        QTest::mouseClick(areas[button - 1], Qt::LeftButton);
        QCOMPARE(result, answer);
        QVERIFY(!message.isVisible());
    }
};

namespace {
const bool registered = toolboxtest::Register<ChromeTest>();
}

#include "ChromeTest.moc"
