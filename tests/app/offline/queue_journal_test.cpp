#include "app/offline/queue_journal.h"

#include "app/offline/queue_decoding.h"
#include "app/offline/sale_outbox.h"
#include "tests/app/offline/queue_test_files.h"

#include <QElapsedTimer>

#include <functional>
#include <optional>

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

QStringList suspects(const queue_journal::Parsed& parsed) {
    QStringList out;
    for (const queue_journal::Suspect& suspect : parsed.suspects) out.append(QString::fromUtf8(suspect.text));
    return out;
}

// What one damaged or cut file reads as, in either form.
struct ParseCase {
    const char* what;
    std::function<QByteArray(const QByteArray& sound, qsizetype lastAt)> make;
    QList<QByteArray> payloads;
    bool damaged;
    int lost;
};

// What a flipped bit costs, told apart from the end of an append a crash cut
// short: damage is read around, counted and reported, and the lines of a
// damaged stretch are offered as suspects (what still reads may be kept for
// review); a cut end is dropped without a word, and the next append goes
// where it began. The checked form also tells any change of a frame line
// from a cut end; the earlier form only where the record it then announces
// would end where no page does.
TEST(QueueJournal, DamageIsToldApartFromAnAppendCutShort) {
    const QByteArray room(64 * 1024, '\0');  // what an append leaves after it
    const QList<QByteArray> all{entry("s1"), entry("s2"), entry("s3")};
    const QList<QByteArray> firstTwo{entry("s1"), entry("s2")};
    const auto flip = [](qsizetype offset) {
        return [offset](const QByteArray& sound, qsizetype lastAt) { return flipped(sound, lastAt + offset); };
    };
    const auto zero = [](qsizetype offset) {
        return [offset](QByteArray sound, qsizetype lastAt) {
            sound[lastAt + offset] = '\0';
            return sound;
        };
    };
    const qsizetype frameLine = 29;  // of the checked form; the earlier one's is 20
    const QList<ParseCase> cases{
        {"sound", [](const QByteArray& sound, qsizetype) { return sound; }, all, false, 0},
        {"sound, with room after it", [&](const QByteArray& sound, qsizetype) { return sound + room; }, all, false, 0},
        {"a bit of the last entry", flip(frameLine + 3), firstTwo, true, 1},
        {"a bit of the last entry, room after it",
         [&](const QByteArray& sound, qsizetype lastAt) { return flipped(sound, lastAt + frameLine + 3) + room; },
         firstTwo, true, 1},
        // Whole, with a byte that became zero (a space, say): written whole
        // and changed later, never the end of an append.
        {"a zero byte in the last entry", zero(frameLine + 3), firstTwo, true, 1},
        {"a zero byte in the last entry, room after it",
         [&](const QByteArray& sound, qsizetype lastAt) { return zero(frameLine + 3)(sound, lastAt) + room; }, firstTwo,
         true, 1},
        {"a zero byte in the last frame line", zero(10), firstTwo, true, 1},
        {"the last entry's size", flip(9), firstTwo, true, 1},
        // A size grown into the room: the record would end where no page does.
        {"the last entry's size, room after it",
         [&](const QByteArray& sound, qsizetype lastAt) { return flipped(sound, lastAt + 3) + room; }, firstTwo, true,
         1},
        {"the last entry's kind", flip(0), firstTwo, true, 1},
        {"the last entry's check", flip(14), firstTwo, true, 1},
        {"the last entry's closing newline",
         [](const QByteArray& sound, qsizetype) { return flipped(sound, sound.size() - 1); }, firstTwo, true, 1},
        {"a bit of the middle entry",
         [](const QByteArray& sound, qsizetype) {
             return flipped(sound, sound.indexOf(R"("saleId":"s2")") + 3);
         },
         {entry("s1"), entry("s3")}, true, 1},
        {"a bit of the header", [](const QByteArray& sound, qsizetype) { return flipped(sound, 3); }, all, true, 0},
        {"the header's newline", [](const QByteArray& sound, qsizetype) { return flipped(sound, 15); }, all, true, 0},
        {"the header and the first entry",
         [](const QByteArray& sound, qsizetype) {
             return flipped(flipped(sound, 3), sound.indexOf(R"("saleId":"s1")") + 3);
         },
         {entry("s2"), entry("s3")}, true, 1},
        // Cut short by a crash.
        {"the last entry cut in half",
         [](const QByteArray& sound, qsizetype lastAt) { return sound.left(lastAt + (sound.size() - lastAt) / 2); },
         firstTwo, false, 0},
        {"a cut frame line", [](const QByteArray& sound, qsizetype lastAt) { return sound.left(lastAt + 10); },
         firstTwo, false, 0},
        {"no closing newline", [](const QByteArray& sound, qsizetype) { return sound.chopped(1); }, firstTwo, false, 0},
        {"nothing of it written into the room",
         [&](const QByteArray& sound, qsizetype lastAt) { return sound.left(lastAt) + room; }, firstTwo, false, 0},
        // Zeros that begin or end where no page does: no crash leaves them.
        {"its last 8 bytes zeroed",
         [&](const QByteArray& sound, qsizetype) { return sound.chopped(8) + room; }, firstTwo, true, 1},
        {"the first 20 bytes of its frame line zeroed",
         [&](const QByteArray& sound, qsizetype lastAt) {
             QByteArray cut = sound;
             for (qsizetype i = lastAt; i < lastAt + 20; ++i) cut[i] = '\0';
             return cut + room;
         },
         firstTwo, true, 1},
    };
    for (const queue_journal::FrameForm form : {queue_journal::FrameForm::checked, queue_journal::FrameForm::sized}) {
        const bool checked = form == queue_journal::FrameForm::checked;
        const QByteArray last = queue_journal::frame(RecordKind::put, entry("s3"), form);
        const QByteArray sound = queue_journal::header(form) + queue_journal::frame(RecordKind::put, entry("s1"), form) +
                                 queue_journal::frame(RecordKind::put, entry("s2"), form) + last;
        const qsizetype lastAt = sound.size() - last.size();
        for (const ParseCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (checked ? "" : " (earlier form)"));
            // Offsets into a frame line above are those of the checked form;
            // both forms share the first 20 bytes.
            if (!checked && QByteArray(c.what).contains("a bit of the last entry")) continue;
            const queue_journal::Parsed parsed = queue_journal::parse(c.make(sound, lastAt));
            EXPECT_TRUE(parsed.framed);
            EXPECT_EQ(parsed.form, form);
            const bool damaged = c.damaged;
            const int lost = c.lost;
            QStringList expected;
            for (const QByteArray& payload : c.payloads) expected.append(QString::fromUtf8(payload));
            EXPECT_EQ(payloads(parsed), expected);
            EXPECT_EQ(parsed.damaged, damaged);
            EXPECT_EQ(parsed.lostRecords, lost);
            // A damaged stretch offers its lines; a cut end offers nothing.
            EXPECT_EQ(parsed.suspects.isEmpty(), lost == 0) << suspects(parsed).join(" | ").toStdString();
            // A cut end is where the next append goes.
            if (!damaged) {
                EXPECT_EQ(parsed.validSize, c.payloads.size() == 3 ? sound.size() : lastAt);
            }
        }
    }

    // The damaged size leaves the entry itself whole: it is the suspect.
    const QByteArray last = queue_journal::frame(RecordKind::put, entry("s3"));
    const QByteArray file = queue_journal::header() + queue_journal::frame(RecordKind::put, entry("s1")) + last;
    const queue_journal::Parsed parsed = queue_journal::parse(flipped(file, file.size() - last.size() + 9) + room);
    EXPECT_EQ(suspects(parsed), QStringList{QString::fromUtf8(entry("s3"))});
    EXPECT_EQ(parsed.suspects.first().before, 1);

    // The list form of earlier builds is no framed file.
    EXPECT_FALSE(queue_journal::parse(R"([{"saleId":"s1"}])").framed);
    EXPECT_FALSE(queue_journal::parse("P 00000000 00000000\n").framed);
}

