/*
 * Turns the marks on changed businesses into patches, stores each save as one framed JSON record,
 * and replays such records over businesses read from a cache file. On the way out, takeChanges
 * takes the marks and entry encodes the result as a frame that belongs behind the one made by
 * start. On the way in, read checks the first frame and hands on the undecoded payloads, which
 * fold decodes, checks and applies save by save. Positions in a patch count in the list as it was
 * before that save, so saves must be folded in the order they were written, onto the state they
 * were taken from.
 */
#include "app/offline/workspace_journal.h"

#include "app/model/business_workspace_json.h"
#include "app/offline/queue_journal.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"
#include "platform/runtime/json_stream.h"
#include "platform/runtime/logger.h"

#include <QHash>

namespace quorvel_app::offline::workspace_journal {

namespace {

// The journal keeps the framed form it has always written: its compaction
// copies records of an older journal behind a new start as they are.
constexpr queue_journal::FrameForm kForm = queue_journal::FrameForm::sized;

// Writer and reader share these keys, so changing a text cuts journals already on disk off from
// the reader. For an optional key such as "removed" that would go unnoticed, since an absent value
// reads as no removals.
const QString kGeneration = QStringLiteral("generation");
const QString kBusinesses = QStringLiteral("businesses");
const QString kPendingSync = QStringLiteral("pendingSync");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kId = QStringLiteral("id");
const QString kRest = QStringLiteral("rest");
// The keys of the record lists serve twice: they name a list's patch in a save, and they are the
// fields takeChanges strips from a business's own map. They must therefore match the keys that map
// uses.
const QString kProducts = QStringLiteral("products");
const QString kSales = QStringLiteral("recentSales");
const QString kAuditLog = QStringLiteral("auditLog");
const QString kBaseSize = QStringLiteral("baseSize");
const QString kFront = QStringLiteral("front");
const QString kBack = QStringLiteral("back");
const QString kReplaced = QStringLiteral("replaced");
const QString kRemoved = QStringLiteral("removed");
const QString kInserted = QStringLiteral("inserted");
const QString kCustomers = QStringLiteral("customers");
const QString kExpenses = QStringLiteral("expenses");
const QString kOwnerWithdrawals = QStringLiteral("ownerWithdrawals");

// Builds the patch from the list as it is now and the marks kept while it changed. Replaced,
// removed and inserted entries carry positions in the list before the changes, while the records
// themselves are fetched by their current index.
template <typename T>
ListPatch<T> patchOf(const QList<T>& list, const ListChanges& changes) {
    ListPatch<T> patch;
    // The size before the changes, which the reader compares with the list it is about to patch.
    // With 12 records now and a size change of +2, the base is 10.
    patch.baseSize = list.size() - changes.sizeChange();
    patch.front = list.mid(0, changes.front);
    patch.back = list.mid(list.size() - changes.back);
    for (const qsizetype position : changes.replacedInOrder())
        patch.replaced.append({position, list.at(changes.currentIndex(position))});
    patch.removed = changes.removed;
    // Runs parallel to changes.inserted: for one entry, that list gives the old position the
    // record stands before, and this one gives where the record is now.
    const QList<qsizetype> added = changes.insertedIndices();
    for (qsizetype entry = 0; entry < added.size(); ++entry)
        patch.inserted.append({changes.inserted.at(entry), list.at(added.at(entry))});
    return patch;
}

// One list's changes as a map: its base size, the records added at its
// front and back, the records replaced (each with its position) and, only
// when there are any, so that a save without them reads as before, the
// positions removed and the records added among the others (each with the
// position it stands before). The records are encoded on several threads.
template <typename T>
void writePatch(rt::json::StreamWriter& out, const ListPatch<T>& patch) {
    // The list is only read inside the callback, which may run on several threads at once; the
    // results go out as one JSON list.
    const auto records = [&out](const QList<T>& list) {
        business_workspace_json::writeEncodedList(out, list.size(), [&list](qsizetype i) {
            return rt::json::encodeWithDatesAsUtcText(list.at(i).toMap());
        });
    };
    out.beginMap();
    out.key(kBaseSize);
    out.value(qint64(patch.baseSize));
    out.key(kFront);
    records(patch.front);
    out.key(kBack);
    records(patch.back);
    // Written even when empty, as are the front and back lists, because readPatch refuses a patch
    // that lacks one of them. Each item is a pair of position and record, such as [4, {...}].
    out.key(kReplaced);
    business_workspace_json::writeEncodedList(out, patch.replaced.size(), [&patch](qsizetype i) {
        const auto& [position, record] = patch.replaced.at(i);
        return rt::json::encodeWithDatesAsUtcText(rt::List{qint64(position), record.toMap()});
    });
    if (!patch.removed.isEmpty()) {
        rt::List removed;
        for (const qsizetype position : patch.removed) removed.append(qint64(position));
        out.key(kRemoved);
        out.value(removed);
    }
    if (!patch.inserted.isEmpty()) {
        out.key(kInserted);
        business_workspace_json::writeEncodedList(out, patch.inserted.size(), [&patch](qsizetype i) {
            const auto& [position, record] = patch.inserted.at(i);
            return rt::json::encodeWithDatesAsUtcText(rt::List{qint64(position), record.toMap()});
        });
    }
    out.endMap();
}

// A stored record as the cache's readers read it; fails for one that does not read.
template <typename T, typename Read>
T recordOf(const rt::Value& value, const Read& readRecord) {
    // Throwing here, rather than skipping the record, makes fold refuse the whole save, so no save
    // is applied with a record missing.
    const rt::Map* map = value.ifMap();
    if (!map) throw rt::FormatException(QStringLiteral("A changed record is not a map."));
    return readRecord(*map);
}

// One list's patch, read and checked, ready to apply.
template <typename T>
struct ReadPatch {
    qsizetype baseSize = -1;  // below zero: nothing to apply
    QList<std::pair<qsizetype, T>> replaced;
    QList<qsizetype> removed;  // ascending
    QList<std::pair<qsizetype, T>> inserted;  // by position, ascending
    QList<T> front;
    QList<T> back;

