/*
 * Exercises FileWorkspaceStore against real files under a temporary environment: reading and
 * writing a key, repair after an interrupted write, import from older folders, recovery
 * candidates, appends, and damaged files. The fixture's helpers run the store's tasks to
 * completion, while put and contents go around the store, so its results are checked on disk
 * rather than through its own reading code. Failures are injected by ScriptedFiles, which wraps
 * the real file operations and throws at a chosen step. Stores in one test share nothing but the
 * storage folder, so what a failing store leaves behind can be inspected through a healthy one.
 */
#include "app/offline/workspace_store_native.h"

#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace quorvel_app::offline {

using testing_support::runTask;
using workspace_store_native::FileSystemException;
using workspace_store_native::RealFileOperations;

namespace {

// A missing or unopenable file gives the same empty result as an empty file, so tests that care
// about the difference also check QFileInfo::exists.
QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Creates the parent folders first, so a test can place a file in an old folder that does not
// exist yet. A failed ASSERT here leaves only this helper; the calling test carries on with the
// failure recorded.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Real files, with chosen steps made to fail.
class ScriptedFiles : public RealFileOperations {
public:
    // An unset hook is falsy and lets the step through. A hook that returns false can also be used
    // just to observe the calls.
    std::function<bool(const QString& from, const QString& to)> failRename;
    std::function<bool(const QString& path)> failWrite;

    void rename(const QString& from, const QString& to) override {
        // Thrown before the real rename, so both names are still as they were on disk.
        if (failRename && failRename(from, to)) throw FileSystemException(QStringLiteral("injected"), to);
        RealFileOperations::rename(from, to);
    }
    void writeDurably(const QString& path, const workspace_store_native::ByteSource& source) override {
        if (failWrite && failWrite(path)) {
            // Leave a partial file, as a full disk would.
            QByteArray bytes;
            // The source pushes its data in pieces to the sink it is given, so the pieces are
            // collected here to learn the total size before half of it is written.
            source([&](const char* data, qsizetype size) { bytes.append(data, size); });
            RealFileOperations::writeDurably(path, [&](const workspace_store_native::ByteSink& sink) {
                sink(bytes.constData(), bytes.size() / 2);
            });
            // The real write of the first half has already finished, so the caller sees an error
            // and a short file together: the 9 bytes of "not saved" leave 4.
            throw FileSystemException(QStringLiteral("injected"), path);
        }
        RealFileOperations::writeDurably(path, source);
    }
    std::function<bool(const QString& path)> failAppend;
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        // With "defg" and an expected size of 3, "de" is passed to the real append and then the
        // call throws. The caller never learns how much arrived.
        if (failAppend && failAppend(path)) {
            // Half of the new end written, as a full disk would leave it.
            RealFileOperations::appendDurably(path, expectedSize, bytes.left(bytes.size() / 2));
            throw FileSystemException(QStringLiteral("injected"), path);
        }
        return RealFileOperations::appendDurably(path, expectedSize, bytes);
    }
};

class FileStoreTest : public ::testing::Test {
protected:
    // Declared before the store, so it is set up before the store is opened and torn down after
    // the store is gone.
    testing_support::TempEnvironment env;
    FileWorkspaceStore store = workspace_store_native::openWorkspaceStore();

    QString storage() const { return env.appDataDir() + QStringLiteral("/Quorvel Apps/Quorvel POS/offline_workspaces"); }
    QString mainFile(const QString& key) const {
        return storage() + u'/' + FileWorkspaceStore::safeKey(key) + QStringLiteral(".json");
    }
    // The index follows the store's search order, which the tests below rely on. Any index other
    // than 0 or 1 gives the last folder.
    QString oldFolder(int index) const {
        const QString base = env.appDataDir();
        switch (index) {
            case 0: return base + QStringLiteral("/com.example/stallwick/offline_workspaces");
            case 1: return base + QStringLiteral("/stallwick/offline_workspaces");
            default: return base + QStringLiteral("/QuorvelPOS/offline_workspaces");
        }
    }
    QString backups() const { return env.appDataDir() + QStringLiteral("/Quorvel Apps/Quorvel POS/update_backups"); }
    // The ending is added after ".json", so ".bak" gives "<key>.json.bak", the same naming the
    // store uses beside its main file.
    QString oldFile(const QString& folder, const QString& key, const QString& ending = {}) const {
        return folder + u'/' + FileWorkspaceStore::safeKey(key) + QStringLiteral(".json") + ending;
    }

