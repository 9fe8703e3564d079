#pragma once

// The content hashes of a business's records as last computed, each with the
// fingerprint of the record it came from. A whole save or a load over 100,000
// products hashes again only the records that changed; the others take their
// hash from here after a walk over their values.
//
//   RecordHashCache::Records& products = cache.records(businessId, "products");
//   const QString hash = products.hashOf(childId, record);  // == normalizedBusinessContentHash(record)

#include "app/model/value_fingerprint.h"
#include "platform/runtime/value.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace stallwick_app::firebase {

class RecordHashCache {
public:
    // The records of one child list, by child id.
    class Records {
    public:
        // The content hash of `record`, computed again only when the record
        // differs from the one last hashed under `childId`.
        QString hashOf(const QString& childId, const rt::Map& record);
        void forget(const QString& childId) { _entries.remove(childId); }
        qsizetype size() const { return _entries.size(); }

        // What a record with a change mark was when it was last hashed: a
        // record that still carries that mark is the same record, unchanged.
        struct Marked {
            QString childId;
            QString hash;
            // The cloud held this hash when the known hashes were last those
            // of knownGeneration().
            quint64 knownAt = 0;
        };
        Marked* marked(quint64 mark);
        void noteMarked(quint64 mark, const QString& childId, const QString& hash);
        // Forgets the marks no record carries any more, once they outnumber
        // the `live` ones that do.
        void keepMarks(const QSet<quint64>& live);
        qsizetype markCount() const { return _marked.size(); }
        // A number that changes whenever a save finds other hashes known in
        // the cloud than the save before, so that a record found unchanged
        // against the same hashes is not looked up again.
        quint64 knownGeneration(const QHash<QString, QString>& known) {
            if (!known.isSharedWith(_known) || _knownGeneration == 0) {
                _known = known;
                ++_knownGeneration;
            }
            return _knownGeneration;
        }

    private:
        struct Entry {
            value_fingerprint::Fingerprint fingerprint;
            QString hash;
        };
        QHash<QString, Entry> _entries;
        QHash<quint64, Marked> _marked;
        QHash<QString, QString> _known;
        quint64 _knownGeneration = 0;
    };

    // The records of `field` of a business; the reference lasts until the
    // next call that adds a business or a field.
    Records& records(const QString& businessId, const QString& field) { return _businesses[businessId][field]; }
    void forget(const QString& businessId, const QString& field, const QString& childId);

private:
    QHash<QString, QHash<QString, Records>> _businesses;
};

}  // namespace stallwick_app::firebase