    // Positions were checked against baseSize when the patch was read, so equal sizes are what
    // keeps the indexing in applyTo within the list. A patch with nothing to apply fits any list.
    bool fits(const QList<T>& list) const { return baseSize < 0 || baseSize == list.size(); }
    // Call only after fits, and once, since the records are moved out. The order matters:
    // replacements use old positions, so they come before anything shifts, and the front and back
    // go on last. Example: [A, B, C] with 1 replaced by B2, 0 removed, X inserted before 2, F at
    // the front and Z at the back becomes [A, B2, C], then [B2, X, C], then [F, B2, X, C, Z].
    void applyTo(QList<T>& list) {
        if (baseSize < 0) return;
        for (auto& [position, record] : replaced) list[position] = std::move(record);
        if (inserted.isEmpty()) {
            record_changes::removePositions(list, removed);
        } else {
            // One pass: before each position the records added there, then
            // the record unless it was removed.
            QList<T> out;
            out.reserve(list.size() - removed.size() + inserted.size());
            auto gone = removed.cbegin();
            auto added = inserted.begin();
            // Runs one step past the last record, because an addition may stand before position
            // list.size(), that is, after all old records but ahead of those added at the back.
            for (qsizetype position = 0; position <= list.size(); ++position) {
                // Several additions may share one position; they go in as they were written.
                for (; added != inserted.end() && added->first == position; ++added) out.append(std::move(added->second));
                if (position == list.size()) break;
                if (gone != removed.cend() && *gone == position) {
                    ++gone;
                    continue;
                }
                out.append(std::move(list[position]));
            }
            list = std::move(out);
        }
        // Added at the front in reverse, so they stand in the order they were written.
        for (qsizetype i = front.size() - 1; i >= 0; --i) list.prepend(std::move(front[i]));
        for (T& record : back) list.append(std::move(record));
    }
};

// Fails for a patch that is not one.
template <typename T, typename Read>
ReadPatch<T> readPatch(const rt::Value& stored, const Read& readRecord) {
    ReadPatch<T> read;
    // entry writes no key for an unchanged list, so an absent patch is normal and keeps baseSize
    // at -1, which applies nothing.
    if (stored.isNull()) return read;
    const rt::Map* patch = stored.ifMap();
    const auto* baseSize = patch ? patch->value(kBaseSize).ifInt() : nullptr;
    const rt::List* front = patch ? patch->value(kFront).ifList() : nullptr;
    const rt::List* back = patch ? patch->value(kBack).ifList() : nullptr;
    const rt::List* replaced = patch ? patch->value(kReplaced).ifList() : nullptr;
    // Also catches a value that is not a map, as every pointer is then null; the code below can
    // use patch without testing it again.
    if (!baseSize || *baseSize < 0 || !front || !back || !replaced)
        throw rt::FormatException(QStringLiteral("A list's changes are not in their form."));
    read.baseSize = qsizetype(*baseSize);
    for (const rt::Value& item : *replaced) {
        const rt::List* pair = item.ifList();
        const auto* position = pair && pair->size() == 2 ? pair->at(0).ifInt() : nullptr;
        // A replacement needs an existing record, so with a base size of 10 the positions 0 to 9
        // are accepted and 10 is refused.
        if (!position || *position < 0 || *position >= *baseSize)
            throw rt::FormatException(QStringLiteral("A replaced record has no place."));
        read.replaced.append({qsizetype(*position), recordOf<T>(pair->at(1), readRecord)});
    }
    if (const rt::Value removed = patch->value(kRemoved); !removed.isNull()) {
        const rt::List* positions = removed.ifList();
        if (!positions) throw rt::FormatException(QStringLiteral("A list's removals are not a list."));
        for (const rt::Value& item : *positions) {
            const auto* position = item.ifInt();
            // Strictly ascending, because applyTo walks the removals once beside the list. With
            // [3, 1] it would still be waiting for 3 when it passes 1, and record 1 would stay.
            if (!position || *position >= *baseSize || (!read.removed.isEmpty() && *position <= read.removed.last()) ||
                *position < 0)
                throw rt::FormatException(QStringLiteral("A removed record has no place."));
            read.removed.append(qsizetype(*position));
        }
    }
    if (const rt::Value inserted = patch->value(kInserted); !inserted.isNull()) {
        const rt::List* items = inserted.ifList();
        if (!items) throw rt::FormatException(QStringLiteral("A list's additions are not a list."));
        for (const rt::Value& item : *items) {
            const rt::List* pair = item.ifList();
            const auto* position = pair && pair->size() == 2 ? pair->at(0).ifInt() : nullptr;
            // Unlike a replacement, an addition may stand at baseSize itself, behind the last old
            // record. Equal positions in a row are allowed, falling ones are not, as the single
            // pass in applyTo would never reach them.
            if (!position || *position < 0 || *position > *baseSize ||
                (!read.inserted.isEmpty() && *position < read.inserted.last().first))
                throw rt::FormatException(QStringLiteral("An added record has no place."));
            read.inserted.append({qsizetype(*position), recordOf<T>(pair->at(1), readRecord)});
        }
    }
    for (const rt::Value& item : *front) read.front.append(recordOf<T>(item, readRecord));
    for (const rt::Value& item : *back) read.back.append(recordOf<T>(item, readRecord));
    return read;
}

// One business's changes, read and checked, ready to apply.
struct ReadBusiness {
    qsizetype position = -1;
    std::optional<BusinessWorkspace> rest;
    ReadPatch<Product> products;
    ReadPatch<SaleRecord> sales;
    ReadPatch<InventoryAuditEntry> auditLog;
    ReadPatch<Customer> customers;
    ReadPatch<ExpenseRecord> expenses;
    ReadPatch<OwnerWithdrawalRecord> ownerWithdrawals;
    // Which of the shorter lists kept by record the rest holds whole.
    bool restHasCustomers = false;
    bool restHasExpenses = false;
    bool restHasOwnerWithdrawals = false;

