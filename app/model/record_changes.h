#pragma once

#include "platform/runtime/json.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <utility>

namespace quorvel_app {

// What changed in one of a business's lists kept by record (products, sales,
// audit entries, customers, expenses, owner withdrawals) since the local save
// last took its changes, so that the save writes those records and not the list. Positions are kept as the list's
// own shape: records added at the front or the back, and records replaced in
// place or removed, by their position among the records that were there
// before (the base). Any other change (an insertion in the middle, a sort, a
// change an edit did not name) marks the whole list.
struct ListChanges {
    bool whole = false;
    qsizetype front = 0;         // records added at the front
    qsizetype back = 0;          // records added at the back
    QSet<qsizetype> replaced{};  // base positions replaced in place
    QList<qsizetype> removed{};  // base positions removed, ascending

    bool isEmpty() const { return !whole && front == 0 && back == 0 && replaced.isEmpty() && removed.isEmpty(); }

    // The record at `index` of a list now `size` long was replaced in place.
    void noteReplaced(qsizetype index, qsizetype size) {
        if (whole || index < front || index >= size - back) return;  // added since: written anyway
        replaced.insert(basePosition(index - front));
    }
    // The record at `index` of a list `size` long (before the removal) was removed.
    void noteRemoved(qsizetype index, qsizetype size) {
        if (whole) return;
        if (index < front) {
            --front;
        } else if (index >= size - back) {
            --back;
        } else {
            const qsizetype position = basePosition(index - front);
            replaced.remove(position);
            removed.insert(std::lower_bound(removed.begin(), removed.end(), position), position);
        }
    }
    void notePrepended(qsizetype count = 1) {
        front += count;
    }
    void noteAppended(qsizetype count = 1) {
        back += count;
    }
    // Positions no longer matter once the list is written whole.
    void noteWhole() {
        whole = true;
        front = back = 0;
        replaced.clear();
        removed.clear();
    }
    // How many records the list's length changed by.
    qsizetype sizeChange() const { return front + back - removed.size(); }
    // Adds the changes of a later edit, noted from a list that was `sizeBefore`
    // long when that edit began: the later edit's base positions are this
    // list's positions then.
    void merge(const ListChanges& later, qsizetype sizeBefore) {
        if (later.whole) whole = true;
        if (whole) {
            noteWhole();
            return;
        }
        for (const qsizetype position : later.replaced) noteReplaced(position, sizeBefore);
        // Removed from the last, so that each earlier position still stands where it stood.
        qsizetype size = sizeBefore;
        for (auto it = later.removed.crbegin(); it != later.removed.crend(); ++it) noteRemoved(*it, size--);
        front += later.front;
        back += later.back;
    }
    // The replaced positions in list order.
    QList<qsizetype> replacedInOrder() const {
        QList<qsizetype> positions(replaced.cbegin(), replaced.cend());
        std::sort(positions.begin(), positions.end());
        return positions;
    }
    // Where the record at base position `position` stands in the list now;
    // it must not have been removed.
    qsizetype currentIndex(qsizetype position) const {
        return front + position - (std::lower_bound(removed.cbegin(), removed.cend(), position) - removed.cbegin());
    }

private:
    // The base position of the `kept`-th base record still in the list.
    qsizetype basePosition(qsizetype kept) const {
        qsizetype position = kept;
        for (const qsizetype gone : removed) {
            if (gone > position) break;
            ++position;
        }
        return position;
    }
};

// The changes of one business since the local save last took them. Not part
// of the business's value: a copy carries them, a map form never does.
struct RecordChanges {
    ListChanges products{};
    ListChanges sales{};
    ListChanges auditLog{};
    // Kept by record too, though beside the long lists: a customer or an
    // expense is added far more often than the rest changes. Marked whole,
    // one of them is written with the rest.
    ListChanges customers{};
    ListChanges expenses{};
    ListChanges ownerWithdrawals{};
    // Anything beside the lists above (the business's own fields and its
    // other lists), written whole when it changed.
    bool rest = false;
    // The edit these marks belong to, so that an edit can tell its marks were
    // replaced by a copy's (a business assigned whole).
    quint64 edit = 0;

