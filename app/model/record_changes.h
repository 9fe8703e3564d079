#pragma once

#include "app/model/business_change.h"

#include <QList>
#include <QSet>

#include <algorithm>

// What changed in one of a business's long lists (products, sales, audit
// entries) since the local save last took its changes, so that the save
// writes those records and not the list. Positions are kept as the list's
// own shape: records added at the front or the back, and records replaced in
// place, by their position among the records that were there before. Any
// other change (a removal, an insertion in the middle, a sort, a change an
// edit did not name) marks the whole list.
struct ListChanges {
    bool whole = false;
    qsizetype front = 0;         // records added at the front
    qsizetype back = 0;          // records added at the back
    QSet<qsizetype> replaced{};  // positions among the earlier records, replaced in place

    bool isEmpty() const { return !whole && front == 0 && back == 0 && replaced.isEmpty(); }

    // The record at `index` of a list now `size` long was replaced in place.
    void noteReplaced(qsizetype index, qsizetype size) {
        if (whole || index < front || index >= size - back) return;  // added since: written anyway
        replaced.insert(index - front);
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
    }
    // Adds the changes of a later edit, noted from a list that was `sizeBefore`
    // long when that edit began.
    void merge(const ListChanges& later, qsizetype sizeBefore) {
        if (later.whole) whole = true;
        if (whole) {
            noteWhole();
            return;
        }
        for (const qsizetype position : later.replaced)
            if (position >= front && position < sizeBefore - back) replaced.insert(position - front);
        front += later.front;
        back += later.back;
    }
    // The replaced positions in list order.
    QList<qsizetype> replacedInOrder() const {
        QList<qsizetype> positions(replaced.cbegin(), replaced.cend());
        std::sort(positions.begin(), positions.end());
        return positions;
    }
};

// The changes of one business since the local save last took them. Not part
// of the business's value: a copy carries them, a map form never does.
struct RecordChanges {
    ListChanges products{};
    ListChanges sales{};
    ListChanges auditLog{};
    // Anything beside the three long lists (the business's own fields and its
    // shorter lists), written whole when it changed.
    bool rest = false;
    // The edit these marks belong to, so that an edit can tell its marks were
    // replaced by a copy's (a business assigned whole).
    quint64 edit = 0;

    bool isEmpty() const { return !rest && products.isEmpty() && sales.isEmpty() && auditLog.isEmpty(); }
    bool needsWholeList() const { return products.whole || sales.whole || auditLog.whole; }
};