    // An exception thrown inside the store's task comes out of runTask, which lets tests put these
    // helpers straight into EXPECT_THROW.
    std::optional<QString> read(const QString& key) { return runTask(store.read(key)); }
    void write(const QString& key, const QString& text) { runTask(store.write(key, text)); }
    QStringList candidates(const QString& key) { return runTask(store.readRecoveryCandidates(key)); }
};

TEST_F(FileStoreTest, NamesFilesByUnpaddedBase64UrlOfTheKey) {
    // Base64 turns 3 bytes into 4 characters, so "abc" needs no padding and "ab" would need one
    // "=". The last three rows reach the two characters in which the URL alphabet differs: "~~~"
    // ends in the value 62, written "-", and "th?" ends in 63, written "_" where plain Base64 has
    // "/".
    const struct {
        QString key;
        QString file;
    } cases[] = {
        {QStringLiteral("abc"), QStringLiteral("YWJj.json")},
        {QStringLiteral("ab"), QStringLiteral("YWI.json")},  // "YWI=" without padding
        {QStringLiteral("sale-outbox-v1"), QStringLiteral("c2FsZS1vdXRib3gtdjE.json")},
        {QStringLiteral("key/with?"), QStringLiteral("a2V5L3dpdGg_.json")},  // URL alphabet, no path separator
        {QStringLiteral("~~~"), QStringLiteral("fn5-.json")},
        {QString::fromUtf8("\xC3\xBF?"), QStringLiteral("w78_.json")},  // UTF-8 bytes of "ÿ?"
    };
    for (const auto& c : cases) {
        write(c.key, QStringLiteral("x"));
        EXPECT_TRUE(QFileInfo::exists(storage() + u'/' + c.file)) << c.file.toStdString();
        EXPECT_EQ(read(c.key), QStringLiteral("x"));
    }
}

TEST_F(FileStoreTest, WriteKeepsThePreviousTextAsBackupAndLeavesNoTemporaryFile) {
    const QString key = QStringLiteral("k");
    // A key that was never written reads as nullopt, not as an empty text.
    EXPECT_EQ(read(key), std::nullopt);
    write(key, QStringLiteral("A"));
    write(key, QString::fromUtf8("B \xE2\x9C\x93"));

    EXPECT_EQ(contents(mainFile(key)), QByteArray("B \xE2\x9C\x93"));  // UTF-8, no byte-order mark
    EXPECT_EQ(contents(mainFile(key) + ".bak"), QByteArray("A"));
    EXPECT_FALSE(QFileInfo::exists(mainFile(key) + ".tmp"));
    EXPECT_EQ(read(key), QString::fromUtf8("B \xE2\x9C\x93"));
    // The backup is only the previous version: merging it back would resurrect
    // what the owner removed since.
    EXPECT_TRUE(candidates(key).isEmpty());
}

