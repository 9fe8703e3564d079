/*
 * Stores documents of a cloud-style document database in one SQLite file, or in memory, and serves
 * them by path, by collection, by collection group and by field value. Opening creates the tables,
 * and statements are prepared on first use and then shared by the methods. A commit takes the
 * write lock, compares the versions the caller read, plans the writes in memory, lets an optional
 * check judge the plan, and only then changes rows. Each stored change carries the commit's
 * sequence number and time, so other readers can ask what changed since a sequence. The field
 * index is updated in the same transaction as the documents it describes.
 */
#include "platform/cloud_sdk/storage.h"

#include "platform/cloud_sdk/value_codec.h"
#include "platform/cloud_sdk/value_order.h"
#include "platform/runtime/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <variant>

namespace cloud_sdk::detail {

// The directory variable wins over everything else. Without it the folder is placed under APPDATA,
// or under Qt's generic data location where APPDATA is unset or empty.
QString cloudDirectory() {
    const QString configured = qEnvironmentVariable("QUORVEL_CLOUD_DIR");
    if (!configured.isEmpty()) return QDir::cleanPath(configured);
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/quorvel-cloud"));
}

namespace {

// Works on UTF-8 bytes, not characters: ASCII letters, digits, '_' and '-' stay, and each other
// byte becomes '%' with two uppercase hex digits. A slash gives "%2F" and "é" gives "%C3%A9". The
// percent sign is itself escaped, so two different texts cannot give the same name.
QString escapeFileName(const QString& text) {
    QString out;
    for (const char c : text.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        if (plain)
            out.append(QLatin1Char(c));
        else
            out.append(QStringLiteral("%%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper());
    }
    return out;
}

}  // namespace

QString databaseFileName(const QString& projectId, const QString& databaseId) {
    QString name = escapeFileName(projectId);
    if (databaseId != Firestore::kDefaultDatabaseId) name += QLatin1Char('@') + escapeFileName(databaseId);
    return name + QStringLiteral(".sqlite3");
}

// ---- statements ---------------------------------------------------------------


namespace {

// Each id is a slot in the statement cache, and the last entry gives the size of that cache. An id
// must stay tied to one SQL text, because a filled slot ignores the text passed later.
enum StatementId {
    kRead,
    kScanCollection,
    kScanGroup,
    kChanges,
    kSequence,
    kDataVersion,
    kReadVersion,
    kMetaRead,
    kMetaWrite,
    kUpsert,
    kDelete,
    kTombstone,
    kClearTombstone,
    kIndexInsert,
    kIndexDelete,
    kIndexRowsOfDocument,
    kIndexDeleteRow,
    kIndexScanUp,
    kIndexScanDown,
    kIndexRead,
    kCreatorRead,
    kCreatorWrite,
    kCreatorDelete,
    kBegin,
    kCommit,
    kRollback,
    kStatementCount,
};

struct SplitPath {
    QByteArray parent;
    QByteArray documentId;
    QByteArray collectionId;
};

// Splits at the last slash, then takes the last segment of the parent. "shops/s1/items/i9" gives
// parent "shops/s1/items", document "i9" and collection "items". For "shops/s1" the parent holds
// no slash, the search gives -1, and the collection is the whole parent, "shops".
SplitPath splitPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    SplitPath split;
    split.parent = path.left(slash).toUtf8();
    split.documentId = path.mid(slash + 1).toUtf8();
    const qsizetype parentSlash = split.parent.lastIndexOf('/');
    split.collectionId = split.parent.mid(parentSlash + 1);
    return split;
}

// Wall-clock time, which can step backwards; _nextCommitStamp makes up for that before the value
// is used as a version.
std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- Storage --------------------------------------------------------------------

Storage::Storage(const QString& file, OpenMode mode) {
    // An empty file name selects a private in-memory database, which skips the folder, file mode,
    // WAL and file identity steps below.
    const bool inMemory = file.isEmpty();
    const bool create = mode == OpenMode::createIfMissing;
    // This has to come before the file is prepared, since a caller that did not ask for creation
    // must get an error for a missing database and not a new empty one.
    if (!inMemory && !create && !fileIdentity(file)) throw StorageError(missingDatabaseMessage(file));
    // The database holds every business's documents: owner-only, as its WAL
    // and shared-memory files, which SQLite creates with the database's mode.
    if (!inMemory && ((create && !rt::private_files::makeFolder(QFileInfo(file).absolutePath())) ||
                      !rt::private_files::prepareDatabaseFile(file)))
        throw StorageError(QStringLiteral("Failed to open the cloud database %1: the file cannot be created").arg(file));
    const QByteArray name = inMemory ? QByteArray(":memory:") : file.toUtf8();
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use one
    // Storage at the same time. NOFOLLOW makes the open fail when the path is a symbolic link.
    const int rc = sqlite3_open_v2(name.constData(), &_db,
                                   SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX |
                                       SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message is copied from it
        // before it is closed; a null handle means that SQLite could not allocate one.
        const QString message = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("out of memory");
        sqlite3_close(_db);
        _db = nullptr;
        throw StorageError(QStringLiteral("Failed to open the cloud database %1: %2").arg(file, message));
    }
    // Kept so that commit can tell whether the file is still at its path.
    if (!inMemory) _file = OpenedFile(file);
    _statements.resize(kStatementCount);
    try {
        // Set before the first statement, so that the statements below already wait for other
        // connections. The journal mode must also be changed before BEGIN, as SQLite cannot switch
        // into WAL inside a transaction.
        sqlite3_busy_timeout(_db, detail::kBusyTimeoutMs);
        if (!inMemory) exec("PRAGMA journal_mode=WAL");
        // Every commit is on disk before it counts: a terminal marks a sale
        // confirmed once the cloud says so, and a power cut must not take it back.
        exec("PRAGMA synchronous=FULL");
        // Taking the write lock at once makes processes that open the same new file build the
        // schema one after the other; the later one finds the tables and the index marker in
        // place.
        exec("BEGIN IMMEDIATE");
        // Without a rowid the rows lie in primary key order, so reading one collection by document
        // id is a single range read that needs no sort.
        exec("CREATE TABLE IF NOT EXISTS documents ("
             " parent TEXT NOT NULL, doc_id TEXT NOT NULL, collection_id TEXT NOT NULL,"
             " fields BLOB NOT NULL, create_time INTEGER NOT NULL, update_time INTEGER NOT NULL,"
             " seq INTEGER NOT NULL, PRIMARY KEY (parent, doc_id)) WITHOUT ROWID");
        // Serves collection group scans, which cannot use the primary key because the parents
        // differ.
        exec("CREATE INDEX IF NOT EXISTS documents_by_collection_id ON documents (collection_id)");
        exec("CREATE INDEX IF NOT EXISTS documents_by_seq ON documents (seq)");
        // A deleted document leaves its path, collection id and sequence here; otherwise
        // changesSince could not report the deletion.
        exec("CREATE TABLE IF NOT EXISTS document_tombstones ("
             " parent TEXT NOT NULL, doc_id TEXT NOT NULL, collection_id TEXT NOT NULL,"
             " seq INTEGER NOT NULL, PRIMARY KEY (parent, doc_id)) WITHOUT ROWID");
        exec("CREATE INDEX IF NOT EXISTS document_tombstones_by_seq ON document_tombstones (seq)");
        exec("CREATE TABLE IF NOT EXISTS document_creators ("
             " parent TEXT NOT NULL, doc_id TEXT NOT NULL, uid TEXT NOT NULL, PRIMARY KEY (parent, doc_id)) WITHOUT ROWID");
        exec("CREATE TABLE IF NOT EXISTS document_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID");
        // Existing counters are kept when the file is opened again; only a new file starts from
        // zero.
        exec("INSERT OR IGNORE INTO document_meta (key, value) VALUES ('seq', 0), ('time', 0)");
        // One row per top-level field of every document, for filtered and ordered queries.
        exec("CREATE TABLE IF NOT EXISTS field_index ("
             " parent TEXT NOT NULL, field TEXT NOT NULL, key BLOB NOT NULL, doc_id TEXT NOT NULL,"
             " PRIMARY KEY (parent, field, key, doc_id)) WITHOUT ROWID");
        // The primary key has the field name between parent and document id, so finding all
        // entries of one document needs an index of its own.
        exec("CREATE INDEX IF NOT EXISTS field_index_by_document ON field_index (parent, doc_id)");
        indexExistingDocuments();
        exec("COMMIT");
    } catch (...) {
        // Called directly, since the wrapper could throw and hide the first error. The result is
        // ignored because the failure may have come before BEGIN, when there is nothing to roll
        // back.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(_db);
        _db = nullptr;
        throw;
    }
}

Storage::~Storage() {
    // The statements must be finalized first: sqlite3_close refuses to close a connection that
    // still has prepared statements.
    _statements.clear();
    if (_db) sqlite3_close(_db);
}

// Outside a transaction lock conflicts are retried until the time bound, inside one they fail at
// once. Either way they end as DatabaseBusy, which lets callers tell work worth repeating from a
// real SQLite failure.
void Storage::exec(const char* sql) {
    QString message;
    const int rc = detail::execWaitingForLocks(_db, sql, &message);
    if (detail::isLockConflict(rc)) throw DatabaseBusy(busyMessage(QStringLiteral("The cloud database")));
    if (rc != SQLITE_OK) throw StorageError(QStringLiteral("SQLite failed: %1").arg(message));
}

// Prepares the statement on first use and hands it back reset, with its bindings cleared. The
// object is shared: asking for an id again while its rows are still being read ends that reading,
// so a row visitor must not start the same kind of scan.
Storage::Statement& Storage::statement(int id, const char* sql) {
    auto& slot = _statements[static_cast<size_t>(id)];
    if (!slot) slot = std::make_unique<Statement>(_db, sql, QStringLiteral("SQLite failed"));
    return slot->start();
}

std::optional<Storage::Stored> Storage::read(const QString& path) {
    const SplitPath split = splitPath(path);
    auto& s = statement(kRead, "SELECT fields, create_time, update_time FROM documents WHERE parent = ?1 AND doc_id = ?2");
    s.bind(1, split.parent).bind(2, split.documentId);
    if (!s.step()) return std::nullopt;
    Stored stored;
    qsizetype n;
    const char* p = s.blob(0, &n);
    // Copied because the column bytes are valid only until the statement is reset, which finish()
    // does below.
    stored.fields = QByteArray(p, n);
    stored.createTime = s.integer(1);
    stored.updateTime = s.integer(2);
    s.finish();
    return stored;
}

// Gives the rows in document id order, compared as UTF-8 bytes, so a visitor can stop at its limit
// by returning false. The row's pointers hold only during that call; the parent is the same for
// all rows and is set once.
void Storage::scanCollection(const QString& collectionPath, const RowVisitor& visit) {
    const QByteArray parent = collectionPath.toUtf8();
    auto& s = statement(kScanCollection,
                        "SELECT doc_id, fields, create_time, update_time FROM documents WHERE parent = ?1 ORDER BY doc_id");
    s.bind(1, parent);
    RowRef row{};
    row.parent = parent.constData();
    row.parentSize = parent.size();
    while (s.step()) {
        row.documentId = s.text(0, &row.documentIdSize);
        row.fields = s.blob(1, &row.fieldsSize);
        row.createTime = s.integer(2);
        row.updateTime = s.integer(3);
        if (!visit(row)) break;
    }
    // Needed after an early stop: a statement left in the middle of its rows would keep its read
    // snapshot open.
    s.finish();
}

// The query asks for no order, so a visitor has to collect and sort matches itself. The parent is
// read for each row because a group spans many collections.
void Storage::scanCollectionGroup(const QString& collectionId, const RowVisitor& visit) {
    auto& s = statement(kScanGroup,
                        "SELECT parent, doc_id, fields, create_time, update_time FROM documents WHERE collection_id = ?1");
    s.bind(1, collectionId);
    RowRef row{};
    while (s.step()) {
        row.parent = s.text(0, &row.parentSize);
        row.documentId = s.text(1, &row.documentIdSize);
        row.fields = s.blob(2, &row.fieldsSize);
        row.createTime = s.integer(3);
        row.updateTime = s.integer(4);
        if (!visit(row)) break;
    }
    s.finish();
}

// Gives one entry per changed document, however often it changed, as a row holds only its last
// sequence. Storing a new document clears its tombstone and removing one deletes its row, so a
// path is not found in both tables. With sequence 7 and rows at 8 and 9, `latest` becomes 9; with
// no newer row it stays 7.
std::vector<Storage::Change> Storage::changesSince(std::int64_t sequence, std::int64_t* latest) {
    auto& s = statement(kChanges,
                        "SELECT parent, doc_id, collection_id, seq FROM documents WHERE seq > ?1 "
                        "UNION ALL SELECT parent, doc_id, collection_id, seq FROM document_tombstones WHERE seq > ?1");
    s.bind(1, sequence);
    std::vector<Change> changes;
    std::int64_t newest = sequence;
    while (s.step()) {
        changes.push_back(Change{s.text(0), s.text(1), s.text(2)});
        newest = std::max(newest, s.integer(3));
    }
    if (latest) *latest = newest;
    return changes;
}

std::int64_t Storage::currentSequence() {
    auto& s = statement(kSequence, "SELECT value FROM document_meta WHERE key = 'seq'");
    const std::int64_t value = s.step() ? s.integer(0) : 0;
    s.finish();
    return value;
}

// SQLite changes this number when another connection commits, but not for commits made through
// this one. Values can be compared only within the same connection.
std::int64_t Storage::dataVersion() {
    auto& s = statement(kDataVersion, "PRAGMA data_version");
    const std::int64_t value = s.step() ? s.integer(0) : 0;
    s.finish();
    return value;
}

// Builds bytes whose plain byte order follows the order of the values, since SQLite compares blobs
// byte by byte. The type rank comes first and separates the types. Different values can share a
// key, so an equal key proves equal values only for some types.
QByteArray indexKey(const FieldValue& value) {
    QByteArray key(1, static_cast<char>(typeOrder(value)));
    // The highest byte goes first, so that a byte comparison decides on the most significant
    // difference.
    auto appendBigEndian = [&key](std::uint64_t bits, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) key.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
    };
    switch (value.type()) {
    case FieldValue::Type::Boolean: key.append(value.asBool() ? '\1' : '\0'); break;
    case FieldValue::Type::Integer:
    case FieldValue::Type::Double: {
        // Integers and doubles share one number line. Integers beyond 2^53 may round:
        // 9007199254740993 gets the same key as 9007199254740992.
        double d = value.isInt() ? static_cast<double>(value.asInt()) : value.asDouble();
        if (std::isnan(d)) {
            appendBigEndian(0, 8);  // before every number
            break;
        }
        // Without this step the two zeros would get different keys, 0x7FFFFFFFFFFFFFFF and
        // 0x8000000000000000, and an equality lookup would miss one of them.
        if (d == 0.0) d = 0.0;  // -0 equals 0
        std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        // Positive numbers get the top bit set; negative ones are inverted, as their raw bits grow
        // with magnitude. -2.0 gives 0x3FFFFFFFFFFFFFFF, -1.0 gives 0x400FFFFFFFFFFFFF and 1.0
        // gives 0xBFF0000000000000, which is the right order. Negative infinity gives
        // 0x000FFFFFFFFFFFFF, still above the zeros used for NaN.
        bits = (bits & 0x8000000000000000ULL) ? ~bits : (bits | 0x8000000000000000ULL);
        appendBigEndian(bits, 8);
        break;
    }
    case FieldValue::Type::Timestamp: {
        const Timestamp t = value.asTimestamp();
        // Flipping the sign bit puts times before 1970 first: -1 becomes 0x7FFFFFFFFFFFFFFF and 0
        // becomes 0x8000000000000000. The nanoseconds then decide within a second.
        appendBigEndian(static_cast<std::uint64_t>(t.seconds) ^ 0x8000000000000000ULL, 8);
        appendBigEndian(static_cast<std::uint32_t>(t.nanoseconds), 4);
        break;
    }
    // No terminator is needed because the text ends the key: "a" is a prefix of "ab" and sorts
    // before it.
    case FieldValue::Type::String: key.append(value.asString().toUtf8()); break;
    // The remaining types have only their type rank as key. The index can tell that a field holds
    // such a value, but not which one.
    default: break;
    }
    return key;
}

void Storage::unindexDocument(const QByteArray& parent, const QByteArray& documentId) {
    statement(kIndexDelete, "DELETE FROM field_index WHERE parent = ?1 AND doc_id = ?2")
        .bind(1, parent)
        .bind(2, documentId)
        .run();
}

// Only top-level fields get an entry; what lies inside a nested map cannot be looked up here.
void Storage::indexDocument(const QByteArray& parent, const QByteArray& documentId, const MapFieldValue& fields) {
    for (const auto& [name, value] : fields)
        statement(kIndexInsert, "INSERT OR IGNORE INTO field_index (parent, field, key, doc_id) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, parent)
            .bind(2, name.toUtf8())
            .bindBlob(3, indexKey(value))
            .bind(4, documentId)
            .run();
}

void Storage::reindexDocument(const QByteArray& parent, const QByteArray& documentId, const MapFieldValue& fields) {
    // Only the rows of fields whose key changed are touched: a document that
    // changes one field of twenty leaves the other rows, and their pages, as
    // they were, so a commit of many such documents writes a few pages each.
    std::vector<std::pair<QByteArray, QByteArray>> now;
    now.reserve(fields.size());
    for (const auto& [name, value] : fields) now.emplace_back(name.toUtf8(), indexKey(value));
    // Both lists must be sorted the same way, because std::set_difference walks them side by side.
    std::sort(now.begin(), now.end());
    std::vector<std::pair<QByteArray, QByteArray>> before;
    auto& rows = statement(kIndexRowsOfDocument, "SELECT field, key FROM field_index WHERE parent = ?1 AND doc_id = ?2");
    rows.bind(1, parent).bind(2, documentId);
    while (rows.step()) {
        qsizetype fieldSize = 0;
        const char* field = rows.text(0, &fieldSize);
        qsizetype keySize = 0;
        const char* key = rows.blob(1, &keySize);
        // Copied, since the next step() invalidates the column bytes.
        before.emplace_back(QByteArray(field, fieldSize), QByteArray(key, keySize));
    }
    rows.finish();
    std::sort(before.begin(), before.end());
    // Each row of `rows` not in `other`, through the statement `id`.
    const auto runForRowsNotIn = [&](const auto& rows, const auto& other, int id, const char* sql) {
        // If a price goes from 5 to 6, the old list alone holds the entry for 5 and the new list
        // alone the entry for 6. That makes one delete and one insert, and unchanged fields appear
        // in neither result.
        std::vector<std::pair<QByteArray, QByteArray>> differing;
        std::set_difference(rows.begin(), rows.end(), other.begin(), other.end(), std::back_inserter(differing));
        for (const auto& [field, key] : differing)
            statement(id, sql).bind(1, parent).bind(2, field).bindBlob(3, key).bind(4, documentId).run();
    };
    runForRowsNotIn(before, now, kIndexDeleteRow,
                    "DELETE FROM field_index WHERE parent = ?1 AND field = ?2 AND key = ?3 AND doc_id = ?4");
    runForRowsNotIn(now, before, kIndexInsert,
                    "INSERT OR IGNORE INTO field_index (parent, field, key, doc_id) VALUES (?1, ?2, ?3, ?4)");
}

// Files written before the index existed get it once, when first opened.
void Storage::indexExistingDocuments() {
    // The presence of the marker row is what counts, not its value. A new database also passes
    // through here, finds no documents and gets the marker.
    sqlite3_stmt* done = nullptr;
    sqlite3_prepare_v2(_db, "SELECT value FROM document_meta WHERE key = 'fieldIndex'", -1, &done, nullptr);
    const bool indexed = done && sqlite3_step(done) == SQLITE_ROW;
    sqlite3_finalize(done);
    if (indexed) return;
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(_db, "SELECT parent, doc_id, fields FROM documents", -1, &rows, nullptr) != SQLITE_OK)
        throw StorageError(QStringLiteral("SQLite failed to index the stored documents: %1")
                               .arg(QString::fromUtf8(sqlite3_errmsg(_db))));
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const QByteArray parent(static_cast<const char*>(sqlite3_column_blob(rows, 0)), sqlite3_column_bytes(rows, 0));
        const QByteArray id(static_cast<const char*>(sqlite3_column_blob(rows, 1)), sqlite3_column_bytes(rows, 1));
        const char* fields = static_cast<const char*>(sqlite3_column_blob(rows, 2));
        try {
            indexDocument(parent, id, codec::decodeDocument(fields, sqlite3_column_bytes(rows, 2)));
        } catch (const std::exception&) {
            // A damaged document stays out of the index as it stays out of queries.
        }
    }
    sqlite3_finalize(rows);
    // Written in the constructor's transaction together with the entries, so an opening that fails
    // leaves neither, and the next one starts over.
    exec("INSERT OR REPLACE INTO document_meta (key, value) VALUES ('fieldIndex', 1)");
}

void Storage::scanIndexed(const QString& collectionPath, const QString& field, bool descending,
                          const QByteArray& lower, const QByteArray& upper, const IndexedRowVisitor& visit) {
    // Both bounds are inclusive, so a strict comparison is left to the visitor, as is telling
    // apart values that share a key. Documents without the field have no entry and do not appear.
    // Descending scans also reverse the document ids among equal keys.
    const QByteArray parent = collectionPath.toUtf8();
    // The index in its own order; each document is read as its entry comes.
    auto& s = descending ? statement(kIndexScanDown,
                                     "SELECT key, doc_id FROM field_index WHERE parent = ?1 AND field = ?2 "
                                     "AND key >= ?3 AND key <= ?4 ORDER BY key DESC, doc_id DESC")
                         : statement(kIndexScanUp,
                                     "SELECT key, doc_id FROM field_index WHERE parent = ?1 AND field = ?2 "
                                     "AND key >= ?3 AND key <= ?4 ORDER BY key ASC, doc_id ASC");
    s.bind(1, parent).bind(2, field.toUtf8()).bindBlob(3, lower).bindBlob(4, upper);
    auto& read = statement(kIndexRead,
                           "SELECT fields, create_time, update_time FROM documents WHERE parent = ?1 AND doc_id = ?2");
    RowRef row{};
    row.parent = parent.constData();
    row.parentSize = parent.size();
    while (s.step()) {
        qsizetype keySize = 0;
        const char* key = s.blob(0, &keySize);
        qsizetype idSize = 0;
        const char* id = s.text(1, &idSize);
        // The id is not copied here: it points into the scan statement's row, which stays put
        // until that statement steps again. bind() has SQLite take its own copy.
        read.start().bind(1, parent).bind(2, QByteArray::fromRawData(id, idSize));
        // An entry whose document is not found is skipped, not passed on with empty fields.
        if (!read.step()) {
            read.finish();
            continue;
        }
        row.documentId = id;
        row.documentIdSize = idSize;
        row.fields = read.blob(0, &row.fieldsSize);
        row.createTime = read.integer(1);
        row.updateTime = read.integer(2);
        // Key and row both point into SQLite's memory, so a visitor must copy what it wants to
        // keep. The read statement is finished only after the visit, because the row's fields
        // belong to it.
        const bool more = visit(row, QByteArray::fromRawData(key, keySize));
        read.finish();
        if (!more) break;
    }
    s.finish();
}

// Gives an empty string when no creator was recorded.
QString Storage::creatorOf(const QString& path) {
    const SplitPath split = splitPath(path);
    auto& s = statement(kCreatorRead, "SELECT uid FROM document_creators WHERE parent = ?1 AND doc_id = ?2");
    s.bind(1, split.parent).bind(2, split.documentId);
    const QString uid = s.step() ? s.text(0) : QString();
    s.finish();
    return uid;
}

// A missing document and one that cannot be decoded look the same to the caller.
std::optional<MapFieldValue> Storage::readFields(const QString& path) {
    std::optional<Stored> stored = read(path);
    if (!stored) return std::nullopt;
    try {
        return codec::decodeDocument(stored->fields);
    } catch (const std::exception&) {
        return std::nullopt;  // a damaged document gives nothing, as it does to queries
    }
}

bool Storage::anyWithField(const QString& collectionPath, const QString& field, const QString& value) {
    // Using one key as both bounds turns the range scan into an equality lookup. String keys hold
    // the whole text, so a hit is an exact match, and the string type rank keeps the number 5 from
    // matching "5".
    const QByteArray key = indexKey(FieldValue::fromString(value));
    bool found = false;
    scanIndexed(collectionPath, field, false, key, key, [&found](const RowRef&, const QByteArray&) {
        found = true;
        return false;
    });
    return found;
}

namespace {

// The state of one document within a commit. Its stored fields are decoded
// only when a write builds on them (update, merge) or a check asks, not for a
// replace or delete; `stored` keeps what the commit found.
struct Pending {
    // Together with existedBefore this decides what commit does: only existing now means create,
    // both mean replace, only existing before means remove. Neither means the document came and
    // went within the commit, and nothing is stored.
    bool exists = false;
    // True for a new document, as there is nothing to decode. While it is false, `fields` is empty
    // even though the document exists.
    bool decoded = true;
    QByteArray stored;
    std::optional<MapFieldValue> fields;
    bool existedBefore = false;
    std::int64_t createTime = 0;
};

// The documents as a planned commit finds and leaves them.
class PlannedDocuments final : public RuleDocuments {
public:
    // Holds references only, so it must not outlive the plan it was given.
    PlannedDocuments(Storage& storage, const std::map<QString, Pending>& pending)
        : _storage(storage), _pending(pending) {}

