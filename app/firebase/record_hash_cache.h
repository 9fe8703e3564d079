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
#include <QString>

#include <utility>
#include <vector>

namespace quorvel_app::firebase {

class RecordHashCache {
public:
    // The records of one child list, by child id.
    class Records {
    public:
        // The content hash of `record`, computed again only when the record
        // differs from the one last hashed under `childId`.
        QString hashOf(const QString& childId, const rt::Map& record);

        struct Entry {
            value_fingerprint::Fingerprint fingerprint;
            QString hash;
        };
        using Entries = QHash<QString, Entry>;
        // A whole list is hashed on a worker: against entries() as they were
        // when it began, into a fresh table (hashInto), which takeEntries()
        // then puts in place at once. Each entry is its record's fingerprint
        // with that record's hash, so entries from either table are sound.
        const Entries& entries() const { return _entries; }
        static QString hashInto(Entries& fresh, const Entries& known, const QString& childId, const rt::Map& record);
        Entries takeEntries(Entries fresh) { return std::exchange(_entries, std::move(fresh)); }
        void forget(const QString& childId) { _entries.remove(childId); }
        qsizetype size() const { return _entries.size(); }

        // What a record with a change mark was when it was last hashed: a
        // record that still carries that mark is the same record, unchanged.
        struct Marked {
            // The cloud held this hash when the known hashes were last those
            // of knownGeneration().
            quint64 knownAt = 0;
            QString childId;
            QString hash;
        };
        // Looks first at the mark noted after the one found last, so that a
        // walk over a list in its order rarely needs the index. The entry
        // lasts until the next noteMarked() or keepMarks().
        Marked* marked(quint64 mark);
        void noteMarked(quint64 mark, const QString& childId, const QString& hash);
        // Keeps only the marks the list's records carry, `liveInOrder` as the
        // list holds them, and lays them out in that order again.
        void keepMarks(const std::vector<quint64>& liveInOrder);
        qsizetype markCount() const { return _markIndex.size(); }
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
        // A save's own writes landed: `changes` go into `known`, the hashes
        // the cloud holds, in place. When `known` is still the generation's,
        // a record found held against it is held after the writes too, so
        // the generation stays, and the next save looks up only the records
        // this one wrote; else the known hashes changed beside the save and
        // a new generation begins.
        void takeKnownChanges(QHash<QString, QString>& known, const QHash<QString, QString>& changes) {
            const bool inStep = _knownGeneration != 0 && _known.isSharedWith(known);
            _known = {};  // lets go of them, so that they change in place
            for (auto it = changes.cbegin(); it != changes.cend(); ++it) known.insert(it.key(), it.value());
            _known = known;
            if (!inStep) ++_knownGeneration;
        }

        // A list as a save walks it: the mark of the edit that last touched
        // it, where its records lie and how many there are.
        struct ListState {
            quint64 mark = 0;  // zero: no edit path keeps the list's mark
            const void* records = nullptr;
            qsizetype size = 0;
            friend bool operator==(const ListState&, const ListState&) = default;
        };
        // True when a save found `list`, as it is now, to hold only records
        // the cloud held under the known hashes of `generation`: no edit
        // touched it since, and a copy changed beside the edit path would lie
        // elsewhere. A save passes over such a list.
        bool allKnown(const ListState& list, quint64 generation) const {
            return list.mark != 0 && list == _allKnown && generation == _allKnownAt;
        }
        void noteAllKnown(const ListState& list, quint64 generation) {
            _allKnown = list;
            _allKnownAt = generation;
        }

    private:
        Entries _entries;
        struct MarkedEntry {
            quint64 mark = 0;  // beside knownAt: a save of unchanged records reads no more
            Marked marked;
        };
        // The marks in the order they were noted, which is the order of the
        // list a save walked: a save of 300,000 unchanged records then reads
        // them one after another, where lookups by mark alone land all over a
        // table that does not fit the processor's cache. In blocks, long
        // enough for the processor to read ahead, and so that a long list
        // grows without copying all its marks to a twice larger place.
        static constexpr qsizetype kMarksPerBlock = 1024;
        MarkedEntry& markedAt(qsizetype at) {
            return _markedBlocks[size_t(at / kMarksPerBlock)][size_t(at % kMarksPerBlock)];
        }
        std::vector<std::vector<MarkedEntry>> _markedBlocks;
        qsizetype _markedCount = 0;
        QHash<quint64, qsizetype> _markIndex;  // mark -> position in the blocks
        qsizetype _nextMarked = 0;             // the entry after the one last found
        QHash<QString, QString> _known;
        quint64 _knownGeneration = 0;
        ListState _allKnown;
        quint64 _allKnownAt = 0;
    };

    // The records of `field` of a business; the reference lasts until the
    // next call that adds a business or a field.
    Records& records(const QString& businessId, const QString& field) { return _businesses[businessId][field]; }
    void forget(const QString& businessId, const QString& field, const QString& childId);

private:
    QHash<QString, QHash<QString, Records>> _businesses;
};

}  // namespace quorvel_app::firebase
