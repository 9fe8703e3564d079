#pragma once

#include "app/offline/outbox_counts.h"
#include "app/offline/queue_journal.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/json.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace quorvel_app::offline {

// What the three durable queues share: the tolerant reader of a queue file,
// the keeping of a damaged queue text before it is overwritten, and the value
// conversions of their files.
namespace queue_decoding {

// The readable entries of a queue text, in order. No text gives an empty list.
// Text that is not a JSON list, or any element that is not an object or that
// `reader` refuses (it throws), makes `onUnreadable(raw)` run once; the
// readable entries are returned all the same. `skipped`, when given, counts
// the elements left out.
template <typename T>
QList<T> decodeQueue(const std::optional<QString>& raw, const std::function<T(const rt::Map&)>& reader,
                     const std::function<void(const QString&)>& onUnreadable, qsizetype* skipped = nullptr) {
    QList<T> entries;
    if (!raw) return entries;
    rt::Value root;
    try {
        root = rt::json::decodeText(*raw);
    } catch (const std::exception&) {
        onUnreadable(*raw);
        return entries;
    }
    const rt::List* list = root.ifList();
    if (!list) {
        onUnreadable(*raw);
        return entries;
    }
    qsizetype left = 0;
    entries.reserve(list->size());
    for (const rt::Value& element : *list) {
        const rt::Map* map = element.ifMap();
        if (!map) {
            ++left;
            continue;
        }
        try {
            entries.append(reader(*map));
        } catch (const std::exception&) {
            ++left;
        }
    }
    if (skipped) *skipped = left;
    if (left > 0) onUnreadable(*raw);
    return entries;
}

// The JSON value of a damaged record's text, read for review. Bytes that
// JSON text cannot hold (a zero or other control byte, broken UTF-8), which
// only damage puts into a queue file, read as U+FFFD: an entry one of whose
// texts took the damage still reads, with the damaged character in sight.
// Text that still does not read fails as rt::json::decode does.
rt::Value decodeDamaged(const QByteArray& text);

// A queue file read in either of its forms (queue_journal): the entries in
// order, one per id (a later one replaces an earlier one in place), with
// what its owner must keep aside before the file is written again.
template <typename T>
struct ReadQueue {
    QList<T> entries;
    QList<QByteArray> texts;  // each entry's text as the file holds it; empty for the list form
    QHash<QString, qsizetype> positions;
    // The size of a sound file of the checked framed form: where the next append goes.
    std::optional<qint64> appendAt;
    // Every element was read (none skipped, none without an id).
    bool complete = true;
    // A list text with unreadable parts, kept aside as text.
    std::optional<QString> unreadableText;
    // A file whose bytes are kept aside as they are: no UTF-8 list, or a
    // framed file with damage or records that do not read.
    bool unreadableFile = false;
    // The entries kept aside that could not be read, as far as they can be
    // counted: records whose check failed, entries that do not decode.
    int lost = 0;
    // The text kept aside could not be read at all: its entries are not counted.
    bool lostUncounted = false;
    // Entries read back from damaged records, held in the queue for review.
    int keptForReview = 0;
    // Their ids, in queue order.
    QStringList keptIds;

