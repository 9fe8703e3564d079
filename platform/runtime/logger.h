#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace rt {

Q_DECLARE_LOGGING_CATEGORY(quorvelLog)

// One debug line for a failure that is handled by carrying on. Never pass a
// password, token, key or hash in `line`.
void logDebug(const QString& line);

// "Failed to <what>: <error text>" for a swallowed exception.
void logFailure(const QString& what, const std::exception& error);
void logFailure(const QString& what, std::exception_ptr error);

}  // namespace rt