// The backup wins over the temporary file when the main file is missing. The newer text is not
// lost by that: it stays in the temporary file and is offered as a recovery candidate.
TEST_F(FileStoreTest, ReadRepairsAMissingMainFileFromBackupThenTemporary) {
    const QString key = QStringLiteral("k");
    // Stopped between the two renames: the old text in bak, the new one in tmp.
    put(mainFile(key) + ".bak", "old");
    put(mainFile(key) + ".tmp", "new");
    EXPECT_EQ(read(key), QStringLiteral("old"));
    EXPECT_EQ(contents(mainFile(key)), QByteArray("old"));
    // The backup is gone once it has become the main file, so the same text does not exist under
    // two names.
    EXPECT_FALSE(QFileInfo::exists(mainFile(key) + ".bak"));
    EXPECT_EQ(candidates(key), QStringList{QStringLiteral("new")});

    // Only the temporary file: it becomes the main file.
    const QString other = QStringLiteral("other");
    put(mainFile(other) + ".tmp", "only tmp");
    EXPECT_EQ(read(other), QStringLiteral("only tmp"));
    EXPECT_EQ(contents(mainFile(other)), QByteArray("only tmp"));
    EXPECT_FALSE(QFileInfo::exists(mainFile(other) + ".tmp"));
}

TEST_F(FileStoreTest, ReadCopiesAKeyInFromTheFirstOldFolderThatHasIt) {
    const struct {
        QString name;
        std::function<QString()> folder;
        QString ending;
    } cases[] = {
        {QStringLiteral("early build .json"), [&] { return oldFolder(0); }, QString()},
        {QStringLiteral("stallwick .bak"), [&] { return oldFolder(1); }, QStringLiteral(".bak")},
        {QStringLiteral("QuorvelPOS .tmp"), [&] { return oldFolder(2); }, QStringLiteral(".tmp")},
        {QStringLiteral("update backup"), [&] { return backups() + QStringLiteral("/1.0.30"); }, QString()},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh key per case, "legacy-0" to "legacy-3". With a shared key, the main file made by
        // the first case would answer the later reads and the old folders would not be consulted.
        const QString key = QStringLiteral("legacy-%1").arg(n++);
        const QByteArray text = "copy of " + c.name.toUtf8();
        put(oldFile(c.folder(), key, c.ending), text);
        EXPECT_EQ(read(key), QString::fromUtf8(text)) << c.name.toStdString();
        EXPECT_EQ(contents(mainFile(key)), text) << c.name.toStdString();
    }

    // Folders are searched in order, names within a folder as .json, .bak, .tmp.
    const QString key = QStringLiteral("ordered");
    // The first old folder exists by now, but it holds only "legacy-0", so the search moves on to
    // the second. There ".json" beats ".bak", and the third folder and the update backup are not
    // reached.
    put(oldFile(oldFolder(1), key, ".bak"), "second folder bak");
    put(oldFile(oldFolder(1), key), "second folder json");
    put(oldFile(oldFolder(2), key), "third folder");
    put(oldFile(backups() + "/b", key), "backup");
    EXPECT_EQ(read(key), QStringLiteral("second folder json"));

    // Files directly in update_backups are not folders and are ignored.
    put(backups() + u'/' + FileWorkspaceStore::safeKey(QStringLiteral("loose")) + ".json", "loose");
    EXPECT_EQ(read(QStringLiteral("loose")), std::nullopt);
}

