/*
 * Maps database error numbers to text through one table indexed by the number: one function gives
 * the short code name, the other a default sentence. Both check the range before indexing, so a
 * number outside the table gets a fixed fallback string instead of an out-of-bounds read.
 */
#include "platform/cloud_sdk/errors.h"

#include <array>

namespace cloud_sdk {

namespace {

struct CodeText {
    const char* name;
    const char* message;
};

// The position is the code: index 5 holds "not-found" because ErrorCode::NotFound is 5. Inserting
// or reordering an entry without the same change in ErrorCode shifts the texts that follow.
constexpr std::array<CodeText, 17> kCodes{{
    {"ok", "OK"},
    {"cancelled", "The operation was cancelled."},
    {"unknown", "Unknown error."},
    {"invalid-argument", "Client specified an invalid argument."},
    {"deadline-exceeded", "Deadline expired before the operation could complete."},
    {"not-found", "Some requested document was not found."},
    {"already-exists", "Some document that we attempted to create already exists."},
    {"permission-denied", "The caller does not have permission to execute the specified operation."},
    {"resource-exhausted", "Some resource has been exhausted."},
    {"failed-precondition", "The operation was rejected because the system is not in a state required for the "
                            "operation's execution."},
    {"aborted", "The operation was aborted."},
    {"out-of-range", "The operation was attempted past the valid range."},
    {"unimplemented", "The operation is not implemented or not supported."},
    {"internal", "Internal error."},
    {"unavailable", "The service is currently unavailable."},
    {"data-loss", "Unrecoverable data loss or corruption."},
    {"unauthenticated", "The request does not have valid authentication credentials for the operation."},
}};

}  // namespace

// The fallback "unknown-error" differs on purpose from "unknown", the name of the valid code 2.
QString errorCodeName(int code) {
    if (code < 0 || code >= static_cast<int>(kCodes.size())) return QStringLiteral("unknown-error");
    return QString::fromLatin1(kCodes[static_cast<size_t>(code)].name);
}

QString errorCodeMessage(ErrorCode code) {
    const int i = static_cast<int>(code);
    if (i < 0 || i >= static_cast<int>(kCodes.size())) return QStringLiteral("Unknown error.");
    return QString::fromLatin1(kCodes[static_cast<size_t>(i)].message);
}

}  // namespace cloud_sdk
