/*
 * Checks what is salvaged from a damaged offline queue and what the cashier is then told. Tables
 * of cases run stored text or framed bytes through a small reader that turns an entry's map into
 * its id, so the surviving ids, their order and the reported losses can be compared directly.
 * Further tables turn loss counts and kept entries into notice wording and into numbers shown
 * beside the queue's own counts. The backup test is instead one sequence on a shared object and
 * directory, where a step relies on the files and the pending note left by those before it.
 */
#include "app/offline/queue_decoding.h"

#include "app/model/map_reading.h"
#include "app/offline/queue_damage.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using testing_support::runTask;
using namespace queue_test_files;

namespace {

struct DecodeCase {
    std::optional<QString> raw;
    QStringList ids;
    // True when the damage callback must receive the whole raw text. Such a case needs a `raw`
    // value, because the check below dereferences it; the case without stored text therefore has
    // to stay false.
    bool unreadable;
};

TEST(QueueDecoding, KeepsEveryReadableEntryAndReportsDamageOnce) {
    // An entry without an id reads as empty text and keeps its place in the list, while an id of
    // the wrong kind costs only that element.
    const std::function<QString(const rt::Map&)> reader = [](const rt::Map& map) {
        return map_reading::text(map, QStringLiteral("id"));
    };
    const QList<DecodeCase> cases{
        {std::nullopt, {}, false},
        {"[]", {}, false},
        {R"([{"id":"a"},{"other":1},{"id":"b"}])", {"a", "", "b"}, false},
        {"not json", {}, true},
        {R"({"id":"a"})", {}, true},
        {"[{\"id\":\"a\"}", {}, true},  // cut off
        // A wrong kind inside an entry and an element that is no object are
        // skipped; the rest stays.
        {R"([{"id":"a"},{"id":5},7,null,{"id":"b"}])", {"a", "b"}, true},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.raw.value_or("<none>").toStdString());
        QStringList reported;
        // The callback collects rather than sets a flag, so a second report would show. The last
        // case has three bad elements, 5, 7 and null, and still expects one report.
        const QStringList ids = queue_decoding::decodeQueue<QString>(
            c.raw, reader, [&](const QString& raw) { reported.append(raw); });
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(reported, c.unreadable ? QStringList{*c.raw} : QStringList{});
    }
}

struct ReadCase {
    const char* what;
    QByteArray bytes;
    QStringList ids;
    // Covers both ways a read can ask for the damaged data to be put aside, as a whole file or as
    // text; the test does not pin down which one is used.
    bool keptAside;
    int lost;
    // Set when the file gives no list or records to count, so `lost` stays 0 although something
    // may be gone.
    bool uncounted;
};

// Frames the payloads as given, even text that is not JSON. The frames themselves stay sound, so
// these cases fail in decoding an entry and not in the journal's own check.
QByteArray framed(const QList<std::pair<queue_journal::RecordKind, QByteArray>>& records) {
    QByteArray file = queue_journal::header();
    for (const auto& [kind, payload] : records) file += queue_journal::frame(kind, payload);
    return file;
}

