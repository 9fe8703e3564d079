/*
 * Implements the quorvel-cloud commands. The arguments are parsed into Options, and run hands them
 * to one handler per command, which writes to the streams of ToolIo and returns an exit code.
 * Apart from the outbox listing, handlers first settle on one project through projectFor; the
 * account commands then open that project's AuthStore, while processing opens its document
 * database. Handlers let exceptions pass, and run turns them into a message and an exit code.
 */
#include "tools/quorvel-cloud/cloud_tool.h"

#include "platform/cloud_processing/cloud_processor.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/auth_errors.h"
#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "platform/cloud_sdk/auth/password_hash.h"
#include "platform/cloud_sdk/storage.h"
#include "platform/runtime/random_source.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

namespace cloud_tool {

namespace {

using namespace cloud_sdk::auth;

constexpr int kDone = 0;
constexpr int kRefused = 1;
// Also returned when no project can be settled on or no new password is given, not just for
// malformed arguments.
constexpr int kUsage = 2;
constexpr int kPasswordIterations = password_hash::kDefaultIterations;

// An empty command means none was given, and an empty projectId leaves the choice to projectFor.
// The options are accepted with every command, so once is simply ignored outside process.
struct Options {
    QString command;
    QStringList positional;
    QString cloudDir;
    QString projectId;
    bool once = false;
};

void usage(QTextStream& out) {
    out << "Usage: quorvel-cloud <command> [--cloud-dir <folder>] [--project <id>]\n"
           "Commands:\n"
           "  outbox               list the mails of the outbox with their action codes\n"
           "  apply <code>         carry out an action code (verify or change an e-mail address,\n"
           "                       or set a new password, read from standard input)\n"
           "  custom-token <uid>   print a custom sign-in token for that uid, valid one hour\n"
           "  users                list the accounts of a project\n"
           "  process [--once]     process submitted sales, stock commands and catalogue imports\n"
           "                       until stopped (Ctrl+C), or what is waiting once\n";
}

std::optional<Options> parse(const QStringList& arguments, QTextStream& err) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--"; the increment keeps the loop from reading it again as a command or positional.
        if (argument == QLatin1String("--cloud-dir") || argument == QLatin1String("--project")) {
            if (i + 1 >= arguments.size()) {
                err << "quorvel-cloud: " << argument << " needs a value\n";
                return std::nullopt;
            }
            (argument == QLatin1String("--cloud-dir") ? options.cloudDir : options.projectId) = arguments[++i];
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // Replaces a command already read, so "users --help" shows the help instead of listing
            // accounts.
            options.command = QStringLiteral("help");
        } else if (argument == QLatin1String("--once")) {
            options.once = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            err << "quorvel-cloud: unknown option " << argument << "\n";
            return std::nullopt;
        } else if (options.command.isEmpty()) {
            options.command = argument;
        } else {
            options.positional.append(argument);
        }
    }
    // Filled in after the loop, so the handlers need not care whether the folder was named on the
    // command line.
    if (options.cloudDir.isEmpty()) options.cloudDir = cloud_sdk::detail::cloudDirectory();
    return options;
}

// The projects that have a database in the cloud folder.
QStringList projects(const QString& cloudDir) {
    QStringList result;
    const QStringList files = QDir(cloudDir).entryList({QStringLiteral("*.sqlite3")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString base = QFileInfo(file).completeBaseName();
        // Tested before decoding, so a project id that itself contains "@", stored as "%40", is
        // not dropped.
        if (base.contains(QLatin1Char('@'))) continue;  // a named document database, no accounts
        // File names carry the id percent-encoded: "my%20shop.sqlite3" stands for the project "my
        // shop".
        result.append(QString::fromUtf8(QByteArray::fromPercentEncoding(base.toUtf8())));
    }
    return result;
}

// Tries the named project, then the one of the mail that carries the action code, then the only
// project in the folder. A named project that does not exist is an error and never falls through
// to the others. With projects "north" and "south", no name and no matching mail, it lists both
// and returns nothing; callers answer that with kUsage.
std::optional<QString> projectFor(const Options& options, const QString& actionCode, QTextStream& err) {
    if (!options.projectId.isEmpty()) {
        // A typo must not start a new, empty project.
        if (QFileInfo::exists(AuthStore::projectFile(options.cloudDir, options.projectId))) return options.projectId;
        const QStringList known = projects(options.cloudDir);
        err << "quorvel-cloud: there is no project " << options.projectId << " in " << options.cloudDir << " ("
            << (known.isEmpty() ? QStringLiteral("none found") : QStringLiteral("known: ") + known.join(QStringLiteral(", ")))
            << ")\n";
        return std::nullopt;
    }
    if (!actionCode.isEmpty()) {
        for (const auto& mail : outbox::list(options.cloudDir))
            if (mail.actionCode == actionCode && !mail.projectId.isEmpty()) return mail.projectId;
    }
    const QStringList known = projects(options.cloudDir);
    if (known.size() == 1) return known.first();
    err << "quorvel-cloud: name the project with --project (" << (known.isEmpty() ? QStringLiteral("none found")
                                                                                   : known.join(QStringLiteral(", ")))
        << ")\n";
    return std::nullopt;
}

// Takes milliseconds since the epoch and prints whole seconds in UTC, so 1500 becomes
// "1970-01-01T00:00:01Z".
QString timeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate);
}

