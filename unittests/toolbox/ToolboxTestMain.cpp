// The toolbox's test program: the layer's virtual clock and recorded shell opens from the start, the
// skin on, and every registered test class run in turn, each test on a fresh machine.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimerEvent>

#include <cstdlib>

#include "ToolboxTest.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "resources/art/Artwork.h"
#include "sim/SimMachine.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/MainForm.h"
#include "toolbox/fmArabMsg.h"

namespace toolboxtest {

namespace {

// A function-local static is built on first use, so Register calls from other files' static
// initializers find it constructed whatever order those files initialize in.
std::vector<TestFactory>& Factories() {
    static std::vector<TestFactory> factories;
    return factories;
}

} // namespace

// Always returns true so a namespace-scope bool can be initialized by the call.
bool Register(TestFactory factory) {
    Factories().push_back(std::move(factory));
    return true;
}

DialogWatcher::DialogWatcher(int button) : button_(button) {
    // Polls every 5 ms. The nested event loop of a modal dialog still delivers these timer events,
    // so dialogs are answered while the code that opened them waits.
    timer_ = startTimer(5);
}

DialogWatcher::~DialogWatcher() {
    killTimer(timer_);
}

void DialogWatcher::timerEvent(QTimerEvent*) {
    QWidget* dialog = QApplication::activeModalWidget();
    // A tick with no visible modal widget records nothing.
    if (dialog == nullptr || !dialog->isVisible()) {
        return;
    }
    SeenDialog seen;
    seen.Name = dialog->objectName();
    seen.Title = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        seen.Text = box->text();
        seen.Content = box->informativeText();
        seen.Icon = box->iconPixmap().toImage();
        const QList<QAbstractButton*> buttons = box->buttons();
        // In the order they were added, which is the order they stand in.
        QList<QAbstractButton*> ordered = buttons;
        // Sorting by screen x makes the index count from the leftmost button. With three buttons,
        // index 5 clicks the third through the clamp below.
        std::sort(ordered.begin(), ordered.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
        });
        for (QAbstractButton* button : ordered) {
            seen.Buttons << button->text();
        }
        seen_.push_back(seen);
        if (!ordered.isEmpty()) {
            ordered[std::min<qsizetype>(button_, ordered.size() - 1)]->click();
        }
        return;
    }
    // For TArabMsg only the name and title are recorded. An enabled Label1 is taken as a question:
    // index 0 clicks Label1 and any other index Label2, while otherwise Label3 is clicked.
    if (auto* picture = qobject_cast<TArabMsg*>(dialog)) {
        seen_.push_back(seen);
        const bool question = picture->Label1->isEnabled();
        if (question) {
            (button_ == 0 ? picture->Label1Click() : picture->Label2Click());
        } else {
            picture->Label3Click();
        }
        return;
    }
    // Any other modal widget is recorded with its name and title and then closed.
    seen_.push_back(seen);
    dialog->close();
}

void SendKey(QEvent::Type type, Qt::Key key, bool autoRepeat) {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr) {
        window = QApplication::activeWindow();
    }
    // Prefers the focused widget of the modal or active window, then the window itself, then the
    // application's focus widget.
    QWidget* target = window != nullptr && window->focusWidget() != nullptr ? window->focusWidget() : window;
    if (target == nullptr) {
        target = QApplication::focusWidget();
    }
    if (target == nullptr) {
        return; // no window takes keys
    }
    QString text;
    // Only Return, Enter, Space and Tab carry text; every other key is sent with empty text.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        text = QStringLiteral("\r");
    } else if (key == Qt::Key_Space) {
        text = QStringLiteral(" ");
    } else if (key == Qt::Key_Tab) {
        text = QStringLiteral("\t");
    }
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    // sendEvent delivers at once and bypasses the event queue, so the key is handled before this
    // returns.
    QApplication::sendEvent(target, &event);
}

void HoldThenRelease(Qt::Key key, int repeats) {
    // Repeats 2 sends release, press, release, press (all marked automatic), then a final release
    // that is not marked.
    for (int i = 0; i < repeats; ++i) {
        SendKey(QEvent::KeyRelease, key, true);
        SendKey(QEvent::KeyPress, key, true);
    }
    SendKey(QEvent::KeyRelease, key);
}

void TapKey(Qt::Key key) {
    SendKey(QEvent::KeyPress, key);
    SendKey(QEvent::KeyRelease, key);
}

std::unique_ptr<TfrmMainForm> OpenForm() {
    auto form = std::make_unique<TfrmMainForm>();
    form->show();
    form->activateWindow();
    // Waits up to 2000 ms for activation before falling back.
    if (!QTest::qWaitForWindowActive(form.get(), 2000)) {
        // Platforms without window activation: the form's first activation as the framework would run it.
        form->FormActivate();
    }
    return form;
}

nlohmann::json MakersDisk() {
    return test::DefaultDescription()["disks"][0];
}

nlohmann::json OtherDisk() {
    return test::DefaultDescription()["disks"][1];
}

