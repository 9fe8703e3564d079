#pragma once

// How operations and pages tell the cashier something. Header only and free
// of widgets, so operation libraries take it without linking Qt Widgets. The
// home page state implements it; the frame shows the floating messages.

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel_app {

struct MessageOptions {
    // None takes the frame's usual time.
    std::optional<std::chrono::milliseconds> duration{};
    // A button beside the text ("Print"); shown only with a label and an action.
    QString actionLabel{};
    std::function<void()> action{};
};

// The options of a message shown for `ms` milliseconds; none takes the usual time.
inline MessageOptions shownFor(std::optional<int> ms) {
    MessageOptions options;
    if (ms) options.duration = std::chrono::milliseconds(*ms);
    return options;
}

class Notifier {
public:
    virtual ~Notifier() = default;

    // A floating message in the main window.
    virtual void showMessage(const QString& text, const MessageOptions& options = {}) = 0;
    // A message for the cashier in the main window and in the transaction
    // window, which stands in front of the main window while a sale is made.
    // The options (an action button, a duration) apply in the main window.
    virtual void showCashSaleMessage(const QString& text, const MessageOptions& options = {}) = 0;
};

}  // namespace quorvel_app
