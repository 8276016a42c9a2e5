#pragma once
// One running copy per user: a lock file in the runtime folder says who runs,
// and a local socket named "Vellichorum.exe" beside it lets a second copy ask
// the first to restore its window. The first copy accepts the one fixed
// message "restore" and nothing else.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace vl {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kName = "Vellichorum.exe";
    static constexpr const char* kRestoreMessage = "restore";

    // folder: where the lock file and the socket live; the user's runtime folder
    // when empty.
    explicit SingleInstance(QString folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one running copy (it then listens for
    // a restore request); false when another copy holds the lock.
    bool TryBecomePrimary();
    // From a second copy: asks the running one to restore its window. Returns
    // whether the message was delivered within timeoutMs.
    bool SendRestore(int timeoutMs = 3000) const;

    QString LockFileName() const;
    QString SocketName() const;

    // Runs on the first copy for every valid restore request.
    std::function<void()> OnRestore;

private:
    void AcceptConnection();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace vl
