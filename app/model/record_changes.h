#pragma once

#include "platform/runtime/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace quorvel_app {

// What changed in one of a business's lists kept by record (products, sales,
// audit entries, customers, expenses, owner withdrawals) since the local save
// last took its changes, so that the save writes those records and not the
// list. Positions are kept as the list's own shape: records added at the
// front or the back, records added among the others (each by the position of
// the record it stands before), and records replaced in place or removed, all
// by their position among the records that were there before (the base). Any
// other change (a sort, a change an edit did not name) marks the whole list.
struct ListChanges {
    bool whole = false;
    qsizetype front = 0;         // records added at the front
    qsizetype back = 0;          // records added at the back
    QSet<qsizetype> replaced{};  // base positions replaced in place
    QList<qsizetype> removed{};  // base positions removed, ascending
    // One entry per record added among the base records: the base position
    // of the record it stands before (which may itself be removed), ascending.
    // The records added before one base position stand together, in list order.
    QList<qsizetype> inserted{};

    bool isEmpty() const {
        return !whole && front == 0 && back == 0 && replaced.isEmpty() && removed.isEmpty() && inserted.isEmpty();
    }

    // The record at `index` of a list now `size` long was replaced in place.
    void noteReplaced(qsizetype index, qsizetype size) {
        if (whole || index < front || index >= size - back) return;  // added since: written anyway
        const Place place = placeOf(index - front);
        if (!place.added) replaced.insert(place.position);
    }
    // The record at `index` of a list `size` long (before the removal) was removed.
    void noteRemoved(qsizetype index, qsizetype size) {
        if (whole) return;
        if (index < front) {
            --front;
        } else if (index >= size - back) {
            --back;
        } else {
            const Place place = placeOf(index - front);
            if (place.added) {
                inserted.removeAt(place.entry);
                return;
            }
            replaced.remove(place.position);
            removed.insert(std::lower_bound(removed.begin(), removed.end(), place.position), place.position);
        }
    }
    // A record was put at `index` of a list `size` long before it: at the
    // front or the back as an addition there, else among the base records.
    void noteInserted(qsizetype index, qsizetype size) {
        if (whole) return;
        if (index <= front) {
            ++front;
        } else if (index >= size - back) {
            ++back;
        } else {
            // It stands before the record now at `index`, with the ones added there.
            const Place place = placeOf(index - front);
            const qsizetype before = place.added ? inserted.at(place.entry) : place.position;
            inserted.insert(place.added ? place.entry : addedBefore(before), before);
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
        inserted.clear();
    }
    // How many records the list's length changed by.
    qsizetype sizeChange() const { return front + back + inserted.size() - removed.size(); }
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
        // From the last position down, so that each earlier one still stands
        // where it stood: a removal there first, then what the later edit put
        // before that record.
        qsizetype size = sizeBefore;
        auto gone = later.removed.crbegin();
        auto added = later.inserted.crbegin();
        while (gone != later.removed.crend() || added != later.inserted.crend()) {
            const qsizetype at = std::max(gone != later.removed.crend() ? *gone : -1,
                                          added != later.inserted.crend() ? *added : -1);
            if (gone != later.removed.crend() && *gone == at) {
                noteRemoved(at, size--);
                ++gone;
            }
            for (; added != later.inserted.crend() && *added == at; ++added) noteInserted(at, size++);
        }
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
        return front + position - (std::lower_bound(removed.cbegin(), removed.cend(), position) - removed.cbegin()) +
               (std::upper_bound(inserted.cbegin(), inserted.cend(), position) - inserted.cbegin());
    }
    // Where each record added among the base records stands now, ascending.
    QList<qsizetype> insertedIndices() const {
        QList<qsizetype> indices;
        indices.reserve(inserted.size());
        auto gone = removed.cbegin();
        for (qsizetype entry = 0; entry < inserted.size(); ++entry) {
            const qsizetype before = inserted.at(entry);
            while (gone != removed.cend() && *gone < before) ++gone;
            indices.append(front + before - (gone - removed.cbegin()) + entry);
        }
        return indices;
    }

private:
    // What stands at a place among the base records and those added there:
    // the base record at `position`, or the `entry`-th record added.
    struct Place {
        bool added = false;
        qsizetype position = 0;
        qsizetype entry = 0;
    };
    // The `at`-th record after those added at the front.
    Place placeOf(qsizetype at) const {
        qsizetype position = 0;  // the next base position
        auto gone = removed.cbegin();
        qsizetype entry = 0;
        for (;;) {
            // The base records up to the next removal or addition stand in a run.
            qsizetype next = std::numeric_limits<qsizetype>::max();
            if (gone != removed.cend()) next = *gone;
            if (entry < inserted.size()) next = std::min(next, inserted.at(entry));
            if (at < next - position) return {false, position + at, 0};
            at -= next - position;
            position = next;
            for (; entry < inserted.size() && inserted.at(entry) == position; ++entry, --at)
                if (at == 0) return {true, position, entry};
            if (gone != removed.cend() && *gone == position) {
                ++gone;
            } else {
                if (at == 0) return {false, position, 0};
                --at;
            }
            ++position;
        }
    }
    // The entry after every record added before base position `position`.
    qsizetype addedBefore(qsizetype position) const {
        return std::upper_bound(inserted.cbegin(), inserted.cend(), position) - inserted.cbegin();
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

namespace detail {

// differences() of an `after` shorter than `before`: walking both in order,
// a record of `before` is removed where the record `after` holds next stands
// a few records further on in `before` (no further than the records still to
// remove), and is replaced in place otherwise; the records left in `before`
// once `after` ends are removed. Whole where most records are removed or differ.
template <typename T>
ListChanges differencesOfShorter(const QList<T>& before, const QList<T>& after) {
    ListChanges found;
    const qsizetype n = before.size();
    const qsizetype m = after.size();
    const qsizetype toRemove = n - m;
    QList<qsizetype> removed;
    QList<qsizetype> differing;
    const auto tooMany = [&] { return removed.size() + differing.size() > n / 2; };
    for (qsizetype i = 0, j = 0; i < n;) {
        if (j == m) {
            removed.append(i++);
        } else if (sameRecord(after.at(j), before.at(i))) {
            ++i;
            ++j;
            continue;
        } else {
            qsizetype skip = 0;
            for (qsizetype k = 1; k <= toRemove - removed.size() && i + k < n && skip == 0; ++k)
                if (sameRecord(after.at(j), before.at(i + k))) skip = k;
            if (skip == 0) {
                differing.append(i++);
                ++j;
            }
            for (; skip > 0; --skip) removed.append(i++);
        }
        if (tooMany()) {
            found.noteWhole();
            return found;
        }
    }
    found.removed = std::move(removed);
    for (const qsizetype position : std::as_const(differing)) found.replaced.insert(position);
    return found;
}

}  // namespace detail

// How `after`, a copy of the list `before` from elsewhere (the cloud's, say),
// differs from it: records added at the front and records replaced in place,
// by comparing each earlier record with the one that now stands where it
// stood (see sameRecord); for a shorter list, the records missing from it
// removed and the others compared in place. Whole where most records differ,
// are new or are gone (the journal would hold them all anyway, and taking a
// first download of a large shop record by record held the UI thread for
// long). Empty when they hold the same records. Pure: it may run on a worker
// over copies that share the lists' storage.
template <typename T>
ListChanges differences(const QList<T>& before, const QList<T>& after) {
    ListChanges found;
    if (before.isSharedWith(after)) return found;
    const qsizetype added = after.size() - before.size();
    if (added < 0) return detail::differencesOfShorter(before, after);
    if (added > before.size()) {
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
// differences(before, after) (or alignByKey) was taken, to `after` by the
// records `found` names alone, noting each: the records that stay keep their
// storage (and their marks). A list found whole, or with records removed or
// added among the others, takes `after`'s storage (moved out of it, so that
// the marks the edit then writes into every record copy nothing), its
// records noted as found.
template <typename T>
void takeDifferences(QList<T>& list, ListChanges& changes, const ListChanges& found, QList<T>& after) {
    if (found.isEmpty()) return;
    if (found.whole) {
        list = std::move(after);
        changes.noteWhole();
        return;
    }
    if (!found.removed.isEmpty() || !found.inserted.isEmpty()) {
        // Records only gone: those that stay are the list's own, not the copy's.
        if (found.inserted.isEmpty() && found.front == 0 && found.back == 0) {
            auto gone = found.removed.cbegin();
            for (qsizetype position = 0, index = 0; position < list.size(); ++position) {
                if (gone != found.removed.cend() && *gone == position) {
                    ++gone;
                    continue;
                }
                if (!found.replaced.contains(position)) after[index] = list.at(position);
                ++index;
            }
        }
        changes.merge(found, list.size());
        list = std::move(after);
        return;
    }
    for (const qsizetype position : found.replacedInOrder()) replace(list, changes, position, after.at(found.front + position));
    for (qsizetype i = found.front - 1; i >= 0; --i) prepend(list, changes, after.at(i));
}

// How `after`, a new copy of the list `before` (the cloud's products, say,
// merged and sorted), differs from it, records matched by `keyOf` (a text;
// records that share a key are matched in their order): the records of
// `before` that keep their order stay (replaced where their record differs,
// see sameRecord), the others are removed, and the rest of `after` is added
// at the front, the back or among them. So a record that moved (renamed into
// another place of a sorted list) is one removal and one addition, whatever
// the distance. Every record of `after` that is the same as the one of
// `before` it is matched with becomes a copy of that one, so that it keeps
// its storage and mark. Whole where most records differ or are new (as
// differences). Pure: it may run on a worker over copies that share the
// lists' storage.
template <typename T, typename Key>
ListChanges alignByKey(const QList<T>& before, QList<T>& after, const Key& keyOf) {
    ListChanges found;
    if (before.isSharedWith(after)) return found;
    const qsizetype n = before.size();
    const qsizetype m = after.size();
    // Each record of `after` matched with one of `before`: the first
    // position of a key not yet matched, then the next one with that key.
    QHash<QString, qsizetype> firstFree;
    firstFree.reserve(n);
    std::vector<qsizetype> nextSame(std::size_t(n), -1);
    for (qsizetype p = n - 1; p >= 0; --p) {
        const QString key = keyOf(before.at(p));
        const auto slot = firstFree.find(key);
        if (slot == firstFree.end()) {
            firstFree.insert(key, p);
        } else {
            nextSame[std::size_t(p)] = *slot;
            *slot = p;
        }
    }
    std::vector<qsizetype> matched(std::size_t(m), -1);
    for (qsizetype i = 0; i < m; ++i) {
        const auto slot = firstFree.find(keyOf(after.at(i)));
        if (slot == firstFree.end() || *slot < 0) continue;
        matched[std::size_t(i)] = *slot;
        *slot = nextSame[std::size_t(*slot)];
    }
    firstFree.clear();
    // The longest run of matched records that keep their order stays; the
    // other matched ones moved.
    std::vector<qsizetype> tails;      // per length, the index (in `after`) of the smallest last base position
    std::vector<qsizetype> previous(std::size_t(m), -1);
    for (qsizetype i = 0; i < m; ++i) {
        const qsizetype p = matched[std::size_t(i)];
        if (p < 0) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), p,
                                         [&](qsizetype tail, qsizetype value) { return matched[std::size_t(tail)] < value; });
        if (at != tails.begin()) previous[std::size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> stays(std::size_t(m), false);
    for (qsizetype i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[std::size_t(i)]) stays[std::size_t(i)] = true;
    std::vector<bool> kept(std::size_t(n), false);
    qsizetype differing = 0;
    const auto note = [&] {
        if (++differing > std::max(n, m) / 2) found.noteWhole();
        return !found.whole;
    };
    qsizetype firstStaying = -1;
    qsizetype lastStaying = -1;
    for (qsizetype i = 0; i < m; ++i) {
        if (!stays[std::size_t(i)]) continue;
        const qsizetype p = matched[std::size_t(i)];
        kept[std::size_t(p)] = true;
        if (firstStaying < 0) firstStaying = i;
        lastStaying = i;
        if (sameRecord(after.at(i), before.at(p))) {
            after[i] = before.at(p);
        } else {
            found.replaced.insert(p);
            if (!note()) return found;
        }
    }
    for (qsizetype p = 0; p < n; ++p) {
        if (kept[std::size_t(p)]) continue;
        found.removed.append(p);
        if (!note()) return found;
    }
    // The rest of `after`: before the first record that stays, after the
    // last, or before the next one that stays.
    qsizetype nextStaying = -1;
    for (qsizetype i = m - 1; i >= 0; --i) {
        if (stays[std::size_t(i)]) {
            nextStaying = matched[std::size_t(i)];
            continue;
        }
        if (firstStaying < 0 || i < firstStaying)
            ++found.front;
        else if (i > lastStaying)
            ++found.back;
        else
            found.inserted.append(nextStaying);
        if (!note()) return found;
    }
    std::reverse(found.inserted.begin(), found.inserted.end());
    return found;
}

}  // namespace record_changes

}  // namespace quorvel_app
