/*
 * Serves a local socket on which a fax printer driver announces documents and learns the file name
 * to write. A connection passes from AcceptConnections to ReadFrom, which queues its single
 * message, and ServeQueue hands the messages one by one to Serve, which calls the document
 * handlers. Listen must succeed before anything arrives, and Close undoes it. After a start is
 * answered, a timer waits for the matching end and EndMissing reports a document that never got
 * one. Everything runs on one event loop, so the code allows for handlers that re-enter it.
 */
#include "fax/TelFaxDriverInterface.h"

#include "core/Errors.h"
#include "core/Language.h"
#include "fax/FaxDriverChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace vl {

namespace {

// Set on a socket once its message was read or it was refused; ReadFrom, Gone and the message
// timeout test it so that no connection is handled twice.
constexpr const char* kTakenProperty = "vlDriverMessageTaken";

// The code is an errno, or the QLocalServer error number when listening itself failed.
[[noreturn]] void ThrowPipeError(int code, const std::string& path, const std::string& reason) {
    throw Exception("Unable to create named pipe. Error:" + std::to_string(code) + " (" + path + ": " + reason + ")");
}

// The same for a system error (an errno), worded in the user's language.
[[noreturn]] void ThrowPipeError(int err, const std::string& path) { ThrowPipeError(err, path, FileErrorText(err)); }

// The folder of the socket: created 0700 when missing; an existing one must
// belong to us and let nobody else in.
void PrepareSocketFolder(const std::string& folder, const std::string& path) {
    std::error_code ec;
    // A failure here is not tested through ec; the stat that follows reports it.
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) ThrowPipeError(errno, path);
    if (!S_ISDIR(st.st_mode)) ThrowPipeError(ENOTDIR, path, "the socket's folder is not a folder");
    if (st.st_uid != ::getuid()) ThrowPipeError(EPERM, path, "the socket's folder belongs to another user");
    // The mask picks the group and other bits: 0755 & 077 is 055, so the folder is narrowed to
    // 0700, while 0700 gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) ThrowPipeError(errno, path);
}

} // namespace

TTelFaxDriverInterface::TTelFaxDriverInterface(QObject* owner) : QObject(owner), endTimer_(new QTimer(this)) {
    endTimer_->setSingleShot(true);
    connect(endTimer_, &QTimer::timeout, this, [this] { EndMissing(); });
}

void TTelFaxDriverInterface::AwaitEnd(const std::string& docName, const std::string& fileName) {
    // The driver hands over one document at a time: a new start means the
    // last one will not end.
    if (awaitingEnd_) EndMissing();
    awaitingEnd_ = true;
    awaitedDoc_ = docName;
    awaitedFile_ = fileName;
    // A negative timeout becomes 0, which fires on the next pass of the event loop.
    endTimer_->start(std::max(0, DocEndTimeoutMs));
}

void TTelFaxDriverInterface::EndArrived() {
    endTimer_->stop();
    awaitingEnd_ = false;
    awaitedDoc_.clear();
    awaitedFile_.clear();
}

void TTelFaxDriverInterface::EndMissing() {
    if (!awaitingEnd_) return;
    // Copied first because EndArrived clears both names. The state is reset before the handler
    // runs, so a handler that starts another document finds nothing awaited.
    const std::string doc = awaitedDoc_, file = awaitedFile_;
    EndArrived();
    if (OnDocNotEnded) OnDocNotEnded(this, doc, file);
    else qWarning("fax printer hand-off: the document \"%s\" never ended (%s)", doc.c_str(), file.c_str());
}

TTelFaxDriverInterface::~TTelFaxDriverInterface() {
    Close();
    fileName_.clear();
    docName_.clear();
}

void TTelFaxDriverInterface::DoDocStart(const std::string& docName) {
    // Stored before the handler runs, so it can read DocName() while it chooses the file name.
    docName_ = docName;
    if (OnDocStart) OnDocStart(this);
}

void TTelFaxDriverInterface::DoDocEnd() {
    if (OnDocEnd) OnDocEnd(this);
}

