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
    std::unique_ptr<typename Kind::Outbox> start() {
        auto outbox = Kind::make(clock);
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
            EXPECT_EQ(runTask(outbox->sendKept()), 1);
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

}  // namespace

}  // namespace quorvel_app::offline
