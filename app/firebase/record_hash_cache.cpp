/*
 * Remembers content hashes so that an unchanged record need not be hashed again. By child id, a
 * stored hash is reused only while the record's fingerprint matches. By mark, entries sit in
 * blocks in the order they were noted, with an index from mark to position; a caller that asks in
 * that same order is served by a cursor without the index.
 */
#include "app/firebase/record_hash_cache.h"

#include "app/model/business_content_hash.h"

namespace quorvel_app::firebase {

QString RecordHashCache::Records::hashOf(const QString& childId, const rt::Map& record) {
    const value_fingerprint::Fingerprint fingerprint = value_fingerprint::fingerprintOf(record);
    const auto found = _entries.find(childId);
    if (found != _entries.end()) {
        if (found->fingerprint == fingerprint) return found->hash;
        found->fingerprint = fingerprint;
        found->hash = firestore_business_repository::normalizedBusinessContentHash(record);
        return found->hash;
    }
    const QString hash = firestore_business_repository::normalizedBusinessContentHash(record);
    _entries.insert(childId, Entry{fingerprint, hash});
    return hash;
}

// Reads `known` and writes only to `fresh`, so ids that are not visited are absent from the new
// table.
QString RecordHashCache::Records::hashInto(Entries& fresh, const Entries& known, const QString& childId,
                                          const rt::Map& record) {
    const value_fingerprint::Fingerprint fingerprint = value_fingerprint::fingerprintOf(record);
    const auto found = known.constFind(childId);
    const QString hash = found != known.constEnd() && found->fingerprint == fingerprint
                             ? found->hash
                             : firestore_business_repository::normalizedBusinessContentHash(record);
    fresh.insert(childId, Entry{fingerprint, hash});
    return hash;
}

void RecordHashCache::forget(const QString& businessId, const QString& field, const QString& childId) {
    const auto business = _businesses.find(businessId);
    if (business == _businesses.end()) return;
    const auto records = business->find(field);
    if (records != business->end()) records->forget(childId);
}

// With marks 7, 9, 4 noted in that order and the cursor at 0, asking for 9 goes through the index
// and moves the cursor to 2, where 4 then matches directly. An unknown mark leaves the cursor
// alone. keepMarks invalidates the returned pointer.
RecordHashCache::Records::Marked* RecordHashCache::Records::marked(quint64 mark) {
    qsizetype at = _nextMarked;
    if (at >= _markedCount || markedAt(at).mark != mark) {
        const auto found = _markIndex.constFind(mark);
        if (found == _markIndex.constEnd()) return nullptr;
        at = *found;
    }
    _nextMarked = at + 1;
    return &markedAt(at).marked;
}

void RecordHashCache::Records::noteMarked(quint64 mark, const QString& childId, const QString& hash) {
    const qsizetype before = _markIndex.size();
    qsizetype& at = _markIndex[mark];
    // An unchanged size means the mark was already there: it keeps its position, but its entry is
    // replaced whole, knownAt included.
    if (_markIndex.size() == before) {
        markedAt(at).marked = Marked{.childId = childId, .hash = hash};
        return;
    }
    at = _markedCount++;
    // Reserving the full block up front means its entries do not move while it fills.
    if (at % kMarksPerBlock == 0) _markedBlocks.emplace_back().reserve(size_t(kMarksPerBlock));
    _markedBlocks.back().push_back(MarkedEntry{mark, Marked{.childId = childId, .hash = hash}});
}

void RecordHashCache::Records::keepMarks(const std::vector<quint64>& liveInOrder) {
    Records kept;
    kept._markIndex.reserve(qsizetype(liveInOrder.size()));
    for (const quint64 mark : liveInOrder) {
        const auto found = _markIndex.constFind(mark);
        // A mark twice in the list is kept once.
        if (found == _markIndex.constEnd() || kept._markIndex.contains(mark)) continue;
        Marked& entry = markedAt(*found).marked;
        kept.noteMarked(mark, entry.childId, entry.hash);
        // noteMarked does not carry knownAt, so it is copied onto the entry just appended.
        kept.markedAt(kept._markedCount - 1).marked.knownAt = entry.knownAt;
    }
    // Only the mark storage is taken over; the hashes by child id stay.
    _markedBlocks = std::move(kept._markedBlocks);
    _markedCount = kept._markedCount;
    _markIndex = std::move(kept._markIndex);
    _nextMarked = 0;
}

}  // namespace quorvel_app::firebase
