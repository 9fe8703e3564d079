#pragma once

#include "platform/cloud_sdk/auth/auth_store.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cloud_sdk::auth::outbox {

// The e-mails that the authentication service "sends" are files in the
// outbox folder of the cloud folder, one per mail, so a person on this
// machine can read them and complete the flow with the quorvel-cloud tool.
// A mail carries its action code (that is its purpose) and never a password,
// a hash or a session token.
struct Mail {
    QString file;  // full path (filled by write and list)
    QString projectId;
    QString to;
    QString subject;
    ActionOperation operation = ActionOperation::VerifyEmail;
    QString actionCode;
    std::int64_t sentAt = 0;  // milliseconds since the epoch
};

QString directory(const QString& cloudDir);

// Writes the mail and returns its path. Throws AuthStoreError when the file
// cannot be written.
QString write(const QString& cloudDir, Mail mail);

// Every readable mail of the outbox, oldest first.
std::vector<Mail> list(const QString& cloudDir);

}  // namespace cloud_sdk::auth::outbox
