#pragma once

namespace quorvel_app {

// The longest text one field of a record may hold: the cloud takes no sale
// or stock change with a longer one, so the forms and the import stop there.
inline constexpr int kMaxFieldText = 500;

}  // namespace quorvel_app