    std::optional<MapFieldValue> before(const QString& path) override {
        const auto it = _pending.find(path);
        // A path the commit does not write is the same before and after, so the stored state
        // answers for both.
        if (it == _pending.end()) return _storage.readFields(path);
        if (!it->second.existedBefore) return std::nullopt;
        try {
            return codec::decodeDocument(it->second.stored);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::optional<MapFieldValue> after(const QString& path) override {
        const auto it = _pending.find(path);
        if (it == _pending.end()) return _storage.readFields(path);
        return it->second.exists ? it->second.fields : std::nullopt;
    }
    bool ownsBusiness(const QString& uid) override {
        // Looks in the stored index, which the plan has not touched yet: a business created by
        // this same commit does not count.
        return _storage.anyWithField(QStringLiteral("businesses"), QStringLiteral("ownerId"), uid);
    }

private:
    Storage& _storage;
    const std::map<QString, Pending>& _pending;
};

// The documents as the writes leave them, each write applied to what the
// earlier ones left; the first refused write's error instead.
std::variant<std::map<QString, Pending>, Storage::CommitResult> planWrites(Storage& storage,
                                                                           const std::vector<WriteSpec>& writes,
                                                                           std::int64_t time) {
    // One time for all writes, so every document of a commit gets the same version.
    const Timestamp commitTime = timestampFromNanos(time);
    std::map<QString, Pending> pending;
    for (const auto& write : writes) {
        // A later write to the same path finds the earlier one's result here, and the database is
        // read only at the first write to a path.
        auto it = pending.find(write.path);
        if (it == pending.end()) {
            Pending p;
            if (auto stored = storage.read(write.path)) {
                p.exists = p.existedBefore = true;
                p.decoded = false;
                p.stored = std::move(stored->fields);
                p.createTime = stored->createTime;
            }
            it = pending.emplace(write.path, std::move(p)).first;
        }
        Pending& p = it->second;
        const bool buildsOnCurrent =
            write.kind == WriteSpec::Kind::Update ||
            (write.kind == WriteSpec::Kind::Set && write.options.kind() != SetOptions::Kind::Overwrite);
        // Decoding may throw on damaged bytes, which makes commit roll back. A replace or delete
        // skips it, so a damaged document can still be overwritten or removed.
        if (buildsOnCurrent && p.exists && !p.decoded) {
            p.fields = codec::decodeDocument(p.stored);
            p.decoded = true;
        }
        const std::optional<MapFieldValue> none;
        const std::optional<MapFieldValue>& current = p.exists ? p.fields : none;
        WriteOutcome outcome = applyWrite(write, current, commitTime);
        // Returning here leaves nothing to undo among the documents, as planning only reads.
        if (outcome.error != ErrorCode::Ok) return Storage::CommitResult{outcome.error, outcome.message};
        // This must run before `exists` is updated, as it asks whether the document was there
        // before this write. A document deleted and set again in one commit therefore gets a new
        // creation time.
        if (outcome.fields && !p.exists) p.createTime = time;
        p.exists = outcome.fields.has_value();
        p.fields = std::move(outcome.fields);
        p.decoded = true;
    }
    return pending;
}

}  // namespace


Storage::CommitResult Storage::commit(const std::vector<WriteSpec>& writes, const std::vector<ReadVersion>& reads,
                                      const QString& creator, const CommitCheck& check) {
    auto rollback = [&] { statement(kRollback, "ROLLBACK").run(); };
    // The write lock is taken before anything is read, so no other process can change a document
    // between the version check and the writes. It stands outside the try block because a failed
    // BEGIN leaves no transaction to roll back.
    statement(kBegin, "BEGIN IMMEDIATE").run();
    try {
        if (std::optional<CommitResult> stale = _changedSinceRead(reads)) {
            rollback();
            return *stale;
        }
        // A commit without writes only confirms that the reads still hold; it uses up no sequence
        // number.
        if (writes.empty()) {
            statement(kCommit, "COMMIT").run();
            return {};
        }
        const CommitStamp stamp = _nextCommitStamp();
        auto planned = planWrites(*this, writes, stamp.time);
        if (const auto* refusal = std::get_if<CommitResult>(&planned)) {
            rollback();
            return *refusal;
        }
        const std::map<QString, Pending>& pending = std::get<std::map<QString, Pending>>(planned);
        // The check runs before any document row changes, so it can compare the state before with
        // the planned one. Each path is listed once, even if several writes touch it.
        if (check) {
            std::vector<QString> paths;
            paths.reserve(pending.size());
            for (const auto& [path, p] : pending) paths.push_back(path);
            PlannedDocuments documents(*this, pending);
            if (const QString refusal = check(documents, paths); !refusal.isEmpty()) {
                rollback();
                return {ErrorCode::PermissionDenied, refusal};
            }
        }
        for (const auto& [path, p] : pending) {
            if (p.exists) {
                const CommitResult stored =
                    _storeDocument(path, *p.fields, p.createTime, p.existedBefore, stamp, creator);
                if (stored.error != ErrorCode::Ok) {
                    // Earlier documents of this commit may already be written by now; the rollback
                    // takes them back with the rest.
                    rollback();
                    return stored;
                }
            } else if (p.existedBefore) {
                _removeDocument(path, stamp.sequence);
            }
        }
        auto& write = statement(kMetaWrite, "UPDATE document_meta SET value = ?2 WHERE key = ?1");
        // The explicit QByteArray matters: a bare string literal would pick the bool overload of
        // bind() and store 1 as the key.
        write.bind(1, QByteArray("seq")).bind(2, stamp.sequence).run();
        // The same statement is used a second time, so start() has to reset it and clear the first
        // bindings.
        write.start().bind(1, QByteArray("time")).bind(2, stamp.time).run();
        statement(kCommit, "COMMIT").run();
        // The file still at its path after the commit holds it; one that went
        // meanwhile may have taken it along.
        if (_file.moved()) return {ErrorCode::Unavailable, movedDatabaseMessage(_file.path())};
        return {};
    } catch (...) {
        // A failing rollback is swallowed so that the caller sees the error that caused it.
        try {
            rollback();
        } catch (...) {
        }
        throw;
    }
}

std::optional<Storage::CommitResult> Storage::_changedSinceRead(const std::vector<ReadVersion>& reads) {
    for (const auto& read : reads) {
        const SplitPath split = splitPath(read.path);
        auto& s = statement(kReadVersion, "SELECT update_time FROM documents WHERE parent = ?1 AND doc_id = ?2");
        s.bind(1, split.parent).bind(2, split.documentId);
        // A missing document counts as version 0. A read that found nothing must therefore carry
        // 0, and it conflicts once someone has created the document.
        const std::int64_t current = s.step() ? s.integer(0) : 0;
        s.finish();
        if (current != read.updateTime)
            return CommitResult{
                ErrorCode::Aborted,
                QStringLiteral("The document %1 changed since the transaction read it.").arg(read.path)};
    }
    return std::nullopt;
}

Storage::CommitStamp Storage::_nextCommitStamp() {
    // The key filter is needed: the loop puts whatever is not "seq" into the time, so the index
    // marker row would otherwise overwrite it.
    auto& meta = statement(kMetaRead, "SELECT key, value FROM document_meta WHERE key IN ('seq', 'time')");
    // If the last commit time is 5000000000 and the clock shows 4999999000, the new time is
    // 5000001000, one microsecond past the last. The counters are saved only when the commit
    // succeeds, so a refused commit leaves no gap in the sequence.
    std::int64_t sequence = 0, lastTime = 0;
    while (meta.step()) {
        qsizetype n = 0;
        const char* text = meta.text(0, &n);
        const QByteArray key(text, n);
        (key == "seq" ? sequence : lastTime) = meta.integer(1);
    }
    // Commit times only grow, also across processes, so they can serve as versions.
    return CommitStamp{.sequence = sequence + 1, .time = std::max(nowNanos(), lastTime + 1000)};
}

Storage::CommitResult Storage::_storeDocument(const QString& path, const MapFieldValue& fields,
                                              std::int64_t createTime, bool existedBefore, const CommitStamp& stamp,
                                              const QString& creator) {
    const SplitPath split = splitPath(path);
    const QByteArray encoded = codec::encodeDocument(fields);
    // The path counts towards the limit: parent "shops" and id "s1" add 5 + 1 + 2 = 8 bytes to the
    // encoded fields.
    const qsizetype size = encoded.size() + split.parent.size() + 1 + split.documentId.size();
    if (size > kMaxDocumentBytes) {
        return {ErrorCode::InvalidArgument,
                QStringLiteral("Document '%1' cannot be written because its size (%2 bytes) exceeds the "
                               "maximum allowed size of 1,048,576 bytes.")
                    .arg(path)
                    .arg(size)};
    }
    // On a conflict the creation time is replaced too, because the plan may have deleted and
    // recreated the document. The collection id is left alone, as it follows from the parent,
    // which is part of the key.
    statement(kUpsert,
              "INSERT INTO documents (parent, doc_id, collection_id, fields, create_time, update_time, seq) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (parent, doc_id) DO UPDATE SET "
              "fields = excluded.fields, create_time = excluded.create_time, "
              "update_time = excluded.update_time, seq = excluded.seq")
        .bind(1, split.parent)
        .bind(2, split.documentId)
        .bind(3, split.collectionId)
        .bindBlob(4, encoded)
        .bind(5, createTime)
        .bind(6, stamp.time)
        .bind(7, stamp.sequence)
        .run();
    // A stored document may have index entries to compare with; a new one has none and takes the
    // direct insert below.
    if (existedBefore) {
        reindexDocument(split.parent, split.documentId, fields);
        return {};
    }
    indexDocument(split.parent, split.documentId, fields);
    // Otherwise changesSince could report the path twice, once as stored and once as deleted.
    statement(kClearTombstone, "DELETE FROM document_tombstones WHERE parent = ?1 AND doc_id = ?2")
        .bind(1, split.parent)
        .bind(2, split.documentId)
        .run();
    // Recorded only at creation, so later updates by other users do not change it.
    if (!creator.isEmpty())
        statement(kCreatorWrite, "INSERT OR REPLACE INTO document_creators (parent, doc_id, uid) VALUES (?1, ?2, ?3)")
            .bind(1, split.parent)
            .bind(2, split.documentId)
            .bind(3, creator.toUtf8())
            .run();
    return {};
}

void Storage::_removeDocument(const QString& path, std::int64_t sequence) {
    const SplitPath split = splitPath(path);
    statement(kDelete, "DELETE FROM documents WHERE parent = ?1 AND doc_id = ?2")
        .bind(1, split.parent)
        .bind(2, split.documentId)
        .run();
    // Carries the sequence of the removing commit, so readers who saw an earlier sequence learn of
    // the deletion.
    statement(kTombstone,
              "INSERT OR REPLACE INTO document_tombstones (parent, doc_id, collection_id, seq) "
              "VALUES (?1, ?2, ?3, ?4)")
        .bind(1, split.parent)
        .bind(2, split.documentId)
        .bind(3, split.collectionId)
        .bind(4, sequence)
        .run();
    unindexDocument(split.parent, split.documentId);
    // Without this a document created later at the same path without a creator would inherit the
    // old one.
    statement(kCreatorDelete, "DELETE FROM document_creators WHERE parent = ?1 AND doc_id = ?2")
        .bind(1, split.parent)
        .bind(2, split.documentId)
        .run();
}

}  // namespace cloud_sdk::detail
