#pragma once

#include "app/offline/outbox_counts.h"
#include "app/offline/queue_decoding.h"
#include "app/offline/queue_journal.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/json.h"
#include "platform/runtime/off_thread.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace quorvel_app::offline::queue_decoding {

// A queue as its outbox last read or wrote it: the entries in order, each
// one's JSON text as the file holds it, the index by id, and where the next
// record goes. An operation changes the file by appending the records of what
// it changed; a whole write happens only when the file is not in the framed
// form yet, is damaged, or holds more replaced records than live ones.
//
// The counts follow the entries as they are held: each entry is counted by
// tallyOf(entry), declared beside the entry's type.
template <typename Entry>
struct HeldQueueFile {
    QString key;
    QList<Entry> entries;
    QList<QByteArray> texts;  // empty where the text is not known yet
    QHash<QString, qsizetype> positions;
    // The size of the file when it is a sound journal of just `entries`: an
    // append goes there. None: the next write is a whole one.
    std::optional<qint64> appendAt;
    OutboxCounts counts;

    // Takes an entry as the file already holds it (or as a whole write will
    // write it: `text` may be null), in place of the one with its id, else
    // at the end.
    void hold(const QString& id, Entry entry, QByteArray text) {
        const auto found = positions.constFind(id);
        if (found != positions.constEnd()) {
            EntryTally before = tallyOf(entries[*found]);
            EntryTally after = tallyOf(entry);
            if (!(before == after)) {
                count(std::move(before), -1);
                count(std::move(after), 1);
            }
            _live -= texts[*found].isNull() ? 0 : frameSize(texts[*found]);
            entries[*found] = std::move(entry);
            texts[*found] = std::move(text);
            _live += texts[*found].isNull() ? 0 : frameSize(texts[*found]);
            return;
        }
        count(tallyOf(entry), 1);
        _live += text.isNull() ? 0 : frameSize(text);
        positions.insert(id, entries.size());
        entries.append(std::move(entry));
        texts.append(std::move(text));
    }
    // The same, with a record for the next append.
    void put(const QString& id, Entry entry, QByteArray text) {
        _pending.append(queue_journal::frame(queue_journal::RecordKind::put, text));
        hold(id, std::move(entry), std::move(text));
    }
    // A record for the next append: the entries of these ids leave the queue.
    template <typename IdOf>
    void remove(const QStringList& ids, IdOf idOf) {
        if (ids.isEmpty()) return;
        rt::List list;
        for (const QString& id : ids) list.append(id);
        _pending.append(queue_journal::frame(queue_journal::RecordKind::drop, rt::json::encode(list)));
        const QSet<QString> gone(ids.begin(), ids.end());
        qsizetype kept = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (gone.contains(idOf(entries[i]))) {
                count(tallyOf(entries[i]), -1);
                _live -= texts[i].isNull() ? 0 : frameSize(texts[i]);
                continue;
            }
            if (kept != i) {
                entries[kept] = std::move(entries[i]);
                texts[kept] = std::move(texts[i]);
            }
            ++kept;
        }
        entries.resize(kept);
        texts.resize(kept);
        positions.clear();
        for (qsizetype i = 0; i < entries.size(); ++i) positions.insert(idOf(entries[i]), i);
    }

    bool hasPending() const { return !_pending.isEmpty(); }
    // The records put or removed since the last write, framed, for an append.
    const QByteArray& pendingRecords() const { return _pending; }
    // Whether the next write should be the whole file rather than an append:
    // none can go, or replaced records would then outweigh the live ones.
    bool wantsWholeWrite() const {
        if (!appendAt) return true;
        constexpr qint64 kSlack = 256 * 1024;
        const qint64 after = *appendAt + _pending.size();
        return after > 2 * (_live + headerSize()) + kSlack;
    }
    // The file as a whole write writes it: one record per entry. Entries
    // whose text is not known yet are encoded now (which may throw).
    template <typename Encode>
    QByteArray wholeFile(Encode encode) {
        _live = 0;
        QByteArray file = queue_journal::header();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (texts[i].isNull()) texts[i] = encode(entries[i]);
            _live += frameSize(texts[i]);
        }
        file.reserve(file.size() + _live);
        for (const QByteArray& text : texts) file.append(queue_journal::frame(queue_journal::RecordKind::put, text));
        return file;
    }
    // After a write that succeeded: the file is now `size` bytes long.
    void written(qint64 size) {
        _pending.clear();
        appendAt = size;
    }

    // Fills the held queue with what a reader found: its entries, texts and
    // positions are taken, what it tells of damage is left in it.
    void adopt(ReadQueue<Entry>&& read) {
        entries = std::move(read.entries);
        texts = std::move(read.texts);
        texts.resize(entries.size());
        positions = std::move(read.positions);
        appendAt = read.appendAt;
        _live = 0;
        for (const QByteArray& text : texts) _live += text.isNull() ? 0 : frameSize(text);
        _pending.clear();
        counts = {};
        for (const Entry& entry : entries) counts.add(tallyOf(entry), 1);
        _countSteps.clear();
        _countsRebuilt = true;
        _apart.reset();
    }

    // Makes a copy of the counts that shares nothing with them, for the next
    // publishTo to take: a queue read on a worker is copied there, since a
    // shared copy would be copied whole on the UI thread by the first step
    // counted after it (the first sale).
    void copyCountsApart() {
        _apart = counts;
        _apart->unconfirmedIds.detach();
        _apart->refusedIds.detach();
        _apart->keptIds.detach();
        _apart->waitingTags.detach();
        for (QHash<QString, int>& tags : _apart->waitingTags) tags.detach();
    }

    // Brings `published` (the counts the outbox shows) to these counts: by
    // the steps counted since it last did, or by a copy when these were built
    // anew or `published` stopped following them (countAnew). A copy shares
    // the counts' sets, so the next step here would copy them whole: after
    // each write that is too slow for a long queue. Whether they changed.
    bool publishTo(OutboxCounts& published) {
        bool changed = !_countSteps.isEmpty();
        if (_countsRebuilt) {
            changed = !(published == counts);
            if (changed && _apart) published = std::move(*_apart);
            else if (changed) published = counts;
            _apart.reset();
        } else {
            for (const auto& [tally, sign] : std::as_const(_countSteps)) published.add(tally, sign);
        }
        _countSteps.clear();
        _countsRebuilt = false;
        return changed;
    }

    // The counts the outbox shows no longer follow these (the outbox showed
    // another user's queue, or none): the next publishTo copies them whole.
    void countAnew() {
        _countSteps.clear();
        _countsRebuilt = true;
        _apart.reset();
    }

