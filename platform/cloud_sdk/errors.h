#pragma once

#include "platform/runtime/errors.h"

#include <QString>

namespace cloud_sdk {

// The document database's error numbers. The numbers are part of the contract
// with the bridges, which translate them to their text codes.
enum class ErrorCode : int {
    Ok = 0,
    Cancelled = 1,
    Unknown = 2,
    InvalidArgument = 3,
    DeadlineExceeded = 4,
    NotFound = 5,
    AlreadyExists = 6,
    PermissionDenied = 7,
    ResourceExhausted = 8,
    FailedPrecondition = 9,
    Aborted = 10,
    OutOfRange = 11,
    Unimplemented = 12,
    Internal = 13,
    Unavailable = 14,
    DataLoss = 15,
    Unauthenticated = 16,
};

// "ok", "cancelled", ..., "unauthenticated"; "unknown-error" for a number outside 0..16.
QString errorCodeName(int code);
inline QString errorCodeName(ErrorCode code) { return errorCodeName(static_cast<int>(code)); }

// A short default message for a code ("The operation was aborted." ...).
QString errorCodeMessage(ErrorCode code);

// Raised synchronously for arguments that can never work (a document path with
// an odd number of segments, an unknown operator, a negative limit...).
// Failures that depend on stored data are reported through futures instead.
class InvalidArgumentError : public rt::Error {
public:
    using rt::Error::Error;
};

}  // namespace cloud_sdk
