#pragma once

#include "app/offline/queue_decoding.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel_app::offline {

// What a read of a queue file found damaged, kept (in a small file beside the
// queue) until the cashier acknowledges it: the queue is written whole again
// right after, so nothing else would tell of it at the next start.
struct QueueDamageNotice {
    // One entry read back and held in the queue for review.
    struct Kept {
        QString id;         // as the queue's counts know it (EntryTally::id)
        QString name{};     // what the cashier knows it by (a sale's receipt); empty when none
        bool sent = false;  // it has gone to the cloud since: sent after review, or found there

        friend bool operator==(const Kept&, const Kept&) = default;
    };

    int lost = 0;                // entries that could not be read
    bool lostUncounted = false;  // ... and how many could not be told
    int keptForReview = 0;       // entries read back and held in the queue for review
    QString keptAt{};            // the full path of the copy of the damaged file
    // Those entries, in queue order; empty in notices of earlier builds,
    // which counted them only.
    QList<Kept> kept{};

    // Keys "lost", "lostUncounted", "keptForReview", "keptAt", and "kept"
    // (a list of maps with keys "id", "name", "sent") when any is named.
    rt::Map toMap() const;
    static QueueDamageNotice fromMap(const rt::Map& map);

    // The entries it keeps that have not been sent yet.
    int keptWaiting() const;

    friend bool operator==(const QueueDamageNotice&, const QueueDamageNotice&) = default;
};

// Says when an outbox found a damaged queue file, and when its notices
// changed (found, acknowledged, or another user's queue bound). Owned by the outbox.
class QueueLossSignal : public QObject {
    Q_OBJECT
signals:
    void damageFound(const quorvel_app::offline::QueueDamageNotice& notice);
    void noticesChanged();
};

// The notices of one outbox, held with the key of the queue they belong to:
// shown while that queue is the bound one. Says through the outbox's signal
// when they change.
class DamageNotices {
public:
    explicit DamageNotices(QueueLossSignal& signal) : _signal(signal) {}

    // The notices of the queue with this key; none when another queue's are held.
    const QList<QueueDamageNotice>& of(const QString& queueKey) const;
    // Holds the notices of that queue, as read or written.
    void hold(const QString& queueKey, QList<QueueDamageNotice> notices);
    // The outbox was bound to another queue: what it shows may have changed.
    void rebound();
    // Writes the notices of a queue to their file, beside it.
    static QCoro::Task<> write(FileWorkspaceStore& store, QString queueKey, QList<QueueDamageNotice> notices);
    // The kept entries with these ids (EntryTally::id) have gone to the
    // cloud: the notices of the queue that name them say so from now on, in
    // their file too. A notices file that cannot be written is logged: the
    // entries went all the same.
    QCoro::Task<> markSent(FileWorkspaceStore& store, QString queueKey, QSet<QString> ids);

    // A read of the queue found the damage `found` (see takeDamage); `onFile`
    // are the notices already beside it. What the read could not take is kept
    // aside at once, so the cashier can be told where, and the notice is
    // written before the queue is written whole (after which the next read
    // finds it sound), so it lasts until acknowledged. Holds the notices and
    // says the damage; the path of the copy, or none when nothing was noted.
    QCoro::Task<std::optional<QString>> afterRead(FileWorkspaceStore& store, UnreadableQueueBackup& unreadable,
                                                  QString queueKey, QueueDamageNotice found,
                                                  QList<QueueDamageNotice> onFile);

private:
    QueueLossSignal& _signal;
    QString _key;
    QList<QueueDamageNotice> _notices;
};

namespace queue_damage {

// What a read found damaged: the unreadable part noted for keeping aside, and
// the notice the cashier gets (without the copy's path, which keeping gives).
// The entries it keeps carry their ids in the queue until nameKept names them.
template <typename T>
QueueDamageNotice takeDamage(const queue_decoding::ReadQueue<T>& read, UnreadableQueueBackup& unreadable) {
    if (read.unreadableText) unreadable.note(*read.unreadableText);
    if (read.unreadableFile) unreadable.noteUnreadableFile();
    QueueDamageNotice notice{.lost = read.lost, .lostUncounted = read.lostUncounted, .keptForReview = read.keptForReview};
    for (const QString& id : read.keptIds) notice.kept.append({.id = id});
    return notice;
}

// Names the entries the notice keeps from the queue as held: `entryAt(id)`
// gives the entry with that id in the queue (null when it is not held), and
// `nameOf(entry)` what the cashier knows it by.
template <typename EntryAt, typename NameOf>
void nameKept(QueueDamageNotice& notice, EntryAt entryAt, NameOf nameOf) {
    for (QueueDamageNotice::Kept& kept : notice.kept) {
        const auto* entry = entryAt(kept.id);
        if (!entry) continue;
        kept.id = tallyOf(*entry).id;
        kept.name = nameOf(*entry);
    }
}

// How many damaged entries the notices tell of that no count of the queue
// shows (`counted`: the ids the queue's button counts already): the lost
// ones (one when they could not be counted) and the kept ones no longer
// counted. One damaged entry so counts once beside the queue's own counts,
// and a notice counts until it is read.
int uncountedEntries(const QList<QueueDamageNotice>& notices, const QSet<QString>& counted);

// The key of the notices of the queue with this key.
inline QString noticesKey(const QString& queueKey) { return queueKey + QStringLiteral(".notices"); }

// The notices file: a JSON list of notice maps. Unreadable text reads as no
// notice rather than failing the queue it belongs to.
QByteArray encodeNotices(const QList<QueueDamageNotice>& notices);
QList<QueueDamageNotice> decodeNotices(const std::optional<QByteArray>& bytes);

// What a queue's entries are called: "sale" / "sales", ...; and what names
// one for the cashier ("receipt" / "receipts"), when it has such a name.
struct Noun {
    QString singular;
    QString plural;
    QString nameSingular{};
    QString namePlural{};
};
inline const Noun kSales{QStringLiteral("sale"), QStringLiteral("sales"), QStringLiteral("receipt"),
                         QStringLiteral("receipts")};
inline const Noun kStockChanges{QStringLiteral("stock change"), QStringLiteral("stock changes")};
inline const Noun kRecordChanges{QStringLiteral("record change"), QStringLiteral("record changes")};

// One line of what happened, for a floating message: "2 queued sales could
// not be read and 1 was kept for review (receipt A-250307-K7Q)."; a kept
// entry sent since is told as sent.
QString summary(const QueueDamageNotice& notice, const Noun& noun);
// The notice in full: what happened, where the copy is, and what to do.
QString details(const QueueDamageNotice& notice, const Noun& noun);

}  // namespace queue_damage

}  // namespace quorvel_app::offline