TEST_F(FileStoreTest, OldCopiesAreOfferedUntilAcknowledgedAndAgainWhenAnOldFolderChanges) {
    const QString key = QStringLiteral("queue");
    write(key, QStringLiteral("current"));
    put(oldFile(oldFolder(1), key), "legacy json");
    put(oldFile(oldFolder(1), key, ".tmp"), "legacy tmp");
    // Both old copies are offered, in the order .json then .tmp. The current main text is not
    // among them.
    EXPECT_EQ(candidates(key), (QStringList{QStringLiteral("legacy json"), QStringLiteral("legacy tmp")}));

    // Acknowledging leaves a hidden marker file for this key in the storage folder. Candidates
    // from old folders stay quiet for as long as the marker matches the present signature of those
    // folders.
    runTask(store.acknowledgeRecoveryCandidates(key));
    EXPECT_TRUE(candidates(key).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(storage() + QStringLiteral("/.") + FileWorkspaceStore::safeKey(key) + ".recovered"));

    // An old folder that changes (here: its modification time) is offered again.
    const QByteArray folder = QFile::encodeName(oldFolder(1));
    // The second entry is the modification time. A fixed moment long past differs from the
    // folder's present time even where the file system's clock is coarse.
    struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
    EXPECT_EQ(candidates(key).size(), 2);

    runTask(store.acknowledgeRecoveryCandidates(key));
    EXPECT_TRUE(candidates(key).isEmpty());
    // A new update backup folder changes the signature too.
    QDir().mkpath(backups() + QStringLiteral("/1.0.31"));
    EXPECT_EQ(candidates(key).size(), 2);

    // Acknowledging one key leaves the other keys' old copies on offer.
    put(oldFile(oldFolder(0), QStringLiteral("other")), "other legacy");
    // The marker belongs to one key. "other" has none, so its copy is still offered although
    // "queue" was acknowledged after that copy appeared.
    runTask(store.acknowledgeRecoveryCandidates(key));
    EXPECT_EQ(candidates(QStringLiteral("other")), QStringList{QStringLiteral("other legacy")});
}

TEST_F(FileStoreTest, TheRecoveryMarkerIsWrittenOnlyWhenItsSignatureChanges) {
    // Every load acknowledges; an unchanged marker must not cost a durable write each time.
    auto files = std::make_shared<ScriptedFiles>();
    QStringList written;
    // Records the file name and returns false, so the write itself goes ahead. The list then shows
    // how many durable writes took place and to which files.
    files->failWrite = [&](const QString& path) {
        written.append(QFileInfo(path).fileName());
        return false;
    };
    FileWorkspaceStore counted(files);
    const QString key = QStringLiteral("queue");
    const QString marker = u'.' + FileWorkspaceStore::safeKey(key) + QStringLiteral(".recovered");
    put(oldFile(oldFolder(1), key), "legacy json");

    // Three acknowledgements, one write: the first finds no marker, the next two find one that
    // already matches.
    for (int i = 0; i < 3; ++i) runTask(counted.acknowledgeRecoveryCandidates(key));
    EXPECT_EQ(written, QStringList{marker});

    // A new backup folder changes the signature, so the first of the next two acknowledgements
    // writes and the second does not, which brings the count to two.
    QDir().mkpath(backups() + QStringLiteral("/1.0.32"));
    runTask(counted.acknowledgeRecoveryCandidates(key));
    runTask(counted.acknowledgeRecoveryCandidates(key));
    EXPECT_EQ(written, (QStringList{marker, marker}));
    // Asked through the fixture's store, which sees the marker written by the other store because
    // both use the same folder.
    EXPECT_TRUE(candidates(key).isEmpty());

    // A marker damaged on disk is written afresh.
    put(storage() + u'/' + marker, "garbage");
    runTask(counted.acknowledgeRecoveryCandidates(key));
    EXPECT_EQ(written.size(), 3);
    EXPECT_TRUE(candidates(key).isEmpty());
}

