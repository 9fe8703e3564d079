#pragma once

#include <QByteArray>
#include <QList>

// The framed form of a queue file: a header line, then records appended one
// after another, each with its size and a CRC-32 of its bytes, so that an
// append writes and syncs its own bytes only, and a record that a crash cut
// off (or left as zeros) is known and dropped on reading.
//
//   quorvel-queue 2\n
//   P <size> <crc32> <line crc32>\n<JSON object of an entry>\n   the entry, in place of one with its id, else at the end
//   D <size> <crc32> <line crc32>\n<JSON list of entry ids>\n    those entries leave the queue
//
// The frame line carries a CRC-32 of what comes before it on the line, so a
// changed size is told from the end of an append a crash cut short. Files of
// the earlier framed form ("quorvel-queue 1", frame lines without their own
// check) and of the list form before it are read as they were; queues write
// the checked form, and the workspace cache's journal the earlier one.
namespace quorvel_app::offline::queue_journal {

enum class RecordKind { put, drop };

// sized: frame lines of kind, size and CRC; checked: the same with a CRC of the line itself.
enum class FrameForm { sized, checked };

// The bytes a record of the checked form takes beyond its payload: its frame
// line and closing newline.
inline constexpr qsizetype kRecordOverhead = 30;

struct Record {
    RecordKind kind = RecordKind::put;
    QByteArray payload;
};

// A line of a damaged stretch that may be an entry's payload: the JSON text
// from its first "{" or "[" to the end of its line. Its own check failed, or
// it has none left: it is at most a candidate for review.
struct Suspect {
    QByteArray text;
    qsizetype before = 0;  // the number of sound records that precede it
};

struct Parsed {
    // The bytes are of this form: the header line, or sound records behind a
    // damaged one.
    bool framed = false;
    FrameForm form = FrameForm::checked;
    QList<Record> records;
    // The lines of damaged stretches that may hold entries, in file order.
    QList<Suspect> suspects;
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

// Whether the bytes begin with the header line of either framed form.
bool isJournal(const QByteArray& bytes);
// The records of the bytes, in time linear in their size whatever they hold.
// A file that does not begin with a header line is read record by record
// when any sound record is found in it (framed). The end of an append that
// never completed is left out and is not damage: its bytes as written but
// for whole pages that never reached the disk (zeros from a page boundary,
// or from where the append began, to a page boundary or the end of the
// file), up to where the file ends. Any other zero in a record is damage,
// wherever it falls, and so is a record whose frame line, size and closing
// newline are whole, with no unwritten page, but whose check fails, and a
// whole frame line whose own check fails.
Parsed parse(const QByteArray& bytes);

QByteArray header(FrameForm form = FrameForm::checked);
// One framed record.
QByteArray frame(RecordKind kind, const QByteArray& payload, FrameForm form = FrameForm::checked);
// The frame line of a record of `size` bytes whose CRC-32 is `crc`.
QByteArray frameLine(RecordKind kind, quint32 size, quint32 crc, FrameForm form = FrameForm::checked);

}  // namespace quorvel_app::offline::queue_journal
