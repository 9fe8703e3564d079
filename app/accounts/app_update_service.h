#pragma once

#include "app/accounts/app_update_service_io.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::accounts {

// One entry of the update manifest.
struct AppUpdateInfo {
    QString version;
    QString downloadUrl;
    QString releaseNotes;

    // Each value in its text form, trimmed; a missing key or null gives "".
    static AppUpdateInfo fromMap(const rt::Map& map);
    bool isNewerThanCurrent() const;

    bool operator==(const AppUpdateInfo&) const = default;
};

namespace app_update_service {

inline constexpr auto kCurrentVersion = "1.0.36+36";

// The numeric parts of a version: split at "+" and ".", each part keeping only
// its digits ("" or an overflow gives 0).
QList<qint64> versionParts(const QString& version);

// 1 when `version` is newer than the built-in version, -1 when older, 0 when equal.
int compareAppVersions(const QString& version);
// The same comparison against any version.
int compareVersions(const QString& version, const QString& reference);

// The manifest entry, or none when no manifest was read or its version is empty.
QCoro::Task<std::optional<AppUpdateInfo>> fetchLatestAppUpdate(app_update_service_io::UpdateIo io);

}  // namespace app_update_service

}  // namespace quorvel_app::accounts
