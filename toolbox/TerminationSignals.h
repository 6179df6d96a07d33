// The signals that ask a program to end (SIGTERM, SIGINT from a terminal, SIGHUP when the session goes),
// handed to the thread that created the object as a Qt signal. The handler only writes the signal's
// number to a pipe; a socket notifier reads it on that thread, so the program decides there, with its
// own state at hand, when and how it ends.
//
// One object takes the signals at a time; while it lives a further one takes nothing. A signal the
// program was started with ignored (nohup) stays ignored. The object gives every signal its earlier
// disposition back when it goes; the pipe stays open for the next one, so that no handler still running
// then can outlive it.
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether this object takes the signals.
    bool Installed() const { return installed_; }

signals:
    // On the creating thread, once per signal that arrived (signals that arrive while the pipe is full
    // are dropped: one waiting is enough).
    void Received(int signal);

private:
    void ReadPending();
    void Uninstall();

    static constexpr int kCount = 3;
    int readEnd_ = -1; // of a pipe the process keeps open for its life
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
    bool taken_[kCount] = {};
    struct sigaction previous_[kCount] = {};
};
