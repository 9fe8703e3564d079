#pragma once

#include "app/model/enumerations.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <QString>

#include <optional>
#include <utility>

namespace quorvel_app::pos {

// The names the main window and the transaction window speak over their
// channel, each in one table both ends use. The names are the wire format:
// an older window speaks them too, so a name never changes once sent.
namespace transaction_window_protocol {

// The messages of the window channel, each one JSON object sent as text:
// the sale (main -> window), what the cashier did (window -> main), a line
// for the cashier (main -> window), and the catalogue's three
// (transaction_window_catalogue).
enum class Message { snapshot, action, feedback, catalogue, catalogueChanges, catalogueRequest };

// What the transaction window asks of the main window, the "type" of an action.
enum class ActionType {
    syncDraft,  // the header fields alone
    restore,
    close,
    minimize,
    clearHeader,
    newSale,
    deleteLines,
    addCustomer,
    setPricingType,
    setQuantity,
    setUnitPrice,
    setSelectedUnitPrice,
    setSelectedDiscount,
    setPaymentMethod,
    addProduct,
    checkout,
    printReceipt,
};

// The host's events about the native transaction window (the controls
// channel); the window passes each on as the action of the same name.
enum class WindowEvent { close, minimize, restore };

ActionType actionOf(WindowEvent event);

// The JSON object of a message's text; none for text that is not one.
std::optional<rt::Map> objectOfText(const QString& text);

// A message read by `read` from the object of `text` (`read` returns an
// optional); none when the text is not a JSON object, or when `read` throws
// rt::Error over a key of the wrong kind.
template <typename Read>
auto readMessage(const QString& text, Read&& read) -> decltype(read(std::declval<const rt::Map&>())) {
    const std::optional<rt::Map> map = objectOfText(text);
    if (!map) return std::nullopt;
    try {
        return std::forward<Read>(read)(*map);
    } catch (const rt::Error&) {
        return std::nullopt;
    }
}

}  // namespace transaction_window_protocol

}  // namespace quorvel_app::pos

namespace quorvel_app {

QUORVEL_ENUM_TABLE(pos::transaction_window_protocol::Message, snapshot, {"snapshot"}, {"action"}, {"feedback"},
                   {"catalogue"}, {"catalogueChanges"}, {"catalogueRequest"})
QUORVEL_ENUM_TABLE(pos::transaction_window_protocol::ActionType, syncDraft, {"syncDraft"}, {"restore"}, {"close"},
                   {"minimize"}, {"clearHeader"}, {"newSale"}, {"deleteLines"}, {"addCustomer"}, {"setPricingType"},
                   {"setQuantity"}, {"setUnitPrice"}, {"setSelectedUnitPrice"}, {"setSelectedDiscount"},
                   {"setPaymentMethod"}, {"addProduct"}, {"checkout"}, {"printReceipt"})
QUORVEL_ENUM_TABLE(pos::transaction_window_protocol::WindowEvent, close, {"close"}, {"minimize"}, {"restore"})

}  // namespace quorvel_app