    bool isEmpty() const {
        return !rest && products.isEmpty() && sales.isEmpty() && auditLog.isEmpty() && customers.isEmpty() &&
               expenses.isEmpty() && ownerWithdrawals.isEmpty();
    }
    bool needsWholeList() const { return products.whole || sales.whole || auditLog.whole; }
    // Whether the rest is written, with any of the shorter lists marked whole.
    bool writesRest() const { return rest || customers.whole || expenses.whole || ownerWithdrawals.whole; }
    // Everything written whole: a business loaded or replaced.
    void noteAllWhole() {
        for (ListChanges* list : {&products, &sales, &auditLog, &customers, &expenses, &ownerWithdrawals})
            list->noteWhole();
        rest = true;
    }
};

namespace record_changes {

// Removes the records at `positions` (ascending, each within the list) in one pass.
template <typename T>
void removePositions(QList<T>& list, const QList<qsizetype>& positions) {
    if (positions.isEmpty()) return;
    QList<T> kept;
    kept.reserve(list.size() - positions.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (next < positions.size() && positions[next] == i) {
            ++next;
            continue;
        }
        kept.append(std::move(list[i]));
    }
    list = std::move(kept);
}

// Adds `record` at the front, noting it.
template <typename T>
void prepend(QList<T>& list, ListChanges& changes, T record) {
    list.prepend(std::move(record));
    changes.notePrepended();
}

// Puts `record` back at `index` (clamped to the list), noting it: at the
// front or the back as an addition, else the list is marked whole, as the
// marks cannot hold an insertion in the middle.
template <typename T>
void insert(QList<T>& list, ListChanges& changes, qsizetype index, T record) {
    index = std::clamp<qsizetype>(index, 0, list.size());
    if (index == 0)
        changes.notePrepended();
    else if (index == list.size())
        changes.noteAppended();
    else
        changes.noteWhole();
    list.insert(index, std::move(record));
}

// Replaces the record at `index`, noting it.
template <typename T>
void replace(QList<T>& list, ListChanges& changes, qsizetype index, T record) {
    list[index] = std::move(record);
    changes.noteReplaced(index, list.size());
}

// Removes the records `remove` answers true for, noting each; how many went.
template <typename T, typename Predicate>
qsizetype removeIf(QList<T>& list, ListChanges& changes, const Predicate& remove) {
    QList<qsizetype> gone;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (remove(std::as_const(list[i]))) gone.append(i);
    if (gone.isEmpty()) return 0;
    // Noted from the last, so that each earlier index still stands where it stood.
    for (qsizetype i = gone.size() - 1; i >= 0; --i) changes.noteRemoved(gone[i], list.size() - (gone.size() - 1 - i));
    removePositions(list, gone);
    return gone.size();
}

// Removes the first record equal to `record`, noting it; whether there was one.
template <typename T>
bool removeOne(QList<T>& list, ListChanges& changes, const T& record) {
    const qsizetype index = list.indexOf(record);
    if (index < 0) return false;
    changes.noteRemoved(index, list.size());
    list.removeAt(index);
    return true;
}

// Whether two copies of a record hold the same, as the cache file and the
// cloud keep it: a date comes back from the cloud in local time and from the
// cache in UTC, and neither store keeps which, so copies that differ in that
// alone are the same record.
template <typename T>
bool sameRecord(const T& a, const T& b) {
    if (a == b) return true;
    if constexpr (requires { a.toMap(); }) {
        return rt::json::encodeWithDatesAsUtcText(a.toMap()) == rt::json::encodeWithDatesAsUtcText(b.toMap());
    } else {
        return false;
    }
}

// How `after`, a copy of the list `before` from elsewhere (the cloud's, say),
// differs from it: records added at the front and records replaced in place,
// by comparing each earlier record with the one that now stands where it
// stood (see sameRecord). That is right for any change that keeps or grows the list's length;
// a shorter list is whole, as is one where most records differ or are new
// (the journal would hold them all anyway, and taking a first download of a
// large shop record by record held the UI thread for long). Empty when they
// hold the same records. Pure: it may run on a worker over copies that share
// the lists' storage.
template <typename T>
ListChanges differences(const QList<T>& before, const QList<T>& after) {
    ListChanges found;
    if (before.isSharedWith(after)) return found;
    const qsizetype added = after.size() - before.size();
    if (added < 0 || added > before.size()) {
        found.noteWhole();
        return found;
    }
    QList<qsizetype> differing;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (sameRecord(after.at(added + i), before.at(i))) continue;
        differing.append(i);
        if (differing.size() > before.size() / 2) {
            found.noteWhole();
            return found;
        }
    }
    found.notePrepended(added);
    for (const qsizetype position : differing) found.noteReplaced(added + position, after.size());
    return found;
}

// Notes how `after`, which an edit put in place of `before` whole (a merge
// of the cloud's copy, say), differs from it (see differences). Whether
// anything differs.
template <typename T>
bool noteDifferences(ListChanges& changes, const QList<T>& before, const QList<T>& after) {
    const ListChanges found = differences(before, after);
    if (found.isEmpty()) return false;
    changes.merge(found, before.size());
    return true;
}

// Brings `list`, which holds the records of `before` when `found` =
// differences(before, after) was taken, to `after` by the records `found`
// names alone, noting each: the records that stay keep their storage (and
// their marks). A list found whole is replaced.
//
// A list not found whole is brought there a step at a time by
// takeDifferencesWhile: the replacements, in list order (`replacedInOrder`,
// found.replacedInOrder()), then the records in front, the last first.
// `taken` counts the steps done; each next one is taken while `more()` says
// so. True once every step is taken.
template <typename T, typename More>
bool takeDifferencesWhile(QList<T>& list, ListChanges& changes, const ListChanges& found, const QList<T>& after,
                          const QList<qsizetype>& replacedInOrder, qsizetype& taken, More more) {
    const qsizetype steps = replacedInOrder.size() + found.front;
    for (; taken < steps && more(); ++taken) {
        if (taken < replacedInOrder.size()) {
            const qsizetype position = replacedInOrder.at(taken);
            replace(list, changes, position, after.at(found.front + position));
        } else {
            prepend(list, changes, after.at(steps - 1 - taken));
        }
    }
    return taken == steps;
}

template <typename T>
void takeDifferences(QList<T>& list, ListChanges& changes, const ListChanges& found, const QList<T>& after) {
    if (found.isEmpty()) return;
    if (found.whole) {
        list = after;
        changes.noteWhole();
        return;
    }
    qsizetype taken = 0;
    takeDifferencesWhile(list, changes, found, after, found.replacedInOrder(), taken, [] { return true; });
}

}  // namespace record_changes

}  // namespace quorvel_app
