/*
 * Shows the two dialogs about queued sales and inventory changes, and carries out the button
 * pressed in them. Each public coroutine loads its queue, turns it into an Issues value, waits in
 * showIssues for an Answer, then gives act two callbacks bound to its own outboxes. Ticks are
 * matched to kept entries by position alone, so the order in which kept views are appended must
 * agree with the offsets later passed to releases. The home state can be destroyed while a
 * coroutine is suspended, so a QPointer to it is tested before it is used again.
 */
#include "app/shell/frame/sync_issue_dialogs.h"

#include "app/accounts/staff_access.h"
#include "app/firebase/child_change_sync.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/shell/frame/kept_entries_view.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/text_tone.h"
#include "app/ui_kit/themed_dialog.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace quorvel_app {

namespace {

struct Row {
    QString title;
    QString subtitle;
    // True colours the row in the error tone, false in the accent tone of an entry that is merely
    // waiting.
    bool review = false;
};

// What a sync-issue dialog shows: notices of damaged queue files first (each
// lasts until dismissed), then a row per entry, then the entries kept for
// review after such damage, each with what its record reads.
struct Issues {
    QString title;
    QString emptyText;
    int width = 520;
    QStringList notices;
    QList<Row> rows;
    QList<kept_entries_view::KeptView> kept;
};

// `close` is both the default and the outcome of a rejected dialog; act has no branch for it, so
// nothing happens.
enum class Choice { close, checkAgain, sendKept, dismissNotices };

// The ticks follow the order of Issues::kept, with false for an entry that has no tick box. The
// list stays empty if the dialog was destroyed while open, so readers must check the index against
// its size.
struct Answer {
    Choice choice = Choice::close;
    QList<bool> ticked;  // per kept entry: the cashier ticked that they checked it
};

// `issues` is held by reference across the wait, so the caller must keep it alive until the task
// ends; both callers hold it as a local of their own coroutine.
QCoro::Task<Answer> showIssues(QPointer<QWidget> parent, const Issues& issues) {
    // Guarded, because the dialog may be deleted along with its parent while the coroutine waits.
    QPointer<ui_kit::Dialog> dialog = new ui_kit::Dialog(parent, issues.title);
    dialog->setObjectName(QStringLiteral("syncIssuesDialog"));
    // Kept entries show their records: room for a receipt beside its differences.
    dialog->resize(issues.kept.isEmpty() ? issues.width : std::max(issues.width, 720), 420);
    QVBoxLayout* layout = dialog->body();
    const AppPalette palette = AppPalette::of(parent);
    for (const QString& text : issues.notices) {
        // Whole and selectable, so the copy's path can be read and taken.
        auto* notice = new QLabel(text);
        notice->setObjectName(QStringLiteral("queueDamageNotice"));
        notice->setAccessibleName(text);
        notice->setWordWrap(true);
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ui_kit::setTone(notice, ui_kit::Tone::error);
        layout->addWidget(notice);
    }
    // With notices but no rows, neither the empty text nor a list is shown: "all synchronized"
    // beside a damage notice would mislead.
    if (issues.rows.isEmpty() && issues.notices.isEmpty()) {
        auto* empty = new QLabel(issues.emptyText);
        empty->setObjectName(QStringLiteral("syncIssuesEmpty"));
        empty->setAccessibleName(issues.emptyText);
        empty->setWordWrap(true);
        layout->addWidget(empty, 1);
    } else if (!issues.rows.isEmpty()) {
        auto* list = new QListWidget;
        list->setObjectName(QStringLiteral("syncIssuesList"));
        list->setAccessibleName(issues.title);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setWordWrap(true);
        for (const Row& row : issues.rows) {
            auto* item = new QListWidgetItem(row.title + QLatin1Char('\n') + row.subtitle);
            // The visible text joins title and subtitle with a line break; these two roles give a
            // screen reader each part separately.
            item->setData(Qt::AccessibleTextRole, row.title);
            item->setData(Qt::AccessibleDescriptionRole, row.subtitle);
            item->setForeground(app_theme::toneColor(palette, row.review ? ui_kit::Tone::error : ui_kit::Tone::accent));
            list->addItem(item);
        }
        if (issues.kept.isEmpty()) {
            layout->addWidget(list, 1);
        } else {
            // The kept entries below take the room: the list as tall as its rows, within bounds.
            list->setMinimumHeight(80);
            // The first row's height stands for all of them. Three rows of 40 with a frame of 1
            // give 120 + 2 + 4 = 126 pixels; ten such rows would need 406 and are held to 200,
            // where the list scrolls.
            list->setMaximumHeight(std::min(200, list->sizeHintForRow(0) * int(issues.rows.size()) + 2 * list->frameWidth() + 4));
            layout->addWidget(list);
        }
    }
    QList<QCheckBox*> boxes;
    for (const kept_entries_view::KeptView& view : issues.kept) {
        // Stays null for an entry that needs no tick. It is appended all the same, so that
        // boxes[i] keeps belonging to issues.kept[i].
        QCheckBox* box = nullptr;
        layout->addWidget(kept_entries_view::keptPanel(view, palette, &box));
        boxes.append(box);
    }
    // Room to spare goes below the panels, not between the lines above them.
    if (!issues.kept.isEmpty()) layout->addStretch(1);
    Answer answer;
    // Stores the choice before accepting, so it is in place when the wait below ends. The
    // references point into this coroutine's frame, and the dialog as context object ends the
    // connection when it is destroyed.
    const auto choosing = [&dialog, &answer](QPushButton* button, Choice chosen) {
        QObject::connect(button, &QPushButton::clicked, dialog, [&dialog, &answer, chosen] {
            answer.choice = chosen;
            dialog->accept();
        });
    };
    QPushButton* close = dialog->addButton(QStringLiteral("Close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    if (!issues.notices.isEmpty()) choosing(dialog->addButton(QStringLiteral("Dismiss notice")), Choice::dismissNotices);
    if (!issues.kept.isEmpty()) {
        QPushButton* send = dialog->addButton(QStringLiteral("Send kept entries"));
        choosing(send, Choice::sendKept);
        // Something to send: an entry that needs no tick, or one ticked.
        const auto enable = [send, boxes] {
            // A null box counts as ready. One entry without a box and one unticked enable the
            // button; two unticked ones disable it. `boxes` is captured by copy because the
            // connections outlive this block.
            send->setEnabled(std::any_of(boxes.begin(), boxes.end(), [](QCheckBox* box) { return !box || box->isChecked(); }));
        };
        for (QCheckBox* box : boxes)
            if (box) QObject::connect(box, &QCheckBox::toggled, send, enable);
        // `toggled` fires only on a change, so the starting state has to be set by hand.
        enable();
    }
    choosing(dialog->addButton(QStringLiteral("Check again"), ui_kit::Dialog::ButtonRole::primary), Choice::checkAgain);
    const int result = co_await ui_kit::openAndWait(dialog.data());
    // The boxes are read only while the dialog still exists; otherwise no ticks are recorded and
    // each entry counts as unticked.
    if (dialog) {
        for (QCheckBox* box : boxes) answer.ticked.append(box && box->isChecked());
        dialog->deleteLater();
    }
    // Covers Close, Escape and any other ending but an accepted one, so none of them can set off
    // an action.
    if (result != QDialog::Accepted) answer.choice = Choice::close;
    co_return answer;
}

// Does what the cashier chose: dismiss the notices, send the entries kept
// for review (then a cycle takes them), or check again. A queue that cannot
// be written says so.
QCoro::Task<> act(QuorvelHomePageState& home, Choice choice, std::function<QCoro::Task<>()> dismiss,
                  std::function<QCoro::Task<>()> sendKept) {
    // `home` may dangle after any co_await below; this pointer is what tells whether it can still
    // be used, also in the catch block.
    QPointer<QuorvelHomePageState> alive(&home);
    try {
        if (choice == Choice::dismissNotices) {
            // A lambda coroutine reads its captures from the function object, not from its own
            // frame. `dismiss` and `sendKept` are parameters by value, so they live in this frame
            // until the awaited task is done; taking them by reference could leave those captures
            // dangling.
            auto dismissing = dismiss();
            co_await std::move(dismissing);
        } else if (choice == Choice::sendKept) {
            auto sending = sendKept();
            co_await std::move(sending);
            // Reached only once the entries were released without an exception. The cycle is
            // merely requested here, while "Check again" waits for its run to end.
            if (alive) home.syncCycle().request();
        } else if (choice == Choice::checkAgain) {
            co_await home.syncCycle().runAndWait();
        }
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("change a queue from its sync issues"), error);
        if (alive) home.notifier().showMessage(QStringLiteral("The queue could not be changed: ") + rt::errorText(error));
    }
}

// Appends rather than replaces, so several outboxes can share one list; `noun` tells the notice
// text which kind of entry the queue holds.
template <typename Outbox>
void addNotices(QStringList& texts, const Outbox& outbox, const offline::queue_damage::Noun& noun) {
    for (const offline::QueueDamageNotice& notice : outbox.damageNotices())
        texts.append(offline::queue_damage::details(notice, noun));
}

// Only for sales still waiting: the caller skips confirmed ones and words those needing review
// differently, so whatever is not submitted reads as pending.
QString statusName(SaleSyncStatus status) { return status == SaleSyncStatus::submitted ? QStringLiteral("submitted") : QStringLiteral("pending"); }

}  // namespace

// The match is exact and case-sensitive: "shopRestock" gives "Shop restock", while "shoprestock"
// falls through to the general label.
QString inventoryCommandLabel(const QString& type) {
    if (type == QLatin1String("shopRestock")) return QStringLiteral("Shop restock");
    if (type == QLatin1String("warehouseRestock")) return QStringLiteral("Warehouse restock");
    if (type == QLatin1String("transferDispatch")) return QStringLiteral("Transfer dispatch");
    if (type == QLatin1String("transferReceive")) return QStringLiteral("Transfer receipt");
    if (type == QLatin1String("purchaseReceive")) return QStringLiteral("Purchase-order receipt");
    if (type == QLatin1String("stockAdjustment")) return QStringLiteral("Stock adjustment");
    return QStringLiteral("Inventory change");
}

QCoro::Task<> showSaleSyncIssues(QuorvelHomePageState& home, QPointer<QWidget> parent) {
    QPointer<QuorvelHomePageState> alive(&home);
    QList<offline::LocalSaleSubmission> entries;
    QList<offline::PendingBusinessChildMutation> changes;
    try {
        entries = co_await home.saleOutbox().load();
        // Skipped when the home state went away during the first load; the test after the try
        // block then ends the coroutine.
        if (alive) changes = co_await home.businessChildOutbox().entries();
    } catch (const std::exception& error) {
        // A failure of either queue ends up here: it is logged and no dialog opens, rather than
        // one with half of the entries.
        rt::logFailure(QStringLiteral("load the sale queue"), error);
        co_return;
    }
    if (!alive) co_return;
    Issues issues{.title = QStringLiteral("Sale synchronization"),
                  .emptyText = QStringLiteral("All locally saved sales are synchronized."),
                  .width = 520,
                  .notices = {},
                  .rows = {},
                  .kept = {}};
    addNotices(issues.notices, home.saleOutbox(), offline::queue_damage::kSales);
    addNotices(issues.notices, home.businessChildOutbox(), offline::queue_damage::kRecordChanges);
    for (const offline::LocalSaleSubmission& entry : entries) {
        if (entry.status == SaleSyncStatus::confirmed) continue;
        const bool review = entry.status == SaleSyncStatus::needsReview;
        // A missing error and one of blanks alone both become empty here, and so get the standard
        // text below.
        const QString error = entry.lastError.value_or(QString()).trimmed();
        QString subtitle = error;
        if (subtitle.isEmpty()) {
            subtitle = review ? QStringLiteral("Firebase rejected this sale. Check its details before correcting it.")
                              : QStringLiteral("Waiting for cloud confirmation (%1).").arg(statusName(entry.status));
        }
        issues.rows.append({QStringLiteral("Sale ") + entry.saleId, subtitle, review});
    }
    // Record changes kept for review after damage wait here too: nothing else lists them.
    for (const offline::PendingBusinessChildMutation& change : changes) {
        if (!change.keptForReview) continue;
        const QString label = firebase::ChildChangeSync::childFieldLabel(change.field);
        // Capitalises the first letter only: a label "price" with child id 42 would read "Price
        // change 42".
        issues.rows.append({label.left(1).toUpper() + label.mid(1) + QStringLiteral(" change ") + change.childId,
                            change.lastError.value_or(QString()), true});
    }
    const accounts::StaffAccess* access = home.session().staffAccess();
    const auto keptSales = kept_entries_view::keptSales(entries, home.workspaces().businesses(),
                                                        access ? access->userId : QString(),
                                                        access ? access->ownerId : QString());
    const auto keptChanges = kept_entries_view::keptChanges(changes);
    // Sales before changes: this order fixes which tick belongs to which entry, and the offsets
    // below rely on it.
    for (const auto& kept : keptSales) issues.kept.append(kept.view);
    for (const auto& kept : keptChanges) issues.kept.append(kept.view);
    const Answer answer = co_await showIssues(parent, issues);
    if (!alive) co_return;
    // An index past the end reads as unticked, which covers the empty list of a dialog destroyed
    // while open.
    const auto ticked = [&answer](qsizetype i) { return i < answer.ticked.size() && answer.ticked[i]; };
    auto saleReleases = kept_entries_view::releases(keptSales, 0, ticked);
    // Changes follow the sales in the ticks. With two kept sales and three kept changes, the sales
    // use ticks 0 and 1 and the changes 2 to 4, hence the offset of 2.
    auto changeReleases = kept_entries_view::releases(keptChanges, keptSales.size(), ticked);
    // The callbacks capture the guarded pointer, since the home state can vanish between their two
    // awaits. Its first use needs no test, as nothing suspends after the check above. If the sale
    // outbox throws, the record changes are left untouched and act reports the error.
    auto acting = act(home, answer.choice, [alive]() -> QCoro::Task<> {
        auto acknowledging = alive->saleOutbox().acknowledgeDamage();
        co_await std::move(acknowledging);
        if (!alive) co_return;
        auto acknowledgingChanges = alive->businessChildOutbox().acknowledgeDamage();
        co_await std::move(acknowledgingChanges);
    }, [alive, saleReleases, changeReleases]() -> QCoro::Task<> {
        auto sending = alive->saleOutbox().sendKept(saleReleases);
        co_await std::move(sending);
        if (!alive) co_return;
        auto sendingChanges = alive->businessChildOutbox().sendKept(changeReleases);
        co_await std::move(sendingChanges);
    });
    co_await std::move(acting);
}

QCoro::Task<> showInventorySyncIssues(QuorvelHomePageState& home, QPointer<QWidget> parent) {
    QPointer<QuorvelHomePageState> alive(&home);
    QList<offline::LocalInventoryCommand> entries;
    try {
        entries = co_await home.inventoryCommandOutbox().load();
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("load the inventory command queue"), error);
        co_return;
    }
    if (!alive) co_return;
    Issues issues{.title = QStringLiteral("Inventory changes needing review"),
                  .emptyText = QStringLiteral("No inventory changes currently need review."),
                  .width = 560,
                  .notices = {},
                  .rows = {},
                  .kept = {}};
    addNotices(issues.notices, home.inventoryCommandOutbox(), offline::queue_damage::kStockChanges);
    for (const offline::LocalInventoryCommand& entry : entries) {
        // Commands still waiting are not listed, unlike in the sale dialog, which also shows
        // pending sales.
        if (entry.status != InventoryCommandStatus::needsReview) continue;
        const rt::Value type = entry.payload.value(QStringLiteral("type"));
        // A payload whose type is missing or not text still gets a row, under the general label.
        const QString label = type.ifText() ? inventoryCommandLabel(*type.ifText()) : QStringLiteral("Inventory change");
        QString subtitle = entry.lastError.value_or(QString()).trimmed();
        if (subtitle.isEmpty()) subtitle = QStringLiteral("This inventory change was rejected. Current stock has been refreshed.");
        issues.rows.append({label, subtitle, true});
    }
    const auto keptCommands = kept_entries_view::keptCommands(entries);
    for (const auto& kept : keptCommands) issues.kept.append(kept.view);
    const Answer answer = co_await showIssues(parent, issues);
    if (!alive) co_return;
    // There is a single kept list here, so its ticks start at 0.
    auto releases = kept_entries_view::releases(
        keptCommands, 0, [&answer](qsizetype i) { return i < answer.ticked.size() && answer.ticked[i]; });
    auto acting = act(home, answer.choice, [alive]() -> QCoro::Task<> {
        auto acknowledging = alive->inventoryCommandOutbox().acknowledgeDamage();
        co_await std::move(acknowledging);
    }, [alive, releases]() -> QCoro::Task<> {
        auto sending = alive->inventoryCommandOutbox().sendKept(releases);
        co_await std::move(sending);
    });
    co_await std::move(acting);
}

}  // namespace quorvel_app