TEST_F(FileStoreTest, AFailedWriteLeavesThePreviousTextReadableAndNoTemporaryFile) {
    const QString key = QStringLiteral("sales");
    // The cases follow the steps of a write: new text to .tmp, main file to .bak, .tmp to the main
    // name. Each case stops the write at one of them.
    const struct {
        const char* step;
        std::function<void(ScriptedFiles&, const QString& main)> arm;
    } cases[] = {
        {"write of the temporary file",
         [](ScriptedFiles& f, const QString&) { f.failWrite = [](const QString& p) { return p.endsWith(".tmp"); }; }},
        {"move of the main file to the backup",
         [](ScriptedFiles& f, const QString&) {
             f.failRename = [](const QString&, const QString& to) { return to.endsWith(".bak"); };
         }},
        {"final move into place",
         [](ScriptedFiles& f, const QString& main) {
             // Matches only the move from .tmp. By then the old text sits in .bak, and a move from
             // there back to the main name must get through, or the previous text could not be put
             // back.
             f.failRename = [main](const QString& from, const QString& to) {
                 return to == main && from.endsWith(".tmp");
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        write(key, QStringLiteral("previous"));
        auto files = std::make_shared<ScriptedFiles>();
        c.arm(*files, mainFile(key));
        FileWorkspaceStore failing(files);

        EXPECT_THROW(runTask(failing.write(key, QStringLiteral("not saved"))), FileSystemException);
        EXPECT_FALSE(QFileInfo::exists(mainFile(key) + ".tmp"));
        // Checked before read, because read would itself repair a missing main file from the
        // backup and hide a write that had not restored it.
        EXPECT_EQ(contents(mainFile(key)), QByteArray("previous"));
        EXPECT_EQ(read(key), QStringLiteral("previous"));
        EXPECT_TRUE(candidates(key).isEmpty());  // the unsaved text never comes back
    }
}

// Bytes beyond the expected size are either zeros, which count as room left by an earlier append,
// or the remains of an append that did not finish. Room is written over; remains are cut away. A
// file shorter than the expected size, or none at all, is left as it was and the result is empty.
TEST_F(FileStoreTest, AnAppendWritesItsBytesAfterTheExpectedSizeOrNothing) {
    using workspace_store_native::kAppendReserve;
    const QString key = QStringLiteral("log");
    // Ten zero bytes after "abc" make 13 in all. Appending "def" at 3 uses three of them, so seven
    // are left and the file is still 13 bytes long.
    const QByteArray room = QByteArray(10, '\0');
    const struct {
        const char* name;
        std::optional<QByteArray> before;  // none: no main file
        std::optional<QByteArray> after;   // none: nothing appended
    } cases[] = {
        {"the file as expected", QByteArray("abc"), QByteArray("abcdef") + QByteArray(kAppendReserve, '\0')},
        {"an unfinished end beyond it", QByteArray("abcXY"), QByteArray("abcdef") + QByteArray(kAppendReserve, '\0')},
        {"room an earlier append left: written over, the size kept", QByteArray("abc") + room,
         QByteArray("abcdef") + QByteArray(7, '\0')},
        {"room too small: the file grows", QByteArray("abc\0\0"),
         QByteArray("abcdef") + QByteArray(kAppendReserve, '\0')},
        {"an unfinished end in the room: cut away", QByteArray("abcXY") + room,
         QByteArray("abcdef") + QByteArray(kAppendReserve, '\0')},
        {"a shorter file", QByteArray("ab"), std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left; the case without a file places none of its own and
        // would otherwise find it.
        QFile::remove(mainFile(key));
        if (c.before) put(mainFile(key), *c.before);
        FileWorkspaceStore store;
        const std::optional<qint64> size = runTask(store.appendBytes(key, 3, "def"));
        EXPECT_EQ(size.has_value(), c.after.has_value());
        if (c.after) {
            // The size counts the real bytes, 3 + 3, and not the zeros after them, so the length
            // of the file on disk cannot stand in for it.
            EXPECT_EQ(*size, 6);  // where the next append goes
            EXPECT_EQ(contents(mainFile(key)), *c.after);
        } else {
            EXPECT_EQ(contents(mainFile(key)), c.before.value_or(QByteArray()));
        }
        // An append changes the main file in place, with no backup and no temporary file as a full
        // write would have.
        EXPECT_FALSE(QFileInfo::exists(mainFile(key) + ".bak"));
        EXPECT_FALSE(QFileInfo::exists(mainFile(key) + ".tmp"));
    }
}

TEST_F(FileStoreTest, AFailedAppendLeavesTheBytesBeforeItAndTheNextAppendCutsItsEnd) {
    const QString key = QStringLiteral("log");
    put(mainFile(key), "abc");
    auto files = std::make_shared<ScriptedFiles>();
    files->failAppend = [](const QString&) { return true; };
    // Half of "defg" reaches the file, so "de" follows "abc" when the exception comes out.
    EXPECT_THROW(runTask(FileWorkspaceStore(files).appendBytes(key, 3, "defg")), FileSystemException);
    EXPECT_TRUE(contents(mainFile(key)).startsWith("abc"));

    FileWorkspaceStore store;
    // The same expected size as before the failure is passed again. That is how the store knows
    // that "de" was never confirmed and may be cut before "xyz" is written.
    EXPECT_EQ(runTask(store.appendBytes(key, 3, "xyz")), 6);
    EXPECT_EQ(contents(mainFile(key)), QByteArray("abcxyz") + QByteArray(workspace_store_native::kAppendReserve, '\0'));
}

TEST_F(FileStoreTest, DamagedFiles) {
    const QString key = QStringLiteral("k");
    // The byte 0xFF cannot occur in UTF-8, so decoding must fail. Read throws instead of returning
    // nullopt, which keeps a damaged file distinct from a key that was never written.
    put(mainFile(key), "\xff\xfe not utf-8");
    EXPECT_THROW(read(key), rt::FormatException);
    EXPECT_TRUE(QFileInfo::exists(mainFile(key)));  // reported, never deleted

    // Candidates never fail: an undecodable one is skipped.
    put(mainFile(key) + ".tmp", "\xc3");
    put(oldFile(oldFolder(2), key), "readable legacy");
    EXPECT_EQ(candidates(key), QStringList{QStringLiteral("readable legacy")});

    // An undecodable old copy is passed over for the next one.
    const QString legacy = QStringLiteral("legacy");
    put(oldFile(oldFolder(0), legacy), "\xff");
    put(oldFile(oldFolder(1), legacy), "good");
    EXPECT_EQ(read(legacy), QStringLiteral("good"));

    // The raw bytes of a file an owner cannot use can be set aside under another key.
    runTask(store.preserveCopy(key, key + QStringLiteral(".unreadable")));
    EXPECT_EQ(contents(mainFile(key + QStringLiteral(".unreadable"))), QByteArray("\xff\xfe not utf-8"));
}

TEST(FileStoreWithoutAppData, UsesTheUserDataFolderAndNoOldFolders) {
    testing_support::TempEnvironment env;
    const QByteArray previousXdg = qgetenv("XDG_DATA_HOME");
    qunsetenv("APPDATA");
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.root() + QStringLiteral("/xdg")));
    // A blank APPDATA counts as missing too.
    for (const QByteArray& appData : {QByteArray(), QByteArray("  ")}) {
        if (!appData.isNull()) qputenv("APPDATA", appData);
        EXPECT_EQ(FileWorkspaceStore::storageDirectory(),
                  env.root() + QStringLiteral("/xdg/Quorvel Apps/Quorvel POS/offline_workspaces"));
        EXPECT_TRUE(FileWorkspaceStore::oldStorageDirectories().isEmpty());
        // The signature is built from the old folders, so with none to look at it is empty.
        EXPECT_EQ(FileWorkspaceStore::recoverySignature(), QString());
    }
    FileWorkspaceStore store;
    // APPDATA is still blank here from the last pass, so the write must land under the user data
    // folder.
    runTask(store.write(QStringLiteral("abc"), QStringLiteral("x")));
    EXPECT_TRUE(QFileInfo::exists(env.root() + QStringLiteral("/xdg/Quorvel Apps/Quorvel POS/offline_workspaces/YWJj.json")));
    // A null value means the variable was not set, so it is removed again rather than left behind
    // as an empty one. The checks above are EXPECT, not ASSERT, so a failed check still reaches
    // this line.
    if (previousXdg.isNull()) qunsetenv("XDG_DATA_HOME"); else qputenv("XDG_DATA_HOME", previousXdg);
}

}  // namespace

}  // namespace quorvel_app::offline