    // Whether the damage touched entries the cashier should hear of.
    bool lostEntries() const { return lost > 0 || lostUncounted || keptForReview > 0; }
};

// Whether an entry is marked kept for review (entries that can be have a
// keptForReview flag), and whether it is final (confirmed: a removal of it
// that cannot be trusted leaves it as it is).
template <typename T>
bool isKept(const T& entry) {
    if constexpr (requires { entry.keptForReview; }) return entry.keptForReview;
    return false;
}
template <typename T>
bool isFinal(const T& entry) {
    if constexpr (requires { tallyOf(entry); }) return tallyOf(entry).state == EntryTally::State::done;
    return false;
}

// `idOf` gives the entry's id, or empty text for an entry that cannot be
// held (it is skipped). No bytes give an empty queue.
//
// A damaged record of the framed form whose text still reads as a whole
// entry is not lost: `keepForReview` marks it, and it takes its place in the
// queue like any record (a later sound record of its id still replaces it).
// A damaged removal that still reads marks the entries it names the same
// way, since whether they left cannot be trusted. Without `keepForReview`
// such records are lost like any other damage.
//
// `shrink`, when given, drops from each entry held with its text what that
// text holds again (see SubmissionOutbox), record by record, so a long queue
// is never held decoded whole.
template <typename T>
ReadQueue<T> readQueue(const std::optional<QByteArray>& bytes, const std::function<T(const rt::Map&)>& reader,
                       const std::function<QString(const T&)>& idOf,
                       const std::function<void(T&)>& keepForReview = {},
                       const std::function<void(T&)>& shrink = {}) {
    ReadQueue<T> read;
    if (!bytes) return read;
    // Whether the entry could be held.
    const auto hold = [&](T entry, QByteArray text) {
        const QString id = idOf(entry);
        if (id.isEmpty()) {
            read.complete = false;
            return false;
        }
        if (shrink && !text.isNull()) shrink(entry);
        const auto found = read.positions.constFind(id);
        if (found != read.positions.constEnd()) {
            read.entries[*found] = std::move(entry);
            read.texts[*found] = std::move(text);
            return true;
        }
        read.positions.insert(id, read.entries.size());
        read.entries.append(std::move(entry));
        read.texts.append(std::move(text));
        return true;
    };

    const queue_journal::Parsed parsed = queue_journal::parse(*bytes);
    if (!parsed.framed) {
        // The list form of earlier builds.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(*bytes);
        if (decoder.hasError()) {
            read.unreadableFile = true;
            read.lostUncounted = true;
            read.complete = false;
            return read;
        }
        qsizetype skipped = -1;
        const QList<T> entries = decodeQueue<T>(
            text, reader, [&](const QString& raw) { read.unreadableText = raw; }, &skipped);
        if (read.unreadableText) {
            read.complete = false;
            // Not a list at all when nothing was counted.
            if (skipped < 0) read.lostUncounted = true;
            else read.lost = int(skipped);
        }
        for (const T& entry : entries) hold(entry, QByteArray());
        return read;
    }

    bool sound = !parsed.damaged;
    // An entry a later record removes leaves a gap, closed once at the end:
    // closing it at each removal would make many removals cost the square of
    // the queue's length.
    QList<bool> removed;
    qsizetype gaps = 0;
    // What a damaged record that still reads tells: an entry, or the ids of
    // a removal, each kept for review.
    QSet<QString> keptIds;
    int keptPuts = 0;
    const auto keep = [&](const queue_journal::Suspect& suspect) {
        try {
            const rt::Value value = decodeDamaged(suspect.text);
            if (const rt::Map* map = value.ifMap()) {
                T entry = reader(*map);
                keepForReview(entry);
                const QString id = idOf(entry);
                if (!hold(std::move(entry), QByteArray())) return;
                removed.resize(read.entries.size());
                keptIds.insert(id);
                ++keptPuts;
                return;
            }
            for (const rt::Value& named : value.asList()) {
                const auto found = read.positions.constFind(named.asText());
                if (found == read.positions.constEnd() || isFinal(read.entries[*found])) continue;
                // Its text no longer says what it holds: it is held whole again.
                if (shrink && !read.texts[*found].isNull())
                    read.entries[*found] = reader(rt::json::decode(read.texts[*found]).asMap());
                keepForReview(read.entries[*found]);
                read.texts[*found] = QByteArray();
                keptIds.insert(named.asText());
            }
        } catch (const std::exception&) {
            // Not an entry: counted among the lost.
        }
    };
    qsizetype nextSuspect = 0;
    const auto keepSuspectsBefore = [&](qsizetype record) {
        for (; nextSuspect < parsed.suspects.size() && parsed.suspects[nextSuspect].before <= record; ++nextSuspect)
            if (keepForReview) keep(parsed.suspects[nextSuspect]);
    };
    for (qsizetype index = 0; index < parsed.records.size(); ++index) {
        keepSuspectsBefore(index);
        const queue_journal::Record& record = parsed.records[index];
        try {
            const rt::Value value = rt::json::decode(record.payload);
            if (record.kind == queue_journal::RecordKind::put) {
                if (!hold(reader(value.asMap()), record.payload)) ++read.lost;
                removed.resize(read.entries.size());
                continue;
            }
            QStringList gone;
            for (const rt::Value& id : value.asList()) gone.append(id.asText());
            for (const QString& id : std::as_const(gone)) {
                const auto found = read.positions.constFind(id);
                if (found == read.positions.constEnd()) continue;
                removed[*found] = true;
                ++gaps;
                read.positions.erase(found);
                keptIds.remove(id);
            }
        } catch (const std::exception&) {
            sound = false;
            if (record.kind == queue_journal::RecordKind::put) ++read.lost;
        }
    }
    keepSuspectsBefore(parsed.records.size());
    // Each damaged record was counted lost; those that read are kept instead.
    read.lost += std::max(0, parsed.lostRecords - keptPuts);
    if (gaps > 0) {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < read.entries.size(); ++i) {
            if (removed[i]) continue;
            if (kept != i) {
                read.entries[kept] = std::move(read.entries[i]);
                read.texts[kept] = std::move(read.texts[i]);
            }
            ++kept;
        }
        read.entries.resize(kept);
        read.texts.resize(kept);
        read.positions.clear();
        for (qsizetype i = 0; i < kept; ++i) read.positions.insert(idOf(read.entries[i]), i);
    }
    // A later sound record of a kept entry's id stands in its place.
    if (!keptIds.isEmpty()) {
        for (const T& entry : std::as_const(read.entries)) {
            const QString id = idOf(entry);
            if (keptIds.contains(id) && isKept(entry)) read.keptIds.append(id);
        }
        read.keptForReview = int(read.keptIds.size());
    }
    if (!read.complete) sound = false;
    read.complete = sound;
    read.unreadableFile = !sound;
    // A file of the earlier framed form is written whole (in the checked
    // form) at its next write, never appended to.
    if (sound && parsed.form == queue_journal::FrameForm::checked) read.appendAt = parsed.validSize;
    return read;
}

