// What the toolbox's tests share: their registration with the one test program, the forms opened on the
// test's machine, and a watcher that answers the dialogs the forms open.
#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class TfrmMainForm;
class QLabel;

namespace toolboxtest {

// Each test class registers itself once; the program runs them in turn.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool Register(TestFactory factory);

template <typename T>
bool Register() {
    return Register([] { return std::unique_ptr<QObject>(new T); });
}

// A dialog as the user saw it.
struct SeenDialog {
    QString Name; // tdInfo, tdQuestion, tdError or TArabMsg
    QString Title;
    QString Text;
    QString Content;
    QStringList Buttons;
    QImage Icon;
};

// Answers every modal dialog that opens while it lives: it notes what the dialog showed and clicks the
// button given by index (the last one when the index is past the end).
class DialogWatcher : public QObject {
public:
    explicit DialogWatcher(int button = 0);
    ~DialogWatcher() override;
    const std::vector<SeenDialog>& Seen() const { return seen_; }
    void SetButton(int button) { button_ = button; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int timer_ = 0;
    int button_ = 0;
    std::vector<SeenDialog> seen_;
};

// A key as the window system hands it over: to the focused widget of the window that takes the keys (the
// modal dialog when one is open, else the active window), or to that window itself. autoRepeat marks
// the window system's repeats of a held key.
void SendKey(QEvent::Type type, Qt::Key key, bool autoRepeat = false);
// A key held down until the window system has repeated it (each repeat a release and a press marked as
// automatic) `repeats` times, then let go. Its first press is the caller's.
void HoldThenRelease(Qt::Key key, int repeats);
// A press and release of a key.
void TapKey(Qt::Key key);

// The main form on the test's machine, shown and activated as at a start of the program.
std::unique_ptr<TfrmMainForm> OpenForm();

// The built-in machine's maker's SSD and other disk, to build descriptions from.
nlohmann::json MakersDisk();
nlohmann::json OtherDisk();
// The built-in machine with a SMART table on its maker's SSD (power-on hours 1234, one attribute below
// its threshold when asked).
nlohmann::json DescriptionWithSmart(bool oneBelowThreshold = false);

// Whether a picture label shows the digit picture of that set ('N', 'R', 'S') and digit.
bool ShowsDigit(const TfrmMainForm& form, const QLabel* image, char set, int digit);
// The digits a row of digit pictures shows, as text; "?" for a picture that is no digit, "" when hidden.
QString DigitsShown(const TfrmMainForm& form, std::initializer_list<const QLabel*> images, char set);

// The signals that ask the program to end, and their handlers: set to the default while it lives, whatever
// the test program was started with (a test raises them), given back their earlier ones when it goes.
inline constexpr int kTerminationSignals[3] = {SIGTERM, SIGINT, SIGHUP};
class DefaultSignalDispositions {
public:
    DefaultSignalDispositions();
    ~DefaultSignalDispositions();
    DefaultSignalDispositions(const DefaultSignalDispositions&) = delete;
    DefaultSignalDispositions& operator=(const DefaultSignalDispositions&) = delete;

private:
    struct sigaction saved_[3] = {};
};
// Whether the signal's disposition is that handler (SIG_DFL, SIG_IGN).
bool SignalHandledBy(int signal, void (*handler)(int));

std::string TestName(const char* suite);

// The index of the first of the maker's drives in the form's drive list; -1 when there is none.
int MakersIndex(const TfrmMainForm& form);

} // namespace toolboxtest
