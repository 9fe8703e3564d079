/*
 * Turns the queue entries marked keptForReview into text a dialog can show and, where no tick is
 * needed, the copy to send. keptSales, keptCommands and keptChanges walk their queues alike: they
 * skip unmarked entries, write the heading and the record's lines, then look for a sound twin in
 * the queue; sales also try this device's own copy. Two fields have to agree at the end: an entry
 * with `unchecked` set has no confirmation text, and one without it has. keptPanel then draws a
 * tick box for just those entries that `releases` asks about.
 */
#include "app/shell/frame/kept_entries_view.h"

#include "app/firebase/child_change_sync.h"
#include "app/model/currency_text.h"
#include "app/model/sale_record.h"
#include "app/shell/frame/sync_issue_dialogs.h"
#include "app/ui_kit/app_palette.h"
#include "platform/runtime/json.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace quorvel_app::kept_entries_view {

namespace {

using offline::LocalInventoryCommand;
using offline::LocalSaleSubmission;
using offline::PendingBusinessChildMutation;

// Past this many values the record view says how many more there are.
constexpr qsizetype kShownValues = 14;
// Worded to stand in brackets inside a longer sentence. U+FFFD is the character Unicode decoders
// put where the bytes could not be read.
const QString kUnreadable = QStringLiteral("a character shown as \uFFFD could not be read");

// Text is given as it is, without quotes, null as "none" and anything else as JSON. A value whose
// encoding throws is named by its kind instead, so that one bad value does not cost the view of
// the whole record.
QString valueText(const rt::Value& value) {
    if (const QString* text = value.ifText()) return *text;
    if (value.isNull()) return QStringLiteral("none");
    try {
        return QString::fromUtf8(rt::json::encode(value));
    } catch (const std::exception&) {
        return rt::describeKind(value);
    }
}

// "path: value" for each plain value in the map, depth first.
void addValues(const QString& path, const rt::Value& value, QStringList& lines) {
    // The separator goes between steps only: at the top `path` is empty and the key stands alone.
    // List positions count from 1, so {"items": [{"qty": 2}]} goes through "items" and "items › 1"
    // and ends as the line "items › 1 › qty: 2".
    const auto at = [&](const QString& step) { return path.isEmpty() ? step : path + QStringLiteral(" \u203A ") + step; };
    // An empty map or list is not entered, because it would then leave no line at all; it falls
    // through to the end and is shown as a value.
    if (const rt::Map* map = value.ifMap(); map && !map->isEmpty()) {
        for (const auto& [key, item] : *map) addValues(at(key), item, lines);
        return;
    }
    if (const rt::List* list = value.ifList(); list && !list->isEmpty()) {
        for (qsizetype i = 0; i < list->size(); ++i) addValues(at(QString::number(i + 1)), list->at(i), lines);
        return;
    }
    lines.append(path + QStringLiteral(": ") + valueText(value));
}

QStringList valueLines(const rt::Map& map) {
    QStringList lines;
    addValues(QString(), map, lines);
    // The closing line takes the last of the kShownValues places. With 20 values, more = 20 - 13 =
    // 7: 13 values are shown, then "… and 7 more". Exactly 14 are shown in full, and 15 give 13
    // and "2 more", so the count is never 1.
    if (lines.size() > kShownValues) {
        const qsizetype more = lines.size() - (kShownValues - 1);
        lines.resize(kShownValues - 1);
        lines.append(QStringLiteral("… and %1 more").arg(more));
    }
    return lines;
}

// The sale as the damaged record reads it: its title and its receipt.
QStringList saleLines(const LocalSaleSubmission& entry) {
    const rt::Map* saleMap = entry.payload.value(QStringLiteral("sale")).ifMap();
    // Without a map under "sale" there is no sale to read, so the raw values of the payload are
    // listed.
    if (!saleMap) return valueLines(entry.payload);
    // Reading a damaged record can throw at any step. The lines built so far are then dropped and
    // the whole payload is listed, so the view is never half a receipt.
    try {
        const SaleRecord sale = SaleRecord::fromMap(*saleMap);
        QStringList lines{sale.title};
        // A sale without a receipt is shown by its title alone.
        if (!sale.receipt) return lines;
        const ReceiptData& receipt = *sale.receipt;
        const QString currency = receipt.currencyCode;
        // Both values go in one arg() call, here and in the lines below. Chained calls would
        // search the text already filled in, and a "%2" inside a damaged reference or item name
        // would be taken for a placeholder.
        lines.append(QStringLiteral("Receipt %1 · %2")
                         .arg(receipt.reference,
                              receipt.issuedAt.toLocal().toQDateTime().toString(QStringLiteral("dd MMM yyyy, HH:mm"))));
        // The amount is for the whole line: 3 items at a unit price of 250 show 750.
        for (const ReceiptItem& item : receipt.items)
            lines.append(QStringLiteral("%1 × %2 · %3")
                             .arg(QString::number(item.quantity), item.name,
                                  formatCurrencyDisplay(currency, item.unitPrice * double(item.quantity))));
        lines.append(QStringLiteral("Total %1 · paid %2 · %3")
                         .arg(formatCurrencyDisplay(currency, receipt.total),
                              formatCurrencyDisplay(currency, receipt.amountPaid), receipt.paymentMethod));
        if (!receipt.customerName.isEmpty()) lines.append(QStringLiteral("Customer: ") + receipt.customerName);
        return lines;
    } catch (const std::exception&) {
        return valueLines(entry.payload);
    }
}

// Covers the whole queue, marked entries or not. insert overwrites, so where entries share an id
// the last one counts: ids A, B, A give A at 2 and B at 1.
template <typename Entry, typename IdOf>
QHash<QString, qsizetype> positionsOf(const QList<Entry>& entries, IdOf idOf) {
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < entries.size(); ++i) positions.insert(idOf(entries[i]), i);
    return positions;
}

