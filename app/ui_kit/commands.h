#pragma once

// The program's keyboard commands: one table of ids, labels and keys that
// the keys, the buttons that carry them and the Help page all read, so a key
// shown in a tooltip is the key that works.

#include <QKeySequence>
#include <QString>

#include <span>

class QAbstractButton;
class QAction;
class QWidget;

namespace quorvel_app::ui_kit {

enum class CommandId {
    newSale,
    searchProducts,
    lastLineQuantity,
    amountPaid,
    completeSale,
    printReceipt,
    closeDialog,
};

struct Command {
    CommandId id;
    const char* name;   // stable id, the action's object name: "sale.new"
    const char* label;  // "New sale"
    const char* keys;   // portable key text: "Ctrl+N"
    const char* where;  // where the key works, for the Help page
    const char* help;   // what it does, for the Help page
};

// Every command, in the order the Help page lists them.
std::span<const Command> commands();
const Command& command(CommandId id);
QKeySequence keySequence(CommandId id);
// The key as the user's desktop writes it ("Ctrl+N", "F12").
QString keyText(CommandId id);
// "Save (F12)": a tooltip that names the command's key.
QString withKey(const QString& tooltip, CommandId id);

// An action of the command on `owner`: its key (working while `owner`'s
// window is active, or only while the focus is inside `owner` when
// `focusInside`), its label and its tooltip with the key. The action's
// handler checks whether the command can run now: a key works even where a
// button that carries it would be disabled.
QAction* addCommandAction(QWidget* owner, CommandId id, bool focusInside = false);
// A button that does what an action of addCommandAction does: it triggers
// the action, and its tooltip names the key.
void attachToButton(QAbstractButton* button, QAction* action, const QString& tooltip);

}  // namespace quorvel_app::ui_kit