nlohmann::json DescriptionWithSmart(bool oneBelowThreshold) {
    nlohmann::json description = test::DefaultDescription();
    // Replaces the default attributes. Index 2 is id 0x09 with raw 1234, and oneBelowThreshold
    // sets id 0x05's current to 2, under its threshold of 3.
    description["disks"][0]["drive"]["attributes"] = nlohmann::json::array({
        {{"id", 0x01}, {"flags", 0x32}, {"current", 100}, {"worst", 100}, {"raw", 0}, {"threshold", 50}},
        {{"id", 0x05},
         {"flags", 0x33},
         {"current", oneBelowThreshold ? 2 : 100},
         {"worst", 100},
         {"raw", 0},
         {"threshold", 3}},
        {{"id", 0x09}, {"flags", 0x32}, {"current", 100}, {"worst", 100}, {"raw", 1234}, {"threshold", 0}},
        {{"id", 0x0C}, {"flags", 0x32}, {"current", 100}, {"worst", 100}, {"raw", 211}, {"threshold", 0}},
        {{"id", 0xE7}, {"flags", 0x33}, {"current", 97}, {"worst", 97}, {"raw", 97}, {"threshold", 10}},
    });
    return description;
}

bool ShowsDigit(const TfrmMainForm& form, const QLabel* image, char set, int digit) {
    // Finds the form's template label named by set and digit, e.g. 'S' and 4 give imgS4, and
    // compares the image data of the two pictures.
    const auto* picture = form.findChild<QLabel*>(QStringLiteral("img%1%2").arg(QLatin1Char(set)).arg(digit));
    return picture != nullptr && !image->pixmap().isNull() &&
           image->pixmap().toImage() == picture->pixmap().toImage();
}

QString DigitsShown(const TfrmMainForm& form, std::initializer_list<const QLabel*> images, char set) {
    QString text;
    for (const QLabel* image : images) {
        // One hidden picture makes the whole row "", even if the others show.
        if (image->isHidden()) {
            return {};
        }
        QChar shown = QLatin1Char('?');
        // A picture matching no template stays "?"; if several match, the highest digit wins.
        for (int digit = 0; digit <= 9; ++digit) {
            if (ShowsDigit(form, image, set, digit)) {
                shown = QChar(QLatin1Char(static_cast<char>('0' + digit)));
            }
        }
        text += shown;
    }
    return text;
}

DefaultSignalDispositions::DefaultSignalDispositions() {
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int i = 0; i < 3; ++i) {
        // Keeps each earlier disposition in saved_ at the same index, for the destructor to
        // restore.
        sigaction(kTerminationSignals[i], &byDefault, &saved_[i]);
    }
}

DefaultSignalDispositions::~DefaultSignalDispositions() {
    for (int i = 0; i < 3; ++i) {
        sigaction(kTerminationSignals[i], &saved_[i], nullptr);
    }
}

bool SignalHandledBy(int signal, void (*handler)(int)) {
    struct sigaction current = {};
    // A handler installed with SA_SIGINFO lives in sa_sigaction, so it never counts as a match.
    return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == handler;
}

std::string TestName(const char* suite) {
    // Gives "toolbox.<suite>.<function>.<tag>"; without a data tag the name ends in a dot.
    return std::string("toolbox.") + suite + "." + QTest::currentTestFunction() + "." +
           (QTest::currentDataTag() != nullptr ? QTest::currentDataTag() : "");
}

int MakersIndex(const TfrmMainForm& form) {
    // Returns the first drive for which IsMakerDrive holds.
    for (std::size_t i = 0; i < form.Drives.size(); ++i) {
        if (IsMakerDrive(form.Drives[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace toolboxtest

int main(int argc, char** argv) {
    // Nothing of a test run may touch the user's cache, run the user's machine or start a program.
    const test::TempFolder processFolder("quorvane-toolbox-tests");
    // The temporary folder lives until main returns, so the cache and runtime paths stay valid for
    // every test.
    setenv("XDG_CACHE_HOME", processFolder.String().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", processFolder.String().c_str(), 1);
    unsetenv("QUORVANE_MACHINE");
    unsetenv("QUORVANE_MAKER_HOST");
    // The user's language of a machine that names none: English, whoever runs the tests.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // With LC_ALL and LC_MESSAGES unset, LANG=C decides the locale.
    setenv("LANG", "C", 1);
    // Set before QApplication is built, so everything the application creates runs on these
    // settings.
    platform::UseVirtualClock(true);
    sim::UseSimulatedMachine();
    platform::SetShellOpensPerformed(false);

    QApplication application(argc, argv);
    // Keeps the application alive when a test closes its last form.
    QApplication::setQuitOnLastWindowClosed(false);
    application.setStyleSheet(artwork::StyleSheet());

    // A run at another scale repeats only the test class it names.
    const QByteArray only = qgetenv("TOOLBOX_TESTS_ONLY");
    int failures = 0;
    for (const toolboxtest::TestFactory& factory : toolboxtest::Factories()) {
        const std::unique_ptr<QObject> tests = factory();
        // Compares against the class name from Q_OBJECT, e.g. "TextFitTest".
        if (!only.isEmpty() && only != tests->metaObject()->className()) {
            continue;
        }
        // qExec returns the number of failed tests; any failure makes the process exit with 1.
        failures += QTest::qExec(tests.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
