#pragma once

#include "platform/runtime/date_time.h"
#include "platform/runtime/random_source.h"

#include <QString>

namespace quorvel_app::pos {

namespace receipt_reference {

// "<prefix>-YYMMDD-XXX": the local date of `instant` and three characters of an
// alphabet without 0, 1, I and O. The prefix is trimmed, upper-cased, reduced
// to A-Z and 0-9 and cut to one character; empty gives "A". `random` should be
// cryptographically secure (rt::SecureRandom) outside tests.
QString generateReceiptReference(const rt::DateTime& instant, rt::RandomSource& random,
                                 const QString& prefix = QStringLiteral("A"));

// "TW-<epoch microseconds>-<six random digits>".
QString generateInternalSaleId(const rt::DateTime& instant, rt::RandomSource& random);

}  // namespace receipt_reference

}  // namespace quorvel_app::pos
