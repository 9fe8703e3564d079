#include "app/offline/queue_journal.h"

#include "app/offline/queue_decoding.h"
#include "app/offline/sale_outbox.h"
#include "tests/app/offline/queue_test_files.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using namespace queue_test_files;
using queue_journal::RecordKind;

namespace {

QByteArray entry(const char* id) { return QByteArray(R"({"saleId":")") + id + R"("})"; }

QStringList payloads(const queue_journal::Parsed& parsed) {
    QStringList out;
    for (const queue_journal::Record& record : parsed.records) out.append(QString::fromUtf8(record.payload));
    return out;
}

QByteArray flipped(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes.at(at) ^ 0x04);
    return bytes;
}

struct ParseCase {
    const char* what;
    QByteArray bytes;
    QList<QByteArray> payloads;
    bool damaged;
    int lost;
};

// What a flipped bit costs, told apart from the end of an append a crash cut
// short: damage is read around, counted and reported; a cut end is dropped
// without a word, and the next append goes where it began.
TEST(QueueJournal, DamageIsToldApartFromAnAppendCutShort) {
    const QByteArray first = queue_journal::frame(RecordKind::put, entry("s1"));
    const QByteArray middle = queue_journal::frame(RecordKind::put, entry("s2"));
    const QByteArray last = queue_journal::frame(RecordKind::put, entry("s3"));
    const QByteArray head = queue_journal::header();
    const QByteArray sound = head + first + middle + last;
    const QByteArray room(64 * 1024, '\0');  // what an append leaves after it
    const qsizetype lastAt = sound.size() - last.size();
    const QList<QByteArray> all{entry("s1"), entry("s2"), entry("s3")};
    const QList<QByteArray> firstTwo{entry("s1"), entry("s2")};

    const QList<ParseCase> cases{
        {"sound", sound, all, false, 0},
        {"sound, with room after it", sound + room, all, false, 0},
        {"a bit of the last entry", flipped(sound, lastAt + 30), firstTwo, true, 1},
        {"a bit of the last entry, room after it", flipped(sound, lastAt + 30) + room, firstTwo, true, 1},
        {"the last entry's size", flipped(sound, lastAt + 9), firstTwo, true, 1},
        {"the last entry's kind", flipped(sound, lastAt), firstTwo, true, 1},
        {"the last entry's closing newline", flipped(sound, sound.size() - 1), firstTwo, true, 1},
        {"a bit of the middle entry", flipped(sound, head.size() + first.size() + 30), {entry("s1"), entry("s3")},
         true, 1},
        {"a bit of the header", flipped(sound, 3), all, true, 0},
        {"the header's newline", flipped(sound, head.size() - 1), all, true, 0},
        {"the header and the first entry", flipped(flipped(sound, 3), head.size() + 30), {entry("s2"), entry("s3")},
         true, 1},
        // Cut short by a crash.
        {"the last entry cut in half", sound.left(lastAt + last.size() / 2), firstTwo, false, 0},
        {"a cut frame line", sound.left(lastAt + 10), firstTwo, false, 0},
        {"no closing newline", sound.chopped(1), firstTwo, false, 0},
        {"half written into the room", sound.left(lastAt + last.size() / 2) + room, firstTwo, false, 0},
        {"a zeroed frame line", sound.left(lastAt) + QByteArray(20, '\0') + last.mid(20) + room, firstTwo, false, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const queue_journal::Parsed parsed = queue_journal::parse(c.bytes);
        EXPECT_TRUE(parsed.framed);
        QStringList expected;
        for (const QByteArray& payload : c.payloads) expected.append(QString::fromUtf8(payload));
        EXPECT_EQ(payloads(parsed), expected);
        EXPECT_EQ(parsed.damaged, c.damaged);
        EXPECT_EQ(parsed.lostRecords, c.lost);
        // A cut end is where the next append goes.
        if (!c.damaged) {
            EXPECT_EQ(parsed.validSize, c.payloads.size() == 3 ? sound.size() : lastAt);
        }
    }

    // The list form of earlier builds is no framed file.
    EXPECT_FALSE(queue_journal::parse(R"([{"saleId":"s1"}])").framed);
    EXPECT_FALSE(queue_journal::parse("P 00000000 00000000\n").framed);
}

// However a file is made (many tiny records, removals, frame lines that
// claim more than there is or all the rest of the file), reading it takes
// time in proportion to its size.
TEST(QueueJournal, ACraftedFileOfAMegabyteReadsWellUnderASecond) {
    const QByteArray file = craftedQueueFile(1024 * 1024);
    const std::function<LocalSaleSubmission(const rt::Map&)> reader = &LocalSaleSubmission::fromMap;
    const std::function<QString(const LocalSaleSubmission&)> idOf = [](const LocalSaleSubmission& e) {
        return e.saleId;
    };
    QElapsedTimer timer;
    timer.start();
    const queue_decoding::ReadQueue<LocalSaleSubmission> read = queue_decoding::readQueue(std::optional(file), reader, idOf);
    const qint64 elapsed = timer.elapsed();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(elapsed, 10'000);  // instrumented, it runs many times slower; a quadratic read takes minutes
#else
    EXPECT_LT(elapsed, 1000);
#endif
    ASSERT_GT(read.entries.size(), 5000);
    EXPECT_EQ(read.entries.first().saleId, "s0");
    EXPECT_EQ(read.entries.last().saleId, QStringLiteral("s%1").arg(read.entries.size() - 1));
    EXPECT_TRUE(read.unreadableFile);
}

}  // namespace

}  // namespace quorvel_app::offline
