#pragma once

#include "platform/runtime/clock.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace cloud_tool {

// What the command line talks to; the program passes its standard streams,
// tests pass strings.
struct ToolIo {
    QTextStream& out;
    QTextStream& err;
    // Reads a new password (without echo on a terminal); nothing at end of input.
    std::function<std::optional<QString>(const QString& prompt)> readPassword;
    // Blocks until the program is asked to stop (process without --once).
    std::function<void()> waitForStop = {};
};

// Runs one command of quorvel-cloud (arguments without the program name) and
// returns the exit code: 0 done, 1 refused by the service, 2 wrong usage.
//
//   outbox                       lists the mails of the outbox with their action codes
//   apply <code>                 carries out an action code: verifies the e-mail address,
//                                changes it, or sets a new password (read from input)
//   custom-token <uid>           prints a custom sign-in token for that uid (valid one hour)
//   users                        lists the accounts of a project
//   process [--once]             runs the cloud's processing of submitted sales, stock
//                                commands and catalogue imports until stopped, or once
// Options: --cloud-dir <folder> (else QUORVEL_CLOUD_DIR or the user data folder),
//          --project <id> (else the project named by the mail, or the only project).
int run(const QStringList& arguments, ToolIo& io, const rt::Clock& clock);

}  // namespace cloud_tool
