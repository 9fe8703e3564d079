#pragma once

// Helpers shared by the repository's source files; not for other folders.

#include "app/model/business_content_hash.h"
#include "app/firebase/firestore_business_repository.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <optional>
#include <vector>

namespace quorvel_app::firebase {

namespace business_repository_internal {

inline const QString kOrder = QStringLiteral("_order");
inline const QString kSyncUpdatedAt = QStringLiteral("_syncUpdatedAt");

// Long row loops hand the thread back to the event loop this often.
constexpr int kRowsPerYield = 25;

// Resumes the coroutine from the event loop, so a long loop lets the UI breathe.
struct YieldToEventLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// Waits for every task (they already run side by side) and gives their
// results in order; the first failure is thrown once all have ended, so no
// task outlives what it works on.
template <typename T>
QCoro::Task<std::vector<T>> awaitAll(std::vector<QCoro::Task<T>> tasks) {
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr failure;
    for (QCoro::Task<T>& task : tasks) {
        try {
            results.push_back(co_await std::move(task));
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return results;
}

// A child field read a page at a time, newest first.
struct PagedField {
    QString orderField;
    qint64 pageSize = 0;
};

inline std::optional<PagedField> pagedField(const QString& field) {
    using R = FirestoreBusinessRepository;
    if (field == QLatin1String("recentSales") || field == QLatin1String("auditLog"))
        return PagedField{QStringLiteral("timestamp"), R::kPageSize};
    if (field == QLatin1String("purchaseOrders") || field == QLatin1String("customers"))
        return PagedField{QStringLiteral("created"), R::kPageSize};
    if (field == QLatin1String("stockTransfers") || field == QLatin1String("expenses") ||
        field == QLatin1String("ownerWithdrawals") || field == QLatin1String("stockDispositions") ||
        field == QLatin1String("stockCounts"))
        return PagedField{QStringLiteral("createdAt"), R::kPageSize};
    if (field == QLatin1String("spaAppointments")) return PagedField{QStringLiteral("startsAt"), R::kAppointmentPageSize};
    return std::nullopt;
}

// A number truncated toward zero; anything else (and non-finite numbers) is 0.
inline qint64 wholeNumberOf(const rt::Value& value) {
    if (const auto* whole = value.ifInt()) return *whole;
    if (const double* number = value.ifDouble()) {
        if (!(*number > -9.2e18 && *number < 9.2e18)) return 0;
        return static_cast<qint64>(*number);
    }
    return 0;
}

inline std::optional<rt::List> listOrNone(const rt::Value& value) {
    if (const rt::List* list = value.ifList()) return *list;
    return std::nullopt;
}

// Raises `cursor` to a later cloud timestamp.
inline void raiseCursor(rt::DateTime& cursor, const rt::Value& value) {
    if (const rt::Timestamp* stamp = value.ifTimestamp()) {
        const rt::DateTime when = stamp->toDateTime();
        if (when > cursor) cursor = when;
    }
}

inline rt::Map withLeadingKey(const QString& key, const QString& value, const rt::Map& data) {
    rt::Map out;
    out.reserve(data.size() + 1);
    out.insert(key, value);
    for (const auto& [name, item] : data) out.insert(name, item);
    return out;
}

// A document id used as one path segment. Ids come from records and cached
// files; one holding a slash would address another document.
inline const QString& documentSegment(const QString& id) {
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id == QLatin1String(".") || id == QLatin1String(".."))
        throw rt::FormatException(QStringLiteral("\"%1\" cannot name a cloud document.").arg(id));
    return id;
}

inline BusinessArgumentError unknownCollection(const QString& field) {
    return BusinessArgumentError(QStringLiteral("field"), field, QStringLiteral("Unknown business collection."));
}

struct Row {
    QString id;
    rt::Map data;
};

// Records by id in first-insertion order; a later put replaces in place.
class OrderedIndex {
public:
    void put(const QString& id, rt::Map record) {
        const auto found = _positions.constFind(id);
        if (found != _positions.constEnd()) {
            _entries[static_cast<size_t>(*found)].record = std::move(record);
            _entries[static_cast<size_t>(*found)].present = true;
            return;
        }
        _positions.insert(id, static_cast<qsizetype>(_entries.size()));
        _entries.push_back({std::move(record), true});
    }
    void remove(const QString& id) {
        const auto found = _positions.constFind(id);
        if (found != _positions.constEnd()) _entries[static_cast<size_t>(*found)].present = false;
    }
    rt::List values() const {
        rt::List out;
        out.reserve(static_cast<qsizetype>(_entries.size()));
        for (const Entry& entry : _entries)
            if (entry.present) out.append(entry.record);
        return out;
    }

private:
    struct Entry {
        rt::Map record;
        bool present;
    };
    QHash<QString, qsizetype> _positions;
    std::vector<Entry> _entries;
};

}  // namespace business_repository_internal

}  // namespace quorvel_app::firebase
