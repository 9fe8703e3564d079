#pragma once

#include "app/offline/queue_decoding.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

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

// One entry kept for review that the cashier sends: the kept entry, by its
// id in the queue, and what goes in its place: this device's own copy of
// it, or the entry as it was read once the cashier has seen what was damaged.
template <typename Entry>
struct KeptRelease {
    QString keptId;
    Entry entry;
};

// What an outbox keeps of the damage its reads of the queue file find: the
// damaged text noted for keeping aside, the notices of one queue (shown while
// it is the bound one) until they are acknowledged, and the signal that tells
// of both. Each outbox holds one and runs these operations on its storage chain.
class QueueDamageKeeper {
public:
    const QueueLossSignal& signal() const { return _signal; }
    UnreadableQueueBackup& unreadable() { return _unreadable; }
    // The notices of the queue with this key; none when another queue's are held.
    const QList<QueueDamageNotice>& notices(const QString& queueKey) const;
    // The outbox was bound to another queue: what it shows may have changed.
    void rebound();

    // What a read found damaged (see queue_damage::takeDamage), its
    // unreadable part noted for keeping aside; the entries it keeps are
    // named as the queue holds them: `entryAt(id)` gives the held entry with
    // that id (null when none), `nameOf(entry)` what the cashier knows it by.
    template <typename T, typename EntryAt, typename NameOf>
    QueueDamageNotice found(const queue_decoding::ReadQueue<T>& read, EntryAt entryAt, NameOf nameOf);
    // Then: `onFile` are the notices already beside the queue. What the read
    // could not take is kept aside at once, so the cashier can be told where,
    // and the notice is written before the queue is written whole (after
    // which the next read finds it sound), so it lasts until acknowledged.
    // Holds the notices and says the damage; the path of the copy, or none
    // when nothing was noted.
    QCoro::Task<std::optional<QString>> afterRead(FileWorkspaceStore& store, QString queueKey,
                                                  QueueDamageNotice found, QList<QueueDamageNotice> onFile);
    // The cashier has read the notices of that queue: they are no longer kept.
    QCoro::Task<> acknowledge(FileWorkspaceStore& store, QString queueKey);
    // The kept entries with these ids (EntryTally::id) have gone to the
    // cloud, or the queue holds them soundly: the notices of the queue that
    // name them say they were sent from now on, in their file too. A notices
    // file that cannot be written is logged: the entries went all the same.
    QCoro::Task<> markSent(FileWorkspaceStore& store, QString queueKey, QSet<QString> ids);

private:
    static QCoro::Task<> write(FileWorkspaceStore& store, QString queueKey, QList<QueueDamageNotice> notices);
    void hold(const QString& queueKey, QList<QueueDamageNotice> notices);

    QueueLossSignal _signal;
    UnreadableQueueBackup _unreadable;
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

// The entry the queue holds soundly that the kept entry at `keptAt` stands
// for: the one held under `copyId` (the id its own copy goes by), or one of
// the same content under another id, since a damaged id reads as another
// (sameContent, declared beside the entry). -1 when there is none.
// `wholeAt(i)` gives the held entry at i whole.
template <typename Entry, typename WholeAt>
qsizetype soundTwin(const QList<Entry>& entries, const QHash<QString, qsizetype>& positions, qsizetype keptAt,
                    const QString& copyId, WholeAt wholeAt) {
    const auto sound = [&](qsizetype i) { return i != keptAt && !queue_decoding::isKept(entries[i]); };
    if (const auto held = positions.constFind(copyId); held != positions.constEnd() && sound(*held)) return *held;
    const Entry kept = wholeAt(keptAt);
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (sound(i) && entries[i].createdAt == kept.createdAt && sameContent(wholeAt(i), kept)) return i;
    return -1;
}

// What sending kept entries comes to, decided on the queue as held before
// anything changes.
template <typename Entry>
struct ReleasePlan {
    QStringList leaving;                         // the kept entries that leave the queue, by id
    QList<std::pair<Entry, QByteArray>> copies;  // what goes in their place to be sent, with its text
    QSet<QString> settled;                       // the kept entries (EntryTally::id) the notices may call sent
};

// Each release whose entry is still kept: when the queue holds it soundly
// already (soundTwin), the kept entry leaves and nothing is sent in its
// place, so nothing goes twice; otherwise its copy, released by
// `release(entry)` and encoded by `encode(entry)` (which may throw, before
// anything changes), takes its place, and a kept entry held under another id
// than the copy's leaves. A copy whose id another kept entry holds waits for
// that one's review.
template <typename Entry, typename IdOf, typename WholeAt, typename Release, typename Encode>
ReleasePlan<Entry> planRelease(const QList<Entry>& entries, const QHash<QString, qsizetype>& positions,
                               const QList<KeptRelease<Entry>>& releases, IdOf idOf, WholeAt wholeAt,
                               Release release, Encode encode) {
    ReleasePlan<Entry> plan;
    QSet<QString> taken;
    for (const KeptRelease<Entry>& chosen : releases) {
        const auto at = positions.constFind(chosen.keptId);
        if (at == positions.constEnd() || !queue_decoding::isKept(entries[*at]) || taken.contains(chosen.keptId))
            continue;
        const QString copyId = idOf(chosen.entry);
        const auto copyAt = positions.constFind(copyId);
        if (copyAt != positions.constEnd() && *copyAt != *at && queue_decoding::isKept(entries[*copyAt])) continue;
        taken.insert(chosen.keptId);
        plan.settled.insert(tallyOf(entries[*at]).id);
        const bool twin = soundTwin(entries, positions, *at, copyId, wholeAt) >= 0;
        if (twin || copyId != chosen.keptId) plan.leaving.append(chosen.keptId);
        if (twin) continue;
        Entry copy = chosen.entry;
        release(copy);
        QByteArray text = encode(copy);
        plan.copies.append({std::move(copy), std::move(text)});
    }
    return plan;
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

template <typename T, typename EntryAt, typename NameOf>
QueueDamageNotice QueueDamageKeeper::found(const queue_decoding::ReadQueue<T>& read, EntryAt entryAt, NameOf nameOf) {
    QueueDamageNotice notice = queue_damage::takeDamage(read, _unreadable);
    queue_damage::nameKept(notice, entryAt, nameOf);
    return notice;
}

}  // namespace quorvel_app::offline
