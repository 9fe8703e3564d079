/*
 * Exercises an offline login cache against a temporary folder, a clock that the tests set and a
 * seeded random source. Two tests check key derivation and byte comparison alone; the others go
 * through a fixture that saves a login, then reads or rewrites its stored JSON behind the cache's
 * back. They keep apart two results: whether a record opens, which depends on password and expiry,
 * and whether it is vouched for, which depends on a seal made with a key kept in the same store. A
 * login has to be saved before its record can be read, altered or put back.
 */
#include "app/offline/offline_auth_cache.h"

#include "platform/runtime/base64.h"
#include "platform/runtime/json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using testing_support::runTask;

namespace {

// The clock and the dates count in microseconds, so a day is 86,400 × 1,000,000. Ninety of them
// make 7,776,000,000,000, which needs 64 bits.
constexpr qint64 kDayMicros = 86'400'000'000LL;

// Pins the derivation to another implementation's result. A change of round count, output length
// or text encoding would alter the digest, and hashes already stored would stop matching their
// passwords.
TEST(OfflineAuthKeyDerivation, MatchesAReferencePbkdf2HmacSha256) {
    // python3: hashlib.pbkdf2_hmac("sha256", "correct horse ✓".encode(), bytes(range(16)), 120000, 32)
    QByteArray salt;
    // Appending byte by byte keeps the leading zero byte, which a conversion from a C string would
    // take as the end.
    for (char i = 0; i < 16; ++i) salt.append(i);
    EXPECT_EQ(offline_auth_cache::derivePasswordKey(QString::fromUtf8("correct horse \xE2\x9C\x93"), salt).toHex(),
              QByteArray("9d698f6f3a186ff29e9b6acbf4d433c9518f74b51a68e764be76958d3200ba5b"));
}

TEST(OfflineAuthKeyDerivation, ComparisonNeedsSameLengthAndEveryByte) {
    EXPECT_TRUE(offline_auth_cache::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(offline_auth_cache::constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(offline_auth_cache::constantTimeEquals("xbc", "abc"));
    // The shorter value is a prefix of the longer, so comparing only the bytes they share would
    // wrongly report a match.
    EXPECT_FALSE(offline_auth_cache::constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(offline_auth_cache::constantTimeEquals("", "a"));
}

// Members are built in the order declared: the environment comes before the store, whose files lie
// under its data folder, and the cache comes after the store, clock and random source handed to
// it.
class OfflineAuthCacheTest : public ::testing::Test {
protected:
    testing_support::TempEnvironment env;
    // This is 2023-11-14T22:13:20.123456Z. The last three digits are not zero, so cutting a date
    // to milliseconds would show.
    testing_support::FakeClock clock{1'700'000'000'123'456};
    rt::SeededRandom random{7};
    FileWorkspaceStore store;
    OfflineAuthCache cache{store, clock, random};
    const rt::Map access{{"userId", "u1"}, {"ownerId", "o1"}, {"permissions", rt::List{"help"}}, {"active", true}};

    void save(const QString& email, const QString& password) {
        runTask(cache.save(access, email, password, QStringLiteral("u1")));
    }
    std::optional<OfflineLoginRecord> verify(const QString& email, const QString& password) {
        return runTask(cache.verify(email, password));
    }
    // Reads the stored JSON without the cache's checks. The result of the read is dereferenced at
    // once, so a record must already exist for this address.
    rt::Map storedRecord(const QString& email) {
        return rt::json::decodeText(*runTask(store.read(OfflineAuthCache::recordKey(email)))).asMap();
    }
    // Replaces the record without sealing it, so a test decides exactly what the cache finds.
    void storeRecord(const QString& email, const rt::Map& record) {
        runTask(store.write(OfflineAuthCache::recordKey(email), rt::json::encodeText(record)));
    }
};

TEST_F(OfflineAuthCacheTest, StoresASaltedHashNeverThePassword) {
    save(QStringLiteral("Ama@Example.com"), QStringLiteral("s3cret pass"));
    // The key is spelled out instead of taken from recordKey, so a change to its form, which would
    // leave existing records unfound, fails here.
    const QString file = store.fileFor(QStringLiteral("offline_auth:ama@example.com"));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("s3cret"));
    // Owner-only, as the folders the store made for it (an offline guess needs the hash).
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    // Masking out the owner's bits leaves those of group and others, and none may remain.
    EXPECT_EQ(QFileInfo(file).permissions() & ~owner, QFileDevice::Permissions());
    // Climbs from the record's folder up to the data folder, which is itself not checked. The file
    // must lie below that folder, or the climb would never meet its end condition.
    for (QDir folder = QFileInfo(file).dir(); folder.absolutePath() != QDir(env.appDataDir()).absolutePath();
         folder.cdUp())
        EXPECT_EQ(QFileInfo(folder.absolutePath()).permissions() & ~owner, QFileDevice::Permissions())
            << folder.absolutePath().toStdString();

    // The terminal's sealing key sits beside it, as private.
    const QString keyFile = store.fileFor(OfflineAuthCache::kSealKeyName);
    // A missing file reports no permissions, which would pass the next check, so its existence is
    // settled first.
    ASSERT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(QFileInfo(keyFile).permissions() & ~owner, QFileDevice::Permissions());

    const rt::Map record = storedRecord(QStringLiteral("ama@example.com"));
    // Lists are compared, so the order of the fields counts, and an additional field fails the
    // test too.
    EXPECT_EQ(record.keys(), (QStringList{"version", "userId", "access", "createdAt", "expiresAt", "iterations",
                                          "salt", "passwordHash", "seal"}));
    EXPECT_EQ(record.value("version"), rt::Value(2));
    EXPECT_EQ(record.value("iterations"), rt::Value(120000));
    EXPECT_EQ(record.value("access"), rt::Value(access));
    EXPECT_EQ(record.value("createdAt"), rt::Value("2023-11-14T22:13:20.123456Z"));
    // Ninety days on: 16 left in November, 31 in December, 31 in January and 12 in February.
    EXPECT_EQ(record.value("expiresAt"), rt::Value("2024-02-12T22:13:20.123456Z"));
    EXPECT_EQ(record.value("salt").asText().size(), 24);  // 16 bytes, padded base64url
    // 32 bytes fill ten groups of three and leave two over, so eleven groups of four characters
    // are written.
    EXPECT_EQ(record.value("passwordHash").asText().size(), 44);  // 32 bytes

    const auto loaded = runTask(cache.load(QStringLiteral("ama@example.com")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->userId, "u1");
    EXPECT_EQ(loaded->access, access);
    EXPECT_EQ(loaded->passwordHash, offline_auth_cache::derivePasswordKey(QStringLiteral("s3cret pass"), loaded->salt));
    // No password was given to load, so vouching does not depend on one.
    EXPECT_TRUE(loaded->vouched);
}

TEST_F(OfflineAuthCacheTest, VerifiesTheExactPasswordUnderTheNormalisedAddress) {
    save(QStringLiteral("ama@example.com"), QStringLiteral("pass word"));
    EXPECT_TRUE(verify(QStringLiteral("  AMA@example.COM "), QStringLiteral("pass word")));
    // Only the address is trimmed and lower-cased; a space or a capital in the password counts.
    EXPECT_FALSE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pass word ")));
    EXPECT_FALSE(verify(QStringLiteral("ama@example.com"), QStringLiteral("Pass word")));
    EXPECT_FALSE(verify(QStringLiteral("kofi@example.com"), QStringLiteral("pass word")));

    // A second save replaces salt and hash; only the new password verifies.
    const rt::Map first = storedRecord(QStringLiteral("ama@example.com"));
    save(QStringLiteral("ama@example.com"), QStringLiteral("changed"));
    const rt::Map second = storedRecord(QStringLiteral("ama@example.com"));
    // The salt is drawn anew at each save, so it differs even for the same address in the same
    // cache.
    EXPECT_NE(first.value("salt"), second.value("salt"));
    EXPECT_TRUE(verify(QStringLiteral("ama@example.com"), QStringLiteral("changed")));
    EXPECT_FALSE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pass word")));
}

// The password still opens a record its own user edited, but the access in
// it is no longer the one the cloud vouched for: the seal's key is this
// terminal's, not one the user can derive from the password and seal again.
TEST_F(OfflineAuthCacheTest, AnEditedRecordIsNoLongerVouchedFor) {
    save(QStringLiteral("ama@example.com"), QStringLiteral("pw"));
    const rt::Map good = storedRecord(QStringLiteral("ama@example.com"));
    rt::Map owner = good.value("access").asMap();
    owner.insert("isOwner", true);
    // Raised to owner and sealed again with a key from the password, as the seal once was made.
    rt::Map resealed = good;
    resealed.insert("access", owner);
    const QByteArray salt = rt::base64::decodeUrl(good.value("salt").asText().toLatin1()).value();
    const QByteArray passwordKey = offline_auth_cache::derivePasswordKey(QStringLiteral("pw"), salt);
    const QByteArray content = rt::json::encodeText(rt::List{resealed.value("userId"), owner, resealed.value("createdAt"),
                                                             resealed.value("expiresAt")})
                                   .toUtf8();
    resealed.insert("seal", QString::fromLatin1(rt::base64::encodeUrl(offline_auth_cache::seal(passwordKey, content), true)));

    const std::pair<const char*, rt::Value> edits[] = {
        {"access", owner},
        {"expiresAt", "2099-01-01T00:00:00.000Z"},
        {"userId", "someone-else"},
        {"seal", nullptr},
    };
    // Every edit starts from the sound record, so each field is shown to matter by itself. A null
    // value here means the field is taken out, not stored as null.
    for (const auto& [key, value] : edits) {
        rt::Map edited = good;
        if (value.isNull()) edited.remove(QString::fromLatin1(key));
        else edited.insert(QString::fromLatin1(key), value);
        storeRecord(QStringLiteral("ama@example.com"), edited);
        const auto record = verify(QStringLiteral("ama@example.com"), QStringLiteral("pw"));
        // The record still opens because the edits leave salt and hash alone.
        ASSERT_TRUE(record) << key;
        EXPECT_FALSE(record->vouched) << key;
    }
    storeRecord(QStringLiteral("ama@example.com"), resealed);
    EXPECT_FALSE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pw"))->vouched);
    // Another password put into the record (its salt and hash): it opens with
    // that password, but the access in it is vouched for nobody who types it.
    rt::Map otherPassword = good;
    const QByteArray mySalt(OfflineAuthCache::kSaltLength, 'm');
    otherPassword.insert("salt", QString::fromLatin1(rt::base64::encodeUrl(mySalt, true)));
    otherPassword.insert("passwordHash", QString::fromLatin1(rt::base64::encodeUrl(
                                             offline_auth_cache::derivePasswordKey(QStringLiteral("mine"), mySalt), true)));
    storeRecord(QStringLiteral("ama@example.com"), otherPassword);
    const auto opened = verify(QStringLiteral("ama@example.com"), QStringLiteral("mine"));
    ASSERT_TRUE(opened);
    // Access, user, dates and seal are all still those of the sound record. Only salt and hash
    // changed, so the seal has to depend on them as well.
    EXPECT_FALSE(opened->vouched);

    // With the sound record back, vouching returns, so the refusals above came from the edits and
    // not from something the cache remembered.
    storeRecord(QStringLiteral("ama@example.com"), good);
    EXPECT_TRUE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pw"))->vouched);
    // A lost terminal key vouches for nothing sealed under it.
    runTask(store.write(OfflineAuthCache::kSealKeyName, QString()));
    // A second cache shares no state with the first, so its sealing key can come only from what
    // the store now holds. The record still opens, as the password check does not need that key.
    OfflineAuthCache restarted{store, clock, random};
    EXPECT_FALSE(runTask(restarted.verify(QStringLiteral("ama@example.com"), QStringLiteral("pw")))->vouched);
}

// Records of earlier builds (version 1) still open, unvouched; sealing their
// least access makes them of this build.
TEST_F(OfflineAuthCacheTest, ARecordOfAnEarlierBuildOpensAndIsSealedAgain) {
    save(QStringLiteral("ama@example.com"), QStringLiteral("pw"));
    rt::Map earlier = storedRecord(QStringLiteral("ama@example.com"));
    // Salt and hash stay as saved, so the password still fits; only the version and the sealing
    // fields are made to look older.
    earlier.insert("version", 1);
    earlier.remove("seal");
    earlier.insert("mac", "c2VhbGVkIGJ5IHRoZSBwYXNzd29yZA==");
    storeRecord(QStringLiteral("ama@example.com"), earlier);
    const auto opened = verify(QStringLiteral("ama@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->vouched);
    EXPECT_FALSE(verify(QStringLiteral("ama@example.com"), QStringLiteral("wrong")));

    const rt::Map least{{"userId", "u1"}, {"ownerId", "o1"}, {"permissions", rt::List{}}, {"active", true}};
    // No password is passed, yet the old one opens the record afterwards, so resealing has to keep
    // the salt and hash.
    runTask(cache.reseal(least, QStringLiteral("ama@example.com")));
    const auto resealed = verify(QStringLiteral("ama@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(resealed);
    EXPECT_TRUE(resealed->vouched);
    EXPECT_EQ(resealed->access, least);
    EXPECT_EQ(resealed->expiresAt, opened->expiresAt) << "sealing again never extends the 90 days";
    EXPECT_EQ(storedRecord(QStringLiteral("ama@example.com")).value("version"), rt::Value(2));
}

TEST_F(OfflineAuthCacheTest, ExpiresExactlyNinetyDaysAfterTheSave) {
    save(QStringLiteral("ama@example.com"), QStringLiteral("pw"));
    const qint64 savedAt = clock.epochMicros();

    // The last microsecond of the ninety days still counts; the limit itself, one microsecond
    // later, is already too late.
    clock.setNow(rt::DateTime::utc(savedAt + 90 * kDayMicros - 1));
    EXPECT_TRUE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pw")));

    clock.setNow(rt::DateTime::utc(savedAt + 90 * kDayMicros));
    EXPECT_FALSE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pw")));
    // The record stays on disk and still loads; it is only refused.
    const auto record = runTask(cache.load(QStringLiteral("ama@example.com")));
    // Expiry is applied by verify, not by load, so a caller of load has to ask isExpired itself.
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isExpired(clock));
}

TEST_F(OfflineAuthCacheTest, RecordsOfAnotherFormatOrDamagedReadAsAbsent) {
    save(QStringLiteral("ama@example.com"), QStringLiteral("pw"));
    const rt::Map good = storedRecord(QStringLiteral("ama@example.com"));
    // Each change spoils one field by value, type or encoding. Versions 1 and 2 are read, so 3
    // stands for an unknown format, and the text "120000" does not pass for the number.
    const std::pair<const char*, rt::Value> changes[] = {
        {"iterations", 100000},   {"iterations", "120000"},   {"version", 3},
        {"createdAt", "yesterday"}, {"expiresAt", nullptr},  {"access", rt::List{}},
        {"userId", 5},            {"salt", "not base64!"},    {"passwordHash", 12},
    };
    for (const auto& [key, value] : changes) {
        rt::Map changed = good;
        // Unlike the edits to a sealed record above, a null is stored here as the field's value.
        changed.insert(QString::fromLatin1(key), value);
        storeRecord(QStringLiteral("ama@example.com"), changed);
        EXPECT_FALSE(runTask(cache.load(QStringLiteral("ama@example.com")))) << key;
        EXPECT_FALSE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pw"))) << key;
    }
    // These are JSON cut off midway, valid JSON that is not an object, and no text at all.
    for (const QString& text : {QStringLiteral("{\"version\":1"), QStringLiteral("[]"), QStringLiteral("")}) {
        runTask(store.write(OfflineAuthCache::recordKey(QStringLiteral("ama@example.com")), text));
        EXPECT_FALSE(runTask(cache.load(QStringLiteral("ama@example.com")))) << text.toStdString();
    }
    // Not even UTF-8 text.
    QFile raw(store.fileFor(OfflineAuthCache::recordKey(QStringLiteral("ama@example.com"))));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Neither byte can occur in UTF-8, and the store's write takes a QString, so the file is
    // written directly.
    raw.write("\xff\xfe");
    // Closing flushes the buffered bytes; without it the load below could still see an empty file.
    raw.close();
    EXPECT_FALSE(runTask(cache.load(QStringLiteral("ama@example.com"))));

    // A whole-number double is the same number.
    rt::Map doubles = good;
    doubles.insert("iterations", 120000.0);
    storeRecord(QStringLiteral("ama@example.com"), doubles);
    EXPECT_TRUE(verify(QStringLiteral("ama@example.com"), QStringLiteral("pw")));
}

}  // namespace

}  // namespace quorvel_app::offline
