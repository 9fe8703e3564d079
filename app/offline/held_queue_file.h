#pragma once

#include "app/offline/queue_decoding.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cctype>
#include <optional>

namespace queue_decoding {

// A queue file as its outbox last read or wrote it: the entries, each one's
// index by id, the file's bytes and where each entry's text lies in them, so
// that no operation reads or decodes the file again and an append writes the
// new entry's text alone.
template <typename Entry>
struct HeldQueueFile {
    // Where an entry's JSON text lies in `file`; an empty span when not known.
    struct Span {
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    struct Append {
        qsizetype offset = 0;        // where the text now lies in the file
        qsizetype reusedBackup = 0;  // the backup's size before this write (0: unknown)
    };

    QString key;
    QList<Entry> entries;
    QHash<QString, qsizetype> positions;  // each entry's index by its id
    // The file exactly as read or written; null when it does not hold just
    // `entries` (damaged, duplicated or merged entries, or its backup stood
    // in), so the next save writes the whole list.
    QByteArray file;
    QList<Span> spans;
    // The size of the backup file when this outbox wrote it: the bytes of the
    // previous write, which were `file` before its last append. All but their
    // closing bracket begin `file` still.
    std::optional<qsizetype> backupSize;

    void addAt(const QString& id, Entry entry, Span span) {
        positions.insert(id, entries.size());
        entries.append(std::move(entry));
        spans.append(span);
    }

    // While a whole list is written into `file`: the entry's text as the next
    // element, copied from `previous` when the entry stands there unchanged,
    // else `encode(entry)` (which may throw before anything is written).
    template <typename Encode>
    Span appendElement(const HeldQueueFile* previous, const QString& id, const Entry& entry, Encode encode) {
        if (!entries.isEmpty()) file.append(',');
        const qsizetype offset = file.size();
        const Span* kept = nullptr;
        if (previous) {
            const auto found = previous->positions.constFind(id);
            if (found != previous->positions.constEnd() && previous->spans[*found].size > 0 &&
                previous->entries[*found] == entry)
                kept = &previous->spans[*found];
        }
        if (kept)
            file.append(previous->file.constData() + kept->offset, kept->size);
        else
            file.append(encode(entry));
        return {offset, file.size() - offset};
    }

    // The text of a file read whole that holds just `entries`, trailing blanks
    // dropped; with `findSpans`, where each entry's text lies in it, so a
    // rewrite copies the text instead of encoding the entry again.
    void holdReadText(const QString& text, bool findSpans) {
        QByteArray bytes = text.toUtf8();
        while (!bytes.isEmpty() && std::isspace(static_cast<unsigned char>(bytes.back()))) bytes.chop(1);
        if (!bytes.endsWith(']')) return;
        if (findSpans) {
            const QList<std::pair<qsizetype, qsizetype>> found = listItemSpans(bytes);
            if (found.size() == entries.size())
                for (qsizetype i = 0; i < found.size(); ++i) spans[i] = {found[i].first, found[i].second};
        }
        file = std::move(bytes);
    }

    // An entry's text appended to the held list: "[a,b]" becomes "[a,b,c]".
    // The backup holds the bytes before the last append, so the write need
    // only put the new end into it; `backupSize` becomes `file` before this.
    Append appendEntryText(const QByteArray& text) {
        Append appended;
        appended.reusedBackup = backupSize.value_or(0);
        backupSize = file.size();
        file.chop(1);  // the list's closing bracket
        if (!entries.isEmpty()) file.append(',');
        appended.offset = file.size();
        file.append(text);
        file.append(']');
        return appended;
    }
};

}  // namespace queue_decoding
