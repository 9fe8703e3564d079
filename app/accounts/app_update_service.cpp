/*
 * Turns the update manifest into an AppUpdateInfo and decides whether its version is newer than
 * the built-in one. fetchLatestAppUpdate awaits the manifest from the io layer and reads its
 * texts, giving none when there is nothing to compare. Versions are compared as lists of numbers,
 * not as text, so "1.0.10" ranks above "1.0.9".
 */
#include "app/accounts/app_update_service.h"

#include "platform/runtime/json.h"

namespace quorvel_app::accounts {

namespace {

// A value that is not text is written as JSON, and one that JSON cannot hold is replaced by a
// description of its kind, so an odd field does not make the manifest unreadable.
QString textForm(const rt::Value& value) {
    if (value.isNull()) return {};
    if (const QString* text = value.ifText()) return *text;
    try {
        return rt::json::encodeText(value);
    } catch (const std::exception&) {
        return rt::describeKind(value);
    }
}

}  // namespace

AppUpdateInfo AppUpdateInfo::fromMap(const rt::Map& map) {
    AppUpdateInfo info;
    info.version = textForm(map.value(QStringLiteral("version"))).trimmed();
    info.downloadUrl = textForm(map.value(QStringLiteral("downloadUrl"))).trimmed();
    info.releaseNotes = textForm(map.value(QStringLiteral("releaseNotes"))).trimmed();
    return info;
}

bool AppUpdateInfo::isNewerThanCurrent() const { return app_update_service::compareAppVersions(version) > 0; }

namespace app_update_service {

QList<qint64> versionParts(const QString& version) {
    QList<qint64> parts;
    for (const QString& piece : version.split(QLatin1Char('+'))) {
        for (const QString& part : piece.split(QLatin1Char('.'))) {
            QString digits;
            // Other characters are dropped, not treated as separators: "1.2-3" gives 1 and 23,
            // while "1.0.36+36" gives 1, 0, 36, 36.
            for (QChar c : part)
                if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
            bool ok = false;
            const qint64 number = digits.toLongLong(&ok);
            parts.append(ok ? number : 0);
        }
    }
    return parts;
}

int compareVersions(const QString& version, const QString& reference) {
    const QList<qint64> left = versionParts(version);
    const QList<qint64> right = versionParts(reference);
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        // Missing parts count as 0, so "1.0" equals "1.0.0", and "1.0.36" is older than
        // "1.0.36+36" because the fourth part compares 0 with 36.
        const qint64 a = i < left.size() ? left[i] : 0;
        const qint64 b = i < right.size() ? right[i] : 0;
        if (a != b) return a > b ? 1 : -1;
    }
    return 0;
}

int compareAppVersions(const QString& version) {
    return compareVersions(version, QString::fromLatin1(kCurrentVersion));
}

QCoro::Task<std::optional<AppUpdateInfo>> fetchLatestAppUpdate(app_update_service_io::UpdateIo io) {
    const std::optional<rt::Map> manifest = co_await app_update_service_io::fetchUpdateManifest(io);
    if (!manifest) co_return std::optional<AppUpdateInfo>();
    AppUpdateInfo info = AppUpdateInfo::fromMap(*manifest);
    // An empty version would compare as 0 and look like an old release; returning none lets the
    // caller treat the check as failed.
    if (info.version.isEmpty()) co_return std::optional<AppUpdateInfo>();
    co_return std::optional<AppUpdateInfo>(std::move(info));
}

}  // namespace app_update_service

}  // namespace quorvel_app::accounts
