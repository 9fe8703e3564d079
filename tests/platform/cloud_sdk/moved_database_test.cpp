// The cloud's folder or database taken away under an open connection: a
// write is never confirmed into a file no other process reads, nothing is
// made anew in its place, and the database put back is used again.

#include "cloud_sdk_fixture.h"

#include "platform/cloud_sdk/storage.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

using namespace cloud_sdk_testing;

namespace {


// A whole copy of the database as it stands (its write-ahead log included).
void copyDatabase(const QString& from, const QString& to) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(from).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const QByteArray sql = "VACUUM INTO '" + QFile::encodeName(to) + "'";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class MovedDatabaseTest : public CloudTest {
public:
    QString folder() const { return environment.cloudDir(); }
    QString file() const { return folder() + QLatin1Char('/') + detail::databaseFileName(projectId, Firestore::kDefaultDatabaseId); }
    QString backup() const { return environment.root() + QStringLiteral("/backup.sqlite3"); }

    static void removeDatabaseFiles(const QString& file) {
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + QLatin1String(suffix));
    }

protected:
    // What a connection opened now finds in the sales.
    std::vector<QString> freshlyRead() {
        auto fresh = serviceConnection();
        return ids(value(fresh->collection(k("sales")).orderBy(FieldPath::documentId()).get()));
    }
};

struct Loss {
    const char* name;
    // Takes the database away from under the open connection, then puts it back.
    void (*takeAway)(MovedDatabaseTest&);
    void (*putBack)(MovedDatabaseTest&);

    friend void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.name; }
};

const Loss kLosses[] = {
    {"TheFolderMovedAwayAndBack",
     [](MovedDatabaseTest& t) { ASSERT_TRUE(QDir().rename(t.folder(), t.folder() + k(".away"))); },
     [](MovedDatabaseTest& t) { ASSERT_TRUE(QDir().rename(t.folder() + k(".away"), t.folder())); }},
    {"TheFolderDeletedAndRestoredFromACopy",
     [](MovedDatabaseTest& t) {
         copyDatabase(t.file(), t.backup());
         ASSERT_TRUE(QDir(t.folder()).removeRecursively());
     },
     [](MovedDatabaseTest& t) {
         ASSERT_TRUE(QDir().mkpath(t.folder()));
         ASSERT_TRUE(QFile::copy(t.backup(), t.file()));
     }},
    {"TheFileDeletedFromItsFolderAndRestored",
     [](MovedDatabaseTest& t) {
         copyDatabase(t.file(), t.backup());
         MovedDatabaseTest::removeDatabaseFiles(t.file());
     },
     [](MovedDatabaseTest& t) { ASSERT_TRUE(QFile::copy(t.backup(), t.file())); }},
};

class DatabaseTakenAway : public MovedDatabaseTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(DatabaseTakenAway, WritesFailWhileItIsGoneAndGoToTheOnePutBack) {
    auto sales = db->collection(k("sales"));
    ok(sales.document(k("s1")).set({{k("total"), I(10)}}));
    Recorder<QuerySnapshot> seen;
    ListenerRegistration listening = sales.orderBy(FieldPath::documentId()).addSnapshotListener(seen.callback());
    idle();

    GetParam().takeAway(*this);
    Future<void> lost = db->collection(k("sales")).document(k("s2")).set({{k("total"), I(20)}});
    EXPECT_EQ(failure(lost), ErrorCode::Unavailable) << lost.errorMessage().toStdString();
    EXPECT_EQ(finished(sales.document(k("s1")).get()).errorCode(), ErrorCode::Unavailable);
    idle();
    EXPECT_FALSE(QFile::exists(file())) << "a new database was made in place of the one taken away";

    GetParam().putBack(*this);
    ok(sales.document(k("s3")).set({{k("total"), I(30)}}));
    EXPECT_EQ(freshlyRead(), ids({"s1", "s3"}));
    idle();
    ASSERT_GE(seen.count(), 1u);
    EXPECT_EQ(seen.last().code, ErrorCode::Ok);
    EXPECT_EQ(ids(seen.last().snapshot), ids({"s1", "s3"}));
    listening.remove();
}

INSTANTIATE_TEST_SUITE_P(EachWay, DatabaseTakenAway, ::testing::ValuesIn(kLosses),
                         [](const ::testing::TestParamInfo<Loss>& info) { return info.param.name; });

// A copy put in place of the open database (a backup restored while the
// program runs) is the cloud from then on. Another connection writes to it
// first; the connection that still had the old file lets that file go and
// writes to the copy too, and leaves the other's write where it is (in the
// copy's write-ahead log). Every connection opened after reads both writes.
TEST_F(MovedDatabaseTest, ACopyPutInPlaceOfTheOpenDatabaseIsTheOneEveryConnectionWrites) {
    auto sales = db->collection(k("sales"));
    ok(sales.document(k("s1")).set({{k("total"), I(10)}}));
    copyDatabase(file(), backup());
    ok(sales.document(k("s2")).set({{k("total"), I(20)}}));  // not in the copy

    removeDatabaseFiles(file());
    ASSERT_TRUE(QFile::copy(backup(), file()));
    ok(serviceConnection()->collection(k("sales")).document(k("s3")).set({{k("total"), I(30)}}));
    ok(sales.document(k("s4")).set({{k("total"), I(40)}}));

    EXPECT_EQ(freshlyRead(), ids({"s1", "s3", "s4"}));
}

}  // namespace
