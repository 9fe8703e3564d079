#include "tests/app/offline/queue_kinds.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace quorvel_app::offline {

using testing_support::runTask;
using namespace queue_test_files;

namespace {

// One change to the bytes of a queue file, at the record of one entry.
struct Damage {
    const char* what;
    const char* at;  // the entry whose record it changes ("" for none)
    std::function<void(QByteArray& file, qsizetype frameAt, qsizetype payloadAt)> apply;
    enum class Outcome { sound, keptForReview, lost } outcome;
};

void flip(QByteArray& file, qsizetype at) { file[at] = char(file.at(at) ^ 0x04); }

const QList<Damage>& damages() {
    using Outcome = Damage::Outcome;
    static const QList<Damage> table{
        {"a byte of the last entry that leaves it readable", "E3",
         [](QByteArray& f, qsizetype, qsizetype p) { f[f.indexOf("abcdef", p) + 2] = 'x'; }, Outcome::keptForReview},
        {"a byte of the last entry that leaves it unreadable", "E3",
         [](QByteArray& f, qsizetype, qsizetype p) { f[f.indexOf("abcdef", p) + 6] = 'x'; }, Outcome::lost},
        // A byte of a text that became one JSON cannot hold reads as U+FFFD.
        {"a byte of the last entry that became zero", "E3",
         [](QByteArray& f, qsizetype, qsizetype p) { f[f.indexOf("abcdef", p) + 2] = '\0'; }, Outcome::keptForReview},
        {"a byte of the middle entry that broke its UTF-8", "E2",
         [](QByteArray& f, qsizetype, qsizetype p) { f[f.indexOf("abcdef", p) + 2] = char(0xE3); },
         Outcome::keptForReview},
        {"the last entry's size", "E3", [](QByteArray& f, qsizetype a, qsizetype) { flip(f, a + 3); },
         Outcome::keptForReview},
        {"the last entry's kind", "E3", [](QByteArray& f, qsizetype a, qsizetype) { flip(f, a); },
         Outcome::keptForReview},
        {"the last entry's check", "E3", [](QByteArray& f, qsizetype a, qsizetype) { flip(f, a + 14); },
         Outcome::keptForReview},
        {"the last frame line's own check", "E3", [](QByteArray& f, qsizetype a, qsizetype) { flip(f, a + 24); },
         Outcome::keptForReview},
        {"a byte of the middle entry that leaves it readable", "E2",
         [](QByteArray& f, qsizetype, qsizetype p) { f[f.indexOf("abcdef", p) + 2] = 'x'; }, Outcome::keptForReview},
        {"a byte of the middle entry that leaves it unreadable", "E2",
         [](QByteArray& f, qsizetype, qsizetype p) { f[f.indexOf("abcdef", p) + 6] = 'x'; }, Outcome::lost},
        {"the middle entry's size", "E2", [](QByteArray& f, qsizetype a, qsizetype) { flip(f, a + 9); },
         Outcome::keptForReview},
        {"the header line", "", [](QByteArray& f, qsizetype, qsizetype) { flip(f, 3); }, Outcome::sound},
    };
    return table;
}

// Where the record of the entry `id` begins, and its payload.
std::pair<qsizetype, qsizetype> recordOf(const QByteArray& file, const QString& id) {
    const qsizetype value = file.indexOf(QByteArray("\"") + id.toUtf8() + "\"");
    const qsizetype payloadAt = file.lastIndexOf('\n', value) + 1;
    return {payloadAt - (queue_journal::kRecordOverhead - 1), payloadAt};
}

template <typename Kind>
class QueueDamageTest : public ::testing::Test {
protected:
    testing_support::FakeClock clock{queue_kinds::kQueuedAt.microsecondsSinceEpoch()};

    // A start of the program: an outbox of the user, its queue read.
    std::unique_ptr<typename Kind::Outbox> start(
        FileWorkspaceStore store = workspace_store_native::openWorkspaceStore()) {
        auto outbox = Kind::make(clock, std::move(store));
        outbox->setUserId(QStringLiteral("u1"));
        runTask(outbox->load());
        return outbox;
    }
};

using Kinds = ::testing::Types<queue_kinds::Sales, queue_kinds::StockChanges, queue_kinds::RecordChanges>;
TYPED_TEST_SUITE(QueueDamageTest, Kinds);

// Every entry the queue acknowledged stays on the books after any one
// damaged byte, or leaves with a notice that lasts until it is read: an
// entry whose record still reads stays, kept for review; one that does not
// is counted in the notice, which tells where the copy of the file is.
TYPED_TEST(QueueDamageTest, NoAcknowledgedEntryLeavesTheBooksWithoutALastingNotice) {
    using Kind = TypeParam;
    using Outcome = Damage::Outcome;
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.what);
        testing_support::TempEnvironment env;
        QString key;
        {
            auto outbox = this->start();
            for (const char* id : {"E1", "E2", "E3"}) runTask(outbox->enqueue(Kind::entry(id, "u1")));
            key = outbox->storageKey();
        }
        QByteArray file = *contents(mainFile(key));
        const auto [frameAt, payloadAt] = recordOf(file, damage.at);
        damage.apply(file, frameAt, payloadAt);
        put(mainFile(key), file);

