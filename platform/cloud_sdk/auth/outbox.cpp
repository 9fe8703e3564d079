/*
 * Keeps account mails as text files in a folder under the cloud directory. write() completes the
 * mail, renders headers, a blank line and a body, and saves the file; list() parses the headers of
 * the stored files back into Mail records, ordered by sending time. The two sides share the header
 * names and the operation names, so a change to one must be made in the other.
 */
#include "platform/cloud_sdk/auth/outbox.h"

#include "platform/runtime/private_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace cloud_sdk::auth::outbox {

namespace {

const QString kSuffix = QStringLiteral(".eml");

QString subjectFor(ActionOperation operation, const QString& projectId) {
    switch (operation) {
    case ActionOperation::VerifyEmail: return QStringLiteral("Verify your email for %1").arg(projectId);
    case ActionOperation::PasswordReset: return QStringLiteral("Reset your password for %1").arg(projectId);
    case ActionOperation::VerifyAndChangeEmail:
        return QStringLiteral("Verify your new email for %1").arg(projectId);
    }
    // Reached only by a value outside the enum. With no default case, the compiler can warn when a
    // new operation is not handled above.
    return QString();
}

QString bodyFor(const Mail& mail) {
    QString what;
    switch (mail.operation) {
    case ActionOperation::VerifyEmail: what = QStringLiteral("To verify your email address"); break;
    case ActionOperation::PasswordReset: what = QStringLiteral("To choose a new password"); break;
    case ActionOperation::VerifyAndChangeEmail:
        what = QStringLiteral("To confirm this address as the new sign-in email of your account");
        break;
    }
    // The two-argument arg() fills both markers in one pass, so a "%2" inside an inserted value
    // stays plain text.
    return QStringLiteral(
               "Hello,\n\n"
               "%1, run this command on this computer:\n\n"
               "  quorvel-cloud apply %2\n\n"
               "If you did not ask for this, you can ignore this email.\n")
        .arg(what, mail.actionCode);
}

// Header lines hold no line breaks, whatever the caller passed.
QString oneLine(QString text) {
    // read() works line by line, so a break inside a value would start another header or end the
    // headers early. Each character is replaced on its own: "a\r\nb" becomes "a", two spaces, "b".
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Inverts actionOperationName() by trying each operation in the list. A new operation must be
// added here too, or read() drops its mails.
std::optional<ActionOperation> operationNamed(const QString& name) {
    for (auto operation : {ActionOperation::VerifyEmail, ActionOperation::PasswordReset,
                           ActionOperation::VerifyAndChangeEmail})
        if (actionOperationName(operation) == name) return operation;
    return std::nullopt;
}

std::optional<Mail> read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    Mail mail;
    mail.file = path;
    bool haveOperation = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty()) break;  // end of the headers
        // Only the first colon separates, so "Subject: Re: hi" gives the key "Subject" and the
        // value "Re: hi".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 1).trimmed();
        // Keys match by exact case, a repeated header overwrites the earlier value, and others
        // such as From and Date are skipped. An X-Sent-At that is not a number becomes 0.
        if (key == QLatin1String("To")) mail.to = value;
        else if (key == QLatin1String("Subject")) mail.subject = value;
        else if (key == QLatin1String("X-Project")) mail.projectId = value;
        else if (key == QLatin1String("X-Action-Code")) mail.actionCode = value;
        else if (key == QLatin1String("X-Sent-At")) mail.sentAt = value.toLongLong();
        else if (key == QLatin1String("X-Operation")) {
            // The flag is needed because mail.operation holds some value even when the header is
            // absent or unknown.
            if (auto operation = operationNamed(value)) {
                mail.operation = *operation;
                haveOperation = true;
            }
        }
    }
    // Without an operation and a code the mail can't be acted on, so the file is left out; other
    // headers may be missing.
    if (!haveOperation || mail.actionCode.isEmpty()) return std::nullopt;
    return mail;
}

}  // namespace

QString directory(const QString& cloudDir) { return QDir(cloudDir).filePath(QStringLiteral("outbox")); }

QString write(const QString& cloudDir, Mail mail) {
    const QString folder = directory(cloudDir);
    if (!rt::private_files::makeFolder(folder)) throw AuthStoreError(QStringLiteral("Failed to create the outbox folder"));
    // A subject given by the caller is kept; only an empty one gets the default.
    if (mail.subject.isEmpty()) mail.subject = subjectFor(mail.operation, mail.projectId);
    // UTC keeps the file names in time order whatever the local time zone or daylight saving.
    const QDateTime sent = QDateTime::fromMSecsSinceEpoch(mail.sentAt, QTimeZone::utc());
    // Sortable by time; the tail tells mails of the same millisecond apart
    // without revealing the code.
    const QString tail = QString::fromLatin1(
        QCryptographicHash::hash(mail.actionCode.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    // A VerifyEmail mail with sentAt 0 is named "19700101T000000000-verifyEmail-", then eight hex
    // digits and the suffix.
    mail.file = QDir(folder).filePath(sent.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz")) + QLatin1Char('-') +
                                      actionOperationName(mail.operation) + QLatin1Char('-') + tail + kSuffix);
    QString text;
    text += QStringLiteral("From: noreply@%1.quorvel.local\n").arg(oneLine(mail.projectId));
    text += QStringLiteral("To: %1\n").arg(oneLine(mail.to));
    text += QStringLiteral("Subject: %1\n").arg(oneLine(mail.subject));
    // For human readers; read() takes the time from X-Sent-At, which keeps the exact milliseconds.
    text += QStringLiteral("Date: %1\n").arg(sent.toString(Qt::ISODateWithMs));
    text += QStringLiteral("X-Project: %1\n").arg(oneLine(mail.projectId));
    text += QStringLiteral("X-Operation: %1\n").arg(actionOperationName(mail.operation));
    text += QStringLiteral("X-Action-Code: %1\n").arg(oneLine(mail.actionCode));
    text += QStringLiteral("X-Sent-At: %1\n").arg(mail.sentAt);
    // This blank line is where read() stops, so body text is never parsed as headers.
    text += QLatin1Char('\n');
    text += bodyFor(mail);
    // A mail carries a live action code: owner-only.
    QSaveFile file(mail.file);
    // Permissions are narrowed before the first byte is written, so the code never sits in a file
    // with wider access.
    const bool opened = file.open(QIODevice::WriteOnly) &&
                        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // commit() moves the finished temporary file to its final name, so list() finds a whole mail
    // or none. After a failure the temporary file is discarded.
    if (!opened || file.write(text.toUtf8()) < 0 || !file.commit())
        throw AuthStoreError(QStringLiteral("Failed to write a mail into the outbox"));
    return mail.file;
}

std::vector<Mail> list(const QString& cloudDir) {
    QDir folder(directory(cloudDir));
    std::vector<Mail> mails;
    // A folder that does not exist yet gives no names, and so an empty list.
    const QStringList names = folder.entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        if (auto mail = read(folder.filePath(name))) mails.push_back(std::move(*mail));
    // Orders by the time in the header, not the file name; mails with equal times keep the name
    // order from above.
    std::stable_sort(mails.begin(), mails.end(), [](const Mail& a, const Mail& b) { return a.sentAt < b.sentAt; });
    return mails;
}

}  // namespace cloud_sdk::auth::outbox
