#pragma once

#include "app/offline/workspace_store_native.h"
#include "platform/runtime/json.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// What the three durable queues share: the tolerant reader of a queue file,
// the keeping of a damaged queue text before it is overwritten, and the value
// conversions of their files.
namespace queue_decoding {

// The readable entries of a queue text, in order. No text gives an empty list.
// Text that is not a JSON list, or any element that is not an object or that
// `reader` refuses (it throws), makes `onUnreadable(raw)` run once; the
// readable entries are returned all the same.
template <typename T>
QList<T> decodeQueue(const std::optional<QString>& raw, const std::function<T(const rt::Map&)>& reader,
                     const std::function<void(const QString&)>& onUnreadable) {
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
    bool skipped = false;
    entries.reserve(list->size());
    for (const rt::Value& element : *list) {
        const rt::Map* map = element.ifMap();
        if (!map) {
            skipped = true;
            continue;
        }
        try {
            entries.append(reader(*map));
        } catch (const std::exception&) {
            skipped = true;
        }
    }
    if (skipped) onUnreadable(*raw);
    return entries;
}

// The main file of a queue as read for decoding. A file that exists but is no
// UTF-8 text reads as none with `unreadableFile` set (it is not a missing
// queue); every other failure of the store reaches the caller.
struct QueueFile {
    std::optional<QString> text;
    bool unreadableFile = false;
};
QCoro::Task<QueueFile> readQueueFile(FileWorkspaceStore& store, QString key);

// Where each item of a JSON list lies in its text: offset and size, white
// space around it excluded. For text that decodes as a list; none when the
// text is not one.
QList<std::pair<qsizetype, qsizetype>> listItemSpans(const QByteArray& utf8);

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
// that the save first writes it once under "<queue key>.unreadable".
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

    // When something is noted: forgets it, then writes it under
    // `queueKey` + ".unreadable". A failed write reaches the caller and the
    // text is not kept for another try.
    QCoro::Task<> preserve(FileWorkspaceStore& store, QString queueKey);

    static QString unreadableKey(const QString& queueKey) { return queueKey + QStringLiteral(".unreadable"); }

private:
    std::optional<QString> _pending;
    bool _unreadableFile = false;
};
