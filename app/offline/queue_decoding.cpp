/*
 * Converts values on their way into and out of queue files, and keeps damaged queue content until
 * it can be copied aside. The conversions hold no state: they word errors, read damaged JSON, turn
 * dates into text and refuse what JSON cannot carry. UnreadableQueueBackup does hold state: a read
 * notes either a text or the whole file, and keepNow, directly or through preserve, takes that
 * note and has the store copy it.
 */
#include "app/offline/queue_decoding.h"

#include "app/model/map_reading.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"


#include <cmath>

namespace quorvel_app::offline {

namespace queue_decoding {

QString errorText(const std::exception& error) {
    if (const auto* cloud = dynamic_cast<const rt::CloudException*>(&error))
        return QStringLiteral("[%1/%2] %3").arg(cloud->plugin(), cloud->code(), cloud->message());
    return rt::errorText(error);
}

// Rethrowing is how the type behind the pointer is found, so the pointer must not be null.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const rt::CloudException& cloud) {
        // The qualified name keeps argument-dependent lookup from also bringing in rt::errorText,
        // as the argument's type belongs to rt.
        return queue_decoding::errorText(cloud);
    } catch (...) {
        return rt::errorText(std::current_exception());
    }
}

// Sound text is decoded unchanged first; the replacing is a second try. A control byte 0x01 inside
// a name then shows as U+FFFD in its place. A failure of the second decode reaches the caller,
// where readQueue leaves the record among the lost.
rt::Value decodeDamaged(const QByteArray& text) {
    try {
        return rt::json::decode(text);
    } catch (const std::exception&) {
        // Read again below, with what cannot stand in JSON text replaced.
    }
    QString readable = QString::fromUtf8(text);  // broken sequences become U+FFFD
    for (QChar& c : readable)
        if (c.unicode() < 0x20) c = QChar::ReplacementCharacter;
    return rt::json::decodeText(readable);
}

// Builds new maps and lists on the way down and leaves the argument as it was; other kinds come
// back unchanged.
rt::Value withDatesAsText(const rt::Value& value) {
    switch (value.kind()) {
        case rt::Value::Kind::DateTime:
            return rt::iso_date::format(value.asDateTime().toUtc());
        case rt::Value::Kind::Timestamp:
            return rt::iso_date::format(value.asTimestamp().toDateTime());
        case rt::Value::Kind::Map: {
            rt::Map out;
            out.reserve(value.asMap().size());
            for (const auto& [key, entry] : value.asMap()) out.insert(key, withDatesAsText(entry));
            return out;
        }
        case rt::Value::Kind::List: {
            rt::List out;
            out.reserve(value.asList().size());
            for (const rt::Value& entry : value.asList()) out.append(withDatesAsText(entry));
            return out;
        }
        default:
            return value;
    }
}

// Checks without changing anything, and builds the place while descending. For {"a": [1, NaN]} the
// path grows from empty to "a" to "a[1]", and the error ends in "(at a[1])".
void requirePlainJson(const rt::Value& value, const QString& where) {
    const auto refuse = [&] {
        throw rt::FormatException(QStringLiteral("Cannot write a %1 value as JSON%2")
                                      .arg(rt::describeKind(value),
                                           where.isEmpty() ? QString() : QStringLiteral(" (at %1)").arg(where)));
    };
    switch (value.kind()) {
        case rt::Value::Kind::DateTime:
        case rt::Value::Kind::Timestamp:
        case rt::Value::Kind::Bytes:
            refuse();
            break;
        case rt::Value::Kind::Double:
            if (!std::isfinite(value.asDouble())) refuse();
            break;
        case rt::Value::Kind::Map:
            for (const auto& [key, entry] : value.asMap())
                requirePlainJson(entry, where.isEmpty() ? key : where + u'.' + key);
            break;
        case rt::Value::Kind::List: {
            qsizetype index = 0;
            for (const rt::Value& entry : value.asList())
                requirePlainJson(entry, QStringLiteral("%1[%2]").arg(where).arg(index++));
            break;
        }
        default:
            break;
    }
}

std::optional<rt::DateTime> optionalIsoDate(const rt::Map& map, const QString& key) {
    const std::optional<QString> text = map_reading::optionalText(map, key);
    if (!text) return std::nullopt;
    const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(*text);
    // Text that does not parse gives the same result as a missing key, so callers cannot tell the
    // two apart.
    if (!parsed) return std::nullopt;
    return parsed->toUtc();
}

rt::Map mapOrEmpty(const rt::Map& map, const QString& key) {
    const rt::Value& value = map.value(key);
    if (value.isNull()) return {};
    if (const rt::Map* found = value.ifMap()) return *found;
    // This call has to leave by throwing, as no return follows it. A wrong kind is thus not
    // mistaken for a missing map.
    map_reading::wrongKind(key, "map", value);
}

}  // namespace queue_decoding

// Whichever was noted last wins: keepNow prefers a text over the file flag, and noteUnreadableFile
// drops any text noted before it.
void UnreadableQueueBackup::note(QString raw) { _pending = std::move(raw); }

void UnreadableQueueBackup::noteUnreadableFile() {
    _pending.reset();
    _unreadableFile = true;
}

void UnreadableQueueBackup::clear() {
    _pending.reset();
    _unreadableFile = false;
}

QCoro::Task<> UnreadableQueueBackup::preserve(FileWorkspaceStore& store, QString queueKey) {
    auto keeping = keepNow(store, std::move(queueKey));
    co_await std::move(keeping);
}

QCoro::Task<std::optional<QString>> UnreadableQueueBackup::keepNow(FileWorkspaceStore& store, QString queueKey) {
    // Both notes are taken before the first suspension, so a second call does not copy the same
    // damage again, and anything noted during the write stays for the next call.
    const std::optional<QString> text = std::exchange(_pending, std::nullopt);
    const bool unreadableFile = std::exchange(_unreadableFile, false);
    std::optional<QByteArray> bytes;
    // The text branch has its content in memory, but the file branch reads the file now, so it
    // must run before the queue is written again or the damaged bytes are gone.
    if (text)
        bytes = text->toUtf8();
    else if (unreadableFile)
        bytes = store.rawBytesNow(queueKey);
    // afterRead takes this empty result as the sign to add no notice.
    if (!bytes) co_return std::nullopt;
    auto keeping = store.keepAside(unreadableKey(queueKey), std::move(*bytes));
    co_return co_await std::move(keeping);
}

}  // namespace quorvel_app::offline
