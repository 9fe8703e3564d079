/*
 * Turns handled failures into single debug lines, with both logFailure overloads ending in
 * logDebug.
 */
#include "platform/runtime/logger.h"

namespace rt {

Q_LOGGING_CATEGORY(quorvelLog, "quorvel")

void logDebug(const QString& line) { qCDebug(quorvelLog).noquote() << line; }

void logFailure(const QString& what, const std::exception& error) {
    logDebug(QStringLiteral("Failed to %1: %2").arg(what, QString::fromUtf8(error.what())));
}

void logFailure(const QString& what, std::exception_ptr error) {
    try {
        // Rethrowing recovers the stored exception's type and text; a null pointer or a foreign
        // type ends at the unknown error line.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        logFailure(what, e);
        return;
    } catch (...) {
    }
    logDebug(QStringLiteral("Failed to %1: unknown error").arg(what));
}

}  // namespace rt
