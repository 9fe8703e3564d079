#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quorvel_app::offline {

// Where one queued entry stands, as its outbox counts it.
struct EntryTally {
    enum class State { done, waiting, refused };
    State state = State::done;  // done: confirmed, no longer owed to the cloud
    QString id;                 // the entry's key in its queue
    QString businessId;
    QStringList tags;           // what a waiting entry holds back (product codes, lower-cased)
    bool kept = false;          // refused because it was read back from a damaged record

    friend bool operator==(const EntryTally&, const EntryTally&) = default;
};

// What one outbox holds that has not reached the cloud. The outbox keeps it
// with the entries it holds, entry by entry, so nobody reads the queue file
// to learn it.
struct OutboxCounts {
    int waiting = 0;   // queued, not yet confirmed nor refused
    int refused = 0;   // refused by the cloud: needs review
    QSet<QString> unconfirmedIds;  // the ids of both
    QSet<QString> refusedIds;
    QSet<QString> keptIds;  // the refused ones kept for review after damage
    // By business: the tags of its waiting entries, each with how many name it.
    QHash<QString, QHash<QString, int>> waitingTags;
    // By business: how many of its entries wait.
    QHash<QString, int> waitingByBusiness;

    // Counts the entry in (`sign` 1) or out (-1).
    void add(const EntryTally& entry, int sign);
    // The tags waiting entries of the business name.
    QSet<QString> waitingTagsOf(const QString& businessId) const;

    friend bool operator==(const OutboxCounts&, const OutboxCounts&) = default;
};

// Says when an outbox's counts changed. Owned by the outbox.
class OutboxCountsSignal : public QObject {
    Q_OBJECT
signals:
    void changed();
};

}  // namespace quorvel_app::offline
