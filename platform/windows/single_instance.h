#pragma once

// One running copy per data folder. Two copies on one user's files would
// overwrite each other's queue files and lose sales, so the first start
// locks the folder and listens for later starts; a later start asks it to
// come to the front and ends before it opens any store.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace windows_services {

class FolderLock;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        first,           // this copy runs; later starts reach it
        activatedOther,  // another copy runs and was asked to come to the front
        otherRunning,    // another copy runs but could not be reached
        failed,          // the lock could not be taken or checked (error text given)
    };

    explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Start start(QString* error = nullptr);

    // The local socket name of a data folder: derived from its path, so each
    // folder (and so each OS user) has its own.
    static QString serverName(const QString& dataFolder);

signals:
    // A later start asked this copy to come to the front.
    void activationRequested();

private:
    QString _folder;
    std::unique_ptr<FolderLock> _lock;
    QLocalServer* _server = nullptr;
};

}  // namespace windows_services
