#include "app/offline/queue_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quorvel_app::offline::queue_journal {
namespace {

const QByteArray kSizedHeader = QByteArrayLiteral("quorvel-queue 1\n");
const QByteArray kCheckedHeader = QByteArrayLiteral("quorvel-queue 2\n");
// Both header lines have this length.
constexpr qsizetype kHeaderSize = 16;
// zlib takes at most 4 GB per call, and a length of at most 2 GB where its offsets are 32 bits.
constexpr qsizetype kCrcChunk = qsizetype(1) << 30;

quint32 crcAppend(quint32 crc, const char* data, qsizetype size) {
    uLong value = crc;
    while (size > 0) {
        const uInt chunk = uInt(std::min(size, kCrcChunk));
        value = crc32(value, reinterpret_cast<const Bytef*>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return quint32(value);
}

quint32 crcOf(const char* data, qsizetype size) { return crcAppend(quint32(crc32(0L, Z_NULL, 0)), data, size); }

// The CRC of the `length` bytes between two points of one running CRC: the
// CRC is linear, so the earlier value carried past those bytes and added to
// the later one leaves theirs. Each record is then checked without reading
// its bytes again, however many frame lines claim overlapping stretches.
quint32 crcBetween(quint32 before, quint32 after, qsizetype length) {
    uLong carried = before;
    for (; length > 0; length -= kCrcChunk) carried = crc32_combine(carried, 0, z_off_t(std::min(length, kCrcChunk)));
    return quint32(carried) ^ after;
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

// The frame line of a form:
//   sized    "P 0000002a 1c291ca3\n"           kind, size and CRC-32 in eight hex digits each
//   checked  "P 0000002a 1c291ca3 5d0f3b8e\n"  the same and the CRC-32 of the 19 bytes before it
struct Layout {
    FrameForm form;
    qsizetype frameSize;
    const QByteArray& header;
};
constexpr qsizetype kCheckedPart = 19;  // the bytes of a frame line its own check covers

Layout layoutOf(FrameForm form) {
    if (form == FrameForm::sized) return {form, 20, kSizedHeader};
    return {form, 29, kCheckedHeader};
}

// What a frame line says of its record.
struct Frame {
    qsizetype at = 0;  // where the frame line starts
    RecordKind kind = RecordKind::put;
    qsizetype payloadAt = 0;
    qsizetype end = 0;  // where the closing newline belongs
    quint32 crc = 0;
};

// The frame line at `offset` when it is one of the layout's (and, in the
// checked form, its own check holds).
std::optional<Frame> frameAt(const QByteArray& bytes, qsizetype offset, const Layout& layout) {
    const qsizetype frameSize = layout.frameSize;
    if (bytes.size() - offset < frameSize) return std::nullopt;
    const char* line = bytes.constData() + offset;
    if ((line[0] != 'P' && line[0] != 'D') || line[1] != ' ' || line[10] != ' ' || line[frameSize - 1] != '\n')
        return std::nullopt;
    const std::optional<quint32> size = hex8(line + 2);
    const std::optional<quint32> crc = hex8(line + 11);
    if (!size || !crc) return std::nullopt;
    if (layout.form == FrameForm::checked) {
        if (line[kCheckedPart] != ' ') return std::nullopt;
        const std::optional<quint32> own = hex8(line + kCheckedPart + 1);
        if (!own || *own != crcOf(line, kCheckedPart)) return std::nullopt;
    }
    const qsizetype payloadAt = offset + frameSize;
    return Frame{offset, line[0] == 'P' ? RecordKind::put : RecordKind::drop, payloadAt, payloadAt + qsizetype(*size),
                 *crc};
}

// Whether every byte the frame announces is there, its closing newline too.
bool isWhole(const QByteArray& bytes, const Frame& frame) {
    return frame.end < bytes.size() && bytes.at(frame.end) == '\n';
}

Record recordOf(const QByteArray& bytes, const Frame& frame) {
    return Record{frame.kind, bytes.mid(frame.payloadAt, frame.end - frame.payloadAt)};
}

// The record at `offset` when it is whole and sound.
std::optional<Frame> soundAt(const QByteArray& bytes, qsizetype offset, const Layout& layout) {
    const std::optional<Frame> frame = frameAt(bytes, offset, layout);
    if (!frame || !isWhole(bytes, *frame)) return std::nullopt;
    if (crcOf(bytes.constData() + frame->payloadAt, frame->end - frame->payloadAt) != frame->crc) return std::nullopt;
    return frame;
}

// The smallest page a system writes to the disk at once. An append that
// never completed (the power lost before its sync returned, or the program
// killed while the system copied its bytes) leaves some of its pages
// unwritten: each holds what was there before, the zeros an earlier append
// left as room, or lies past the end of the file. Larger pages are multiples
// of this one, so what they leave unwritten starts and ends on its boundaries too.
constexpr qsizetype kPage = 4096;

bool onPageBoundary(qsizetype at) { return at % kPage == 0; }

// Whether what lies from `offset` to the end of the file, with no sound
// record after it, is an append that never completed, and not damage.
//
// Such an append is its bytes as they were written but for pages that never
// reached the disk, up to where the file ends. An unwritten page leaves zeros
// that start on a page boundary (or where the append began: at `offset`) and
// end on one (or at the end of the file); the zeros that run to the end of
// the file begin there too, or where the last record ends (the room after
// it). No record holds a zero of its own, so any other zero is damage, and
// a whole record (frame line, size and closing newline) with no unwritten
// page in it was written whole: when its check fails, it changed later.
// Something of the append must be missing: an unwritten page, or the end of
// the file before the end of its last record.
bool cutShort(const QByteArray& bytes, qsizetype offset, const Layout& layout) {
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    const auto unwrittenFrom = [offset](qsizetype at) { return at == offset || onPageBoundary(at); };
    // The zeros that run to the end of the file.
    qsizetype room = size;
    while (room > offset && data[room - 1] == '\0') --room;
    if (room == offset) return true;  // none of its bytes reached the disk
    // The file ends where the append's bytes do: its last pages never
    // reached the disk, or were never added to the file.
    const bool endLost = room == size || unwrittenFrom(room);

    // Every zero before them lies in unwritten pages.
    bool pageLost = false;
    const char* const roomAt = data + room;
    for (const char* zero = std::find(data + offset, roomAt, '\0'); zero != roomAt;) {
        const char* written = std::find_if(zero, roomAt, [](char c) { return c != '\0'; });
        if (!unwrittenFrom(zero - data) || !onPageBoundary(written - data)) return false;
        pageLost = true;
        zero = std::find(written, roomAt, '\0');
    }

    // Its records, followed by their frame lines as far as they read.
    for (qsizetype at = offset; at < room;) {
        const std::optional<Frame> frame = frameAt(bytes, at, layout);
        if (!frame) {
            // A frame line in an unwritten page, or cut off by the end of the
            // file; any other that does not read is damage.
            const qsizetype lineEnd = at + layout.frameSize;
            const bool lineLost =
                lineEnd > room ? endLost : std::find(data + at, data + lineEnd, '\0') != data + lineEnd;
            if (!lineLost) return false;
            // Where its record ends is not known: the room begins after a
            // record's closing newline (a line no frame line ends), or the
            // end is lost.
            const qsizetype lineAt = room - layout.frameSize;
            const bool afterRecord =
                data[room - 1] == '\n' && !(lineAt >= offset && frameAt(bytes, lineAt, layout).has_value());
            return endLost || afterRecord;
        }
        // Its closing newline past the end of the file, or in the zeros after
        // the last page written.
        if (frame->end >= room) return endLost;
        const char close = data[frame->end];
        if (close != '\n' && close != '\0') return false;  // a zero there lies in an unwritten page
        at = frame->end + 1;
    }
    return pageLost;
}

struct Candidate {
    Frame frame;
    bool sound = false;
};

// Every frame line at `offset`, at the start of each later line, where a
// frame line found says its record ends (and where the first record begins,
// behind a damaged header line), in file order, each checked against its
// bytes in one pass over the file.
std::vector<Candidate> candidatesFrom(const QByteArray& bytes, qsizetype offset, bool headerDamaged,
                                      const Layout& layout) {
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    std::vector<Candidate> candidates;
    // Each place is looked at once, however many frame lines say a record
    // ends there: crafted sizes must not copy one chain of records per line.
    std::vector<bool> considered(size_t(size) + 1, false);
    const auto consider = [&](qsizetype at) {
        if (considered[size_t(at)]) return;
        considered[size_t(at)] = true;
        if (std::optional<Frame> frame = frameAt(bytes, at, layout)) candidates.push_back({*frame});
    };
    consider(offset);
    for (const void* found = std::memchr(data + offset, '\n', size_t(size - offset)); found;) {
        const qsizetype at = static_cast<const char*>(found) - data + 1;
        if (at >= size) break;
        consider(at);
        found = std::memchr(data + at, '\n', size_t(size - at));
    }
    const qsizetype firstRecord = kHeaderSize;
    if (headerDamaged && firstRecord < size && data[firstRecord - 1] != '\n') consider(firstRecord);
    // Where each record ends by its size, the next one begins, also where
    // its closing newline changed and no line starts there: a damaged newline
    // must not hide the sound record after it. Each frame line found here
    // may announce another.
    for (size_t i = 0; i < candidates.size(); ++i) {
        const qsizetype next = candidates[i].frame.end + 1;
        if (next < size && data[next - 1] != '\n') consider(next);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.frame.at < b.frame.at; });

    // The running CRC at the start and end of each whole record's payload.
    std::vector<qsizetype> points;
    for (const Candidate& candidate : candidates) {
        if (!isWhole(bytes, candidate.frame)) continue;
        points.push_back(candidate.frame.payloadAt);
        points.push_back(candidate.frame.end);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<quint32> crcs(points.size());
    quint32 running = crcOf(nullptr, 0);
    qsizetype at = offset;
    for (size_t i = 0; i < points.size(); ++i) {
        running = crcAppend(running, data + at, points[i] - at);
        at = points[i];
        crcs[i] = running;
    }
    const auto crcAt = [&](qsizetype point) {
        return crcs[size_t(std::lower_bound(points.begin(), points.end(), point) - points.begin())];
    };
    for (Candidate& candidate : candidates) {
        const Frame& frame = candidate.frame;
        candidate.sound = isWhole(bytes, frame) &&
                          crcBetween(crcAt(frame.payloadAt), crcAt(frame.end), frame.end - frame.payloadAt) == frame.crc;
    }
    return candidates;
}

// The entries a damaged stretch held: one per entry frame line in it, else
// one when a record's bytes are seen in it: the kind of a frame line where
// it begins, or the end of a line (a record holds two). A stray byte in the
// room after the last record was no entry.
int lostIn(const QByteArray& bytes, const std::vector<Candidate>& candidates, qsizetype from, qsizetype to) {
    if (from >= to) return 0;
    const auto first = std::lower_bound(candidates.begin(), candidates.end(), from,
                                        [](const Candidate& c, qsizetype at) { return c.frame.at < at; });
    int entries = 0;
    bool framed = false;
    for (auto it = first; it != candidates.end() && it->frame.at < to; ++it) {
        framed = true;
        if (it->frame.kind == RecordKind::put) ++entries;
    }
    if (framed) return entries;
    const char* data = bytes.constData();
    const bool kind = data[from] == 'P' || data[from] == 'D';
    return kind || std::memchr(data + from, '\n', size_t(to - from)) ? 1 : 0;
}

// The lines of a damaged stretch that may be payloads: from the first "{" or
// "[" of a line (never in a frame line) to its end, without the zeros that
// end it (the room after the last record, where its closing newline became one).
void collectSuspects(const QByteArray& bytes, qsizetype from, qsizetype to, Parsed& parsed) {
    const char* data = bytes.constData();
    for (qsizetype line = from; line < to;) {
        const void* newline = std::memchr(data + line, '\n', size_t(to - line));
        const qsizetype end = newline ? static_cast<const char*>(newline) - data : to;
        for (qsizetype at = line; at < end; ++at) {
            if (data[at] != '{' && data[at] != '[') continue;
            qsizetype textEnd = end;
            while (textEnd > at && data[textEnd - 1] == '\0') --textEnd;
            parsed.suspects.append({bytes.mid(at, textEnd - at), parsed.records.size()});
            break;
        }
        line = end + 1;
    }
}

// The rest of the file from `offset`, where the record is not sound: each
// sound record after it is found by its frame line and check, and read with
// those following it.
void readPastDamage(const QByteArray& bytes, qsizetype offset, bool headerDamaged, const Layout& layout,
                    Parsed& parsed) {
    const std::vector<Candidate> candidates = candidatesFrom(bytes, offset, headerDamaged, layout);
    const qsizetype size = bytes.size();
    // Entries are counted behind the header line, damaged or not.
    const qsizetype entriesFrom = headerDamaged ? kHeaderSize : offset;
    size_t next = 0;
    qsizetype bad = offset;
    while (bad < size) {
        while (next < candidates.size() && (candidates[next].frame.at <= bad || !candidates[next].sound)) ++next;
        const bool resumes = next < candidates.size();
        if (!resumes && cutShort(bytes, bad, layout)) return;
        const qsizetype resumeAt = resumes ? candidates[next].frame.at : size;
        parsed.damaged = true;
        parsed.lostRecords += lostIn(bytes, candidates, std::max(bad, entriesFrom), resumeAt);
        collectSuspects(bytes, std::max(bad, entriesFrom), resumeAt, parsed);
        if (!resumes) return;
        for (;;) {
            const Frame& frame = candidates[next].frame;
            parsed.records.append(recordOf(bytes, frame));
            bad = frame.end + 1;
            parsed.validSize = bad;
            while (next < candidates.size() && candidates[next].frame.at < bad) ++next;
            if (next == candidates.size() || candidates[next].frame.at != bad || !candidates[next].sound) break;
        }
    }
}

}  // namespace

bool isJournal(const QByteArray& bytes) { return bytes.startsWith(kCheckedHeader) || bytes.startsWith(kSizedHeader); }

QByteArray header(FrameForm form) { return layoutOf(form).header; }

Parsed parse(const QByteArray& bytes) {
    Parsed parsed;
    if (!isJournal(bytes)) {
        // The list form of earlier builds, or a header line a damaged disk
        // changed: records of either form behind it.
        for (const FrameForm form : {FrameForm::checked, FrameForm::sized}) {
            parsed = Parsed{};
            parsed.form = form;
            readPastDamage(bytes, 0, true, layoutOf(form), parsed);
            if (!parsed.records.isEmpty()) break;
        }
        if (parsed.records.isEmpty()) return {};
        parsed.framed = true;
        parsed.damaged = true;
        return parsed;
    }
    const Layout layout = layoutOf(bytes.startsWith(kCheckedHeader) ? FrameForm::checked : FrameForm::sized);
    parsed.framed = true;
    parsed.form = layout.form;
    qsizetype offset = kHeaderSize;
    parsed.validSize = offset;
    while (offset < bytes.size()) {
        const std::optional<Frame> frame = soundAt(bytes, offset, layout);
        if (!frame) {
            readPastDamage(bytes, offset, false, layout, parsed);
            break;
        }
        parsed.records.append(recordOf(bytes, *frame));
        offset = frame->end + 1;
        parsed.validSize = offset;
    }
    return parsed;
}

QByteArray frameLine(RecordKind kind, quint32 size, quint32 crc, FrameForm form) {
    const Layout layout = layoutOf(form);
    QByteArray line;
    line.reserve(layout.frameSize);
    line.append(kind == RecordKind::put ? 'P' : 'D');
    line.append(' ');
    appendHex8(line, size);
    line.append(' ');
    appendHex8(line, crc);
    if (form == FrameForm::checked) {
        const quint32 own = crcOf(line.constData(), line.size());
        line.append(' ');
        appendHex8(line, own);
    }
    line.append('\n');
    return line;
}

QByteArray frame(RecordKind kind, const QByteArray& payload, FrameForm form) {
    QByteArray out = frameLine(kind, quint32(payload.size()), crcOf(payload.constData(), payload.size()), form);
    out.reserve(out.size() + payload.size() + 1);
    out.append(payload);
    out.append('\n');
    return out;
}

}  // namespace quorvel_app::offline::queue_journal