// Needs no project, because the outbox belongs to the whole cloud folder; each entry shows its
// project and the code that apply takes.
int listOutbox(const Options& options, ToolIo& io) {
    const auto mails = outbox::list(options.cloudDir);
    if (mails.empty()) {
        io.out << "The outbox is empty.\n";
        return kDone;
    }
    for (const auto& mail : mails) {
        io.out << timeText(mail.sentAt) << "  " << actionOperationName(mail.operation) << "  to " << mail.to
               << "  (" << mail.projectId << ")\n"
               << "    code: " << mail.actionCode << "\n"
               << "    file: " << QDir::toNativeSeparators(mail.file) << "\n";
    }
    return kDone;
}

int applyCode(const Options& options, ToolIo& io, const rt::Clock& clock) {
    if (options.positional.size() != 1) {
        usage(io.err);
        return kUsage;
    }
    const QString code = options.positional.first().trimmed();
    const auto projectId = projectFor(options, code, io.err);
    if (!projectId) return kUsage;
    AuthStore store(AuthStore::projectFile(options.cloudDir, *projectId));
    // The clock counts microseconds and the store works in milliseconds. The value is read once,
    // before any prompt, and serves both check and apply.
    const std::int64_t now = clock.epochMicros() / 1000;
    // Looks at the code before applying it, because only its operation tells whether a password is
    // needed, and the prompt names the account's address. An AuthFailure thrown here ends the
    // command before anything is asked.
    const auto info = action_codes::check(store, code, now);
    std::optional<QString> newPassword;
    if (info.operation == ActionOperation::PasswordReset) {
        // Without a reader the result is the same as end of input: no password, and the code is
        // not applied. An empty string that was read still counts as given and goes on to apply.
        newPassword = io.readPassword ? io.readPassword(QStringLiteral("New password for %1: ").arg(info.email))
                                      : std::nullopt;
        if (!newPassword) {
            io.err << "quorvel-cloud: no new password given\n";
            return kUsage;
        }
    }
    rt::SecureRandom random;
    const auto applied = action_codes::apply(store, code, newPassword, now, random, kPasswordIterations);
    switch (applied.operation) {
    case ActionOperation::VerifyEmail: io.out << "Email address verified: " << applied.email << "\n"; break;
    case ActionOperation::PasswordReset: io.out << "Password changed for " << applied.email << "\n"; break;
    case ActionOperation::VerifyAndChangeEmail:
        io.out << "Email address changed from " << applied.email << " to " << applied.newEmail << "\n";
        break;
    }
    return kDone;
}

int customToken(const Options& options, ToolIo& io, const rt::Clock& clock) {
    // A blank uid is turned down before a project is looked for. Whether an account with that uid
    // exists is not checked here.
    if (options.positional.size() != 1 || options.positional.first().trimmed().isEmpty()) {
        usage(io.err);
        return kUsage;
    }
    const auto projectId = projectFor(options, QString(), io.err);
    if (!projectId) return kUsage;
    AuthStore store(AuthStore::projectFile(options.cloudDir, *projectId));
    rt::SecureRandom random;
    const QString token = newToken(random);
    // The store receives the token's hash, so the line printed below is the only place this
    // command shows the token itself. The expiry is now plus 3,600,000 ms, one hour.
    store.insertCustomToken(tokenHash(token), options.positional.first().trimmed(),
                            clock.epochMicros() / 1000 + 60 * 60 * 1000);
    io.out << token << "\n";
    return kDone;
}

