#pragma once

#include "platform/runtime/large_pages.h"
#include "platform/runtime/work_pool.h"

#include <QList>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <vector>

namespace quorvel_app {

namespace parallel_copy {

// The free room a long list keeps in front of its records: sales, restocks
// and imports put their records there without moving the whole list on the
// UI thread.
constexpr qsizetype roomInFront(qsizetype count) { return count / 4; }

// A list of `count` default records behind `room` free places, whose
// records the caller fills in place (on several threads if it likes) before
// taking the list. Records fill tens of megabytes at once and memory is
// costly when first touched, so the storage asks for large pages before
// anything is written to it.
template <typename T>
class StorageWithRoom {
public:
    StorageWithRoom(qsizetype room, qsizetype count) {
        if (room + count == 0) return;  // no storage at all: an empty list
        _list.reserve(room + count);
        rt::large_pages::prefer(_list.constData(), (room + count) * qsizetype(sizeof(T)));
        _list.resize(room + count);
        // Records taken off the front of a list leave their places free in
        // front of the rest; the last one alone is taken off as the first.
        if (count > 0) {
            _list.remove(0, room);
        } else {
            _list.remove(0, room - 1);
            _list.removeFirst();
        }
    }

    T* records() { return _list.data(); }

    // The list that owns the records.
    QList<T> take() && { return std::move(_list); }

private:
    QList<T> _list;
};

// A copy of `list` behind `leading` default records (for the caller to fill),
// with free room for `room` more before them, that shares no storage with
// `list`. The records are copied in slices on several threads: copying each
// record's texts touches memory all over the heap, which makes the copy of a
// long list (a large catalogue, a year of audit entries) take long on one.
template <typename T>
QList<T> copiedBehind(const QList<T>& list, qsizetype leading = 0, qsizetype room = 0) {
    StorageWithRoom<T> storage(room, leading + list.size());
    T* const out = storage.records();
    constexpr qsizetype kSlice = 4096;
    QList<qsizetype> slices;
    for (qsizetype start = 0; start < list.size(); start += kSlice) slices.append(start);
    std::vector<std::exception_ptr> failures(size_t(slices.size()));
    const T* const in = list.constData();
    QtConcurrent::blockingMap(&rt::workPool(), slices, [&](qsizetype start) {
        T* const from = out + leading + start;
        T* const to = out + leading + std::min(start + kSlice, list.size());
        try {
            std::copy(in + start, in + (to - (out + leading)), from);
        } catch (...) {
            failures[size_t(start / kSlice)] = std::current_exception();
        }
    });
    QList<T> copy = std::move(storage).take();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return copy;
}

}  // namespace parallel_copy

}  // namespace quorvel_app
