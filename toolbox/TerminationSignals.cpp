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

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (owned.exchange(true)) {
        return;
    }
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        owned = false;
        return;
    }
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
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
    close(pipe_[0]);
    close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
    owned = false;
}

void TerminationSignals::ReadPending() {
    // Everything waiting is read before anyone hears of it: a receiver may run an event loop.
    std::vector<int> arrived;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
        if (n > 0) {
            arrived.insert(arrived.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    const QPointer<TerminationSignals> self(this);
    for (const int signal : arrived) {
        if (self.isNull()) {
            return;
        }
        emit Received(signal);
    }
}