private:
    void count(EntryTally tally, int sign) {
        if (tally.state == EntryTally::State::done) return;  // not counted
        counts.add(tally, sign);
        if (_apart) _apart->add(tally, sign);
        if (!_countsRebuilt) _countSteps.append({std::move(tally), sign});
    }

    static qint64 frameSize(const QByteArray& text) { return queue_journal::kRecordOverhead + text.size(); }
    static qint64 headerSize() { return queue_journal::header().size(); }

    QByteArray _pending;
    qint64 _live = 0;  // the bytes of the records a whole write would write
    QList<std::pair<EntryTally, int>> _countSteps;
    std::optional<OutboxCounts> _apart;  // see copyCountsApart
    bool _countsRebuilt = true;  // a queue built here from nothing is published whole
};

// The commit step of every queue: first a damaged text noted in `unreadable`
// is kept aside, then what `next` changed goes to the file: nothing when
// nothing is pending, an append of its records where the file takes one,
// else the whole file, entries whose text is not known yet encoded by
// `encode` (which fails before anything is written). `Held` is a
// HeldQueueFile or made from one. Gives the queue as the file now holds it; a
// failed write fails, and the file is then unknown.
//
// The write and its sync run on a worker thread, so the caller's (UI) thread
// never waits on the disk; the task completes only once the bytes are
// durable, so whoever awaits it (a sale's "saved") still follows the sync.
// Callers keep one commit of a key at a time (their storage chain).
template <typename Held, typename Encode>
QCoro::Task<Held> commitHeldQueue(FileWorkspaceStore& store, UnreadableQueueBackup& unreadable, Held next,
                                  Encode encode) {
    auto preserving = unreadable.preserve(store, next.key);
    co_await std::move(preserving);
    if (next.appendAt && !next.hasPending()) co_return next;
    if (!next.wantsWholeWrite()) {
        auto appending = store.appendBytes(next.key, *next.appendAt, next.pendingRecords());
        const std::optional<qint64> size = co_await std::move(appending);
        if (size) {
            next.written(*size);
            co_return next;
        }
    }
    const QByteArray file = next.wholeFile(encode);
    auto writing = rt::offThread([store, key = next.key, file]() mutable {
        store.writeBytesNow(key, file);
        return file.size();
    });
    next.written(co_await std::move(writing));
    co_return next;
}

}  // namespace quorvel_app::offline::queue_decoding