int listUsers(const Options& options, ToolIo& io) {
    const auto projectId = projectFor(options, QString(), io.err);
    if (!projectId) return kUsage;
    AuthStore store(AuthStore::projectFile(options.cloudDir, *projectId));
    for (const auto& user : store.users()) {
        // Flags are appended only when set, so an anonymous account without an address ends in
        // "(no e-mail)  anonymous".
        io.out << user.uid << "  " << (user.email.isEmpty() ? QStringLiteral("(no e-mail)") : user.email)
               << (user.emailVerified ? "  verified" : "") << (user.disabled ? "  disabled" : "")
               << (user.anonymous ? "  anonymous" : "") << "\n";
    }
    return kDone;
}

int process(const Options& options, ToolIo& io, const rt::Clock& clock) {
    const auto projectId = projectFor(options, QString(), io.err);
    if (!projectId) return kUsage;
    // The database of the project lives in the chosen cloud folder.
    qputenv("QUORVEL_CLOUD_DIR", options.cloudDir.toUtf8());
    // The environment variable has to be set before the app and its database are created, or they
    // could resolve to a different folder than --cloud-dir.
    cloud_sdk::AppOptions appOptions;
    appOptions.apiKey = QStringLiteral("quorvel-cloud");
    appOptions.appId = QStringLiteral("quorvel-cloud");
    appOptions.projectId = *projectId;
    cloud_sdk::App* app = cloud_sdk::App::createService(appOptions, QStringLiteral("quorvel-cloud-processing-") + *projectId);
    const std::shared_ptr<cloud_sdk::Firestore> db = cloud_sdk::Firestore::getInstance(app);
    cloud_processing::CloudProcessor::Options processorOptions;
    // The processor keeps a pointer to the caller's clock, which stays valid because this function
    // returns only after the processor is gone.
    processorOptions.clock = &clock;
    {
        // The inner block destroys the processor before the database it uses is terminated below.
        cloud_processing::CloudProcessor processor(db, processorOptions);
        if (options.once) {
            // The counts are only reported: failed or waiting items still end in kDone.
            const auto report = processor.processWaiting();
            io.out << "Confirmed " << report.confirmed << ", needs review " << report.needsReview << ", failed "
                   << report.failed << ", still waiting " << report.waiting << ".\n";
        } else {
            processor.start();
            io.out << "Processing project " << *projectId << " until stopped.\n";
            // Without the flush the message could sit in the stream's buffer for as long as
            // waitForStop blocks, and whoever watches the output would not learn that processing
            // has begun.
            io.out.flush();
            // Where no waitForStop is set, processing stops right after it started.
            if (io.waitForStop) io.waitForStop();
            processor.stop();
        }
    }
    db->terminate().wait();
    return kDone;
}

}  // namespace

int run(const QStringList& arguments, ToolIo& io, const rt::Clock& clock) {
    const auto options = parse(arguments, io.err);
    if (!options) return kUsage;
    try {
        if (options->command.isEmpty() || options->command == QLatin1String("help")) {
            // Help that was asked for goes to standard output with kDone; a missing command gets
            // the same text on the error stream with kUsage.
            usage(options->command.isEmpty() ? io.err : io.out);
            return options->command.isEmpty() ? kUsage : kDone;
        }
        if (options->command == QLatin1String("outbox")) return listOutbox(*options, io);
        if (options->command == QLatin1String("apply")) return applyCode(*options, io, clock);
        if (options->command == QLatin1String("custom-token")) return customToken(*options, io, clock);
        if (options->command == QLatin1String("users")) return listUsers(*options, io);
        if (options->command == QLatin1String("process")) return process(*options, io, clock);
        io.err << "quorvel-cloud: unknown command " << options->command << "\n";
        usage(io.err);
        return kUsage;
    } catch (const AuthFailure& failure) {
        // Caught ahead of the general handler so that the name of the error code is printed along
        // with the message.
        io.err << "quorvel-cloud: " << failure.message() << " (" << authErrorName(failure.code()) << ")\n";
        return kRefused;
    } catch (const std::exception& error) {
        io.err << "quorvel-cloud: " << QString::fromUtf8(error.what()) << "\n";
        return kRefused;
    }
}

}  // namespace cloud_tool