// %1 takes the kind of entry, as in "sale" or "stock change".
const QString kHeldSoundly = QStringLiteral(
    "This device holds the same %1 soundly under its own record: it is not sent again.");

}  // namespace

// A marked sale ends in one of three states, tried in this order: the queue holds it soundly, this
// device has its own copy, or neither. The order matters, because a sale with both a twin and an
// own copy must be announced as not sent again, not as a copy about to go.
QList<Kept<LocalSaleSubmission>> keptSales(const QList<LocalSaleSubmission>& entries,
                                           const QList<BusinessWorkspace>& businesses, const QString& userId,
                                           const QString& ownerId) {
    const auto idOf = [](const LocalSaleSubmission& entry) { return entry.saleId; };
    const QHash<QString, qsizetype> positions = positionsOf(entries, idOf);
    QList<Kept<LocalSaleSubmission>> out;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const LocalSaleSubmission& entry = entries[i];
        if (!entry.keptForReview) continue;
        const offline::kept_review::SaleReview review = offline::kept_review::reviewSale(entry, businesses, userId, ownerId);
        // keptId and asRead stay as the queue has them even where the copy to send carries another
        // saleId. `releases` hands that copy over together with keptId, which names the queue
        // record it stands for.
        Kept<LocalSaleSubmission> kept{.view = {}, .keptId = entry.saleId, .asRead = entry, .unchecked = std::nullopt};
        KeptView& view = kept.view;
        const QString receipt = offline::SaleQueue::reviewName(entry);
        view.heading = QStringLiteral("Kept sale ") + entry.saleId +
                       (receipt.isEmpty() ? QString() : QStringLiteral(" · receipt ") + receipt);
        view.record = saleLines(entry);
        // The id in a damaged record may itself read wrong, so the twin is looked for under the
        // own copy's id where there is one: a record read as "s-1?" whose copy is "s-17" is
        // searched for as "s-17".
        const QString copyId = review.own ? review.own->saleId : entry.saleId;
        // soundTwin answers with a position in `entries`, and 0 is a valid one, so only a negative
        // answer means there is no twin.
        if (offline::queue_damage::soundTwin(entries, positions, i, copyId, [&](qsizetype at) { return entries[at]; }) >= 0) {
            view.state = kHeldSoundly.arg(QStringLiteral("sale"));
            view.stateTone = ui_kit::Tone::positive;
            // Set although the sale is not sent again: it makes `releases` include the entry
            // without a tick, which this view has no box for.
            kept.unchecked = entry;
        } else if (review.own) {
            // The only branch that fills `differences`. keptPanel leaves the table out when the
            // list is empty, so the wording has to change with it, or "as shown below" would point
            // at nothing.
            view.differences = review.differences;
            view.state = review.differences.isEmpty()
                             ? QStringLiteral("The record reads as this device's own copy of the sale. "
                                              "\"Send kept entries\" sends this device's copy.")
                             : QStringLiteral("Where the record was damaged it differs from this device's own copy "
                                              "of the sale, as shown below. \"Send kept entries\" sends this device's "
                                              "copy, never the damaged text.");
            view.stateTone = ui_kit::Tone::accent;
            kept.unchecked = review.own;
        } else {
            // review.record only tells a copy that is no longer whole from no copy at all; both
            // lead to the same choice. `unchecked` stays empty here, so the confirmation text has
            // to be set, or the cashier would get no box to tick.
            view.state = (review.record ? QStringLiteral("This device's copy of the sale is no longer whole, ")
                                        : QStringLiteral("This device holds no copy of this sale, ")) +
                         QStringLiteral("so nothing can be compared. Check the sale against its paper receipt (") +
                         kUnreadable + QStringLiteral("). It is sent as shown only once you tick the box.");
            view.stateTone = ui_kit::Tone::warning;
            view.confirmation = QStringLiteral("I have checked this sale: send it as shown");
        }
        out.append(std::move(kept));
    }
    return out;
}

