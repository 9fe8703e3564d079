#include "app/offline/queue_journal.h"

#include <zlib.h>

#include <algorithm>

#include <optional>

namespace quorvel_app::offline::queue_journal {
namespace {

const QByteArray kHeader = QByteArrayLiteral("quorvel-queue 1\n");
// "P 0000002a 1c291ca3\n": kind, size and CRC-32 in eight hex digits each.
constexpr qsizetype kFrameSize = kRecordOverhead - 1;

quint32 crcOf(const char* data, qsizetype size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GB per call.
    while (size > 0) {
        const uInt chunk = uInt(std::min<qsizetype>(size, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return quint32(crc);
}

std::optional<quint32> hex8(const char* text) {
    quint32 value = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        quint32 digit = 0;
        if (c >= '0' && c <= '9')
            digit = quint32(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = quint32(c - 'a' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

void appendHex8(QByteArray& out, quint32 value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) out.append(kDigits[(value >> shift) & 0xF]);
}

// The record at `offset` when it is whole and sound, with where the next one starts.
std::optional<std::pair<Record, qsizetype>> recordAt(const QByteArray& bytes, qsizetype offset) {
    if (bytes.size() - offset < kFrameSize) return std::nullopt;
    const char* frame = bytes.constData() + offset;
    if ((frame[0] != 'P' && frame[0] != 'D') || frame[1] != ' ' || frame[10] != ' ' || frame[19] != '\n')
        return std::nullopt;
    const std::optional<quint32> size = hex8(frame + 2);
    const std::optional<quint32> crc = hex8(frame + 11);
    if (!size || !crc) return std::nullopt;
    const qsizetype start = offset + kFrameSize;
    const qsizetype end = start + qsizetype(*size);
    if (end + 1 > bytes.size() || bytes.at(end) != '\n') return std::nullopt;
    if (crcOf(bytes.constData() + start, qsizetype(*size)) != *crc) return std::nullopt;
    Record record;
    record.kind = frame[0] == 'P' ? RecordKind::put : RecordKind::drop;
    record.payload = bytes.mid(start, qsizetype(*size));
    return std::pair{std::move(record), end + 1};
}

// Where the next sound record after `offset` starts, if any: then the bad
// record there is damage in the middle, not a cut-off end.
std::optional<qsizetype> soundRecordAfter(const QByteArray& bytes, qsizetype offset) {
    for (qsizetype at = bytes.indexOf('\n', offset); at >= 0 && at + 1 < bytes.size();
         at = bytes.indexOf('\n', at + 1)) {
        if (recordAt(bytes, at + 1)) return at + 1;
    }
    return std::nullopt;
}

}  // namespace

bool isJournal(const QByteArray& bytes) { return bytes.startsWith(kHeader); }

QByteArray header() { return kHeader; }

Parsed parse(const QByteArray& bytes) {
    Parsed parsed;
    if (!isJournal(bytes)) return parsed;
    qsizetype offset = kHeader.size();
    parsed.validSize = offset;
    while (offset < bytes.size()) {
        auto record = recordAt(bytes, offset);
        if (!record) {
            // Damage in the middle: what follows it is read all the same.
            const std::optional<qsizetype> next = soundRecordAfter(bytes, offset);
            if (!next) break;
            parsed.damaged = true;
            offset = *next;
            continue;
        }
        parsed.records.append(std::move(record->first));
        offset = record->second;
        parsed.validSize = offset;
    }
    return parsed;
}

QByteArray frame(RecordKind kind, const QByteArray& payload) {
    QByteArray out;
    out.reserve(kFrameSize + payload.size() + 1);
    out.append(kind == RecordKind::put ? 'P' : 'D');
    out.append(' ');
    appendHex8(out, quint32(payload.size()));
    out.append(' ');
    appendHex8(out, crcOf(payload.constData(), payload.size()));
    out.append('\n');
    out.append(payload);
    out.append('\n');
    return out;
}

}  // namespace quorvel_app::offline::queue_journal
