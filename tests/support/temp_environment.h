#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// Gives a test its own APPDATA and cloud folder (QUORVEL_CLOUD_DIR) and puts
// the previous values back afterwards.
class TempEnvironment {
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    QString appDataDir() const;
    QString cloudDir() const;
    QString root() const { return _root.path(); }

private:
    QTemporaryDir _root;
    QByteArray _previousAppData;
    QByteArray _previousCloudDir;
    bool _hadAppData;
    bool _hadCloudDir;
};

}  // namespace testing_support