// An append that never completed is its bytes but for whole pages that
// never reached the disk: zeros from a page boundary (or from where it
// began) to a page boundary, or to the end of the file, which may also end
// on a page boundary before the append does. Any such loss of a record of
// several pages is a cut, dropped without a word, and the next append goes
// where it began; the same zeros one byte off a boundary are damage.
TEST(QueueJournal, AnAppendThatNeverCompletedLostWholePages) {
    constexpr qsizetype kPage = 4096;
    const QByteArray room(64 * 1024, '\0');
    // The last record begins inside the first page and spans four more.
    const QByteArray first = queue_journal::frame(RecordKind::put, entry("s1"));
    const QByteArray big = queue_journal::frame(
        RecordKind::put, QByteArray(R"({"saleId":"s2","note":")") + QByteArray(4 * kPage, 'n') + R"("})");
    const QByteArray records = queue_journal::header() + first + big;
    const qsizetype bigAt = records.size() - big.size();
    const qsizetype end = records.size();
    ASSERT_GT(end, 4 * kPage);
    ASSERT_NE(bigAt % kPage, 0);
    // The pages the record touches, each clipped to it.
    QList<std::pair<qsizetype, qsizetype>> pages;
    for (qsizetype from = bigAt; from < end; from = (from / kPage + 1) * kPage)
        pages.append({from, std::min(end, (from / kPage + 1) * kPage)});
    ASSERT_EQ(pages.size(), 5);

    const auto zeroed = [](QByteArray bytes, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) bytes[i] = '\0';
        return bytes;
    };
    struct Case {
        QString what;
        QByteArray file;
        bool cut;
    };
    QList<Case> cases;
    // Every choice of unwritten pages, with the room after them or the file
    // ending after its last page written.
    for (int lost = 1; lost < (1 << pages.size()); ++lost) {
        QByteArray file = records;
        QString what = QStringLiteral("pages");
        for (qsizetype page = 0; page < pages.size(); ++page) {
            if (!(lost & (1 << page))) continue;
            file = zeroed(file, pages[page].first, pages[page].second);
            what += QStringLiteral(" %1").arg(page);
        }
        cases.append({what + QStringLiteral(" unwritten"), file + room, true});
        cases.append({what + QStringLiteral(" unwritten, the file ending after the last written"), recordsOf(file), true});
    }
    // The file ending on each page boundary inside the record.
    for (qsizetype page = 1; page < pages.size(); ++page)
        cases.append({QStringLiteral("the file ending before page %1").arg(page), records.left(pages[page].first), true});
    // The same zeros one byte off a boundary: no lost page leaves them.
    const auto [secondFrom, secondTo] = pages[2];
    cases.append({"a page's zeros one byte late", zeroed(records, secondFrom + 1, secondTo) + room, false});
    cases.append({"a page's zeros one byte short", zeroed(records, secondFrom, secondTo - 1) + room, false});
    cases.append({"a page's zeros one byte long", zeroed(records, secondFrom - 1, secondTo) + room, false});
    cases.append({"the last page's zeros from one byte late",
                  zeroed(records, pages.last().first + 1, end) + room, false});
    cases.append({"zeros from inside the first page to the end", zeroed(records, bigAt + 1, end) + room, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        const queue_journal::Parsed parsed = queue_journal::parse(c.file);
        EXPECT_EQ(payloads(parsed), QStringList{QString::fromUtf8(entry("s1"))});
        EXPECT_EQ(parsed.damaged, !c.cut);
        EXPECT_EQ(parsed.lostRecords, c.cut ? 0 : 1);
        if (c.cut) {
            EXPECT_EQ(parsed.validSize, bigAt);
        }
    }
}

// Any one bit flipped anywhere in a sound file of the checked form, or in
// the room after it, leaves every record read or is told as damage: no flip
// passes for the end of an append a crash cut short, which would drop an
// acknowledged record without a word and have the next append written over
// it. The entries hold a space and an "@", which one flipped bit makes zero.
TEST(QueueJournal, NoFlippedBitPassesForACut) {
    const QList<QByteArray> entries{R"({"saleId":"s1","note":"a b@c"})", R"({"saleId":"s2","note":"d e@f"})",
                                    R"({"saleId":"s3","note":"g h@i"})"};
    QByteArray sound = queue_journal::header();
    for (const QByteArray& entry : entries) sound += queue_journal::frame(RecordKind::put, entry);
    QStringList all;
    for (const QByteArray& entry : entries) all.append(QString::fromUtf8(entry));
    for (const QByteArray& file : {sound, sound + QByteArray(64, '\0')}) {
        for (qsizetype at = 0; at < file.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray changed = file;
                changed[at] = char(changed.at(at) ^ (1 << bit));
                const queue_journal::Parsed parsed = queue_journal::parse(changed);
                if (parsed.damaged) {
                    EXPECT_EQ(parsed.records.size() + parsed.lostRecords, entries.size()) << "byte " << at << ", bit " << bit;
                    continue;
                }
                EXPECT_EQ(payloads(parsed).join(" | "), all.join(" | "))
                    << "byte " << at << " of " << file.size() << ", bit " << bit;
            }
        }
    }
}

// However a file is made (many tiny records, removals, frame lines that
// claim more than there is or all the rest of the file), reading it takes
// time in proportion to its size, in either form.
TEST(QueueJournal, ACraftedFileOfAMegabyteReadsWellUnderASecond) {
    for (const queue_journal::FrameForm form : {queue_journal::FrameForm::checked, queue_journal::FrameForm::sized}) {
        const QByteArray file = craftedQueueFile(1024 * 1024, form);
        const std::function<LocalSaleSubmission(const rt::Map&)> reader = &LocalSaleSubmission::fromMap;
        const std::function<QString(const LocalSaleSubmission&)> idOf = [](const LocalSaleSubmission& e) {
            return e.saleId;
        };
        QElapsedTimer timer;
        timer.start();
        const queue_decoding::ReadQueue<LocalSaleSubmission> read =
            queue_decoding::readQueue(std::optional(file), reader, idOf);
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
}

}  // namespace

}  // namespace quorvel_app::offline
