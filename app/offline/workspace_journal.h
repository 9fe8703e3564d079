#pragma once

#include "app/model/business_workspace.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The records that changed since the workspace cache was last written whole,
// kept in a file beside it, so that a save after a sale writes the sale and
// the products it touched rather than the whole catalogue. The file is in the
// framed form of the queue files (queue_journal): its first record names the
// generation of the cache file it belongs to, each later record is one save.
// A cache file names its generation; a journal of another generation is left
// out at open (the cache was written whole after it), so a crash between the
// whole write and the journal's reset never applies a change twice. Past its
// limit the journal is folded into the file in the background (see
// WorkspaceCache): the journal starts anew before the new file replaces the
// cache, and until it does, the journal before (the store's backup of it) is
// the one of the file's generation.
namespace quorvel_app::offline::workspace_journal {

// Changes to one long list: records added at its front and back, records
// replaced in place or removed among the `baseSize` that were there before,
// and records added among those, each with the position of the record it
// stands before (replaced first, then removed and added among, then added at
// the ends).
template <typename T>
struct ListPatch {
    qsizetype baseSize = 0;
    QList<T> front{};
    QList<T> back{};
    QList<std::pair<qsizetype, T>> replaced{};
    QList<qsizetype> removed{};                 // ascending
    QList<std::pair<qsizetype, T>> inserted{};  // by position, ascending; in list order

    bool isEmpty() const {
        return front.isEmpty() && back.isEmpty() && replaced.isEmpty() && removed.isEmpty() && inserted.isEmpty();
    }
};

// What changed in one business: its other fields and lists whole when any of
// them changed, and the lists kept by record by record. The rest holds a
// list kept by record only when that list was marked whole (a save by an
// earlier build holds them always); a rest without it leaves the list as it
// was.
struct BusinessChanges {
    QString businessId{};
    std::optional<rt::Map> rest{};  // the business's map without the lists kept by record
    ListPatch<Product> products{};
    ListPatch<SaleRecord> sales{};
    ListPatch<InventoryAuditEntry> auditLog{};
    ListPatch<Customer> customers{};
    ListPatch<ExpenseRecord> expenses{};
    ListPatch<OwnerWithdrawalRecord> ownerWithdrawals{};
};

// The changes of every business, taken from their marks, which are cleared.
// None when a list must be written whole (its marks say so): the marks are
// cleared all the same, and the caller writes the cache whole.
std::optional<QList<BusinessChanges>> takeChanges(const QList<BusinessWorkspace>& businesses);
// Clears the marks of every business, for a save that writes them whole.
void clearChanges(const QList<BusinessWorkspace>& businesses);

// The start of a journal of `generation`: its header and first record.
QByteArray start(qint64 generation);
// One framed record of one save: its changes, the pending flag and the time.
// Fails for a value JSON cannot hold.
QByteArray entry(const QList<BusinessChanges>& changes, bool pendingSync, const rt::DateTime& updatedAt);

// A journal as read: its generation and its saves, in order.
struct Contents {
    qint64 generation = 0;
    QList<QByteArray> saves;  // the JSON of each save
    qint64 validSize = 0;     // where the next save goes
    bool damaged = false;     // a record in the middle did not read
};
// None for bytes that are not a journal.
std::optional<Contents> read(const QByteArray& bytes);

// What folding a journal in came to.
struct Folded {
    qsizetype applied = 0;          // saves applied
    bool complete = true;           // every save fitted the records it applies to
    std::optional<bool> pendingSync;  // of the last save applied
    std::optional<rt::DateTime> updatedAt;
};
// Applies the saves in order to the businesses, matched by id, as
// BusinessWorkspace::fromMap reads records. Stops at a save that does not
// fit (a list of another size than it expects, a record that does not read):
// what came before it stays applied.
Folded fold(QList<BusinessWorkspace>& businesses, const QList<QByteArray>& saves, quint32 fallbackAccent,
            const rt::Clock& clock);

}  // namespace quorvel_app::offline::workspace_journal
