#include "app/firebase/record_hash_cache.h"

#include "app/model/business_content_hash.h"

namespace stallwick_app::firebase {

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

void RecordHashCache::forget(const QString& businessId, const QString& field, const QString& childId) {
    const auto business = _businesses.find(businessId);
    if (business == _businesses.end()) return;
    const auto records = business->find(field);
    if (records != business->end()) records->forget(childId);
}

RecordHashCache::Records::Marked* RecordHashCache::Records::marked(quint64 mark) {
    const auto found = _marked.find(mark);
    return found == _marked.end() ? nullptr : &*found;
}

void RecordHashCache::Records::noteMarked(quint64 mark, const QString& childId, const QString& hash) {
    _marked.insert(mark, Marked{childId, hash});
}

void RecordHashCache::Records::keepMarks(const QSet<quint64>& live) {
    _marked.removeIf([&live](const auto& entry) { return !live.contains(entry.key()); });
}

}  // namespace stallwick_app::firebase
