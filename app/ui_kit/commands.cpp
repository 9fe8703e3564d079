/*
 * Holds the table of keyboard commands and turns its entries into key sequences, tooltips and
 * actions. Lookups go by id through command, so a shortcut and the key text in a tooltip come from
 * the same entry. addCommandAction stores the id in the action, and attachToButton reads it back,
 * so the action has to be made first.
 */
#include "app/ui_kit/commands.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

#include <array>

namespace quorvel_app::ui_kit {

namespace {

constexpr const char* kTill = "Transaction window";

// Function keys for the till, so a cashier's left hand stays on the scanner
// and the keys never collide with a text field's own shortcuts.
constexpr std::array kCommands{
    Command{CommandId::newSale, "sale.new", "New sale", "Ctrl+N", "Transaction window and Point of Sale",
            "Starts the next sale. A sale that still has items waits in the Point of Sale dock."},
    Command{CommandId::searchProducts, "sale.search", "Search or scan", "F2", kTill,
            "Puts the cursor in the product search box, ready for a code, a barcode or a name."},
    Command{CommandId::lastLineQuantity, "sale.quantity", "Quantity of the last item", "F4", kTill,
            "Selects the quantity of the item added last; type the number and press Enter."},
    Command{CommandId::amountPaid, "sale.amountPaid", "Amount paid", "F8", kTill,
            "Puts the cursor in Amount paid; Enter shows the change."},
    Command{CommandId::completeSale, "sale.complete", "Complete sale", "F12", kTill,
            "Saves the sale, the same as the Save button."},
    Command{CommandId::printReceipt, "sale.print", "Print receipt", "Ctrl+P", kTill,
            "Prints the receipt of the sale just completed."},
    Command{CommandId::closeDialog, "dialog.close", "Close a dialog", "Esc", "Every dialog",
            "Closes the dialog without applying anything."},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command& command(CommandId id) {
    for (const Command& entry : kCommands)
        if (entry.id == id) return entry;
    return kCommands.front();  // every id has an entry; the table test holds it so
}

QKeySequence keySequence(CommandId id) {
    // The table's keys are in portable form, so they parse the same on every platform; only
    // keyText turns them into the desktop's own notation.
    return QKeySequence(QString::fromLatin1(command(id).keys), QKeySequence::PortableText);
}

QString keyText(CommandId id) { return keySequence(id).toString(QKeySequence::NativeText); }

QString withKey(const QString& tooltip, CommandId id) {
    return tooltip + QStringLiteral(" (") + keyText(id) + QLatin1Char(')');
}

QAction* addCommandAction(QWidget* owner, CommandId id, bool focusInside) {
    const Command& entry = command(id);
    auto* action = new QAction(QString::fromLatin1(entry.label), owner);
    action->setObjectName(QString::fromLatin1(entry.name));
    action->setShortcut(keySequence(id));
    action->setShortcutContext(focusInside ? Qt::WidgetWithChildrenShortcut : Qt::WindowShortcut);
    // For completeSale this gives "Complete sale (F12)".
    action->setToolTip(withKey(action->text(), id));
    action->setData(static_cast<int>(id));
    // Being the action's parent is not enough for the shortcut: it works only once the action is
    // added to the widget.
    owner->addAction(action);
    return action;
}

void attachToButton(QAbstractButton* button, QAction* action, const QString& tooltip) {
    // The action must carry an id in its data: without one toInt gives 0, which is newSale, and
    // the tooltip would name Ctrl+N.
    button->setToolTip(withKey(tooltip, static_cast<CommandId>(action->data().toInt())));
    // A click goes through the action, so button and key run the same handler.
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

}  // namespace quorvel_app::ui_kit