// The same walk as keptSales with two outcomes: there is no own copy of a stock change to compare
// with, so without a sound twin it waits for the cashier's tick.
QList<Kept<LocalInventoryCommand>> keptCommands(const QList<LocalInventoryCommand>& entries) {
    const auto idOf = [](const LocalInventoryCommand& entry) { return entry.commandId; };
    const QHash<QString, qsizetype> positions = positionsOf(entries, idOf);
    QList<Kept<LocalInventoryCommand>> out;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const LocalInventoryCommand& entry = entries[i];
        if (!entry.keptForReview) continue;
        Kept<LocalInventoryCommand> kept{.view = {}, .keptId = entry.commandId, .asRead = entry, .unchecked = std::nullopt};
        KeptView& view = kept.view;
        // The type can be missing or not be text in a damaged payload; the heading then falls back
        // to a general name.
        const QString* type = entry.payload.value(QStringLiteral("type")).ifText();
        view.heading = QStringLiteral("Kept stock change ") + entry.commandId + QStringLiteral(" · ") +
                       (type ? inventoryCommandLabel(*type) : QStringLiteral("Inventory change"));
        view.record = valueLines(entry.payload);
        if (offline::queue_damage::soundTwin(entries, positions, i, entry.commandId,
                                             [&](qsizetype at) { return entries[at]; }) >= 0) {
            view.state = kHeldSoundly.arg(QStringLiteral("stock change"));
            view.stateTone = ui_kit::Tone::positive;
            kept.unchecked = entry;
        } else {
            view.state = QStringLiteral("This device keeps no other copy of a stock change. Check the stock it "
                                        "changes (") +
                         kUnreadable +
                         QStringLiteral("). It is sent as shown only once you tick the box, and not where the cloud "
                                        "already holds the same change.");
            view.stateTone = ui_kit::Tone::warning;
            view.confirmation = QStringLiteral("I have checked this stock change: send it as shown");
        }
        out.append(std::move(kept));
    }
    return out;
}