bool TTelFaxDriverInterface::Listening() const { return server_ && server_->isListening(); }

void TTelFaxDriverInterface::Listen(const std::string& requested) {
    Close();
    const std::string path = requested.empty() ? DriverSocketPath() : requested;
    PrepareSocketFolder(std::filesystem::path(path).parent_path().string(), path);

    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link counts as a non-socket instead of being
    // followed.
    if (::lstat(path.c_str(), &st) == 0) {
        // Another program that answers there keeps its socket; a stale one goes.
        QLocalSocket probe;
        probe.connectToServer(QString::fromStdString(path));
        if (probe.waitForConnected(1000)) {
            probe.abort();
            ThrowPipeError(EADDRINUSE, path, "another program serves the fax printer");
        }
        if (!S_ISSOCK(st.st_mode)) ThrowPipeError(EEXIST, path, "a file that is not a socket is in the way");
        ::unlink(path.c_str());
    }

    // Kept in a local until listening works, so a failure leaves server_ null and Listening()
    // false.
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path))) {
        const std::string reason = server->errorString().toStdString();
        const int code = static_cast<int>(server->serverError());
        delete server;
        ThrowPipeError(code, path, reason);
    }
    ::chmod(path.c_str(), 0600);
    server_ = server;
    socketPath_ = path;
    refused_ = 0;
    connect(server_, &QLocalServer::newConnection, this, [this] { AcceptConnections(); });
}

void TTelFaxDriverInterface::Close() {
    // Emptying the queue also ends a ServeQueue loop further up the stack when a handler calls
    // Close. A document still awaited is dropped without OnDocNotEnded.
    queue_.clear();
    if (endTimer_) endTimer_->stop();
    awaitingEnd_ = false;
    if (!server_) return;
    // Read before close(), which clears the server's name.
    const QString path = server_->fullServerName();
    server_->close();
    delete server_;
    server_ = nullptr;
    // Our own socket file only.
    if (!path.isEmpty()) QLocalServer::removeServer(path);
    socketPath_.clear();
}

void TTelFaxDriverInterface::Refuse(QLocalSocket* socket, const std::string& reason) {
    ++refused_;
    if (socket) {
        // Must precede abort(), which can emit disconnected at once; Gone would otherwise judge
        // the leftover bytes and refuse the socket a second time.
        socket->setProperty(kTakenProperty, true);
        socket->abort();
        socket->deleteLater();
    }
    if (OnRefused) OnRefused(reason);
}

void TTelFaxDriverInterface::AcceptConnections() {
    // server_ is tested on every pass because ReadFrom can reach a handler that calls Close.
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        ucred peer{};
        socklen_t len = sizeof(peer);
        const int fd = static_cast<int>(socket->socketDescriptor());
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
            Refuse(socket, "the peer's credentials cannot be read");
            continue;
        }
        if (peer.uid != 0 && peer.uid != ::getuid()) {
            Refuse(socket, "connection of user " + std::to_string(peer.uid) + " refused");
            continue;
        }
        socket->setProperty(kTakenProperty, false);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Gone(socket); });
        // The socket may be deleted before the timer fires; the guard is null then.
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(kMessageTimeoutMs, this, [this, guard] {
            if (guard && !guard->property(kTakenProperty).toBool()) Refuse(guard, "no message within the time");
        });
        // Bytes that came with the connection.
        if (socket->bytesAvailable() > 0) ReadFrom(socket);
    }
}

void TTelFaxDriverInterface::ReadFrom(QLocalSocket* socket) {
    if (socket->property(kTakenProperty).toBool()) {
        // More after the one message a connection may carry.
        if (socket->bytesAvailable() > 0) {
            // The entry is emptied, not erased; ServeQueue skips it when its turn comes.
            for (Pending& p : queue_)
                if (p.Socket == socket) p.Bytes.clear();
            Refuse(socket, "oversized message");
        }
        return;
    }
    const qint64 have = socket->bytesAvailable();
    if (have > static_cast<qint64>(kDriverMessageSize)) {
        Refuse(socket, "oversized message (" + std::to_string(have) + " bytes)");
        return;
    }
    // A partial message stays in the socket's buffer until the next readyRead: with a size of 257,
    // 100 bytes wait, 257 are taken and 300 were refused above.
    if (have < static_cast<qint64>(kDriverMessageSize)) return;
    // Set before ServeQueue, since a handler running the event loop can bring this socket back
    // here.
    socket->setProperty(kTakenProperty, true);
    queue_.push_back({socket, socket->read(kDriverMessageSize)});
    ServeQueue();
}

