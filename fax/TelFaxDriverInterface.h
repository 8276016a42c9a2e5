#pragma once
// The system's end of the fax printer hand-off: the driver announces a
// document, asks for the fax image file name to write (FileName, chosen by the
// OnDocStart handler) and announces the document's end (OnDocEnd).
//
// The channel is a Unix stream socket (fax/FaxDriverChannel.h for the
// messages) in a folder of mode 0700, the socket itself 0600. Every connection
// is checked before a byte is read: only root (the printing system's backend)
// and the program's own user may talk to it. A connection carries exactly one
// 257-byte message; a shorter or longer one, an unknown event, or a document
// end that names another file than the one handed out is refused and the
// service goes on. Handlers run on the thread of the interface (the
// user-interface thread), one document at a time: a message that arrives while
// a handler runs (a modal chooser inside OnDocEnd) waits until it returns.
//
// The program's own fax pages take the same route in process: DoDocStart and
// DoDocEnd without the socket.
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace vl {

class TTelFaxDriverInterface : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultFileName = "C:\\DEFAULT.FXI";
    // A connection that has not delivered its message within this time is closed.
    static constexpr int kMessageTimeoutMs = 10000;

    explicit TTelFaxDriverInterface(QObject* owner = nullptr);
    ~TTelFaxDriverInterface() override;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value) { fileName_ = value; }
    const std::string& DocName() const { return docName_; }

    std::function<void(TTelFaxDriverInterface*)> OnDocStart;
    std::function<void(TTelFaxDriverInterface*)> OnDocEnd;
    // A connection or message was refused (reason in English); for the log and tests.
    std::function<void(const std::string& reason)> OnRefused;
    // A document start from the driver was answered but its end never came
    // (the driver gave the document up: it could not write the file it was
    // given, or it went away): the document's name and the file it was given.
    // Told when the end has not come within DocEndTimeoutMs, or at once when
    // the next document starts (the driver hands over one at a time).
    std::function<void(TTelFaxDriverInterface*, const std::string& docName, const std::string& fileName)>
        OnDocNotEnded;
    // How long the driver may take from the answer to the document's end (it
    // writes pages it made before it asked).
    int DocEndTimeoutMs = kDocEndTimeoutMs;
    static constexpr int kDocEndTimeoutMs = 120000;
    // A handler called from the socket threw: what it said. The driver gets no
    // answer; the service goes on. Without it the text goes to the log.
    std::function<void(const std::string& message)> OnHandlerError;

    // Starts serving at path (DriverSocketPath() when empty): creates its
    // folder (0700) when missing, removes a stale socket that nobody answers
    // on, and listens. Throws vl::Exception "Unable to create named pipe.
    // Error:<n> (<path>: <reason>)" when another program already serves there
    // or the socket cannot be made.
    void Listen(const std::string& path = {});
    void Close();
    bool Listening() const;
    const std::string& SocketPath() const { return socketPath_; }
    // Messages refused since Listen.
    int RefusedCount() const { return refused_; }
    // Messages that wait for the handler that runs now.
    int WaitingMessages() const { return static_cast<int>(queue_.size()); }

    // What the channel calls on the interface's thread (and the program's own
    // fax pages directly).
    virtual void DoDocStart(const std::string& docName);
    virtual void DoDocEnd();

private:
    struct Pending {
        QPointer<QLocalSocket> Socket;
        QByteArray Bytes;
    };
    void AcceptConnections();
    void ReadFrom(QLocalSocket* socket);
    void Gone(QLocalSocket* socket);
    void Refuse(QLocalSocket* socket, const std::string& reason);
    void ServeQueue();
    void Serve(Pending& pending);
    void AwaitEnd(const std::string& docName, const std::string& fileName);
    void EndArrived();
    void EndMissing();

    std::string fileName_ = kDefaultFileName;
    std::string docName_;
    std::string socketPath_;
    QLocalServer* server_ = nullptr;
    std::deque<Pending> queue_;
    bool serving_ = false;
    // The document whose end is awaited, if any.
    bool awaitingEnd_ = false;
    std::string awaitedDoc_, awaitedFile_;
    QTimer* endTimer_ = nullptr;
    int refused_ = 0;
};

} // namespace vl
