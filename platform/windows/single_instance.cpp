#include "platform/windows/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace windows_services {

namespace {

const QString kLockFile = QStringLiteral("QuorvelPOS.lock");
const QByteArray kActivate = QByteArrayLiteral("activate\n");
constexpr int kReachMs = 2000;

}  // namespace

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
    auto lock = std::make_unique<QLockFile>(QDir(_folder).filePath(kLockFile));
    // Only a lock whose process is gone counts as stale, however old it is.
    lock->setStaleLockTime(0);
    const QString name = serverName(_folder);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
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
