#pragma once

#include <QByteArray>
#include <QList>

// The framed form of a queue file: a header line, then records appended one
// after another, each with its size and a CRC-32 of its bytes, so that an
// append writes and syncs its own bytes only, and a record that a crash cut
// off (or left as zeros) is known and dropped on reading.
//
//   quorvel-queue 1\n
//   P <size> <crc32>\n<JSON object of an entry>\n     the entry, in place of one with its id, else at the end
//   D <size> <crc32>\n<JSON list of entry ids>\n      those entries leave the queue
//
// Earlier builds wrote the queue as one JSON list; readers take both forms and
// every whole write writes this one.
namespace quorvel_app::offline::queue_journal {

enum class RecordKind { put, drop };

// The bytes a record takes beyond its payload: its frame line and closing newline.
inline constexpr qsizetype kRecordOverhead = 21;

struct Record {
    RecordKind kind = RecordKind::put;
    QByteArray payload;
};

struct Parsed {
    // The bytes are of this form: the header line, or sound records behind a
    // damaged one.
    bool framed = false;
    QList<Record> records;
    // The bytes up to the end of the last whole record: where the next append goes.
    qsizetype validSize = 0;
    // Bytes that no crash leaves: a damaged header line, a bad record with
    // sound records after it, or a last record of full length whose check
    // fails. The sound records around it are read.
    bool damaged = false;
    // The entry records the damage cost, as far as they can be told apart:
    // each frame line of an entry in a damaged stretch, else one for the stretch.
    int lostRecords = 0;
};

// Whether the bytes begin with the header line of this form.
bool isJournal(const QByteArray& bytes);
// The records of the bytes, in time linear in their size whatever they hold.
// A file that does not begin with the header line is read record by record
// when any sound record is found in it (framed). The end of an append a
// crash cut short (fewer bytes than its frame line announces, a cut or zeroed
// frame line, or zeros where its bytes should be) is left out and is not damage.
Parsed parse(const QByteArray& bytes);

QByteArray header();
// One framed record.
QByteArray frame(RecordKind kind, const QByteArray& payload);

}  // namespace quorvel_app::offline::queue_journal
