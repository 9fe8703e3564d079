#pragma once

#include <QString>

#include <optional>

namespace cloud_sdk::auth::saved_sign_in {

// The signed-in user of one app of one project, remembered across restarts:
// the uid and the session id whose hash the project's database holds. The
// session id grants that session and nothing more; the password is never kept.
struct SavedSignIn {
    QString uid;
    QString sessionId;
};

// "<cloud folder>/signed-in/<project>--<app name>.json", both names escaped.
QString path(const QString& cloudDir, const QString& projectId, const QString& appName);

// Nothing for a missing or unreadable file.
std::optional<SavedSignIn> read(const QString& file);
// Written atomically, readable by the owner only. Throws AuthStoreError.
void write(const QString& file, const SavedSignIn& saved);
void remove(const QString& file);

}  // namespace cloud_sdk::auth::saved_sign_in
