/*
 * Redirects two process-wide environment variables into subfolders of one temporary root, so
 * objects whose lifetimes overlap must be destroyed in reverse order of construction.
 */
#include "tests/support/temp_environment.h"

#include <QDir>

namespace testing_support {

// The old values are read in the initializer list, before the body overwrites them.
TempEnvironment::TempEnvironment()
    : _previousAppData(qgetenv("APPDATA")),
      _previousCloudDir(qgetenv("QUORVEL_CLOUD_DIR")),
      _hadAppData(qEnvironmentVariableIsSet("APPDATA")),
      _hadCloudDir(qEnvironmentVariableIsSet("QUORVEL_CLOUD_DIR")) {
    QDir(root()).mkpath(QStringLiteral("appdata"));
    QDir(root()).mkpath(QStringLiteral("cloud"));
    qputenv("APPDATA", appDataDir().toUtf8());
    qputenv("QUORVEL_CLOUD_DIR", cloudDir().toUtf8());
}

TempEnvironment::~TempEnvironment() {
    // qgetenv gives an empty array for an unset variable too, so the flag decides between
    // restoring and unsetting. This runs before _root is destroyed.
    if (_hadAppData) qputenv("APPDATA", _previousAppData); else qunsetenv("APPDATA");
    if (_hadCloudDir) qputenv("QUORVEL_CLOUD_DIR", _previousCloudDir); else qunsetenv("QUORVEL_CLOUD_DIR");
}

QString TempEnvironment::appDataDir() const { return root() + QStringLiteral("/appdata"); }
QString TempEnvironment::cloudDir() const { return root() + QStringLiteral("/cloud"); }

}  // namespace testing_support
