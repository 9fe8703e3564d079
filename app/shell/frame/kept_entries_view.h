#pragma once

#include "app/model/business_workspace.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/kept_review.h"
#include "app/offline/queue_damage.h"
#include "app/offline/sale_outbox.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/text_tone.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QWidget;

// The entries kept for review after their queue records were damaged, as
// the sync-issue dialogs show them: what each damaged record reads, how it
// differs from this device's own copy, and what "Send kept entries" does
// with it. An entry goes as this device's own copy where the device holds a
// whole one; one the queue holds soundly already is not sent again; any
// other goes as it reads only once the cashier has ticked that they checked it.
namespace quorvel_app::kept_entries_view {

struct KeptView {
    QString heading;
    QString state;  // what "Send kept entries" does with it
    ui_kit::Tone stateTone = ui_kit::Tone::normal;
    QStringList record;  // what the damaged record reads: the sale's receipt, or the entry's values
    QList<offline::kept_review::Difference> differences;  // from this device's copy
    QString confirmation;  // not empty: sent only once the cashier ticks this box
};

// One kept entry of a queue: its view, and what sending it means.
template <typename Entry>
struct Kept {
    KeptView view;
    QString keptId;  // its id in the queue
    Entry asRead;
    // What goes without the cashier's tick: this device's own copy, or (for
    // an entry the queue holds soundly already) the entry itself, which the
    // outbox then drops. None: the entry as read, once ticked.
    std::optional<Entry> unchecked;
};

// The kept entries of each queue, in queue order. `userId` and `ownerId`
// are the signed-in user's (kept_review::reviewSale).
QList<Kept<offline::LocalSaleSubmission>> keptSales(const QList<offline::LocalSaleSubmission>& entries,
                                                    const QList<BusinessWorkspace>& businesses,
                                                    const QString& userId, const QString& ownerId);
QList<Kept<offline::LocalInventoryCommand>> keptCommands(const QList<offline::LocalInventoryCommand>& entries);
QList<Kept<offline::PendingBusinessChildMutation>> keptChanges(
    const QList<offline::PendingBusinessChildMutation>& entries);

// What the outbox is given for them: each entry's unchecked copy, else the
// entry as read where `ticked(i)` holds (i counts from `first`, the views'
// position in the dialog).
template <typename Entry, typename Ticked>
QList<offline::KeptRelease<Entry>> releases(const QList<Kept<Entry>>& kept, qsizetype first, Ticked ticked) {
    QList<offline::KeptRelease<Entry>> out;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept[i].unchecked) out.append({kept[i].keptId, *kept[i].unchecked});
        else if (ticked(first + i)) out.append({kept[i].keptId, kept[i].asRead});
    }
    return out;
}

// The panel of one kept entry, in the colours of `palette`; its tick box,
// when it has one, through `box`.
QWidget* keptPanel(const KeptView& view, const AppPalette& palette, QCheckBox** box);

}  // namespace quorvel_app::kept_entries_view