void TTelFaxDriverInterface::Gone(QLocalSocket* socket) {
    if (!socket->property(kTakenProperty).toBool()) {
        const qint64 have = socket->bytesAvailable();
        // A driver may send its message and close at once; a complete one still counts. Its queue
        // entry holds the bytes itself and outlives the socket.
        if (have == static_cast<qint64>(kDriverMessageSize)) {
            ReadFrom(socket);
        } else if (have > 0) {
            Refuse(socket, "short message (" + std::to_string(have) + " bytes)");
            return;
        }
        // A connection that closes without a byte is ignored.
        socket->setProperty(kTakenProperty, true);
    }
    socket->deleteLater();
}

void TTelFaxDriverInterface::ServeQueue() {
    // One document at a time: a handler's modal window runs the event loop, and
    // what arrives meanwhile waits here.
    if (serving_) return;
    serving_ = true;
    while (!queue_.empty()) {
        // Moved out before serving, because a handler can add to the queue or clear it.
        Pending p = std::move(queue_.front());
        queue_.pop_front();
        if (p.Bytes.isEmpty()) continue;  // refused while it waited
        try {
            Serve(p);
        } catch (const std::exception& e) {
            // A handler that failed gives the driver no answer; the service goes on.
            if (p.Socket) p.Socket->abort();
            if (OnHandlerError) OnHandlerError(e.what());
            else qWarning("fax printer hand-off: %s", e.what());
        }
    }
    serving_ = false;
}

void TTelFaxDriverInterface::Serve(Pending& p) {
    TDriverMessage message;
    std::string error;
    if (!DecodeDriverMessage(reinterpret_cast<const uint8_t*>(p.Bytes.constData()),
                             static_cast<size_t>(p.Bytes.size()), message, error)) {
        Refuse(p.Socket, error);
        return;
    }
    // Exactly one message was read earlier, so anything here came after it.
    if (p.Socket && p.Socket->bytesAvailable() > 0) {
        Refuse(p.Socket, "oversized message");
        return;
    }
    switch (message.Event) {
    case deNothing:
        break;
    case deDocStart: {
        DoDocStart(message.Text);
        // The driver may have left while the handler ran; then there is no answer and no end to
        // wait for.
        if (p.Socket && p.Socket->state() == QLocalSocket::ConnectedState) {
            // fileName_ is read only now, after the OnDocStart handler had its chance to set it.
            const TDriverMessageBytes answer = EncodeDriverMessage(deAnswer, fileName_);
            p.Socket->write(reinterpret_cast<const char*>(answer.data()), static_cast<qint64>(answer.size()));
            p.Socket->flush();
            // Answered: the driver now writes the file and ends the document.
            AwaitEnd(message.Text, fileName_);
        }
        break;
    }
    case deDocEnd:
        // A driver that names the file it wrote must name the one handed out.
        if (!message.Text.empty() && message.Text != fileName_.substr(0, kDriverTextMax)) {
            Refuse(p.Socket, "document end for another file: " + message.Text);
            return;
        }
        if (p.Socket) p.Socket->disconnectFromServer();
        // Stops the timer before the handler runs; a modal window held open past the timeout would
        // otherwise report this document as not ended.
        EndArrived();
        DoDocEnd();
        return;
    default:
        Refuse(p.Socket, "Unknown incoming event encountered:" + std::to_string(message.Event));
        return;
    }
    // Unlike abort(), this lets an answer still being written go out before the connection closes.
    if (p.Socket) p.Socket->disconnectFromServer();
}

} // namespace vl
