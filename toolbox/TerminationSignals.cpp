#include "toolbox/TerminationSignals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler: a lock-free atomic is safe to read there, whichever thread the signal lands on.
std::atomic<int> writeEnd{-1};
std::atomic<bool> owned{false};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        // A full pipe already holds a signal waiting to be read: dropping this one loses nothing.
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = saved;
}

struct SignalPipe {
    int readEnd = -1;
    int writeEnd = -1;
};

// Opened once and never closed: a handler already running on another thread when the dispositions are
// given back may still write its byte, and that byte must land here, never in a descriptor closed or
// handed to another file meanwhile.
const SignalPipe& ProcessSignalPipe() {
    static const SignalPipe pipe = [] {
        int ends[2];
        return pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0 ? SignalPipe{ends[0], ends[1]} : SignalPipe{};
    }();
    return pipe;
}

// Reads every byte waiting in the pipe.
std::vector<int> DrainSignals(int readEnd) {
    std::vector<int> arrived;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = read(readEnd, buffer, sizeof buffer);
        if (n > 0) {
            arrived.insert(arrived.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return arrived;
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (owned.exchange(true)) {
        return;
    }
    const SignalPipe& pipe = ProcessSignalPipe();
    if (pipe.readEnd < 0) {
        owned = false;
        return;
    }
    // What reached the pipe after the last owner let go was not meant for this one.
    DrainSignals(pipe.readEnd);
    readEnd_ = pipe.readEnd;
    writeEnd = pipe.writeEnd;
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::ReadPending);

    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kCount; ++i) {
        struct sigaction current = {};
        if (sigaction(kSignals[i], nullptr, &current) != 0) {
            continue;
        }
        // Started with the signal ignored (nohup, a background job): whoever started it wanted that.
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        taken_[i] = sigaction(kSignals[i], &action, &previous_[i]) == 0;
    }
    installed_ = true;
}

TerminationSignals::~TerminationSignals() {
    Uninstall();
}

void TerminationSignals::Uninstall() {
    if (!installed_) {
        return;
    }
    installed_ = false;
    for (int i = 0; i < kCount; ++i) {
        if (taken_[i]) {
            sigaction(kSignals[i], &previous_[i], nullptr);
            taken_[i] = false;
        }
    }
    writeEnd = -1;
    delete notifier_;
    notifier_ = nullptr;
    readEnd_ = -1;
    owned = false;
}

void TerminationSignals::ReadPending() {
    // Everything waiting is read before anyone hears of it: a receiver may run an event loop.
    const std::vector<int> arrived = DrainSignals(readEnd_);
    const QPointer<TerminationSignals> self(this);
    for (const int signal : arrived) {
        if (self.isNull()) {
            return;
        }
        emit Received(signal);
    }
}