        auto outbox = this->start();
        QHash<QString, bool> kept;  // id -> kept for review
        for (const auto& entry : runTask(outbox->entries())) kept.insert(Kind::id(entry), entry.keptForReview);
        const QList<QueueDamageNotice> notices = outbox->damageNotices();
        const int lost = notices.isEmpty() ? 0 : notices.first().lost;
        for (const char* id : {"E1", "E2", "E3"}) {
            SCOPED_TRACE(id);
            const bool damaged = QByteArray(id) == damage.at;
            if (!damaged || damage.outcome == Outcome::sound) {
                EXPECT_EQ(kept.value(id, true), false);  // there, as it was
            } else if (damage.outcome == Outcome::keptForReview) {
                EXPECT_EQ(kept.value(id, false), true);
                EXPECT_EQ(outbox->counts().keptIds.size(), 1);
                EXPECT_EQ(outbox->counts().refused, 1);
            } else {
                EXPECT_FALSE(kept.contains(id));
                EXPECT_EQ(lost, 1);
            }
        }
        if (damage.outcome == Outcome::sound) {
            EXPECT_TRUE(notices.isEmpty());  // nothing lost, nothing to tell
            continue;
        }
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().keptForReview, damage.outcome == Outcome::keptForReview ? 1 : 0);
        EXPECT_EQ(notices.first().keptAt, keptCopy(key));
        EXPECT_EQ(contents(notices.first().keptAt), file);
        // The kept entry by its id in the queue's counts.
        QList<QueueDamageNotice::Kept> named;
        for (const auto& entry : runTask(outbox->entries()))
            if (Kind::id(entry) == damage.at && entry.keptForReview) named.append({tallyOf(entry).id});
        EXPECT_EQ(notices.first().kept, named);

        // Across starts, until it is read.
        outbox.reset();
        outbox = this->start();
        EXPECT_EQ(outbox->damageNotices(), notices);
        EXPECT_EQ(int(runTask(outbox->entries()).size()), kept.size());
        if (damage.outcome == Outcome::keptForReview) {
            // Sent once checked: the notice says so from then on.
            EXPECT_EQ(runTask(outbox->sendKept(keptAsRead(runTask(outbox->entries()), Kind::queueId))), 1);
            outbox.reset();
            outbox = this->start();
            ASSERT_EQ(outbox->damageNotices().size(), 1);
            ASSERT_EQ(outbox->damageNotices().first().kept.size(), 1);
            EXPECT_TRUE(outbox->damageNotices().first().kept.first().sent);
        }
        runTask(outbox->acknowledgeDamage());
        EXPECT_TRUE(outbox->damageNotices().isEmpty());
        outbox.reset();
        EXPECT_TRUE(this->start()->damageNotices().isEmpty());
    }
}

// Each byte of the last record, set to zero in turn after the queue
// acknowledged it: the record is whole (frame line, size, closing newline),
// so whatever the zero hit is damage, never the end of an append cut short.
// Its entry stays kept for review, or is counted lost in a lasting notice,
// and the next entry goes after it. A zero in its frame line or on its
// closing newline leaves its text whole: it is kept.
TYPED_TEST(QueueDamageTest, AZeroAnywhereInTheLastRecordIsDamageNeverACut) {
    using Kind = TypeParam;
    QByteArray sound;
    QString key;
    {
        testing_support::TempEnvironment env;
        auto outbox = this->start();
        for (const char* id : {"E1", "E2", "E3"}) runTask(outbox->enqueue(Kind::entry(id, "u1")));
        key = outbox->storageKey();
        sound = *contents(mainFile(key));
    }
    const auto [frameAt, payloadAt] = recordOf(sound, "E3");
    const qsizetype end = recordsOf(sound).size();
    ASSERT_GT(sound.size(), end);  // the room an append leaves
    // Read and written hundreds of times: without waiting for the disk.
    const FileWorkspaceStore files(std::make_shared<UnsyncedFiles>());
    int kept = 0;
    for (qsizetype at = frameAt; at < end; ++at) {
        SCOPED_TRACE(testing::Message() << "byte " << at - frameAt << " of " << end - frameAt);
        testing_support::TempEnvironment env;
        QByteArray file = sound;
        file[at] = '\0';
        put(mainFile(key), file);

        auto outbox = this->start(files);
        QStringList sound;
        QStringList review;
        for (const auto& entry : runTask(outbox->entries()))
            (entry.keptForReview ? review : sound).append(Kind::id(entry));
        const QList<QueueDamageNotice> notices = outbox->damageNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(sound, (QStringList{"E1", "E2"}));
        EXPECT_EQ(review.size() + notices.first().lost, 1) << review.join(", ").toStdString();
        EXPECT_EQ(contents(keptCopy(key)), file);
        const bool textWhole = at < payloadAt || at == end - 1;
        if (textWhole) {
            EXPECT_EQ(review, QStringList{"E3"});
        }
        kept += int(review.size());
        // Not written over: the next entry goes after it.
        if (textWhole && at % 7 == 0) {
            runTask(outbox->enqueue(Kind::entry("E4", "u1")));
            outbox.reset();
            QStringList after;
            for (const auto& entry : runTask(this->start(files)->entries())) after.append(Kind::id(entry));
            EXPECT_EQ(after, (QStringList{"E1", "E2", "E3", "E4"}));
        }
    }
    // Most zeros fall in a text and leave the entry readable.
    EXPECT_GT(kept, (end - frameAt) / 2);
}

