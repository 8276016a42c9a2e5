#include "core/gui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace vl {

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
    if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.isEmpty()) folder_ = QDir::tempPath();
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::LockFileName() const { return QDir(folder_).filePath(QString(kName) + ".lock"); }
QString SingleInstance::SocketName() const { return QDir(folder_).filePath(kName); }

bool SingleInstance::TryBecomePrimary() {
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(LockFileName());
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    // A socket left by a copy that crashed would block the listen.
    QLocalServer::removeServer(SocketName());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnection);
    // Without the socket the program still runs; only the hand-over is lost.
    server_->listen(SocketName());
    return true;
}

void SingleInstance::AcceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const QByteArray expected(kRestoreMessage);
            if (*buffer == expected) {
                buffer->clear();
                socket->disconnectFromServer();
                if (OnRestore) OnRestore();
            } else if (!expected.startsWith(*buffer)) {
                // Anything else is not ours to act on.
                socket->abort();
            }
        });
        // A peer that says nothing is dropped.
        QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
    }
}

bool SingleInstance::SendRestore(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    // The first copy may still be starting: it holds the lock before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(SocketName());
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kRestoreMessage);
            socket.flush();
            bool written = true;
            while (written && socket.bytesToWrite() > 0)
                written = socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(500);
            return written;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

} // namespace vl
