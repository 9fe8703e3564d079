// Several processes of one machine on one cloud folder, as a shop runs them:
// terminals of the program and the quorvel-cloud tool, each a real process.

#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/auth/password_hash.h"
#include "tests/support/qt_printers.h"
#include "tests/system/terminal_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace system_testing {
namespace {

const QString kOwner = QStringLiteral("owner@shop.test");
const QString kCashier = QStringLiteral("cashier@shop.test");
const QString kPassword = QStringLiteral("Pa55-word-Zebra!");
const QString kShop = QStringLiteral("businesses/shop-1");

QString integrityOf(const QString& file) {
    sqlite3* db = nullptr;
    QString result = QStringLiteral("cannot open");
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

class SharedCloudFolderTest : public ::testing::Test {
protected:
    SharedCloudFolderTest() {
        machine.root = root.path();
        machine.cloudDir = QDir(root.path()).filePath(QStringLiteral("cloud"));
    }

    QString database() const { return QDir(machine.cloudDir).filePath(QStringLiteral("system-test.sqlite3")); }

    // A terminal signed in as the shop's owner (the first one creates the account and the shop).
    std::unique_ptr<TerminalProcess> ownerTerminal(int terminal, bool first = false) {
        auto process = std::make_unique<TerminalProcess>(machine, terminal);
        process->ask((first ? QStringLiteral("sign-up ") : QStringLiteral("sign-in ")) + kOwner + u' ' + kPassword);
        if (first) process->ask(QStringLiteral("business shop-1"));
        return process;
    }

    QString verificationCode() {
        const QString outbox = runCloudTool(machine, {QStringLiteral("outbox")});
        const auto match = QRegularExpression(QStringLiteral("code: (\\S+)")).match(outbox);
        EXPECT_TRUE(match.hasMatch()) << outbox.toStdString();
        return match.captured(1);
    }

    QTemporaryDir root;
    Machine machine;
};

// The README's first steps: the program is open, the tool verifies the
// address, lists users and runs the processing; a second terminal works too.
TEST_F(SharedCloudFolderTest, EveryWriteOfEveryProcessIsSeenByEveryOtherWhileTheToolRuns) {
    auto first = ownerTerminal(1, true);
    first->ask(QStringLiteral("verify-mail"));
    auto second = ownerTerminal(2);

    const QList<QStringList> toolRuns{{QStringLiteral("users")},
                                      {QStringLiteral("apply"), verificationCode()},
                                      {QStringLiteral("process"), QStringLiteral("--once")},
                                      {QStringLiteral("outbox")}};
    int round = 0;
    for (const QStringList& tool : toolRuns) {
        ++round;
        first->ask(QStringLiteral("write %1/products/first-%2 %2").arg(kShop).arg(round));
        runCloudTool(machine, tool);
        second->ask(QStringLiteral("write %1/products/second-%2 %2").arg(kShop).arg(round));
        runCloudTool(machine, {QStringLiteral("users")});
        // A new account while both terminals are open ("Add user").
        second->ask(QStringLiteral("sign-up cashier-%1@shop.test %2").arg(round).arg(kPassword));
        second->ask(QStringLiteral("sign-in %1 %2").arg(kOwner, kPassword));

        EXPECT_EQ(first->ask(QStringLiteral("read %1/products/second-%2").arg(kShop).arg(round)), QString::number(round));
        EXPECT_EQ(second->ask(QStringLiteral("read %1/products/first-%2").arg(kShop).arg(round)), QString::number(round));
        TerminalProcess third(machine, 3);
        third.ask(QStringLiteral("sign-in %1 %2").arg(kOwner, kPassword));
        EXPECT_EQ(third.ask(QStringLiteral("count %1/products").arg(kShop)), QString::number(2 * round));
        EXPECT_EQ(first->deletedCloudFiles(machine.cloudDir), QStringList()) << "after " << tool.join(u' ').toStdString();
        EXPECT_EQ(second->deletedCloudFiles(machine.cloudDir), QStringList()) << "after " << tool.join(u' ').toStdString();
    }
    EXPECT_TRUE(runCloudTool(machine, {QStringLiteral("users")}).contains(kOwner + QStringLiteral("  verified")));
    first.reset();
    second.reset();
    EXPECT_EQ(integrityOf(database()), QStringLiteral("ok"));
}

// Takes every document id a writer has acknowledged so far ("+<id>" lines);
// true once it has said it is done ("ok <count>").
bool takeAcknowledged(TerminalProcess& writer, QSet<QString>& ids, int& acknowledged,
                      std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    for (QString line = writer.nextLine(wait); !line.isEmpty(); line = writer.nextLine(std::chrono::milliseconds(0))) {
        if (!line.startsWith(u'+')) {
            EXPECT_TRUE(line.startsWith(u"ok ")) << line.toStdString();
            return true;
        }
        ids.insert(line.mid(1));
        ++acknowledged;
    }
    return false;
}

// Four terminals write at once while the tool opens and closes the database
// again and again; ids made in the same instant on two terminals never meet.
TEST_F(SharedCloudFolderTest, FourWritersAndTheToolLoseNothingAndWriteNothingTwice) {
    constexpr int kWriters = 4;
    constexpr int kEach = 1000;
    ownerTerminal(1, true).reset();
    std::vector<std::unique_ptr<TerminalProcess>> writers;
    for (int i = 0; i < kWriters; ++i) writers.push_back(ownerTerminal(10 + i));
    for (auto& writer : writers) writer->send(QStringLiteral("write-many %1/stockCounts %2").arg(kShop).arg(kEach));

    const QList<QStringList> toolRuns{{QStringLiteral("users")}, {QStringLiteral("process"), QStringLiteral("--once")}};
    QSet<QString> ids;
    int acknowledged = 0;
    std::vector<bool> done(kWriters, false);
    for (int run = 0; std::count(done.begin(), done.end(), true) < kWriters && !HasFailure(); ++run) {
        runCloudTool(machine, toolRuns[run % toolRuns.size()]);
        for (int i = 0; i < kWriters; ++i)
            if (!done[i]) done[i] = takeAcknowledged(*writers[i], ids, acknowledged);
    }
    EXPECT_EQ(acknowledged, kWriters * kEach);
    EXPECT_EQ(ids.size(), kWriters * kEach);
    EXPECT_EQ(writers.front()->ask(QStringLiteral("count %1/stockCounts").arg(kShop)), QString::number(kWriters * kEach));
    writers.clear();
    EXPECT_EQ(integrityOf(database()), QStringLiteral("ok"));
}

// Another program holding the database for a moment (the tool's processing,
// a checkpoint) makes a terminal wait, not fail.
TEST_F(SharedCloudFolderTest, ABriefHoldByAnotherProgramIsWaitedOutNotReported) {
    auto terminal = ownerTerminal(1, true);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(database()).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    terminal->send(QStringLiteral("write %1/products/held 1").arg(kShop));
    terminal->send(QStringLiteral("sign-up waiting@shop.test %1").arg(kPassword));
    EXPECT_EQ(terminal->nextLine(std::chrono::milliseconds(300)), QString()) << "the write did not wait for the lock";
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(terminal->nextLine(), QStringLiteral("ok"));
    EXPECT_TRUE(terminal->nextLine().startsWith(u"ok "));
    terminal->ask(QStringLiteral("sign-in %1 %2").arg(kOwner, kPassword));
    EXPECT_EQ(terminal->ask(QStringLiteral("read %1/products/held").arg(kShop)), QStringLiteral("1"));
}

TEST_F(SharedCloudFolderTest, EachTerminalRestartsAsThePersonWhoSignedInOnIt) {
    QString owner, cashier;
    {
        TerminalProcess ownerDesk(machine, 1);
        TerminalProcess cashierDesk(machine, 2);
        owner = ownerDesk.ask(QStringLiteral("sign-up %1 %2").arg(kOwner, kPassword));
        cashier = cashierDesk.ask(QStringLiteral("sign-up %1 %2").arg(kCashier, kPassword));
    }
    for (int restart = 0; restart < 2; ++restart) {
        EXPECT_EQ(TerminalProcess(machine, 1).ask(QStringLiteral("whoami")), owner);
        EXPECT_EQ(TerminalProcess(machine, 2).ask(QStringLiteral("whoami")), cashier);
    }
    TerminalProcess(machine, 2).ask(QStringLiteral("sign-out"));
    EXPECT_EQ(TerminalProcess(machine, 2).ask(QStringLiteral("whoami")), QStringLiteral("-"));
    EXPECT_EQ(TerminalProcess(machine, 1).ask(QStringLiteral("whoami")), owner);
    // A terminal that never signed in is nobody, whoever signed in elsewhere.
    EXPECT_EQ(TerminalProcess(machine, 3).ask(QStringLiteral("whoami")), QStringLiteral("-"));
}

// A writer killed in the middle of its commits takes nothing of the others'
// with it, nor any of its own that it saw committed.
TEST_F(SharedCloudFolderTest, AWriterKilledMidCommitLosesNothingAnotherProcessCommitted) {
    ownerTerminal(1, true).reset();
    QSet<QString> committed;
    int acknowledged = 0;
    for (int kill = 0; kill < 3; ++kill) {
        auto victim = ownerTerminal(10 + kill);
        auto survivor = ownerTerminal(20 + kill);
        victim->send(QStringLiteral("write-many %1/stockCounts 1000000").arg(kShop));
        survivor->send(QStringLiteral("write-many %1/stockCounts 200").arg(kShop));
        // Both write at once; the victim keeps writing (its output is drained) until it is killed.
        while (!takeAcknowledged(*survivor, committed, acknowledged, std::chrono::milliseconds(5)) && !HasFailure())
            takeAcknowledged(*victim, committed, acknowledged);
        const int before = acknowledged;
        while (acknowledged < before + 20 + 17 * kill && !HasFailure())
            takeAcknowledged(*victim, committed, acknowledged, std::chrono::milliseconds(5));
        victim->kill();
    }
    auto reader = ownerTerminal(30);
    for (const QString& id : committed)
        EXPECT_NE(reader->ask(QStringLiteral("read %1/stockCounts/%2").arg(kShop, id)), QStringLiteral("missing"))
            << id.toStdString();
    EXPECT_GE(reader->ask(QStringLiteral("count %1/stockCounts").arg(kShop)).toInt(), committed.size());
    reader.reset();
    EXPECT_EQ(integrityOf(database()), QStringLiteral("ok"));
}

// A whole copy of a cloud database as it stands, as a backup makes it.
void backUpDatabase(const QString& from, const QString& to) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(from).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const QByteArray sql = "VACUUM INTO '" + QFile::encodeName(to) + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The cloud folder taken away while a terminal runs, and put back: what the
// terminal writes meanwhile fails and is not confirmed, no folder is made
// in its place, and what it writes once the folder is back every other
// process reads.
TEST_F(SharedCloudFolderTest, AWriteWhileTheCloudFolderIsGoneFailsAndOneAfterItIsBackIsSeenByAll) {
    struct Way {
        const char* name;
        bool restoredFromACopy;
    };
    for (const Way way : {Way{"moved aside and back", false}, Way{"deleted and restored from a backup", true}}) {
        SCOPED_TRACE(way.name);
        const QString aside = machine.cloudDir + QStringLiteral(".aside");
        const QString backup = QDir(machine.root).filePath(QStringLiteral("backup.sqlite3"));
        auto till = ownerTerminal(1, !QFileInfo::exists(database()));
        till->ask(QStringLiteral("write %1/products/before 1").arg(kShop));

        if (way.restoredFromACopy) {
            backUpDatabase(database(), backup);
            ASSERT_TRUE(QDir(machine.cloudDir).removeRecursively());
        } else {
            ASSERT_TRUE(QDir().rename(machine.cloudDir, aside));
        }
        till->send(QStringLiteral("write %1/products/while 2").arg(kShop));
        const QString refused = till->nextLine();
        EXPECT_TRUE(refused.startsWith(QStringLiteral("error 14 "))) << refused.toStdString();
        EXPECT_FALSE(QFileInfo::exists(machine.cloudDir));

        if (way.restoredFromACopy) {
            ASSERT_TRUE(QDir().mkpath(machine.cloudDir));
            ASSERT_TRUE(QFile::rename(backup, database()));
        } else {
            ASSERT_TRUE(QDir().rename(aside, machine.cloudDir));
            EXPECT_EQ(till->deletedCloudFiles(machine.cloudDir), QStringList());
        }
        till->ask(QStringLiteral("write %1/products/after 3").arg(kShop));
        auto other = ownerTerminal(2);
        EXPECT_EQ(other->ask(QStringLiteral("read %1/products/before").arg(kShop)), QStringLiteral("1"));
        EXPECT_EQ(other->ask(QStringLiteral("read %1/products/while").arg(kShop)), QStringLiteral("missing"));
        EXPECT_EQ(other->ask(QStringLiteral("read %1/products/after").arg(kShop)), QStringLiteral("3"));
        other.reset();
        till.reset();
        EXPECT_EQ(integrityOf(database()), QStringLiteral("ok"));
    }
}

// The same account signed in at once from several terminals: every sign-in
// succeeds, and no process ever finds the account without its sign-in
// method. (The password is hashed with one round here, so sign-ins follow
// each other fast enough to meet; a reader beside them looks all the while.)
TEST_F(SharedCloudFolderTest, ConcurrentSignInsOfOneAccountAllSucceedAndKeepItsProvider) {
    constexpr int kTerminals = 6;
    constexpr int kSignInsEach = 150;
    const QString email = QStringLiteral("till@shop.test");
    const QString accountsFile = cloud_sdk::auth::AuthStore::projectFile(machine.cloudDir, QStringLiteral("system-test"));
    cloud_sdk::auth::StoredUser till;
    {
        QDir().mkpath(machine.cloudDir);
        cloud_sdk::auth::AuthStore accounts(accountsFile);
        rt::SecureRandom random;
        till.uid = QStringLiteral("till-uid");
        till.email = email;
        till.emailVerified = true;
        till.providers.push_back({QStringLiteral("password"), email});
        accounts.insertUser(till, cloud_sdk::auth::password_hash::hashPassword(kPassword, random, 1));
    }
    std::vector<std::unique_ptr<TerminalProcess>> terminals;
    for (int i = 0; i < kTerminals; ++i) terminals.push_back(std::make_unique<TerminalProcess>(machine, i + 1));
    for (auto& terminal : terminals)
        terminal->send(QStringLiteral("sign-in-many %1 %2 %3").arg(email, kPassword).arg(kSignInsEach));

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(accountsFile).constData(), &reader, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_stmt* providers = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT count(*) FROM auth_providers WHERE uid = 'till-uid'", -1, &providers,
                                 nullptr),
              SQLITE_OK);
    QStringList answers(kTerminals);
    int reads = 0;
    int readsWithoutProvider = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (answers.count(QString()) > 0 && std::chrono::steady_clock::now() < deadline) {
        if (sqlite3_step(providers) == SQLITE_ROW) {
            ++reads;
            if (sqlite3_column_int(providers, 0) != 1) ++readsWithoutProvider;
        }
        sqlite3_reset(providers);
        for (int i = 0; i < kTerminals; ++i)
            if (answers[i].isEmpty()) answers[i] = terminals[i]->nextLine(std::chrono::milliseconds(0));
    }
    sqlite3_finalize(providers);
    sqlite3_close(reader);
    for (const QString& answer : answers) EXPECT_EQ(answer, QStringLiteral("ok %1").arg(kSignInsEach));
    EXPECT_GT(reads, 0);
    EXPECT_EQ(readsWithoutProvider, 0) << "of " << reads << " reads";
    terminals.clear();

    cloud_sdk::auth::AuthStore accounts(accountsFile);
    const std::optional<cloud_sdk::auth::StoredUser> stored = accounts.userByEmail(email);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->providers, till.providers);
    EXPECT_TRUE(stored->emailVerified);
    EXPECT_EQ(integrityOf(database()), QStringLiteral("ok"));
}

}  // namespace
}  // namespace system_testing
