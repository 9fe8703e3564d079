/*
 * Turns the host's window events into actions and reads message text as a JSON object, with
 * nothing returned for text that fails to decode or decodes to another kind of value.
 */
#include "app/pos/transaction_window_protocol.h"

#include "platform/runtime/json.h"

namespace quorvel_app::pos {

namespace transaction_window_protocol {

ActionType actionOf(WindowEvent event) {
    switch (event) {
    case WindowEvent::close:
        return ActionType::close;
    case WindowEvent::minimize:
        return ActionType::minimize;
    case WindowEvent::restore:
        return ActionType::restore;
    }
    // Reached only by a value outside the three named events.
    return ActionType::syncDraft;
}

std::optional<rt::Map> objectOfText(const QString& text) {
    try {
        rt::Value decoded = rt::json::decodeText(text);
        if (decoded.isMap()) return std::move(decoded.asMap());
    } catch (const rt::Error&) {
    }
    return std::nullopt;
}

}  // namespace transaction_window_protocol

}  // namespace quorvel_app::pos
