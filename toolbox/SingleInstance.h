// One toolbox per user session. The first start holds a lock file and listens on a local socket in the
// user's runtime folder (both reachable by the user alone); a later start finds the lock taken, sends the
// running toolbox its one wake-up message and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the session-wide name ("Quorvane"); the lock and the socket are named after it.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // true when this process is the first: it then owns the name until it ends. A lock left by a
    // process that no longer runs is taken over.
    bool Acquire();

    // A later start: hands the running instance the wake-up message. false when no instance listens
    // (the first one is still starting up).
    bool WakeRunning(int timeoutMs = 2000);

    // The first instance: listens for wake-ups; onWake runs on this object's thread for each one.
    bool Listen(std::function<void()> onWake);

    QString SocketPath() const { return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".socket"); }
    QString LockPath() const { return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock"); }

    // The message a later start sends.
    static QByteArray WakeUpMessage();

private:
    void ReadWakeUp(class QLocalSocket* socket);

    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onWake_;
};
