#pragma once

#include "platform/cloud_sdk/access_rules.h"
#include "platform/cloud_sdk/database_file.h"
#include "platform/cloud_sdk/document_writes.h"
#include "platform/cloud_sdk/query_spec.h"
#include "platform/cloud_sdk/sqlite_statement.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>


namespace cloud_sdk::detail {

// Where the databases of the cloud projects live: $QUORVEL_CLOUD_DIR, else the
// user's data folder ($APPDATA, or the generic data location) + "quorvel-cloud".
QString cloudDirectory();
// "<project>.sqlite3" for the default database, "<project>@<database>.sqlite3"
// otherwise; characters outside [A-Za-z0-9_-] are %-escaped so no id can leave the folder.
QString databaseFileName(const QString& projectId, const QString& databaseId);

// The key of a field value in the field index: bytes that sort as the values
// do (type first, then value). Numbers of either kind share one form, and
// values of the kinds after strings (bytes, references, points, arrays, maps)
// get only their type's byte, so equal keys may hold values that still differ.
QByteArray indexKey(const FieldValue& value);

class StorageError : public rt::Error {
public:
    using rt::Error::Error;
};

// The documents of one cloud database in SQLite (WAL, prepared statements).
// A row holds the document's collection path and id, the collection id (for
// group queries), the encoded fields, the create and update times and the
// number of the commit that wrote it; deletions leave a tombstone with their
// commit number, so that every connection can find what changed since a commit.
// Used by one thread at a time.
class Storage {
public:
    // Opens or creates the file (with existingOnly: opens it only when it is
    // there); an empty path opens a private in-memory database. Throws StorageError.
    explicit Storage(const QString& file, OpenMode mode = OpenMode::createIfMissing);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    struct Stored {
        QByteArray fields;
        std::int64_t createTime = 0;
        std::int64_t updateTime = 0;
    };
    std::optional<Stored> read(const QString& path);

    // Visits the rows of a collection in document-id order until the visitor says stop.
    using RowVisitor = std::function<bool(const RowRef&)>;
    void scanCollection(const QString& collectionPath, const RowVisitor& visit);
    void scanCollectionGroup(const QString& collectionId, const RowVisitor& visit);
    // Visits the rows of a collection that have the top-level `field`, in the
    // order of its index key (then document id; both reversed when
    // `descending`), keys from `lower` to `upper` inclusive, until the
    // visitor says stop. Every document's top-level fields are indexed.
    using IndexedRowVisitor = std::function<bool(const RowRef&, const QByteArray& key)>;
    void scanIndexed(const QString& collectionPath, const QString& field, bool descending, const QByteArray& lower,
                     const QByteArray& upper, const IndexedRowVisitor& visit);

    struct Change {
        QString parent;
        QString documentId;
        QString collectionId;
        QString path() const { return parent + QLatin1Char('/') + documentId; }
    };
    // Documents written or deleted by commits after `sequence`; `latest` gets the
    // newest commit number seen.
    std::vector<Change> changesSince(std::int64_t sequence, std::int64_t* latest);
    std::int64_t currentSequence();
    // Changes whenever another connection commits.
    std::int64_t dataVersion();
    // True once the path no longer names the file this connection opened
    // (removed, moved with its folder, or replaced): it reaches no other process.
    bool moved() const { return _file.moved(); }

    struct ReadVersion {
        QString path;
        std::int64_t updateTime = 0;  // 0: the document did not exist
    };
    struct CommitResult {
        ErrorCode error = ErrorCode::Ok;
        QString message;
    };
    // Looks at a commit before anything of it is stored: the documents as it
    // finds and leaves them, and the paths it writes. A non-empty answer
    // refuses the commit with permission-denied and that message.
    using CommitCheck = std::function<QString(RuleDocuments& documents, const std::vector<QString>& paths)>;
    // Applies the writes in one IMMEDIATE transaction; with `reads`, only when
    // every read document is unchanged (else aborted), and only when `check`
    // lets it. A document the writes create records `creator` (a signed-in
    // user's id) as its creator. A commit into a file that was removed or
    // replaced meanwhile is not confirmed: unavailable.
    CommitResult commit(const std::vector<WriteSpec>& writes, const std::vector<ReadVersion>& reads = {},
                        const QString& creator = QString(), const CommitCheck& check = {});
    // The user who created the document; empty when unknown or missing.
    QString creatorOf(const QString& path);
    // The document's fields; none when it is missing or cannot be decoded.
    std::optional<MapFieldValue> readFields(const QString& path);
    // Whether a document of the collection has `field` equal to the text `value` (through the field index).
    bool anyWithField(const QString& collectionPath, const QString& field, const QString& value);

private:
    using Statement = SqliteStatement<StorageError>;
    // A commit's sequence number and time (nanoseconds), which only grow.
    struct CommitStamp {
        std::int64_t sequence = 0;
        std::int64_t time = 0;
    };
    // The commit's steps: an aborted result when a read document changed;
    // the next stamp; a document written (refused when too large) or removed.
    std::optional<CommitResult> _changedSinceRead(const std::vector<ReadVersion>& reads);
    CommitStamp _nextCommitStamp();
    CommitResult _storeDocument(const QString& path, const MapFieldValue& fields, std::int64_t createTime,
                                bool existedBefore, const CommitStamp& stamp, const QString& creator);
    void _removeDocument(const QString& path, std::int64_t sequence);
    Statement& statement(int id, const char* sql);
    void exec(const char* sql);
    void indexDocument(const QByteArray& parent, const QByteArray& documentId, const MapFieldValue& fields);
    void unindexDocument(const QByteArray& parent, const QByteArray& documentId);
    // The index rows of a document that existed, brought to `fields`.
    void reindexDocument(const QByteArray& parent, const QByteArray& documentId, const MapFieldValue& fields);
    void indexExistingDocuments();
    [[noreturn]] void fail(const char* what);

    sqlite3* _db = nullptr;
    OpenedFile _file;
    std::vector<std::unique_ptr<Statement>> _statements;
};

}  // namespace cloud_sdk::detail
