/*
 * Keeps one small JSON file per project and app that holds the uid and session id of the signed-in
 * user. Callers build the file name with path() from a folder such as terminalDirectory() and hand
 * it to read, write or remove. Reading treats every kind of bad content as no saved sign-in, while
 * writing reports failure by throwing.
 */
#include "platform/cloud_sdk/auth/saved_sign_in.h"

#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/runtime/json.h"
#include "platform/runtime/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace cloud_sdk::auth::saved_sign_in {

namespace {

// Keeps any app or project name inside the folder.
QString escape(const QString& text) {
    QString out;
    for (const char c : text.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // The dash is not plain, so an escaped name never contains the "--" that path() puts
        // between project and app: "a-b" becomes "a%2Db". Other characters are escaped per UTF-8
        // byte.
        if (plain)
            out.append(QLatin1Char(c));
        else
            out.append(QStringLiteral("%%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}

}  // namespace

QString terminalDirectory() {
    QString base = qEnvironmentVariable("APPDATA");
    if (base.trimmed().isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/quorvel-cloud-local"));
}

QString path(const QString& folder, const QString& projectId, const QString& appName) {
    return QDir(folder).filePath(QStringLiteral("signed-in/") + escape(projectId) + QStringLiteral("--") +
                                   escape(appName) + QStringLiteral(".json"));
}

std::optional<SavedSignIn> read(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        const rt::Value value = rt::json::decode(in.readAll());
        const rt::Map* map = value.ifMap();
        if (!map) return std::nullopt;
        const QString* uid = map->value(QStringLiteral("uid")).ifText();
        const QString* session = map->value(QStringLiteral("session")).ifText();
        // An empty uid or session counts as missing, so a caller that gets a value has two
        // non-empty texts.
        if (!uid || !session || uid->isEmpty() || session->isEmpty()) return std::nullopt;
        return SavedSignIn{*uid, *session};
    } catch (const rt::Error&) {
        return std::nullopt;
    }
}

void write(const QString& file, const SavedSignIn& saved) {
    if (!rt::private_files::makeFolder(QFileInfo(file).absolutePath()))
        throw AuthStoreError(QStringLiteral("Failed to save the sign-in"));
    const rt::Map map{{QStringLiteral("uid"), saved.uid}, {QStringLiteral("session"), saved.sessionId}};
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) throw AuthStoreError(QStringLiteral("Failed to save the sign-in"));
    // Narrowed before the session id is written, so the id never sits in a file with wider
    // permissions.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(rt::json::encode(rt::Value(map)));
    // Until commit() succeeds, a previous file stays as it was. A failed write() above also makes
    // commit() return false, so this one check covers both.
    if (!out.commit()) throw AuthStoreError(QStringLiteral("Failed to save the sign-in"));
}

void remove(const QString& file) { QFile::remove(file); }

}  // namespace cloud_sdk::auth::saved_sign_in