// The text kept in a queue's lastError for a failure: a cloud error as
// "[plugin/code] message", any other error by its message.
QString errorText(const std::exception& error);
QString errorText(const std::exception_ptr& error);

// The value with every date-time and cloud timestamp, inside maps and lists
// too, turned into ISO-8601 UTC text.
rt::Value withDatesAsText(const rt::Value& value);

// Throws rt::FormatException when the value holds anything but plain JSON
// values (a date-time, a timestamp, bytes, a non-finite number).
void requirePlainJson(const rt::Value& value, const QString& where = {});

// The ISO-8601 text of a stored date, read back as a UTC date-time: none for
// a missing or null value or text that is no date; another kind fails with
// rt::TypeError (through map_reading).
std::optional<rt::DateTime> optionalIsoDate(const rt::Map& map, const QString& key);

// The map at `key`: an empty map when missing or null; another kind fails
// with rt::TypeError.
rt::Map mapOrEmpty(const rt::Map& map, const QString& key);

}  // namespace queue_decoding

// The text of a damaged queue file, kept until the queue is next saved, so
// that the save first keeps it once as a copy named after "<queue key>.unreadable"
// (FileWorkspaceStore::keepAside); or kept at once by the read that found it
// (keepNow), so the cashier can be told where. A copy kept earlier is never
// written over: another damage is kept beside it ("<queue key>.unreadable-2", ...).
class UnreadableQueueBackup {
public:
    // Remembers the text, replacing an earlier one.
    void note(QString raw);
    // Remembers that the main file of the queue cannot even be read as text;
    // its bytes are copied as they are.
    void noteUnreadableFile();
    // Forgets what was noted (the queue is about to be read afresh).
    void clear();
    bool hasPending() const { return _pending.has_value() || _unreadableFile; }

    // When something is noted: forgets it, then keeps it as the copy of
    // `queueKey` + ".unreadable" (see FileWorkspaceStore::keepAside). A failed
    // write reaches the caller and the text is not kept for another try.
    QCoro::Task<> preserve(FileWorkspaceStore& store, QString queueKey);
    // The same at once, for a read that found damage: the path of the copy,
    // or none when nothing is noted.
    QCoro::Task<std::optional<QString>> keepNow(FileWorkspaceStore& store, QString queueKey);

    static QString unreadableKey(const QString& queueKey) { return queueKey + QStringLiteral(".unreadable"); }

private:
    std::optional<QString> _pending;
    bool _unreadableFile = false;
};

}  // namespace quorvel_app::offline
