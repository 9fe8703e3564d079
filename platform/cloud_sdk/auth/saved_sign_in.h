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

// The folder of what belongs to this terminal alone and never to the shared
// cloud folder: $APPDATA (else the user's data location) + "quorvel-cloud-local".
// Each terminal of a machine has its own APPDATA, so each restarts as the
// person who signed in on it.
QString terminalDirectory();

// "<folder>/signed-in/<project>--<app name>.json", both names escaped. The
// folder is the terminal's own; earlier builds kept the file in the cloud folder.
QString path(const QString& folder, const QString& projectId, const QString& appName);

// Nothing for a missing or unreadable file.
std::optional<SavedSignIn> read(const QString& file);
// Written atomically, readable by the owner only. Throws AuthStoreError.
void write(const QString& file, const SavedSignIn& saved);
void remove(const QString& file);

}  // namespace cloud_sdk::auth::saved_sign_in
