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

// Whether the frame line in [from, to) is what an append cut short leaves:
// nothing written where it begins (the zeros an earlier append left, or a
// first page that never reached the disk), or bytes written up to a point
// and zeros after it. A zero between written bytes is damage.
bool cutLine(const QByteArray& bytes, qsizetype from, qsizetype to) {
    const char* begin = bytes.constData() + from;
    const char* end = bytes.constData() + to;
    if (*begin == '\0') return true;
    const char* zero = std::find(begin, end, '\0');
    return zero != end && std::all_of(zero, end, [](char c) { return c == '\0'; });
}

// Whether what lies from `offset` to the end, with no sound record after
// it, is the end of an append a crash cut short: a frame line cut off or
// zeroed (see cutLine), or a record that runs past the end of the file
// or into the zeros an earlier append left (its closing newline not written
// yet). A record whose frame line, size and closing newline are all there was
// written whole: when its check fails, its bytes changed afterwards, and that
// is damage whatever they now hold (a zero byte too). So is a whole frame
// line of the checked form whose own check fails, and one with a zero
// between its written bytes.
bool cutShort(const QByteArray& bytes, qsizetype offset, const Layout& layout) {
    const qsizetype size = bytes.size();
    const std::optional<Frame> frame = frameAt(bytes, offset, layout);
    if (!frame) {
        const qsizetype lineEnd = std::min(offset + layout.frameSize, size);
        return lineEnd - offset < layout.frameSize || cutLine(bytes, offset, lineEnd);
    }
    return frame->end >= size || bytes.at(frame->end) == '\0';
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
// one when it is more than zeros.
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
    return std::any_of(data + from, data + to, [](char c) { return c != '\0'; }) ? 1 : 0;
}

// The lines of a damaged stretch that may be payloads: from the first "{" or
// "[" of a line (never in a frame line) to its end.
void collectSuspects(const QByteArray& bytes, qsizetype from, qsizetype to, Parsed& parsed) {
    const char* data = bytes.constData();
    for (qsizetype line = from; line < to;) {
        const void* newline = std::memchr(data + line, '\n', size_t(to - line));
        const qsizetype end = newline ? static_cast<const char*>(newline) - data : to;
        for (qsizetype at = line; at < end; ++at) {
            if (data[at] != '{' && data[at] != '[') continue;
            parsed.suspects.append({bytes.mid(at, end - at), parsed.records.size()});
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