    // The shorter lists are checked against what the rest leaves them.
    bool fits(const BusinessWorkspace& business) const {
        // Changes nothing, so fold can test every business of a save before it touches the first.
        return products.fits(business.products) && sales.fits(business.recentSales) &&
               auditLog.fits(business.auditLog) &&
               customers.fits(restHasCustomers ? rest->customers : business.customers) &&
               expenses.fits(restHasExpenses ? rest->expenses() : business.expenses()) &&
               ownerWithdrawals.fits(restHasOwnerWithdrawals ? rest->ownerWithdrawals() : business.ownerWithdrawals());
    }
    void applyTo(BusinessWorkspace& business) {
        if (rest) {
            // The rest replaces the whole business below, so each list it does not hold must be
            // moved into it first; otherwise those records would be lost in the assignment.
            rest->products = std::move(business.products);
            rest->recentSales = std::move(business.recentSales);
            rest->auditLog = std::move(business.auditLog);
            if (!restHasCustomers) rest->customers = std::move(business.customers);
            if (!restHasExpenses) rest->expenses() = std::move(business.expenses());
            if (!restHasOwnerWithdrawals) rest->ownerWithdrawals() = std::move(business.ownerWithdrawals());
            // Set-aside records come from the business in place, not from the stored fields, and
            // so survive the replacement.
            rest->setAsideRecords = business.setAsideRecords;
            business = std::move(*rest);
        }
        // Patches come after the rest is in place, since fits measured a shorter list held by the
        // rest against the rest's version.
        products.applyTo(business.products);
        sales.applyTo(business.recentSales);
        auditLog.applyTo(business.auditLog);
        customers.applyTo(business.customers);
        expenses.applyTo(business.expenses());
        ownerWithdrawals.applyTo(business.ownerWithdrawals());
        // Last, once all lists have their final records, so that nothing indexed from the earlier
        // lists is used afterwards.
        business.invalidateIndex();
    }
};

// Reads one business's entry of a save and throws on the first part that does not read. The
// position stays -1 here; fold fills it in from the business id.
ReadBusiness readBusiness(const rt::Map& changes, quint32 fallbackAccent, const rt::Clock& clock) {
    ReadBusiness read;
    if (const rt::Value rest = changes.value(kRest); !rest.isNull()) {
        const rt::Map* map = rest.ifMap();
        if (!map) throw rt::FormatException(QStringLiteral("A business's fields are not a map."));
        read.rest = BusinessWorkspace::fromMap(*map, fallbackAccent, clock);
        // Asks whether the key is there, not whether the list has records: a list written whole
        // and empty means the records are gone, while an absent key means they stay as they are.
        read.restHasCustomers = map->contains(kCustomers);
        read.restHasExpenses = map->contains(kExpenses);
        read.restHasOwnerWithdrawals = map->contains(kOwnerWithdrawals);
    }
    read.products = readPatch<Product>(changes.value(kProducts), [fallbackAccent](const rt::Map& map) {
        return Product::fromMap(map, fallbackAccent);
    });
    read.sales = readPatch<SaleRecord>(changes.value(kSales), [](const rt::Map& map) {
        // This reader reports a failure by returning none, which is turned into an exception so
        // that the save is refused like any other that does not read.
        std::optional<SaleRecord> sale = saleRecordFromRaw(rt::Value(map));
        if (!sale) throw rt::FormatException(QStringLiteral("A changed sale does not read."));
        return *sale;
    });
    read.auditLog = readPatch<InventoryAuditEntry>(changes.value(kAuditLog),
                                                   [](const rt::Map& map) { return InventoryAuditEntry::fromMap(map); });
    read.customers = readPatch<Customer>(changes.value(kCustomers), [](const rt::Map& map) { return Customer::fromMap(map); });
    read.expenses = readPatch<ExpenseRecord>(changes.value(kExpenses),
                                             [](const rt::Map& map) { return ExpenseRecord::fromMap(map); });
    read.ownerWithdrawals = readPatch<OwnerWithdrawalRecord>(
        changes.value(kOwnerWithdrawals), [](const rt::Map& map) { return OwnerWithdrawalRecord::fromMap(map); });
    return read;
}

}  // namespace

// Takes the marks off every business and returns them as patches, or none when a marked business
// needs a whole list written. The marks are gone in both cases, so after none the caller has to
// save the whole file, and after a failed write these changes cannot be taken again.
std::optional<QList<BusinessChanges>> takeChanges(const QList<BusinessWorkspace>& businesses) {
    QList<BusinessChanges> all;
    bool whole = false;
    for (const BusinessWorkspace& business : businesses) {
        const RecordChanges marks = std::exchange(business.changes(), RecordChanges{});
        // Once one business needs the whole file, the loop goes on only to clear the marks of the
        // others, which that file covers as well.
        if (marks.isEmpty() || whole) continue;
        if (marks.needsWholeList()) {
            whole = true;
            continue;
        }
        BusinessChanges changes;
        changes.businessId = business.id;
        if (marks.writesRest()) {
            RecordKinds leftOut;
            if (!marks.customers.whole) leftOut |= quorvel_app::RecordKind::customers;
            // One kind stands for both expenses and owner withdrawals, so it can be left out only
            // when neither is written whole. If just one is, the map is made with both and the
            // other is removed below.
            if (!marks.expenses.whole && !marks.ownerWithdrawals.whole) leftOut |= quorvel_app::RecordKind::expenses;
            rt::Map rest = business.toMapWithoutLongLists(leftOut);
            rest.remove(kProducts);
            rest.remove(kSales);
            rest.remove(kAuditLog);
            // The key itself must go, even with an empty list under it: readBusiness would take
            // its presence for a list held whole and replace the customers with it.
            if (!marks.customers.whole) rest.remove(kCustomers);
            if (!marks.expenses.whole) rest.remove(kExpenses);
            if (!marks.ownerWithdrawals.whole) rest.remove(kOwnerWithdrawals);
            changes.rest = std::move(rest);
        }
        changes.products = patchOf(business.products, marks.products);
        changes.sales = patchOf(business.recentSales, marks.sales);
        changes.auditLog = patchOf(business.auditLog, marks.auditLog);
        if (!marks.customers.whole) changes.customers = patchOf(business.customers, marks.customers);
        if (!marks.expenses.whole) changes.expenses = patchOf(business.expenses(), marks.expenses);
        if (!marks.ownerWithdrawals.whole)
            changes.ownerWithdrawals = patchOf(business.ownerWithdrawals(), marks.ownerWithdrawals);
        all.append(std::move(changes));
    }
    if (whole) return std::nullopt;
    return all;
}

// Drops the marks without making patches, so a later takeChanges reports only what changes from
// here on.
void clearChanges(const QList<BusinessWorkspace>& businesses) {
    for (const BusinessWorkspace& business : businesses) business.changes() = RecordChanges{};
}

// The beginning of a new journal: the header and a first record naming the generation. read
// accepts no journal without that record.
QByteArray start(qint64 generation) {
    return queue_journal::header(kForm) +
           queue_journal::frame(queue_journal::RecordKind::put, rt::json::encode(rt::Map{{kGeneration, generation}}), kForm);
}

// Encodes one save as a single frame, so that fold meets all its businesses, the pending flag and
// the time together in one payload.
QByteArray entry(const QList<BusinessChanges>& changes, bool pendingSync, const rt::DateTime& updatedAt) {
    rt::json::StreamWriter out;
    out.beginMap();
    out.key(kBusinesses);
    out.beginList();
    for (const BusinessChanges& business : changes) {
        out.beginMap();
        out.key(kId);
        out.value(business.businessId);
        if (business.rest) {
            out.key(kRest);
            out.value(*business.rest);
        }
        // Generic because the lists hold different record types. A patch without changes gets no
        // key, which readPatch takes as nothing to apply.
        const auto patch = [&out](const QString& key, const auto& list) {
            if (list.isEmpty()) return;
            out.key(key);
            writePatch(out, list);
        };
        patch(kProducts, business.products);
        patch(kSales, business.sales);
        patch(kAuditLog, business.auditLog);
        // Only when there are any, so a save without them reads as before.
        patch(kCustomers, business.customers);
        patch(kExpenses, business.expenses);
        patch(kOwnerWithdrawals, business.ownerWithdrawals);
        out.endMap();
    }
    out.endList();
    out.key(kPendingSync);
    out.value(pendingSync);
    out.key(kUpdatedAt);
    out.value(updatedAt);
    out.endMap();
    return queue_journal::frame(queue_journal::RecordKind::put, out.take(), kForm);
}

// Gives none when the bytes are not a journal or the first record does not name a generation.
// Later payloads are passed on undecoded, so a save that does not read shows up only in fold.
std::optional<Contents> read(const QByteArray& bytes) {
    if (!queue_journal::isJournal(bytes)) return std::nullopt;
    const queue_journal::Parsed parsed = queue_journal::parse(bytes);
    if (parsed.records.isEmpty() || parsed.records.first().kind != queue_journal::RecordKind::put) return std::nullopt;
    Contents contents;
    try {
        const rt::Value first = rt::json::decode(parsed.records.first().payload);
        const rt::Map* map = first.ifMap();
        const auto* generation = map ? map->value(kGeneration).ifInt() : nullptr;
        if (!generation) return std::nullopt;
        contents.generation = *generation;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Starts at 1, as record 0 is the one naming the generation; records of another kind than put
    // are passed over.
    for (qsizetype i = 1; i < parsed.records.size(); ++i)
        if (parsed.records[i].kind == queue_journal::RecordKind::put) contents.saves.append(parsed.records[i].payload);
    contents.validSize = parsed.validSize;
    contents.damaged = parsed.damaged;
    return contents;
}

// Applies the saves to the businesses in place and stops at the first that fails. With five saves
// of which the third does not fit, applied is 2, complete is false, and the businesses, flag and
// time are those after the second.
Folded fold(QList<BusinessWorkspace>& businesses, const QList<QByteArray>& saves, quint32 fallbackAccent,
            const rt::Clock& clock) {
    Folded folded;
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < businesses.size(); ++i) positions.insert(businesses[i].id, i);
    for (const QByteArray& payload : saves) {
        try {
            const rt::Value save = rt::json::decode(payload);
            const rt::Map* map = save.ifMap();
            const rt::List* changed = map ? map->value(kBusinesses).ifList() : nullptr;
            if (!changed) throw rt::FormatException(QStringLiteral("A save names no businesses."));
            // A save applies whole or not at all: everything is read and
            // checked before anything changes.
            QList<ReadBusiness> reads;
            for (const rt::Value& item : *changed) {
                const rt::Map* business = item.ifMap();
                const QString* id = business ? business->value(kId).ifText() : nullptr;
                const qsizetype position = id ? positions.value(*id, -1) : -1;
                if (position < 0) throw rt::FormatException(QStringLiteral("A save names an unknown business."));
                // Each entry is checked against the business as it stands before this save. A
                // second entry for the same business would be applied to lists the first had
                // already changed, where its checked positions no longer hold.
                for (const ReadBusiness& earlier : reads)
                    if (earlier.position == position)
                        throw rt::FormatException(QStringLiteral("A save names a business twice."));
                ReadBusiness read = readBusiness(*business, fallbackAccent, clock);
                read.position = position;
                if (!read.fits(businesses.at(position)))
                    throw rt::FormatException(QStringLiteral("A save does not fit the records it changes."));
                reads.append(std::move(read));
            }
            for (ReadBusiness& read : reads) read.applyTo(businesses[read.position]);
            // Each applied save overrides the flag and time of the one before; a value that is
            // absent or does not read leaves the earlier one standing.
            if (const bool* pending = map->value(kPendingSync).ifBool()) folded.pendingSync = *pending;
            if (const QString* at = map->value(kUpdatedAt).ifText())
                if (const std::optional<rt::DateTime> time = rt::iso_date::tryParse(*at)) folded.updatedAt = time->toUtc();
            ++folded.applied;
        } catch (const std::exception& error) {
            rt::logFailure(QStringLiteral("apply a saved change to the workspace cache"), error);
            folded.complete = false;
            // Later saves count their positions from the state this one would have left, so
            // applying them without it could change the wrong records.
            break;
        }
    }
    return folded;
}

}  // namespace quorvel_app::offline::workspace_journal