// The entries of a queue file in order, and what the cashier is told it cost.
TEST(QueueDecoding, ReadsEntriesInOrderAndCountsThoseThatDoNotRead) {
    using queue_journal::RecordKind;
    const std::function<QString(const rt::Map&)> reader = [](const rt::Map& map) {
        return map_reading::text(map, QStringLiteral("id"));
    };
    // An entry here is nothing but its id, so removals are matched against the entry itself.
    const std::function<QString(const QString&)> idOf = [](const QString& id) { return id; };
    // In the first case a and b are queued, the removal takes a and ignores the unknown x, then c
    // and a join the end: b, c, a. Removing c leaves b, a, so an entry queued again does not
    // regain its old place. In the second case the entry without an id counts as lost, which makes
    // 3, unlike in `decodeQueue` above. A removal that does not decode loses no entry, but the
    // file is still kept aside.
    const QList<ReadCase> cases{
        {"removed, then queued again at the end",
         framed({{RecordKind::put, R"({"id":"a"})"}, {RecordKind::put, R"({"id":"b"})"},
                 {RecordKind::drop, R"(["a","x"])"}, {RecordKind::put, R"({"id":"c"})"},
                 {RecordKind::put, R"({"id":"a"})"}, {RecordKind::drop, R"(["c"])"}}),
         {"b", "a"}, false, 0, false},
        {"entries that do not decode",
         framed({{RecordKind::put, R"({"id":"a"})"}, {RecordKind::put, R"({"id":5})"}, {RecordKind::put, "not json"},
                 {RecordKind::put, R"({"other":1})"}}),
         {"a"}, true, 3, false},
        {"a removal that does not decode", framed({{RecordKind::put, R"({"id":"a"})"}, {RecordKind::drop, "[1]"}}),
         {"a"}, true, 0, false},
        {"a list with elements that do not read", R"([{"id":"a"},{"id":5},"x"])", {"a"}, true, 2, false},
        {"no list", "not json", {}, true, 0, true},
        {"no text", "[\xff\xfe]", {}, true, 0, true},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const queue_decoding::ReadQueue<QString> read = queue_decoding::readQueue(std::optional(c.bytes), reader, idOf);
        EXPECT_EQ(QStringList(read.entries), c.ids);
        EXPECT_EQ(read.unreadableFile || read.unreadableText.has_value(), c.keptAside);
        EXPECT_EQ(read.lost, c.lost);
        EXPECT_EQ(read.lostUncounted, c.uncounted);
    }

}

// What the cashier is told of a damaged queue file, in a line and in full.
TEST(QueueDamage, TheNoticeSaysWhatWasLostWhatIsKeptWhereTheCopyIsAndWhatToDo) {
    const queue_damage::Noun& sales = queue_damage::kSales;
    struct Case {
        QueueDamageNotice notice;
        const char* summary;
    };
    // `lost` and `keptForReview` are separate counts, and a kept item lists its id, its receipt
    // and whether it was sent. With 3 kept and only A-2 sent, the text must split into 2 still
    // kept and 1 sent, each with its own receipts and the right singular or plural.
    const QList<Case> cases{
        {{.lost = 2}, "2 queued sales could not be read."},
        {{.lost = 1}, "1 queued sale could not be read."},
        {{.lostUncounted = true}, "Some queued sales could not be read."},
        {{.keptForReview = 1}, "1 queued sale was damaged and is kept for review."},
        {{.keptForReview = 3}, "3 queued sales were damaged and are kept for review."},
        {{.lost = 2, .keptForReview = 1}, "2 queued sales could not be read and 1 was kept for review."},
        // Kept entries by their receipts; those sent since, as sent.
        {{.keptForReview = 1, .kept = {{"TW-1", "A-250307-K7Q"}}},
         "1 queued sale was damaged and is kept for review (receipt A-250307-K7Q)."},
        {{.keptForReview = 2, .kept = {{"TW-1", "A-1", true}, {"TW-2", "A-2", true}}},
         "2 queued sales were damaged, kept for review and sent (receipts A-1, A-2)."},
        {{.keptForReview = 3, .kept = {{"TW-1", "A-1"}, {"TW-2", "A-2", true}, {"TW-3", "A-3"}}},
         "3 queued sales were damaged: 2 are kept for review (receipts A-1, A-3) and 1 was sent (receipt A-2)."},
        {{.lost = 1, .keptForReview = 1, .kept = {{"TW-1", "A-1", true}}},
         "1 queued sale could not be read and 1 was kept for review and sent (receipt A-1)."},
    };
    for (const Case& c : cases) EXPECT_EQ(queue_damage::summary(c.notice, sales), QString::fromUtf8(c.summary));

    const QueueDamageNotice both{.lost = 1, .keptForReview = 1, .keptAt = "/data/kept/sale-outbox-v1.u1.unreadable.json"};
    const QString full = queue_damage::details(both, sales);
    // The path is compared in the platform's own separators, as the cashier would see it.
    EXPECT_TRUE(full.startsWith("1 queued sale could not be read and 1 was kept for review. A copy of the damaged "
                                "queue file is kept at " + QDir::toNativeSeparators(both.keptAt) + "."))
        << full.toStdString();
    EXPECT_TRUE(full.contains("\"Send kept entries\" sends this device's own copy")) << full.toStdString();
    EXPECT_TRUE(full.contains("enter again any sale that is missing")) << full.toStdString();
    // With nothing lost there is no sale to enter again, so that advice must not appear.
    EXPECT_FALSE(queue_damage::details({.keptForReview = 1}, sales).contains("missing"));
    // Nothing is left to send once the kept sale went.
    EXPECT_FALSE(queue_damage::details({.keptForReview = 1, .kept = {{"TW-1", "A-1", true}}}, sales)
                     .contains("Send kept entries"));

    // Kept in their own small file; what does not read there tells nothing.
    const QList<QueueDamageNotice> notices{
        both, {.lostUncounted = true, .keptAt = "/x"}, {.keptForReview = 2, .kept = {{"TW-1", "A-1", true}, {"TW-2"}}}};
    // The round trip must preserve order, the sent flag, the uncounted flag and a kept item that
    // has an id but no receipt.
    EXPECT_EQ(queue_damage::decodeNotices(queue_damage::encodeNotices(notices)), notices);
    EXPECT_TRUE(queue_damage::decodeNotices(QByteArray("not json")).isEmpty());
    EXPECT_TRUE(queue_damage::decodeNotices(std::nullopt).isEmpty());
}

