#include "toolbox/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace {

// The runtime folder of the session ($XDG_RUNTIME_DIR, private to the user); Qt's fallback makes a
// private one when the variable is unset.
QString RuntimeFolder() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    return folder;
}

// A sender gets this long to deliver its message before the connection is dropped.
constexpr int kReadTimeoutMs = 2000;

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), name_(name), folder_(RuntimeFolder()) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        server_->close();
    }
}

QByteArray SingleInstance::WakeUpMessage() {
    // The window message a later start sends the running window, with its two parameters.
    return QByteArrayLiteral("WM 0x464 119 119\n");
}

bool SingleInstance::Acquire() {
    if (folder_.isEmpty()) {
        return true;
    }
    // Age alone never makes the lock stale: only an owner that no longer runs gives it up.
    lock_ = std::make_unique<QLockFile>(LockPath());
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        return true;
    }
    // A lock that cannot be made for another reason than a running owner lets this start go on.
    return lock_->error() != QLockFile::LockFailedError;
}

bool SingleInstance::WakeRunning(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath(), QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(WakeUpMessage());
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(timeoutMs);
    }
    return sent;
}

bool SingleInstance::Listen(std::function<void()> onWake) {
    onWake_ = std::move(onWake);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a toolbox that crashed: the lock says this process owns the name now.
    QLocalServer::removeServer(SocketPath());
    if (!server_->listen(SocketPath())) {
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadWakeUp(socket); });
            QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
            ReadWakeUp(socket);
        }
    });
    return true;
}

// Only the exact wake-up message counts; anything else, or anything longer, closes the connection.
void SingleInstance::ReadWakeUp(QLocalSocket* socket) {
    const QByteArray expected = WakeUpMessage();
    QByteArray received = socket->property("received").toByteArray();
    received += socket->read(expected.size() - received.size() + 1);
    socket->setProperty("received", received);
    if (received.size() < expected.size() && expected.startsWith(received)) {
        return;
    }
    const bool wake = received == expected;
    socket->setProperty("received", QByteArray());
    socket->abort();
    if (wake && onWake_) {
        onWake_();
    }
}
