#pragma once

#include <QString>

namespace multi_window {

// The channel between an engine and the service, and the channel on which a
// window's engine receives calls addressed to that window.
inline constexpr const char* kServiceChannel = "quorvel/multi_window";
inline constexpr const char* kWindowControlChannel = "quorvel/multi_window/window_control";

// The error codes of the service.
inline constexpr const char* kUnknownWindow = "unknown-window";
inline constexpr const char* kBadArguments = "bad-arguments";
inline constexpr const char* kCreateFailed = "create-failed";
inline constexpr const char* kChannelNotRegistered = "channel-not-registered";

struct WindowInfo {
    qint64 id = 0;
    QString argument;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

}  // namespace multi_window
