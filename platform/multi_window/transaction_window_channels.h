#pragma once

namespace multi_window {

// The transaction window's channel to the host: the host minimizes and
// restores the window through it, and the app answers there. Both ends read
// the name from here.
inline constexpr const char* kTransactionControlsChannel = "stallwick/transaction_controls";

}  // namespace multi_window
