#pragma once

#include "platform/engine/encodable_value.h"
#include "platform/runtime/value.h"

#include <optional>

namespace engine {

// Channel values and runtime values meet here, only where nothing is lost.
//
// To rt::Value: both integer widths become Int, typed lists become lists of
// Int or Double, byte lists become Bytes. Maps need text keys. Custom values
// have no runtime form. Any of these anywhere in the value gives no value.
std::optional<rt::Value> toRtValue(const EncodableValue& value);

// From rt::Value: every integer is sent in the 64-bit form, Bytes as a byte
// list. DateTime and Timestamp have no standard form (a derived codec carries
// them as custom values), so a value holding one gives no value.
std::optional<EncodableValue> fromRtValue(const rt::Value& value);

}  // namespace engine
