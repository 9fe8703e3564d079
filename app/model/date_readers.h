#pragma once

#include "platform/runtime/value.h"

#include <optional>

namespace quorvel_app {

// The tolerant readers of stored dates. A required date never fails: an absent
// or unreadable value gives the instant of epoch 0.
rt::DateTime dateTimeFromRaw(const rt::Value& raw);
// An optional date: absent or unreadable gives none; a found date is UTC.
std::optional<rt::DateTime> dateTimeOrNullFromRaw(const rt::Value& raw);

}  // namespace quorvel_app
