#pragma once

#include "platform/runtime/value.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// JSON read and written one entry at a time, for documents too large to hold
// twice: a caller turns each entry of a long list into its own record while
// the next is still text. The text rules are those of rt::json.
namespace rt::json {

namespace detail {
class Parser;
class Writer;
}  // namespace detail

// Walks a document front to back. `utf8` must outlive the reader. Every
// method throws FormatException naming the offset for malformed input.
class Reader {
public:
    explicit Reader(const QByteArray& utf8);
    virtual ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Whether the next value is a map or a list (white space skipped).
    bool atMap();
    bool atList();
    // Opens the map or list that comes next; the caller has checked atMap/atList.
    void enterMap();
    void enterList();
    // The key of the next entry of the innermost open map, whose value comes
    // next; none once the map is closed.
    std::optional<QString> nextKey();
    // Whether another item of the innermost open list comes next; false once
    // the list is closed.
    bool nextItem();
    // The whole next value.
    Value read();
    // Steps over the list that comes next (the caller has checked atList),
    // checking the brackets and quotes of its items only, and gives each
    // item's offset and size in the input, for a reader of its own (which
    // checks the rest, see SpanReader), say on another thread. A long list
    // of maps is gone through on several threads, cut into pieces of at
    // least `pieceBytes` each; the items and failures are those of one
    // reader going through it from its start, whatever the pieces.
    static constexpr qsizetype kItemPieceBytes = 256 * 1024;
    std::vector<std::pair<qsizetype, qsizetype>> skipItems(qsizetype pieceBytes = kItemPieceBytes);
    // How far the reader has come, in bytes.
    qsizetype offset() const;
    // The input.
    const QByteArray& text() const { return _text; }
    // Fails unless only white space is left.
    void finish();

protected:
    const QByteArray& _text;
    std::unique_ptr<detail::Parser> _parser;
    std::vector<bool> _first;  // per open container: no entry read yet
};

// Reads values at spans of one text (as Reader::skipItems gives them), each
// as a whole document, as one reader of its own per span would, but learning
// the keys once for all of them: for the many records of a long list, one
// per thread. `utf8` must outlive it.
class SpanReader : public Reader {
public:
    explicit SpanReader(const QByteArray& utf8);
    ~SpanReader() override;

    using Reader::read;
    // Throws FormatException for a span that is not one whole value.
    Value read(std::pair<qsizetype, qsizetype> span);
    // Makes the value at `span` the document the Reader's calls walk, so a
    // record can be built straight from its text; finish() then fails
    // unless the span was read whole.
    void open(std::pair<qsizetype, qsizetype> span);
};

// Builds a document front to back; dates and timestamps are written as in
// encodeWithDatesAsUtcText. Commas are placed by the writer.
class StreamWriter {
public:
    // Receives the next piece of the text.
    using Sink = std::function<void(const char* data, qsizetype size)>;

    // Collects the text for take().
    StreamWriter();
    // Hands the text to `sink` piece by piece as it is written (about 64 KiB
    // at a time), so that no more than a piece is held; flush() hands over
    // the rest. An exception of the sink leaves the writer unusable.
    explicit StreamWriter(Sink sink);
    ~StreamWriter();

    void beginMap();
    void endMap();
    void beginList();
    void endList();
    // The key of the next map entry; its value follows.
    void key(const QString& key);
    // A whole value: a list item or the value of the last key.
    void value(const Value& value);
    // A whole value already written as JSON text by encodeWithDatesAsUtcText
    // (or by another writer of this kind), copied as it is: values encoded
    // apart, say on several threads, join the document here.
    void encoded(const QByteArray& text);
    // The collected text (only without a sink).
    QByteArray take();
    // Hands what is written so far to the sink (only with one).
    void flush();

private:
    void separate();
    // Opens or closes a map or a list with its bracket.
    void open(char bracket);
    void close(char bracket);
    std::unique_ptr<detail::Writer> _writer;
    std::vector<bool> _first;  // per open container: nothing written yet
    bool _afterKey = false;
};

}  // namespace rt::json
