// How a list from elsewhere (the cloud's copy) is found to differ from the
// one shown, and taken: record by record where few records changed, whole
// where most are new or changed.
#include "app/model/record_changes.h"
#include "app/model/product.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace quorvel_app;

QList<Product> productsOf(const QStringList& codes) {
    QList<Product> products;
    for (const QString& code : codes) {
        Product product;
        product.productCode = code;
        product.name = code;
        products.append(product);
    }
    return products;
}

QStringList codesOf(const QList<Product>& products) {
    QStringList codes;
    for (const Product& product : products) codes.append(product.productCode);
    return codes;
}

// The list that `changes` make of `base`, each record they name taken from
// `now` where it stands: the list the journal rebuilds from its patch.
QStringList rebuilt(const QStringList& base, const ListChanges& changes, const QStringList& now) {
    QStringList middle;
    const QList<qsizetype> added = changes.insertedIndices();
    qsizetype entry = 0;
    for (qsizetype position = 0; position <= base.size(); ++position) {
        for (; entry < added.size() && changes.inserted.at(entry) == position; ++entry) middle << now.at(added.at(entry));
        if (position == base.size()) break;
        if (std::binary_search(changes.removed.cbegin(), changes.removed.cend(), position)) continue;
        middle << (changes.replaced.contains(position) ? now.at(changes.currentIndex(position)) : base.at(position));
    }
    return now.mid(0, changes.front) + middle + now.mid(now.size() - changes.back);
}

TEST(RecordChanges, ACopyIsTakenByRecordUnlessMostOfItIsNewOrChanged) {
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        bool whole;
        qsizetype prepended = 0;
        QList<qsizetype> removed = {};
    };
    const QList<Case> cases{
        {"the same records", {"A", "B", "C"}, {"A", "B", "C"}, false},
        {"one added in front", {"A", "B", "C"}, {"N", "A", "B", "C"}, false, 1},
        {"as many added as kept", {"A", "B"}, {"N", "M", "A", "B"}, false, 2},
        {"more added than kept", {"A"}, {"N", "M", "A"}, true},
        {"all new (a first download)", {}, {"N", "M", "O"}, true},
        {"one replaced", {"A", "B", "C"}, {"A", "X", "C"}, false},
        {"most replaced", {"A", "B", "C"}, {"X", "Y", "C"}, true},
        {"one gone from the back", {"A", "B", "C"}, {"A", "B"}, false, 0, {2}},
        {"one gone from the front (a record the cloud never took)", {"N", "A", "B", "C"}, {"A", "B", "C"}, false, 0, {0}},
        {"two gone apart, one replaced", {"A", "B", "C", "D", "E", "F", "G"}, {"A", "C", "X", "E", "G"}, false, 0, {1, 5}},
        {"two gone together", {"A", "B", "C", "D", "E", "F"}, {"A", "D", "E", "F"}, false, 0, {1, 2}},
        {"most gone", {"A", "B", "C"}, {"C"}, true},
        {"all gone", {"A", "B"}, {}, true},
        {"some gone and most of the rest replaced", {"A", "B", "C", "D", "E"}, {"X", "Y", "E"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Product> shown = productsOf(c.before);
        QList<Product> cloud = productsOf(c.after);
        const Product* cloudStorage = cloud.constData();
        const ListChanges found = record_changes::differences(shown, cloud);
        EXPECT_EQ(found.isEmpty(), c.before == c.after);
        EXPECT_EQ(found.whole, c.whole);
        if (!c.whole) {
            EXPECT_EQ(found.front, c.prepended);
            EXPECT_EQ(found.removed, c.removed);
            // What the journal writes of the changes rebuilds the copy.
            EXPECT_EQ(rebuilt(c.before, found, c.after), c.after);
        }
        ListChanges noted;
        record_changes::takeDifferences(shown, noted, found, cloud);
        EXPECT_EQ(codesOf(shown), c.after);
        for (qsizetype i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].name, c.after[i]);
        EXPECT_EQ(noted.whole, c.whole);
        // Taken whole, the copy's storage is the list's alone: the marks an
        // edit then writes into every record copy no record.
        if (c.whole && !shown.isEmpty()) {
            EXPECT_EQ(shown.constData(), cloudStorage);
        }
    }
}

