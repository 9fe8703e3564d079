#include "app/firebase/record_hash_cache.h"

#include "app/model/business_content_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorvel_app::firebase {
namespace {

using Records = RecordHashCache::Records;

// More marks than one block holds, so that lookups cross blocks.
constexpr quint64 kMarks = 2500;
constexpr quint64 kFirstMark = 1'000'000;

QString idOf(quint64 mark) { return QStringLiteral("id-%1").arg(mark); }
QString hashOf(quint64 mark) { return QStringLiteral("hash-%1").arg(mark); }

void noteAll(Records& records) {
    for (quint64 mark = kFirstMark; mark < kFirstMark + kMarks; ++mark) records.noteMarked(mark, idOf(mark), hashOf(mark));
}

// Every mark of `walk` is found with its own record, whatever order the walk
// takes; a mark never noted is not found.
void expectWalkFindsEach(Records& records, const std::vector<quint64>& walk, const char* name) {
    for (const quint64 mark : walk) {
        const Records::Marked* seen = records.marked(mark);
        ASSERT_NE(seen, nullptr) << name << ": mark " << mark;
        EXPECT_EQ(seen->childId, idOf(mark)) << name;
        EXPECT_EQ(seen->hash, hashOf(mark)) << name;
        EXPECT_EQ(records.marked(kFirstMark + kMarks + mark), nullptr) << name;
    }
}

TEST(RecordHashCacheMarksTest, AMarkIsFoundWithItsOwnRecordInAnyWalk) {
    Records records;
    noteAll(records);
    std::vector<quint64> inOrder;
    for (quint64 mark = kFirstMark; mark < kFirstMark + kMarks; ++mark) inOrder.push_back(mark);
    std::vector<quint64> reversed(inOrder.rbegin(), inOrder.rend());
    // A list with one record replaced, one removed and two swapped.
    std::vector<quint64> edited = inOrder;
    edited.erase(edited.begin() + 1500);
    std::swap(edited[10], edited[2000]);
    std::vector<quint64> everyThird;
    for (size_t i = 0; i < inOrder.size(); i += 3) everyThird.push_back(inOrder[i]);

    const struct {
        const char* name;
        const std::vector<quint64>& walk;
    } walks[] = {{"in order", inOrder}, {"reversed", reversed}, {"edited", edited}, {"every third", everyThird},
                 {"in order again", inOrder}};
    for (const auto& walk : walks) expectWalkFindsEach(records, walk.walk, walk.name);
    EXPECT_EQ(records.markCount(), qsizetype(kMarks));
}

TEST(RecordHashCacheMarksTest, KeptMarksKeepTheirRecordsAndTheRestAreForgotten) {
    Records records;
    noteAll(records);
    // What a save learnt about a record stays with its mark.
    records.marked(kFirstMark + 7)->knownAt = 3;
    records.marked(kFirstMark + 2401)->knownAt = 4;
    // Noting a mark again replaces its record and what was known of it.
    records.marked(kFirstMark + 9)->knownAt = 5;
    records.noteMarked(kFirstMark + 9, QStringLiteral("other"), QStringLiteral("other hash"));

    // The list now holds every second mark, backwards, one of them twice.
    std::vector<quint64> live;
    for (quint64 mark = kFirstMark + kMarks - 1; mark >= kFirstMark + 1; mark -= 2) live.push_back(mark);
    live.push_back(kFirstMark + 7);
    records.keepMarks(live);

    EXPECT_EQ(records.markCount(), qsizetype(kMarks / 2));
    EXPECT_EQ(records.marked(kFirstMark), nullptr);
    EXPECT_EQ(records.marked(kFirstMark + 2), nullptr);
    ASSERT_NE(records.marked(kFirstMark + 7), nullptr);
    EXPECT_EQ(records.marked(kFirstMark + 7)->knownAt, 3u);
    EXPECT_EQ(records.marked(kFirstMark + 2401)->knownAt, 4u);
    EXPECT_EQ(records.marked(kFirstMark + 2399)->knownAt, 0u);
    const Records::Marked* replaced = records.marked(kFirstMark + 9);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->childId, QStringLiteral("other"));
    EXPECT_EQ(replaced->knownAt, 0u);

    std::vector<quint64> kept(live.begin(), live.end() - 1);
    std::erase(kept, kFirstMark + 9);
    expectWalkFindsEach(records, kept, "kept, in the list's order");
    std::reverse(kept.begin(), kept.end());
    expectWalkFindsEach(records, kept, "kept, reversed");

    // Marks noted after a compaction are found beside the kept ones.
    records.noteMarked(kFirstMark, idOf(kFirstMark), hashOf(kFirstMark));
    expectWalkFindsEach(records, {kFirstMark, kFirstMark + 1, kFirstMark + 3}, "noted after");
}

// A list hashed away from the cache's owner gives each record its own
// content's hash, whatever the cache held for its id: a product edited since
// it was last hashed must not keep the old hash, or the next save would hold
// it as already in the cloud.
TEST(RecordHashCacheListTest, AListHashedApartGivesEachRecordItsOwnContentsHash) {
    using firestore_business_repository::normalizedBusinessContentHash;
    const rt::Map before{{QStringLiteral("id"), QStringLiteral("p1")}, {QStringLiteral("price"), 100}};
    const rt::Map edited{{QStringLiteral("id"), QStringLiteral("p1")}, {QStringLiteral("price"), 120}};
    const rt::Map kept{{QStringLiteral("id"), QStringLiteral("p2")}, {QStringLiteral("price"), 50}};
    const rt::Map added{{QStringLiteral("id"), QStringLiteral("p3")}, {QStringLiteral("price"), 7}};
    Records records;
    records.hashOf(QStringLiteral("p1"), before);
    records.hashOf(QStringLiteral("p2"), kept);

    const Records::Entries known = records.entries();
    Records::Entries fresh;
    const struct {
        const char* name;
        QString childId;
        const rt::Map& record;
    } cases[] = {{"edited since", QStringLiteral("p1"), edited},
                 {"unchanged", QStringLiteral("p2"), kept},
                 {"never hashed", QStringLiteral("p3"), added}};
    for (const auto& c : cases)
        EXPECT_EQ(Records::hashInto(fresh, known, c.childId, c.record), normalizedBusinessContentHash(c.record))
            << c.name;
    EXPECT_NE(normalizedBusinessContentHash(edited), normalizedBusinessContentHash(before));

    records.takeEntries(std::move(fresh));
    EXPECT_EQ(records.size(), 3);
    EXPECT_EQ(records.hashOf(QStringLiteral("p1"), edited), normalizedBusinessContentHash(edited));
    EXPECT_EQ(records.hashOf(QStringLiteral("p1"), before), normalizedBusinessContentHash(before));
}

}  // namespace
}  // namespace quorvel_app::firebase