// An append of a record of several pages that never completed: the power
// went before its sync returned, and some of its pages never reached the
// disk (the zeros of the room stay there), or the file ends before it does.
// Whichever pages are lost, the entry was never acknowledged: it is dropped
// without a word, nothing is kept aside, and the next entry is written where
// it began.
TYPED_TEST(QueueDamageTest, AnAppendWhosePagesNeverReachedTheDiskIsDroppedQuietly) {
    using Kind = TypeParam;
    constexpr qsizetype kPage = 4096;
    QByteArray written;
    QString key;
    {
        testing_support::TempEnvironment env;
        auto outbox = this->start();
        for (const char* id : {"E1", "E2"}) runTask(outbox->enqueue(Kind::entry(id, "u1")));
        runTask(outbox->enqueue(Kind::entry("E3", "u1", QString(3 * kPage, u'n'))));
        key = outbox->storageKey();
        written = *contents(mainFile(key));
    }
    const qsizetype begin = written.lastIndexOf("\n", written.indexOf("\"E3\"")) + 1 - (queue_journal::kRecordOverhead - 1);
    const qsizetype end = recordsOf(written).size();
    QList<std::pair<qsizetype, qsizetype>> pages;  // each clipped to the record
    for (qsizetype from = begin; from < end; from = (from / kPage + 1) * kPage)
        pages.append({from, std::min(end, (from / kPage + 1) * kPage)});
    ASSERT_GE(pages.size(), 4);

    QList<std::pair<QString, QByteArray>> cases;
    for (int lost = 1; lost < (1 << pages.size()); ++lost) {
        QByteArray file = written;
        QString what = QStringLiteral("pages");
        for (qsizetype page = 0; page < pages.size(); ++page) {
            if (!(lost & (1 << page))) continue;
            for (qsizetype i = pages[page].first; i < pages[page].second; ++i) file[i] = '\0';
            what += QStringLiteral(" %1").arg(page);
        }
        cases.append({what + QStringLiteral(" unwritten"), file});
    }
    for (qsizetype page = 1; page < pages.size(); ++page)
        cases.append({QStringLiteral("the file ending before page %1").arg(page), written.left(pages[page].first)});

    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what.toStdString());
        testing_support::TempEnvironment env;
        put(mainFile(key), file);
        QList<QueueDamageNotice> told;
        auto outbox = Kind::make(this->clock);
        QObject::connect(&outbox->lossSignal(), &QueueLossSignal::damageFound,
                         [&](const QueueDamageNotice& notice) { told.append(notice); });
        outbox->setUserId(QStringLiteral("u1"));
        QStringList ids;
        for (const auto& entry : runTask(outbox->load())) ids.append(Kind::id(entry));
        EXPECT_EQ(ids, (QStringList{"E1", "E2"}));
        EXPECT_TRUE(told.isEmpty());
        EXPECT_TRUE(outbox->damageNotices().isEmpty());
        EXPECT_EQ(outbox->counts().keptIds.size(), 0);
        EXPECT_FALSE(QFile::exists(keptCopy(key)));

        runTask(outbox->enqueue(Kind::entry("E4", "u1")));
        EXPECT_EQ(contents(mainFile(key))->left(begin), written.left(begin));
        const QByteArray after = *contents(mainFile(key));
        EXPECT_FALSE(queue_journal::parse(after).damaged);
        outbox.reset();
        ids.clear();
        for (const auto& entry : runTask(this->start()->entries())) ids.append(Kind::id(entry));
        EXPECT_EQ(ids, (QStringList{"E1", "E2", "E4"}));
    }
}

}  // namespace

}  // namespace quorvel_app::offline