// Records added, replaced and removed anywhere, one at a time as edits note
// them, and the notes of several edits merged: the notes always rebuild the
// list from the one they began with, through the positions of every record
// still there from it and where each added record now stands.
TEST(RecordChanges, NotesOfAdditionsRemovalsAndReplacementsAnywhereRebuildTheList) {
    std::mt19937 random(75);
    for (int round = 0; round < 300; ++round) {
        QStringList base;
        for (int i = 0; i < int(random() % 12); ++i) base << QStringLiteral("b%1").arg(i);
        QStringList now = base;
        ListChanges kept;
        int serial = 0;
        for (int edit = 0; edit < 4; ++edit) {
            const QStringList before = now;
            ListChanges noted;
            for (int step = 0; step < 1 + int(random() % 4); ++step) {
                const QString record = QStringLiteral("n%1").arg(++serial);
                const qsizetype size = now.size();
                switch (random() % 3) {
                    case 0: {
                        const qsizetype at = qsizetype(random() % (size + 1));
                        noted.noteInserted(at, size);
                        now.insert(at, record);
                        break;
                    }
                    case 1:
                        if (size == 0) break;
                        {
                            const qsizetype at = qsizetype(random() % size);
                            noted.noteRemoved(at, size);
                            now.removeAt(at);
                        }
                        break;
                    default:
                        if (size == 0) break;
                        {
                            const qsizetype at = qsizetype(random() % size);
                            noted.noteReplaced(at, size);
                            now[at] = record;
                        }
                }
            }
            SCOPED_TRACE(QStringLiteral("round %1, edit %2: %3 -> %4")
                             .arg(round)
                             .arg(edit)
                             .arg(before.join(','), now.join(','))
                             .toStdString());
            ASSERT_EQ(noted.sizeChange(), now.size() - before.size());
            ASSERT_EQ(rebuilt(before, noted, now), now);
            kept.merge(noted, before.size());
            ASSERT_EQ(kept.sizeChange(), now.size() - base.size());
            ASSERT_EQ(rebuilt(base, kept, now), now);
        }
    }
}

// A new copy of a sorted list (the cloud's catalogue, merged) is compared by
// key: a record put in the middle or moved elsewhere is one addition (and one
// removal), whatever its distance, and a record that is the same becomes the
// very one shown. The changes found rebuild the copy from the list shown.
TEST(RecordChanges, ACopyComparedByKeyNamesOnlyTheRecordsThatChanged) {
    struct Case {
        const char* name;
        QStringList before;  // codes; "=x" marks a record whose other fields differ
        QStringList after;
        bool whole = false;
        qsizetype changed = 0;  // records added, replaced and removed
    };
    const QList<Case> cases{
        {"the same records", {"A", "B", "C", "D"}, {"A", "B", "C", "D"}, false, 0},
        {"one put in the middle", {"A", "B", "C", "D", "E", "F"}, {"A", "B", "C", "N", "D", "E", "F"}, false, 1},
        {"one moved from the front to the back", {"A", "B", "C", "D", "E", "F"}, {"B", "C", "D", "E", "F", "A"}, false, 2},
        {"one moved and changed", {"A", "B", "C", "D", "E", "F"}, {"A", "C", "D", "=B", "E", "F"}, false, 2},
        {"one gone and one changed", {"A", "B", "C", "D", "E", "F"}, {"A", "C", "=D", "E", "F"}, false, 2},
        {"added at both ends and in the middle", {"A", "B", "C", "D", "E", "F"},
         {"M", "A", "B", "N", "C", "D", "E", "F", "O"}, false, 3},
        {"keys shared by several records", {"A", "X", "B", "X", "C"}, {"A", "X", "B", "C", "X"}, false, 2},
        {"most of it new", {"A", "B", "C"}, {"M", "N", "A", "O"}, true},
        {"a first download", {}, {"M", "N"}, true},
    };
    const auto productsOfMarked = [](const QStringList& codes) {
        QList<Product> products;
        for (const QString& code : codes) {
            Product product;
            product.productCode = code.startsWith('=') ? code.mid(1) : code;
            product.name = code;
            products.append(product);
        }
        return products;
    };
    const auto namesOf = [](const QList<Product>& products) {
        QStringList names;
        for (const Product& product : products) names << product.name;
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Product> shown = productsOfMarked(c.before);
        QList<Product> cloud = productsOfMarked(c.after);
        const ListChanges found =
            record_changes::alignByKey(shown, cloud, [](const Product& product) { return product.productCode; });
        EXPECT_EQ(found.whole, c.whole);
        EXPECT_EQ(namesOf(cloud), c.after);
        if (c.whole) continue;
        EXPECT_EQ(found.front + found.back + found.inserted.size() + found.replaced.size() + found.removed.size(),
                  c.changed);
        EXPECT_EQ(rebuilt(namesOf(shown), found, namesOf(cloud)), c.after);
        // The records that stay share the shown ones' storage.
        for (qsizetype position = 0; position < shown.size(); ++position) {
            if (found.replaced.contains(position) ||
                std::binary_search(found.removed.cbegin(), found.removed.cend(), position))
                continue;
            EXPECT_TRUE(cloud.at(found.currentIndex(position)).name.isSharedWith(shown.at(position).name));
        }
        QList<Product> taken = shown;
        ListChanges noted;
        record_changes::takeDifferences(taken, noted, found, cloud);
        EXPECT_EQ(namesOf(taken), c.after);
        EXPECT_EQ(rebuilt(namesOf(shown), noted, namesOf(taken)), c.after);
    }
}

}  // namespace
