#include "platform/windows/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace windows_services {

namespace {

const QString kLockFile = QStringLiteral("QuorvelPOS.lock");
const QByteArray kActivate = QByteArrayLiteral("activate\n");
constexpr int kReachMs = 2000;

}  // namespace

// The data folder's lock, held while this copy runs.
class FolderLock {
public:
    enum class Outcome { taken, heldElsewhere, failed };

#if defined(Q_OS_UNIX)
    // An advisory lock on the open file: the system drops it when the process
    // ends, however it ends, so no lock is ever stale. Unlike QLockFile it
    // writes nothing the disk must sync before the window can start.
    static Outcome take(const QString& path, std::unique_ptr<FolderLock>& lock) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return Outcome::failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::failed;
        }
        lock.reset(new FolderLock(fd));
        return Outcome::taken;
    }
    ~FolderLock() { ::close(_fd); }

private:
    explicit FolderLock(int fd) : _fd(fd) {}
    int _fd;
#else
    static Outcome take(const QString& path, std::unique_ptr<FolderLock>& lock) {
        auto file = std::make_unique<QLockFile>(path);
        // Only a lock whose process is gone counts as stale, however old it is.
        file->setStaleLockTime(0);
        if (!file->tryLock(0))
            return file->error() == QLockFile::LockFailedError ? Outcome::heldElsewhere : Outcome::failed;
        lock.reset(new FolderLock(std::move(file)));
        return Outcome::taken;
    }

private:
    explicit FolderLock(std::unique_ptr<QLockFile> file) : _file(std::move(file)) {}
    std::unique_ptr<QLockFile> _file;
#endif
};

SingleInstance::SingleInstance(QString dataFolder, QObject* parent) : QObject(parent), _folder(std::move(dataFolder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataFolder) {
    const QString path = QFileInfo(dataFolder).absoluteFilePath();
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("QuorvelPOS-") + QString::fromLatin1(digest);
}

SingleInstance::Start SingleInstance::start(QString* error) {
    if (!QDir().mkpath(_folder)) {
        if (error) *error = QStringLiteral("The data folder %1 cannot be created.").arg(_folder);
        return Start::failed;
    }
    std::unique_ptr<FolderLock> lock;
    const FolderLock::Outcome outcome = FolderLock::take(QDir(_folder).filePath(kLockFile), lock);
    const QString name = serverName(_folder);
    if (outcome != FolderLock::Outcome::taken) {
        if (outcome == FolderLock::Outcome::failed) {
            if (error) *error = QStringLiteral("The data folder %1 cannot be locked.").arg(_folder);
            return Start::failed;
        }
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kReachMs)) {
            socket.write(kActivate);
            if (socket.waitForBytesWritten(kReachMs)) {
                socket.disconnectFromServer();
                return Start::activatedOther;
            }
        }
        return Start::otherRunning;
    }
    _lock = std::move(lock);
    // A socket left by a copy that crashed is ours to replace: we hold the lock.
    QLocalServer::removeServer(name);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kActivate.trimmed())) emit activationRequested();
            });
        }
    });
    // Without the server later starts still stop at the lock; they only
    // cannot bring this window to the front.
    _server->listen(name);
    return Start::first;
}

}  // namespace windows_services