// Beside its queue's counts, a notice counts each entry it tells of once:
// a lost one, or a kept one that the counts no longer hold (sent and
// confirmed, say), until the notice is read.
TEST(QueueDamage, EachDamagedEntryCountsOnceBesideTheQueuesCounts) {
    struct Case {
        const char* what;
        QueueDamageNotice notice;
        // Ids the queue's own counts already include; a kept entry named here must not be added a
        // second time.
        QSet<QString> counted;
        int uncounted;
    };
    // A loss of unknown size adds 1. For one lost entry plus kept TW-1 and TW-2, with TW-2 already
    // counted, the result is 1 + 1 = 2. A kept entry without a name cannot be matched against the
    // counted ids, so it adds 1 even though TW-1 is there.
    const QList<Case> cases{
        {"lost", {.lost = 2}, {}, 2},
        {"lost, not counted", {.lostUncounted = true}, {}, 1},
        {"kept, still in the counts", {.keptForReview = 1, .kept = {{"TW-1"}}}, {"TW-1"}, 0},
        {"kept, gone from the counts", {.keptForReview = 1, .kept = {{"TW-1", "A-1", true}}}, {"TW-9"}, 1},
        {"lost and kept", {.lost = 1, .keptForReview = 2, .kept = {{"TW-1"}, {"TW-2"}}}, {"TW-2"}, 2},
        {"kept, of an earlier build (unnamed)", {.keptForReview = 1}, {"TW-1"}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(queue_damage::uncountedEntries({c.notice}, c.counted), c.uncounted) << c.what;
}

TEST(UnreadableQueueBackup, KeepsTheLastNotedTextOnceUnderTheQueueKey) {
    testing_support::TempEnvironment env;
    FileWorkspaceStore store;
    const QString key = QStringLiteral("sale-outbox-v1.u1");
    const QString kept = keptCopy(key);
    // Named so a person can find it: not the store's encoded names.
    EXPECT_TRUE(kept.endsWith("/kept/sale-outbox-v1.u1.unreadable.json")) << kept.toStdString();

    UnreadableQueueBackup backup;
    runTask(backup.preserve(store, key));  // nothing noted: nothing written
    EXPECT_FALSE(QFile::exists(kept));

    backup.note("first");
    backup.note("second");  // replaces
    EXPECT_TRUE(backup.hasPending());
    runTask(backup.preserve(store, key));
    EXPECT_EQ(contents(kept), QByteArray("second"));
    EXPECT_FALSE(backup.hasPending());

    // With the copy removed, a note that had survived the write would bring the file back at the
    // next call.
    QFile::remove(kept);
    runTask(backup.preserve(store, key));  // forgotten after the write
    EXPECT_FALSE(QFile::exists(kept));

    // A main file that is not even text is copied byte for byte.
    const QByteArray bytes("[\xff\xfe]");
    // The note that follows carries no bytes, so the copy has to come from this file. The first
    // copy's path is free again after the removal above.
    put(mainFile(key), bytes);
    backup.noteUnreadableFile();
    runTask(backup.preserve(store, key));
    EXPECT_EQ(contents(kept), bytes);

    // A copy kept is never written over: other bytes go beside it, the same
    // bytes again are the copy there is.
    backup.note("third");
    // The first path holds the main file's bytes, so the differing text must go to the second
    // path, and the call returns where it went.
    EXPECT_EQ(runTask(backup.keepNow(store, key)), keptCopy(key, 2));
    backup.noteUnreadableFile();
    // The main file has not changed since the first copy was made, so the existing path comes back
    // and no third copy is needed.
    EXPECT_EQ(runTask(backup.keepNow(store, key)), kept);
    EXPECT_EQ(runTask(backup.keepNow(store, key)), std::nullopt);  // nothing noted
    EXPECT_EQ(contents(kept), bytes);
    EXPECT_EQ(contents(keptCopy(key, 2)), QByteArray("third"));
}

TEST(QueueDecoding, ErrorTextsAndValueConversions) {
    EXPECT_EQ(queue_decoding::errorText(rt::CloudException("permission-denied", "No access.")),
              "[cloud_firestore/permission-denied] No access.");
    EXPECT_EQ(queue_decoding::errorText(std::make_exception_ptr(rt::StateError("Closed."))), "Closed.");
    // A thrown value that is no exception type carries no message, so a general text stands in.
    EXPECT_EQ(queue_decoding::errorText(std::make_exception_ptr(42)), "Unknown error");

    // Microseconds since the epoch, in local time. The expected text is in UTC, so the result does
    // not depend on the time zone of the machine running the test.
    const rt::DateTime local = rt::DateTime::local(1'741'338'902'123'000);
    // The timestamp's second part is in nanoseconds: 5'000'000 becomes .005 seconds. Dates are
    // replaced inside nested lists too, while the numbers beside them keep their kind.
    const rt::Value converted = queue_decoding::withDatesAsText(
        rt::Map{{"at", local}, {"list", rt::List{rt::Timestamp{1'741'338'902, 5'000'000}, 1, 2.0}}});
    EXPECT_EQ(converted, (rt::Value(rt::Map{{"at", "2025-03-07T09:15:02.123Z"},
                                            {"list", rt::List{"2025-03-07T09:15:02.005Z", 1, 2.0}}})));

    EXPECT_NO_THROW(queue_decoding::requirePlainJson(rt::Map{{"a", rt::List{1, "x", nullptr, true, 2.5}}}));
    // Infinity is a double, yet JSON has no number for it, so checking the kind alone would not be
    // enough.
    for (const rt::Value& bad : {rt::Value(local), rt::Value(rt::Timestamp{}), rt::Value(QByteArray("b")),
                                 rt::Value(std::numeric_limits<double>::infinity())}) {
        // The bad value sits in a map in a list in a map, so a check of only the outer levels
        // would miss it.
        EXPECT_THROW(queue_decoding::requirePlainJson(rt::Map{{"a", rt::List{rt::Map{{"b", bad}}}}}),
                     rt::FormatException)
            << bad.kindName();
    }
}

}  // namespace

}  // namespace quorvel_app::offline
