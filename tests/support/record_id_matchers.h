#pragma once

#include "app/model/record_ids.h"

#include <QString>

#include <gmock/gmock.h>

// The id a record of some kind gets at a clock reading: "<prefix><clock>-<n>"
// with n a random number below record_ids::kSuffixBound.
MATCHER_P2(IsStampedId, prefix, clock, "an id made of " + std::string(prefix) + std::to_string(clock) + "-<n>") {
    const QString head = QString::fromUtf8(prefix) + QString::number(clock) + QLatin1Char('-');
    if (!arg.startsWith(head)) return false;
    bool number = false;
    const qulonglong suffix = arg.mid(head.size()).toULongLong(&number);
    return number && suffix < quorvel_app::record_ids::kSuffixBound;
}