// Here key() identifies an entry throughout: in the positions, in keptId and in the twin search.
// childId is used for the heading only.
QList<Kept<PendingBusinessChildMutation>> keptChanges(const QList<PendingBusinessChildMutation>& entries) {
    const auto idOf = [](const PendingBusinessChildMutation& entry) { return entry.key(); };
    const QHash<QString, qsizetype> positions = positionsOf(entries, idOf);
    QList<Kept<PendingBusinessChildMutation>> out;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PendingBusinessChildMutation& entry = entries[i];
        if (!entry.keptForReview) continue;
        Kept<PendingBusinessChildMutation> kept{.view = {}, .keptId = entry.key(), .asRead = entry, .unchecked = std::nullopt};
        KeptView& view = kept.view;
        const QString label = firebase::ChildChangeSync::childFieldLabel(entry.field);
        view.heading = QStringLiteral("Kept ") + label + QStringLiteral(" change ") + entry.childId;
        // A delete is told in a sentence, and its `value` is not listed.
        view.record = entry.isDelete ? QStringList{QStringLiteral("Deletes the record.")} : valueLines(entry.value);
        if (offline::queue_damage::soundTwin(entries, positions, i, entry.key(),
                                             [&](qsizetype at) { return entries[at]; }) >= 0) {
            view.state = kHeldSoundly.arg(QStringLiteral("change"));
            view.stateTone = ui_kit::Tone::positive;
            kept.unchecked = entry;
        } else {
            view.state = QStringLiteral("Check what the change records against the ") + label +
                         QStringLiteral(" on this device (") + kUnreadable +
                         QStringLiteral("). It is sent as shown only once you tick the box; a later edit of the ") +
                         label + QStringLiteral(" replaces it.");
            view.stateTone = ui_kit::Tone::warning;
            view.confirmation = QStringLiteral("I have checked this change: send it as shown");
        }
        out.append(std::move(kept));
    }
    return out;
}

// Writes through `box` on every call, so it must not be null. The caller gets null there when the
// view needs no tick, and has to give the returned panel a parent.
QWidget* keptPanel(const KeptView& view, const AppPalette& palette, QCheckBox** box) {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("keptEntry"));
    panel->setAccessibleName(view.heading);
    // The selector names this one panel. A plain QFrame rule would also reach the labels inside,
    // since QLabel is a QFrame, and draw a border around each.
    panel->setStyleSheet(QStringLiteral("QFrame#keptEntry { border: 1px solid %1; border-radius: 10px; background: %2; }")
                             .arg(palette.outline().name(QColor::HexArgb),
                                  palette.tintOverSurface(palette.primary(), 0.04).name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    const auto label = [&](const QString& text, ui_kit::Tone tone, const char* name) {
        auto* line = new QLabel(text);
        line->setObjectName(QLatin1String(name));
        line->setAccessibleName(text);
        line->setWordWrap(true);
        // Left to itself, QLabel guesses whether a text is rich. A damaged value such as "<b>"
        // would then be drawn as markup and not shown as it reads.
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ui_kit::setTone(line, tone);
        return line;
    };
    QLabel* heading = label(view.heading, ui_kit::Tone::normal, "keptEntryHeading");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(label(view.state, view.stateTone, "keptEntryState"));
    layout->addWidget(label(QStringLiteral("The damaged record reads:"), ui_kit::Tone::secondary, "keptEntryCaption"));
    // One label for all the lines, so that the whole record can be selected and copied in one go.
    layout->addWidget(label(view.record.join(u'\n'), ui_kit::Tone::normal, "keptEntryRecord"));
    if (!view.differences.isEmpty()) {
        auto* table = new QGridLayout;
        table->setHorizontalSpacing(12);
        table->setVerticalSpacing(4);
        const QStringList heads{QStringLiteral("Where"), QStringLiteral("The damaged record"),
                                QStringLiteral("This device's copy")};
        for (int column = 0; column < heads.size(); ++column)
            table->addWidget(label(heads[column], ui_kit::Tone::secondary, "keptDifferenceHead"), 0, column);
        // Row 0 holds the column heads.
        int row = 1;
        for (const offline::kept_review::Difference& difference : view.differences) {
            table->addWidget(label(difference.what, ui_kit::Tone::normal, "keptDifferenceWhere"), row, 0);
            table->addWidget(label(difference.kept, ui_kit::Tone::error, "keptDifferenceKept"), row, 1);
            table->addWidget(label(difference.own, ui_kit::Tone::positive, "keptDifferenceOwn"), row, 2);
            ++row;
        }
        // Equal stretch gives the two texts being compared the same width.
        for (int column = 0; column < 3; ++column) table->setColumnStretch(column, 1);
        layout->addLayout(table);
    }
    *box = nullptr;
    // The box starts unticked, so an entry that needs checking waits for a deliberate tick.
    if (!view.confirmation.isEmpty()) {
        auto* confirm = new QCheckBox(view.confirmation);
        confirm->setObjectName(QStringLiteral("keptEntryChecked"));
        confirm->setAccessibleName(view.confirmation);
        layout->addWidget(confirm);
        *box = confirm;
    }
    return panel;
}

}  // namespace quorvel_app::kept_entries_view
